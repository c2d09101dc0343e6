// The five resets: what each removes, the backups made first, and the
// chapters never touched.
#include "app/services/resets.h"

#include <gtest/gtest.h>

#include "app/services/demo.h"
#include "app/services/store.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

// The open demo's record.
Json& demo_record() { return dynamic_cast<DemoStore&>(*project_state().store).record(); }

// Each test starts from one 100-word chapter and the six data files. This gives every reset files
// to remove or keep, and lets the chapter's bytes be compared before and after.
class ResetsTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    chapter("chap01.md", 100);
    book_file(HISTORY_FILE, "[]");
    book_file(CHALLENGE_FILE, "{}");
    book_file(ACTIVITY_FILE, "{}");
    book_file(".tallyleaf_sprints.json", "[]");
    // The project file and the progress file are written so the project-data reset can be shown to
    // leave both in place.
    book_file(PROJECT_FILE, R"({"excluded": []})");
    book_file(".tallyleaf_progress.json", "{}");
  }
};

TEST_F(ResetsTest, ProjectDataIsBackedUpThenRemovedAndTheRestStays) {
  // With no project open, the reset is refused before any file is touched.
  EXPECT_EQ(refusal([] { reset("project-data"); }), "Open a project first.");
  open_book();
  const std::string chapter_before = read_data_file(book() / "chap01.md");
  Json out = reset("project-data");
  EXPECT_EQ(out["removed"],
            (Json{".tallyleaf_history.json", ".tallyleaf_challenge.json", ".tallyleaf_activity.json",
                  ".tallyleaf_sprints.json"}));
  EXPECT_EQ(out["backups"], (Json{".tallyleaf_history.json.bak", ".tallyleaf_challenge.json.bak",
                                  ".tallyleaf_activity.json.bak", ".tallyleaf_sprints.json.bak"}));
  // Each removed name must be gone while its ".bak" copy exists beside it, and the history backup
  // keeps the old text "[]".
  for (const Json& name : out["removed"]) {
    EXPECT_FALSE(std::filesystem::exists(book() / name.get<std::string>()));
    EXPECT_TRUE(std::filesystem::exists(book() / (name.get<std::string>() + ".bak")));
  }
  EXPECT_EQ(read_data_file(book() / ".tallyleaf_history.json.bak"), "[]");
  EXPECT_TRUE(std::filesystem::exists(book() / PROJECT_FILE));
  EXPECT_TRUE(std::filesystem::exists(book() / ".tallyleaf_progress.json"));
  EXPECT_EQ(read_data_file(book() / "chap01.md"), chapter_before);
  EXPECT_EQ(project_info()["open"], true);

  // A second reset finds nothing left to remove and answers two empty lists. It must not overwrite
  // the first backups.
  Json again = reset("project-data");
  EXPECT_EQ(again, (Json{{"removed", Json::array()}, {"backups", Json::array()}}));
  EXPECT_EQ(read_data_file(book() / ".tallyleaf_history.json.bak"), "[]") << "the first backups stay";
}

TEST_F(ResetsTest, ProjectDataOfTheDemoGivesBackTheDemo) {
  open_demo();
  {
    // The lock guards the demo record while it is changed, and the block releases it before reset
    // is called.
    ServiceLock lock(service_lock());
    demo_record()["excluded"] = Json::array({"chap02-home.md"});
  }
  // The demo's changes live in its in-memory record, so the reset restores demo_project() and
  // makes no backups.
  EXPECT_EQ(reset("project-data"), (Json{{"removed", {"demo project changes"}}, {"backups", Json::array()}}));
  ServiceLock lock(service_lock());
  EXPECT_EQ(demo_record(), demo_project());
}

TEST_F(ResetsTest, TodaysSnapshotIsRemovedWithABackupAndAutosavePauses) {
  open_project(book().string());
  const std::string before = read_data_file(book() / HISTORY_FILE);
  Json out = reset("today-snapshot");
  EXPECT_EQ(out, (Json{{"removed", {"today's snapshot"}}, {"backups", {".tallyleaf_history.json.bak"}}}));
  EXPECT_EQ(read_data_file(book() / ".tallyleaf_history.json.bak"), before);
  EXPECT_EQ(history(), Json::array());
  // Removing today's snapshot also pauses autosave, which the status shows.
  EXPECT_EQ(autosave()["status"], "paused");
  // Once the snapshot is gone, the same reset is refused. After closing, the open-project check is
  // met first.
  EXPECT_EQ(refusal([] { reset("today-snapshot"); }), "There is no snapshot for today.");
  close_project();
  EXPECT_EQ(refusal([] { reset("today-snapshot"); }), "Open a project first.");
}

TEST_F(ResetsTest, TodaysSnapshotOfTheDemoStaysInMemory) {
  open_demo();
  // run_snapshot(false) makes today's snapshot in the demo's memory, and resetting it writes no
  // backup file into the book folder.
  run_snapshot(false);
  EXPECT_EQ(reset("today-snapshot"), (Json{{"removed", {"today's snapshot"}}, {"backups", Json::array()}}));
  EXPECT_FALSE(std::filesystem::exists(book() / ".tallyleaf_history.json.bak"));
}

TEST_F(ResetsTest, SettingsFallBackToTheirDefaultsAndKeepTheFolder) {
  open_book();
  Json cfg = load_cfg();
  cfg["day_start"] = 4;
  cfg["streak_min"] = 900;
  cfg["autosave"] = false;
  cfg["theme"] = "night";
  save_cfg(cfg);
  // The settings reset answers no backups. Afterwards the changed values are back at 0, 250 and
  // enabled, and the theme key is gone, yet the open folder and the recent list stay.
  EXPECT_EQ(reset("settings"), (Json{{"removed", {"settings"}}, {"backups", Json::array()}}));
  cfg = load_cfg();
  EXPECT_EQ(cfg["day_start"], 0);
  EXPECT_EQ(cfg["streak_min"], 250);
  EXPECT_TRUE(autosave_status()["enabled"]);
  EXPECT_FALSE(cfg.contains("theme"));
  EXPECT_EQ(cfg["dir"], book().string());
  EXPECT_EQ(cfg["recent"], Json::array({book().string()}));
}

TEST_F(ResetsTest, RecentAnswersTheEmptyList) {
  open_book();
  // This kind answers only the emptied recent list, not removed and backups, and the current
  // folder is kept.
  EXPECT_EQ(reset("recent"), (Json{{"recent", Json::array()}}));
  EXPECT_EQ(load_cfg()["dir"], book().string());
}

TEST_F(ResetsTest, EverythingRemovesAllAndClosesWithoutSaving) {
  // With no project open, only the settings and the recent folders are removed.
  EXPECT_EQ(reset("everything"), (Json{{"removed", {"settings", "recent folders"}}, {"backups", Json::array()}}));
  open_book();
  Json out = reset("everything");
  EXPECT_EQ(out["removed"].back(), "recent folders");
  // Six entries fit the four project-data files plus the two entries removed without a project,
  // and only those four files get backups.
  EXPECT_EQ(out["removed"].size(), 6u);
  EXPECT_EQ(out["backups"].size(), 4u);
  EXPECT_EQ(project_info()["open"], false);
  // The project closes without saving, so the removed history file is not written back.
  EXPECT_FALSE(std::filesystem::exists(book() / HISTORY_FILE)) << "no closing save writes it back";
  EXPECT_EQ(load_cfg()["recent"], Json::array());
  EXPECT_EQ(load_cfg()["dir"], book().string());
}

TEST_F(ResetsTest, UnknownKindsAreRefused) {
  // Kinds match exactly, so an empty name, a different case, an unknown word and a trailing space
  // are all refused.
  for (const char* kind : {"", "Settings", "history", "everything "}) {
    EXPECT_EQ(refusal([&] { reset(kind); }), "Unknown reset.") << kind;
  }
}

}  // namespace
}  // namespace tallyleaf::app
