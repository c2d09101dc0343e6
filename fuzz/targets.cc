// The fuzz targets. The file is organised as: the scratch folder and the
// helpers that write one input into it; the checks on what the engine
// returns; the chapter-file targets; the text-rule target; the data-file and
// JSON targets; and the table of targets.
#include "fuzz/targets.h"

#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/chapters.h"
#include "engine/data_files.h"
#include "engine/history.h"
#include "engine/json_io.h"
#include "engine/json_reader.h"
#include "engine/readers/scrivener.h"
#include "engine/regex.h"
#include "engine/text.h"
#include "engine/xml.h"
#include "engine/xml_scan.h"

namespace tallyleaf {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- scratch

// The per-process folder every target writes into, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    fs::path base = "/dev/shm";
    if (!fs::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
      base = fs::temp_directory_path(ec);
      if (ec) base = "/tmp";
    }
    std::string tmpl = (base / "tallyleaf-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("tallyleaf fuzz: cannot make the scratch folder");
      std::abort();
    }
    path_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;  // the folder made for this process
};

// An empty sub-folder of the scratch folder for one kind of input; whatever
// the previous input left there (set-aside copies, lock files) is removed.
fs::path fresh_folder(const char* name) {
  fs::path dir = fuzz_scratch_folder() / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "tallyleaf fuzz: cannot make %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    std::abort();
  }
  return dir;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "tallyleaf fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A stream that swallows everything, for the warnings the loaders print.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::ostream& null_stream() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// Holds the writing day at a fixed date while a data file is handled, so an
// input behaves the same on every day it is replayed.
class FixedToday {
 public:
  FixedToday() : saved_(TODAY()) { set_TODAY(Date::from_ymd(2026, 11, 15)); }
  ~FixedToday() { set_TODAY(saved_); }
  FixedToday(const FixedToday&) = delete;
  FixedToday& operator=(const FixedToday&) = delete;

 private:
  Date saved_;  // the writing day before
};

// ---------------------------------------------------------------- checks

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "tallyleaf fuzz: broken promise: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) broken(what);
}

// What every caller of read_document relies on.
void check_record(const DocumentRecord& doc) {
  check(is_valid_utf8(doc.text), "the counted text is valid UTF-8");
  check(!doc.title || is_valid_utf8(*doc.title), "the title is valid UTF-8");
  check(doc.words >= 0 && doc.paragraphs >= 0 && doc.ignored >= 0, "counts are not negative");
  check(doc.paragraphs <= doc.words, "a counted paragraph holds a word");
  check(doc.words == count_words(doc.text), "the word count is the text's");
  for (const std::string& warning : doc.warnings) {
    check(!warning.empty(), "a warning says something");
  }
}

// Reads `bytes` as the chapter file `name` in a fresh folder, bypassing the
// document cache so every input is really read.
void read_as(const char* name, std::string_view bytes, bool count_headings) {
  fs::path dir = fresh_folder("chapter");
  fs::path file = dir / name;
  write_bytes(file, bytes);
  clear_document_cache();
  check_record(*read_document(file, count_headings));
  clear_document_cache();
}

// Writes a Word package to `path` whose parts are the pieces of `bytes`
// between NUL bytes: the document, then the styles, the footnotes and the
// comments. Lets the fuzzer change the XML itself, which inside a real
// package is deflated and guarded by checksums.
void write_word_package(const fs::path& path, std::string_view bytes) {
  static constexpr const char* kParts[] = {"word/document.xml", "word/styles.xml",
                                           "word/footnotes.xml", "word/comments.xml"};
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) broken("a Word package can be made");
  size_t start = 0;
  for (const char* part : kParts) {
    if (start > bytes.size()) break;
    size_t end = std::min(bytes.find('\0', start), bytes.size());
    std::string_view piece = bytes.substr(start, end - start);
    zip_source_t* source = zip_source_buffer(archive, piece.data(), piece.size(), 0);
    if (source == nullptr || zip_file_add(archive, part, source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      broken("a part can be added to a Word package");
    }
    zip_set_file_compression(archive, zip_get_num_entries(archive, 0) - 1, ZIP_CM_STORE, 0);
    start = end + 1;
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    broken("a Word package can be written");
  }
}

// ---------------------------------------------------------------- chapters

// Headings are counted for inputs of odd length, so both settings are seen
// without a byte of the file being spent on it.
bool headings_for(size_t size) { return size % 2 == 1; }

// Markdown and plain-text extensions that a selector byte chooses from.
constexpr const char* kMarkdownNames[] = {
    "chapter.md",   "chapter.txt", "chapter.qmd",  "chapter.rmd",      "chapter.mdx",
    "chapter.rst",  "chapter.org", "chapter.adoc", "chapter.fountain", "chapter.markdown",
    "chapter.text", "chapter.mkd",
};

// The fixed parts of the Scrivener project the binder input sits in: two
// chapters by UUID and one by numeric ID.
constexpr const char* kScrivUuidA = "0A1B2C3D-0000-4000-8000-00000000000A";
constexpr const char* kScrivUuidB = "0A1B2C3D-0000-4000-8000-00000000000B";
constexpr const char* kScrivBinder =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ScrivenerProject Version=\"2.0\"><Binder>\n"
    "<BinderItem UUID=\"D\" Type=\"DraftFolder\"><Title>Draft</Title><Children>\n"
    "<BinderItem UUID=\"0A1B2C3D-0000-4000-8000-00000000000A\" Type=\"Text\">"
    "<Title>One</Title></BinderItem>\n"
    "<BinderItem UUID=\"F\" Type=\"Folder\"><Title>Part</Title><Children>\n"
    "<BinderItem UUID=\"0A1B2C3D-0000-4000-8000-00000000000B\" Type=\"Text\">"
    "<Title>Two</Title></BinderItem>\n"
    "<BinderItem ID=\"7\" Type=\"Text\"><Title>Three</Title></BinderItem>\n"
    "</Children></BinderItem>\n"
    "</Children></BinderItem>\n"
    "</Binder></ScrivenerProject>\n";

void check_rows(const std::vector<ChapterRow>& rows) {
  for (const ChapterRow& row : rows) {
    check(!row.file.empty(), "a chapter row has a key");
    check(is_valid_utf8(row.file) && is_valid_utf8(row.title), "row names are valid UTF-8");
    check(row.words >= 0 && row.paragraphs >= 0 && row.ignored >= 0, "row counts not negative");
  }
}

// ---------------------------------------------------------------- data files

// A few chapter rows for the writes that follow a damaged read.
std::vector<ChapterRow> sample_rows() {
  std::vector<ChapterRow> rows(3);
  rows[0].file = "01 Arrival.md";
  rows[0].words = 1200;
  rows[1].file = "02 The Inn.md";
  rows[1].words = 40;
  rows[2].file = "03 Night.md";
  rows[2].words = 900;
  rows[2].excluded = true;
  return rows;
}

Json sample_rules() {
  Json rules = Json::array();
  rules.push_back("*.md");
  rules.push_back(false);
  rules.push_back(COUNTER_VERSION);
  return rules;
}

// The snapshot history: loaded, viewed, and a new day logged over it.
void history_file(const fs::path& dir, std::string_view bytes) {
  fs::path path = dir / HISTORY_FILE;
  write_bytes(path, bytes);
  History hist = load_history(path, null_stream());
  std::set<std::string> excluded = load_excluded(dir);
  excluded.insert("02 The Inn.md");
  History effective = effective_history(hist, excluded);
  ActivityByDay activity = activity_by_day(dir, effective, excluded);
  std::vector<Json> rows = history_rows(effective, &activity);
  check(rows.size() == effective.size(), "one history row per snapshot");
  for (const Json& row : rows) (void)to_json_text(row);
  std::optional<Json> parsed = parse_json_fast(bytes);
  const bool damaged = !parsed || !parsed->is_array();
  log_history(path, sample_rows(), sample_rules(), null_stream(), null_stream());
  // The rewritten history reads back as a list holding today's entry and
  // every other day it held before.
  History again = load_history(path, null_stream());
  const std::string today = TODAY().iso();
  size_t kept = 0;
  bool found = false;
  for (const Snapshot& snap : again) {
    if (snapshot_date(snap) == today) {
      found = true;
    } else {
      ++kept;
    }
  }
  check(found, "the logged day is in the history");
  size_t before = 0;
  for (const Snapshot& snap : hist) before += snapshot_date(snap) != today ? 1 : 0;
  check(kept == before, "logging a day keeps every other day");
  if (damaged) {
    // A history that could not be read is kept aside, byte for byte.
    bool copied = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(std::string(HISTORY_FILE) + ".corrupt-")) {
        copied = copied || read_file_bytes(entry.path()) == bytes;
      }
    }
    check(copied, "a damaged history is kept aside whole");
  }
}

// The activity log: loaded, measured, and a checkpoint taken over it.
void activity_file(const fs::path& dir, std::string_view bytes) {
  write_bytes(dir / ACTIVITY_FILE, bytes);
  Json log = load_activity(dir);
  check(log.is_object() && log.contains("days") && log["days"].is_object(),
        "the activity log reads as a log");
  Json live = Json::object();
  for (const ChapterRow& row : sample_rows()) live[row.file] = row.words;
  ActivityByDay days = activity_by_day(dir, History{}, {}, live, sample_rules());
  (void)to_json_text(to_json(days));
  try {
    record_activity(dir, sample_rows(), sample_rules());
  } catch (const LockTimeout&) {
  } catch (const fs::filesystem_error&) {
  }
  Json again = load_activity(dir);
  check(again.is_object() && again["days"].is_object(), "the written log reads back");
}

// The challenge: loaded, its calendar and days built, and saved again.
void challenge_file(const fs::path& dir, std::string_view bytes) {
  write_bytes(dir / CHALLENGE_FILE, bytes);
  (void)challenge_file_unreadable(dir);
  std::optional<Json> chal = load_challenge(dir);
  if (!chal) return;
  History hist;
  Json snap = Json::object();
  snap["date"] = "2026-10-31";
  snap["total"] = 1000;
  snap["chapters"] = Json::object({{"01 Arrival.md", 600}, {"02 The Inn.md", 400}});
  hist.push_back(snap);
  std::set<std::string> excluded = {"02 The Inn.md"};
  Json effective = effective_challenge(*chal, excluded);
  Date start = challenge_start(effective);
  Date end = challenge_end(effective);
  (void)challenge_goal(effective);
  std::optional<Baseline> baseline = resolve_baseline(effective, hist);
  (void)stored_baseline_day(effective);
  Date anchor = baseline_anchor(effective, hist);
  (void)work_days_between(effective, start, end);
  (void)pace_at(effective, anchor, TODAY());
  ActivityByDay activity = activity_by_day(dir, hist, excluded);
  std::vector<DayRecord> days = build_days(effective, hist, 1500,
                                           baseline ? baseline->words : 0, anchor, &activity);
  // A file may span millennia; printing a few days is enough to use them.
  for (size_t i = 0; i < days.size(); i = i < 3 || i + 3 >= days.size() ? i + 1 : days.size() - 3) {
    (void)to_json_text(day_to_json(days[i]));
  }
  save_challenge(dir, *chal);
  check(load_challenge(dir).has_value(), "a saved challenge reads back");
}

// The project file with its list of excluded chapters.
void project_file(const fs::path& dir, std::string_view bytes) {
  write_bytes(dir / PROJECT_FILE, bytes);
  std::set<std::string> names = load_excluded(dir);
  names.insert("03 Night.md");
  save_excluded(dir, names);
  check(load_excluded(dir) == names, "the saved excluded list reads back");
}

// The depth of a parsed value, stopping early once past `limit`.
int json_depth(const Json& value, int limit) {
  if (!value.is_structured() || limit < 0) return 0;
  int deepest = 0;
  for (const Json& item : value) {
    deepest = std::max(deepest, json_depth(item, limit - 1));
    if (deepest > limit) break;
  }
  return deepest + 1;
}

}  // namespace

const fs::path& fuzz_scratch_folder() {
  static Scratch scratch;
  return scratch.path();
}

void silence_engine_warnings() { std::cerr.rdbuf(null_stream().rdbuf()); }

// ---------------------------------------------------------------- targets

int fuzz_docx(const uint8_t* data, size_t size) {
  std::string_view bytes = as_text(data, size);
  if (bytes.starts_with("PK")) {
    read_as("chapter.docx", bytes, headings_for(size));
    return 0;
  }
  fs::path dir = fresh_folder("chapter");
  fs::path file = dir / "chapter.docx";
  write_word_package(file, bytes);
  clear_document_cache();
  check_record(*read_document(file, headings_for(size)));
  clear_document_cache();
  return 0;
}

int fuzz_opendocument(const uint8_t* data, size_t size) {
  std::string_view bytes = as_text(data, size);
  read_as(bytes.starts_with("PK") ? "chapter.odt" : "chapter.fodt", bytes, headings_for(size));
  return 0;
}

int fuzz_rtf(const uint8_t* data, size_t size) {
  read_as("chapter.rtf", as_text(data, size), headings_for(size));
  return 0;
}

int fuzz_html(const uint8_t* data, size_t size) {
  read_as(size % 4 < 2 ? "chapter.html" : "chapter.htm", as_text(data, size), headings_for(size));
  return 0;
}

int fuzz_latex(const uint8_t* data, size_t size) {
  read_as("chapter.tex", as_text(data, size), headings_for(size));
  return 0;
}

int fuzz_markdown(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kNames = std::size(kMarkdownNames);
  const char* name = kMarkdownNames[(data[0] & 0x7F) % kNames];
  read_as(name, as_text(data + 1, size - 1), (data[0] & 0x80) != 0);
  return 0;
}

int fuzz_textpack(const uint8_t* data, size_t size) {
  read_as("chapter.textpack", as_text(data, size), headings_for(size));
  return 0;
}

int fuzz_scrivener(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binder = (data[0] & 1) == 0;
  const bool count_headings = (data[0] & 2) != 0;
  std::string_view bytes = as_text(data + 1, size - 1);
  fs::path dir = fresh_folder("project");
  fs::path bundle = dir / "Book.scriv";
  fs::create_directories(bundle / "Files" / "Docs");
  fs::create_directories(bundle / "Files" / "Data" / kScrivUuidA);
  fs::create_directories(bundle / "Files" / "Data" / kScrivUuidB);
  write_bytes(bundle / "Book.scrivx", binder ? bytes : std::string_view(kScrivBinder));
  write_bytes(bundle / "Files" / "Data" / kScrivUuidA / "content.rtf",
              binder ? std::string_view("{\\rtf1\\ansi The first chapter begins.\\par}") : bytes);
  write_bytes(bundle / "Files" / "Data" / kScrivUuidB / "content.rtf",
              "{\\rtf1\\ansi {\\b Two} words.\\par}");
  write_bytes(bundle / "Files" / "Docs" / "7.rtf", "{\\rtf1 Three more words here.}");
  clear_document_cache();
  std::optional<fs::path> found = scrivener_bundle(dir);
  check(found.has_value(), "the project bundle is found");
  check_rows(scrivener_rows(*found, count_headings, {"Two"}, true));
  clear_document_cache();
  return 0;
}

int fuzz_text(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool count_headings = (data[0] & 1) != 0;
  std::string_view raw = as_text(data + 1, size - 1);

  std::string decoded = decode_text(raw);
  check(is_valid_utf8(decoded), "decoded text is valid UTF-8");

  // Every rule takes any bytes, whatever their encoding.
  check(count_words(raw) >= 0, "word count of raw bytes");
  check(count_paragraphs(raw) >= 0, "paragraph count of raw bytes");
  StrippedNotes notes = strip_notes(raw);
  check(is_valid_utf8(notes.text), "text without notes is valid UTF-8");
  check(notes.unmatched >= 0, "unmatched markers not negative");
  check(ignored_words(raw) >= 0, "ignored words not negative");
  std::string cleaned = clean_text(raw, count_headings);
  check(is_valid_utf8(cleaned), "cleaned text is valid UTF-8");
  check(count_words(cleaned) >= 0, "word count of cleaned text");
  (void)collapse_line_feeds(raw);
  (void)trim(raw);
  std::optional<std::string> raw_title = guess_title(raw.substr(0, raw.find('\n')));
  check(!raw_title || is_valid_utf8(*raw_title), "a title guessed from raw bytes is valid UTF-8");
  raw_title = chapter_title(raw);
  check(!raw_title || is_valid_utf8(*raw_title), "a title found in raw bytes is valid UTF-8");

  // The decoded text, as a chapter file's reader sees it.
  check(clean_text(decoded, count_headings) == clean_text(decoded, count_headings),
        "cleaning is deterministic");
  std::optional<std::string> title = chapter_title(decoded);
  check(!title || is_valid_utf8(*title), "a found title is valid UTF-8");
  size_t line_end = decoded.find('\n');
  std::optional<std::string> guessed = guess_title(std::string_view(decoded).substr(0, line_end));
  check(!guessed || is_valid_utf8(*guessed), "a guessed title is valid UTF-8");
  check(codepoint_length(decoded) <= decoded.size(), "code points fit in the bytes");
  (void)unicode_lower(decoded);

  // The plain-text record, which is also what a legacy Word converter's
  // output becomes, and the Markdown record.
  DocumentRecord plain = plain_doc(raw);
  plain.words = count_words(plain.text);
  plain.paragraphs = count_paragraphs(plain.text);
  check_record(plain);
  DocumentRecord markdown = markdown_doc(raw, count_headings);
  markdown.words = count_words(markdown.text);
  markdown.paragraphs = count_paragraphs(markdown.text);
  check_record(markdown);
  return 0;
}

int fuzz_data_files(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FixedToday today;
  std::string_view bytes = as_text(data + 1, size - 1);
  fs::path dir = fresh_folder("folder");
  switch (data[0] % 4) {
    case 0:
      history_file(dir, bytes);
      break;
    case 1:
      activity_file(dir, bytes);
      break;
    case 2:
      challenge_file(dir, bytes);
      break;
    default:
      project_file(dir, bytes);
      break;
  }
  return 0;
}

int fuzz_json(const uint8_t* data, size_t size) {
  std::string_view text = as_text(data, size);
  std::optional<Json> fast = parse_json_fast(text);
  if (text.find('\0') != std::string_view::npos) {
    // JSON text never holds a NUL byte (inside a text it must be escaped),
    // but the general parser takes one for the end of its input.
    check(!fast, "the fast reader refuses a NUL byte");
    return 0;
  }
  Json general;
  bool general_ok = true;
  try {
    general = Json::parse(text.begin(), text.end());
  } catch (const Json::exception&) {
    general_ok = false;
  }
  if (fast) {
    check(general_ok, "the general parser accepts what the fast reader accepts");
    check(*fast == general, "the two readers read the same value");
    const auto replace = Json::error_handler_t::replace;
    check(fast->dump(-1, ' ', true, replace) == general.dump(-1, ' ', true, replace),
          "the two readers' values print the same");
    (void)to_json_text(*fast);
  } else if (general_ok) {
    check(json_depth(general, MAX_JSON_DEPTH) > MAX_JSON_DEPTH,
          "the fast reader refuses only what nests too deep");
  }
  return 0;
}

// ---------------------------------------------------------------- XML

namespace {

// Writes down each event of a parse; text pieces are joined, so the record
// does not depend on where a parser cuts the text.
class EventLog final : public XmlHandler {
 public:
  std::string log;

  void start(std::string_view ns, std::string_view name, const XmlAttributes& attributes) override {
    flush();
    log += "<{";
    log += ns;
    log += "}";
    log += name;
    for (size_t i = 0; i < attributes.size(); ++i) {
      log += " {";
      log += attributes[i].ns;
      log += "}";
      log += attributes[i].name;
      log += "=\"";
      log += attributes[i].value;
      log += "\"";
    }
    log += ">";
  }
  void end() override {
    flush();
    log += "</>";
  }
  void text(std::string_view piece) override { text_ += piece; }
  void restart() override {
    log.clear();
    text_.clear();
  }
  std::string finish() {
    flush();
    return std::move(log);
  }

 private:
  void flush() {
    if (text_.empty()) return;
    log += "[";
    log += text_;
    log += "]";
    text_.clear();
  }
  std::string text_;  // text since the last element event
};

}  // namespace

std::string xml_events(std::string_view xml, const XmlOptions& options) {
  EventLog events;
  try {
    parse_xml(xml, events, options);
  } catch (const ReadError& e) {
    return "error: " + e.kind() + ": " + e.what();
  }
  return events.finish();
}

std::optional<std::string> scanned_xml_events(std::string_view xml, const XmlOptions& options) {
  EventLog events;
  if (!detail::scan_plain_xml(xml, events, options)) return std::nullopt;
  return events.finish();
}

int fuzz_xml(const uint8_t* data, size_t size) {
  std::string_view xml = as_text(data, size);
  XmlOptions small;
  small.max_depth = 6;
  small.max_elements = 40;
  for (XmlOptions options : {XmlOptions(), small}) {
    XmlOptions careful = options;
    careful.quick_namespaces = false;
    XmlOptions expat_only = options;
    expat_only.quick_scan = false;
    std::string expected = xml_events(xml, careful);
    check(xml_events(xml, options) == expected, "the quick parse reports what namespace mode reports");
    check(xml_events(xml, expat_only) == expected,
          "the parse without the scanner reports what namespace mode reports");
    std::optional<std::string> scanned = scanned_xml_events(xml, options);
    check(!scanned || *scanned == expected, "the scanner reads only what expat reads alike");
  }
  return 0;
}

const std::vector<FuzzTarget>& fuzz_targets() {
  static const std::vector<FuzzTarget> targets = {
      {"docx", fuzz_docx},           {"opendocument", fuzz_opendocument},
      {"rtf", fuzz_rtf},             {"html", fuzz_html},
      {"latex", fuzz_latex},         {"markdown", fuzz_markdown},
      {"textpack", fuzz_textpack},   {"scrivener", fuzz_scrivener},
      {"text", fuzz_text},           {"data_files", fuzz_data_files},
      {"json", fuzz_json},           {"xml", fuzz_xml},
  };
  return targets;
}

}  // namespace tallyleaf
