// Tests of the table export (every format and option against texts worked
// out by hand), saving it beside the chapters, the daily log export and the
// refusals of each.
#include "app/services/exports.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/services/demo.h"
#include "app/services/state.h"
#include "engine/data_files.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

using testing::lines_of;

// Chapter rows as the dashboard numbers them.
Json row(long long n, const std::string& file, const std::string& title, long long words, const std::string& status,
         long long ignored = 0, long long paragraphs = 1) {
  // ignored and paragraphs default to 0 and 1, so rows built with defaults still add into those
  // totals.
  return Json{{"file", file}, {"title", title},   {"words", words},          {"paragraphs", paragraphs},
              {"ignored", ignored}, {"n", n}, {"status", status}};
}

// One long, one in-range and one short chapter; words sum to 10489 + 8000 + 300 = 18789,
// not-counted to 12 + 0 + 5 = 17 and paragraphs to 99 + 76 + 2 = 177, the totals checked below.
Json three_rows() {
  return Json::array({row(1, "a.md", "Alpha", 10489, "long", 12, 99), row(2, "b.md", "Beta", 8000, "ok", 0, 76),
                      row(3, "c.md", "Gamma", 300, "short", 5, 2)});
}

// The defaults take every chapter and add a total row.
ExportOptions options(const std::string& format, const std::string& cols, const std::string& scope = "all",
                      bool total = true) {
  return ExportOptions{format, cols, scope, total};
}

TEST(ExportRows, ColumnsAreTheKnownIdsInTheirGivenOrder) {
  struct Case {
    const char* cols;                 // the column text
    std::vector<std::string> header;  // the header it gives
  };
  // Unknown ids are dropped and duplicates kept; when nothing is an id the header falls back to
  // File and Words, which differs from the four default columns of ExportOptions{} seen in the
  // demo tests.
  const std::vector<Case> cases = {
      {"words,bogus,file", {"Words", "File"}},
      {"bogus", {"File", "Words"}},
      {"", {"File", "Words"}},
      {"Words, file", {"File", "Words"}},  // no trimming, case counts: neither piece is an id
      {"file,file", {"File", "File"}},
      {"n,file,title,words,status,ignored,paragraphs",
       {"#", "File", "Title", "Words", "Status", "Not counted", "Paragraphs"}},
  };
  for (const Case& c : cases) {
    const Json out = export_rows(three_rows(), options("csv", c.cols));
    EXPECT_EQ(out["header"], Json(c.header)) << c.cols;
  }
}

TEST(ExportRows, CsvOfAllColumnsWithATotalRow) {
  const Json out = export_rows(three_rows(), options("csv", "n,file,title,words,status,ignored,paragraphs"));
  EXPECT_EQ(out["mime"], "text/csv");
  EXPECT_EQ(out["filename"], "quirelogs.csv");
  EXPECT_EQ(out["count"], 3);
  // A status of "ok" is written as "in range"; the total row labels the file column, sums words,
  // not-counted and paragraphs, and leaves # and status empty.
  EXPECT_EQ(lines_of(out["text"].get<std::string>(), "\r\n"),
            (std::vector<std::string>{
                "#,File,Title,Words,Status,Not counted,Paragraphs",
                "1,a.md,Alpha,10489,long,12,99",
                "2,b.md,Beta,8000,in range,0,76",
                "3,c.md,Gamma,300,short,5,2",
                ",TOTAL,,18789,,17,177",
            }));
  const std::string text = out["text"].get<std::string>();
  // The last row ends with CRLF too, so the text ends in one.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Cells keep numbers as numbers and blanks as empty strings; after three chapters the total row
  // is the fourth.
  EXPECT_EQ(out["rows"][3], Json::array({"", "TOTAL", "", 18789, "", 17, 177}));
  EXPECT_EQ(out["rows"][0], Json::array({1, "a.md", "Alpha", 10489, "long", 12, 99}));
}

TEST(ExportRows, TheTotalLabelStandsAtTheFirstFileOrTitleColumn) {
  struct Case {
    const char* cols;
    Json total;  // the total row's cells
  };
  // n is numeric and never takes the label, so title does; with words first and no file or title,
  // words takes the sum and no label appears; status, a text column, takes it when first; title
  // precedes file here, so title takes it; two summed columns leave no place for a label.
  const std::vector<Case> cases = {
      {"n,title,words", Json::array({"", "TOTAL", 18789})},
      {"words,n", Json::array({18789, ""})},                  // no file or title and a numeric first column
      {"status,words", Json::array({"TOTAL", 18789})},         // no file or title: the first column
      {"words,title,file", Json::array({18789, "TOTAL", ""})},
      {"ignored,paragraphs", Json::array({17, 177})},
  };
  for (const Case& c : cases) {
    const Json out = export_rows(three_rows(), options("csv", c.cols));
    EXPECT_EQ(out["rows"].back(), c.total) << c.cols;
    // The count stays at the three chapters whatever the columns are.
    EXPECT_EQ(out["count"], 3) << c.cols;
  }
}

// A comma, a quote or a line break makes a field quoted, with inner quotes doubled; an apostrophe
// or a semicolon leaves it plain.
TEST(ExportRows, CsvQuotesOnlyFieldsThatNeedIt) {
  const Json rows = Json::array({row(1, "a.md", "One, two", 5, "short"), row(2, "b.md", "Say \"hi\"", 6, "short"),
                                 row(3, "c.md", "Line\nbreak", 7, "short"), row(4, "d.md", "Plain 'x' ;", 8, "short")});
  const Json out = export_rows(rows, options("csv", "title,words", "all", false));
  EXPECT_EQ(out["text"], "Title,Words\r\n\"One, two\",5\r\n\"Say \"\"hi\"\"\",6\r\n\"Line\nbreak\",7\r\nPlain 'x' ;,8\r\n");
}

TEST(ExportRows, AttentionKeepsTheRowsOutsideTheRangeWithTheirNumbers) {
  // The long and short rows keep their own numbers 1 and 3, and the total is 10489 + 300 = 10789.
  const Json out = export_rows(three_rows(), options("csv", "n,words", "attention"));
  EXPECT_EQ(lines_of(out["text"].get<std::string>(), "\r\n"),
            (std::vector<std::string>{"#,Words", "1,10489", "3,300", ",10789"}));
  EXPECT_EQ(out["count"], 2);

  // When every row is in range only the header and a zero total remain, and the count is 0.
  const Json in_range = Json::array({row(1, "a.md", "A", 8000, "ok"), row(2, "b.md", "B", 9000, "ok")});
  const Json none = export_rows(in_range, options("csv", "file,words,ignored", "attention"));
  EXPECT_EQ(none["text"], "File,Words,Not counted\r\nTOTAL,0,0\r\n");
  EXPECT_EQ(none["count"], 0);
}

TEST(ExportRows, MarkdownWritesIntegersWithSeparatorsAndEscapesBars) {
  const Json rows = Json::array({row(1, "a|b.md", "Either | Or", 10489, "long"), row(2, "b.md", "Beta", 92, "short")});
  // Numeric columns align right with "---:", text columns left; the total is 10489 + 92 = 10581,
  // and empty cells show as two spaces between bars.
  const Json out = export_rows(rows, options("md", "n,file,title,words,status"));
  EXPECT_EQ(out["mime"], "text/markdown");
  EXPECT_EQ(out["filename"], "quirelogs.md");
  EXPECT_EQ(out["text"],
            "| # | File | Title | Words | Status |\n"
            "| ---: | --- | --- | ---: | --- |\n"
            "| 1 | a\\|b.md | Either \\| Or | 10,489 | long |\n"
            "| 2 | b.md | Beta | 92 | short |\n"
            "|  | TOTAL |  | 10,581 |  |\n");
  // The cells themselves are kept as they are; only the Markdown text escapes.
  EXPECT_EQ(out["rows"][0][2], "Either | Or");
}

TEST(ExportRows, MarkdownCellsNeverBreakTheRow) {
  EXPECT_EQ(markdown_cell("a|b"), "a\\|b");
  // Each line break, whether LF, CRLF or a lone CR, becomes one space, so CRLF gives one space,
  // not two.
  EXPECT_EQ(markdown_cell("one\ntwo\r\nthree\rfour"), "one two three four");
  EXPECT_EQ(markdown_cell("plain"), "plain");
}

TEST(ExportRows, JsonIsAListOrAWrappedListWithTheTotal) {
  // Without a total the text is a bare list of objects keyed by column id, indented by two spaces;
  // the repeated file column appears once since an object key can only occur once.
  const Json bare = export_rows(three_rows(), options("json", "file,words,file", "all", false));
  EXPECT_EQ(bare["mime"], "application/json");
  EXPECT_EQ(bare["filename"], "quirelogs.json");
  EXPECT_EQ(bare["text"],
            "[\n  {\n    \"file\": \"a.md\",\n    \"words\": 10489\n  },\n"
            "  {\n    \"file\": \"b.md\",\n    \"words\": 8000\n  },\n"
            "  {\n    \"file\": \"c.md\",\n    \"words\": 300\n  }\n]");
  EXPECT_EQ(bare["rows"].size(), 3u);

  // With a total the list is wrapped with total_words, summed over words although words is not
  // among the chosen columns.
  const Json wrapped = export_rows(three_rows(), options("json", "title,status", "attention", true));
  EXPECT_EQ(Json::parse(wrapped["text"].get<std::string>()),
            Json::parse(R"({"chapters": [{"title": "Alpha", "status": "long"}, {"title": "Gamma", "status": "short"}],
                            "total_words": 10789})"));
  // The answer's rows still end with the total row.
  EXPECT_EQ(wrapped["rows"].back(), Json::array({"TOTAL", ""}));
}

TEST(ExportRows, JsonEscapesNonAscii) {
  const Json rows = Json::array({row(1, "é.md", "Café", 1, "short")});
  const Json out = export_rows(rows, options("json", "title", "all", false));
  EXPECT_EQ(out["text"], "[\n  {\n    \"title\": \"Caf\\u00e9\"\n  }\n]");
}

TEST(ExportRows, AnUnknownFormatIsCsvAndMissingFieldsHaveDefaults) {
  const Json rows = Json::array({Json{{"file", "x.md"}, {"n", 1}}});
  const Json out = export_rows(rows, options("xlsx", "file,title,words,status,ignored"));
  EXPECT_EQ(out["filename"], "quirelogs.csv");
  // A missing title becomes empty, missing words and not-counted become 0, and a missing status
  // reads as in range.
  EXPECT_EQ(out["text"], "File,Title,Words,Status,Not counted\r\nx.md,,0,in range,0\r\nTOTAL,,0,,0\r\n");
}

// The demo's chapters as they stand on its day 11, worked out from its table
// and its daily changes.
class DemoExport : public testing::ServiceTest {
 protected:
  // Opening the demo after the base setup starts every test from the demo project.
  void SetUp() override {
    ServiceTest::SetUp();
    open_demo();
  }
};

TEST_F(DemoExport, MarkdownOfEveryChapterWithStatusAndTotal) {
  const Json out = export_table(options("md", "n,title,words,status"));
  EXPECT_EQ(out["count"], 33);
  // Chapters 12 and 13 share a title and a word count and both rows stay, so nothing is merged by
  // title.
  const std::vector<std::string> expected = {
      "| # | Title | Words | Status |",
      "| ---: | --- | ---: | --- |",
      "| 1 | Delivery | 10,489 | long |",
      "| 2 | Home | 7,816 | in range |",
      "| 3 | Roundup | 12,967 | long |",
      "| 4 | Sunday | 14,064 | long |",
      "| 5 | Family | 12,342 | long |",
      "| 6 | Butchering | 12,684 | long |",
      "| 7 | Piano | 19,184 | long |",
      "| 8 | Departing | 11,274 | long |",
      "| 9 | Labors | 9,539 | in range |",
      "| 10 | Races | 10,877 | long |",
      "| 11 | Kin | 6,113 | short |",
      "| 12 | Trade | 1,191 | short |",
      "| 13 | Trade | 1,191 | short |",
      "| 14 | The Barber's Chair | 2,381 | short |",
      "| 15 | Turkeys | 7,278 | short |",
      "| 16 | Courting | 2,954 | short |",
      "| 17 | Ancestors | 2,005 | short |",
      "| 18 | Cars | 4,246 | short |",
      "| 19 | Ely | 8,749 | in range |",
      "| 20 | Acclimating | 1,076 | short |",
      "| 21 | Barbering | 4,558 | short |",
      "| 22 | Twins | 3,541 | short |",
      "| 23 | Lodger | 1,799 | short |",
      "| 24 | Trials | 657 | short |",
      "| 25 | Liberty | 4,208 | short |",
      "| 26 | Basement | 9,653 | in range |",
      "| 27 | Visit | 3,861 | short |",
      "| 28 | Boys | 1,410 | short |",
      "| 29 | Fire | 379 | short |",
      "| 30 | Scouting | 677 | short |",
      "| 31 | Company | 4,333 | short |",
      "| 32 | Missions | 2,203 | short |",
      "| 33 | Redemption | 2,822 | short |",
      "|  | TOTAL | 198,521 |  |",
  };
  const std::string text = out["text"].get<std::string>();
  EXPECT_EQ(lines_of(text), expected);
  // The Markdown text ends with a newline after the total row.
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(DemoExport, CsvWithTheDefaultColumns) {
  // Default options give CSV with file, title, words and not-counted columns over every chapter
  // plus a total.
  const Json out = export_table(ExportOptions{});
  // Titles come from the chapters, not the file names, as chapter 26 shows; only chapter 1 has
  // not-counted words, so the total of 5610 is its value.
  const std::vector<std::string> expected = {
      "File,Title,Words,Not counted",
      "chap01-delivery.md,Delivery,10489,5610",
      "chap02-home.md,Home,7816,0",
      "chap03-roundup.md,Roundup,12967,0",
      "chap04-sunday.md,Sunday,14064,0",
      "chap05-family.md,Family,12342,0",
      "chap06-butchering.md,Butchering,12684,0",
      "chap07-piano.md,Piano,19184,0",
      "chap08-departing.md,Departing,11274,0",
      "chap09-labors.md,Labors,9539,0",
      "chap10-races.md,Races,10877,0",
      "chap11-kin.md,Kin,6113,0",
      "chap12-trade.md,Trade,1191,0",
      "chap13-slc.md,Trade,1191,0",
      "chap14-barbers-chair.md,The Barber's Chair,2381,0",
      "chap15-turkeys.md,Turkeys,7278,0",
      "chap16-courting.md,Courting,2954,0",
      "chap17-ancestors.md,Ancestors,2005,0",
      "chap18-cars.md,Cars,4246,0",
      "chap19-ely.md,Ely,8749,0",
      "chap20-acclimating.md,Acclimating,1076,0",
      "chap21-barbering.md,Barbering,4558,0",
      "chap22-twins.md,Twins,3541,0",
      "chap23-lodger.md,Lodger,1799,0",
      "chap24-trials.md,Trials,657,0",
      "chap25-liberty.md,Liberty,4208,0",
      "chap26-dwellings.md,Basement,9653,0",
      "chap27-visit.md,Visit,3861,0",
      "chap28-boys.md,Boys,1410,0",
      "chap29-moving.md,Fire,379,0",
      "chap30-scouting.md,Scouting,677,0",
      "chap31-company.md,Company,4333,0",
      "chap32-missions.md,Missions,2203,0",
      "chap33-redemption.md,Redemption,2822,0",
      "TOTAL,,198521,5610",
  };
  EXPECT_EQ(lines_of(out["text"].get<std::string>(), "\r\n"), expected);
}

TEST_F(DemoExport, AttentionLeavesOutTheFourChaptersInRange) {
  const Json out = export_table(options("csv", "n,words", "attention", false));
  // 33 chapters less the four in range leaves 29.
  EXPECT_EQ(out["count"], 29);
  const std::vector<std::string> lines = lines_of(out["text"].get<std::string>(), "\r\n");
  for (const char* in_range : {"2,7816", "9,9539", "19,8749", "26,9653"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), in_range), 0) << in_range;
  }
  // Chapter 2 is in range, so chapter 3 follows chapter 1 and keeps its own number.
  EXPECT_EQ(lines[1], "1,10489");
  EXPECT_EQ(lines[2], "3,12967");
}

// FAIL() is reached only when a call returns instead of throwing ServiceError.
TEST_F(DemoExport, SavingAndTheDailyLogAreRefused) {
  try {
    save_table_export(ExportOptions{});
    FAIL() << "saved the demo";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Open a real manuscript folder first: the demo project has no folder to save into.");
    EXPECT_EQ(e.status(), 400);
  }
  try {
    export_history("csv");
    FAIL() << "exported the demo's history";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Open a real manuscript folder first: the demo project has no files to write to.");
  }
  try {
    reveal_export("quirelogs.csv");
    FAIL() << "showed a file of the demo";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Open a real manuscript folder first: the demo project has no folder to save into.");
  }
}

using FolderExport = testing::ServiceTest;

TEST_F(FolderExport, NothingOpenIsRefused) {
  try {
    export_table(ExportOptions{});
    FAIL() << "exported nothing";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Open a project first.");
  }
}

TEST_F(FolderExport, SavingReplacesTheFileAndTouchesNothingElse) {
  chapter("chap01.md", 12, "Start | End");
  chapter("chap02.md", 7);
  open_project(book().string(), false);
  // Despite its name the lambda is called before and after saving; sorting makes the comparison
  // independent of directory order.
  const auto before = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(book())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = before();

  const Json first = save_table_export(options("md", "title,words"));
  EXPECT_EQ(first["name"], "quirelogs.md");
  EXPECT_EQ(first["folder"], book().string());
  EXPECT_EQ(first["path"], (book() / "quirelogs.md").string());
  EXPECT_EQ(book_text("quirelogs.md"),
            "| Title | Words |\n| --- | ---: |\n| Start \\| End | 12 |\n| chap02 | 7 |\n| TOTAL | 19 |\n");

  // Chapter 2 rewritten with 8 words must replace the saved file: 12 + 8 gives the new total of
  // 20.
  chapter("chap02.md", 8);
  save_table_export(options("md", "title,words"));
  EXPECT_EQ(book_text("quirelogs.md"),
            "| Title | Words |\n| --- | ---: |\n| Start \\| End | 12 |\n| chap02 | 8 |\n| TOTAL | 20 |\n");
  std::vector<std::string> expected = files;
  expected.push_back("quirelogs.md");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(before(), expected);  // no temporary file left, nothing else written
}

TEST_F(FolderExport, AFolderThatCannotBeWrittenAnswersWithTheReason) {
  chapter("chap01.md", 3);
  open_project(book().string(), false);
  // A directory at the target name makes the write fail; the directory must be left in place.
  fs::create_directory(book() / "quirelogs.csv");  // a folder where the file should go
  try {
    save_table_export(ExportOptions{});
    FAIL() << "wrote over a folder";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.status(), 500);
    // rfind with position 0 is a starts-with check; the reason after the colon comes from the
    // system and varies, so only the prefix is compared.
    EXPECT_EQ(e.detail().rfind("Could not write quirelogs.csv: ", 0), 0u) << e.detail();
  }
  EXPECT_TRUE(fs::is_directory(book() / "quirelogs.csv"));
}

TEST_F(FolderExport, TheDailyLogIsWrittenBesideTheChapters) {
  chapter("chap01.md", 3);
  open_project(book().string(), false);
  try {
    // The format is checked before the history is read.
    export_history("xml");
    FAIL() << "accepted xml";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Choose CSV or JSON.");
  }
  try {
    export_history("csv");
    FAIL() << "exported an empty history";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "There are no snapshots to export yet.");
  }
  // Two snapshots with totals of 100 and 160 give the second day a change of 60.
  book_file(".tallyleaf_history.json",
            R"([{"date": "2026-11-01", "total": 100, "chapters": {"chap01.md": 100}},
                 {"date": "2026-11-02", "total": 160, "chapters": {"chap01.md": 160}}])");
  const Json out = export_history("csv");
  EXPECT_EQ(out["name"], "tallyleaf-history.csv");
  EXPECT_EQ(out["path"], (book() / "tallyleaf-history.csv").string());
  EXPECT_EQ(out["days"], 2);
  const std::vector<std::string> lines = lines_of(book_text("tallyleaf-history.csv"), "\r\n");
  ASSERT_EQ(lines.size(), 3u);
  // Header plus two days make three lines; the second day shows 160 and the 60 from 160 - 100, and
  // only this prefix is compared.
  EXPECT_EQ(lines[2].rfind("2026-11-02,160,60,60,0", 0), 0u) << lines[2];

  const Json json = export_history("json");
  EXPECT_EQ(json["name"], "tallyleaf-history.json");
  // The JSON file holds one days entry per snapshot.
  EXPECT_EQ(Json::parse(book_text("tallyleaf-history.json"))["days"].size(), 2u);
}

TEST_F(FolderExport, OnlyWrittenExportsCanBeShown) {
  chapter("chap01.md", 3);
  open_project(book().string(), false);
  // A chapter, a path leaving the folder, a name in the wrong case and the hidden history file are
  // each refused with 400, so names must match an export name exactly.
  for (const char* name : {"chap01.md", "../quirelogs.csv", "QUIRELOGS.CSV", ".tallyleaf_history.json"}) {
    try {
      reveal_export(name);
      FAIL() << name;
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.detail(), "That file can't be shown from here.");
      EXPECT_EQ(e.status(), 400);
    }
  }
  try {
    // An allowed export name that was never written gives 404 instead.
    reveal_export("tallyleaf-history.json");
    FAIL() << "showed a file that is not there";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "tallyleaf-history.json isn't in your manuscript folder (yet).");
    EXPECT_EQ(e.status(), 404);
  }
}

}  // namespace
}  // namespace tallyleaf::app
