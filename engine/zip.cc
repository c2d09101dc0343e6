// Wraps libzip. Opening maps libzip's error codes onto the engine's failures
// (not a ZIP, file error); reading checks the declared size first, then pulls
// the member through a small buffer so memory grows only with the data that
// actually arrives, never with what a damaged header claims.
//
// The fast way in (stored() then inflate()) takes the compressed bytes raw and
// inflates them in one call to libdeflate, into a buffer of the declared size:
// it cannot write past that size, and a declared size beyond what deflate can
// make of the stored bytes (1,032 to 1) is not believed. The result must fill
// the buffer exactly and match the declared CRC-32; anything else (damage,
// another compression method, a read error) goes back to the buffered reader
// above, so a damaged member fails with the very same message either way.
#include "engine/zip.h"

#include <libdeflate.h>
#include <zip.h>

#include <memory>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace tallyleaf {

namespace {

zip_t* as_zip(void* p) { return static_cast<zip_t*>(p); }

// Bytes pulled from the inflater per call.
constexpr size_t kReadBuffer = 64 * 1024;

// Closes a member however reading ends.
struct FileGuard {
  zip_file_t* file;
  ~FileGuard() {
    if (file != nullptr) zip_fclose(file);
  }
};

// Deflate's best ratio: one 258-byte match per two bits.
constexpr uint64_t kMaxDeflateRatio = 1032;

// One decompressor per thread, made on first use.
libdeflate_decompressor* decompressor() {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  return d.get();
}

uint32_t crc32_of(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) : zip_(nullptr) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) throw std::filesystem::filesystem_error("cannot open", path, ec);
  // libzip takes an empty file for a new, empty archive; for a reader it is
  // simply not an archive.
  if (size == 0) throw NotZipError("empty file");
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) {
    if (error == ZIP_ER_NOENT) {
      throw std::filesystem::filesystem_error("cannot open", path,
                                              std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (error == ZIP_ER_OPEN) {
      int sys = errno != 0 ? errno : EACCES;
      throw std::filesystem::filesystem_error("cannot open", path,
                                              std::error_code(sys, std::generic_category()));
    }
    if (error == ZIP_ER_MEMORY) throw std::bad_alloc();
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string message = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw NotZipError(message);
  }
  zip_ = z;
}

ZipArchive::~ZipArchive() {
  if (zip_ != nullptr) zip_discard(as_zip(zip_));
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  zip_int64_t n = zip_get_num_entries(as_zip(zip_), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(as_zip(zip_), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name != nullptr) out.emplace_back(name);
  }
  return out;
}

bool ZipArchive::has(std::string_view name) const {
  return zip_name_locate(as_zip(zip_), std::string(name).c_str(), ZIP_FL_ENC_GUESS) >= 0;
}

std::optional<uint64_t> ZipArchive::declared_size(std::string_view name) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(as_zip(zip_), std::string(name).c_str(), ZIP_FL_ENC_GUESS, &st) != 0) {
    return std::nullopt;
  }
  if ((st.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
  return st.size;
}

namespace {

// Finds a member and judges what the directory says of it before anything is
// read: missing, size unknown or over `limit`, encrypted.
zip_uint64_t locate(zip_t* z, const std::string& key, uint64_t limit, zip_stat_t& st) {
  zip_int64_t index = zip_name_locate(z, key.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) throw ReadError("damaged ZIP", fmt::format("the member {} is missing", key));
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      (st.valid & ZIP_STAT_SIZE) == 0) {
    throw ReadError("damaged ZIP", fmt::format("the size of {} is unknown", key));
  }
  if (st.size > limit) throw UnreadableError(TOO_LARGE);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
    throw NotZipError("encrypted member");
  }
  return static_cast<zip_uint64_t>(index);
}

}  // namespace

ZipArchive::Stored ZipArchive::stored(std::string_view name, uint64_t limit) const {
  Stored out;
  stored(name, limit, out);
  return out;
}

void ZipArchive::stored(std::string_view name, uint64_t limit, Stored& out) const {
  out.name.assign(name);
  out.crc = 0;
  out.size = 0;
  out.method = 0;
  out.bytes.clear();
  zip_stat_t st;
  zip_uint64_t index = locate(as_zip(zip_), out.name, limit, st);
  out.size = st.size;
  const zip_flags_t wanted = ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if ((st.valid & wanted) != wanted) return;
  out.crc = st.crc;
  out.method = st.comp_method;
  FileGuard file{zip_fopen_index(as_zip(zip_), index, ZIP_FL_COMPRESSED)};
  if (file.file == nullptr) return;
  out.bytes.resize(static_cast<size_t>(std::min<uint64_t>(st.comp_size, 16u << 20)));
  size_t have = 0;
  while (have < st.comp_size) {
    if (have == out.bytes.size()) {
      out.bytes.resize(static_cast<size_t>(std::min<uint64_t>(st.comp_size, 2 * have)));
    }
    zip_int64_t got = zip_fread(file.file, out.bytes.data() + have, out.bytes.size() - have);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  if (have != st.comp_size) have = 0;  // read() will say what is wrong
  out.bytes.resize(have);
}

std::string ZipArchive::inflate(Stored member) const {
  std::string out;
  inflate(member, out);
  return out;
}

void ZipArchive::inflate(Stored& member, std::string& out) const {
  const bool complete = member.bytes.size() > 0 || member.size == 0;
  if (complete && member.method == ZIP_CM_STORE && member.bytes.size() == member.size &&
      crc32_of(member.bytes) == member.crc) {
    out.assign(member.bytes);
    return;
  }
  if (complete && member.method == ZIP_CM_DEFLATE &&
      member.size / kMaxDeflateRatio <= member.bytes.size()) {
    out.resize(static_cast<size_t>(member.size));
    size_t made = 0;
    libdeflate_result r = libdeflate_deflate_decompress(
        decompressor(), member.bytes.data(), member.bytes.size(), out.data(), out.size(), &made);
    if (r == LIBDEFLATE_SUCCESS && made == out.size() && crc32_of(out) == member.crc) return;
  }
  // Neither buffer is held while the member is read again.
  member.bytes = std::string();
  out = std::string();
  out = read(member.name, member.size);
}

std::string ZipArchive::read(std::string_view name, uint64_t limit) const {
  std::string key(name);
  zip_stat_t st;
  zip_uint64_t index = locate(as_zip(zip_), key, limit, st);

  FileGuard file{zip_fopen_index(as_zip(zip_), index, 0)};
  if (file.file == nullptr) {
    int code = zip_error_code_zip(zip_get_error(as_zip(zip_)));
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
      throw NotZipError("encrypted member");
    }
    if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
    throw ReadError("damaged ZIP", fmt::format("{} cannot be opened: {}", key,
                                               zip_strerror(as_zip(zip_))));
  }

  // Read at most one byte more than declared: that byte proves a lie.
  const uint64_t want = st.size + 1;
  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(st.size, 16u << 20)));
  char buffer[kReadBuffer];
  while (out.size() < want) {
    uint64_t room = std::min<uint64_t>(kReadBuffer, want - out.size());
    zip_int64_t got = zip_fread(file.file, buffer, room);
    if (got < 0) {
      throw ReadError("damaged ZIP", fmt::format("{} cannot be inflated: {}", key,
                                                 zip_file_strerror(file.file)));
    }
    if (got == 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  if (out.size() != st.size) {
    throw ReadError("damaged ZIP",
                    fmt::format("{} holds {} than the archive declares", key,
                                out.size() > st.size ? "more" : "less"));
  }
  return out;
}

}  // namespace tallyleaf
