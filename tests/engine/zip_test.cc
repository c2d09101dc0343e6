/*
 * Tests ZipArchive on archives written by write_zip_archive, some then altered by
 * set_declared_size so that their headers claim a wrong uncompressed size. The tests cover
 * exact-name lookup, whole reads, and the stored-then-inflate path with reused buffers. They also
 * cover files that are not archives, caps applied from the declared size alone, sizes that
 * understate the data, and encrypted members.
 */
#include "engine/zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "support/office_files.h"

namespace tallyleaf {
namespace {

using testing::OfficeScratch;
using testing::set_declared_size;
using testing::write_zip_archive;

TEST(ZipMembers, ReadsMembersInArchiveOrder) {
  OfficeScratch dir;
  auto path = dir.path() / "a.zip";
  write_zip_archive(path, {{"b.txt", "bee"}, {"a/x.xml", "<x/>"}, {"empty", ""}});
  ZipArchive zip(path);
  EXPECT_EQ(zip.names(), (std::vector<std::string>{"b.txt", "a/x.xml", "empty"}));
  EXPECT_TRUE(zip.has("a/x.xml"));
  // Lookup is by exact name, so the same path in other letter case is absent.
  EXPECT_FALSE(zip.has("A/X.XML"));
  EXPECT_EQ(zip.read("b.txt"), "bee");
  EXPECT_EQ(zip.read("empty"), "");
  EXPECT_EQ(zip.declared_size("a/x.xml"), 4u);
  // A missing member gives an empty optional here, while reading it throws.
  EXPECT_FALSE(zip.declared_size("missing").has_value());
  EXPECT_THROW(zip.read("missing"), ReadError);
}

// One Stored and one string are reused across parts: small after big shows that no leftover bytes
// survive, empty shows a cleared buffer, and big again shows regrowth.
TEST(ZipMembers, BuffersReusedFromPartToPartHoldExactlyEachMember) {
  OfficeScratch dir;
  auto path = dir.path() / "parts.zip";
  const std::string big(100'000, 'b');
  write_zip_archive(path, {{"big.xml", big}, {"small.xml", "<s/>"}, {"empty", ""}});
  ZipArchive zip(path);
  ZipArchive::Stored member;
  std::string out;
  for (const auto& [name, expected] :
       std::vector<std::pair<std::string, std::string>>{
           {"big.xml", big}, {"small.xml", "<s/>"}, {"empty", ""}, {"big.xml", big}}) {
    zip.stored(name, MAX_PART_BYTES, member);
    zip.inflate(member, out);
    EXPECT_EQ(out, expected) << name;
    EXPECT_EQ(zip.read(name), expected) << name;
  }
  // A member whose stored bytes lie is read again the slow way, which names the damage.
  auto liar = dir.path() / "liar.zip";
  write_zip_archive(liar, {{"part.xml", std::string(5000, 'a')}});
  // The archive now claims 100 bytes for a member that really holds 5000.
  set_declared_size(liar, "part.xml", 100);
  ZipArchive lying(liar);
  lying.stored("part.xml", MAX_PART_BYTES, member);
  EXPECT_THROW(lying.inflate(member, out), ReadError);
}

TEST(ZipMembers, FilesThatAreNotArchives) {
  OfficeScratch dir;
  for (const std::string& bytes : {std::string(), std::string("plain text, not a zip"),
                                   std::string("PK\x03\x04 truncated", 15)}) {
    auto path = dir.write("x.docx", bytes);
    EXPECT_THROW(ZipArchive zip(path), NotZipError) << bytes.size();
  }
  // A missing file fails in the filesystem layer, before any archive check.
  EXPECT_THROW(ZipArchive zip(dir.path() / "missing.docx"), std::filesystem::filesystem_error);
}

TEST(ZipMembers, DeclaredSizeOverTheCapIsRefusedBeforeReading) {
  OfficeScratch dir;
  auto path = dir.path() / "big.zip";
  write_zip_archive(path, {{"part.xml", std::string(1000, 'a')}});
  // 500u << 20 is 524,288,000 bytes; only the headers change, and the member still holds 1000
  // bytes.
  set_declared_size(path, "part.xml", 500u << 20);  // 500 MiB claimed
  ZipArchive zip(path);
  try {
    zip.read("part.xml");
    FAIL();
  } catch (const UnreadableError& e) {
    EXPECT_STREQ(e.what(), "This file is too large to read safely.");
  }
  // A caller's own smaller cap works the same way.
  ZipArchive again(path);
  EXPECT_THROW(again.read("part.xml", 10), UnreadableError);
}

TEST(ZipMembers, LyingDeclaredSizeStopsAtTheDeclaredSize) {
  OfficeScratch dir;
  auto path = dir.path() / "liar.zip";
  // 16 MiB of zeros deflates to a few KiB; the archive claims 1,000 bytes.
  write_zip_archive(path, {{"bomb.xml", std::string(16u << 20, '\0')}});
  // 16u << 20 is 16,777,216 zero bytes against a claim of 1000, so the read throws instead of
  // returning the whole output.
  set_declared_size(path, "bomb.xml", 1000);
  ZipArchive zip(path);
  try {
    zip.read("bomb.xml");
    FAIL();
  } catch (const ReadError& e) {
    EXPECT_EQ(e.kind(), "damaged ZIP");
    EXPECT_NE(std::string(e.what()).find("more"), std::string::npos) << e.what();
  }
}

TEST(ZipMembers, EncryptedMembersCountAsUnopenable) {
  OfficeScratch dir;
  auto path = dir.path() / "locked.docx";
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  static const char kXml[] = "<w:document/>";
  zip_int64_t index =
      zip_file_add(z, "word/document.xml", zip_source_buffer(z, kXml, sizeof kXml - 1, 0), 0);
  ASSERT_GE(index, 0);
  // If this libzip refuses AES-256, the archive is discarded unwritten and the test is skipped
  // rather than failed.
  if (zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0) {
    zip_discard(z);
    GTEST_SKIP() << "this libzip cannot write encrypted members";
  }
  ASSERT_EQ(zip_close(z), 0);
  ZipArchive zip(path);
  // An encrypted member is reported as NotZipError, the same kind of error as a file that is not
  // an archive.
  EXPECT_THROW(zip.read("word/document.xml"), NotZipError);
}

}  // namespace
}  // namespace tallyleaf
