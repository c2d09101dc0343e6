// Folder listing, chapter suggestions and the pattern preview. Each counts
// chapter files with the engine's chapter search and never reads a text.
#include "app/services/browse.h"

#include <algorithm>
#include <deque>

#include "app/services/settings.h"
#include "app/platform/platform.h"
#include "engine/text.h"

namespace tallyleaf::app {

namespace {

// Sub-folders of `folder` (names, not starting with "."), unsorted; empty
// when it cannot be listed.
std::vector<std::string> visible_subfolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Failures from the iterator's constructor or from increment end the listing with what was
  // gathered so far; no exception is thrown.
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    std::error_code type_ec;
    // An entry whose type cannot be read makes is_directory return false, so it is left out.
    if (it->is_directory(type_ec)) names.push_back(std::move(name));
  }
  return names;
}

std::string lower(std::string s) {
  // Each byte is widened through unsigned char because std::tolower is undefined for negative
  // values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

long long chapter_count(const fs::path& folder, const std::string& pattern) {
  return static_cast<long long>(find_chapter_files(folder, pattern).size());
}

}  // namespace

Json skipped_records(const std::vector<SkippedGroup>& groups) {
  Json out = Json::array();
  for (const SkippedGroup& g : groups) {
    out.push_back(Json{{"ext", g.ext}, {"count", g.count}, {"files", g.files}, {"tip", g.tip}});
  }
  return out;
}

Json other_format_records(const std::vector<OtherFormat>& formats) {
  Json out = Json::array();
  for (const OtherFormat& o : formats) out.push_back(Json{{"ext", o.ext}, {"label", o.label}, {"count", o.count}});
  return out;
}

Json list_dir(const std::string& path) {
  Json cfg = load_cfg();
  const std::string pattern = json_string(cfg, "pattern", "chap*.md");
  std::error_code ec;
  std::string start = path;
  // With no path asked for, the listing starts at the configured folder when that exists, else at
  // home. A path passed in is expanded at the next step.
  if (start.empty()) {
    std::string configured = expand_home(json_string(cfg, "dir", ""));
    start = !configured.empty() && fs::is_directory(configured, ec) ? configured : platform::home_folder().string();
  }
  start = expand_home(start);
  // A path asked for that is no folder is named in the answer, so the
  // browser can say why it shows the home folder instead.
  Json missing;
  if (!fs::is_directory(start, ec)) {
    if (!path.empty()) missing = start;
    start = platform::home_folder().string();
  }
  const fs::path folder(start);

  std::vector<std::string> names = visible_subfolders(folder);
  // Names are compared case-insensitively. The stable sort keeps names equal apart from case in
  // the directory's own order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  Json dirs = Json::array();
  for (const std::string& name : names) {
    fs::path sub = folder / name;
    dirs.push_back(Json{{"name", name}, {"path", sub.string()}, {"chapters", chapter_count(sub, pattern)}});
  }
  Json listing = Json::object();
  listing["path"] = folder.string();
  fs::path parent = folder.parent_path();
  // The parent of "/" is "/" itself, and a one-part relative path has an empty parent; both report
  // a null parent. For "/home/ann", parent is "/home".
  const bool at_root = folder == folder.root_path() || parent.empty() || parent == folder;
  listing["parent"] = at_root ? Json() : Json(parent.string());
  listing["home"] = platform::home_folder().string();
  listing["dirs"] = dirs;
  listing["chapters"] = chapter_count(folder, pattern);
  listing["pattern"] = pattern;
  listing["missing"] = missing;
  return listing;
}

// This is a breadth-first search. The folder itself is level 0 and is never counted; with depth 2
// its sub-folders and their sub-folders are examined. The examined cap and the limit are tested
// only before each folder's listing, so one folder with many children can pass both; the resize
// below trims the result. The result is therefore the most-chaptered folders among those found
// before the search stopped, not across the whole tree.
Json chapter_folders_below(const fs::path& folder, const std::string& pattern, int depth, size_t limit) {
  constexpr size_t kMaxExamined = 300;
  struct Found {
    fs::path path;       // the sub-folder
    std::string name;    // relative to `folder`
    long long chapters;  // chapter files in it
  };
  std::vector<Found> found;
  std::deque<std::pair<fs::path, int>> queue{{folder, 0}};
  size_t examined = 0;
  while (!queue.empty() && examined < kMaxExamined && found.size() < limit) {
    auto [current, level] = queue.front();
    queue.pop_front();
    std::vector<std::string> names = visible_subfolders(current);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // Skipped names are neither counted nor descended into.
      if (std::find(SKIP_DIRS.begin(), SKIP_DIRS.end(), name) != SKIP_DIRS.end()) continue;
      ++examined;
      fs::path sub = current / name;
      long long n = chapter_count(sub, pattern);
      if (n > 0) found.push_back({sub, sub.lexically_relative(folder).generic_string(), n});
      if (level + 1 < depth) queue.emplace_back(sub, level + 1);
    }
  }
  // The sort is stable, so folders with equal counts stay in search order: shallower first, then
  // alphabetical within each folder.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.chapters > b.chapters; });
  if (found.size() > limit) found.resize(limit);
  Json out = Json::array();
  for (const Found& f : found) out.push_back(Json{{"path", f.path.string()}, {"name", f.name}, {"chapters", f.chapters}});
  return out;
}

Json match_pattern(const std::string& raw) {
  const std::string pattern(trim(raw));
  // The service lock is held from here to the return, so the folder cannot change while it is
  // searched.
  ServiceLock lock(service_lock());
  const std::optional<fs::path> open_folder = project_state().folder();
  if (!open_folder || pattern.empty()) return Json{{"count", nullptr}};
  const fs::path folder = *open_folder;
  std::vector<fs::path> files = find_chapter_files(folder, pattern);
  Json sample = Json::array();
  // The sample is the first four file names, in the order find_chapter_files returns them.
  for (size_t i = 0; i < files.size() && i < 4; ++i) sample.push_back(files[i].filename().string());
  Json skipped = skipped_records(skipped_files(folder, pattern));
  Json others = other_format_records(other_formats(folder, pattern));
  return Json{{"count", files.size()}, {"sample", sample}, {"skipped", skipped}, {"others", others}};
}

}  // namespace tallyleaf::app
