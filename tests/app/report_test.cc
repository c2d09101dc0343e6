// Tests of the challenge report document: the demo's day 11 line by line,
// every optional section and every variant of the verdict, the title block's
// escaping, the file name, and the refusals.
#include "app/services/report.h"

#include <gtest/gtest.h>

#include "app/challenge_records.h"
#include "engine/dates.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

using testing::demo_dashboard;
using testing::lines_of;

// parse_date gives an optional that is dereferenced without a check, so `iso` must be a valid
// date.
Date day(const char* iso) { return *parse_date(iso); }

// The demo's report on its day 11, worked out by hand.
std::vector<std::string> demo_report_lines() {
  // Index 10 is the verdict line and indices 14 to 23 are the summary rows. 15,012 of 50,000 is
  // 30.02%, shown as 30%. The pace target adds 50,000 / 30 a day, so 1,666.7 becomes 1,667 on day
  // 1 and 18,333.3 becomes 18,333 on day 11. Words written minus words cut is 16,331 - 1,319 =
  // 15,012. The 4-day streak is Nov 1 to 4, which ends at Nov 5's -380. Nov 6 has no snapshot, so
  // only 10 days have a saved total. The repeated "Trade" row shows that duplicate chapter titles
  // stay as separate rows.
  std::vector<std::string> lines = {
      "---",
      "title: \"November Challenge: report\"",
      "subtitle: \"Nov 1 to Nov 30, goal 50,000 net words\"",
      "date: \"2026-11-11\"",
      "titlepage: true",
      "toc: false",
      "---",
      "",
      "# Summary",
      "",
      "In progress: 15,012 of 50,000 net words (30%).",
      "",
      "| | |",
      "|:--|--:|",
      "| Net words | 15,012 |",
      "| Goal | 50,000 |",
      "| Share of goal | 30% |",
      "| Words written | 16,331 |",
      "| Words cut | 1,319 |",
      "| Challenge days | 30 (30 writing days) |",
      "| Days with a saved total | 10 |",
      "| Average per writing day | 1,365 |",
      "| Best day | Nov 7 (+3,105) |",
      "| Longest streak | 4 days of 250+ words |",
      "",
      "# Day by day",
      "",
      "| Date | Net words | Running total | Pace target | Notes |",
      "|:--|--:|--:|--:|:--|",
      "| Sun Nov 1 | +2,134 | 2,134 | 1,667 |  |",
      "| Mon Nov 2 | +1,850 | 3,984 | 3,333 |  |",
      "| Tue Nov 3 | +2,410 | 6,394 | 5,000 |  |",
      "| Wed Nov 4 | +1,620 | 8,014 | 6,667 |  |",
      "| Thu Nov 5 | -380 | 7,634 | 8,333 |  |",
      "| Fri Nov 6 | +0 | 7,634 | 10,000 | no snapshot |",
      "| Sat Nov 7 | +3,105 | 10,739 | 11,667 |  |",
      "| Sun Nov 8 | +1,502 | 12,241 | 13,333 |  |",
      "| Mon Nov 9 | -412 | 11,829 | 15,000 |  |",
      "| Tue Nov 10 | +1,980 | 13,809 | 16,667 |  |",
      "| Wed Nov 11 | +1,203 | 15,012 | 18,333 |  |",
      "",
      "# Chapters",
      "",
      "| Chapter | Words |",
      "|:--|--:|",
      "| Delivery | 10,489 |",
      "| Home | 7,816 |",
      "| Roundup | 12,967 |",
      "| Sunday | 14,064 |",
      "| Family | 12,342 |",
      "| Butchering | 12,684 |",
      "| Piano | 19,184 |",
      "| Departing | 11,274 |",
      "| Labors | 9,539 |",
      "| Races | 10,877 |",
      "| Kin | 6,113 |",
      "| Trade | 1,191 |",
      "| Trade | 1,191 |",
      "| The Barber's Chair | 2,381 |",
      "| Turkeys | 7,278 |",
      "| Courting | 2,954 |",
      "| Ancestors | 2,005 |",
      "| Cars | 4,246 |",
      "| Ely | 8,749 |",
      "| Acclimating | 1,076 |",
      "| Barbering | 4,558 |",
      "| Twins | 3,541 |",
      "| Lodger | 1,799 |",
      "| Trials | 657 |",
      "| Liberty | 4,208 |",
      "| Basement | 9,653 |",
      "| Visit | 3,861 |",
      "| Boys | 1,410 |",
      "| Fire | 379 |",
      "| Scouting | 677 |",
      "| Company | 4,333 |",
      "| Missions | 2,203 |",
      "| Redemption | 2,822 |",
      "| **Total** | **198,521** |",
  };
  return lines;
}

// The whole document must match line for line, and it must end with the chapters' total row
// followed by a line feed.
TEST(ReportDocument, DemoOnDayEleven) {
  const std::string doc = report_document(demo_dashboard(), Json::array(), day("2026-11-11"));
  EXPECT_EQ(lines_of(doc), demo_report_lines());
  EXPECT_TRUE(doc.ends_with("| **Total** | **198,521** |\n"));
}

// A zero change is written "+0", and the text ends with exactly one line feed, never a blank line.
TEST(ReportDocument, ADayWithoutChangeIsSignedAndTheTextEndsWithOneLineFeed) {
  const std::string doc = report_document(demo_dashboard(), Json::array(), day("2026-11-11"));
  EXPECT_NE(doc.find("\n| Fri Nov 6 | +0 | 7,634 | 10,000 | no snapshot |\n"), std::string::npos);
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.back(), '\n');
  EXPECT_FALSE(doc.ends_with("\n\n"));
}

// Before the end date, the verdict starts with "In progress:". On the last day (Nov 30) and
// afterwards, that prefix is gone. Once stats.reached holds a label, the verdict names that day
// instead of the totals.
TEST(ReportDocument, TheVerdictFollowsTheGoalAndTheEnd) {
  Json data = demo_dashboard();
  auto verdict = [&](const char* today) { return lines_of(report_document(data, Json::array(), day(today)))[10]; };
  EXPECT_EQ(verdict("2026-11-29"), "In progress: 15,012 of 50,000 net words (30%).");
  EXPECT_EQ(verdict("2026-11-30"), "15,012 of 50,000 net words (30%).");
  EXPECT_EQ(verdict("2026-12-03"), "15,012 of 50,000 net words (30%).");
  data["daily"]["stats"]["reached"] = "Sat Nov 22";
  EXPECT_EQ(verdict("2026-11-25"), "Goal reached on Sat Nov 22.");
}

// A null written or cut total gives "n/a". A best day whose delta is 0 gives "n/a", and so does a
// null best. With a minimum of 1,000, Nov 1 to 4 (2,134, 1,850, 2,410, 1,620) make 4 days. With
// 3,000, only Nov 7's 3,105 qualifies, so the row says "1 day".
TEST(ReportDocument, SummaryRowsWithoutFiguresOrABestDay) {
  Json data = demo_dashboard();
  Json& stats = data["daily"]["stats"];
  stats["written_total"] = nullptr;
  stats["cut_total"] = nullptr;
  stats["best"] = Json{{"label", "Nov 3"}, {"delta", 0}};
  stats["streak_min"] = 1000;
  std::vector<std::string> lines = lines_of(report_document(data, Json::array(), day("2026-11-11")));
  EXPECT_EQ(lines[17], "| Words written | n/a |");
  EXPECT_EQ(lines[18], "| Words cut | n/a |");
  EXPECT_EQ(lines[22], "| Best day | n/a |");
  EXPECT_EQ(lines[23], "| Longest streak | 4 days of 1,000+ words |");  // November 1 to 4 all reach 1,000

  stats["best"] = nullptr;
  stats["streak_min"] = 3000;
  lines = lines_of(report_document(data, Json::array(), day("2026-11-11")));
  EXPECT_EQ(lines[22], "| Best day | n/a |");
  EXPECT_EQ(lines[23], "| Longest streak | 1 day of 3,000+ words |");
}

// The summary sentence counts only the `manual` map: 500 + 1,200 = 1,700 on 2 days. Nov 4's 40
// shows only in its own row. The days-off count reads rest_dates, Nov 14 included, even though it
// is after today. A day off with hand-logged words joins both notes with a comma. Nov 6, now
// logged, shows its hand-logged words in place of "no snapshot".
TEST(ReportDocument, HandLoggedWordsDaysOffAndTheirNotes) {
  Json data = demo_dashboard();
  Json& daily = data["daily"];
  daily["manual"] = Json{{"2026-11-02", 500}, {"2026-11-06", 1200}};
  daily["days"][1]["manual"] = 500;
  daily["days"][5]["manual"] = 1200;
  daily["days"][5]["logged"] = true;
  daily["days"][6]["rest"] = true;
  daily["days"][3]["rest"] = true;
  daily["days"][3]["manual"] = 40;
  daily["days"][8]["rest"] = true;
  daily["days"][8]["logged"] = false;
  daily["rest_dates"] = Json::array({"2026-11-04", "2026-11-07", "2026-11-09", "2026-11-14"});
  const std::vector<std::string> lines = lines_of(report_document(data, Json::array(), day("2026-11-11")));
  const std::vector<std::string> expected = {
      "| Longest streak | 4 days of 250+ words |",
      "",
      "Includes 1,700 words logged by hand on 2 days.",
      "",
      "Planned days off: 4.",
      "",
      "# Day by day",
      "",
      "| Date | Net words | Running total | Pace target | Notes |",
      "|:--|--:|--:|--:|:--|",
      "| Sun Nov 1 | +2,134 | 2,134 | 1,667 |  |",
      "| Mon Nov 2 | +1,850 | 3,984 | 3,333 | 500 logged by hand |",
      "| Tue Nov 3 | +2,410 | 6,394 | 5,000 |  |",
      "| Wed Nov 4 | +1,620 | 8,014 | 6,667 | day off, 40 logged by hand |",
      "| Thu Nov 5 | -380 | 7,634 | 8,333 |  |",
      "| Fri Nov 6 | +0 | 7,634 | 10,000 | 1,200 logged by hand |",
      "| Sat Nov 7 | +3,105 | 10,739 | 11,667 | day off |",
      "| Sun Nov 8 | +1,502 | 12,241 | 13,333 |  |",
      "| Mon Nov 9 | -412 | 11,829 | 15,000 | day off |",
  };
  // The two new paragraphs come right after the streak row at index 23, which pushes the
  // day-by-day table down.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 23, lines.begin() + 23 + expected.size()), expected);

  daily["manual"] = Json{{"2026-11-02", 1}};
  const std::string one = report_document(data, Json::array(), day("2026-11-11"));
  // With a single entry, the day count reads "1 day".
  EXPECT_NE(one.find("\nIncludes 1 words logged by hand on 1 day.\n"), std::string::npos);
}

// Only sprints dated from Nov 1 to Nov 30 count, even those after today, so the Oct 31 and Dec 1
// sprints are left out. The three that remain give 15 + 2.5 + 20 = 37.5 minutes. The expected 700
// words is 300 + 400, so the -50 sprint counts toward the number and the minutes but not the
// words. Nov 2 and Nov 7 tie at 20 words a minute, and the earlier, Nov 2, is named. The section
// comes last.
TEST(ReportDocument, SprintsOfTheChallengePeriod) {
  const Json data = demo_dashboard();
  const Json sprints = Json::parse(R"([
    {"date": "2026-10-31", "words": 900, "minutes": 30, "wpm": 30.0},
    {"date": "2026-11-02", "words": 300, "minutes": 15, "wpm": 20.0},
    {"date": "2026-11-05", "words": -50, "minutes": 2.5, "wpm": -20.0},
    {"date": "2026-11-07", "words": 400, "minutes": 20, "wpm": 20.0},
    {"date": "2026-12-01", "words": 800, "minutes": 10, "wpm": 80.0}
  ])");
  const std::vector<std::string> lines = lines_of(report_document(data, sprints, day("2026-11-11")));
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "# Sprints",
                      "",
                      "3 sprints, 37.5 minutes, 700 net words. Fastest: 20 words a minute on Nov 2.",
                  }));

  const Json two = Json::parse(R"([{"date": "2026-11-01", "words": 300, "minutes": 25, "wpm": 12.5},
                                    {"date": "2026-11-30", "words": -50, "minutes": 5, "wpm": -10}])");
  const std::string doc = report_document(data, two, day("2026-11-11"));
  EXPECT_NE(doc.find("\n2 sprints, 30 minutes, 300 net words. Fastest: 12.5 words a minute on Nov 1.\n"),
            std::string::npos);
  const Json one = Json::parse(R"([{"date": "2026-11-30", "words": 1234, "minutes": 12, "wpm": 102.83}])");
  EXPECT_NE(report_document(data, one, day("2026-11-11"))
                .find("\n1 sprint, 12 minutes, 1,234 net words. Fastest: 102.83 words a minute on Nov 30.\n"),
            std::string::npos);
  const Json after = Json::parse(R"([{"date": "2026-12-01", "words": 300, "minutes": 25, "wpm": 12}])");
  // With no sprint inside the period, the whole section is left out.
  EXPECT_EQ(report_document(data, after, day("2026-11-11")).find("# Sprints"), std::string::npos);
}

// A "|" inside a table cell is written "\|". In the title's double-quoted value, quotes and
// backslashes get a backslash, and a line break becomes "\n". The single chapter row is followed
// by its own total.
TEST(ReportDocument, BarsAreEscapedInCellsAndQuotesInTheTitleBlock) {
  Json data = demo_dashboard();
  data["rows"] = Json::array({Json{{"file", "a.md"}, {"title", "Before | After"}, {"words", 1200}}});
  data["daily"]["name"] = "The \"Big\" \\ Push";
  const std::vector<std::string> lines = lines_of(report_document(data, Json::array(), day("2026-11-11")));
  EXPECT_EQ(lines[1], "title: \"The \\\"Big\\\" \\\\ Push: report\"");
  const std::vector<std::string> chapters(lines.end() - 4, lines.end());
  EXPECT_EQ(chapters, (std::vector<std::string>{"| Chapter | Words |", "|:--|--:|", "| Before \\| After | 1,200 |",
                                                "| **Total** | **1,200** |"}));
  data["daily"]["name"] = "Line\nbreak";
  EXPECT_EQ(lines_of(report_document(data, Json::array(), day("2026-11-11")))[1],
            "title: \"Line\\nbreak: report\"");
}

// With an empty `rows`, the chapter section is left out entirely and the document ends on the last
// day's row.
TEST(ReportDocument, WithoutChaptersThereIsNoChapterSection) {
  Json data = demo_dashboard();
  data["rows"] = Json::array();
  const std::string doc = report_document(data, Json::array(), day("2026-11-11"));
  EXPECT_EQ(doc.find("# Chapters"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("| Wed Nov 11 | +1,203 | 15,012 | 18,333 |  |\n"));
}

// Letters are lower-cased, and each run of other characters, non-ASCII letters included, becomes
// one hyphen, trimmed at both ends. So "Café Draft" gives "caf-draft", and path pieces such as
// ".." and "/" leave no trace. When nothing remains, the name is "challenge".
TEST(ReportSlug, FileNamesFromChallengeNames) {
  EXPECT_EQ(report_slug("November Challenge"), "november-challenge");
  EXPECT_EQ(report_slug("!!!"), "challenge");
  EXPECT_EQ(report_slug(""), "challenge");
  EXPECT_EQ(report_slug("  Spring -- 2027!  "), "spring-2027");
  EXPECT_EQ(report_slug("../../etc/passwd"), "etc-passwd");
  EXPECT_EQ(report_slug("Café Draft"), "caf-draft");
}

// The report of the open project, through the dashboard it is built from.
class ProjectReport : public testing::ServiceTest {
 protected:
  // A folder whose challenge began two days ago, with its starting line
  // saved the day before.
  void open_book(const std::string& name) {
    chapter("chap01.md", 1200, "Opening");
    chapter("chap02.md", 800);
    const Date now = local_today();
    // The saved starting line is 1,500, from three days ago. The chapters total 1,200 + 800 =
    // 2,000, so the challenge stands at 500 net words, or 1% of 50,000.
    book_file(".tallyleaf_history.json",
              Json::array({Json{{"date", (now - 3).iso()}, {"total", 1500}}}).dump());
    // The challenge runs from two days ago to 27 days ahead, which is 30 days counting both ends.
    Json chal = Json{{"name", name}, {"start", (now - 2).iso()}, {"end", (now + 27).iso()}, {"goal", 50000}};
    book_file(".tallyleaf_challenge.json", chal.dump());
    open_project(book().string(), false);
  }
};

// The report built for the open demo must match the hand-worked lines. report(false) returns the
// text without saving it. report(true) is refused with status 400, because the demo has no folder
// to save into.
TEST_F(ProjectReport, TheDemoThroughItsDashboard) {
  open_demo();
  EXPECT_EQ(lines_of(build_report()), demo_report_lines());
  const Json shown = report(false);
  EXPECT_EQ(shown["saved"], false);
  EXPECT_EQ(shown["text"], build_report());
  try {
    report(true);
    FAIL() << "saved the demo's report";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "The demo project has no folder to save into. Use Copy instead.");
    EXPECT_EQ(e.status(), 400);
  }
}

// The file is saved under the slug plus "-report.md" in the book's folder, and its date line is
// the local today. Raising chap02 to 900 changes the text, and saving again overwrites the same
// file without leaving a .tmp file behind.
TEST_F(ProjectReport, SavedBesideTheChaptersAndReplacedWhenSavedAgain) {
  open_book("November Challenge");
  const Json saved = report(true);
  EXPECT_EQ(saved["saved"], true);
  EXPECT_EQ(saved["name"], "november-challenge-report.md");
  EXPECT_EQ(book_text("november-challenge-report.md"), saved["text"].get<std::string>());
  const std::vector<std::string> lines = lines_of(saved["text"].get<std::string>());
  EXPECT_EQ(lines[1], "title: \"November Challenge: report\"");
  EXPECT_EQ(lines[3], "date: \"" + local_today().iso() + "\"");
  EXPECT_EQ(lines[10], "In progress: 500 of 50,000 net words (1%).");

  chapter("chap02.md", 900);
  const Json again = report(true);
  EXPECT_EQ(book_text("november-challenge-report.md"), again["text"].get<std::string>());
  EXPECT_NE(again["text"], saved["text"]);
  EXPECT_FALSE(fs::exists(book() / "november-challenge-report.md.tmp"));
}

// A name whose slug is empty falls back to "challenge", so the file is challenge-report.md.
TEST_F(ProjectReport, ANameWithoutLettersOrDigits) {
  open_book("!!!");
  EXPECT_EQ(report(true)["name"], "challenge-report.md");
  EXPECT_TRUE(fs::is_regular_file(book() / "challenge-report.md"));
}

// With no project open, the report is refused with "Open a project first." With a project but no
// challenge file, or with a challenge that has no saved starting line, it is refused with "Set up
// a challenge first."
TEST_F(ProjectReport, RefusedWithoutAProjectOrAChallenge) {
  try {
    build_report();
    FAIL() << "a report of nothing";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Open a project first.");
  }
  chapter("chap01.md", 10);
  open_project(book().string(), false);
  try {
    report(true);
    FAIL() << "a report without a challenge";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Set up a challenge first.");
  }
  book_file(".tallyleaf_challenge.json", R"({"name": "No line", "start": "2099-11-01", "end": "2099-11-30"})");
  try {
    report(false);
    FAIL() << "a report without a starting line";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Set up a challenge first.");
  }
}

}  // namespace
}  // namespace tallyleaf::app
