/*
 * Covers how chapter files are found, read and counted: which patterns are allowed, how glob
 * patterns match files, how links and hidden or unsupported files are handled, natural ordering,
 * the document cache, the project's exclusion list, and the rows that gather builds with their
 * warnings. Each test builds its own files in a TempFolder, so no test sees another's files. Tests
 * that count words first call clear_document_cache, because read_document keeps results between
 * calls and an entry left by an earlier test could be returned instead of a fresh read.
 */
#include "engine/chapters.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/temp_folder.h"

namespace tallyleaf {
namespace {

using testing::TempFolder;

// Reduces each path to its bare file name, so the expected lists do not depend on where the
// temporary folder was created.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// A pattern is rejected if it steps up a folder, is absolute, starts from the home folder or a
// drive letter, or uses a backslash parent step. Two dots inside a name, as in "a..b.md", are
// allowed, and so is an empty pattern.
TEST(ChapterPatterns, SafetyRules) {
  for (const char* bad : {"../*.md", "/tmp/*.md", "~/x.md", "C:*.md", "a/../b.md", "..\\x.md"}) {
    EXPECT_FALSE(pattern_is_safe(bad)) << bad;
  }
  for (const char* good : {"", "*", "chap*.md", "chapters/*.md", "**/x.md", "a..b.md"}) {
    EXPECT_TRUE(pattern_is_safe(good)) << good;
  }
}

TEST(ChapterPatterns, NameGlobsIgnoreCaseAndPathPatternsDoNot) {
  TempFolder dir;
  dir.write("chap01.md", "a");
  dir.write("chapters/One.md", "a");
  dir.write("chapters/two.MD", "a");
  dir.write("chapters/deep/three.md", "a");
  dir.write(".hidden/four.md", "a");
  dir.write("up.md", "a");
  EXPECT_EQ(names(matching_files(dir.path(), "CHAP*.MD")), std::vector<std::string>{"chap01.md"});
  EXPECT_EQ(names(find_chapter_files(dir.path(), "chapters/*.md")),
            std::vector<std::string>{"One.md"});
  EXPECT_EQ(names(find_chapter_files(dir.path(), "./chapters//*.md")),
            std::vector<std::string>{"One.md"});
  // "**" stands for zero or more folders, hidden ones included. That is why top-level files and
  // .hidden/four.md all appear.
  auto deep = names(find_chapter_files(dir.path(), "**/*.md"));
  std::sort(deep.begin(), deep.end());
  EXPECT_EQ(deep, (std::vector<std::string>{"One.md", "chap01.md", "four.md", "three.md", "up.md"}));
  auto below = names(find_chapter_files(dir.path(), "chapters/**"));
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<std::string>{"One.md", "three.md", "two.MD"}));
  // Patterns that climb out of the folder find nothing, even when the search starts in a
  // subfolder. A malformed bracket matches nothing, and "[!2]" is a negated class that excludes
  // chap02.
  EXPECT_TRUE(find_chapter_files(dir.path(), "../*.md").empty());
  EXPECT_TRUE(find_chapter_files(dir.path() / "chapters", "../*.md").empty());
  EXPECT_TRUE(matching_files(dir.path(), "[").empty());
  EXPECT_EQ(names(matching_files(dir.path(), "chap0[!2].md")), std::vector<std::string>{"chap01.md"});
}

// Only regular files and links that lead to one count as chapters. A folder named like a chapter,
// a broken link and a link to a folder are all dropped, which leaves chap01 and chap03.
TEST(ChapterPatterns, LinksToFilesAreChaptersAndFoldersAndBrokenLinksAreNot) {
  TempFolder dir;
  dir.write("chap01.md", "a");
  dir.write("elsewhere/real.md", "b");
  std::filesystem::create_directory(dir.path() / "chap02.md");  // a folder with a chapter's name
  std::filesystem::create_symlink(dir.path() / "elsewhere/real.md", dir.path() / "chap03.md");
  std::filesystem::create_symlink(dir.path() / "missing.md", dir.path() / "chap04.md");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "chap05.md");
  EXPECT_EQ(names(find_chapter_files(dir.path(), "chap*.md")),
            (std::vector<std::string>{"chap01.md", "chap03.md"}));
}

TEST(ChapterPatterns, BackslashIsPartOfANameHere) {
  // Only "/" separates folders on this platform, so a backslash in a path
  // pattern is matched as a character of a name, not as a way into a folder.
  TempFolder dir;
  dir.write("chapters/one.md", "a");
  dir.write("chapters\\two.md", "a");
  EXPECT_EQ(names(find_chapter_files(dir.path(), "chapters\\*.md")),
            std::vector<std::string>{"chapters\\two.md"});
  EXPECT_EQ(names(find_chapter_files(dir.path(), "chapters/*.md")), std::vector<std::string>{"one.md"});
}

// The "*" pattern still leaves out dotfiles, files starting with "~$", files ending in "~" and the
// unsupported .pages type. Only the three .md files remain, in natural order.
TEST(ChapterFiles, NaturalOrderAndHiddenFiles) {
  TempFolder dir;
  for (const char* n : {"chap2.md", "chap10.md", "Chap1.md", ".chap3.md", "~$chap4.docx",
                        "chap5.md~", "chap6.pages"}) {
    dir.write(n, "words");
  }
  EXPECT_EQ(names(find_chapter_files(dir.path(), "*")),
            (std::vector<std::string>{"Chap1.md", "chap2.md", "chap10.md"}));
  // Natural keys compare runs of digits as numbers: 2 sorts before 10, and chap1 and chap01
  // compare equal. Runs of digits longer than a 64-bit integer can hold still compare correctly.
  EXPECT_TRUE(natural_key("chap2.md") < natural_key("chap10.md"));
  EXPECT_FALSE(natural_key("chap1.md") < natural_key("chap01.md"));
  EXPECT_FALSE(natural_key("chap01.md") < natural_key("chap1.md"));
  EXPECT_TRUE(natural_key("chap99999999999999999999999.md") < natural_key("chap100000000000000000000000.md"));
}

TEST(ChapterFiles, SkippedAndOtherFormats) {
  TempFolder dir;
  dir.write("chap1.md", "a");
  dir.write("notes.md", "a");
  dir.write("draft.txt", "a");
  dir.write("old.pages", "a");
  dir.write("b.PDF", "a");
  dir.write("a.pdf", "a");
  dir.write(".x.pages", "a");
  // other_formats reports supported types present in the folder that the pattern "chap*.md"
  // missed. Here that is notes.md as Markdown and draft.txt as plain text, in that order.
  auto other = other_formats(dir.path(), "chap*.md");
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].ext, ".md");
  EXPECT_EQ(other[0].label, "Markdown");
  EXPECT_EQ(other[1].ext, ".txt");
  EXPECT_EQ(other[1].label, "Plain text");
  // skipped_files groups unsupported files by their extension in lower case and ignores the hidden
  // .x.pages. Each group lists its files in order (a.pdf before b.PDF) and carries a tip from the
  // UNREADABLE table.
  auto skipped = skipped_files(dir.path(), "*");
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].ext, ".pages");
  EXPECT_EQ(skipped[0].count, 1);
  EXPECT_EQ(skipped[0].tip, UNREADABLE().at(".pages"));
  EXPECT_EQ(skipped[1].ext, ".pdf");
  EXPECT_EQ(skipped[1].files, (std::vector<std::string>{"a.pdf", "b.PDF"}));
}

TEST(ChapterFiles, SupportedTextListsTheTableInOrder) {
  // The supported list is joined with ", ", has no empty entries between commas, and ends with
  // .txt.
  std::string text = supported_text();
  EXPECT_NE(text.find(".adoc, .asciidoc"), std::string::npos);
  EXPECT_EQ(text.find(", ,"), std::string::npos);
  EXPECT_EQ(text.rfind(".txt"), text.size() - 4);
}

TEST(ReadDocument, CachesByIdentityAndNeverCachesFailures) {
  clear_document_cache();
  TempFolder dir;
  auto p = dir.write("c.md", "one two");
  // A second read of the same path with the same flags returns the same cached object. Turning on
  // the headings flag gives a separate entry.
  auto first = read_document(p);
  EXPECT_EQ(first->words, 2);
  EXPECT_EQ(read_document(p).get(), first.get());
  EXPECT_NE(read_document(p, true).get(), first.get());  // headings flag is part of the key
  // A new modification time makes a new entry.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto again = read_document(p);
  EXPECT_NE(again.get(), first.get());
  EXPECT_EQ(again->words, 2);

  // A file that is missing still gives a document, with 0 words and one warning instead of an
  // error.
  auto missing = read_document(dir.path() / "gone.md");
  EXPECT_EQ(missing->words, 0);
  ASSERT_EQ(missing->warnings.size(), 1u);
  EXPECT_EQ(missing->warnings[0].rfind("This file could not be read (", 0), 0u);
}

TEST(ReadDocument, CacheIsEmptiedPastFiveHundredEntries) {
  clear_document_cache();
  TempFolder dir;
  auto p = dir.write("c.md", "x");
  // Distinct spellings of one path are distinct keys.
  for (int i = 0; i < 501; ++i) {
    read_document(dir.path() / fs::path(std::string(static_cast<size_t>(i), '/').insert(0, ".") + "/c.md"));
  }
  EXPECT_EQ(document_cache_size(), 501u);
  // Reading under a new key once the cache holds more than five hundred entries empties it first,
  // so only the new entry is left.
  read_document(p);
  EXPECT_EQ(document_cache_size(), 1u);
}

TEST(Exclusions, LoadKeepsStringsAndSaveKeepsOtherKeys) {
  TempFolder dir;
  dir.write(PROJECT_FILE, R"({"excluded": ["chap2.md", 5], "other": {"k": "\u00e9"}})");
  // Only the strings in "excluded" are kept, so the number 5 is dropped.
  EXPECT_EQ(load_excluded(dir.path()), std::set<std::string>{"chap2.md"});
  save_excluded(dir.path(), {"chap3.md", "chap1.md"});
  EXPECT_EQ(dir.read(PROJECT_FILE),
            "{\n  \"excluded\": [\n    \"chap1.md\",\n    \"chap3.md\"\n  ],\n  \"other\": {\n"
            "    \"k\": \"\\u00e9\"\n  }\n}");
  // A file that is not an object, or whose "excluded" is not a list, loads as an empty set.
  dir.write(PROJECT_FILE, "[1, 2]");
  EXPECT_TRUE(load_excluded(dir.path()).empty());
  dir.write(PROJECT_FILE, "{\"excluded\": 3}");
  EXPECT_TRUE(load_excluded(dir.path()).empty());
}

TEST(Gather, RowsWarningsAndExclusions) {
  clear_document_cache();
  TempFolder dir;
  dir.write("chap1.md", "# First\n\nOne two three.\n");
  dir.write("chap1.txt", "Plain title\n\nFour five.\n");
  dir.write("chap2.md", std::string("\u03b1\u03b2\u03b3 \u03b4\u03b5\u03b6 \u03b7\u03b8\u03b9 \u03ba\u03bb\u03bc \u03bd\u03be\u03bf \u03c0\u03c1\u03c3 \u03c4\u03c5\u03c6 \u03c7\u03c8\u03c9 \u03b1\u03b2\u03b3 \u03b4\u03b5\u03b6 \u03b7\u03b8\u03b9"));
  dir.write("chap3.md", "\u03b1\u03b2\u03b3");
  // The title comes from a Markdown heading, from the first line of plain text, or else from the
  // file name without its extension. Two files that share a stem but differ in format each warn
  // about the other, and both are still counted.
  auto rows = gather(dir.path(), "chap*");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].file, "chap1.md");
  EXPECT_EQ(rows[0].title, "First");
  EXPECT_EQ(rows[0].words, 3);
  EXPECT_EQ(rows[0].warnings,
            std::vector<std::string>{"Same name as chap1.txt (a different format). Both are counted."});
  EXPECT_EQ(rows[1].warnings,
            std::vector<std::string>{"Same name as chap1.md (a different format). Both are counted."});
  EXPECT_EQ(rows[1].title, "Plain title");
  EXPECT_EQ(rows[2].title, "chap2");
  EXPECT_EQ(rows[2].words, 0);
  ASSERT_EQ(rows[2].warnings.size(), 1u);
  EXPECT_EQ(rows[2].warnings[0].rfind("This file has text but no countable words.", 0), 0u);
  EXPECT_TRUE(rows[3].warnings.empty());

  // When every file is excluded, gather returns no rows. Passing true as the fourth argument
  // returns them anyway, each marked excluded.
  save_excluded(dir.path(), {"chap1.md", "chap1.txt", "chap2.md", "chap3.md"});
  EXPECT_TRUE(gather(dir.path(), "chap*").empty());
  auto all = gather(dir.path(), "chap*", false, true);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE(all[0].excluded);
}

// Root reads a file whatever its permissions say. While this lives, the
// calling thread gives up that power, so a file without read permission is
// unreadable to it as it is to a writer's account.
class FilePermissionsHold {
 public:
  // capget saves the thread's current capabilities. Only a copy has the two permission-bypass bits
  // removed from its effective set; both capability numbers are below 32, so they sit in the first
  // data word. The destructor restores the saved set, but only if capset succeeded.
  FilePermissionsHold() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~FilePermissionsHold() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  FilePermissionsHold(const FilePermissionsHold&) = delete;
  FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};  // this thread, capability layout 3
  __user_cap_data_struct saved_[2]{};                                 // the thread's capabilities before
  bool lowered_ = false;                                              // whether they were lowered
};

TEST(Gather, UnreadableFilesGiveRowsWithWarnings) {
  clear_document_cache();
  TempFolder dir;
  auto p = dir.write("chap1.md", "secret words");
  // Read permission is removed before the hold is taken. If the file can still be opened, the
  // process can read anything regardless of permissions, so the test is skipped rather than
  // failed.
  chmod(p.c_str(), 0);
  FilePermissionsHold permissions;
  if (int fd = ::open(p.c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "running with permission to read anything";
  }
  auto rows = gather(dir.path(), "*.md");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].words, 0);
  ASSERT_EQ(rows[0].warnings.size(), 1u);
  EXPECT_EQ(rows[0].warnings[0].rfind("This file could not be read (file error: ", 0), 0u);
}

// When the same file name appears in another folder, the warning names the other files by their
// relative paths. A file can get both a format warning and a folder warning.
TEST(Gather, SameNameInAnotherFolderIsNamedByItsPlace) {
  clear_document_cache();
  TempFolder dir;
  dir.write("Part 1/chap01.md", "One two three.\n");
  dir.write("Part 2/chap01.md", "Four five.\n");
  dir.write("Part 2/chap01.txt", "Six.\n");
  auto rows = gather(dir.path(), "**/chap*");
  ASSERT_EQ(rows.size(), 3u);
  std::map<long long, std::vector<std::string>> warnings;
  for (const ChapterRow& r : rows) warnings[r.words] = r.warnings;
  using V = std::vector<std::string>;
  EXPECT_EQ(warnings[3], (V{"Same name as Part 2/chap01.md, Part 2/chap01.txt (in another folder). Both are "
                            "counted."}));
  EXPECT_EQ(warnings[2], (V{"Same name as chap01.txt (a different format). Both are counted.",
                            "Same name as Part 1/chap01.md (in another folder). Both are counted."}));
  EXPECT_EQ(warnings[1], (V{"Same name as chap01.md (a different format). Both are counted.",
                            "Same name as Part 1/chap01.md (in another folder). Both are counted."}));
  // Records keyed by file name hold both chapters' words.
  EXPECT_EQ(chapter_words(rows), (Json{{"chap01.md", 5}, {"chap01.txt", 1}}));
}

// Names that differ only in case, in the same folder and format, each get an "in this folder"
// warning that names the other exactly as it is spelled.
TEST(Gather, NamesThatDifferOnlyInCaseInOneFormatAreNamedAsInThisFolder) {
  clear_document_cache();
  TempFolder dir;
  dir.write("CHAP20.mdx", "One two three.\n");
  dir.write("chap20.mdx", "Four five.\n");
  auto rows = gather(dir.path(), "*.mdx");
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::vector<std::string>> warnings;
  for (const ChapterRow& r : rows) warnings[r.file] = r.warnings;
  using V = std::vector<std::string>;
  EXPECT_EQ(warnings["CHAP20.mdx"], (V{"Same name as chap20.mdx (in this folder). Both are counted."}));
  EXPECT_EQ(warnings["chap20.mdx"], (V{"Same name as CHAP20.mdx (in this folder). Both are counted."}));
}

TEST(Gather, ReaderFailuresAreMarkedUnreadable) {
  clear_document_cache();
  TempFolder dir;
  // A .docx whose content is not a valid document is marked unreadable, counted as 0 words and
  // given one warning. The readable chapter beside it is unaffected.
  dir.write("chap1.docx", "PK half-saved");
  dir.write("chap2.md", "Fine words.\n");
  auto rows = gather(dir.path(), "chap*");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].unreadable);
  EXPECT_EQ(rows[0].words, 0);
  EXPECT_EQ(rows[0].warnings.size(), 1u);
  EXPECT_FALSE(rows[1].unreadable);
}

TEST(KeepLastKnownCounts, UnreadableRowsTakeTheKnownFigure) {
  auto make = [](const std::string& file, long long words, bool unreadable) {
    ChapterRow r;
    r.file = file;
    r.words = words;
    r.unreadable = unreadable;
    return r;
  };
  std::vector<ChapterRow> rows = {make("a.docx", 0, true),  make("b.md", 120, false),
                                  make("c.docx", 0, true),  make("d.md", 300, false),
                                  make("d.md", 0, true),    make("b.md", 0, true)};
  // d.md names two files, one readable at 300 of the known 800; b.md's
  // readable row already holds more than was known.
  const Json known = {{"a.docx", 2258}, {"b.md", 100}, {"d.md", 800}};
  // The result lists the indexes of rows that were given a known figure. Row 0 gets 2,258. Row 4,
  // the unreadable d.md, gets 800 − 300 = 500. Row 5's b.md already has 120 readable words, more
  // than the known 100, so it gets 0 but is still listed. c.docx has no known figure and stays at
  // 0.
  EXPECT_EQ(keep_last_known_counts(rows, known), (std::vector<size_t>{0, 4, 5}));
  std::vector<long long> words;
  for (const ChapterRow& r : rows) words.push_back(r.words);
  EXPECT_EQ(words, (std::vector<long long>{2258, 120, 0, 300, 500, 0}));
  EXPECT_EQ(chapter_words(rows), (Json{{"a.docx", 2258}, {"b.md", 120}, {"c.docx", 0}, {"d.md", 800}}));
  // With no known figures, nothing is changed and the list is empty.
  EXPECT_TRUE(keep_last_known_counts(rows, Json()).empty());
}

TEST(Gather, BinaryAndInvalidFilesNeverBreakTheCount) {
  clear_document_cache();
  TempFolder dir;
  std::string binary;
  // Multiplying by 7919 and masking to one byte spreads the 4096 bytes over every byte value, NUL
  // included. Both files must still give rows.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  dir.write("chap1.md", binary);
  dir.write("chap2.md", "caf\xe9 ol\xe9 \xff\xfe");
  auto rows = gather(dir.path(), "*.md");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].words, 3);  // read as Windows-1252: "café olé ÿþ"
}

TEST(Gather, LargeChapterIsCountedWhole) {
  clear_document_cache();
  TempFolder dir;
  std::string paragraph = "It was a dark and stormy night, and the rain fell in torrents.\n\n";
  std::string chapter;
  chapter.reserve(50'000'000 + paragraph.size());
  long long paragraphs = 0;
  // The chapter grows past 50 MB in whole paragraphs of 13 words each. The count must equal
  // paragraphs × 13 with no warnings, so nothing is cut off for size.
  while (chapter.size() < 50'000'000) {
    chapter += paragraph;
    ++paragraphs;
  }
  dir.write("chap1.md", chapter);
  auto rows = gather(dir.path(), "*.md");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].words, paragraphs * 13);
  EXPECT_EQ(rows[0].paragraphs, paragraphs);
  EXPECT_TRUE(rows[0].warnings.empty());
}

TEST(Gather, MissingFolderHasNoRows) {
  TempFolder dir;
  // A folder that does not exist gives empty results from gather, find_chapter_files and
  // other_formats rather than an error.
  EXPECT_TRUE(gather(dir.path() / "nowhere", "*").empty());
  EXPECT_TRUE(find_chapter_files(dir.path() / "nowhere", "a/**/b.md").empty());
  EXPECT_TRUE(other_formats(dir.path() / "nowhere", "*").empty());
}

TEST(Status, BoundsBelongToTheRange) {
  Json cfg = {{"min", 10}, {"max", 20}};
  // Both min and max count as "ok": 10 and 20 pass, while 9 is short and 21 is long.
  EXPECT_EQ(status(9, cfg), "short");
  EXPECT_EQ(status(10, cfg), "ok");
  EXPECT_EQ(status(20, cfg), "ok");
  EXPECT_EQ(status(21, cfg), "long");
}

}  // namespace
}  // namespace tallyleaf
