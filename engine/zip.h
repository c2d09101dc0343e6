// Reading members of a ZIP-based document (Word, OpenDocument, TextPack).
//
// A ZipArchive opens a file read-only and reads one member at a time into
// memory. The size the archive declares for a member is judged before any
// byte is inflated, and reading stops one byte past that size, so a member
// whose declared size lies can never be inflated past the cap: more data than
// declared is treated as damage.
#ifndef TALLYLEAF_ENGINE_ZIP_H_
#define TALLYLEAF_ENGINE_ZIP_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.h"

namespace tallyleaf {

class ZipArchive {
 public:
  // Opens `path`. Throws NotZipError when the file is not a readable ZIP
  // archive, std::filesystem::filesystem_error when it cannot be opened.
  explicit ZipArchive(const std::filesystem::path& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Member names in the archive's own order of entries.
  std::vector<std::string> names() const;
  // Whether a member of exactly this name exists.
  bool has(std::string_view name) const;
  // The uncompressed size the archive declares for a member, if it has it.
  std::optional<uint64_t> declared_size(std::string_view name) const;

  // The bytes of a member.
  // Throws UnreadableError(TOO_LARGE) when the declared size exceeds `limit`
  // (nothing is read then); ReadError of kind "damaged ZIP" when the member is
  // missing, cannot be inflated, or holds more or less than declared;
  // NotZipError when the member is encrypted.
  std::string read(std::string_view name, uint64_t limit = MAX_PART_BYTES) const;

 private:
  void* zip_;  // zip_t*
};

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_ZIP_H_
