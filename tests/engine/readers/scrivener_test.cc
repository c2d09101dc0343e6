/*
 * Tests reading a .scriv project bundle. scrivener_chapters walks the draft folder of the bundle's
 * .scrivx binder and turns its items into chapters with text file paths. gather and
 * find_chapter_files fall back to the bundle only when the folder has no chapter files matching
 * the pattern, and scrivener_bundle picks the most recently modified bundle. Most tests either
 * copy the Novel.scriv fixture into a ReaderScratch folder or write a small binder with binder()
 * and rtf(), then check titles, paths and counts. Malformed, very deep and path-climbing binders
 * must give no chapters, or no texts.
 */
#include "engine/readers/scrivener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/chapters.h"
#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

namespace fs = std::filesystem;
using testing::ReaderScratch;

// A fixture project shared by several tests; tests that change a project work on a copy made by
// copy_novel.
const fs::path kNovel = fs::path(TALLYLEAF_FIXTURES) / "scrivener" / "Novel.scriv";

// A manuscript folder holding a copy of the fixture project.
fs::path copy_novel(const ReaderScratch& dir, const std::string& name = "Novel.scriv") {
  // Copies the whole bundle recursively under the given name, where gather and scrivener_bundle
  // will find it inside the scratch folder.
  fs::copy(kNovel, dir.path() / name, fs::copy_options::recursive);
  return dir.path() / name;
}

// A minimal Rich Text body, so each text file counts exactly the words given.
std::string rtf(const std::string& words) { return "{\\rtf1\\ansi " + words + "}"; }

// A .scrivx binder whose only top-level item is the draft folder; the items passed in become its
// children, and those children become the chapters.
std::string binder(const std::string& draft_children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScrivenerProject><Binder>"
         "<BinderItem ID=\"0\" Type=\"DraftFolder\"><Title>Draft</Title><Children>" +
         draft_children + "</Children></BinderItem></Binder></ScrivenerProject>";
}

// A repeated title gets " (2)", and "Interludes" is still a chapter even though it has no text
// files.
TEST(ScrivenerProject, ChaptersFollowTheDraftFolder) {
  std::vector<ScrivenerChapter> chapters = scrivener_chapters(kNovel);
  std::vector<std::string> titles;
  std::vector<size_t> text_counts;
  for (const auto& c : chapters) {
    titles.push_back(c.title);
    text_counts.push_back(c.texts.size());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Prologue", "Part One", "Chapter", "Chapter (2)",
                                              "Interludes", "Untitled"}));
  EXPECT_EQ(text_counts, (std::vector<size_t>{1, 3, 1, 1, 0, 1}));
  ASSERT_EQ(chapters[1].texts.size(), 3u);
  // Texts are found under Files/Data/<UUID>/content.rtf inside the bundle.
  EXPECT_EQ(chapters[1].texts[2],
            kNovel / "Files/Data/E2A5B9C3-7D1F-4E6A-B0C8-5F3D1A9E4B04/content.rtf");
}

// No *.md file exists, so the folder is read from its project bundle: six chapter rows totalling
// 43 words.
TEST(ScrivenerProject, FolderWithoutChapterFilesIsCountedFromTheProject) {
  ReaderScratch dir;
  copy_novel(dir);
  std::vector<ChapterRow> rows = gather(dir.path(), "*.md");
  ASSERT_EQ(rows.size(), 6u);
  long long total = 0;
  for (const auto& r : rows) total += r.words;
  EXPECT_EQ(total, 43);
  // Project rows carry the chapter title where ordinary rows carry a file name.
  EXPECT_EQ(rows[0].file, "Prologue");
  EXPECT_EQ(rows[0].title, "Prologue");
  EXPECT_EQ(rows[0].words, 7);
  EXPECT_EQ(rows[0].paragraphs, 2);
  EXPECT_EQ(rows[1].words, 20);
  EXPECT_EQ(rows[1].paragraphs, 3);
  // A chapter with no texts still gives a row, with zero words and no warning.
  EXPECT_EQ(rows[4].file, "Interludes");
  EXPECT_EQ(rows[4].words, 0);
  EXPECT_TRUE(rows[4].warnings.empty());
  // Seven is the sum of the texts per chapter: 1+3+1+1+0+1.
  EXPECT_EQ(find_chapter_files(dir.path(), "*.md").size(), 7u);

  // One matching chapter file switches the folder back to ordinary files.
  dir.write("chapter1.md", "Just one file now.");
  // Once chapter1.md exists, the bundle is no longer used at all.
  rows = gather(dir.path(), "*.md");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, "chapter1.md");
  EXPECT_EQ(find_chapter_files(dir.path(), "*.md").size(), 1u);
}

// Exclusion is saved by title, so only "Chapter (2)" goes, and the first "Chapter" keeps its 7
// words.
TEST(ScrivenerProject, ExcludedChapterLeavesItsTwinCounted) {
  ReaderScratch dir;
  copy_novel(dir);
  save_excluded(dir.path(), {"Chapter (2)"});
  std::vector<ChapterRow> rows = gather(dir.path(), "*.md");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].file, "Chapter");
  EXPECT_EQ(rows[2].words, 7);
  // Called with false, true, gather returns excluded rows as well, flagged, so all six appear
  // again.
  std::vector<ChapterRow> all = gather(dir.path(), "*.md", false, true);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_TRUE(all[3].excluded);
  EXPECT_FALSE(all[2].excluded);
}

// A bundle's age is its own modification time. A dot-prefixed bundle and an empty .scriv folder
// are passed over even when they are the newest. The extension matches in any letter case, as
// "Newer.SCRIV" shows.
TEST(ScrivenerProject, BundleModifiedLastIsUsed) {
  ReaderScratch dir;
  // An empty folder and a missing folder both give no bundle.
  EXPECT_EQ(scrivener_bundle(dir.path()), std::nullopt);
  fs::path older = copy_novel(dir, "Older.scriv");
  fs::path newer = copy_novel(dir, "Newer.SCRIV");
  fs::copy(kNovel, dir.path() / ".Hidden.scriv", fs::copy_options::recursive);
  fs::create_directory(dir.path() / "Empty.scriv");
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(older, now - std::chrono::hours(2));
  fs::last_write_time(newer, now - std::chrono::hours(1));
  fs::last_write_time(dir.path() / ".Hidden.scriv", now);
  fs::last_write_time(dir.path() / "Empty.scriv", now);
  EXPECT_EQ(scrivener_bundle(dir.path()), newer);
  // Once older is as new as the skipped folders, it wins.
  fs::last_write_time(older, now);
  EXPECT_EQ(scrivener_bundle(dir.path()), older);
  EXPECT_EQ(scrivener_bundle(dir.path() / "missing"), std::nullopt);
}

// Items keyed only by ID read Files/Docs/<ID>.rtf. " NO " with spaces and capitals still excludes
// Two. Three also has a UUID, so its Files/Data copy is read instead, giving 4 words rather than
// 2.
TEST(ScrivenerProject, OlderProjectsKeepTextsUnderDocs) {
  ReaderScratch dir;
  fs::path bundle = dir.path() / "Old.scriv";
  dir.write("Old.scriv/Old.scrivx",
            binder("<BinderItem ID=\"3\" Type=\"Text\"><Title>One</Title></BinderItem>"
                   "<BinderItem ID=\"4\" Type=\"Text\"><Title>Two</Title><MetaData>"
                   "<IncludeInCompile> NO </IncludeInCompile></MetaData></BinderItem>"
                   "<BinderItem ID=\"5\" UUID=\"AB\" Type=\"Text\"><Title>Three</Title>"
                   "</BinderItem>"));
  dir.write("Old.scriv/Files/Docs/3.rtf", rtf("Old style text"));
  dir.write("Old.scriv/Files/Docs/4.rtf", rtf("Left out"));
  dir.write("Old.scriv/Files/Docs/5.rtf", rtf("Docs copy"));
  dir.write("Old.scriv/Files/Data/AB/content.rtf", rtf("Data copy wins here"));
  std::vector<ChapterRow> rows = gather(dir.path(), "*.txt");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file, "One");
  EXPECT_EQ(rows[0].words, 3);
  EXPECT_EQ(rows[1].file, "Three");
  EXPECT_EQ(rows[1].words, 4);
  // With no UUID and no Docs file for ID 9, there is no path.
  EXPECT_EQ(detail::scriv_text_path(bundle, "", "9"), std::nullopt);
}

// Each binder must give an empty chapter list rather than an exception: unclosed tags, no draft
// folder, a DOCTYPE with an entity declaration, and 100,000 nested items.
TEST(ScrivenerProject, DamagedOrHostileBindersGiveNoChapters) {
  ReaderScratch dir;
  const std::vector<std::pair<const char*, std::string>> binders = {
      {"malformed", "<ScrivenerProject><Binder><BinderItem Type=\"DraftFolder\">"},
      {"no_draft", "<ScrivenerProject><Binder><BinderItem Type=\"Folder\"><Children>"
                   "<BinderItem ID=\"1\" Type=\"Text\"/></Children></BinderItem></Binder>"
                   "</ScrivenerProject>"},
      {"doctype", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><ScrivenerProject/>"},
      {"deep", [] {
         std::string s = "<ScrivenerProject><Binder><BinderItem Type=\"DraftFolder\"><Children>";
         for (int i = 0; i < 100'000; ++i) s += "<BinderItem ID=\"1\" Type=\"Text\"><Children>";
         for (int i = 0; i < 100'000; ++i) s += "</Children></BinderItem>";
         return s + "</Children></BinderItem></Binder></ScrivenerProject>";
       }()},
  };
  for (const auto& [name, xml] : binders) {
    fs::path bundle = dir.path() / (std::string(name) + ".scriv");
    // Each binder gets its own bundle, so one case cannot read another case's project file.
    dir.write(fs::path(std::string(name) + ".scriv") / "p.scrivx", xml);
    EXPECT_TRUE(scrivener_chapters(bundle).empty()) << name;
  }
}

// The UUID climbs from Files/Data up to the scratch folder, where outside/content.rtf does exist,
// and the ID also holds "..". The chapter is still kept, but with no texts.
TEST(ScrivenerProject, TextPathsNeverLeaveTheBundle) {
  ReaderScratch dir;
  dir.write("outside/content.rtf", rtf("Outside words"));
  dir.write("P.scriv/Files/Data/x.rtf", rtf("Sneaky"));
  dir.write("P.scriv/P.scrivx",
            binder("<BinderItem UUID=\"../../../outside\" ID=\"../x\" Type=\"Text\">"
                   "<Title>Escape</Title></BinderItem>"));
  std::vector<ScrivenerChapter> chapters = scrivener_chapters(dir.path() / "P.scriv");
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_TRUE(chapters[0].texts.empty());
}

// Only top-level draft items become chapters. Part takes its own text and its descendants in
// depth-first order A, B, C, F, while the excluded folder D drops E along with itself. The last
// two items, one with no title and one with an empty title, become "Untitled" and "Untitled (2)".
TEST(ScrivenerProject, NestedItemsComeDepthFirstAndAnExcludedFolderTakesItsContents) {
  ReaderScratch dir;
  dir.write("N.scriv/N.scrivx",
            binder("<BinderItem UUID=\"A\" Type=\"Folder\"><Title>Part</Title><Children>"
                   "<BinderItem UUID=\"B\" Type=\"Text\"><Title>b</Title><Children>"
                   "<BinderItem UUID=\"C\" Type=\"Text\"><Title>c</Title></BinderItem>"
                   "</Children></BinderItem>"
                   "<BinderItem UUID=\"D\" Type=\"Folder\"><Title>d</Title><MetaData>"
                   "<IncludeInCompile>No</IncludeInCompile></MetaData><Children>"
                   "<BinderItem UUID=\"E\" Type=\"Text\"><Title>e</Title></BinderItem>"
                   "</Children></BinderItem>"
                   "<BinderItem UUID=\"F\" Type=\"Text\"><Title>f</Title></BinderItem>"
                   "</Children></BinderItem>"
                   "<BinderItem Type=\"Text\"/><BinderItem Type=\"Text\"><Title/></BinderItem>"));
  for (const char* u : {"A", "B", "C", "D", "E", "F"}) {
    // Every item, folders included, gets a content file holding its own letter, so D and E are
    // left out by exclusion, not because a file is missing.
    dir.write(fs::path("N.scriv/Files/Data") / u / "content.rtf", rtf(u));
  }
  fs::path data = dir.path() / "N.scriv/Files/Data";
  std::vector<ScrivenerChapter> chapters = scrivener_chapters(dir.path() / "N.scriv");
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].texts,
            (std::vector<fs::path>{data / "A/content.rtf", data / "B/content.rtf",
                                   data / "C/content.rtf", data / "F/content.rtf"}));
  EXPECT_EQ(chapters[1].title, "Untitled");
  EXPECT_EQ(chapters[2].title, "Untitled (2)");
}

}  // namespace
}  // namespace tallyleaf
