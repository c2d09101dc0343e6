// The `tallyleaf` program run as a writer runs it: real folders, real exit
// statuses, real output streams.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/config.h"
#include "cli/options.h"
#include "engine/data_files.h"
#include "support/scoped_settings.h"
#include "support/temp_folder.h"

namespace tallyleaf::cli {
namespace {

using testing::RunResult;
using testing::TempFolder;
using testing::run_tallyleaf;

// Each chapter heading becomes the file's Title and is left out of the count, so "It was a dark
// night." gives 5 words; in chap2 the HTML comment is dropped, leaving "She ran home." as 3, for a
// TOTAL of 8.
TEST(CommandLine, FullReportOfAFolder) {
  TempFolder dir;
  dir.write("book/chap1.md", "# One\n\nIt was a dark night.\n");
  dir.write("book/chap2.md", "# Two\n\nShe ran <!-- NOTE: faster? --> home.\n");
  // --today pins the date so the report, which depends on the current day, is the same on every
  // run.
  RunResult r = run_tallyleaf({"-d", "book", "--today", "2026-11-05"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The heading "Title" is wider than the titles and pushes its line right.
  const std::string table =
      "\nFile      Title     Words   vs range\n"
      "-----------------------------------\n"
      "chap1.md  One         5      short\n"
      "chap2.md  Two         3      short\n"
      "-----------------------------------\n"
      "TOTAL                 8\n";
  // Only the table at the head of stdout is compared exactly; the lines after it depend on the
  // defaults and are checked piece by piece below.
  EXPECT_EQ(r.out.substr(0, table.size()), table);
  // The two words inside the comment in chap2 ("NOTE:" and "faster?") are reported as not counted
  // instead of vanishing silently.
  EXPECT_NE(r.out.find("  Not counted: 2 words of editorial notes and comments\n"), std::string::npos);
  // 33 is the default chapter count, the same figure the damaged-settings test below sees as "(33
  // ch x 7,500-10,000)"; both chapters fall short of the 7,500 minimum, hence "short".
  EXPECT_NE(r.out.find("Chapters written : 2 of 33\n"), std::string::npos);
}

TEST(CommandLine, NoChapterFilesEndsWithStatusOne) {
  TempFolder dir;
  dir.write("book/notes.txt", "x");
  // The folder is given as "./book/", yet the message below names it "book", so the leading "./"
  // and the trailing slash are dropped before printing.
  RunResult r = run_tallyleaf({"-d", "./book/", "--summary"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind(prefix, 0) == 0 is the test's idiom for "starts with"; the rest of the message lists the
  // formats that are read.
  EXPECT_EQ(r.err.rfind("No files matching 'chap*.md' in book (TallyLeaf reads .adoc, ", 0), 0u)
      << r.err;
  // A pattern that climbs out of the folder with ".." is refused with status 1, the same status as
  // finding no chapters.
  RunResult unsafe = run_tallyleaf({"-d", "book", "-p", "../*.md"}, dir.path());
  EXPECT_EQ(unsafe.status, 1);
}

TEST(CommandLine, EmptyFolderSettingCountsTheWorkingFolder) {
  TempFolder dir;
  dir.write("chap1.md", "Three little words.\n");
  // An empty -d means the working folder, so chap1.md at the top of the temp folder is counted.
  RunResult r = run_tallyleaf({"-d", "", "--summary"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\nTotal words      : 3\n", 0), 0u) << r.out;
  RunResult none = run_tallyleaf({"-d", "", "-p", "x*.md"}, dir.path());
  EXPECT_EQ(none.status, 1);
  // With an empty -d the message names the folder ".", not an empty string.
  EXPECT_EQ(none.err.rfind("No files matching 'x*.md' in . (TallyLeaf reads ", 0), 0u) << none.err;
}

// Every option error exits with status 2 and starts stderr with the usage text, then names the
// offending value or option.
TEST(CommandLine, BadOptionsEndWithStatusTwoAndUsage) {
  TempFolder dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--start", "2026-11"}, "'2026-11' is not a YYYY-MM-DD date"},
      {{"--today", "2026-02-30"}, "'2026-02-30' is not a YYYY-MM-DD date"},
      {{"--end", "tomorrow"}, "'tomorrow' is not a YYYY-MM-DD date"},
      {{"--chapters", "ten"}, "--chapters"},
      {{"--no-such-option"}, "no-such-option"},
      {{"--daily", "--goal", "-100"},
       "argument --goal: the goal must be a whole number of words of at least 1, not -100."},
      {{"--goal", "0"}, "argument --goal: the goal must be a whole number of words of at least 1, not 0."},
      {{"--baseline", "-1"},
       "argument --baseline: the starting line must be a whole number of words of at least 0, not -1."},
  };
  // One temp folder serves every case, since none of them reaches the point of reading or writing
  // files.
  for (const Case& c : cases) {
    RunResult r = run_tallyleaf(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err.rfind("Usage: tallyleaf", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The baseline allows 0 while the goal requires at least 1, as the messages in the previous test
// state; this run proves the lower bound is inclusive.
TEST(CommandLine, BaselineOfNothingIsAllowed) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha beta gamma.\n");
  RunResult r = run_tallyleaf({"-d", "b", "--daily", "--baseline", "0", "--goal", "1", "--today", "2026-11-03"},
                              dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
}

// A missing folder and a file given in place of a folder both end with status 1, a single line on
// stderr and nothing on stdout.
TEST(CommandLine, MissingFolderOrAFileForTheFolderIsSaidSo) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha.\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-d", "no/such/folder/"},
       "The folder no/such/folder does not exist. Check the folder given with -d (or in the settings).\n"},
      {{"-d", "no/such/folder", "--history"},
       "The folder no/such/folder does not exist. Check the folder given with -d (or in the settings).\n"},
      {{"-d", "b/chap1.md", "--summary"},
       "b/chap1.md is not a folder. Give the folder that holds the chapter files with -d.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_tallyleaf(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
  // The failed runs must not create the missing folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

// When no chapter matches, a second line counts other document formats found in the folder and
// suggests a pattern; formats outside that list get no second line.
TEST(CommandLine, NoMatchNamesTheOtherFormatsHereAndAPatternToTry) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string hint;  // "" for no second line
  } cases[] = {
      {{{"one.docx", "x"}, {"two.odt", "x"}, {"three.rtf", "x"}, {"four.docx", "x"}},
       "4 Word, OpenDocument and Rich Text files are here; try -p '*'.\n"},
      {{{"one.docx", "x"}}, "1 Word file is here; try -p '*.docx'.\n"},
      {{{"notes.pages", "x"}}, ""},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    for (const auto& [name, bytes] : c.files) dir.write("b/" + name, bytes);
    RunResult r = run_tallyleaf({"-d", "b"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The hint is whatever follows the first newline; when there is no hint the message is one
    // line ending in '\n', so this substring is "".
    const size_t first_line = r.err.find('\n') + 1;
    EXPECT_EQ(r.err.rfind("No files matching 'chap*.md' in b (TallyLeaf reads ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(first_line), c.hint);
  }
}

TEST(CommandLine, PatternExpandedByTheShellGetsTheAdviceToQuoteIt) {
  TempFolder dir;
  dir.write("a.docx", "x");
  dir.write("b.docx", "x");
  dir.write("book/chap1.md", "Alpha.\n");
  // What the shell makes of -p *.docx in a folder holding a.docx and b.docx.
  RunResult r = run_tallyleaf({"-d", "book", "-p", "a.docx", "b.docx"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("The following argument was not expected: b.docx"), std::string::npos) << r.err;
  // The hint is only given here because the unexpected word names a file that exists in the
  // working folder, as the "extra" run below shows.
  EXPECT_TRUE(r.err.ends_with("Hint: the shell turned an unquoted pattern into file names. Put the "
                              "pattern in quotes, as in -p '*.docx'.\n"))
      << r.err;
  // A stray word that names no file gets no such advice.
  RunResult stray = run_tallyleaf({"-d", "book", "extra"}, dir.path());
  EXPECT_EQ(stray.status, 2);
  EXPECT_EQ(stray.err.find("Hint:"), std::string::npos) << stray.err;
}

TEST(CommandLine, VersionPrintsTheNameAndVersion) {
  RunResult r = run_tallyleaf({"--version"});
  EXPECT_EQ(r.status, 0);
  // TALLYLEAF_VERSION is a build-time macro, so the expected text follows whatever version is
  // being built.
  EXPECT_EQ(r.out, std::string("tallyleaf ") + TALLYLEAF_VERSION + "\n");
}

// A failed write ends with status 1, but only after every other output asked for in the same run
// has been produced.
TEST(CommandLine, FilesThatCannotBeWrittenEndWithStatusOneAfterTheRest) {
  // "chap1.md/..." lies below a file, so nothing can be written there; the
  // history is a folder in the way of the history file.
  struct Case {
    std::vector<std::string> args;
    std::string file;  // the file the error must name
  } cases[] = {
      {{"--csv", "b/chap1.md/counts.csv", "--log"}, "b/chap1.md/counts.csv"},
      {{"--export-history", "b/chap1.md/log.csv"}, "b/chap1.md/log.csv"},
      {{"--export-history", "b/chap1.md/log.json"}, "b/chap1.md/log.json"},
      {{"--log", "--csv", "counts.csv"}, "b/.tallyleaf_history.json"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    dir.write("b/chap1.md", "Alpha beta gamma.\n");
    // Only the history case is recognised by its file name; for it a folder is created at the
    // history file's own path so the file cannot be written.
    const bool history_in_the_way = c.file.ends_with("history.json");
    if (history_in_the_way) std::filesystem::create_directories(dir.path() / c.file);
    // The common options come first, then each case appends its own.
    std::vector<std::string> args = {"-d", "b", "--today", "2026-11-05"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_tallyleaf(args, dir.path());
    EXPECT_EQ(r.status, 1) << c.file;
    // The message must name the file the writer asked for and never a ".tmp" name.
    EXPECT_EQ(r.err.find(".tmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error: " + c.file + " could not be written ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("). Check that its folder exists, that you may write there and that the disk is "
                         "not full.\n"),
              std::string::npos)
        << r.err;
    // Everything else asked for in the run was done.
    if (c.args[0] == "--csv") {
      EXPECT_NE(dir.read("b/.tallyleaf_history.json").find("2026-11-05"), std::string::npos);
    }
    // When the history is blocked, the report still prints and counts.csv is still written,
    // relative to the working folder rather than to b.
    if (history_in_the_way) {
      EXPECT_NE(r.out.find("TOTAL"), std::string::npos);
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "counts.csv"));
    }
  }
}

TEST(CommandLine, BackDatedLogKeepsTheHistoryInDateOrder) {
  TempFolder dir;
  // Builds text of exactly n words, so the count for each snapshot is known: 100, then 800.
  auto words = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "word ";
    return text;
  };
  dir.write("b/chap1.md", words(100));
  ASSERT_EQ(run_tallyleaf({"-d", "b", "--summary", "--log", "--today", "2026-11-01"}, dir.path()).status, 0);
  dir.write("b/chap1.md", words(800));
  ASSERT_EQ(run_tallyleaf({"-d", "b", "--summary", "--log", "--today", "2026-11-08"}, dir.path()).status, 0);
  // A day forgotten and logged afterwards.
  ASSERT_EQ(run_tallyleaf({"-d", "b", "--summary", "--log", "--today", "2026-11-04"}, dir.path()).status, 0);
  const std::string history = dir.read("b/.tallyleaf_history.json");
  // A missing date would give npos, the largest size_t, so the ordering checks below also fail if
  // any date is absent.
  const size_t first = history.find("2026-11-01"), middle = history.find("2026-11-04"),
               last = history.find("2026-11-08");
  EXPECT_LT(first, middle);
  EXPECT_LT(middle, last) << history;
  RunResult shown = run_tallyleaf({"-d", "b", "--history"}, dir.path());
  EXPECT_NE(shown.out.find("2026-11-04"), std::string::npos);
  EXPECT_LT(shown.out.find("2026-11-04"), shown.out.find("2026-11-08"));
  // The pace runs from the first to the last snapshot: (800 - 100) words over the 7 days from Nov
  // 1 to Nov 8 gives 100 words/day.
  EXPECT_NE(shown.out.find("Average pace: 100 words/day over 7 day(s)\n"), std::string::npos) << shown.out;
}

TEST(CommandLine, DamagedConfigurationFileIsNamedOnceBeforeTheDefaults) {
  TempFolder dir;
  // A private copy of the program is placed under bin, so the settings file written next to it is
  // the one that copy reads.
  const std::filesystem::path program = testing::private_tallyleaf(dir.path() / "bin");
  // The JSON is cut off after the first key, so it cannot be parsed.
  dir.write("bin/" + std::string(CONFIG_NAME), "{\"min\": 100,");
  dir.write("b/chap1.md", "Alpha.\n");
  RunResult r = testing::run_program(program, {"-d", "b", "--summary"}, dir.path(), "");
  // A damaged settings file only warns; the run still succeeds with the defaults.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: the settings file " + (dir.path() / "bin" / CONFIG_NAME).string() +
                       " is not valid JSON, so the default settings are used.\n");
  // The defaults show up in the output: 33 chapters of 7,500 to 10,000 words each.
  EXPECT_NE(r.out.find("(33 ch x 7,500-10,000)"), std::string::npos);
}

TEST(CommandLine, HelpListsEveryOption) {
  RunResult r = run_tallyleaf({"--help"});
  EXPECT_EQ(r.status, 0);
  // Checks the description line, options that take a value, the long and short form of -d, and the
  // help text of --today.
  for (const char* text : {"Word count tracker for a book written in Markdown, Word, text and more.",
                           "--csv FILE", "--export-history FILE", "--today TODAY", "-d,--dir DIR",
                           "--baseline BASELINE", "pretend today is this date (testing)"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

TEST(CommandLine, WholeNumbersAndDates) {
  // Surrounding spaces are trimmed and a leading '+' is accepted.
  EXPECT_EQ(whole_number(" 12 "), 12);
  EXPECT_EQ(whole_number("+7"), 7);
  EXPECT_EQ(whole_number("-3"), -3);
  // A leading zero is read as decimal, giving 10 and not an octal 8.
  EXPECT_EQ(whole_number("010"), 10);
  EXPECT_THROW(whole_number("1.5"), std::invalid_argument);
  EXPECT_THROW(whole_number(""), std::invalid_argument);
  // Besides YYYY-MM-DD, the compact form and ISO week dates are accepted; a week without a day
  // gives its Monday, so week 45 of 2026 starts on 2026-11-02 and day 7 is Sunday 2026-11-08.
  EXPECT_EQ(iso_date("20261101"), "2026-11-01");
  EXPECT_EQ(iso_date("2026-W45"), "2026-11-02");
  EXPECT_EQ(iso_date("2026-W45-7"), "2026-11-08");
  EXPECT_EQ(iso_date("2026W453"), "2026-11-04");
  // 2020 has a week 53 and 2021 does not, so "2021-W53" is in the bad list below.
  EXPECT_EQ(iso_date("2020-W53"), "2020-12-28");
  // Rejected: year and month only, month 13, weekday 8, a two-digit year, and a leading space,
  // which iso_date does not trim the way whole_number does.
  for (const char* bad : {"2026-11", "2026-13-01", "2021-W53", "2026-W45-8", "26-11-01", " 2026-11-01"}) {
    EXPECT_THROW(iso_date(bad), std::invalid_argument) << bad;
  }
}

TEST(CommandLine, CsvAfterTheReportAndSummaryOverAttention) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha beta.\n");
  // --summary is chosen over --attention, and the CSV is still written after the report.
  RunResult r = run_tallyleaf({"-d", "b", "--summary", "--attention", "--csv", "out.csv"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The output starts with the summary line, so the summary was printed and not the attention
  // view.
  EXPECT_EQ(r.out.rfind("\nTotal words      : 2\n", 0), 0u);
  EXPECT_NE(r.out.find("\nWrote out.csv\n\n"), std::string::npos);
  // The CSV uses CRLF line ends; with no heading in the file, its title falls back to the file
  // name without extension.
  EXPECT_EQ(dir.read("out.csv"), "file,title,words,ignored_words\r\nchap1.md,chap1,2,0\r\nTOTAL,,2,0\r\n");
}

TEST(CommandLine, LogThenHistoryThenExport) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha beta gamma.\n");
  RunResult logged = run_tallyleaf({"-d", "b", "--today", "2026-11-05", "--summary", "--log"}, dir.path());
  EXPECT_EQ(logged.status, 0) << logged.err;
  EXPECT_NE(logged.out.find("2026-11-05"), std::string::npos) << logged.out;
  // --log writes the history as a JSON array inside the chapter folder b.
  std::string history = dir.read("b/.tallyleaf_history.json");
  EXPECT_NE(history.find("\"date\": \"2026-11-05\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"total\": 3"), std::string::npos) << history;

  // --history ends before any chapter is read, even with --log.
  dir.write("b/chap2.md", "More words to count.\n");
  // chap2.md was added before this run, but --history returns before any chapter is read, so --log
  // finds nothing new to log.
  RunResult shown = run_tallyleaf({"-d", "b", "--history", "--log", "--today", "2026-11-06"}, dir.path());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("2026-11-05"), std::string::npos);
  // The history file must match, byte for byte, what the first run left behind.
  EXPECT_EQ(dir.read("b/.tallyleaf_history.json"), history);

  RunResult exported = run_tallyleaf({"-d", "b", "--export-history", "log.csv"}, dir.path());
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "Wrote 1 day(s) to log.csv\n");
  // The exported CSV begins with this header row.
  EXPECT_EQ(dir.read("log.csv").rfind("date,total,change,written,cut", 0), 0u);
}

// The log changes the history under its lock file, as the application and
// its nightly job do: while another process holds the lock, the log waits
// for it, then gives up and writes nothing; once the lock is free it logs and
// leaves no lock file behind.
TEST(CommandLine, LogTakesTheHistorysLockFile) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha beta gamma.\n");
  const std::string before = R"([{"date": "2026-11-04", "total": 1}])";
  const std::filesystem::path history = dir.write("b/.tallyleaf_history.json", before);
  const std::vector<std::string> args = {"-d", "b", "--today", "2026-11-05", "--summary", "--log"};
  {
    // The lock is held only inside this block, so the second run below finds it free.
    FileLock held(history);
    RunResult r = run_tallyleaf(args, dir.path());
    EXPECT_EQ(r.status, 1);
    // The message names only the lock file, not the folder holding it.
    EXPECT_EQ(r.err, "Error: .tallyleaf_history.json.lock is held by another TallyLeaf\n");
    EXPECT_EQ(r.out.find("Logged"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("b/.tallyleaf_history.json"), before);
    // The lock belonging to another holder must still exist after the refused run.
    EXPECT_TRUE(std::filesystem::exists(held.lock_path())) << "another's lock file is left alone";
  }
  RunResult r = run_tallyleaf(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nLogged 3 words for 2026-11-05 -> b/.tallyleaf_history.json\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(dir.read("b/.tallyleaf_history.json").find("2026-11-05"), std::string::npos);
  // After a successful log no lock file is left beside the history.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b" / ".tallyleaf_history.json.lock"));
}

TEST(CommandLine, DemoPrintsTheSampleReportAndTouchesNothing) {
  TempFolder dir;
  // --demo ignores -d and --log: the folder "nowhere" is never touched and nothing is logged.
  RunResult r = run_tallyleaf({"--demo", "-d", "nowhere", "--log"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\n[DEMO DATA - sample report for day 11; nothing is read or saved]\n", 0), 0u);
  // The temp folder is still empty, so the demo wrote no file of any kind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, DailyWinsOverSummaryAndSavesTheChallenge) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha beta gamma.\n");
  RunResult r = run_tallyleaf({"-d", "b", "--daily", "--summary", "--start", "2026-11-01", "--end",
                               "2026-11-30", "--goal", "50000", "--today", "2026-11-03"},
                              dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // With --daily given, the summary line must be absent even though --summary was asked for.
  EXPECT_EQ(r.out.find("Total words      :"), std::string::npos);
  EXPECT_NE(r.out.find("Goal: 50,000 net new words"), std::string::npos) << r.out;
  // The challenge settings made from the options are saved in the chapter folder.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "b/.tallyleaf_challenge.json"));

  // Without --daily the challenge options change nothing and save nothing.
  TempFolder other;
  other.write("b/chap1.md", "Alpha.\n");
  // --goal and --start are accepted without --daily, but no challenge file appears.
  RunResult plain = run_tallyleaf({"-d", "b", "--goal", "5", "--start", "2026-11-01"}, other.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_FALSE(std::filesystem::exists(other.path() / "b/.tallyleaf_challenge.json"));
}

TEST(CommandLine, UnreadableChallengeRefusesOnlyTheChallengeReport) {
  TempFolder dir;
  dir.write("b/chap1.md", "Alpha beta gamma.\n");
  dir.write("b/.tallyleaf_challenge.json", "{\"name\": \"half writ");
  RunResult r = run_tallyleaf({"-d", "b", "--daily", "--goal", "900", "--log", "--csv", "rows.csv", "--today",
                               "2026-11-03"},
                              dir.path());
  // The unreadable challenge makes the run end with status 1 ...
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(".tallyleaf_challenge.json is unreadable"), std::string::npos) << r.err;
  // ... and the damaged file is kept exactly as it was, never overwritten with new settings.
  EXPECT_EQ(dir.read("b/.tallyleaf_challenge.json"), "{\"name\": \"half writ");
  // The export and today's snapshot asked for in the same run still happen.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "rows.csv"));
  EXPECT_NE(dir.read("b/.tallyleaf_history.json").find("\"date\": \"2026-11-03\""), std::string::npos);
}

TEST(CommandLine, ConfigurationFileOverridesDefaultsAndKeepsUnknownKeys) {
  TempFolder dir;
  // ScopedConfigFile points load_config and save_config at this path for the length of the test;
  // no file exists there yet, so the first load gives DEFAULTS().
  testing::ScopedConfigFile config(dir.path() / CONFIG_NAME);
  EXPECT_EQ(load_config(), DEFAULTS());
  dir.write(CONFIG_NAME, R"({"min": 100, "theme": "dark"})");
  Json cfg = load_config();
  EXPECT_EQ(cfg["min"], 100);
  // Keys missing from the file keep their default values: max stays 10000 while min becomes 100.
  EXPECT_EQ(cfg["max"], 10000);
  // A key the program does not know is kept as well, so saving does not drop it.
  EXPECT_EQ(cfg["theme"], "dark");
  std::ostringstream err;
  dir.write(CONFIG_NAME, "not json");
  // The overload taking a stream sends its warnings there; both failures fall back to DEFAULTS().
  EXPECT_EQ(load_config(err), DEFAULTS());
  // Valid JSON that is not an object is refused with its own warning, the second line checked
  // below.
  dir.write(CONFIG_NAME, "[1, 2]");
  EXPECT_EQ(load_config(err), DEFAULTS());
  const std::string file = (dir.path() / CONFIG_NAME).string();
  EXPECT_EQ(err.str(), "Warning: the settings file " + file +
                           " is not valid JSON, so the default settings are used.\n"
                           "Warning: the settings file " + file +
                           " does not hold a JSON object, so the default settings are used.\n");
  cfg["pattern"] = "*.md";
  // save_config returns no error value here, and a fresh load sees the new pattern.
  EXPECT_EQ(save_config(cfg), std::nullopt);
  EXPECT_EQ(load_config()["pattern"], "*.md");
}

}  // namespace
}  // namespace tallyleaf::cli
