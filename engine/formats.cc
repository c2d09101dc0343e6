// The table of readable formats and of recognised but unreadable ones. A new
// reader joins by adding its extensions here; callers go through FORMATS().
#include "engine/chapters.h"
#include "engine/readers/html.h"
#include "engine/readers/latex.h"
#include "engine/readers/legacy_word.h"
#include "engine/readers/markdown.h"
#include "engine/readers/office_open_xml.h"
#include "engine/readers/opendocument.h"
#include "engine/readers/rtf.h"

namespace tallyleaf {

// Built once on the first call, as a function-local static, and kept for the whole run. Keys are
// lower-case extensions with their dot, so a lookup must use that same form to find a reader.
const std::map<std::string, Format>& FORMATS() {
  // Several extensions share one reader and differ only in the label. reStructuredText, Org,
  // AsciiDoc and Fountain files all go through read_plain, R Markdown goes through read_quarto,
  // and Word templates and macro files go through read_docx.
  static const std::map<std::string, Format> formats = {
      // Markdown and plain text
      {".md", {"Markdown", read_markdown}},
      {".markdown", {"Markdown", read_markdown}},
      {".mdown", {"Markdown", read_markdown}},
      {".mkd", {"Markdown", read_markdown}},
      {".txt", {"Plain text", read_plain}},
      {".text", {"Plain text", read_plain}},
      {".rst", {"reStructuredText", read_plain}},
      {".org", {"Org mode", read_plain}},
      {".adoc", {"AsciiDoc", read_plain}},
      {".asciidoc", {"AsciiDoc", read_plain}},
      {".fountain", {"Fountain", read_plain}},
      // Markdown dialects and TextPack
      {".qmd", {"Quarto", read_quarto}},
      {".rmd", {"R Markdown", read_quarto}},
      {".mdx", {"MDX", read_mdx}},
      {".textpack", {"TextPack", read_textpack}},
      // Word
      {".docx", {"Word", read_docx}},
      {".docm", {"Word", read_docx}},
      {".dotx", {"Word template", read_docx}},
      {".dotm", {"Word template", read_docx}},
      // OpenDocument
      {".odt", {"OpenDocument", read_odt}},
      {".fodt", {"OpenDocument (flat)", read_fodt}},
      // Rich Text
      {".rtf", {"Rich Text", read_rtf}},
      // HTML and LaTeX
      {".html", {"HTML", read_html}},
      {".htm", {"HTML", read_html}},
      {".tex", {"LaTeX", read_tex}},
      // Legacy Word
      {".doc", {"Word 97-2003", read_doc}},
  };
  return formats;
}

// Extensions that are recognised but not read, each mapped to a message on how to get a file that
// can be counted; none of them is a key of FORMATS.
const std::map<std::string, std::string>& UNREADABLE() {
  static const std::map<std::string, std::string> unreadable = {
      {".pages",
       "Apple Pages files can't be read. In Pages, choose File > Export To > Word, then count the "
       "exported files."},
      {".gdoc",
       "Google Docs shortcut files hold no text. In Google Docs, choose File > Download > "
       "Microsoft Word (.docx)."},
      {".gsheet", "This is a Google Sheets shortcut, not a document."},
      {".wpd", "WordPerfect files can't be read. Save them as .docx or .rtf from WordPerfect."},
      {".wps", "Microsoft Works files can't be read. Save them as .docx or .rtf first."},
      {".pdf", "PDF files can't be counted reliably. Count the document the PDF was made from."},
  };
  // Returned by reference to the static, which stays valid for the rest of the run.
  return unreadable;
}

}  // namespace tallyleaf
