// The folder browser's listing, the chapter suggestions and the pattern preview.
#include "app/services/browse.h"

#include <gtest/gtest.h>

#include "app/platform/platform.h"
#include "support/app_fixture.h"

namespace tallyleaf::testing {
namespace {

class BrowseTest : public AppTest {};

// Shelf holds two books, a hidden .git folder, node_modules and one chapter of its own; the
// listing drops .git and keeps three folders in name order, each with its chapter count.
TEST_F(BrowseTest, ListsVisibleSubFoldersByNameWithTheirChapterCounts) {
  make_book("Shelf/beta", 2);
  make_book("Shelf/Alpha", 1);
  std::filesystem::create_directories(work_.path() / "Shelf" / ".git");
  std::filesystem::create_directories(work_.path() / "Shelf" / "node_modules");
  work_.write("Shelf/chap01.md", "one");
  Json listing = app::list_dir((work_.path() / "Shelf").string());
  EXPECT_EQ(listing["path"], (work_.path() / "Shelf").string());
  EXPECT_EQ(listing["parent"], work_.path().string());
  // Only Shelf/chap01.md matches the default pattern at this level; the books' chapters sit one
  // folder down.
  EXPECT_EQ(listing["chapters"], 1);
  EXPECT_EQ(listing["pattern"], "chap*.md");
  ASSERT_EQ(listing["dirs"].size(), 3u);
  EXPECT_EQ(listing["dirs"][0]["name"], "Alpha");
  EXPECT_EQ(listing["dirs"][1]["name"], "beta");
  EXPECT_EQ(listing["dirs"][1]["chapters"], 2);
  EXPECT_EQ(listing["dirs"][2]["name"], "node_modules");  // the browser shows every visible folder
}

TEST_F(BrowseTest, FallsBackToHomeAndKnowsTheRoot) {
  const std::string home = platform::home_folder().string();
  Json cfg = app::load_cfg();
  // The saved folder no longer exists, so an empty request cannot fall back to it and goes to the
  // home folder.
  cfg["dir"] = (work_.path() / "gone").string();
  app::save_cfg(cfg);
  EXPECT_EQ(app::list_dir("")["path"], home);
  EXPECT_EQ(app::list_dir((work_.path() / "no-such").string())["path"], home);
  // The root has no parent, so parent comes back null.
  EXPECT_EQ(app::list_dir("/")["parent"], nullptr);
}

TEST_F(BrowseTest, SuggestionsSearchTwoLevelsMostChaptersFirst) {
  make_book("Top/A", 3);
  make_book("Top/B/Inner", 12);
  make_book("Top/C/D/TooDeep", 20);
  // Top/build has the most chapters yet is left out, and Top/C/D/TooDeep is three levels down, so
  // two results remain, 12 chapters before 3.
  make_book("Top/build", 30);
  Json found = app::chapter_folders_below(work_.path() / "Top", "chap*.md");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["name"], "B/Inner");
  EXPECT_EQ(found[0]["chapters"], 12);
  EXPECT_EQ(found[1]["name"], "A");
}

TEST_F(BrowseTest, ThePatternPreviewCountsInTheOpenFolderOnly) {
  // With nothing open there is no folder to count in, so count is null.
  EXPECT_EQ(app::match_pattern("*.md"), Json({{"count", nullptr}}));
  auto book = make_book("Book", 6);
  work_.write("Book/notes.txt", "plain");
  work_.write("Book/cover.pages", "x");
  app::open_project(book.string());
  Json preview = app::match_pattern(" *.md ");
  EXPECT_EQ(preview["count"], 6);
  // Six chapters match but the sample stops at the first four by name.
  EXPECT_EQ(preview["sample"], Json::array({"chap01.md", "chap02.md", "chap03.md", "chap04.md"}));
  EXPECT_EQ(preview["others"][0]["ext"], ".txt");
  // Under * the .pages file matches yet is listed as skipped.
  EXPECT_EQ(app::match_pattern("*")["skipped"][0]["ext"], ".pages");
  EXPECT_EQ(app::match_pattern("   "), Json({{"count", nullptr}}));
  app::open_demo();
  EXPECT_EQ(app::match_pattern("*.md"), Json({{"count", nullptr}}));
}

}  // namespace
}  // namespace tallyleaf::testing
