// The Rich Text reader, also used for every text of a Scrivener project.
#ifndef TALLYLEAF_ENGINE_READERS_RTF_H_
#define TALLYLEAF_ENGINE_READERS_RTF_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/text.h"

namespace tallyleaf {

// The visible prose of a Rich Text file through the plain-text rules; header
// tables, pictures, headers, footers and ignorable destinations (comments)
// are left out, and so are tracked deletions, whose words are the record's
// `ignored`. `count_headings` has no effect. Throws UnreadableError for a
// file that is not Rich Text or is too large, ReadError for a Unicode escape
// that names no character.
DocumentRecord read_rtf(const std::filesystem::path& path, bool count_headings = false);

namespace detail {

// The prose of Rich Text held in `bytes`, before the plain-text rules; the
// same rules and errors as read_rtf(). The text of the tracked deletions goes
// to `deleted` when it is given.
std::string rtf_text(std::string_view bytes, std::string* deleted = nullptr);

}  // namespace detail

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_RTF_H_
