// Legacy Word conversion. The file is organised as: the converter table;
// running one converter; the office suite with its throw-away
// folder and profile; and the chain that tries them in order.
#include "engine/readers/legacy_word.h"

#include <stdlib.h>

#include <system_error>

#include "engine/process.h"
#include "engine/regex.h"

namespace tallyleaf {

namespace {

// A command-line converter: its program name and the arguments before the
// document's path.
struct Converter {
  const char* program;              // looked up on the search path
  std::vector<std::string> args;    // arguments before the document's path
};

const std::vector<Converter>& converters() {
  static const std::vector<Converter> list = {
      {"textutil", {"-convert", "txt", "-encoding", "UTF-8", "-stdout"}},
      // "-w 0": each paragraph on one line, so no hyphenated word is split
      // at a line wrap and counted twice.
      {"antiword", {"-m", "UTF-8.txt", "-w", "0"}},
      // Not "-w": unwrapped, catdoc also drops the blank line between
      // paragraphs, so a short document would count as one paragraph.
      {"catdoc", {"-d", "utf-8"}},
  };
  return list;
}

bool all_whitespace(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (!is_unicode_space(next_codepoint(s, pos))) return false;
  }
  return true;
}

// A folder made for one conversion, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "tallyleaf-doc-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // empty when it could not be made
};

// A local path as a file URI, with the bytes a URI cannot hold escaped.
std::string file_uri(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

std::optional<std::string> office_convert(const std::filesystem::path& program,
                                          const std::filesystem::path& document,
                                          std::chrono::milliseconds time_limit) {
  ScratchFolder scratch;
  if (scratch.path().empty()) return std::nullopt;
  ProcessOptions options;
  options.time_limit = time_limit;
  // The suite's verdict does not matter: only the file it leaves behind does.
  run_process({program.string(), "-env:UserInstallation=" + file_uri(scratch.path() / "profile"),
               "--headless", "--convert-to", "txt:Text", "--outdir", scratch.path().string(),
               document.string()},
              options);
  std::filesystem::path out = scratch.path() / (document.stem().string() + ".txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return std::nullopt;
  try {
    return read_text_file(out);
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace

namespace detail {

std::optional<std::filesystem::path> soffice() {
  for (const char* name : {"soffice", "libreoffice"}) {
    if (auto found = find_program(name)) return found;
  }
  for (const char* place : {"/Applications/LibreOffice.app/Contents/MacOS/soffice",
                            "C:\\Program Files\\LibreOffice\\program\\soffice.exe",
                            "C:\\Program Files (x86)\\LibreOffice\\program\\soffice.exe"}) {
    std::error_code ec;
    if (std::filesystem::exists(place, ec)) return std::filesystem::path(place);
  }
  return std::nullopt;
}

std::optional<std::string> run(const std::vector<std::string>& command,
                               std::chrono::milliseconds time_limit) {
  ProcessOptions options;
  options.time_limit = time_limit;
  options.max_output = MAX_PART_BYTES;
  ProcessResult result = run_process(command, options);
  if (!result.ok() || result.out_truncated) return std::nullopt;
  std::string text = is_valid_utf8(result.out) ? std::move(result.out) : repair_utf8(result.out);
  if (all_whitespace(text)) return std::nullopt;
  return text;
}

}  // namespace detail

std::string doc_to_text(const std::filesystem::path& given, const ConverterLimits& limits) {
  // A name that begins with "-" must never be taken for an option.
  std::filesystem::path path = given;
  if (path.is_relative() && path.string().starts_with("-")) path = "." / path;
  for (const Converter& converter : converters()) {
    std::optional<std::filesystem::path> program = find_program(converter.program);
    if (!program) continue;
    std::vector<std::string> command{program->string()};
    command.insert(command.end(), converter.args.begin(), converter.args.end());
    command.push_back(path.string());
    if (auto text = detail::run(command, limits.command)) return std::move(*text);
  }
  if (auto program = detail::soffice()) {
    if (auto text = office_convert(*program, path, limits.office)) return std::move(*text);
  }
  throw UnreadableError(NO_DOC_CONVERTER);
}

DocumentRecord read_doc(const std::filesystem::path& path, bool) {
  return plain_doc(doc_to_text(path));
}

}  // namespace tallyleaf
