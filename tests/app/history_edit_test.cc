// Correcting past days: totals with excluded chapters added back, new days,
// refusals that leave the history alone, deletions, and the demo in memory.
#include "app/services/history_edit.h"

#include <gtest/gtest.h>

#include "app/services/store.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

// The open demo's record.
Json& demo_record() { return dynamic_cast<DemoStore&>(*project_state().store).record(); }

using testing::snapshot;

// Yesterday's saved total is 39000 with chapter counts, and chap02, with 800 words, is excluded.
// So the totals the user sees leave out those 800 words.
class HistoryEditTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    chapter("chap01.md", 100);
    chapter("chap02.md", 800);
    testing::spill_json(book() / HISTORY_FILE,
                        Json::array({snapshot(day_before(3), 30000), snapshot(day_before(1), 39000,
                                                                              Json{{"chap01.md", 38200}, {"chap02.md", 800}},
                                                                              "auto")}));
    save_excluded(book(), {"chap02.md"});
    open_book();
  }
};

TEST_F(HistoryEditTest, SetsTheTotalAsShownWithExcludedWordsAddedBack) {
  const std::string before = read_data_file(book() / HISTORY_FILE);
  // The edit gives the total as shown, and the stored total adds the excluded words back: 40000 +
  // 800 = 40800. original_total keeps 39000, the source stays "auto", and effective_history
  // subtracts the 800 again.
  Json out = set_snapshot({{"date", day_before(1)}, {"total", 40000}});
  EXPECT_EQ(out, (Json{{"ok", true}, {"date", day_before(1)}, {"total", 40000}, {"created", false}}));
  Json entry = history()[1];
  EXPECT_EQ(entry["total"], 40800);
  EXPECT_EQ(entry["original_total"], 39000);
  EXPECT_EQ(entry["edited"], true);
  EXPECT_EQ(entry["source"], "auto");
  EXPECT_EQ(entry["chapters"]["chap02.md"], 800);
  EXPECT_EQ(effective_history(History{entry}, load_excluded(book()))[0]["total"], 40000);
  // The backup holds the file exactly as it was before the edit.
  EXPECT_EQ(read_data_file(book() / ".tallyleaf_history.json.bak"), before);

  // A second edit keeps the first original_total rather than recording 40800.
  set_snapshot({{"date", day_before(1)}, {"total", 41000}});
  EXPECT_EQ(history()[1]["original_total"], 39000) << "the first original total stays";
}

TEST_F(HistoryEditTest, AddsADayThatWasNeverSaved) {
  // A day between existing entries is inserted in date order, at index 1.
  Json out = set_snapshot({{"date", day_before(2)}, {"total", 35000}});
  EXPECT_TRUE(out["created"]);
  Json hist = history();
  ASSERT_EQ(hist.size(), 3u);
  const Json& added = hist[1];
  std::vector<std::string> keys;
  for (auto it = added.begin(); it != added.end(); ++it) keys.push_back(it.key());
  // A new day has this fixed key order and no chapter counts.
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "counter", "source", "saved_at", "total", "edited"}));
  EXPECT_EQ(added["date"], day_before(2));
  EXPECT_EQ(added["source"], "edited");
  EXPECT_EQ(added["total"], 35000);
}

TEST_F(HistoryEditTest, RefusalsLeaveTheHistoryUntouched) {
  // Each refusal must leave the history byte-for-byte unchanged and write no backup.
  const std::string before = read_data_file(book() / HISTORY_FILE);
  struct Case {
    Json body;            // the request
    const char* message;  // the refusal
  };
  const char* only_past = "Only days before today can be changed here. Today's total is saved from your manuscript.";
  // Today and future days are refused, as are dates too far back, text that is not a date, a
  // missing date, a total that is missing or not a whole number, and totals outside 0 to
  // 10,000,000.
  const std::vector<Case> cases = {
      {{{"date", today()}, {"total", 1}}, only_past},
      {{{"date", day_before(-1)}, {"total", 1}}, only_past},
      {{{"date", "1999-12-31"}, {"total", 1}}, "That date is too far back."},
      {{{"date", "yesterday"}, {"total", 1}}, "Choose a day."},
      {{{"total", 1}}, "Choose a day."},
      {{{"date", day_before(2)}, {"total", "lots"}}, "Enter the total as a whole number."},
      {{{"date", day_before(2)}}, "Enter the total as a whole number."},
      {{{"date", day_before(2)}, {"total", 10000001}}, "Enter a total between 0 and 10,000,000."},
      {{{"date", day_before(2)}, {"total", -1}}, "Enter a total between 0 and 10,000,000."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal([&] { set_snapshot(c.body); }), c.message) << c.body.dump();
  EXPECT_EQ(read_data_file(book() / HISTORY_FILE), before);
  EXPECT_FALSE(std::filesystem::exists(book() / ".tallyleaf_history.json.bak"));
  // Both bounds are inclusive, and the earliest date the refusals allow is accepted.
  for (long long total : {0LL, 10000000LL}) {
    EXPECT_TRUE(set_snapshot({{"date", "2000-01-01"}, {"total", total}})["ok"]) << total;
  }
}

TEST_F(HistoryEditTest, DeletesADayOrRefusesAMissingOne) {
  EXPECT_EQ(delete_snapshot({{"date", day_before(3)}}), (Json{{"ok", true}, {"date", day_before(3)}}));
  // Only yesterday's entry remains.
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(refusal([this] { delete_snapshot({{"date", day_before(3)}}); }), "There is no snapshot for that day.");
  // An impossible calendar date is refused as not being a day.
  EXPECT_EQ(refusal([] { delete_snapshot({{"date", "2026-02-30"}}); }), "Choose a day.");
}

// Before any snapshot is saved today, the deletion is refused.
TEST_F(HistoryEditTest, DeletingTodayIsTheTodaySnapshotReset) {
  EXPECT_EQ(refusal([this] { delete_snapshot({{"date", today()}}); }), "There is no snapshot for today.");
  run_snapshot(false);
  // Once today's snapshot exists, deleting it goes through the reset, reports the removal and the
  // backup, and pauses autosave.
  Json out = delete_snapshot({{"date", today()}});
  EXPECT_EQ(out, (Json{{"removed", {"today's snapshot"}}, {"backups", {".tallyleaf_history.json.bak"}}}));
  EXPECT_EQ(autosave()["status"], "paused");
}

TEST_F(HistoryEditTest, ForgetsTheEditedDaysActivity) {
  // The activity log has an entry for yesterday, and editing yesterday's total removes it.
  Json day = {{"written", 10}, {"cut", 0}, {"checkpoints", 1}, {"gap", 0}};
  Json log = Json::object();
  log["version"] = 1;
  log["last"] = nullptr;
  log["days"] = Json{{day_before(1), day}};
  testing::spill_json(book() / ACTIVITY_FILE, log);
  set_snapshot({{"date", day_before(1)}, {"total", 1}});
  EXPECT_FALSE(data_file(ACTIVITY_FILE)["days"].contains(day_before(1)));
}

// The demo's edits go to its record in memory; the later date is refused by the same past-days
// rule, and no backup file is written.
TEST_F(HistoryEditTest, TheDemoIsEditedInMemoryOnly) {
  open_demo();
  EXPECT_TRUE(set_snapshot({{"date", "2026-10-01"}, {"total", 5}})["created"]);
  EXPECT_EQ(refusal([] { set_snapshot({{"date", "2026-11-11"}, {"total", 5}}); }),
            "Only days before today can be changed here. Today's total is saved from your manuscript.");
  {
    // The record is shared service state, so it is read under the service lock.
    ServiceLock lock(service_lock());
    // A new demo day is appended rather than placed in date order.
    EXPECT_EQ(demo_record()["hist"].back()["date"], "2026-10-01") << "added at the end";
  }
  EXPECT_TRUE(delete_snapshot({{"date", "2026-10-01"}})["ok"]);
  EXPECT_FALSE(std::filesystem::exists(book() / ".tallyleaf_history.json.bak"));
}

}  // namespace
}  // namespace tallyleaf::app
