// Reading Word and OpenDocument chapters: one ~5,000-word chapter per format,
// and a folder of 200 such chapters of each counted cold (cache emptied) the
// way a writer's first count of a book does.
//
// The chapters are generated in the verbose shape word processors write:
// revision-id attributes on every paragraph and run, run properties with
// fonts and sizes, runs of a few words, and a styles part of some forty
// styles. Set TALLYLEAF_DOCX_CORPUS (TALLYLEAF_ODT_CORPUS) to a folder to
// keep the 200 Word (OpenDocument) chapters there, for timing other tools on
// the same files (bench/office_floor.sh does).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/chapters.h"
#include "engine/readers/office_open_xml.h"
#include "engine/readers/opendocument.h"

namespace {

namespace fs = std::filesystem;

// The vocabulary of 22 words includes a contraction and a hyphenated word, so the word counter
// meets both shapes.
const char* const kVocab[] = {"the",     "a",      "she",     "said",    "night",  "river",
                              "stone",   "window", "letter",  "don't",   "well-known",
                              "quietly", "morning", "harbour", "answer", "ledger", "lamp",
                              "counted", "walked", "under",   "through", "kept"};

// Paragraphs of about `words` words in all, 40 to 120 words each.
std::vector<std::vector<std::string>> make_paragraphs(int words, unsigned seed) {
  // A fixed seed makes the same text every run; each paragraph asks for 40 + rng()%80, that is 40
  // to 119 words, but the last one is cut short once `words` is reached.
  std::mt19937 rng(seed);
  std::vector<std::vector<std::string>> out;
  int written = 0;
  while (written < words) {
    std::vector<std::string> para;
    int len = 40 + static_cast<int>(rng() % 80);
    for (int w = 0; w < len && written < words; ++w, ++written) {
      para.emplace_back(kVocab[rng() % (sizeof kVocab / sizeof *kVocab)]);
    }
    // A paragraph is only started while words remain, so it holds at least one word and back() is
    // valid.
    para.back() += ".";
    out.push_back(std::move(para));
  }
  return out;
}

// Two zeros plus six hex digits from the low 24 bits make 8 characters; the buffer holds 9 for the
// terminator.
std::string rsid(std::mt19937& rng) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "00%06X", static_cast<unsigned>(rng() & 0xFFFFFF));
  return buf;
}

constexpr const char* kWordNs =
    "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\"";

// This generator shares its seed with the one in make_paragraphs but advances separately, so it
// only drives the ids, quotes and deletions.
std::string word_document(int words, unsigned seed) {
  std::mt19937 rng(seed);
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document ") +
                    kWordNs + "><w:body>";
  xml += "<w:p w:rsidR=\"" + rsid(rng) + "\"><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r>"
         "<w:t>Chapter One</w:t></w:r></w:p>";
  for (const auto& para : make_paragraphs(words, seed)) {
    xml += "<w:p w:rsidR=\"" + rsid(rng) + "\" w:rsidRDefault=\"" + rsid(rng) +
           "\" w14:paraId=\"" + rsid(rng) + "\"><w:pPr><w:spacing w:after=\"0\" w:line=\"480\" "
           "w:lineRule=\"auto\"/><w:ind w:firstLine=\"720\"/></w:pPr>";
    // Each run holds up to eight words; for example, a 50-word paragraph gives seven runs (six of
    // 8 and one of 2), each word followed by a space that xml:space="preserve" keeps.
    for (size_t i = 0; i < para.size(); i += 8) {
      xml += "<w:r w:rsidRPr=\"" + rsid(rng) + "\"><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
             "w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/><w:sz w:val=\"24\"/><w:szCs "
             "w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">";
      for (size_t j = i; j < para.size() && j < i + 8; ++j) {
        // About one word in 40 is preceded by a &quot; entity, so the reader has to decode
        // entities inside run text.
        if (rng() % 40 == 0) xml += "&quot;";
        xml += para[j] + ' ';
      }
      xml += "</w:t></w:r>";
      // About one run in 25 is followed by a tracked deletion, so the reader meets deleted text
      // among the counted runs.
      if (rng() % 25 == 0) {
        xml += "<w:del w:id=\"1\" w:author=\"Ann\"><w:r><w:delText>cut words</w:delText></w:r></w:del>";
      }
    }
    xml += "</w:p>";
  }
  xml += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  return xml;
}

// Forty paragraph styles: Heading1 to Heading9 first, then Custom9 to Custom39, each with
// keep-next, spacing and font properties.
std::string word_styles() {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles ") + kWordNs + ">";
  for (int i = 0; i < 40; ++i) {
    std::string id = i < 9 ? "Heading" + std::to_string(i + 1) : "Custom" + std::to_string(i);
    std::string name = i < 9 ? "heading " + std::to_string(i + 1) : "Custom style " + std::to_string(i);
    xml += "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name +
           "\"/><w:basedOn w:val=\"" + (i == 0 ? std::string("Normal") : "Custom" + std::to_string(i - 1)) +
           "\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"240\"/></w:pPr><w:rPr>"
           "<w:rFonts w:asciiTheme=\"majorHAnsi\"/><w:sz w:val=\"32\"/></w:rPr></w:style>";
  }
  return xml + "</w:styles>";
}

// Content paragraphs cycle through styles P0 to P8, and their words are wrapped in T1 spans.
std::string odf_content(int words, unsigned seed) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" office:version=\"1.3\">"
      "<office:body><office:text><text:h text:style-name=\"Heading_20_1\" "
      "text:outline-level=\"1\">Chapter One</text:h>";
  std::mt19937 rng(seed);
  for (const auto& para : make_paragraphs(words, seed)) {
    xml += "<text:p text:style-name=\"P" + std::to_string(rng() % 9) + "\">";
    for (size_t j = 0; j < para.size(); ++j) {
      if (j % 12 == 0) xml += "<text:span text:style-name=\"T1\">";
      xml += para[j];
      // About one word in 30 is followed by a text:s element with a count of 2 in place of a plain
      // space.
      xml += rng() % 30 == 0 ? "<text:s text:c=\"2\"/>" : " ";
      // A span opens at each multiple of 12 and closes after the eleventh word past it or at the
      // paragraph's end, so spans always balance; for example, 30 words give spans 0–11, 12–23 and
      // 24–29.
      if (j % 12 == 11 || j + 1 == para.size()) xml += "</text:span>";
    }
    xml += "</text:p>";
  }
  return xml + "</office:text></office:body></office:document-content>";
}

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, content] : members) {
    // zip_source_buffer with freep=1 takes ownership of the copy and frees it itself; the extra
    // byte keeps the allocation non-zero even for empty content.
    void* copy = std::malloc(content.size() + 1);
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  // The archive is only written at zip_close, so a write failure shows up here.
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The package parts that make the archive a complete Word document, so other
// tools can be timed on the same files.
constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";
// The package relationship points at word/document.xml as the main document.
constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
// The document's own relationship points at styles.xml, beside it in word/.
constexpr const char* kDocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/></Relationships>";

void write_docx(const fs::path& path, int words, unsigned seed) {
  write_zip(path, {{"[Content_Types].xml", kContentTypes},
                   {"_rels/.rels", kPackageRels},
                   {"word/_rels/document.xml.rels", kDocumentRels},
                   {"word/document.xml", word_document(words, seed)},
                   {"word/styles.xml", word_styles()}});
}

// Only the mimetype and content parts are written for OpenDocument.
void write_odt(const fs::path& path, int words, unsigned seed) {
  write_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                   {"content.xml", odf_content(words, seed)}});
}

// A folder removed when the benchmark ends, unless the environment variable
// `keep_in` names a folder to keep it in.
struct BenchFolder {
  fs::path path;
  // True only when the folder came from the environment; the destructor then leaves it and its
  // files in place.
  bool keep = false;
  // A set, non-empty variable named by `keep_in` chooses the folder; otherwise a temporary name
  // with a random number is made. create_directories does not fail when the folder already exists.
  explicit BenchFolder(const char* name, const char* keep_in = nullptr) {
    if (const char* env = keep_in != nullptr ? std::getenv(keep_in) : nullptr;
        env != nullptr && *env != '\0') {
      path = env;
      keep = true;
    } else {
      path = fs::temp_directory_path() / ("tallyleaf-bench-" + std::string(name) + "-" +
                                          std::to_string(std::random_device()()));
    }
    fs::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!keep) fs::remove_all(path, ec);
  }
};

// The text is generated once outside the loop, so only reading and counting are timed; the
// counters keep the last iteration's word count and the file's size.
void BM_ReadDocx(benchmark::State& state) {
  BenchFolder dir("docx");
  fs::path path = dir.path / "chapter.docx";
  write_docx(path, static_cast<int>(state.range(0)), 1);
  long long words = 0;
  for (auto _ : state) {
    auto doc = tallyleaf::read_docx(path);
    words = tallyleaf::count_words(doc.text);
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(words);
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ReadDocx)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ReadOdt(benchmark::State& state) {
  BenchFolder dir("odt");
  fs::path path = dir.path / "chapter.odt";
  // A different seed from the Word chapter gives different text.
  write_odt(path, static_cast<int>(state.range(0)), 2);
  long long words = 0;
  for (auto _ : state) {
    auto doc = tallyleaf::read_odt(path);
    words = tallyleaf::count_words(doc.text);
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_ReadOdt)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A whole book counted from cold: 200 chapters of 5,000 words, made by
// `write` as `chapNNN<ext>` unless the folder already holds them.
void gather_folder(benchmark::State& state, const char* ext, const char* keep_in,
                   void (*write)(const fs::path&, int, unsigned)) {
  // Files are made only when missing, so a kept corpus is reused on later runs; seeding with the
  // chapter number makes each chapter's text differ.
  BenchFolder dir("corpus", keep_in);
  for (int c = 1; c <= 200; ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "chap%03d%s", c, ext);
    if (!fs::exists(dir.path / name)) write(dir.path / name, 5000, static_cast<unsigned>(c));
  }
  long long total = 0;
  for (auto _ : state) {
    // Emptying the cache each iteration makes every pass read all 200 files from their archives,
    // as a first count does.
    tallyleaf::clear_document_cache();
    total = 0;
    // The pattern "*" plus the extension picks out exactly the chapters written above, and the
    // total sums their counted words.
    for (const auto& row : tallyleaf::gather(dir.path, std::string("*") + ext)) total += row.words;
    benchmark::DoNotOptimize(total);
  }
  state.counters["words"] = static_cast<double>(total);
}

void BM_GatherDocxFolder(benchmark::State& state) {
  gather_folder(state, ".docx", "TALLYLEAF_DOCX_CORPUS", write_docx);
}
// The iteration count is fixed at three rather than chosen by the library.
BENCHMARK(BM_GatherDocxFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GatherOdtFolder(benchmark::State& state) {
  gather_folder(state, ".odt", "TALLYLEAF_ODT_CORPUS", write_odt);
}
BENCHMARK(BM_GatherOdtFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
