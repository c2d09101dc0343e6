// The HTML reader: the prose of a web page, block elements as paragraph
// breaks, headings set apart as titles, comment words counted as left out.
#ifndef TALLYLEAF_ENGINE_READERS_HTML_H_
#define TALLYLEAF_ENGINE_READERS_HTML_H_

#include <filesystem>
#include <string_view>

#include "engine/text.h"

namespace tallyleaf {

// The first four fields of a document record for an HTML file. Heading words
// count only with `count_headings`. Throws UnreadableError only for a file too
// large to read safely, and ReadError ("HTML error") for a hostile page with
// so many misplaced end tags that reading it would take hours.
DocumentRecord read_html(const std::filesystem::path& path, bool count_headings = false);

namespace detail {

// The same for HTML text already decoded to UTF-8.
DocumentRecord html_doc(std::string_view text, bool count_headings);

}  // namespace detail

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_HTML_H_
