// Wraps libzip. Opening maps libzip's error codes onto the engine's failures
// (not a ZIP, file error); reading checks the declared size first, then pulls
// the member through a small buffer so memory grows only with the data that
// actually arrives, never with what a damaged header claims.
#include "engine/zip.h"

#include <zip.h>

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

std::string ZipArchive::read(std::string_view name, uint64_t limit) const {
  std::string key(name);
  zip_int64_t index = zip_name_locate(as_zip(zip_), key.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) throw ReadError("damaged ZIP", fmt::format("the member {} is missing", key));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(as_zip(zip_), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      (st.valid & ZIP_STAT_SIZE) == 0) {
    throw ReadError("damaged ZIP", fmt::format("the size of {} is unknown", key));
  }
  if (st.size > limit) throw UnreadableError(TOO_LARGE);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
    throw NotZipError("encrypted member");
  }

  FileGuard file{zip_fopen_index(as_zip(zip_), static_cast<zip_uint64_t>(index), 0)};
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
