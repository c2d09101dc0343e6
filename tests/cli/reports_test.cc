/*
 * Drives the chapter report printers by building ChapterRow values with the row helper and
 * capturing what each printer writes to a string stream. Most tests compare the whole text; others
 * search for single lines. Settings come from DEFAULTS(), which the expected text shows as 33
 * planned chapters and a 7,500 to 10,000 word range per chapter. The CSV export writes a real file
 * in a TempFolder, and its failure case uses a folder that does not exist.
 */
#include "cli/reports.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/config.h"
#include "support/temp_folder.h"

namespace tallyleaf::cli {
namespace {

// Unless given, ignored is 0, there are no warnings and paragraphs is 3.
ChapterRow row(std::string file, std::string title, long long words, long long ignored = 0,
               std::vector<std::string> warnings = {}, long long paragraphs = 3) {
  ChapterRow r;
  r.file = std::move(file);
  r.title = std::move(title);
  r.words = words;
  r.ignored = ignored;
  r.warnings = std::move(warnings);
  r.paragraphs = paragraphs;
  return r;
}

// f receives the stream and the text it wrote is returned.
template <typename F>
std::string capture(F f) {
  std::ostringstream out;
  f(out);
  return out.str();
}

// The default width is 30 cells: 1 of 2 fills 15. Values above the total fill every cell, while
// negative values and a zero total leave all cells empty.
TEST(ReportBar, RoundsHalvesToEvenAndClamps) {
  EXPECT_EQ(bar(1, 2), "[###############---------------]");
  EXPECT_EQ(bar(3, 2), "[" + std::string(30, '#') + "]");
  EXPECT_EQ(bar(-1, 2), "[" + std::string(30, '-') + "]");
  EXPECT_EQ(bar(1, 0), "[" + std::string(30, '-') + "]");
  EXPECT_EQ(bar(1, 4, 10), "[##--------]");  // 2.5 cells round to 2
  EXPECT_EQ(bar(3, 4, 10), "[########--]");  // 7.5 cells round to 8
}

// The title is cut to fit its column. "Shört" is padded by characters, not bytes, so the two-byte
// ö takes one column. 7,500 counts as ok because the minimum is inclusive. The 12 ignored words
// appear only in the "Not counted" note.
TEST(ReportTable, LayoutWidthsAndCuts) {
  Json cfg = DEFAULTS();
  std::vector<ChapterRow> rows = {
      row("chap1.md", "A title of forty characters, long enough", 7500, 12),
      row("chap10.md", "Sh\u00f6rt", 10500)};
  std::string text = capture([&](std::ostream& o) { print_table(rows, cfg, std::nullopt, o); });
  EXPECT_EQ(text,
            "\n"
            "File       Title                            Words   vs range\n"
            "-------------------------------------------------------------\n"
            "chap1.md   A title of forty characters,     7,500         ok\n"
            "chap10.md  Sh\u00f6rt                           10,500       long\n"
            "-------------------------------------------------------------\n"
            "TOTAL                                      18,000\n"
            "\n"
            "  Not counted: 12 words of editorial notes and comments\n");
  // Passing {"short","long"} as the filter with an in-range row leaves nothing to list, so only
  // the notice is printed.
  std::string none = capture([&](std::ostream& o) {
    print_table({row("a.md", "A", 8000)}, cfg, std::set<std::string>{"short", "long"}, o);
  });
  EXPECT_EQ(none, "\n  Nothing to show - every chapter is within range.\n\n");
}

// Total 17,001 of the mid target (247,500+330,000)/2 = 288,750 is 5.9%, which fills 2 of 30 cells.
// The projection is the 8,500.5 average x 33. The page figures fit 250, 325 and 400 words a page:
// 17,001/400 = 42.5 gives 43.
TEST(ReportProgress, TheWholeBlock) {
  Json cfg = DEFAULTS();
  std::vector<ChapterRow> rows = {row("a.md", "A", 9000), row("b.md", "B", 8001)};
  std::string text = capture([&](std::ostream& o) { print_progress(rows, cfg, o); });
  EXPECT_EQ(text,
            "\n"
            "Chapters written : 2 of 33\n"
            "Average / chapter: 8,500 words\n"
            "Longest / shortest: 9,000 / 8,001\n"
            "\n"
            "Target range     : 247,500 - 330,000 words (33 ch x 7,500-10,000)\n"
            "Progress (mid)   : [##----------------------------]   5.9% of 288,750\n"
            "  to low target  : 230,499 words remaining\n"
            "  to high target : 312,999 words remaining\n"
            "Projected total  : 280,516 words at current average pace\n"
            "\n"
            "Estimated pages (total words so far -> projected full book):\n"
            "  manuscript (double-spaced)        68 ->   1,122\n"
            "  trade paperback 6x9               52 ->     863\n"
            "  mass-market paperback             43 ->     701\n"
            "\n");
}

// With more rows than planned chapters, no projection line appears. The 112 words are 112% of 100,
// and the bar stays at 30 cells. 112/250 pages shows as 0.
TEST(ReportProgress, MoreRowsThanPlannedAndOverTheTarget) {
  Json cfg = DEFAULTS();
  cfg["chapters"] = 1;
  cfg["min"] = 100;
  cfg["max"] = 100;
  std::vector<ChapterRow> rows = {row("a.md", "A", 62), row("b.md", "B", 50)};
  std::string text = capture([&](std::ostream& o) { print_progress(rows, cfg, o); });
  EXPECT_NE(text.find("Progress (mid)   : [" + std::string(30, '#') + "] 112.0% of 100\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Projected total"), std::string::npos);
  EXPECT_NE(text.find("  manuscript (double-spaced)         0 ->       0\n"), std::string::npos);
}

// The planned chapter count is shown capped at 1,000,000,000, and the projection is the
// 400,000,000 average times that cap, with no overflow.
TEST(ReportProgress, AbsurdPlansStayWithinRange) {
  Json cfg = DEFAULTS();
  cfg["chapters"] = 10000000000000000LL;
  cfg["min"] = 9000000000000000000LL;
  cfg["max"] = -9000000000000000000LL;
  std::vector<ChapterRow> rows = {row("a.md", "A", 400000000), row("b.md", "B", 400000000)};
  std::string text = capture([&](std::ostream& o) { print_progress(rows, cfg, o); });
  EXPECT_NE(text.find("Chapters written : 2 of 1000000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Projected total  : 400,000,000,000,000,000 words"), std::string::npos) << text;
}

// a.md and c.md share 4,200 and are flagged. b.md and d.md both have 0 words but are not flagged,
// and warnings follow the duplicate notice.
TEST(ReportNotices, DuplicatesThenWarnings) {
  std::vector<ChapterRow> rows = {row("a.md", "A", 4200), row("b.md", "B", 0, 0, {"Bad file."}),
                                  row("c.md", "C", 4200), row("d.md", "D", 0)};
  EXPECT_EQ(capture([&](std::ostream& o) { print_notices(rows, o); }),
            "  ! Possible duplicate files (identical count of 4,200): a.md, c.md\n"
            "\n"
            "  ! b.md: Bad file.\n"
            "\n");
  // A single clean row prints nothing at all.
  EXPECT_EQ(capture([&](std::ostream& o) { print_notices({row("a.md", "A", 1)}, o); }), "");
}

// Reading time is 3,001/230 = 13 minutes, about 0.2 hours. The short shortfall is
// (7,500-1,000)+(7,500-2,001) = 11,999.
TEST(ReportSummary, CountsMedianAndReadingTime) {
  Json cfg = DEFAULTS();
  std::vector<ChapterRow> rows = {row("a.md", "A", 1000, 3), row("b.md", "B", 2001)};
  std::string text = capture([&](std::ostream& o) { report_summary(rows, cfg, o); });
  EXPECT_EQ(text.substr(0, text.find("\nChapters written")),
            "\n"
            "Total words      : 3,001\n"
            "Not counted      : 3 words of editorial notes and comments\n"
            "Median / chapter : 1,500 words\n"
            "Reading time     : ~0.2 hours at 230 wpm\n"
            "\n"
            "Within range     : 0 chapters\n"
            "Short            : 2 chapters (11,999 words to bring all up to 7,500)\n"
            "Long             : 0 chapters (0 words over 10,000)\n");
  // With three rows the median is the middle value. 230,003/230 minutes is about 16.7 hours. The
  // one long chapter takes the singular, with 227,000-10,000 over.
  rows = {row("a.md", "A", 1000), row("b.md", "B", 2003), row("c.md", "C", 227000)};
  text = capture([&](std::ostream& o) { report_summary(rows, cfg, o); });
  EXPECT_NE(text.find("Median / chapter : 2,003 words\n"), std::string::npos);
  EXPECT_NE(text.find("Reading time     : ~16.7 hours at 230 wpm\n"), std::string::npos);
  EXPECT_NE(text.find("Long             : 1 chapter (217,000 words over 10,000)\n"), std::string::npos);
}

TEST(ReportAttention, HeadingNothingToShowThenNotices) {
  Json cfg = DEFAULTS();
  // The heading comes first, then the filtered table's empty notice, then the warning notice.
  std::vector<ChapterRow> rows = {row("a.md", "A", 8000, 0, {"Careful."})};
  EXPECT_EQ(capture([&](std::ostream& o) { report_attention(rows, cfg, o); }),
            "\nChapters outside your target range:\n"
            "\n  Nothing to show - every chapter is within range.\n\n"
            "\n"
            "  ! a.md: Careful.\n\n");
}

TEST(ReportChapter, FiguresByStatus) {
  Json cfg = DEFAULTS();
  // 10,000 words is ok because the maximum is inclusive. The average paragraph is 10,000/7 =
  // 1,428.6, shown as 1,429. Reading time is 10,000/230 = 43.5, shown as 43 minutes, and
  // 10,000/325 gives 30.8 pages.
  EXPECT_EQ(capture([&](std::ostream& o) {
              report_chapter(row("c.md", "Title", 10000, 4, {"Odd file."}, 7), cfg, o);
            }),
            "\nc.md  -  Title\n" + std::string(50, '-') +
                "\n"
                "Words            : 10,000  (ok)\n"
                "Paragraphs       : 7\n"
                "Not counted      : 4 words of notes/comments\n"
                "! Odd file.\n"
                "Avg paragraph    : 1,429 words\n"
                "Reading time     : ~43 minutes\n"
                "Pages (6x9)      : ~30.8\n"
                "Room left        : 0 words before the maximum\n"
                "\n");
  // With zero paragraphs the average line is left out, and the shortfall is 7,500-7,000 = 500.
  std::string short_one =
      capture([&](std::ostream& o) { report_chapter(row("s.md", "S", 7000, 0, {}, 0), cfg, o); });
  EXPECT_EQ(short_one.find("Avg paragraph"), std::string::npos);
  EXPECT_NE(short_one.find("To reach minimum : 500 more words\n"), std::string::npos);
  std::string long_one =
      capture([&](std::ostream& o) { report_chapter(row("l.md", "L", 12345), cfg, o); });
  EXPECT_NE(long_one.find("Over maximum by  : 2,345 words\n"), std::string::npos);
}

TEST(ReportCsv, QuotesOnlyWhenNeededAndEndsWithTotals) {
  testing::TempFolder dir;
  // Rows end in CRLF. Fields holding a comma or a quote are wrapped in quotes with inner quotes
  // doubled, and the TOTAL row sums words and ignored words (15, 2).
  std::vector<ChapterRow> rows = {row("a.md", "One, two", 10, 2), row("b.md", "Say \"hi\"", 5)};
  std::ostringstream out, err;
  std::string path = (dir.path() / "t.csv").string();
  ASSERT_TRUE(export_csv(path, rows, out, err));
  EXPECT_EQ(dir.read("t.csv"),
            "file,title,words,ignored_words\r\n"
            "a.md,\"One, two\",10,2\r\n"
            "b.md,\"Say \"\"hi\"\"\",5,0\r\n"
            "TOTAL,,15,2\r\n");
  EXPECT_EQ(out.str(), "\nWrote " + path + "\n\n");
  std::ostringstream out2, err2;
  // A path whose folder is missing returns false, writes nothing to out and puts the system error
  // text in the message on err.
  EXPECT_FALSE(export_csv((dir.path() / "no/such/t.csv").string(), rows, out2, err2));
  EXPECT_EQ(out2.str(), "");
  EXPECT_EQ(err2.str(), "Error: " + (dir.path() / "no/such/t.csv").string() +
                           " could not be written (No such file or directory). Check that its folder "
                           "exists, that you may write there and that the disk is not full.\n");
}

}  // namespace
}  // namespace tallyleaf::cli
