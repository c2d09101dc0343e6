// The interactive menu: its pieces driven through streams, and whole sessions
// of the real program driven through a pipe, each with its own copy of the
// program so that the configuration file beside it is the test's own.
#include "cli/menu.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/config.h"
#include "engine/data_files.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/temp_folder.h"

namespace tallyleaf::cli {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempFolder;

ChapterRow row(const std::string& file, const std::string& title, long long words) {
  ChapterRow r;
  r.file = file;
  r.title = title;
  r.words = words;
  return r;
}

// A manuscript of three short chapters, 6, 3 and 4 words long.
void write_book(const TempFolder& t, const std::string& folder = "book") {
  t.write(folder + "/chap01.md", "# Arrival\n\nThe boat came in at last.\n");
  t.write(folder + "/chap02.md", "# Storm\n\nRain fell hard.\n");
  t.write(folder + "/chap03.md", "# Home\n\nThey went home early.\n");
}

using MenuConfigFile = testing::ScopedConfigFile;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Menu, PrintsEveryEntryAligned) {
  EXPECT_EQ(MENU(),
            "\nWhat would you like to see?\n\n"
            "  1) Summary             totals, progress, and status counts\n"
            "  2) All chapters        full table plus progress\n"
            "  3) Needs attention     only chapters outside your target range\n"
            "  4) One chapter         detailed stats for a single chapter\n"
            "  5) Log a snapshot      save today's total to track progress\n"
            "  6) Show history        word count over time and daily pace\n"
            "  7) Export to CSV\n"
            "  8) Change settings     directory, targets, pattern\n"
            "  9) Daily challenge     day-by-day tally vs. your word goal\n"
            " 10) Challenge setup     dates, goal, baseline\n"
            "  q) Quit\n\n");
}

TEST(MenuPickChapter, ListsTheRowsThenPicksByNumberOrName) {
  std::vector<ChapterRow> rows;
  for (int i = 1; i <= 12; ++i) {
    rows.push_back(row("chap" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md", "Part " + std::to_string(i),
                       1000 * i));
  }
  rows[6].title = "The Lighthouse";
  struct Case {
    const char* input;
    const char* picked;  // "" when cancelled
    int refusals_unique;
    int refusals_none;
  };
  const Case cases[] = {
      {"3\n", "chap03.md", 0, 0},
      {"012\n", "chap12.md", 0, 0},                // a number with leading zeros
      {"0\nchap\nLIGHT\n", "chap07.md", 2, 0},     // "0" is read as a name; titles match too, in any case
      {"13\nzzz\n\n", "", 0, 2},                   // beyond the rows: a name that matches nothing
      {"99999999999999999999999\n\n", "", 0, 1},   // too long to be a number
      {"\n", "", 0, 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    std::optional<ChapterRow> picked = pick_chapter(rows, in, out);
    EXPECT_EQ(picked ? picked->file : "", c.picked) << c.input;
    EXPECT_EQ(occurrences(out.str(), "  No unique match.\n"), static_cast<size_t>(c.refusals_unique)) << c.input;
    EXPECT_EQ(occurrences(out.str(), "  No match.\n"), static_cast<size_t>(c.refusals_none)) << c.input;
  }

  // With twelve rows "12" is a row number; with eleven it is part of a name.
  rows[11] = row("chap12.md", "Last", 1234567);
  std::istringstream in("12\n");
  std::ostringstream out;
  EXPECT_EQ(pick_chapter(rows, in, out)->file, "chap12.md");
  const std::string gap(19, ' ');
  EXPECT_TRUE(out.str().starts_with("\n   1. chap01.md" + gap + "    1,000\n   2. chap02.md"));
  EXPECT_NE(out.str().find("\n  12. chap12.md" + gap + " 1,234,567\n\nChapter number or part of its name (blank to "
                           "cancel): "),
            std::string::npos);
  std::vector<ChapterRow> eleven(rows.begin() + 1, rows.end());
  eleven.back() = row("epilogue-12.md", "End", 5);
  std::istringstream by_name("12\n");
  EXPECT_EQ(pick_chapter(eleven, by_name, out)->file, "epilogue-12.md");
}

TEST(MenuDirectory, RetriesUntilAFolderWithChaptersAndExpandsHome) {
  TempFolder t;
  write_book(t, "home/novel");
  t.write("home/drafts/one.txt", "Some words here.\n");
  t.write("home/novel/.quirelog_history.json", "[]");
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", (t.path() / "home").c_str(), 1);

  Json cfg = DEFAULTS();
  // A file is not a folder; a folder without matches offers a new pattern,
  // and a pattern that still finds nothing asks for the folder again.
  std::istringstream in(
      "~/novel/chap01.md\n"
      "~/drafts\n"
      "y\n"
      "*.docx\n"
      "~/drafts\n"
      "n\n"
      "~/novel/\n"
      "y\n"
      "chap*.md\n");
  std::ostringstream out;
  choose_directory(cfg, in, out);
  setenv("HOME", old_home.c_str(), 1);

  const std::string home = (t.path() / "home").string();
  EXPECT_NE(out.str().find("Manuscript directory [./manuscript]: "), std::string::npos);
  EXPECT_NE(out.str().find("  '" + home + "/novel/chap01.md' is not a directory. Try again.\n"), std::string::npos);
  EXPECT_NE(out.str().find("  No files matching 'chap*.md' in " + home + "/drafts (TallyLeaf reads "),
            std::string::npos);
  EXPECT_NE(out.str().find("  Use a different filename pattern? (Y/n): "), std::string::npos);
  EXPECT_NE(out.str().find("  Filename pattern (glob) [chap*.md]: "), std::string::npos);
  // The changed pattern is kept for the next folder.
  EXPECT_NE(out.str().find("  No files matching '*.docx' in " + home + "/novel/ (TallyLeaf reads "), std::string::npos);
  EXPECT_TRUE(out.str().ends_with("  Found 3 chapter file(s).\n\n"));
  EXPECT_EQ(cfg["dir"], home + "/novel");
  EXPECT_EQ(cfg["pattern"], "chap*.md");
  EXPECT_TRUE(fs::exists(t.path() / "home/novel/.tallyleaf_history.json"));
}

TEST(MenuSettings, AsksEverySettingAndSavesThem) {
  TempFolder t;
  write_book(t);
  MenuConfigFile config(t.path() / CONFIG_NAME);
  Json cfg = DEFAULTS();
  cfg["dir"] = (t.path() / "book").string();
  cfg["theme"] = "dark";  // keys of other front ends are kept
  std::istringstream in(
      "\n"         // folder kept
      "*.md\n"     // pattern
      "0\n20\n"    // chapters: 0 is refused
      "1,500\n"    // minimum, with a separator
      "\n"         // maximum kept
      "yes\n"      // headings
      "abc\n300\n" // streak minimum
      "9\n");      // day start above 6
  std::ostringstream out;
  edit_settings(cfg, in, out);
  EXPECT_NE(out.str().find("\nSettings (press Enter to keep the current value)\nManuscript directory ["), std::string::npos);
  EXPECT_NE(out.str().find("Filename pattern [chap*.md]: Planned number of chapters [33]: "
                           "  Please enter a whole number (1 or more).\n"),
            std::string::npos);
  EXPECT_NE(out.str().find("Count heading text as words? (y/N): "), std::string::npos);
  EXPECT_NE(out.str().find("Hour your writing day starts (0 = midnight, 3 = 3 a.m.) [0]: Settings saved.\n\n"),
            std::string::npos);
  const Json saved = load_config();
  EXPECT_EQ(saved["pattern"], "*.md");
  EXPECT_EQ(saved["chapters"], 20);
  EXPECT_EQ(saved["min"], 1500);
  EXPECT_EQ(saved["max"], 10000);
  EXPECT_EQ(saved["headings"], true);
  EXPECT_EQ(saved["streak_min"], 300);
  EXPECT_EQ(saved["day_start"], 6);
  EXPECT_EQ(saved["theme"], "dark");
}

TEST(MenuSettings, SettingsThatCannotBeSavedAreSaidSo) {
  TempFolder t;
  write_book(t);
  // The program's folder cannot be written: here its "folder" is a file.
  t.write("installed", "");
  MenuConfigFile config(t.path() / "installed" / CONFIG_NAME);
  Json cfg = DEFAULTS();
  cfg["dir"] = (t.path() / "book").string();
  std::istringstream in("\n\n\n\n\n\n\n\n");
  std::ostringstream out;
  edit_settings(cfg, in, out);
  EXPECT_EQ(out.str().find("Settings saved."), std::string::npos) << out.str();
  EXPECT_TRUE(out.str().ends_with("The settings could not be saved to " +
                                  (t.path() / "installed" / CONFIG_NAME).string() +
                                  " (Not a directory). They apply until you quit.\n\n"))
      << out.str();
}

TEST(MenuDirectory, FolderDraggedIntoTheTerminalIsAccepted) {
  struct Case {
    const char* typed;
    const char* folder;
  } cases[] = {
      {"'/home/me/My Book'", "/home/me/My Book"},
      {"\"/home/me/My Book\"", "/home/me/My Book"},
      {"/home/me/My\\ Book", "/home/me/My Book"},
      {"'/home/me/Tom'\\''s Book'", "/home/me/Tom's Book"},
      {"/home/me/plain", "/home/me/plain"},
      {"'", "'"},
  };
  for (const Case& c : cases) EXPECT_EQ(unquote_dropped_path(c.typed), c.folder) << c.typed;

  TempFolder t;
  write_book(t, "My Book");
  const std::string book = (t.path() / "My Book").string();
  std::string escaped;
  for (char ch : book) {
    if (ch == ' ') escaped += '\\';
    escaped += ch;
  }
  for (const std::string& typed : {"'" + book + "' ", escaped}) {
    Json cfg = DEFAULTS();
    std::istringstream in(typed + "\n");
    std::ostringstream out;
    choose_directory(cfg, in, out);
    EXPECT_EQ(cfg["dir"], book);
    EXPECT_NE(out.str().find("Found 3 chapter file(s)."), std::string::npos) << out.str();
  }
}

TEST(MenuDirectory, NoMatchNamesTheOtherFormatsHere) {
  TempFolder t;
  t.write("book/one.docx", "x");
  t.write("book/two.docx", "x");
  write_book(t, "other");
  Json cfg = DEFAULTS();
  // The folder with Word files only, no other pattern; then a good folder.
  std::istringstream in((t.path() / "book").string() + "\nn\n" + (t.path() / "other").string() + "\n");
  std::ostringstream out;
  choose_directory(cfg, in, out);
  EXPECT_NE(out.str().find(").\n  2 Word files are here; try -p '*.docx'.\n  Use a different filename pattern?"),
            std::string::npos)
      << out.str();
}

TEST(MenuLoop, HistoryAndSettingsWorkWithoutChaptersAndOtherChoicesSaySo) {
  TempFolder t;
  write_book(t);
  MenuConfigFile config(t.path() / CONFIG_NAME);
  Json cfg = DEFAULTS();
  const std::string book = (t.path() / "book").string();
  // The settings accept a pattern that matches nothing; after that only the
  // history and the settings still work.
  std::istringstream in(book + "\n8\n\nnone*.md\n\n\n\n\n\n\n6\n1\nzz\nQuit\n");
  std::ostringstream out, err;
  interactive(cfg, in, out, err);
  const std::string no_files = "\nNo files matching 'none*.md' in " + book + " (TallyLeaf reads ";
  EXPECT_EQ(occurrences(out.str(), no_files), 2u);
  EXPECT_EQ(occurrences(out.str(), "Please choose one of the menu options."), 0u);
  EXPECT_TRUE(out.str().ends_with("Choice [1]: Goodbye.\n"));
  EXPECT_EQ(load_config()["pattern"], "none*.md");
}

// --- whole sessions of the real program ------------------------------------

struct Session {
  TempFolder t;
  fs::path program = testing::private_tallyleaf(t.path() / "bin");
  std::string book = (t.path() / "book").string();

  Session() { write_book(t); }
  RunResult run(const std::string& input, std::vector<std::string> args = {}) const {
    args.push_back("--today");
    args.push_back("2026-11-10");
    return testing::run_program(program, args, t.path(), input, {"HOME=" + t.path().string()});
  }
  Json config() const { return *read_json_file(t.path() / "bin" / CONFIG_NAME); }
};

TEST(MenuSession, FirstRunRemembersTheFolderAndEnterShowsTheSummary) {
  Session s;
  RunResult r = testing::run_program(s.program, {}, s.t.path(), s.book + "\n\nq\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("\n=== Book word count tracker ===\n\nManuscript directory [./manuscript]:   Found 3 "
                                "chapter file(s).\n\n" +
                                MENU() + "Choice [1]: \nTotal words      : 13\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(MENU() + "Choice [1]: Goodbye.\n"));
  EXPECT_EQ(s.config()["dir"], s.book);

  // The next run offers the remembered folder.
  r = testing::run_program(s.program, {}, s.t.path(), "\nEXIT\n");
  EXPECT_NE(r.out.find("Manuscript directory [" + s.book + "]:   Found 3"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("Goodbye.\n"));
}

TEST(MenuSession, EveryEntryOnce) {
  Session s;
  const std::string input = s.book + "\n" +
                            "2\n3\n"
                            "4\nstorm\n"
                            "5\n6\n"
                            "7\ntable.csv\n"
                            "9\nNaNo\n2026-11-01\n2026-11-30\n10,000\n2\n5\ny\n"
                            "10\n\n\n\n\n\n"
                            "11\n"
                            "Q\n";
  RunResult r = s.run(input, {"-i", "--min", "2", "--max", "4", "--chapters", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& o = r.out;
  EXPECT_NE(o.find("chap01.md  Arrival         6       long\n"), std::string::npos) << o;  // the full table
  EXPECT_NE(o.find("chap02.md  -  Storm"), std::string::npos);                           // one chapter
  EXPECT_NE(o.find("\nLogged 13 words for 2026-11-10 -> " + s.book + "/" + HISTORY_FILE), std::string::npos);
  EXPECT_NE(o.find("\nDate         "), std::string::npos);  // the history table
  EXPECT_NE(o.find("CSV filename [quirelogs.csv]: "), std::string::npos);
  EXPECT_NE(o.find("\nNo challenge is set up for this manuscript yet - let's do that first.\n"), std::string::npos);
  EXPECT_NE(o.find("Save today's total so tomorrow's count starts from it? (Y/n): "), std::string::npos);
  EXPECT_NE(o.find("Challenge name [NaNo]: "), std::string::npos);                      // setup again
  EXPECT_NE(o.find("  Please choose one of the menu options.\n"), std::string::npos);
  EXPECT_EQ(s.t.read("table.csv").substr(0, 5), "file,");
  EXPECT_TRUE(fs::exists(fs::path(s.book) / HISTORY_FILE));
  const Json chal = *read_json_file(fs::path(s.book) / CHALLENGE_FILE);
  EXPECT_EQ(chal["goal"], 10000);
  // Set up twice: first from a typed baseline, then again from today's total
  // (the snapshot of today lies after the start, so it is no choice).
  EXPECT_NE(o.find("Baseline word count [13]: "), std::string::npos);
  EXPECT_EQ(chal["baseline"], 13);
  EXPECT_EQ(chal["baseline_date"], "2026-11-10");
  // The options given with -i were saved with the folder.
  EXPECT_EQ(s.config()["min"], 2);
  EXPECT_TRUE(o.ends_with("Goodbye.\n"));
}

TEST(MenuSession, EndOfInputAtAnyPromptEndsQuietly) {
  Session s;
  const std::string prefixes[] = {
      "",                                   // at the folder
      s.book + "\n",                         // at the menu
      s.book + "\n4\n",                      // in the chapter picker
      s.book + "\n8\n\n",                    // in the settings
      s.book + "\n10\nName\n2026-11-01\n",   // in the challenge setup
      s.book + "\n4\nxyz",                   // half a line
  };
  for (const std::string& input : prefixes) {
    RunResult r = s.run(input, {"-i"});
    EXPECT_EQ(r.status, 0) << input;
    EXPECT_EQ(r.err, "") << input;
    EXPECT_TRUE(r.out.ends_with(": \n")) << input << r.out;
  }
}

TEST(MenuSession, OptionsOtherThanTheSettingsAreIgnoredInTheMenu) {
  Session s;
  RunResult r = s.run(s.book + "\nq\n", {"--interactive", "--summary", "--log", "--pattern", "chap0[12].md"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Found 2 chapter file(s)."), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(s.book) / HISTORY_FILE));
  EXPECT_EQ(s.config()["pattern"], "chap0[12].md");
}

}  // namespace
}  // namespace tallyleaf::cli
