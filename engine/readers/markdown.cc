// Markdown, plain text and the Markdown dialects. Each dialect reader strips
// or unpacks its extra layer with a few whole-text substitutions and hands
// the rest to markdown_doc() or plain_doc(), so notes, headings, titles and
// warnings behave exactly as in a .md chapter.
#include "engine/readers/markdown.h"

#include <string>

#include "engine/regex.h"
#include "engine/zip.h"

namespace tallyleaf {

namespace {

// Every shortcode, "{{<" or "{{%" up to the first ">}}" or "%}}", replaced by
// a space: the matches of the pattern "\{\{[<%].*?[>%]\}\}" (dot matching
// line breaks), found in one pass so that openers without a close cost
// nothing more than their own bytes.
std::string replace_shortcodes(std::string s) {
  std::string out;
  size_t copied = 0, pos = 0;
  for (;;) {
    size_t open = s.find("{{", pos);
    if (open == std::string::npos) break;
    if (open + 2 >= s.size() || (s[open + 2] != '<' && s[open + 2] != '%')) {
      pos = open + 1;
      continue;
    }
    // The first "}}" that a '>' or '%' at or after open + 3 precedes.
    size_t close = s.find("}}", open + 4);
    while (close != std::string::npos && !(s[close - 1] == '>' || s[close - 1] == '%')) {
      close = s.find("}}", close + 1);
    }
    if (close == std::string::npos) break;  // no later opener can close either
    out.append(s, copied, open - copied);
    out += ' ';
    copied = pos = close + 2;
  }
  if (copied == 0) return s;
  out.append(s, copied, std::string::npos);
  return out;
}

// An import or export statement with the lines that follow it up to the
// first blank line. A line of only spaces, tabs and a carriage return is
// blank too, so a chapter saved with CR LF line ends is not swallowed whole.
const Regex& mdx_esm() {
  static const Regex re("^(?:import|export)\\b[^\\n]*(?:\\n(?![ \\t]*\\r?[ \\t]*\\n)[^\\n]*)*",
                        kMultiline);
  return re;
}

// An opening, closing or self-closing component tag (comments are not tags).
const Regex& mdx_tag() {
  static const Regex re("</?[A-Za-z][^<>]*>");
  return re;
}

// A one-line expression in braces, without nested braces.
const Regex& mdx_expr() {
  static const Regex re("\\{[^{}\\n]*\\}");
  return re;
}

// The text file of a TextPack: at the top, or in one top-level .textbundle folder.
const Regex& textpack_member() {
  static const Regex re("\\A(?:[^/]+\\.textbundle/)?text\\.[A-Za-z0-9]+\\z");
  return re;
}

}  // namespace

DocumentRecord read_markdown(const std::filesystem::path& path, bool count_headings) {
  return markdown_doc(read_text_file(path), count_headings);
}

DocumentRecord read_plain(const std::filesystem::path& path, bool) {
  return plain_doc(read_text_file(path));
}

DocumentRecord read_quarto(const std::filesystem::path& path, bool count_headings) {
  return markdown_doc(replace_shortcodes(read_text_file(path)), count_headings);
}

DocumentRecord read_mdx(const std::filesystem::path& path, bool count_headings) {
  std::string text = mdx_esm().replace(read_text_file(path), "");
  text = mdx_tag().replace(text, " ");
  text = mdx_expr().replace(text, " ");
  return markdown_doc(text, count_headings);
}

DocumentRecord read_textpack(const std::filesystem::path& path, bool count_headings) {
  ZipArchive archive(path);
  std::string member;
  for (const std::string& name : archive.names()) {
    if (is_valid_utf8(name) && textpack_member().search(name)) {
      member = name;
      break;
    }
  }
  if (member.empty()) {
    throw UnreadableError("This doesn't look like a TextPack: there is no text file inside.");
  }
  std::string text = decode_text(archive.read(member, MAX_PART_BYTES));
  std::string ext = member.substr(member.rfind('.') + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "txt" || ext == "text") return plain_doc(text);
  return markdown_doc(text, count_headings);
}

}  // namespace tallyleaf
