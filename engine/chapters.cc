// Chapter files and rows.
//
// Organisation: name helpers and natural order; the pattern matcher (name
// globs and relative path patterns); the three listings; the document cache
// and read_document(); exclusions; gather().
#include "engine/chapters.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "engine/data_files.h"
#include "engine/history.h"
#include "engine/readers/scrivener.h"

namespace tallyleaf {

// ---------------------------------------------------------------- names

std::string supported_text() {
  std::string out;
  // Extensions are joined with ", " in the map's key order, so the text lists them alphabetically
  // and is empty when FORMATS() has no entries.
  for (const auto& [ext, format] : FORMATS()) {  // std::map: code-point order
    if (!out.empty()) out += ", ";
    out += ext;
  }
  return out;
}

bool is_hidden_or_temp(std::string_view name) {
  // Three name shapes are treated as hidden or temporary: a leading dot, a leading "~$", or a
  // trailing tilde. For example ".notes.md", "~$ch1.docx" and "ch1.md~" are all skipped by the
  // listings.
  return name.starts_with(".") || name.starts_with("~$") || name.ends_with("~");
}

bool pattern_is_safe(std::string_view pattern) {
  std::string p(pattern);
  // Backslashes become slashes first, so the checks below treat both separators alike on every
  // platform.
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.starts_with("/") || p.starts_with("~")) return false;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return false;
  }
  size_t start = 0;
  // The loop bound includes p.size() so the last segment, even an empty one, is visited. Only a
  // whole segment equal to ".." is refused: "a/../b" fails, while "a..b" passes.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (std::string_view(p).substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string lower_extension(const fs::path& path) {
  return unicode_lower(path.extension().string());
}

bool NaturalKey::operator<(const NaturalKey& other) const {
  size_t n = std::min(parts.size(), other.parts.size());
  for (size_t k = 0; k < n; ++k) {
    const std::string& a = parts[k];
    const std::string& b = other.parts[k];
    // Parts alternate text (even k) and digits (odd k). Because digit runs carry no leading zeros,
    // a longer run is a larger number. For example, "ch9" against "ch10" compares "9" with "10" at
    // k = 1, and length 1 < 2 puts ch9 first.
    if (k % 2 == 1) {  // digits without leading zeros: shorter is smaller
      if (a.size() != b.size()) return a.size() < b.size();
    }
    if (a != b) return a < b;
  }
  // When every shared part is equal, the key with fewer parts sorts first.
  return parts.size() < other.parts.size();
}

NaturalKey natural_key(const fs::path& path) {
  std::string name = unicode_lower(path.filename().string());
  NaturalKey key;
  std::string text;
  size_t i = 0;
  // The loop runs up to i == size so that the final text run is pushed. As a result a key always
  // begins and ends with a text part, possibly empty. For example "Chapter 02.md" gives ["chapter
  // ", "2", ".md"].
  while (i <= name.size()) {
    if (i < name.size() && !(name[i] >= '0' && name[i] <= '9')) {
      text += name[i++];
      continue;
    }
    key.parts.push_back(text);
    text.clear();
    if (i == name.size()) break;
    size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    std::string digits = name.substr(start, i - start);
    // An all-zero run has no non-zero digit, and the min() caps the erase at the whole string. So
    // "0" and "000" both become empty and compare equal.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    key.parts.push_back(digits);
  }
  return key;
}

// ---------------------------------------------------------------- matching

namespace {

// The pattern syntax of file-name globs as a regular expression: "*" any run,
// "?" one character, "[...]" one of a set, "[!...]" one outside it.
std::string glob_to_regex(std::string_view glob) {
  // The \A ... \z anchors make the regex match the whole name only, never a part of it.
  std::string re = R"(\A(?:)";
  size_t i = 0;
  auto literal = [&](std::string_view piece) {
    for (char c : piece) {
      // Regex metacharacters in literal text are escaped so they match themselves.
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) re += '\\';
      re += c;
    }
  };
  while (i < glob.size()) {
    char c = glob[i];
    if (c == '*') {
      re += ".*";
      ++i;
    } else if (c == '?') {
      re += ".";
      ++i;
    } else if (c == '[') {
      // A "!" right after "[" negates the set. A "]" right after the opening (or after the "!") is
      // a member, not the close, so "[]a]" is the set of "]" and "a".
      size_t j = i + 1;
      if (j < glob.size() && glob[j] == '!') ++j;
      if (j < glob.size() && glob[j] == ']') ++j;
      while (j < glob.size() && glob[j] != ']') ++j;
      // With no closing bracket, the "[" is an ordinary character and scanning resumes just after
      // it.
      if (j >= glob.size()) {
        re += "\\[";
        ++i;
        continue;
      }
      std::string_view body = glob.substr(i + 1, j - i - 1);
      re += '[';
      if (!body.empty() && body[0] == '!') {
        re += '^';
        body.remove_prefix(1);
      } else if (!body.empty() && body[0] == '^') {
        re += "\\^";
        body.remove_prefix(1);
      }
      for (char b : body) {
        if (b == '\\' || b == '[' || b == ']' || b == '^') re += '\\';
        re += b;
      }
      re += ']';
      i = j + 1;
    } else {
      // A run of ordinary characters, up to the next "*", "?" or "[", is copied as one escaped
      // literal.
      size_t start = i;
      while (i < glob.size() && glob[i] != '*' && glob[i] != '?' && glob[i] != '[') ++i;
      literal(glob.substr(start, i - start));
    }
  }
  re += R"()\z)";
  return re;
}

// A compiled glob; null when the matcher rejects the pattern.
std::unique_ptr<Regex> compile_glob(std::string_view glob, bool caseless) {
  try {
    // An invalid UTF-8 pattern is repaired before compiling. glob_matches repairs names the same
    // way, so both sides are compared in the same form. kDotAll lets "*" and "?" also match line
    // breaks in names.
    std::string g = is_valid_utf8(glob) ? std::string(glob) : repair_utf8(glob);
    return std::make_unique<Regex>(glob_to_regex(g), kDotAll | (caseless ? static_cast<uint32_t>(kCaseless) : 0u));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool glob_matches(const Regex& re, const std::string& name) {
  std::string n = is_valid_utf8(name) ? name : repair_utf8(name);
  return re.match_at(n, 0).has_value();
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links to files
}

bool is_real_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));  // links to folders are not followed
}

// Direct entries of `folder` in listing order, each with the type the
// listing gave; empty when it cannot be listed.
std::vector<fs::directory_entry> list_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // If listing fails part-way, no partial list is returned: the result is empty.
  while (!ec && it != end) {
    entries.push_back(*it);
    it.increment(ec);
  }
  if (ec) return {};
  return entries;
}

// Direct entries of `folder` in listing order; empty when it cannot be listed.
std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (const fs::directory_entry& entry : list_entries(folder)) paths.push_back(entry.path());
  return paths;
}

// Whether a listed entry is a regular file, following links to files. The
// type the listing gave answers without another look at the file, except
// for links and where the folder's file system does not say.
bool is_regular(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_regular_file(ec);
}

// `dir` and every folder below it, depth-first in listing order.
void walk_folders(const fs::path& dir, std::vector<fs::path>& out, int depth = 0) {
  // Recursion stops below 64 levels; deeper folders are silently left out. walk_files uses the
  // same limit.
  if (depth > 64) return;
  for (const fs::path& entry : list_folder(dir)) {
    if (is_real_dir(entry)) {
      out.push_back(entry);
      walk_folders(entry, out, depth + 1);
    }
  }
}

// The folder separators of this platform: a backslash is one only on
// Windows; elsewhere it is an ordinary character of a name.
#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Every regular file below `dir`, depth-first in listing order; links to
// folders are not followed.
void walk_files(const fs::path& dir, std::vector<fs::path>& out, int depth = 0) {
  if (depth > 64) return;
  for (const fs::path& entry : list_folder(dir)) {
    if (is_real_dir(entry)) {
      walk_files(entry, out, depth + 1);
    } else if (is_regular(entry)) {
      out.push_back(entry);
    }
  }
}

std::vector<fs::path> match_path_pattern(const fs::path& folder, std::string_view pattern) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= pattern.size()) {
    // The pattern is split on this platform's separators. Empty and "." segments are dropped, so
    // "./a//b.md" matches like "a/b.md". A pattern made only of separators and dots yields
    // nothing.
    size_t end = pattern.find_first_of(kFolderSeparators, start);
    if (end == std::string_view::npos) end = pattern.size();
    std::string part(pattern.substr(start, end - start));
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return {};
  std::vector<fs::path> current = {folder};
  for (size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    std::vector<fs::path> next;
    // A "**" that is not last becomes each current folder itself plus every real folder below it.
    // The next segment is therefore tried at zero or more depths.
    if (parts[k] == "**") {
      if (last) {
        // A final "**" takes every file below, depth-first in listing order.
        for (const fs::path& dir : current) walk_files(dir, next);
        return next;
      }
      for (const fs::path& dir : current) {
        next.push_back(dir);
        walk_folders(dir, next);
      }
    } else {
      // Path segments match case-sensitively, unlike flat patterns, which matching_files compiles
      // caseless.
      auto re = compile_glob(parts[k], /*caseless=*/false);
      if (!re) return {};
      for (const fs::path& dir : current) {
        for (const fs::path& entry : list_folder(dir)) {
          if (!glob_matches(*re, entry.filename().string())) continue;
          // The last segment must name a regular file. Earlier segments must name folders, and the
          // fs::is_directory test follows links to folders here, unlike the walks used for "**".
          if (last ? is_regular(entry) : is_real_dir(entry) || fs::is_directory(entry)) {
            next.push_back(entry);
          }
        }
      }
    }
    current = std::move(next);
    // Once a segment matches nothing, the rest of the pattern cannot match, so the loop stops
    // early.
    if (current.empty()) break;
  }
  return current;
}

}  // namespace

std::vector<fs::path> matching_files(const fs::path& folder, std::string_view pattern) {
  if (!pattern_is_safe(pattern)) return {};
  // A slash or backslash anywhere sends the pattern to the path matcher. Off Windows a backslash
  // is not split there, so it stays part of a name.
  if (pattern.find_first_of("/\\") != std::string_view::npos) {
    return match_path_pattern(folder, pattern);
  }
  auto re = compile_glob(pattern, /*caseless=*/true);
  if (!re) return {};
  std::vector<fs::path> files;
  // A flat pattern looks only at direct entries and uses each entry's listed type to find regular
  // files.
  for (const fs::directory_entry& entry : list_entries(folder)) {
    if (glob_matches(*re, entry.path().filename().string()) && is_regular(entry)) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// ---------------------------------------------------------------- listings

namespace {

std::vector<fs::path> direct_chapter_files(const fs::path& folder, std::string_view pattern) {
  std::vector<fs::path> files;
  for (const fs::path& p : matching_files(folder, pattern)) {
    // Only readable extensions are kept, and hidden or temporary names are left out.
    if (FORMATS().count(lower_extension(p)) && !is_hidden_or_temp(p.filename().string())) {
      files.push_back(p);
    }
  }
  // Each key is computed once per file. stable_sort keeps listing order among equal keys, such as
  // "Ch1.md" and "ch1.md", which lower-case alike. So "ch2.md" comes before "ch10.md".
  std::vector<std::pair<NaturalKey, fs::path>> keyed;
  keyed.reserve(files.size());
  for (fs::path& p : files) keyed.emplace_back(natural_key(p), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  files.clear();
  for (auto& [key, p] : keyed) files.push_back(std::move(p));
  return files;
}

}  // namespace

std::vector<fs::path> find_chapter_files(const fs::path& folder, std::string_view pattern) {
  std::vector<fs::path> files = direct_chapter_files(folder, pattern);
  // The Scrivener bundle is used only when no direct chapter file matched. Its chapters' texts are
  // flattened in the order scrivener_chapters returns them.
  if (files.empty()) {
    if (auto bundle = scrivener_bundle(folder)) {
      for (ScrivenerChapter& chapter : scrivener_chapters(*bundle)) {
        files.insert(files.end(), chapter.texts.begin(), chapter.texts.end());
      }
    }
  }
  return files;
}

std::vector<SkippedGroup> skipped_files(const fs::path& folder, std::string_view pattern) {
  // A std::map groups the files by extension, so the groups come out in extension order.
  std::map<std::string, std::vector<std::string>> groups;
  for (const fs::path& p : matching_files(folder, pattern)) {
    std::string name = p.filename().string();
    std::string ext = lower_extension(p);
    if (UNREADABLE().count(ext) && !is_hidden_or_temp(name)) groups[ext].push_back(name);
  }
  std::vector<SkippedGroup> out;
  for (auto& [ext, names] : groups) {
    SkippedGroup g;
    g.ext = ext;
    g.count = static_cast<long long>(names.size());
    // The names are sorted and at most three are kept, while count holds the full number. Five
    // .pages files give count 5 and the first three names.
    std::sort(names.begin(), names.end());
    g.files.assign(names.begin(), names.begin() + std::min<size_t>(3, names.size()));
    g.tip = UNREADABLE().at(ext);
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<OtherFormat> other_formats(const fs::path& folder, std::string_view pattern) {
  // Chapters are remembered by file name alone. A chapter found in a subfolder therefore also
  // hides a direct file of the same name from the counts.
  std::set<std::string> chapters;
  for (const fs::path& p : find_chapter_files(folder, pattern)) {
    chapters.insert(p.filename().string());
  }
  std::map<std::string, long long> counts;
  std::error_code ec;
  // The folder is listed directly, ignoring the pattern, to count readable-format files that are
  // not chapters.
  fs::directory_iterator it(folder, ec), end;
  while (!ec && it != end) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    std::string ext = lower_extension(p);
    if (FORMATS().count(ext) && !is_hidden_or_temp(name) && !chapters.count(name) && is_regular(p)) {
      ++counts[ext];
    }
    it.increment(ec);
  }
  std::vector<OtherFormat> out;
  for (const auto& [ext, n] : counts) out.push_back({ext, FORMATS().at(ext).label, n});
  // Formats are ordered by descending count. The stable sort leaves ties in extension order.
  std::stable_sort(out.begin(), out.end(),
                   [](const OtherFormat& a, const OtherFormat& b) { return a.count > b.count; });
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

// The identity of a file as read: the path as given, its modification time in
// nanoseconds, its size, and whether headings were counted.
using CacheKey = std::tuple<std::string, long long, long long, bool>;

struct CacheKeyHash {
  size_t operator()(const CacheKey& k) const {
    size_t h = std::hash<std::string>()(std::get<0>(k));
    // The time and size are mixed into the path's hash with the usual golden-ratio combine; the
    // heading flag is XORed in last.
    h ^= std::hash<long long>()(std::get<1>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<long long>()(std::get<2>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<size_t>(std::get<3>(k));
  }
};

// The check before insertion is size > 500, so the cache can hold 501 entries. On the next insert
// it is cleared whole and starts again at one entry.
constexpr size_t kCacheLimit = 500;

std::mutex cache_mutex;
std::unordered_map<CacheKey, std::shared_ptr<const DocumentRecord>, CacheKeyHash> doc_cache;

// A failed read yields a record that holds only the warning and the unreadable flag. Its counts
// stay at their defaults.
std::shared_ptr<const DocumentRecord> failure(std::string warning) {
  auto doc = std::make_shared<DocumentRecord>();
  doc->warnings.push_back(std::move(warning));
  doc->unreadable = true;
  return doc;
}

}  // namespace

void clear_document_cache() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  doc_cache.clear();
}

size_t document_cache_size() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  return doc_cache.size();
}

std::shared_ptr<const DocumentRecord> read_document(const fs::path& path, bool count_headings) {
  std::optional<CacheKey> key;
  struct stat st {};
  // If stat fails there is no key: the file is still read, but the result is not cached. Saving a
  // file changes its time or size and so its key. The old entry stays until the cache is cleared.
  if (::stat(path.c_str(), &st) == 0) {
    // The time is packed into one number of nanoseconds. For example 10 s and 5 ns give
    // 10000000005.
    long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    key = CacheKey{path.string(), mtime_ns, static_cast<long long>(st.st_size), count_headings};
    std::lock_guard<std::mutex> lock(cache_mutex);
    // The lock is held only for the lookup. Reading happens unlocked, so two threads can read the
    // same file and both store the result; the later store wins.
    if (auto it = doc_cache.find(*key); it != doc_cache.end()) return it->second;
  }
  const std::string ext = lower_extension(path);
  DocumentRecord doc;
  try {
    auto format = FORMATS().find(ext);
    if (format == FORMATS().end()) {
      return failure(fmt::format("This file could not be read (unsupported format: {}).", ext));
    }
    // Failures return before the cache insert below, so a failing file is read again on every
    // call.
    doc = format->second.reader(path, count_headings);
  } catch (const UnreadableError& e) {
    return failure(e.what());
  } catch (const NotZipError&) {
    return failure(fmt::format(
        "This {} file could not be opened. It may be password-protected or damaged.", ext));
  } catch (const ReadError& e) {
    return failure(fmt::format("This file could not be read ({}: {}).", e.kind(), e.what()));
  } catch (const fs::filesystem_error& e) {
    std::string detail = e.code().message();
    return failure(fmt::format("This file could not be read (file error: {}).", detail));
  } catch (const std::bad_alloc&) {
    return failure("This file could not be read (out of memory: the file is too large).");
  } catch (const std::exception& e) {
    return failure(fmt::format("This file could not be read (error: {}).", e.what()));
  }
  // Word and paragraph counts are derived here from the reader's text. The cached record therefore
  // already holds them.
  doc.words = count_words(doc.text);
  doc.paragraphs = count_paragraphs(doc.text);
  auto shared = std::make_shared<const DocumentRecord>(std::move(doc));
  if (key) {
    std::lock_guard<std::mutex> lock(cache_mutex);
    if (doc_cache.size() > kCacheLimit) doc_cache.clear();
    doc_cache[*key] = shared;
  }
  return shared;
}

// ---------------------------------------------------------------- exclusions

std::set<std::string> load_excluded(const fs::path& directory) {
  Json project = read_json_object(directory / PROJECT_FILE);
  std::set<std::string> names;
  // A missing "excluded" key, or one that is not an array, gives an empty set. Items that are not
  // strings are skipped.
  auto it = project.find("excluded");
  if (it != project.end() && it->is_array()) {
    for (const Json& item : *it) {
      if (item.is_string()) names.insert(item.get<std::string>());
    }
  }
  return names;
}

void save_excluded(const fs::path& directory, const std::set<std::string>& names) {
  // The project file is re-read so that its other keys survive. Only "excluded" is replaced, with
  // the whole list.
  Json project = read_json_object(directory / PROJECT_FILE);
  Json list = Json::array();
  for (const std::string& name : names) list.push_back(name);  // std::set: code-point order
  project["excluded"] = list;
  write_json_atomic(directory / PROJECT_FILE, project);
}

// ---------------------------------------------------------------- rows

Json row_to_json(const ChapterRow& row) {
  return Json{{"file", row.file},       {"title", row.title},       {"words", row.words},
              {"paragraphs", row.paragraphs}, {"ignored", row.ignored}, {"warnings", row.warnings},
              {"excluded", row.excluded}};
}

Json chapter_words(const std::vector<ChapterRow>& rows) {
  std::vector<std::pair<std::string, long long>> sums;
  std::unordered_map<std::string_view, size_t> where;
  sums.reserve(rows.size());
  where.reserve(rows.size() * 2);
  for (const ChapterRow& row : rows) {
    // `where` maps each file name to its slot in `sums`. The views point into `rows`, which
    // outlives the map. A repeated name adds to its first slot. For example a:100, b:50, a:20
    // gives {"a":120, "b":50} in first-seen order.
    auto [it, added] = where.emplace(row.file, sums.size());
    if (added) {
      sums.emplace_back(row.file, row.words);
    } else {
      sums[it->second].second += row.words;
    }
  }
  Json map = Json::object();
  // The names are unique: append them instead of searching the map for each.
  auto& entries =
      static_cast<std::vector<std::pair<const std::string, Json>>&>(map.get_ref<Json::object_t&>());
  entries.reserve(sums.size());
  for (auto& [file, words] : sums) entries.emplace_back(std::move(file), words);
  return map;
}

std::vector<size_t> keep_last_known_counts(std::vector<ChapterRow>& rows, const Json& known) {
  std::vector<size_t> kept;
  // If `known` is not an object, no row changes and the list is empty.
  if (!known.is_object()) return kept;
  std::map<std::string_view, long long> readable;  // words of the readable rows of each name
  bool any = false;
  for (const ChapterRow& row : rows) {
    if (row.unreadable) {
      any = true;
    } else {
      readable[row.file] += row.words;
    }
  }
  if (!any) return kept;
  std::set<std::string_view> given;  // names whose known figure was handed out
  for (size_t i = 0; i < rows.size(); ++i) {
    ChapterRow& row = rows[i];
    if (!row.unreadable) continue;
    auto it = known.find(row.file);
    if (it == known.end() || !it->is_number()) continue;
    // Only the first unreadable row of a name takes the known figure. Later ones keep 0 and are
    // not listed.
    if (!given.insert(row.file).second) continue;
    const long long figure = stored_words(*it);
    auto same = readable.find(row.file);
    // The readable rows' share is subtracted. For example, known 1000 minus readable 600 gives
    // 400; readable 1200 gives 0, not -200.
    row.words = std::max<long long>(0, figure - (same == readable.end() ? 0 : same->second));
    kept.push_back(i);
  }
  return kept;
}

std::vector<ChapterRow> gather(const fs::path& directory, std::string_view pattern,
                               bool count_headings, bool include_excluded) {
  // This overload reads the project file on every call.
  return gather(directory, pattern, count_headings, include_excluded, load_excluded(directory));
}

std::vector<ChapterRow> gather(const fs::path& directory, std::string_view pattern, bool count_headings,
                               bool include_excluded, const std::set<std::string>& excluded) {
  std::vector<fs::path> files = direct_chapter_files(directory, pattern);
  if (files.empty()) {
    if (auto bundle = scrivener_bundle(directory)) {
      // Scrivener rows are returned as they are, without the same-name warnings added below.
      return scrivener_rows(*bundle, count_headings, excluded, include_excluded);
    }
  }
  // Stems are grouped lower-cased, so names that differ only in case share a group. The pointers
  // stay valid because `files` is not changed after this.
  std::map<std::string, std::vector<const fs::path*>> by_stem;
  for (const fs::path& p : files) by_stem[unicode_lower(p.stem().string())].push_back(&p);
  std::vector<ChapterRow> rows;
  for (const fs::path& p : files) {
    std::shared_ptr<const DocumentRecord> doc = read_document(p, count_headings);
    ChapterRow row;
    row.file = p.filename().string();
    row.title = doc->title && !doc->title->empty() ? *doc->title : p.stem().string();
    row.words = doc->words;
    row.paragraphs = doc->paragraphs;
    row.ignored = doc->ignored;
    row.warnings = doc->warnings;
    row.unreadable = doc->unreadable;
    // This warning is added only when no words were counted, no other warning exists, and the
    // trimmed text is over 40 code points long.
    if (doc->words == 0 && doc->warnings.empty() && codepoint_length(trim(doc->text)) > 40) {
      row.warnings.push_back(
          "This file has text but no countable words. TallyLeaf counts words written in the Latin "
          "alphabet; other scripts are not counted yet.");
    }
    // Files of one name: beside it in another format, beside it in the same
    // format (names that differ only in case), or (with a pattern that looks
    // into folders) elsewhere, named by their place in the book.
    std::string formats, here, elsewhere;
    const std::string format = unicode_lower(p.extension().string());
    for (const fs::path* other : by_stem[unicode_lower(p.stem().string())]) {
      if (*other == p) continue;
      const bool beside = other->parent_path() == p.parent_path();
      // A file in another folder goes to `elsewhere`, shown by its path relative to `directory`.
      // In the same folder, a file with the same lower-case extension goes to `here`, and any
      // other goes to `formats`. For example "ch1.md" beside "Ch1.docx" lands in `formats`.
      std::string& list = !beside ? elsewhere : unicode_lower(other->extension().string()) == format ? here : formats;
      if (!list.empty()) list += ", ";
      list += beside ? other->filename().string() : other->lexically_relative(directory).generic_string();
    }
    if (!formats.empty()) {
      row.warnings.push_back(
          fmt::format("Same name as {} (a different format). Both are counted.", formats));
    }
    if (!here.empty()) {
      row.warnings.push_back(fmt::format("Same name as {} (in this folder). Both are counted.", here));
    }
    if (!elsewhere.empty()) {
      row.warnings.push_back(
          fmt::format("Same name as {} (in another folder). Both are counted.", elsewhere));
    }
    // Exclusion is matched by file name. Excluded rows are dropped unless include_excluded is set,
    // in which case they are kept with the flag.
    row.excluded = excluded.count(row.file) > 0;
    if (include_excluded || !row.excluded) rows.push_back(std::move(row));
  }
  return rows;
}

std::string status(long long words, const Json& cfg) {
  // The defaults are 7500 and 10000, and both bounds count as "ok": 7500 is ok, 7499 is short, and
  // 10001 is long.
  if (words < json_int(cfg, "min", 7500)) return "short";
  if (words > json_int(cfg, "max", 10000)) return "long";
  return "ok";
}

}  // namespace tallyleaf
