#include "engine/readers/legacy_word.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/chapters.h"
#include "engine/process.h"
#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

using namespace std::chrono_literals;
using testing::EnvOverride;
using testing::ReaderScratch;

const std::filesystem::path kFixtures = std::filesystem::path(TALLYLEAF_FIXTURES) / "legacy_word";

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of a fixture in a fresh folder, so the document cache sees a new file.
std::filesystem::path fixture_copy(const ReaderScratch& dir, const char* name) {
  return dir.write(name, slurp(kFixtures / name));
}

TEST(LegacyWordReader, AntiwordConvertsADocument) {
  ASSERT_TRUE(find_program("antiword")) << "antiword is installed by the set-up";
  ReaderScratch dir;
  auto doc = read_document(fixture_copy(dir, "lighthouse.doc"));
  EXPECT_TRUE(doc->warnings.empty());
  EXPECT_EQ(doc->words, 137);
  EXPECT_EQ(doc->title, "The Lighthouse");
}

TEST(LegacyWordReader, HyphenatedWordAtTheLineWrapCountsOnce) {
  // Wrapped at 76 columns, antiword would print "sea-" and "green" on two
  // lines, and the two halves would count as two words.
  ASSERT_TRUE(find_program("antiword")) << "antiword is installed by the set-up";
  ReaderScratch dir;
  auto doc = read_document(fixture_copy(dir, "hyphen.doc"));
  EXPECT_TRUE(doc->warnings.empty());
  EXPECT_EQ(doc->words, 84) << doc->text;
  EXPECT_EQ(count_words(slurp(kFixtures / "hyphen.txt")), 84);
  EXPECT_NE(doc->text.find("sea-green"), std::string::npos) << doc->text;
  EXPECT_EQ(doc->paragraphs, 4);
}

TEST(LegacyWordReader, ConverterThatFailsIsPassedOverForTheNext) {
  // antiword refuses a document this small; catdoc then converts it.
  ASSERT_TRUE(find_program("antiword") && find_program("catdoc"));
  ReaderScratch dir;
  auto doc = read_document(fixture_copy(dir, "tiny.doc"));
  EXPECT_EQ(doc->words, 5) << doc->text;
  EXPECT_EQ(doc->paragraphs, 2) << doc->text;
  EXPECT_EQ(doc->title, "Short note");
}

TEST(LegacyWordReader, NoConverterGivesTheAdvice) {
  ReaderScratch dir;
  auto path = fixture_copy(dir, "lighthouse.doc");
  EnvOverride empty_path("PATH", "");
  auto doc = read_document(path);
  EXPECT_EQ(doc->words, 0);
  ASSERT_EQ(doc->warnings.size(), 1u);
  EXPECT_EQ(doc->warnings[0],
            "TallyLeaf can't read old .doc files on this computer. Open the file in Word and use "
            "Save As > .docx, then count that (or install LibreOffice, which TallyLeaf can use).");
  EXPECT_THROW(doc_to_text(path), UnreadableError);
}

TEST(LegacyWordReader, ConvertersAreTriedInOrderWithTheirArguments) {
  ReaderScratch bin, dir;
  auto log = bin.path() / "calls.log";
  // textutil fails, antiword prints only blank lines (a failure), catdoc
  // gives the text.
  bin.script("textutil", "echo \"textutil $*\" >> " + log.string() + "\nexit 1\n");
  bin.script("antiword", "echo \"antiword $*\" >> " + log.string() + "\nprintf '\\n  \\n\\n'\n");
  bin.script("catdoc",
             "echo \"catdoc $*\" >> " + log.string() + "\nprintf 'Stand-in words here\\n'\n");
  auto path = dir.write("old.doc", "not really a document");
  EnvOverride only_stand_ins("PATH", bin.path().string());
  EXPECT_EQ(doc_to_text(path), "Stand-in words here\n");
  EXPECT_EQ(slurp(log), "textutil -convert txt -encoding UTF-8 -stdout " + path.string() +
                            "\nantiword -m UTF-8.txt -w 0 " + path.string() + "\ncatdoc -d utf-8 " +
                            path.string() + "\n");
}

TEST(LegacyWordReader, TextutilOnTheSearchPathConvertsFirst) {
  // Wherever textutil is found, it converts and the others never start.
  ReaderScratch bin, dir;
  auto log = bin.path() / "calls.log";
  bin.script("textutil", "echo textutil >> " + log.string() + "\necho 'Converted by textutil'\n");
  bin.script("antiword", "echo antiword >> " + log.string() + "\necho wrong\n");
  bin.script("catdoc", "echo catdoc >> " + log.string() + "\necho wrong\n");
  bin.script("soffice", "echo soffice >> " + log.string() + "\n");
  auto path = dir.write("first.doc", "old");
  EnvOverride only_stand_ins("PATH", bin.path().string());
  auto doc = read_document(path);
  EXPECT_EQ(doc->words, 3);
  EXPECT_EQ(doc->title, "Converted by textutil");
  EXPECT_EQ(slurp(log), "textutil\n");
}

TEST(LegacyWordReader, ConversionRunsOncePerChangeOfTheFile) {
  ReaderScratch bin, dir;
  auto log = bin.path() / "calls.log";
  bin.script("antiword", "echo x >> " + log.string() + "\necho 'Counted once'\n");
  auto path = dir.write("once.doc", "version one");
  EnvOverride only_stand_ins("PATH", bin.path().string());
  EXPECT_EQ(read_document(path)->words, 2);
  EXPECT_EQ(read_document(path)->words, 2);
  EXPECT_EQ(slurp(log), "x\n");
  dir.write("once.doc", "version two, longer");  // a new size: a new cache key
  EXPECT_EQ(read_document(path)->words, 2);
  EXPECT_EQ(slurp(log), "x\nx\n");
}

TEST(LegacyWordReader, RunGivesNothingForFailuresAndRepairsBadText) {
  EXPECT_EQ(detail::run({"sh", "-c", "printf 'words'; exit 1"}, 5s), std::nullopt);
  EXPECT_EQ(detail::run({"sh", "-c", "printf ' \\n\\t\\n'"}, 5s), std::nullopt);
  EXPECT_EQ(detail::run({"sh", "-c", "sleep 5; echo late"}, 200ms), std::nullopt);
  EXPECT_EQ(detail::run({"tallyleaf-no-such-converter"}, 5s), std::nullopt);
  EXPECT_EQ(detail::run({"printf", "caf\\351"}, 5s), "caf\uFFFD");
}

TEST(LegacyWordReader, OfficeSuiteGetsAFreshProfileAndItsFolderIsRemoved) {
  ReaderScratch bin, dir, tmp;
  auto log = bin.path() / "calls.log";
  // A stand-in suite that logs its arguments, leaves the text file where it
  // was told to, and then reports failure: only the file counts.
  bin.script("soffice", "printf '%s\\n' \"$@\" > " + log.string() +
                            "\nname=${7##*/}\nprintf 'Converted by the suite\\n' > \"$6/${name%.*}.txt\"\n"
                            "exit 1\n");
  auto path = dir.write("my.chapter.doc", "old");
  EnvOverride only_stand_ins("PATH", bin.path().string());
  EnvOverride private_tmp("TMPDIR", tmp.path().string());
  EXPECT_EQ(doc_to_text(path), "Converted by the suite\n");
  std::string args = slurp(log);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = args.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(args.substr(at, nl - at));
  }
  ASSERT_EQ(lines.size(), 7u) << args;
  EXPECT_TRUE(lines[0].starts_with("-env:UserInstallation=file://" + tmp.path().string() + "/"))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("/profile")) << lines[0];
  EXPECT_EQ(lines[1], "--headless");
  EXPECT_EQ(lines[2], "--convert-to");
  EXPECT_EQ(lines[3], "txt:Text");
  EXPECT_EQ(lines[4], "--outdir");
  EXPECT_TRUE(lines[5].starts_with(tmp.path().string() + "/")) << lines[5];
  EXPECT_EQ(lines[6], path.string());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // A suite that leaves no file gives nothing, and still leaves nothing behind.
  bin.script("soffice", "exit 0\n");
  EXPECT_THROW(doc_to_text(path), UnreadableError);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(LegacyWordReader, OfficeSuiteConvertsWhenTheOthersFail) {
  auto suite = detail::soffice();
  if (!suite) GTEST_SKIP() << "the office suite is not installed";
  ReaderScratch bin, dir;
  // Stand-ins that fail come first on the search path, so the chain reaches the suite.
  bin.script("antiword", "exit 1\n");
  bin.script("catdoc", "exit 1\n");
  bin.script("textutil", "exit 1\n");
  auto path = fixture_copy(dir, "lighthouse.doc");
  const char* old = std::getenv("PATH");
  EnvOverride failing_first("PATH", bin.path().string() + ":" + (old ? old : "/usr/bin:/bin"));
  ReaderScratch tmp;  // the conversion's own folder goes here, and must be gone afterwards
  EnvOverride private_tmp("TMPDIR", tmp.path().string());
  auto doc = read_document(path);
  EXPECT_TRUE(doc->warnings.empty()) << doc->warnings[0];
  EXPECT_EQ(doc->words, 137);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the conversion folder is always removed";
}

}  // namespace
}  // namespace tallyleaf
