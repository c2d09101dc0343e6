// The streaming Word and OpenDocument readers against the tree-walking
// readers they replaced (tests/support/reference_readers.h), record by record
// and failure by failure: over the real fixtures, the committed fuzz inputs,
// generated documents that mix every element the rules name, and the same
// documents damaged byte by byte. Also the pieces the streaming readers rely
// on: whole-member inflation and the remembered heading styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/readers/office_open_xml.h"
#include "engine/readers/opendocument.h"
#include "engine/text.h"
#include "engine/zip.h"
#include "support/office_files.h"
#include "support/reference_readers.h"

namespace tallyleaf {
namespace {

namespace fs = std::filesystem;
using testing::OfficeScratch;
using testing::set_declared_size;
using testing::write_zip_archive;
using Reader = std::function<DocumentRecord(const fs::path&, bool)>;

// What a reader made of a file: the record's fields, or the failure.
std::string outcome(const Reader& read, const fs::path& path, bool headings) {
  // The string joins the text, the title, the ignored count and the number of warnings, so two
  // readers agree only when all four match; the warning wording is not compared. Each failure type
  // gets its own prefix, so failing in a different way also counts as a difference. Any other
  // exception leaves this function and fails the test.
  try {
    DocumentRecord r = read(path, headings);
    return "text=" + r.text + "\ntitle=" + (r.title ? *r.title : "<none>") +
           "\nignored=" + std::to_string(r.ignored) + "\nwarnings=" + std::to_string(r.warnings.size());
  } catch (const UnreadableError& e) {
    return std::string("unreadable: ") + e.what();
  } catch (const NotZipError& e) {
    return std::string("not a zip: ") + e.what();
  } catch (const ReadError& e) {
    return "read error: " + e.kind() + ": " + e.what();
  }
}

// Both settings of count_headings give the same outcome from both readers.
void expect_same(const Reader& streaming, const Reader& reference, const fs::path& path,
                 const std::string& label) {
  // Each file is read four times, once per reader and setting, and the label names the setting
  // that differed.
  for (bool headings : {false, true}) {
    EXPECT_EQ(outcome(streaming, path, headings), outcome(reference, path, headings))
        << label << (headings ? " (headings counted)" : "");
  }
}

// These wrappers give the streaming readers the same signature as the reference readers, with the
// headings flag passed explicitly.
const Reader kDocx = [](const fs::path& p, bool h) { return read_docx(p, h); };
const Reader kOdt = [](const fs::path& p, bool h) { return read_odt(p, h); };
const Reader kFodt = [](const fs::path& p, bool h) { return read_fodt(p, h); };
const Reader kRefDocx = testing::reference_read_docx;
const Reader kRefOdt = testing::reference_read_odt;
const Reader kRefFodt = testing::reference_read_fodt;

// ---------------------------------------------------------------- generators

const char* const kWords[] = {"the", "lamp", "don't", "well-known", " ", "  ", "river", "&amp;",
                              "caf\xC3\xA9", "\t", "a\xE2\x80\x94" "b", "x", "night"};

// Glues zero to three tokens with no separator, so tokens merge into longer words, and
// whitespace-only runs and entities land inside text.
std::string words(std::mt19937& rng) {
  std::string s;
  for (int n = static_cast<int>(rng() % 4); n > 0; --n) s += kWords[rng() % std::size(kWords)];
  return s;
}

// Random WordprocessingML content `depth` levels deep at most.
std::string word_content(std::mt19937& rng, int depth) {
  // Style ids in mixed letter cases: some are defined in word_styles with names and basedOn links,
  // and some are never defined.
  static const char* const kStyles[] = {"Heading1", "heading2", "TITLE", "Custom1", "Custom2",
                                        "Quote", "Based", "Loop"};
  // Outline levels that are valid, at the edge, padded with a zero, not numeric, or empty.
  static const char* const kLevels[] = {"0", "1", "8", "9", "00", "x", ""};
  std::string s;
  for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
    // At depth 0 only cases 0 to 8 are picked, and none of them recurse, so nesting stops;
    // word_package starts at depth 5.
    int pick = static_cast<int>(rng() % (depth > 0 ? 22 : 9));
    auto val = [&](const char* v) { return std::string(" w:val=\"") + v + "\""; };
    switch (pick) {
      case 0: s += "<w:t>" + words(rng) + "</w:t>"; break;
      // An element inside w:t, mixing markup into the text content.
      case 1: s += "<w:t xml:space=\"preserve\">" + words(rng) + "<w:b/>" + words(rng) + "</w:t>"; break;
      case 2: s += "<w:delText>" + words(rng) + "</w:delText>"; break;
      case 3: s += "<w:tab/>"; break;
      case 4: s += rng() % 2 ? "<w:br/>" : "<w:cr/>"; break;
      case 5: s += "<w:noBreakHyphen/>"; break;
      case 6: s += "<w:instrText>PAGE " + words(rng) + "</w:instrText>"; break;
      case 7: s += words(rng); break;
      // The same local name under the s prefix, the second WordprocessingML namespace bound in
      // kWordRoot.
      case 8: s += "<s:t>" + words(rng) + "</s:t>"; break;
      case 9: s += "<w:p>" + word_content(rng, depth - 1) + "</w:p>"; break;
      case 10:
        // Paragraph properties with a random pStyle, sometimes an outline level, sometimes an
        // empty pStyle, and sometimes a second pPr after the content.
        s += "<w:p><w:pPr>" + (rng() % 3 ? "<w:pStyle" + val(kStyles[rng() % 8]) + "/>" : "") +
             (rng() % 3 == 0 ? "<w:outlineLvl" + val(kLevels[rng() % 7]) + "/>" : "") +
             (rng() % 5 == 0 ? "<w:pStyle/>" : "") + "</w:pPr>" + word_content(rng, depth - 1) +
             (rng() % 4 == 0 ? "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" : "") + "</w:p>";
        break;
      case 11: s += "<w:r>" + word_content(rng, depth - 1) + "</w:r>"; break;
      // Text placed inside run properties instead of in the run itself.
      case 12: s += "<w:r><w:rPr><w:t>hidden</w:t></w:rPr>" + word_content(rng, depth - 1) + "</w:r>"; break;
      case 13: s += "<w:del>" + word_content(rng, depth - 1) + "</w:del>"; break;
      case 14: s += "<w:moveFrom>" + word_content(rng, depth - 1) + "</w:moveFrom>"; break;
      case 15: s += "<w:ins>" + word_content(rng, depth - 1) + "</w:ins>"; break;
      case 16:
        // Both the Choice branch and the Fallback branch hold generated content.
        s += "<mc:AlternateContent><mc:Choice>" + word_content(rng, depth - 1) +
             "</mc:Choice><mc:Fallback>" + word_content(rng, depth - 1) + "</mc:Fallback></mc:AlternateContent>";
        break;
      case 17:
        s += "<w:sdt><w:sdtPr><w:t>alias</w:t></w:sdtPr><w:sdtContent>" + word_content(rng, depth - 1) +
             "</w:sdtContent></w:sdt>";
        break;
      case 18: s += "<w:tbl><w:tr><w:tc>" + word_content(rng, depth - 1) + "</w:tc></w:tr></w:tbl>"; break;
      // An element in an unrelated namespace, with WordprocessingML content inside it.
      case 19: s += "<x:other>" + word_content(rng, depth - 1) + "</x:other>"; break;
      // A paragraph styled Title under the s prefix.
      case 20: s += "<s:p><s:pPr><s:pStyle s:val=\"Title\"/></s:pPr>" + word_content(rng, depth - 1) + "</s:p>"; break;
      default: s += "<w:txbxContent>" + word_content(rng, depth - 1) + "</w:txbxContent>"; break;
    }
  }
  return s;
}

// Namespace declarations put on every generated root, so the w, s, mc and x prefixes resolve in
// each part.
constexpr const char* kWordRoot =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:s=\"http://purl.oclc.org/ooxml/wordprocessingml/main\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:x=\"urn:example:other\"";

// Up to seven styles. Their ids repeat, so duplicate definitions occur, and basedOn can name the
// style itself or form a cycle.
std::string word_styles(std::mt19937& rng) {
  static const char* const kIds[] = {"Custom1", "Custom2", "Based", "Loop", "Quote", "Heading1"};
  static const char* const kNames[] = {"heading 3", "Heading4", "title", "Body", "subtitle x", "HEADING 1"};
  std::string s = std::string("<w:styles") + kWordRoot + ">";
  for (int n = static_cast<int>(rng() % 8); n > 0; --n) {
    // One style in five is a character style.
    std::string type = rng() % 5 ? "paragraph" : "character";
    s += "<w:style w:type=\"" + type + "\" w:styleId=\"" + kIds[rng() % 6] + "\">";
    if (rng() % 2) s += std::string("<w:name w:val=\"") + kNames[rng() % 6] + "\"/>";
    if (rng() % 2) s += std::string("<w:basedOn w:val=\"") + kIds[rng() % 6] + "\"/>";
    // Outline level 1 or 9 set in the style's own paragraph properties.
    if (rng() % 3 == 0) s += std::string("<w:pPr><w:outlineLvl w:val=\"") + (rng() % 2 ? "1" : "9") + "\"/></w:pPr>";
    // Sometimes a whole style is nested inside another one.
    if (rng() % 6 == 0) s += "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"title\"/></w:style>";
    s += "</w:style>";
  }
  return s + "</w:styles>";
}

// document.xml is always present; styles, one notes part and comments are each added with even
// odds.
std::vector<testing::ZipMember> word_package(std::mt19937& rng) {
  std::vector<testing::ZipMember> parts;
  parts.push_back({"word/document.xml", std::string("<w:document") + kWordRoot + "><w:body>" +
                                            word_content(rng, 5) + "</w:body></w:document>"});
  if (rng() % 2) parts.push_back({"word/styles.xml", word_styles(rng)});
  if (rng() % 2) {
    std::string notes = std::string("<w:footnotes") + kWordRoot + ">";
    static const char* const kTypes[] = {"separator", "continuationSeparator", "normal", "continuationNotice"};
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
      // Footnotes of every type, including both separator kinds.
      notes += std::string("<w:footnote w:type=\"") + kTypes[rng() % 4] + "\">" + word_content(rng, 4) + "</w:footnote>";
    }
    // A paragraph placed directly under the root, outside any footnote.
    if (rng() % 3 == 0) notes += "<w:p><w:r><w:t>loose</w:t></w:r></w:p>";
    // The part name alternates between footnotes and endnotes, while the root element stays
    // w:footnotes.
    parts.push_back({rng() % 2 ? "word/footnotes.xml" : "word/endnotes.xml", notes + "</w:footnotes>"});
  }
  if (rng() % 2) {
    parts.push_back({"word/comments.xml", std::string("<w:comments") + kWordRoot + "><w:comment>" +
                                              word_content(rng, 3) + "</w:comment></w:comments>"});
  }
  return parts;
}

// Random OpenDocument body content.
std::string odf_content(std::mt19937& rng, int depth) {
  // Counts with spaces, signs, a non-number, and 99999999999, which is above both 2^31 and 2^32.
  static const char* const kCounts[] = {"2", " 3 ", "-1", "+0", "x", "99999999999"};
  // Three ids shared by change marks and tracked-change regions, so a mark matches a region only
  // some of the time.
  static const char* const kIds[] = {"ct1", "ct2", "ct3"};
  std::string s;
  for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
    // At depth 0 only the non-recursive cases 0 to 6 are picked.
    int pick = static_cast<int>(rng() % (depth > 0 ? 19 : 7));
    std::string id = kIds[rng() % 3];
    switch (pick) {
      case 0: s += words(rng); break;
      case 1: s += rng() % 4 ? "<text:s/>" : std::string("<text:s text:c=\"") + kCounts[rng() % 6] + "\"/>"; break;
      case 2: s += rng() % 2 ? "<text:tab/>" : "<text:line-break/>"; break;
      case 3: s += "<text:change-start text:change-id=\"" + id + "\"/>"; break;
      case 4: s += "<text:change-end text:change-id=\"" + id + "\"/>"; break;
      case 5: s += "<text:change text:change-id=\"" + id + "\"/>"; break;
      case 6: s += "<svg:title>" + words(rng) + "</svg:title>"; break;
      // Words follow the span, giving text right after an inline element.
      case 7: s += "<text:span>" + odf_content(rng, depth - 1) + "</text:span>" + words(rng); break;
      case 8: s += "<text:p>" + odf_content(rng, depth - 1) + "</text:p>"; break;
      case 9: s += "<text:p text:style-name=\"Title\">" + odf_content(rng, depth - 1) + "</text:p>"; break;
      case 10: s += "<text:h text:outline-level=\"1\">" + odf_content(rng, depth - 1) + "</text:h>"; break;
      case 11:
        s += "<text:note><text:note-citation>1</text:note-citation><text:note-body>" +
             odf_content(rng, depth - 1) + "</text:note-body></text:note>";
        break;
      case 12:
        s += "<office:annotation><dc:creator>Ann</dc:creator>" + odf_content(rng, depth - 1) +
             "</office:annotation>";
        break;
      case 13:
        // Two times in three the region declares its id a deletion with content inside; otherwise
        // it declares an empty insertion.
        s += "<text:tracked-changes><text:changed-region text:id=\"" + id + "\">" +
             (rng() % 3 ? "<text:deletion>" + odf_content(rng, depth - 1) + "</text:deletion>"
                        : "<text:insertion/>") +
             "</text:changed-region></text:tracked-changes>";
        break;
      case 14: s += "<text:list><text:list-item>" + odf_content(rng, depth - 1) + "</text:list-item></text:list>"; break;
      case 15: s += "<draw:frame><draw:text-box>" + odf_content(rng, depth - 1) + "</draw:text-box></draw:frame>"; break;
      case 16: s += "<text:deletion>" + odf_content(rng, depth - 1) + "</text:deletion>"; break;
      case 17: s += "<office:binary-data>" + words(rng) + "</office:binary-data>"; break;
      default: s += "<text:section>" + odf_content(rng, depth - 1) + "</text:section>" + words(rng); break;
    }
  }
  return s;
}

// The root is document-content for a packed content.xml, or document for a flat file.
std::string odf_document(std::mt19937& rng, const char* root) {
  std::string s = std::string("<office:") + root +
                  " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                  " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                  " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
                  " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                  " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
  // Metadata with body-like content, a second office:text inside the body, and a second
  // office:body each appear one time in four.
  if (rng() % 4 == 0) s += "<office:meta>" + odf_content(rng, 2) + "</office:meta>";
  s += "<office:body><office:text>" + odf_content(rng, 5) + "</office:text>";
  if (rng() % 4 == 0) s += "<office:text>" + odf_content(rng, 2) + "</office:text>";
  s += "</office:body>";
  if (rng() % 4 == 0) s += "<office:body><office:text>" + odf_content(rng, 2) + "</office:text></office:body>";
  return s + "</office:" + root + ">";
}

// `bytes` with a few bytes overwritten, removed or repeated.
std::string damaged(std::string bytes, std::mt19937& rng) {
  // One to three edits, stopping early if every byte has already been erased.
  for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && !bytes.empty(); --n) {
    size_t at = rng() % bytes.size();
    switch (rng() % 3) {
      // Overwrites one byte with a markup character, a space, x or a high byte. The literal holds
      // nine characters, so index 9 reads its terminating NUL and writes a zero byte.
      case 0: bytes[at] = "<>/&\"= x\xC3"[rng() % 10]; break;
      // Removes 1 to 8 bytes; erase stops at the end of the string.
      case 1: bytes.erase(at, 1 + rng() % 8); break;
      // Repeats 1 to 12 bytes starting at at, right where they are; substr stops at the end.
      default: bytes.insert(at, bytes.substr(at, 1 + rng() % 12)); break;
    }
  }
  return bytes;
}

// ---------------------------------------------------------------- tests

TEST(StreamingReaders, SameAsTreeReadersOnRealFixtures) {
  // Counts the documents compared, so an empty or moved fixture folder fails instead of passing
  // with nothing checked.
  int seen = 0;
  for (const char* folder : {"office", "opendocument"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(TALLYLEAF_FIXTURES) / folder)) {
      std::string ext = entry.path().extension().string();
      if (ext == ".docx") expect_same(kDocx, kRefDocx, entry.path(), entry.path().string());
      if (ext == ".odt") expect_same(kOdt, kRefOdt, entry.path(), entry.path().string());
      if (ext == ".fodt") expect_same(kFodt, kRefFodt, entry.path(), entry.path().string());
      seen += ext == ".docx" || ext == ".odt" || ext == ".fodt";
    }
  }
  EXPECT_GE(seen, 9);
}

// Missing corpus folders are skipped, but at least ten inputs must be found overall.
TEST(StreamingReaders, SameAsTreeReadersOnFuzzInputs) {
  OfficeScratch dir;
  int seen = 0;
  for (const char* target : {"docx", "opendocument"}) {
    for (const char* kind : {"corpus", "regressions"}) {
      fs::path inputs = fs::path(TALLYLEAF_FUZZ_DATA) / kind / target;
      if (!fs::is_directory(inputs)) continue;
      for (const auto& entry : fs::directory_iterator(inputs)) {
        std::string bytes = read_file_bytes(entry.path());
        std::string label = entry.path().string();
        ++seen;
        if (std::string(target) == "opendocument") {
          // A leading "PK" marks a zip archive, which is read as .odt; anything else is read as a
          // flat .fodt.
          bool packed = bytes.starts_with("PK");
          fs::path file = dir.write(packed ? "in.odt" : "in.fodt", bytes);
          expect_same(packed ? kOdt : kFodt, packed ? kRefOdt : kRefFodt, file, label);
          continue;
        }
        // Docx inputs that are already zip archives are written unchanged; all others are split
        // into parts first.
        fs::path file = dir.path() / "in.docx";
        if (bytes.starts_with("PK")) {
          dir.write("in.docx", bytes);
        } else {
          // The fuzz program's own packaging: parts apart at NUL bytes.
          static const char* const kParts[] = {"word/document.xml", "word/styles.xml",
                                               "word/footnotes.xml", "word/comments.xml"};
          std::vector<testing::ZipMember> parts;
          size_t start = 0;
          for (const char* part : kParts) {
            // Stops once the last NUL has been passed. For "a\0b", document.xml gets "a" and
            // styles.xml gets "b", then start becomes 4, past the size of 3. A trailing NUL gives
            // an empty last part.
            if (start > bytes.size()) break;
            size_t end = std::min(bytes.find('\0', start), bytes.size());
            parts.push_back({part, bytes.substr(start, end - start)});
            start = end + 1;
          }
          write_zip_archive(file, parts);
        }
        expect_same(kDocx, kRefDocx, file, label);
      }
    }
  }
  EXPECT_GE(seen, 10);
}

TEST(StreamingReaders, SameAsTreeReadersOnGeneratedWordDocuments) {
  OfficeScratch dir;
  // Each seed starts its own generator, so "seed N" in a failure rebuilds exactly that package.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    std::vector<testing::ZipMember> parts = word_package(rng);
    fs::path file = dir.path() / "gen.docx";
    write_zip_archive(file, parts);
    expect_same(kDocx, kRefDocx, file, "seed " + std::to_string(seed));
    // The same package with one part damaged.
    auto& victim = parts[rng() % parts.size()];
    victim.second = damaged(victim.second, rng);
    // The damaged package overwrites the same file.
    write_zip_archive(file, parts);
    expect_same(kDocx, kRefDocx, file, "damaged seed " + std::to_string(seed));
  }
}

TEST(StreamingReaders, SameAsTreeReadersOnGeneratedOpenDocuments) {
  OfficeScratch dir;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    std::string content = odf_document(rng, "document-content");
    fs::path odt = dir.path() / "gen.odt";
    // The mimetype member is written first, then content.xml.
    write_zip_archive(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}});
    expect_same(kOdt, kRefOdt, odt, "seed " + std::to_string(seed));
    // Half of the flat documents are damaged before they are written.
    fs::path fodt = dir.write("gen.fodt", rng() % 2 ? odf_document(rng, "document") : damaged(odf_document(rng, "document"), rng));
    expect_same(kFodt, kRefFodt, fodt, "flat seed " + std::to_string(seed));
  }
}

TEST(StreamingReaders, MarkBeforeItsDeletionIsStoredCountsAsDeleted) {
  // The change marks come before the tracked changes that say what they are.
  OfficeScratch dir;
  // Two change marks around "cut words" come before the region that declares c1 a deletion.
  fs::path file = dir.write("late.fodt",
              "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
              " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
              "<text:p>kept <text:change-start text:change-id=\"c1\"/>cut words<text:change-end "
              "text:change-id=\"c1\"/> here</text:p><text:tracked-changes><text:changed-region "
              "text:id=\"c1\"><text:deletion/></text:changed-region></text:tracked-changes>"
              "</office:text></office:body></office:document>");
  DocumentRecord doc = read_fodt(file);
  // The spaces on both sides of the marks stay, hence the two spaces; the two removed words are
  // counted as ignored.
  EXPECT_EQ(doc.text, "kept  here");
  EXPECT_EQ(doc.ignored, 2);
  expect_same(kFodt, kRefFodt, file, "late region");
}

TEST(StreamingReaders, WholeMemberInflationMatchesBufferedReading) {
  OfficeScratch dir;
  fs::path file = dir.path() / "a.zip";
  std::string big;
  // Twenty thousand lines, roughly 210,000 bytes, stored next to an empty member and a one-byte
  // member.
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  write_zip_archive(file, {{"big", big}, {"empty", ""}, {"small", "x"}});
  ZipArchive zip(file);
  for (const char* name : {"big", "empty", "small"}) {
    // Inflating the stored entry must give exactly what read returns, for the large, the empty and
    // the one-byte member.
    EXPECT_EQ(zip.inflate(zip.stored(name)), zip.read(name)) << name;
  }
  // A size that lies either way fails exactly as the buffered reader does.
  for (uint32_t lie : {100u, static_cast<uint32_t>(big.size() + 1), 1u << 30}) {
    set_declared_size(file, "big", lie);
    ZipArchive liar(file);
    std::string fast, slow;
    // Each call's message is caught separately. The buffered read must fail, and inflate must fail
    // with the same message; if inflate succeeds silently, fast stays empty and the test fails.
    try { liar.inflate(liar.stored("big")); } catch (const std::exception& e) { fast = e.what(); }
    try { liar.read("big"); } catch (const std::exception& e) { slow = e.what(); }
    EXPECT_FALSE(slow.empty()) << lie;
    EXPECT_EQ(fast, slow) << lie;
  }
}

// Style Big, named title, makes its paragraph the title, so the text keeps only "one two".
TEST(StreamingReaders, RememberedHeadingStylesNeverHideDamage) {
  OfficeScratch dir;
  std::string styles = "<w:styles" + std::string(kWordRoot) +
                       "><w:style w:type=\"paragraph\" w:styleId=\"Big\"><w:name w:val=\"title\"/>"
                       "</w:style></w:styles>";
  std::string document = "<w:document" + std::string(kWordRoot) +
                         "><w:body><w:p><w:pPr><w:pStyle w:val=\"Big\"/></w:pPr><w:r><w:t>My Title"
                         "</w:t></w:r></w:p><w:p><w:r><w:t>one two</w:t></w:r></w:p></w:body></w:document>";
  fs::path good = dir.path() / "good.docx";
  write_zip_archive(good, {{"word/document.xml", document}, {"word/styles.xml", styles}});
  for (int i = 0; i < 2; ++i) {  // read, then read again from what was remembered
    DocumentRecord doc = read_docx(good);
    EXPECT_EQ(doc.title, "My Title");
    EXPECT_EQ(doc.text, "one two");
  }
  // The same directory entry over damaged stored bytes is not taken for the same part.
  std::string bytes = read_file_bytes(good);
  // Local headers come before the central directory, so the first match is the local header's
  // name.
  size_t at = bytes.find("word/styles.xml");  // the local header's name, data follows
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "word/styles.xml". The XOR flips bits in the byte three past the end of
  // the name, while the central directory entry is left as it was.
  bytes[at + 15 + 3] = static_cast<char>(bytes[at + 15 + 3] ^ 0x5A);
  fs::path bad = dir.write("bad.docx", bytes);
  // The damaged file must give the same outcome as the reference reader and a different one from
  // the good file, so styles remembered from earlier reads cannot stand in for the changed bytes.
  expect_same(kDocx, kRefDocx, bad, "damaged styles");
  EXPECT_NE(outcome(kDocx, bad, false), outcome(kDocx, good, false));
  // Several threads reading chapters of one template agree with one reader.
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) seen[t] = outcome(kDocx, good, false);
    });
  }
  for (std::thread& t : threads) t.join();
  // Each thread's last result must equal a single reference read.
  for (const std::string& s : seen) EXPECT_EQ(s, outcome(kRefDocx, good, false));
}

}  // namespace
}  // namespace tallyleaf
