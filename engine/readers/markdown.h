// Readers of the Markdown and plain-text families: plain Markdown and plain
// text, and the dialects that wrap Markdown in something extra (Quarto and
// R Markdown shortcodes, MDX imports, components and expressions, TextPack
// archives) which is removed or unpacked before the Markdown rules apply.
#ifndef TALLYLEAF_ENGINE_READERS_MARKDOWN_H_
#define TALLYLEAF_ENGINE_READERS_MARKDOWN_H_

#include <filesystem>

#include "engine/text.h"

namespace tallyleaf {

DocumentRecord read_markdown(const std::filesystem::path& path, bool count_headings = false);
// `count_headings` is accepted and has no effect.
DocumentRecord read_plain(const std::filesystem::path& path, bool count_headings = false);

// Quarto and R Markdown: shortcodes become spaces.
DocumentRecord read_quarto(const std::filesystem::path& path, bool count_headings = false);
// MDX: import and export statements, component tags and one-line expressions
// are removed.
DocumentRecord read_mdx(const std::filesystem::path& path, bool count_headings = false);
// TextPack: the Markdown or plain-text file inside the archive. Throws
// UnreadableError, NotZipError, ReadError.
DocumentRecord read_textpack(const std::filesystem::path& path, bool count_headings = false);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_MARKDOWN_H_
