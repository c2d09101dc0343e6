// The LaTeX reader: the prose of a document body after a fixed sequence of
// pattern substitutions takes out comments, math, references and commands.
#ifndef TALLYLEAF_ENGINE_READERS_LATEX_H_
#define TALLYLEAF_ENGINE_READERS_LATEX_H_

#include <filesystem>
#include <string_view>

#include "engine/text.h"

namespace tallyleaf {

// The first four fields of a document record for a LaTeX file. Sectioning
// titles count only with `count_headings`. Throws UnreadableError only for a
// file too large to read safely.
DocumentRecord read_tex(const std::filesystem::path& path, bool count_headings = false);

namespace detail {

// The same for LaTeX text already decoded to UTF-8.
DocumentRecord tex_doc(std::string_view text, bool count_headings);

}  // namespace detail

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_LATEX_H_
