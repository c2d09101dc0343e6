#include "engine/readers/markdown.h"

namespace tallyleaf {

DocumentRecord read_markdown(const std::filesystem::path& path, bool count_headings) {
  return markdown_doc(read_text_file(path), count_headings);
}

DocumentRecord read_plain(const std::filesystem::path& path, bool) {
  return plain_doc(read_text_file(path));
}

}  // namespace tallyleaf
