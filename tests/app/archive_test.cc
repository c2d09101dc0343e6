// Tests of the archive of past challenges: the entry made of a daily record,
// storing (replacing by id, sorted by start, atomically, or into the demo
// record), a damaged file, and deleting.
#include "app/services/archive.h"

#include <gtest/gtest.h>

#include "app/challenge_records.h"
#include "app/services/store.h"
#include "engine/data_files.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

// The open demo's record.
Json& demo_record() { return dynamic_cast<DemoStore&>(*project_state().store).record(); }

using testing::demo_daily;

// Only the start, end and name of the demo's daily record change, so each call stores a different
// challenge; as the tests below expect, its id is the start and end joined by an underscore, such
// as "2025-11-01_2025-11-30".
Json daily_for(const std::string& start, const std::string& end, const std::string& name = "Challenge") {
  Json daily = demo_daily();
  daily["start"] = start;
  daily["end"] = end;
  daily["name"] = name;
  return daily;
}

// Each test starts with one chapter in an opened book folder and the writing day at 2026-11-11,
// the eleventh day of the demo's November challenge.
class ArchiveTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    chapter("chap01.md", 10);
    open_project(book().string(), false);
    // Fixing the day keeps archived_on and every count made up to today the same on each run.
    set_TODAY(*parse_date("2026-11-11"));
  }
  fs::path past() const { return book() / PAST_FILE; }
  // The ids are read straight from the stored file, so the order checked is the order on disk
  // rather than one a listing could re-sort.
  std::vector<std::string> stored_ids() const {
    std::vector<std::string> ids;
    for (const Json& entry : Json::parse(book_text(PAST_FILE))) ids.push_back(entry["id"].get<std::string>());
    return ids;
  }
};

// No fixture here, so the guard holds the day. The figures agree with each other: written_total
// minus cut_total is 16331 - 1319 = 15012, the net; 15012 / 50000 gives the pct of 30.0 at one
// decimal; and days_total counts November 1 to 30 inclusive, 30 days.
TEST(ArchiveEntry, OfTheDemoOnDayEleven) {
  testing::ScopedToday guard("2026-11-11");
  const Json entry = archive_entry(demo_daily());
  const Json expected = Json::parse(R"({
    "id": "2026-11-01_2026-11-30", "name": "November Challenge", "start": "2026-11-01", "end": "2026-11-30",
    "goal": 50000, "net": 15012, "pct": 30.0, "days_total": 30, "work_days": 30, "days_logged": 10,
    "written_total": 16331, "cut_total": 1319, "avg": 1365, "best": {"label": "Nov 7", "delta": 3105},
    "longest_streak": 4, "reached": null,
    "cum": [2134, 3984, 6394, 8014, 7634, 7634, 10739, 12241, 11829, 13809, 15012],
    "archived_on": "2026-11-11"})");
  EXPECT_EQ(entry.dump(), expected.dump());  // values and key order
}

// A second store under the same id replaces the first entry rather than adding one, and stamps it
// with the later day.
TEST_F(ArchiveTest, StoringTwiceKeepsOneEntryWithTheLaterFigures) {
  ASSERT_TRUE(archive_payload(demo_daily()));
  set_TODAY(*parse_date("2026-11-12"));
  Json later = demo_daily();
  later["stats"]["net"] = 16000;
  const std::optional<Json> stored = archive_payload(later);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["archived_on"], "2026-11-12");
  const Json file = Json::parse(book_text(PAST_FILE));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]["net"], 16000);
  EXPECT_EQ(file[0]["archived_on"], "2026-11-12");
  EXPECT_EQ(book_text(PAST_FILE), to_json_text(file));  // the data-file layout
  // No temporary file is left beside the stored one once storing has finished.
  EXPECT_FALSE(fs::exists(book() / (std::string(PAST_FILE) + ".tmp")));
}

// The starts are stored out of order, so the file's order can only come from sorting by start.
TEST_F(ArchiveTest, EntriesAreKeptInOrderOfTheirStart) {
  archive_payload(daily_for("2026-11-01", "2026-11-30"));
  archive_payload(daily_for("2025-11-01", "2025-11-30"));
  archive_payload(daily_for("2026-04-01", "2026-04-30"));
  archive_payload(daily_for("2026-04-01", "2026-04-15"));  // same start: after the one stored before
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"2025-11-01_2025-11-30", "2026-04-01_2026-04-30",
                                                    "2026-04-01_2026-04-15", "2026-11-01_2026-11-30"}));
}

// A record that is unconfigured, carries an error, has an empty day list or is null is refused,
// and nothing is written; the file is not even made.
TEST_F(ArchiveTest, RecordsWithoutAChallengeOrDaysAreNotStored) {
  Json no_days = demo_daily();
  no_days["days"] = Json::array();
  const std::vector<Json> refused = {
      Json{{"configured", false}},
      Json{{"configured", true}, {"name", "X"}, {"error", "No baseline yet. Open Challenge Setup to set one."}},
      no_days,
      Json(nullptr),
  };
  for (const Json& daily : refused) EXPECT_FALSE(archive_payload(daily)) << daily.dump();
  EXPECT_FALSE(fs::exists(past()));
}

// Both text that is not JSON and JSON that is not a list read as an empty archive, so storing
// replaces the damaged content with the one new entry.
TEST_F(ArchiveTest, ADamagedFileReadsAsEmptyAndIsReplaced) {
  book_file(PAST_FILE, "{not json");
  ASSERT_TRUE(archive_payload(demo_daily()));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"2026-11-01_2026-11-30"}));
  book_file(PAST_FILE, R"({"an": "object"})");
  ASSERT_TRUE(archive_payload(daily_for("2025-11-01", "2025-11-30")));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"2025-11-01_2025-11-30"}));
}

// An unknown id raises a 400 error and leaves the file byte for byte as it was.
TEST_F(ArchiveTest, DeletingRemovesTheEntryOrLeavesTheFileAlone) {
  archive_payload(daily_for("2025-11-01", "2025-11-30"));
  archive_payload(daily_for("2026-11-01", "2026-11-30"));
  const std::string before = book_text(PAST_FILE);
  try {
    delete_archive("2024-11-01_2024-11-30");
    FAIL() << "deleted an unknown entry";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "That challenge is not in the archive.");
    EXPECT_EQ(e.status(), 400);
  }
  EXPECT_EQ(book_text(PAST_FILE), before);
  EXPECT_EQ(delete_archive("2025-11-01_2025-11-30"), (Json{{"ok", true}}));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"2026-11-01_2026-11-30"}));
}

TEST_F(ArchiveTest, DeletingNeedsAnOpenProject) {
  close_project();
  try {
    delete_archive("2026-11-01_2026-11-30");
    FAIL() << "deleted with nothing open";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Open a project first.");
  }
}

// The demo never touches the book folder: its entries go into the in-memory record, and reopening
// the demo begins with an empty archive.
TEST_F(ArchiveTest, TheDemoKeepsItsArchiveInMemory) {
  open_demo();
  set_TODAY(*parse_date("2026-11-11"));
  ASSERT_TRUE(archive_payload(demo_daily()));
  {
    // The demo's record is shared service state, so it is read only while the service lock is
    // held.
    ServiceLock lock(service_lock());
    const Json& past = demo_record()["past"];
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(past[0]["id"], "2026-11-01_2026-11-30");
  }
  EXPECT_EQ(delete_archive("2026-11-01_2026-11-30"), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(past()));
  open_demo();  // a fresh demo has an empty archive
  ServiceLock lock(service_lock());
  EXPECT_FALSE(demo_record().contains("past") && !demo_record()["past"].empty());
}

// The listing shows the current challenge separately, marked current, and the stored ones newest
// start first without it. The demo record still holds all three entries, and the stored copy of
// the current one has no current flag.
TEST_F(ArchiveTest, StoringAndListingTheDemoThroughItsDashboard) {
  open_demo();
  EXPECT_EQ(archive_now(), (Json{{"ok", true}, {"id", "2026-11-01_2026-11-30"}}));
  set_TODAY(*parse_date("2026-11-11"));
  archive_payload(daily_for("2025-11-01", "2025-11-30", "Last year"));
  archive_payload(daily_for("2026-04-01", "2026-04-30", "Spring"));
  const Json listed = list_archive();
  Json current = archive_entry(demo_daily());
  current["current"] = true;
  EXPECT_EQ(listed["current"].dump(), current.dump());
  ASSERT_EQ(listed["past"].size(), 2u);  // newest start first, the current challenge left out
  EXPECT_EQ(listed["past"][0]["name"], "Spring");
  EXPECT_EQ(listed["past"][1]["name"], "Last year");
  ServiceLock lock(service_lock());
  EXPECT_EQ(demo_record()["past"].size(), 3u);
  EXPECT_FALSE(demo_record()["past"][2].contains("current"));
}

// A challenge lying entirely in the future has no days, so storing it fails and the listing shows
// no current challenge.
TEST_F(ArchiveTest, AChallengeWithoutDaysCannotBeStored) {
  book_file(".tallyleaf_challenge.json",
            R"({"name": "Later", "start": "2099-11-01", "end": "2099-11-30", "baseline": 10})");
  try {
    archive_now();
    FAIL() << "stored a challenge without days";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "This challenge has no days to save yet.");
  }
  EXPECT_FALSE(fs::exists(past()));
  const Json listed = list_archive();
  EXPECT_TRUE(listed["current"].is_null());
  EXPECT_EQ(listed["past"], Json::array());
}

// Without a challenge file, archive_now fails, yet archive_payload still stores the record it is
// given.
TEST_F(ArchiveTest, ListingAndStoringNeedAProjectAndAChallenge) {
  try {
    archive_now();
    FAIL() << "stored without a challenge";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "Set up a challenge first.");
  }
  archive_payload(daily_for("2025-11-01", "2025-11-30"));
  const Json listed = list_archive();  // no challenge: every stored entry is past
  EXPECT_TRUE(listed["current"].is_null());
  EXPECT_EQ(listed["past"].size(), 1u);
  close_project();
  // The unary plus turns each capture-less lambda into a function pointer, so both share one type
  // in the list.
  for (auto op : {+[] { return list_archive(); }, +[] { return archive_now(); }}) {
    try {
      op();
      FAIL() << "worked with nothing open";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.detail(), "Open a project first.");
    }
  }
}

}  // namespace
}  // namespace tallyleaf::app
