// The fuzz targets: one entry function per kind of hostile input, each
// feeding raw bytes to the real engine code (a chapter file of one format
// through read_document, the text rules, the data-file loaders and the fast
// JSON reader). The libFuzzer programs and the replay tests call the same
// functions, so every input a fuzzer kept can be replayed under the normal
// sanitizer build.
//
// Each entry function returns 0, never throws, writes only inside one scratch
// folder of its own process (under /dev/shm when there is one), and aborts
// when the engine breaks a promise a caller relies on (text that is not
// UTF-8, a negative count, the two JSON readers disagreeing), so the fuzzer
// reports it as a crash.
#ifndef TALLYLEAF_FUZZ_TARGETS_H_
#define TALLYLEAF_FUZZ_TARGETS_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xml.h"

namespace tallyleaf {

// Word chapters (.docx): bytes starting with "PK" are the file; other bytes
// are split at NUL bytes into the document, styles, footnotes and comments
// parts of a package made around them.
int fuzz_docx(const uint8_t* data, size_t size);
// OpenDocument: bytes starting with "PK" as a packed .odt, others as a flat .fodt.
int fuzz_opendocument(const uint8_t* data, size_t size);
// Rich Text (.rtf).
int fuzz_rtf(const uint8_t* data, size_t size);
// HTML (.html and .htm).
int fuzz_html(const uint8_t* data, size_t size);
// LaTeX (.tex).
int fuzz_latex(const uint8_t* data, size_t size);
// Markdown, its dialects and plain text: the first byte chooses the
// extension, the rest is the file.
int fuzz_markdown(const uint8_t* data, size_t size);
// TextPack archives (.textpack).
int fuzz_textpack(const uint8_t* data, size_t size);
// Scrivener projects: the first byte chooses whether the rest is the
// project's binder (beside a few fixed Rich Text files) or the Rich Text file
// of one chapter of a fixed binder.
int fuzz_scrivener(const uint8_t* data, size_t size);
// The text rules (decode_text, strip_notes, clean_text, count_words, titles,
// the plain-text and Markdown records): the first byte holds the options.
int fuzz_text(const uint8_t* data, size_t size);
// The data files of a folder: the first byte chooses the snapshot history,
// the activity log, the challenge or the project file; the rest is the file.
// Each is loaded, used, and written again.
int fuzz_data_files(const uint8_t* data, size_t size);
// The fast JSON reader against the general-purpose parser.
int fuzz_json(const uint8_t* data, size_t size);
// The XML parse's quick paths (the plain scanner; prefixes resolved without
// expat's namespace mode) against expat's namespace mode, with the default
// limits and with small ones.
int fuzz_xml(const uint8_t* data, size_t size);

// Everything a parse of `xml` with `options` reports, as one text: each
// element as it opens (namespace, name, attributes) and closes, the text
// between, or the failure's kind and message.
std::string xml_events(std::string_view xml, const XmlOptions& options);
// The same as the plain scanner alone reports it, or nothing when the
// scanner leaves the part to expat.
std::optional<std::string> scanned_xml_events(std::string_view xml, const XmlOptions& options);

// One target by name ("docx", "json", ...).
struct FuzzTarget {
  const char* name;                          // also the name of its corpus folder
  int (*run)(const uint8_t* data, size_t size);  // its entry function
};

// Every target, in a fixed order.
const std::vector<FuzzTarget>& fuzz_targets();

// Sends what the engine writes to std::cerr nowhere, so a fuzzer's log is not
// flooded with a warning per input.
void silence_engine_warnings();

// The scratch folder of this process; made on first use and removed with
// everything in it when the process ends.
const std::filesystem::path& fuzz_scratch_folder();

}  // namespace tallyleaf

#endif  // TALLYLEAF_FUZZ_TARGETS_H_
