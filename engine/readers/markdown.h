// Readers of the Markdown and plain-text families.
#ifndef TALLYLEAF_ENGINE_READERS_MARKDOWN_H_
#define TALLYLEAF_ENGINE_READERS_MARKDOWN_H_

#include <filesystem>

#include "engine/text.h"

namespace tallyleaf {

DocumentRecord read_markdown(const std::filesystem::path& path, bool count_headings = false);
// `count_headings` is accepted and has no effect.
DocumentRecord read_plain(const std::filesystem::path& path, bool count_headings = false);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_MARKDOWN_H_
