// A temporary folder for tests, removed with everything in it at the end of
// the test, and small helpers to put files into it.
#ifndef TALLYLEAF_TESTS_SUPPORT_TEMP_FOLDER_H_
#define TALLYLEAF_TESTS_SUPPORT_TEMP_FOLDER_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tallyleaf::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `name` (a relative path; parent folders are made) and
  // returns the full path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;
  // The whole content of `name`.
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Result of running a program.
struct RunResult {
  int status = -1;   // exit status
  std::string out;   // standard output
  std::string err;   // standard error
};

// Runs the `tallyleaf` program built beside the tests with `args` in
// `workdir`, with standard input from `input`.
RunResult run_tallyleaf(const std::vector<std::string>& args,
                        const std::filesystem::path& workdir = std::filesystem::current_path(),
                        const std::string& input = "");

// Runs `program` with `args` in `workdir`, standard input from `input`, and
// the environment variables `env` ("NAME=value") added.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workdir, const std::string& input,
                      const std::vector<std::string>& env = {});

// A copy of the `tallyleaf` program in `folder`, so that the configuration
// file it keeps beside itself is the test's own.
std::filesystem::path private_tallyleaf(const std::filesystem::path& folder);

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_TEMP_FOLDER_H_
