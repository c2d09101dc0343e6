// The project state: opening, the demo, closing, the recent list, the
// settings, the theme and the configuration folder.
#include "app/services/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "app/services/clock.h"
#include "app/services/dashboard.h"
#include "app/services/store.h"
#include "engine/activity.h"
#include "engine/data_files.h"
#include "engine/json_io.h"
#include "support/app_fixture.h"

namespace tallyleaf::testing {
namespace {

// The open demo's record.
Json& demo_record() { return dynamic_cast<app::DemoStore&>(*app::project_state().store).record(); }

using app::ServiceError;

// The detail of the ServiceError `fn` raises ("" when it raises none).
template <typename Fn>
std::string refusal(Fn fn) {
  // Only a ServiceError is turned into its detail; any other exception escapes and fails the
  // calling test outright.
  try {
    fn();
  } catch (const ServiceError& e) {
    return e.detail();
  }
  // A call that returns normally gives an empty detail, so a case expecting a refusal fails with a
  // readable mismatch instead of passing.
  return "";
}

// Reads the file itself rather than the in-memory settings, so each check sees what was actually
// written to disk.
Json stored_config(const std::filesystem::path& path) { return read_json_object(path); }

class StateTest : public AppTest {};

// Opening returns the project description, then the config file on disk is read back to check the
// folder was recorded as current and as the only recent entry.
TEST_F(StateTest, OpeningAFolderDescribesItAndPutsItFirstInTheRecentList) {
  // make_book's second argument is the number of chapter files, as the suggestion test below shows
  // by reading 12 back as a chapter count.
  auto book = make_book("Book", 2);
  Json info = app::open_project(book.string());
  EXPECT_EQ(info, Json({{"open", true}, {"root_dir", book.string()}, {"name", "Book"}, {"demo", false}}));
  Json cfg = stored_config(config_path());
  EXPECT_EQ(cfg["dir"], book.string());
  EXPECT_EQ(cfg["recent"], Json::array({book.string()}));
  // The first save writes the base defaults too.
  EXPECT_EQ(cfg["pattern"], "chap*.md");
  // The pattern and chapter count were never sent by this test, so these values can only come from
  // the defaults written on the first save.
  EXPECT_EQ(cfg["chapters"], 33);
}

// Nine folders are opened into a list that holds eight, so the oldest (books[0]) drops off and
// books[1] ends up last.
TEST_F(StateTest, TheRecentListKeepsEightFoldersNewestFirstWithoutDuplicates) {
  std::vector<std::string> books;
  for (int i = 0; i < 9; ++i) books.push_back(make_book("Book" + std::to_string(i), 1).string());
  for (const std::string& b : books) app::open_project(b);
  Json recent = app::get_recent()["recent"];
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent[0], books[8]);
  EXPECT_EQ(recent[7], books[1]);
  // Reopening a folder already in the list moves it to the front, so the list neither grows nor
  // holds books[4] twice.
  app::open_project(books[4]);
  recent = app::get_recent()["recent"];
  EXPECT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent[0], books[4]);
  EXPECT_EQ(std::count(recent.begin(), recent.end(), Json(books[4])), 1);
}

TEST_F(StateTest, ATildePathIsStoredExpandedAndRemovedOnlyByItsExactText) {
  const char* saved_home = std::getenv("HOME");
  // HOME may be unset, in which case the empty text is kept for the restore at the end.
  std::string old_home = saved_home ? saved_home : "";
  // Points HOME at the scratch folder so "~/Novel" expands to the book made just below.
  setenv("HOME", work_.path().c_str(), 1);
  make_book("Novel", 1);
  app::open_project("~/Novel");
  const std::string expanded = (work_.path() / "Novel").string();
  EXPECT_EQ(app::get_recent()["recent"], Json::array({expanded}));
  // The list stores the expanded path, so removing by the tilde text matches nothing and the list
  // is unchanged.
  EXPECT_EQ(app::remove_recent("~/Novel")["recent"], Json::array({expanded}));
  EXPECT_EQ(app::remove_recent(expanded)["recent"], Json::array());
  setenv("HOME", old_home.c_str(), 1);
}

TEST_F(StateTest, OpeningRefusalsLeaveWhatWasOpen) {
  auto book = make_book("Book", 1);
  // A project is opened first, so each refusal below can be checked for leaving it open.
  app::open_project(book.string());
  // The four targets are a path that does not exist, a plain file, a folder ending in .SCRIV and a
  // folder with no chapter files.
  work_.write("notes.txt", "x");
  std::filesystem::create_directories(work_.path() / "Draft.SCRIV");
  std::filesystem::create_directories(work_.path() / "Empty");
  struct Case {
    std::string path;      // what is opened
    std::string expected;  // the refusal
  } cases[] = {
      {(work_.path() / "missing").string(), "'" + (work_.path() / "missing").string() + "' is not a folder."},
      {(work_.path() / "notes.txt").string(), "'" + (work_.path() / "notes.txt").string() + "' is not a folder."},
      {(work_.path() / "Draft.SCRIV").string(),
       "'Draft.SCRIV' is a Scrivener project. Open the folder that holds it instead: TallyLeaf keeps its history "
       "beside the project, never inside it."},
      {(work_.path() / "Empty").string(), "No chapter files found in 'Empty'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(refusal([&] { app::open_project(c.path); }), c.expected);
    // After every refusal the first book is still the open project.
    EXPECT_EQ(app::project_info()["root_dir"], book.string());
  }
}

TEST_F(StateTest, AFolderWithoutChaptersSuggestsTheSubFoldersThatHoldThem) {
  std::filesystem::create_directories(work_.path() / "Top");
  make_book("Top/Small", 3);
  make_book("Top/Big", 12);
  // The deeply nested book, node_modules and the hidden folder all hold chapters, yet only Big and
  // Small are offered, with Big first.
  make_book("Top/a/b/c/Deep", 5);
  make_book("Top/node_modules", 9);
  make_book("Top/.hidden", 9);
  // A .docx whose name fits the chapter pattern is not counted as a chapter; it is reported under
  // other_files by its extension.
  work_.write("Top/chap1.docx", "not really a document");
  try {
    app::open_project((work_.path() / "Top").string());
    FAIL() << "opened a folder without chapters";
  } catch (const ServiceError& e) {
    const Json& data = e.data();
    EXPECT_EQ(data["reason"], "no_chapters");
    ASSERT_EQ(data["suggestions"].size(), 2u);
    EXPECT_EQ(data["suggestions"][0]["name"], "Big");
    EXPECT_EQ(data["suggestions"][0]["chapters"], 12);
    EXPECT_EQ(data["suggestions"][1]["name"], "Small");
    EXPECT_EQ(data["other_files"][0]["ext"], ".docx");
    EXPECT_TRUE(data["formats"].is_string());
  }
}

TEST_F(StateTest, TheDemoIsFreshEachTimeAndNeverTouchesTheRecentList) {
  Json info = app::open_demo();
  EXPECT_EQ(info, Json({{"open", true}, {"root_dir", "(demo project)"}, {"name", "Demo: Wayside Folk"},
                        {"demo", true}}));
  {
    // The demo's record is reached straight through the project state, so the service lock is held
    // while it is changed.
    app::ServiceLock lock(app::service_lock());
    demo_record()["excluded"] = Json::array({"chap01-delivery.md"});
  }
  // Opening the demo again replaces the edited record: all 33 rows come back and the exclusion set
  // just above is gone.
  app::open_demo();
  Json data = app::get_data();
  EXPECT_EQ(data["rows"].size(), 33u);
  // Neither demo opening wrote a config file, so the recent list was never touched.
  EXPECT_FALSE(std::filesystem::exists(config_path()));
  EXPECT_EQ(app::close_project(), Json({{"open", false}, {"root_dir", ""}, {"name", ""}, {"demo", false}}));
}

TEST_F(StateTest, SettingsAreCheckedInOrderAndNothingIsSavedOnARefusal) {
  auto book = make_book("Book", 1);
  app::open_project(book.string());
  // The raw config text is kept so every refusal can be shown to leave the file byte for byte as
  // it was.
  const std::string before = read_data_file(config_path());
  struct Case {
    Json body;             // the form
    const char* expected;  // the refusal
  } cases[] = {
      {{{"chapters", 10}, {"min", 100}, {"max", 200}}, "Chapters, minimum and maximum must be whole numbers."},
      {{{"chapters", 10}, {"min", "x"}, {"max", 200}, {"pattern", "*.md"}},
       "Chapters, minimum and maximum must be whole numbers."},
      {{{"chapters", 10}, {"min", 100}, {"max", 200}, {"pattern", "../*.md"}},
       "The filename pattern has to stay inside the manuscript folder: no leading / or ~, and no '..'."},
      {{{"chapters", 10}, {"min", 9000}, {"max", 8000}, {"pattern", ""}},
       "Use positive numbers, with the minimum no larger than the maximum."},
      {{{"chapters", 0}, {"min", 1}, {"max", 2}, {"pattern", ""}},
       "Use positive numbers, with the minimum no larger than the maximum."},
      {{{"chapters", 1}, {"min", 1}, {"max", 2}, {"pattern", ""}, {"day_start", 7}},
       "The writing day can start between midnight and 6 a.m."},
      {{{"chapters", 1}, {"min", 1}, {"max", 2}, {"pattern", ""}, {"streak_min", 0}},
       "A streak day needs at least 1 written word."},
  };
  // The first case has no pattern at all and gets the whole-numbers refusal, as the second does
  // for its text minimum. A blank pattern passes on to the later checks, so each refusal below
  // shows the first check that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(refusal([&] { app::save_settings(c.body); }), c.expected);
    EXPECT_EQ(read_data_file(config_path()), before);
  }
}

TEST_F(StateTest, ABlankPatternKeepsTheOldOneAndNullLeavesStreakAndDayStart) {
  // The padded pattern is stored trimmed, as "*.txt".
  app::save_settings({{"chapters", 10}, {"min", 100}, {"max", 200}, {"pattern", " *.txt "}, {"streak_min", 300},
                      {"day_start", 4}});
  // The blank pattern, the null streak minimum and the missing day start each keep the value saved
  // just before.
  app::save_settings({{"chapters", 12}, {"min", 100}, {"max", 200}, {"pattern", "  "}, {"streak_min", nullptr}});
  Json cfg = stored_config(config_path());
  EXPECT_EQ(cfg["pattern"], "*.txt");
  EXPECT_EQ(cfg["chapters"], 12);
  EXPECT_EQ(cfg["streak_min"], 300);
  EXPECT_EQ(cfg["day_start"], 4);
  // Neither form sent headings or show_marks, so these are the stored defaults.
  EXPECT_EQ(cfg["headings"], false);
  EXPECT_EQ(cfg["show_marks"], true);
}

TEST_F(StateTest, ThemesAreExactNames) {
  // The check is on the exact name: a capitalised form is refused.
  EXPECT_EQ(refusal([] { app::set_theme("Night"); }), "Unknown theme.");
  EXPECT_EQ(app::set_theme("night"), Json({{"ok", true}}));
  EXPECT_EQ(stored_config(config_path())["theme"], "night");
}

TEST_F(StateTest, TheConfigurationFolderFollowsTheEnvironment) {
  // The fixture points TALLYLEAF_CONFIG_DIR at config_dir(), which the last line of this test puts
  // back.
  EXPECT_EQ(app::configuration_folder(), config_dir());
  unsetenv("TALLYLEAF_CONFIG_DIR");
  setenv("XDG_CONFIG_HOME", work_.path().c_str(), 1);
  // Without the TallyLeaf variable the folder is TallyLeaf under XDG_CONFIG_HOME, even though it
  // does not exist yet.
  EXPECT_EQ(app::configuration_folder(), work_.path() / "TallyLeaf");
  std::filesystem::create_directories(work_.path() / "QuireLog");
  // An existing QuireLog folder is used while no TallyLeaf folder exists.
  EXPECT_EQ(app::configuration_folder(), work_.path() / "QuireLog");
  std::filesystem::create_directories(work_.path() / "TallyLeaf");
  // Once both exist, TallyLeaf wins.
  EXPECT_EQ(app::configuration_folder(), work_.path() / "TallyLeaf");
  unsetenv("XDG_CONFIG_HOME");
  setenv("TALLYLEAF_CONFIG_DIR", config_dir().c_str(), 1);
}

TEST_F(StateTest, AnExcludedChapterIsListedApartAndTheNumberingHasNoGap) {
  auto book = make_book("Book", 3);
  // The exclusion is saved before opening, so the first listing already honours it.
  save_excluded(book, {"chap02.md"});
  app::open_project(book.string());
  Json data = app::get_data();
  ASSERT_EQ(data["rows"].size(), 2u);
  EXPECT_EQ(data["rows"][1]["file"], "chap03.md");
  // chap03 is numbered 2, so numbering counts only the rows still included.
  EXPECT_EQ(data["rows"][1]["n"], 2);
  EXPECT_EQ(data["rows"][1]["excluded"], false);
  ASSERT_EQ(data["excluded"].size(), 1u);
  EXPECT_EQ(data["excluded"][0]["file"], "chap02.md");
  EXPECT_EQ(data["excluded"][0]["excluded"], true);
  // Excluded entries carry no number at all.
  EXPECT_FALSE(data["excluded"][0].contains("n"));
}

TEST_F(StateTest, AWritingDayStartingLaterTakesBackTheDayNotBegunAndALaterDayCountsForNothing) {
  auto book = make_book("Book", 1);
  app::open_project(book.string());
  // Saved at 00:30 with the day starting at midnight; the start is moved to
  // 4 a.m. at 1 a.m., so the writing day is the 10th again.
  std::ofstream(book / ".tallyleaf_history.json") << R"([
  {"date": "2026-11-10", "total": 100, "counter": 2, "chapters": {"chap01.md": 100}},
  {"date": "2026-11-11", "total": 250, "counter": 2, "chapters": {"chap01.md": 250}, "saved_at": "2026-11-11T00:30:00"}
])";
  std::ofstream(book / ".tallyleaf_activity.json") << R"({"version": 1,
  "last": {"date": "2026-11-11", "at": "2026-11-11T00:30:00", "chapters": {"chap01.md": 250}, "rules": ["chap*.md", false, 2]},
  "days": {
    "2026-11-10": {"written": 100, "cut": 0, "checkpoints": 3, "gap": 0, "chapters": {"chap01.md": [100, 0]}},
    "2026-11-11": {"written": 160, "cut": 10, "checkpoints": 1, "gap": 0, "chapters": {"chap01.md": [160, 10]}}}})";
  // tm_mon is zero-based, so 10 is November. This builds local 2026-11-11 01:00, and tm_isdst of
  // -1 lets mktime settle daylight saving itself.
  std::tm one_am{};
  one_am.tm_year = 2026 - 1900;
  one_am.tm_mon = 10;
  one_am.tm_mday = 11;
  one_am.tm_hour = 1;
  one_am.tm_isdst = -1;
  {
    app::ScopedClock clock(1000, std::chrono::system_clock::from_time_t(std::mktime(&one_am)));
    // With the day starting at 4, 1 a.m. on the 11th still belongs to the 10th, so the 11th's
    // records are folded back into the 10th.
    app::save_settings({{"chapters", 1}, {"min", 1}, {"max", 9000}, {"pattern", "chap*.md"}, {"day_start", 4}});
  }
  History hist = load_history(book / ".tallyleaf_history.json");
  // The two snapshots merge into one dated the 10th, keeping the 11th's total of 250 and its
  // saved_at.
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0]["date"], "2026-11-10");
  EXPECT_EQ(hist[0]["total"], 250) << "the later reading wins";
  EXPECT_EQ(hist[0]["saved_at"], "2026-11-11T00:30:00");
  Json log = load_activity(book);
  EXPECT_FALSE(log["days"].contains("2026-11-11"));
  // The folded day sums both days: written 100 + 160 = 260, cut 0 + 10 = 10, checkpoints 3 + 1 =
  // 4.
  EXPECT_EQ(log["days"]["2026-11-10"]["written"], 260);
  EXPECT_EQ(log["days"]["2026-11-10"]["cut"], 10);
  EXPECT_EQ(log["days"]["2026-11-10"]["checkpoints"], 4);
  EXPECT_EQ(log["days"]["2026-11-10"]["chapters"]["chap01.md"], Json::array({260, 10}));
  EXPECT_EQ(log["last"]["date"], "2026-11-10");

  // A snapshot dated after today (a clock set back) is left as it is, and
  // today is still measured from the last snapshot up to today.
  hist.push_back(Json{{"date", "2026-11-20"}, {"total", 900}, {"chapters", {{"chap01.md", 900}}}});
  ActivityByDay days = activity_by_day(std::nullopt, hist, {}, Json{{"chap01.md", 300}}, std::nullopt,
                                       *parse_date("2026-11-11"));
  ASSERT_TRUE(days.count("2026-11-11"));
  // The 50 is 300 current words minus the 250 of the snapshot dated the 10th; the snapshot dated
  // the 20th is not used as a base.
  EXPECT_EQ(days["2026-11-11"], (DayActivity{50, 0, false}));
}

}  // namespace
}  // namespace tallyleaf::testing
