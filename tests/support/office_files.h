// Helpers for the tests of the ZIP-based readers: a scratch folder removed at
// the end of a test, ZIP archives written member by member with libzip, and a
// way to make an archive lie about a member's size.
#ifndef TALLYLEAF_TESTS_SUPPORT_OFFICE_FILES_H_
#define TALLYLEAF_TESTS_SUPPORT_OFFICE_FILES_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace tallyleaf::testing {

// A fresh folder under the system's temporary folder, removed with its content.
using OfficeScratch = TempFolder;

// One member of an archive to write: name and content.
using ZipMember = std::pair<std::string, std::string>;

// Writes a ZIP archive holding `members` in the given order (deflated).
void write_zip_archive(const std::filesystem::path& path, const std::vector<ZipMember>& members);

// Rewrites the uncompressed size that the archive declares for `member` (in
// both its local header and the central directory) to `size`.
void set_declared_size(const std::filesystem::path& path, const std::string& member,
                       uint32_t size);

// Every XML part of the test fixtures and fuzz inputs of the Word and
// OpenDocument readers: the members named *.xml of each archive, flat files
// whole, and the fuzz program's parts taken apart at NUL bytes.
std::vector<std::string> xml_parts_of_inputs();

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_OFFICE_FILES_H_
