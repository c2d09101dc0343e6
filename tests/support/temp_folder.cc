/*
 * Makes per-test temporary folders, writes and reads files in them, and runs programs through the
 * shell. run_program writes the input into a TempFolder of its own and builds one shell command
 * that changes to the working folder, adds the environment entries through `env`, and redirects
 * standard input, output and error to files there. It reads the output files back before that
 * folder is removed on return.
 */
#include "support/temp_folder.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallyleaf::testing {

TempFolder::TempFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "tallyleaf-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so templ then holds the name of the folder it made.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = templ;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Owner permissions are added back first, so a folder whose permissions were taken away can
  // still be removed; errors from both steps are ignored.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::write(const std::filesystem::path& name,
                                        std::string_view bytes) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  // trunc replaces the content of a file already there.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string TempFolder::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workdir, const std::string& input,
                      const std::vector<std::string>& env) {
  TempFolder io;
  io.write("in", input);
  std::string command = "cd " + shell_quoted(workdir.string()) + " && env";
  for (const std::string& e : env) command += " " + shell_quoted(e);
  command += " " + shell_quoted(program.string());
  for (const std::string& a : args) command += " " + shell_quoted(a);
  command += " <" + shell_quoted((io.path() / "in").string()) + " >" + shell_quoted((io.path() / "out").string()) +
             " 2>" + shell_quoted((io.path() / "err").string());
  int raw = std::system(command.c_str());
  RunResult r;
  // A program ended by a signal, or a shell that could not run, gives -1.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(io.path() / "out");
  r.err = slurp(io.path() / "err");
  return r;
}

RunResult run_tallyleaf(const std::vector<std::string>& args, const std::filesystem::path& workdir,
                        const std::string& input) {
  return run_program(TALLYLEAF_BINARY, args, workdir, input);
}

std::filesystem::path private_tallyleaf(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "tallyleaf";
  // overwrite_existing lets a test call this again on the same folder.
  std::filesystem::copy_file(TALLYLEAF_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace tallyleaf::testing
