// The challenge prompts driven through streams, the setup by questions, the
// setup from options and the --daily run over real folders.
#include "cli/challenge_setup.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/challenge.h"
#include "engine/data_files.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf::cli {
namespace {

namespace fs = std::filesystem;

// Dereferences the result of parse_date directly, so it is only called with valid date literals.
Date D(const char* iso) { return *parse_date(iso); }

// A fresh folder removed with everything in it at the end of the test.
class ChallengeSetupTempDir {
 public:
  // mkdtemp replaces the XXXXXX suffix in place with a unique name and creates that folder.
  ChallengeSetupTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tl-chalsetup-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ChallengeSetupTempDir() {
    std::error_code ec;
    // Errors while removing the folder are collected in ec rather than thrown from the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using ChallengeSetupToday = testing::ScopedToday;

// Builds a chapter row whose title equals its file name, with only the word count varying between
// tests.
ChapterRow row(const std::string& file, long long words) {
  ChapterRow r;
  r.file = file;
  r.title = file;
  r.words = words;
  return r;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ChallengePrompts, AskShowsTheDefaultAndTrims) {
  std::istringstream in("  Spring Sprint  \n\n");
  std::ostringstream out;
  // The answer is trimmed; the blank line that follows keeps the default shown in brackets.
  EXPECT_EQ(ask("Challenge name", std::string("November Challenge"), in, out), "Spring Sprint");
  EXPECT_EQ(ask("Challenge name", std::string("November Challenge"), in, out), "November Challenge");
  EXPECT_EQ(out.str(), "Challenge name [November Challenge]: Challenge name [November Challenge]: ");
  std::istringstream empty("\n");
  std::ostringstream out2;
  // With an empty default no brackets are shown, and a blank answer returns "".
  EXPECT_EQ(ask("Name", std::string(""), empty, out2), "");
  EXPECT_EQ(out2.str(), "Name: ");
}

TEST(ChallengePrompts, WholeNumbers) {
  // "abc" is not a number and 0 is below the minimum of 1, so each prints the retry line; "7,500"
  // is accepted with its thousands separator as 7500.
  std::istringstream in("abc\n0\n7,500\n");
  std::ostringstream out;
  EXPECT_EQ(ask_int("Word goal (net new words)", 50000, 1, in, out), 7500);
  EXPECT_EQ(out.str(),
            "Word goal (net new words) [50000]:   Please enter a whole number (1 or more).\n"
            "Word goal (net new words) [50000]:   Please enter a whole number (1 or more).\n"
            "Word goal (net new words) [50000]: ");
  std::istringstream zero("0\n");
  std::ostringstream sink;
  // With a minimum of 0, the answer 0 is accepted.
  EXPECT_EQ(ask_int("Baseline word count", 10, 0, zero, sink), 0);
  std::istringstream dflt("\n+12\n");
  // A blank line takes the default 42; the next call reads "+12" as 12.
  EXPECT_EQ(ask_int("n", 42, 1, dflt, sink), 42);
  EXPECT_EQ(ask_int("n", 42, 1, dflt, sink), 12);
}

TEST(ChallengePrompts, DatesAndYesNo) {
  // "2026-11" is refused, the compact "20261102" is accepted, and the blank third line falls back
  // to the default date.
  std::istringstream in("2026-11\n20261102\n\n");
  std::ostringstream out;
  EXPECT_EQ(ask_date("Start date (YYYY-MM-DD)", std::string("2026-11-01"), in, out), D("2026-11-02"));
  EXPECT_EQ(out.str(),
            "Start date (YYYY-MM-DD) [2026-11-01]:   Use YYYY-MM-DD, e.g. 2026-11-01.\n"
            "Start date (YYYY-MM-DD) [2026-11-01]: ");
  EXPECT_EQ(ask_date("Start date (YYYY-MM-DD)", std::string("2026-11-01"), in, out), D("2026-11-01"));

  struct Case {
    const char* answer;
    bool def;
    bool want;
  };
  // Answers starting with y mean yes, a blank answer takes the default, and any other answer is no
  // even when the default is yes, as with "sure".
  const Case cases[] = {{"yes", false, true}, {"Y", false, true}, {"yeah", false, true}, {"n", true, false},
                        {"sure", true, false}, {"", true, true},  {"", false, false}};
  for (const Case& k : cases) {
    std::istringstream a(std::string(k.answer) + "\n");
    std::ostringstream o;
    EXPECT_EQ(ask_yes_no("Save?", k.def, a, o), k.want) << k.answer;
    // The capital letter in the prompt marks the default.
    EXPECT_EQ(o.str(), k.def ? "Save? (Y/n): " : "Save? (y/N): ");
  }
}

TEST(ChallengePrompts, EndOfInputEndsQuietly) {
  // At end of input ask ends the process with status 0; std::exit(3) is reached only if ask
  // returns, and that would fail the test.
  EXPECT_EXIT(
      {
        std::istringstream in("");
        std::ostringstream out;
        ask("Challenge name", std::nullopt, in, out);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stream whose first read is interrupted by Control-C.
class InterruptedBuf : public std::streambuf {
 protected:
  int_type underflow() override {
    // Sends SIGINT to this process, as Control-C would, and then reports end of input.
    kill(getpid(), SIGINT);
    return traits_type::eof();
  }
};

TEST(ChallengePrompts, ControlCEndsQuietly) {
  EXPECT_EXIT(
      {
        InterruptedBuf buf;
        std::istream in(&buf);
        std::ostringstream out;
        ask("Challenge name", std::nullopt, in, out);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Answers come through a real pipe instead of a string stream; the write end is closed, so the
// reader reaches end of input after the last answer.
TEST(ChallengePrompts, AnswersThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // In order: name, start, end, goal, baseline choice 2, the typed baseline, and a "yes" left
  // unread for the ask_yes_no call below.
  const std::string answers = "Winter Words\n2026-12-01\n2026-12-31\n40,000\n2\n12,345\nyes\n";
  ASSERT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  close(fds[1]);
  __gnu_cxx::stdio_filebuf<char> buf(fds[0], std::ios::in);
  std::istream in(&buf);
  ChallengeSetupToday today("2026-11-20");
  ChallengeSetupTempDir dir;
  std::ostringstream out;
  Json c = setup_challenge(dir.path(), {row("a.md", 100)}, {}, default_challenge(), in, out);
  EXPECT_EQ(c["name"], "Winter Words");
  EXPECT_EQ(c["start"], "2026-12-01");
  EXPECT_EQ(c["goal"], 40000);
  EXPECT_EQ(c["baseline"], 12345);
  EXPECT_TRUE(ask_yes_no("Save today's total so tomorrow's count starts from it?", true, in, out));
  // The tip names Nov 30, the day before the Dec 1 start.
  EXPECT_NE(out.str().find("Tip: log a snapshot on Nov 30."), std::string::npos);
}

TEST(ChallengeSetupPrompts, EnterEverywhereTakesTheSnapshotBeforeTheStart) {
  ChallengeSetupToday today("2026-10-25");
  ChallengeSetupTempDir dir;
  // Two snapshots dated before the Nov 1 start; the later one, Oct 30, carries a counter and
  // chapter counts.
  History hist = {{{"date", "2026-10-20"}, {"total", 900}, {"chapters", {{"a.md", 900}}}},
                  {{"date", "2026-10-30"}, {"total", 1000}, {"counter", 1}, {"chapters", {{"a.md", 1000}}}}};
  Json chal = default_challenge();
  std::istringstream in("\n\n\n\n\n");
  std::ostringstream out;
  // The current total is 1,200 + 34,000 = 35,200, which is what option 1 offers.
  Json c = setup_challenge(dir.path(), {row("a.md", 1200), row("b.md", 34000)}, hist, chal, in, out);
  // The blank answers keep every default; with a snapshot before the start, option 3 is listed and
  // is the default choice, and the tip names Oct 31, the day before the start.
  EXPECT_EQ(out.str(),
            "\nChallenge setup (press Enter to keep the value in brackets)\n"
            "Challenge name [November Challenge]: "
            "Start date (YYYY-MM-DD) [2026-11-01]: "
            "End date (YYYY-MM-DD) [2026-11-30]: "
            "Word goal (net new words) [50000]: \n"
            "Your manuscript currently has 35,200 words.\n"
            "The baseline is the word count the challenge counts up from.\n"
            "  1) Use the current total (35,200)\n"
            "  2) Enter a number\n"
            "  3) Use the last snapshot before the start date (Oct 30: 1,000)\n"
            "Tip: log a snapshot on Oct 31. If one exists before the start date it always becomes the starting line.\n"
            "Baseline choice [3]: Challenge settings saved.\n\n");
  // Option 3 takes the total, chapter counts and counter from the Oct 30 snapshot.
  EXPECT_EQ(c["baseline"], 1000);
  EXPECT_EQ(c["baseline_chapters"], Json({{"a.md", 1000}}));
  EXPECT_EQ(c["counter"], 1);
  // baseline_set records today (Oct 25), while baseline_date stays null because the baseline came
  // from a snapshot rather than from today's count.
  EXPECT_EQ(c["baseline_set"], "Oct 25");
  EXPECT_TRUE(c["baseline_date"].is_null());
  std::optional<Json> saved = load_challenge(dir.path());
  ASSERT_TRUE(saved);
  // The saved file holds exactly the returned settings.
  EXPECT_EQ(*saved, c);
}

TEST(ChallengeSetupPrompts, CurrentTotalAndTypedNumber) {
  ChallengeSetupToday today("2026-11-03");
  ChallengeSetupTempDir dir;
  std::vector<ChapterRow> rows = {row("a.md", 1200), row("b.md", 800)};
  {
    // End dates before the Nov 5 start are refused until 2026-11-20 is given; choice 3 is refused
    // because with no history no option 3 is listed, and the blank last line takes the default,
    // the current total.
    std::istringstream in("Sprint\n2026-11-05\n2026-11-01\n2026-11-01\n2026-11-20\n30,000\n3\n\n");
    std::ostringstream out;
    Json c = setup_challenge(dir.path(), rows, {}, default_challenge(), in, out);
    EXPECT_NE(out.str().find("  The end date must be on or after the start date.\n"), std::string::npos);
    EXPECT_NE(out.str().find("  Please choose one of the listed options.\n"), std::string::npos);
    EXPECT_EQ(out.str().find("  3) "), std::string::npos);
    EXPECT_EQ(c["name"], "Sprint");
    EXPECT_EQ(c["end"], "2026-11-20");
    EXPECT_EQ(c["goal"], 30000);
    // The current total is 1,200 + 800 = 2,000, dated today together with its chapter counts.
    EXPECT_EQ(c["baseline"], 2000);
    EXPECT_EQ(c["baseline_chapters"], Json({{"a.md", 1200}, {"b.md", 800}}));
    EXPECT_EQ(c["counter"], COUNTER_VERSION);
    EXPECT_EQ(c["baseline_date"], "2026-11-03");
    EXPECT_EQ(c["baseline_set"], "Nov 3");
  }
  {
    // The saved challenge now supplies the defaults: four blanks keep the name, dates and goal,
    // then choice 2 and a typed 0.
    std::istringstream in("\n\n\n\n2\n0\n");
    std::ostringstream out;
    Json c = setup_challenge(dir.path(), rows, {}, *load_challenge(dir.path()), in, out);
    // The prompt for the typed number offers the previous baseline as its default.
    EXPECT_NE(out.str().find("Baseline word count [2000]: "), std::string::npos);
    EXPECT_EQ(c["baseline"], 0);
    // A typed baseline carries no chapter counts and no date.
    EXPECT_TRUE(c["baseline_chapters"].is_null());
    EXPECT_TRUE(c["baseline_date"].is_null());
    EXPECT_EQ(c["name"], "Sprint");
  }
}

TEST(ChallengeFromOptions, CreatesOnceThenChangesNothing) {
  ChallengeSetupToday today("2026-10-20");
  ChallengeSetupTempDir dir;
  std::vector<ChapterRow> rows = {row("a.md", 1200), row("b.md", 800)};
  std::ostringstream err;
  // With no options and today before the default Nov 1 start, the baseline is today's total of
  // 2,000 and no note is written.
  Json c = challenge_from_flags(dir.path(), {}, rows, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(c["start"], "2026-11-01");
  EXPECT_EQ(c["baseline"], 2000);
  EXPECT_EQ(c["baseline_date"], "2026-10-20");
  fs::path file = dir.path() / CHALLENGE_FILE;
  ASSERT_TRUE(fs::exists(file));
  // The file's time is moved five hours back so any rewrite would show up in the check below.
  auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(5);
  fs::last_write_time(file, old_time);
  // A second call with no options returns the saved challenge and leaves the file untouched.
  Json again = challenge_from_flags(dir.path(), {}, rows, err);
  EXPECT_EQ(again, c);
  EXPECT_EQ(fs::last_write_time(file), old_time);

  // Options override the saved values even when they are unusual: a goal of 0 and an end date
  // before the start are stored as given.
  ChallengeArgs args;
  args.baseline = 120000;
  args.goal = 0;
  args.end = "2026-10-01";
  Json b = challenge_from_flags(dir.path(), args, rows, err);
  EXPECT_EQ(b["baseline"], 120000);
  // A baseline given as a number clears the chapter counts and the date.
  EXPECT_TRUE(b["baseline_chapters"].is_null());
  EXPECT_TRUE(b["baseline_date"].is_null());
  EXPECT_EQ(b["goal"], 0);
  EXPECT_EQ(b["end"], "2026-10-01");
  EXPECT_EQ(*load_challenge(dir.path()), b);
}

TEST(ChallengeFromOptions, AlreadyStartedNote) {
  ChallengeSetupToday today("2026-11-09");
  ChallengeSetupTempDir dir;
  std::ostringstream err;
  Json c = challenge_from_flags(dir.path(), {}, {row("a.md", 500)}, err);
  // Today (Nov 9) is after the Nov 1 start, so the baseline is today's total and a note on stderr
  // says how to override it.
  EXPECT_EQ(err.str(),
            "Note: the challenge has already started, so today's total was used as the baseline. Pass --baseline N to "
            "override.\n");
  EXPECT_EQ(c["baseline"], 500);
}

TEST(ChallengeFromOptions, UnreadableFileIsNeverReplaced) {
  ChallengeSetupToday today("2026-11-09");
  ChallengeSetupTempDir dir;
  fs::path file = dir.path() / CHALLENGE_FILE;
  std::ofstream(file) << "{\"name\": \"half writ";
  std::ostringstream out, err;
  ChallengeArgs args;
  args.goal = 1000;
  // challenge_from_flags throws rather than replacing the damaged file; run_daily reports the same
  // case with status 1 and prints nothing to out.
  EXPECT_THROW(challenge_from_flags(dir.path(), args, {row("a.md", 5)}, err), UnreadableChallenge);
  EXPECT_EQ(run_daily(dir.path(), Json::object(), {row("a.md", 5)}, args, out, err), 1);
  EXPECT_NE(err.str().find(file.string() + " is unreadable"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(read_file(file), "{\"name\": \"half writ");
}

TEST(ChallengeDailyRun, PrintsTheReportWithExclusionsApplied) {
  ChallengeSetupToday today("2026-11-02");
  ChallengeSetupTempDir dir;
  // The Oct 31 snapshot has a = 1,000 and b = 2,000 words.
  std::ofstream(dir.path() / HISTORY_FILE)
      << R"([{"date": "2026-10-31", "total": 3000, "counter": 2, "chapters": {"a.md": 1000, "b.md": 2000}}])";
  // The project file excludes b.md, so the baseline becomes 3,000 - 2,000 = 1,000 and a.md at
  // 1,300 gives a net total of 300.
  std::ofstream(dir.path() / ".tallyleaf_project.json") << R"({"excluded": ["b.md"]})";
  ChallengeArgs args;
  args.goal = 3000;
  std::ostringstream out, err;
  EXPECT_EQ(run_daily(dir.path(), Json::object(), {row("a.md", 1300)}, args, out, err), 0);
  std::string text = out.str();
  EXPECT_NE(text.find("Goal: 3,000 net new words   Nov 1 - Nov 30 (30 days)   Baseline: 1,000 (snapshot Oct 31)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Net total        : 300 of 3,000"), std::string::npos) << text;
  // 300 words written today meets the 250-word minimum, so the streak is 1.
  EXPECT_NE(text.find("Writing streak   : 1 day in a row (days with 250+ words written)"), std::string::npos) << text;
  EXPECT_NE(text.find("  a.md      +300"), std::string::npos) << text;
}

TEST(ChallengeDailyMenu, SetsUpFirstThenOffersToSaveToday) {
  ChallengeSetupToday today("2026-11-03");
  ChallengeSetupTempDir dir;
  // The two chapters hold 5 + 2 = 7 words, the baseline shown below.
  std::ofstream(dir.path() / "chap01.md") << "one two three four five\n";
  std::ofstream(dir.path() / "chap02.md") << "six seven\n";
  Json cfg = {{"dir", dir.path().string()}, {"pattern", "chap*.md"}, {"headings", false}, {"streak_min", 250}};
  std::vector<ChapterRow> rows = gather(dir.path(), "chap*.md");
  // Blank answers accept every setup default and then the default yes to saving today's total.
  std::istringstream in("\n\n\n\n\n\n");
  std::ostringstream out, err;
  daily_interactive(cfg, rows, in, out, err);
  std::string text = out.str();
  EXPECT_EQ(text.rfind("\nNo challenge is set up for this manuscript yet - let's do that first.\n", 0), 0u) << text;
  EXPECT_NE(text.find("Goal: 50,000 net new words   Nov 1 - Nov 30 (30 days)   Baseline: 7 (set Nov 3)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Save today's total so tomorrow's count starts from it? (Y/n): "), std::string::npos);
  History hist = load_history(dir.path() / HISTORY_FILE);
  // The one snapshot is today's total of 7, saved by that yes answer.
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0]["date"], "2026-11-03");
  EXPECT_EQ(hist[0]["total"], 7);
  std::optional<Json> chal = load_challenge(dir.path());
  ASSERT_TRUE(chal);
  EXPECT_EQ((*chal)["baseline_date"], "2026-11-03");
}

}  // namespace
}  // namespace tallyleaf::cli
