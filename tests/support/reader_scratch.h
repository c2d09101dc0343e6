// Test helpers for the readers: a temporary folder removed with everything in
// it, and a temporary change of one environment variable.
#ifndef TALLYLEAF_TESTS_SUPPORT_READER_SCRATCH_H_
#define TALLYLEAF_TESTS_SUPPORT_READER_SCRATCH_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyleaf::testing {

// A fresh folder under the system's temporary folder, removed on destruction.
class ReaderScratch {
 public:
  ReaderScratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tallyleaf-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ReaderScratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ReaderScratch(const ReaderScratch&) = delete;
  ReaderScratch& operator=(const ReaderScratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `name` (folders made as needed) and returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
    std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Writes an executable shell script.
  std::filesystem::path script(const std::filesystem::path& name, std::string_view body) const {
    std::filesystem::path p = write(name, std::string("#!/bin/sh\n") + std::string(body));
    ::chmod(p.c_str(), 0755);
    return p;
  }

 private:
  std::filesystem::path path_;  // the folder
};

// Sets (or unsets) one environment variable until destruction.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;                // the variable
  std::optional<std::string> old_;  // its value before, if it had one
};

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_READER_SCRATCH_H_
