// Answers that the browser saves as a file: the Content-Disposition header
// with a file name that is safe whatever it was made from.
#ifndef TALLYLEAF_APP_API_DOWNLOAD_H_
#define TALLYLEAF_APP_API_DOWNLOAD_H_

#include <string>
#include <string_view>

namespace tallyleaf::api {

// `attachment; filename="{name}"` with path separators, control characters
// and quotes left out of the name ("download" when nothing is left), and,
// when the name holds non-ASCII characters, an ASCII stand-in in `filename`
// and the name itself as `filename*=UTF-8''...`.
std::string attachment_disposition(std::string_view name);

}  // namespace tallyleaf::api

#endif  // TALLYLEAF_APP_API_DOWNLOAD_H_
