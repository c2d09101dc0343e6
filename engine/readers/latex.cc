// The LaTeX reader. The file is organised as: the patterns, compiled once;
// then the substitutions, applied in a fixed order, each working on what the
// one before left.
#include "engine/readers/latex.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/regex.h"

namespace tallyleaf {

namespace {

// A percent sign that is not escaped, to the end of its line.
const Regex& tex_comment() {
  static const Regex re(R"((?<!\\)%.*$)", kMultiline);
  return re;
}

// The document body, to its end or to the end of the file.
const Regex& tex_body() {
  static const Regex re(R"(\\begin\{document\}(.*?)(?:\\end\{document\}|\z))", kDotAll);
  return re;
}

// A sectioning command with its title.
const Regex& tex_head() {
  static const Regex re(
      R"(\\(?:part|chapter|section|subsection|subsubsection|paragraph)\*?(?:\[[^\]]*\])?\{([^{}]*)\})");
  return re;
}

const Regex& tex_title() {
  static const Regex re(R"(\\title\{([^{}]*)\})");
  return re;
}

// Display and inline math, and the math environments.
const Regex& tex_math() {
  static const Regex re(
      R"(\$\$.*?\$\$|\$[^$\n]*\$|\\\[.*?\\\]|\\\(.*?\\\)|\\begin\{(equation|align|gather|eqnarray|math|displaymath|multline)\*?\}.*?\\end\{\1\*?\})",
      kDotAll);
  return re;
}

// A link; its second argument is the visible text.
const Regex& tex_link() {
  static const Regex re(R"(\\(?:href|hyperlink)\{[^{}]*\}\{([^{}]*)\})");
  return re;
}

const Regex& tex_anchor() {
  static const Regex re(R"(\\hypertarget\{[^{}]*\})");
  return re;
}

// Commands dropped with all their arguments; a longer name is tried before a
// shorter one it begins with.
const Regex& tex_drop() {
  static const Regex re(
      R"(\\(?:label|ref|eqref|pageref|cite[a-z]*|usepackage|documentclass|input|includegraphics|include|bibliographystyle|bibliography|url|newcommand|renewcommand)\*?(?:\[[^\]]*\])*(?:\{[^{}]*\})*)");
  return re;
}

const Regex& tex_environment() {
  static const Regex re(R"(\\(?:begin|end)\{[^{}]*\})");
  return re;
}

const Regex& tex_braces() {
  static const Regex re(R"([{}])");
  return re;
}

const Regex& tex_line_break() {
  static const Regex re(R"(\\\\)");
  return re;
}

// Double hyphens, en and em dashes, and the tie.
const Regex& tex_dash() {
  static const Regex re(R"(-{2,}|[\x{2013}\x{2014}]|~)");
  return re;
}

}  // namespace

namespace detail {

DocumentRecord tex_doc(std::string_view raw, bool count_headings) {
  const std::string text = tex_comment().replace(raw, "");

  std::string body;
  if (auto m = tex_body().search(text)) {
    body = std::string(m->group(text, 1));
  } else {
    body = text;
  }

  DocumentRecord doc;
  std::vector<std::string> heads;
  tex_head().for_each(body, [&](const RegexMatch& m, std::string_view s) {
    heads.emplace_back(trim(m.group(s, 1)));
    return true;
  });
  if (!heads.empty()) {
    doc.title = heads.front();
  } else if (auto m = tex_title().search(text)) {
    doc.title = std::string(trim(m->group(text, 1)));
  }

  if (!count_headings) body = tex_head().replace(body, " ");
  body = tex_math().replace(body, " ");
  body = tex_link().replace(body, [](const RegexMatch& m, std::string_view s) {
    return " " + std::string(m.group(s, 1)) + " ";
  });
  body = tex_anchor().replace(body, " ");
  body = tex_drop().replace(body, " ");
  body = tex_environment().replace(body, " ");
  body = LATEX_OTHER.replace(body, " ");
  body = tex_braces().replace(body, " ");
  body = tex_line_break().replace(body, "\n");
  body = tex_dash().replace(body, " ");
  doc.text = std::move(body);
  return doc;
}

}  // namespace detail

DocumentRecord read_tex(const std::filesystem::path& path, bool count_headings) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > MAX_PART_BYTES) {
    throw UnreadableError(TOO_LARGE);
  }
  return detail::tex_doc(read_text_file(path), count_headings);
}

}  // namespace tallyleaf
