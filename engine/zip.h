// Reading members of a ZIP-based document (Word, OpenDocument, TextPack).
//
// A ZipArchive opens a file read-only and reads one member at a time into
// memory. The size the archive declares for a member is judged before any
// byte is inflated, and reading stops one byte past that size, so a member
// whose declared size lies can never be inflated past the cap: more data than
// declared is treated as damage.
//
// A member can also be taken in two steps: its stored (still compressed)
// bytes with the checksum and size the directory gives, then inflated. A
// caller that has seen the same stored bytes before (a styles part copied
// from one template into every chapter) can use what it learned then without
// inflating anything.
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

  // A member as the archive stores it.
  struct Stored {
    std::string name;    // the member's name
    uint32_t crc = 0;    // the CRC-32 the directory declares for the inflated bytes
    uint64_t size = 0;   // the inflated size the directory declares
    int32_t method = 0;  // the compression method (libzip's ZIP_CM_* codes)
    std::string bytes;   // the stored bytes, as compressed
  };
  // The stored bytes of a member, checked like read() before anything is
  // taken (missing, over `limit`, encrypted). When the stored bytes cannot be
  // taken the result holds none, and inflate() reads the member the slow way.
  Stored stored(std::string_view name, uint64_t limit = MAX_PART_BYTES) const;
  // The same into `out`, whose buffer for the bytes is reused.
  void stored(std::string_view name, uint64_t limit, Stored& out) const;
  // The bytes of a member taken by stored(): exactly what read() returns, and
  // the same failures. Inflates the whole member at once, trusting neither the
  // declared size nor the checksum; anything unexpected is read again through
  // read(), which names the damage.
  std::string inflate(Stored member) const;
  // The same into `out`, whose buffer is reused; `member` keeps its bytes
  // unless the member has to be read again.
  void inflate(Stored& member, std::string& out) const;

 private:
  void* zip_;  // zip_t*
};

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_ZIP_H_
