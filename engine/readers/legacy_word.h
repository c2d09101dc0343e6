// Word 97-2003 documents, read through the first outside converter found on
// the machine: textutil (which comes with macOS), antiword, catdoc, then the office suite.
#ifndef TALLYLEAF_ENGINE_READERS_LEGACY_WORD_H_
#define TALLYLEAF_ENGINE_READERS_LEGACY_WORD_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/text.h"

namespace tallyleaf {

// The sentence shown when no converter turns a .doc file into text.
inline constexpr const char* NO_DOC_CONVERTER =
    "TallyLeaf can't read old .doc files on this computer. Open the file in Word and use Save As > "
    ".docx, then count that (or install LibreOffice, which TallyLeaf can use).";

// How long each converter may run before it is stopped and the next is tried.
struct ConverterLimits {
  std::chrono::milliseconds command{std::chrono::seconds(90)};  // textutil, antiword, catdoc
  std::chrono::milliseconds office{std::chrono::seconds(180)};  // the office suite
};

// The converted text through the plain-text rules; `count_headings` has no
// effect. Throws UnreadableError when no converter gives text.
DocumentRecord read_doc(const std::filesystem::path& path, bool count_headings = false);

// The converted text, each converter stopped after its limit. Throws
// UnreadableError when no converter gives text.
std::string doc_to_text(const std::filesystem::path& path, const ConverterLimits& limits = {});

namespace detail {

// The office suite's program: "soffice", then "libreoffice" on the search
// path, then its usual installed places; absent when none is there.
std::optional<std::filesystem::path> soffice();

// The standard output of `command` as UTF-8 text (bad sequences become
// U+FFFD), or absent when it could not start, overran `time_limit`, ended
// with a status other than 0 or printed nothing but whitespace.
std::optional<std::string> run(const std::vector<std::string>& command,
                               std::chrono::milliseconds time_limit);

}  // namespace detail

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_LEGACY_WORD_H_
