// OpenDocument text, packaged (.odt, a ZIP archive whose content.xml holds the
// document) and flat (.fodt, one XML file). Both end in one step that walks
// the body's paragraphs and headings, keeps footnote text inside its
// paragraph, and turns comments and tracked deletions into ignored words.
#ifndef TALLYLEAF_ENGINE_READERS_OPENDOCUMENT_H_
#define TALLYLEAF_ENGINE_READERS_OPENDOCUMENT_H_

#include <filesystem>
#include <string_view>

#include "engine/text.h"
#include "engine/xml.h"

namespace tallyleaf {

// Both throw UnreadableError, NotZipError (packaged only), ReadError.
DocumentRecord read_odt(const std::filesystem::path& path, bool count_headings = false);
DocumentRecord read_fodt(const std::filesystem::path& path, bool count_headings = false);

namespace detail {

inline constexpr std::string_view ODF_OFFICE_NS = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view ODF_TEXT_NS = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view ODF_SVG_NS =
    "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
inline constexpr std::string_view ODF_MANIFEST_NS =
    "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// The record of one OpenDocument XML document (content.xml, or a whole flat
// file). Throws ReadError for XML it refuses and for a spacing count that is
// not a whole number; `need_text` makes a document without office:body/
// office:text an UnreadableError with that message.
DocumentRecord odf_doc(std::string_view xml, bool count_headings, const char* need_text = nullptr);

}  // namespace detail
}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_OPENDOCUMENT_H_
