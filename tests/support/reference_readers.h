// The Word and OpenDocument readers as first written, walking a whole element
// tree per part parsed by expat in namespace mode: the reference the
// streaming readers (and their quicker parse) are compared with.
#ifndef TALLYLEAF_TESTS_SUPPORT_REFERENCE_READERS_H_
#define TALLYLEAF_TESTS_SUPPORT_REFERENCE_READERS_H_

#include <filesystem>

#include "engine/text.h"

namespace tallyleaf::testing {

// Each reads a file as read_docx(), read_odt() and read_fodt() did before
// they streamed, with the same results and the same failures.
DocumentRecord reference_read_docx(const std::filesystem::path& path, bool count_headings);
DocumentRecord reference_read_odt(const std::filesystem::path& path, bool count_headings);
DocumentRecord reference_read_fodt(const std::filesystem::path& path, bool count_headings);

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_REFERENCE_READERS_H_
