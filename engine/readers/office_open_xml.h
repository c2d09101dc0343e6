// Word documents (.docx, .docm, .dotx, .dotm): the main document, then the
// footnotes and endnotes, read paragraph by paragraph with tracked changes
// accepted; deletions and comments become ignored words, and headings are
// found by paragraph style, outline level or style identifier.
#ifndef TALLYLEAF_ENGINE_READERS_OFFICE_OPEN_XML_H_
#define TALLYLEAF_ENGINE_READERS_OFFICE_OPEN_XML_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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

// The bytes of one member of the archive, refusing it when its declared size
// is over the cap. They are held in buffers each thread keeps from one part
// to the next (up to a few MiB), so a folder of chapters reuses the same
// memory instead of asking for fresh pages for every part.
// Throws UnreadableError, ReadError, NotZipError.
class PartBytes {
 public:
  PartBytes(const ZipArchive& archive, std::string_view name);
  ~PartBytes();
  PartBytes(const PartBytes&) = delete;
  PartBytes& operator=(const PartBytes&) = delete;

  std::string_view view() const { return bytes_; }

 private:
  std::string bytes_;  // the member's bytes
};
// The member parsed into an element tree. Throws as PartBytes and parse_xml().
XmlDocument zip_xml(const ZipArchive& archive, std::string_view name);

// Identifiers of the paragraph styles that are headings (empty without a
// styles part). Remembered by the styles part's stored bytes, so chapters
// made from one template inflate and parse it once; safe from any thread.
std::shared_ptr<const std::set<std::string>> docx_heading_styles(const ZipArchive& archive);

// Builds a document record paragraph by paragraph, in reading order: the
// first heading gives the title, headings are left out unless counted, empty
// paragraphs are skipped, kept paragraphs are joined by blank lines.
class ProseRecord {
 public:
  explicit ProseRecord(bool count_headings) : count_headings_(count_headings) {}
  // One paragraph: whether it is a heading, its text and its deleted text.
  void paragraph(bool heading, std::string_view live, std::string_view deleted = {});
  // One piece of comment text (pieces are joined by single spaces).
  void comment(std::string_view piece);
  // The record: the title guessed from the first paragraph when no heading
  // gave one; ignored = words of the comments, of the deleted texts, and
  // `more_ignored`.
  DocumentRecord finish(long long more_ignored = 0) &&;

  // What the record holds at one moment, so that what one part added can be
  // taken back when the part is read again from its start.
  struct Mark {
    size_t text = 0, deleted = 0, comments = 0;
    bool any_deleted = false, any_comment = false, have_title = false, has_first = false,
         first_kept = true;
  };
  Mark mark() const;
  // Back to the moment of `m`, a mark of this record.
  void rollback(const Mark& m);

 private:
  bool count_headings_;                   // whether headings count as prose
  DocumentRecord record_;                 // the record so far
  std::string deleted_;                   // deleted texts joined with single spaces
  bool any_deleted_ = false;              // whether deleted_ holds one yet
  std::string comments_;                  // comment pieces joined with single spaces
  bool any_comment_ = false;              // whether comments_ holds one yet
  bool have_title_ = false;               // whether a heading gave the title
  bool any_text_ = false;                 // whether a non-empty paragraph came yet
  std::optional<std::string> first_title_;  // the title the first one suggests, if any
  bool first_kept_ = true;                // whether no paragraph is in the text yet
};

}  // namespace detail
}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_OFFICE_OPEN_XML_H_
