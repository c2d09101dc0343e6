// Text rules shared by every format reader: decoding bytes, removing notes and
// mark-up, counting words and paragraphs, finding titles, and the document
// record that each reader returns.
#ifndef TALLYLEAF_ENGINE_TEXT_H_
#define TALLYLEAF_ENGINE_TEXT_H_

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/regex.h"

namespace tallyleaf {

// What reading one chapter file yields. Readers fill the first four fields;
// read_document() completes the last two.
struct DocumentRecord {
  std::string text;                   // the counted prose, paragraphs apart by blank lines
  std::optional<std::string> title;   // the chapter title found in the file, if any
  long long ignored = 0;              // words present but not counted (notes, comments, deletions)
  std::vector<std::string> warnings;  // sentences about this file, in the order found
  long long words = 0;                // count_words(text)
  long long paragraphs = 0;           // paragraphs of text holding at least one word
  bool unreadable = false;            // the reader failed: no reading of the file (warnings say why)
};

// A file of a supported format that its reader cannot turn into text. The
// message is one whole sentence shown to the writer as the row's warning.
class UnreadableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file is not a valid ZIP archive (for ZIP-based formats); the writer is
// told it may be password-protected or damaged.
class NotZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any other failure while reading, with the kind of failure named for the
// writer ("This file could not be read ({kind}: {detail}).").
class ReadError : public std::runtime_error {
 public:
  ReadError(std::string kind, const std::string& detail)
      : std::runtime_error(detail), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

// The largest single part a reader loads into memory (400 MiB).
inline constexpr unsigned long long MAX_PART_BYTES = 419'430'400ULL;
inline constexpr const char* TOO_LARGE = "This file is too large to read safely.";

// Shared patterns, compiled once.
extern const Regex YAML_FRONT;
extern const Regex HTML_COMMENT;
extern const Regex NOTE_BLOCK;
extern const Regex NOTE_MARKER;
extern const Regex PANDOC_COMMENT;
extern const Regex QUOTE_BLOCK;
extern const Regex NOTE_QUOTE;
extern const Regex CODE_FENCE;
extern const Regex LATEX_LAYOUT;
extern const Regex LATEX_OTHER;
extern const Regex MD_IMAGE;
extern const Regex MD_LINK;
extern const Regex MD_HEADING;
extern const Regex HEADING_LINE;
extern const Regex MD_EMPH;
extern const Regex HARD_BREAK;
extern const Regex DASH;
extern const Regex WORD;
inline constexpr const char* LAYOUT_CMDS =
    "vspace|hspace|noindent|hfill|break|pagebreak|newpage|clearpage|ldots|bigskip|medskip|"
    "smallskip|centering|vfill";

// What strip_notes() returns.
struct StrippedNotes {
  std::string text;                  // the text with every note replaced by a space
  std::vector<std::string> removed;  // the pieces taken out, in the order taken
  long long unmatched = 0;           // START/END markers left without a partner
};

// Number of words in `text`.
long long count_words(std::string_view text);
// Number of paragraphs of `text` (split at blank lines) holding a word.
long long count_paragraphs(std::string_view text);

StrippedNotes strip_notes(std::string_view text);
long long ignored_words(std::string_view raw);
std::string clean_text(std::string_view text, bool count_headings = false);

// Bytes to UTF-8 text: UTF-16 by byte-order mark, else UTF-8, else
// Windows-1252. Never fails; the result is always valid UTF-8.
std::string decode_text(std::string_view bytes);

// The whole file's bytes. Throws std::filesystem::filesystem_error.
std::string read_file_bytes(const std::filesystem::path& path);
// The whole file through decode_text(). Throws std::filesystem::filesystem_error.
std::string read_text_file(const std::filesystem::path& path);

std::optional<std::string> guess_title(std::optional<std::string_view> line);
std::optional<std::string> chapter_title(std::string_view raw,
                                         std::optional<std::string> fallback = std::nullopt);

DocumentRecord plain_doc(std::string_view raw);
DocumentRecord markdown_doc(std::string_view raw, bool count_headings = false);

// Lower-cases by Unicode simple case mapping.
std::string unicode_lower(std::string_view s);

// `text` with every run of three or more line feeds cut to two, so block
// breaks that readers emit never stack into empty paragraphs.
std::string collapse_line_feeds(std::string_view text);

// Unicode White_Space, and trimming by it.
bool is_unicode_space(char32_t cp);
std::string_view trim(std::string_view s);

// Decodes the UTF-8 character at `pos` and advances `pos` past it; a
// sequence cut short by the end of `s` reads as U+FFFD and moves `pos` to the
// end, so no caller steps past it.
// REQUIRES: `s` is valid UTF-8 and pos < s.size().
char32_t next_codepoint(std::string_view s, size_t& pos);
// Length of `s` in code points.
size_t codepoint_length(std::string_view s);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_TEXT_H_
