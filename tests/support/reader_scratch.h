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

#include "support/temp_folder.h"

namespace tallyleaf::testing {

// A temporary folder that can also hold small shell scripts.
class ReaderScratch : public TempFolder {
 public:
  // Writes an executable shell script.
  std::filesystem::path script(const std::filesystem::path& name, std::string_view body) const {
    std::filesystem::path p = write(name, std::string("#!/bin/sh\n") + std::string(body));
    ::chmod(p.c_str(), 0755);
    return p;
  }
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
