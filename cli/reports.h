// The printed chapter reports: the table, the progress block, the notices,
// the summary, the needs-attention view, one chapter's figures, the CSV
// export of the table, and the two sentences of advice shared by the program
// and the menu (other formats present, a file that could not be written).
#ifndef TALLYLEAF_CLI_REPORTS_H_
#define TALLYLEAF_CLI_REPORTS_H_

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <set>
#include <string>
#include <vector>

#include "engine/chapters.h"

namespace tallyleaf::cli {

// Reading speed for reading times, in words per minute.
inline constexpr long long READING_WPM = 230;

// "[###---...]": the fraction clamped to 0..1, filled cells rounded half to
// even. The fraction is num / den (0 when den is 0).
std::string bar(long long num, long long den, int width = 30);

void print_table(const std::vector<ChapterRow>& rows, const Json& cfg,
                 const std::optional<std::set<std::string>>& only = std::nullopt,
                 std::ostream& out = std::cout);
// REQUIRES: rows is not empty.
void print_progress(const std::vector<ChapterRow>& rows, const Json& cfg,
                    std::ostream& out = std::cout);
void print_duplicates(const std::vector<ChapterRow>& rows, std::ostream& out = std::cout);
void print_warnings(const std::vector<ChapterRow>& rows, std::ostream& out = std::cout);
void print_notices(const std::vector<ChapterRow>& rows, std::ostream& out = std::cout);

// REQUIRES: rows is not empty (for the three reports below).
void report_full(const std::vector<ChapterRow>& rows, const Json& cfg, std::ostream& out = std::cout);
void report_summary(const std::vector<ChapterRow>& rows, const Json& cfg,
                    std::ostream& out = std::cout);
void report_attention(const std::vector<ChapterRow>& rows, const Json& cfg,
                      std::ostream& out = std::cout);
void report_chapter(const ChapterRow& row, const Json& cfg, std::ostream& out = std::cout);

// Writes the chapter table as CSV and says where it went; returns false (after
// telling the writer why on `err`) when the file cannot be written.
bool export_csv(const std::string& path, const std::vector<ChapterRow>& rows,
                std::ostream& out = std::cout, std::ostream& err = std::cerr);

// When the pattern found no chapter in `folder` but readable files of other
// formats are there, one sentence naming them and a pattern to try ("21 Word,
// OpenDocument and Rich Text files are here; try -p '*'."); else "".
std::string other_formats_hint(const std::filesystem::path& folder, const std::string& pattern);

// The error line for a file the writer asked for that could not be written:
// it names the file (never a temporary companion), the system's reason and
// what to check.
std::string write_failure(const std::filesystem::path& file, const std::error_code& why);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_REPORTS_H_
