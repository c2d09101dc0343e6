// Chapter files and rows: which files of a folder are chapters, reading each
// through the reader of its format with a cache in front, the chapter rows
// every report is built from, and the writer's list of excluded chapters.
#ifndef TALLYLEAF_ENGINE_CHAPTERS_H_
#define TALLYLEAF_ENGINE_CHAPTERS_H_

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json_io.h"
#include "engine/text.h"

namespace tallyleaf {

namespace fs = std::filesystem;

// Turns one file into the first four fields of a document record; throws
// UnreadableError (or NotZipError, ReadError) for a file it cannot read.
using Reader = DocumentRecord (*)(const fs::path& path, bool count_headings);

// One readable format.
struct Format {
  std::string label;  // shown to writers ("Markdown", "Word")
  Reader reader;      // the reader of the format
};

// The readable formats by lower-case extension, dot included.
const std::map<std::string, Format>& FORMATS();

// Extensions recognised but not countable, with the advice for the writer.
const std::map<std::string, std::string>& UNREADABLE();

inline constexpr const char* PROJECT_FILE = ".tallyleaf_project.json";

// One counted chapter.
struct ChapterRow {
  std::string file;                   // file name (or binder title); the chapter's key
  std::string title;                  // found title, else the name without its extension
  long long words = 0;                // counted words
  long long paragraphs = 0;           // paragraphs holding a word
  long long ignored = 0;              // words left out (notes, comments, deletions)
  std::vector<std::string> warnings;  // sentences about this chapter
  bool excluded = false;              // whether the writer excluded it from totals
  bool unreadable = false;            // its reader failed (a warning says why), so `words` is 0
};

Json row_to_json(const ChapterRow& row);

// The chapters map of a reading: file name -> words of `rows`, in the order
// the names first appear. Rows that share a name (chapters of one name in
// different folders) are summed under it, so no word is lost from a record
// keyed by file name.
Json chapter_words(const std::vector<ChapterRow>& rows);

// Gives every chapter whose reader failed its last known count from `known`
// (file name -> words: a snapshot's or a reading's chapters map), so a file
// caught half-saved is taken for a chapter that did not change rather than
// one emptied. Rows that share a name hold the known figure together: the
// readable ones keep their counts and the first unreadable one takes the
// rest (never below 0). Returns the indices of the rows given a count; rows
// whose name `known` lacks keep 0.
std::vector<size_t> keep_last_known_counts(std::vector<ChapterRow>& rows, const Json& known);

// One group of files the pattern matched but that cannot be counted.
struct SkippedGroup {
  std::string ext;                 // ".pages"
  long long count = 0;             // files in the group
  std::vector<std::string> files;  // the first three names, in code-point order
  std::string tip;                 // advice for the writer
};

// Readable files of one format that the pattern missed.
struct OtherFormat {
  std::string ext;    // ".docx"
  std::string label;  // "Word"
  long long count = 0;
};

std::string supported_text();
bool is_hidden_or_temp(std::string_view name);
bool pattern_is_safe(std::string_view pattern);

// Lower-case extension of a file name, dot included ("" when none).
std::string lower_extension(const fs::path& path);

// Sort key of a file name: digit runs by value, the rest lower-cased.
struct NaturalKey {
  std::vector<std::string> parts;  // text, digits, text, digits, ... (digits without leading zeros)
  bool operator<(const NaturalKey& other) const;
  bool operator==(const NaturalKey& other) const = default;
};
NaturalKey natural_key(const fs::path& path);

// Regular files matching `pattern` in `folder` (the shared matching rules).
std::vector<fs::path> matching_files(const fs::path& folder, std::string_view pattern);

std::vector<fs::path> find_chapter_files(const fs::path& folder, std::string_view pattern);
std::vector<SkippedGroup> skipped_files(const fs::path& folder, std::string_view pattern);
std::vector<OtherFormat> other_formats(const fs::path& folder, std::string_view pattern);

// The completed record of one chapter file; never throws for a file that
// cannot be read. The record is shared with the cache: do not change it.
// REQUIRES: the path's extension is a key of FORMATS().
std::shared_ptr<const DocumentRecord> read_document(const fs::path& path, bool count_headings = false);

// Empties the document cache; its size for tests.
void clear_document_cache();
size_t document_cache_size();

std::set<std::string> load_excluded(const fs::path& directory);
// Replaces the project file with the list stored in it (its other keys kept).
// Throws std::filesystem::filesystem_error when the file cannot be written;
// the old file is then left as it was.
void save_excluded(const fs::path& directory, const std::set<std::string>& names);

std::vector<ChapterRow> gather(const fs::path& directory, std::string_view pattern,
                               bool count_headings = false, bool include_excluded = false);
// The same with the excluded names given, for a caller that has read the
// project file already.
std::vector<ChapterRow> gather(const fs::path& directory, std::string_view pattern, bool count_headings,
                               bool include_excluded, const std::set<std::string>& excluded);

// "short", "long" or "ok" against the configuration's "min" and "max".
std::string status(long long words, const Json& cfg);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_CHAPTERS_H_
