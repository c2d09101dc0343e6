// Word documents (.docx, .docm, .dotx, .dotm): the main document, then the
// footnotes and endnotes, read paragraph by paragraph with tracked changes
// accepted; deletions and comments become ignored words, and headings are
// found by paragraph style, outline level or style identifier.
#ifndef TALLYLEAF_ENGINE_READERS_OFFICE_OPEN_XML_H_
#define TALLYLEAF_ENGINE_READERS_OFFICE_OPEN_XML_H_

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.h"
#include "engine/xml.h"
#include "engine/zip.h"

namespace tallyleaf {

// Throws UnreadableError, NotZipError, ReadError.
DocumentRecord read_docx(const std::filesystem::path& path, bool count_headings = false);

// Parts shared with the other ZIP-based readers.
namespace detail {

// The WordprocessingML main namespace, transitional and strict forms.
inline constexpr std::string_view W_NS =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view W_STRICT_NS = "http://purl.oclc.org/ooxml/wordprocessingml/main";
// The markup-compatibility namespace (its Fallback element is skipped).
inline constexpr std::string_view MC_NS =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Reads one member of the archive, refusing it when its declared size is over
// the cap, and parses it. Throws UnreadableError, ReadError.
XmlDocument zip_xml(const ZipArchive& archive, std::string_view name);

// One paragraph of a Word document as read.
struct WordParagraph {
  bool heading = false;  // whether its style or outline level makes it a heading
  std::string live;      // its text with tracked changes accepted
  std::string deleted;   // its tracked-deleted and moved-away text
};

// Appends the text below `element` to `live` or `deleted`.
void word_runs(const XmlElement& element, std::string& live, std::string& deleted,
               bool in_deletion);
// Identifiers of the paragraph styles that are headings (empty without a styles part).
std::set<std::string> docx_heading_styles(const ZipArchive& archive);
// The paragraphs below `root` in document order.
std::vector<WordParagraph> docx_paragraphs(const XmlElement& root,
                                           const std::set<std::string>& heading_styles);

}  // namespace detail
}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_OFFICE_OPEN_XML_H_
