// The LaTeX reader. The file is organised as: the patterns, compiled once;
// two hand-written scanners for the sectioning commands and for math; the
// guard for brackets that never close; then the substitutions, applied in a
// fixed order, each working on what the one before left.
//
// Sectioning commands and math are found by scanners rather than by their
// patterns because a lazy pattern whose closer never comes scans to the end
// of the file from every opener: a file of many unclosed "\[" or "$$" would
// take minutes. The scanners give exactly the matches the patterns would,
// remembering where the next closer is so every byte is looked at a bounded
// number of times.
#include "engine/readers/latex.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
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

const Regex& tex_title() {
  static const Regex re(R"(\\title\{([^{}]*)\})");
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


// The first place at or after a position where a token (or, with `any_of`,
// one of a set of characters) stands. Positions asked for mostly move
// forward, so the last answer is kept and reused while it still lies ahead.
class NextFinder {
 public:
  NextFinder(std::string_view text, std::string token, bool any_of = false)
      : text_(text), token_(std::move(token)), any_of_(any_of) {}

  size_t next(size_t from) {
    if (!known_ || from < asked_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = any_of_ ? text_.find_first_of(token_, from) : text_.find(token_, from);
      asked_ = from;
      known_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;  // the text searched
  std::string token_;      // what is looked for
  bool any_of_;            // look for any one character of token_
  bool known_ = false;     // found_ holds an answer
  size_t asked_ = 0;       // the position that answer was asked from
  size_t found_ = 0;       // the answer (npos: nothing from there on)
};

constexpr size_t kNone = std::string_view::npos;

// One sectioning command found in the text.
struct HeadMatch {
  size_t begin;           // its backslash
  size_t end;             // one past its closing brace
  std::string_view title; // the text between its braces
};

// Every sectioning command with its title ("\section*[short]{Title}"), as
// the pattern \\(?:part|chapter|section|subsection|subsubsection|paragraph)
// \*?(?:\[[^\]]*\])?\{([^{}]*)\} would find them, left to right.
std::vector<HeadMatch> scan_heads(std::string_view s) {
  static const std::string_view names[] = {"part", "chapter", "section", "subsection",
                                           "subsubsection", "paragraph"};
  std::vector<HeadMatch> found;
  NextFinder close_bracket(s, "]");
  NextFinder brace_after_bracket(s, "{}", true);
  NextFinder brace_after_name(s, "{}", true);
  size_t i = 0;
  while ((i = s.find('\\', i)) != kNone) {
    std::optional<HeadMatch> match;
    for (std::string_view name : names) {
      if (s.compare(i + 1, name.size(), name) != 0) continue;
      size_t q = i + 1 + name.size();
      if (q < s.size() && s[q] == '*') ++q;
      if (q >= s.size()) break;
      if (s[q] == '[') {
        size_t c = close_bracket.next(q + 1);
        if (c != kNone && c + 1 < s.size() && s[c + 1] == '{') {
          size_t b = brace_after_bracket.next(c + 2);
          if (b != kNone && s[b] == '}') match = HeadMatch{i, b + 1, s.substr(c + 2, b - c - 2)};
        }
      } else if (s[q] == '{') {
        size_t b = brace_after_name.next(q + 1);
        if (b != kNone && s[b] == '}') match = HeadMatch{i, b + 1, s.substr(q + 1, b - q - 1)};
      }
      break;  // no other name can stand at the same place
    }
    if (match) {
      found.push_back(*match);
      i = match->end;
    } else {
      ++i;
    }
  }
  return found;
}

// Every piece of math replaced by a space, as the pattern
// \$\$.*?\$\$|\$[^$\n]*\$|\\\[.*?\\\]|\\\(.*?\\\)|\\begin\{(equation|align|
// gather|eqnarray|math|displaymath|multline)\*?\}.*?\\end\{\1\*?\} (dot
// matching line breaks) would replace it.
std::string replace_math(std::string_view s) {
  static const std::string_view envs[] = {"equation", "align",       "gather",  "eqnarray",
                                          "math",     "displaymath", "multline"};
  NextFinder double_dollar(s, "$$");
  NextFinder close_display(s, "\\]");
  NextFinder close_inline(s, "\\)");
  std::vector<NextFinder> env_ends, env_star_ends;
  for (std::string_view env : envs) {
    env_ends.emplace_back(s, "\\end{" + std::string(env) + "}");
    env_star_ends.emplace_back(s, "\\end{" + std::string(env) + "*}");
  }
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  size_t i = 0;
  while ((i = s.find_first_of("$\\", i)) != kNone) {
    size_t end = kNone;
    if (s[i] == '$') {
      if (i + 1 < s.size() && s[i + 1] == '$') {
        size_t c = double_dollar.next(i + 2);
        if (c != kNone) end = c + 2;
      }
      if (end == kNone) {
        size_t j = s.find_first_of("$\n", i + 1);
        if (j != kNone && s[j] == '$') end = j + 1;
      }
    } else if (i + 1 < s.size() && s[i + 1] == '[') {
      size_t c = close_display.next(i + 2);
      if (c != kNone) end = c + 2;
    } else if (i + 1 < s.size() && s[i + 1] == '(') {
      size_t c = close_inline.next(i + 2);
      if (c != kNone) end = c + 2;
    } else if (s.compare(i, 7, "\\begin{") == 0) {
      for (size_t k = 0; k < std::size(envs); ++k) {
        if (s.compare(i + 7, envs[k].size(), envs[k]) != 0) continue;
        size_t q = i + 7 + envs[k].size();
        if (q < s.size() && s[q] == '*') ++q;
        if (q < s.size() && s[q] == '}') {
          size_t plain = env_ends[k].next(q + 1);
          size_t starred = env_star_ends[k].next(q + 1);
          if (plain != kNone && (starred == kNone || plain < starred)) {
            end = plain + 5 + envs[k].size() + 1;
          } else if (starred != kNone) {
            end = starred + 5 + envs[k].size() + 2;
          }
        }
        break;
      }
    }
    if (end == kNone) {
      ++i;
      continue;
    }
    out.append(s.substr(copied, i - copied));
    out += ' ';
    copied = i = end;
  }
  out.append(s.substr(copied));
  return out;
}

// Stands in for every "[" that no "]" follows while the command patterns
// run: such a bracket can never close an argument, and leaving it in place
// would make each pattern look for its "]" all the way to the end of the
// file from every one of them. The stand-in holds no letter, backslash,
// bracket or brace, so the patterns treat it exactly as they would the "[".
class UnclosedBrackets {
 public:
  explicit UnclosedBrackets(std::string& text) : text_(text) {
    size_t last_close = text.rfind(']');
    size_t from = last_close == kNone ? 0 : last_close + 1;
    if (text.find('[', from) == kNone) return;
    size_t longest = 0, run = 0;
    for (char c : text) {
      run = c == '\x01' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    mark_ = std::string(longest + 1, '\x01') + '\x02';
    std::string result(text.substr(0, from));
    for (size_t k = from; k < text.size(); ++k) {
      if (text[k] == '[') {
        result += mark_;
      } else {
        result += text[k];
      }
    }
    text = std::move(result);
  }

  // Puts the brackets back.
  void restore() {
    if (mark_.empty()) return;
    std::string result;
    result.reserve(text_.size());
    size_t k = 0, at;
    while ((at = text_.find(mark_, k)) != kNone) {
      result.append(text_, k, at - k);
      result += '[';
      k = at + mark_.size();
    }
    result.append(text_, k, kNone);
    text_ = std::move(result);
    mark_.clear();
  }

 private:
  std::string& text_;  // the text being worked on
  std::string mark_;   // the stand-in ("" when nothing is unclosed)
};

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
  const std::vector<HeadMatch> heads = scan_heads(body);
  if (!heads.empty()) {
    doc.title = std::string(trim(heads.front().title));
  } else if (auto m = tex_title().search(text)) {
    doc.title = std::string(trim(m->group(text, 1)));
  }

  if (!count_headings && !heads.empty()) {
    std::string kept;
    kept.reserve(body.size());
    size_t copied = 0;
    for (const HeadMatch& h : heads) {
      kept.append(body, copied, h.begin - copied);
      kept += ' ';
      copied = h.end;
    }
    kept.append(body, copied, std::string::npos);
    body = std::move(kept);
  }
  body = replace_math(body);
  body = tex_link().replace(body, [](const RegexMatch& m, std::string_view s) {
    std::string spaced = " ";
    spaced += m.group(s, 1);
    spaced += ' ';
    return spaced;
  });
  body = tex_anchor().replace(body, " ");
  {
    UnclosedBrackets guard(body);
    body = tex_drop().replace(body, " ");
    body = tex_environment().replace(body, " ");
    body = LATEX_OTHER.replace(body, " ");
    guard.restore();
  }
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
