// Scrivener projects. The file is organised as: finding the bundle; the text
// file of one binder item; reading the binder into chapters (the element
// tree and non-recursive walks over it); and the chapter rows.
#include "engine/readers/scrivener.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "engine/xml.h"

namespace tallyleaf {

namespace {

namespace fs = std::filesystem;

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_binder_name(const std::string& name) {
  return !name.starts_with(".") && name.size() > 7 && name.ends_with(".scrivx");
}

// The binder files of a bundle, in sorted order of path.
std::vector<fs::path> binder_files(const fs::path& bundle) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_binder_name(it->path().filename().string()) && is_regular(it->path())) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A UUID or ID taken from the binder names one entry inside the bundle,
// never a way out of it.
bool safe_component(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
         s.find('\\') == std::string::npos && s.find('\0') == std::string::npos;
}

bool is_binder_item(const XmlElement& e) { return e.is("", "BinderItem"); }

std::string attribute_or_empty(const XmlElement& e, const char* name) {
  const std::string* value = e.attribute("", name);
  return value ? *value : std::string();
}

// An item counts unless its compile setting says "No".
bool included(const XmlElement& item) {
  const XmlElement* meta = item.child("", "MetaData");
  if (meta == nullptr) return true;
  const XmlElement* setting = meta->child("", "IncludeInCompile");
  if (setting == nullptr) return true;
  return unicode_lower(trim(all_text(*setting))) != "no";
}

// The texts of an item: its own, then those of every item in its Children,
// depth first; nothing at all when the item (or a folder above it) is left
// out of compiling.
std::vector<fs::path> item_texts(const fs::path& bundle, const XmlElement& top) {
  std::vector<fs::path> texts;
  walk(top, [&](const XmlElement& e) {
    if (is_binder_item(e)) {
      bool placed = &e == &top || (e.parent != nullptr && e.parent->is("", "Children"));
      if (!placed || !included(e)) return XmlWalk::kSkip;
      if (auto text = detail::scriv_text_path(bundle, attribute_or_empty(e, "UUID"),
                                              attribute_or_empty(e, "ID"))) {
        texts.push_back(std::move(*text));
      }
      return XmlWalk::kEnter;
    }
    if (e.is("", "Children") && e.parent != nullptr && is_binder_item(*e.parent)) {
      return XmlWalk::kEnter;
    }
    return XmlWalk::kSkip;
  });
  return texts;
}

}  // namespace

namespace detail {

std::optional<fs::path> scriv_text_path(const fs::path& bundle, const std::string& uuid,
                                        const std::string& id) {
  if (safe_component(uuid)) {
    fs::path p = bundle / "Files" / "Data" / uuid / "content.rtf";
    if (is_regular(p)) return p;
  }
  if (safe_component(id)) {
    fs::path p = bundle / "Files" / "Docs" / (id + ".rtf");
    if (is_regular(p)) return p;
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<fs::path> scrivener_bundle(const fs::path& folder) {
  std::optional<fs::path> best;
  fs::file_time_type best_time;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    std::error_code entry_ec;
    if (name.starts_with(".") || lower_extension(p) != ".scriv" || !fs::is_directory(p, entry_ec)) {
      continue;
    }
    if (binder_files(p).empty()) continue;
    fs::file_time_type modified = fs::last_write_time(p, entry_ec);
    if (entry_ec) continue;
    if (!best || modified > best_time) {
      best = p;
      best_time = modified;
    }
  }
  return best;
}

std::vector<ScrivenerChapter> scrivener_chapters(const fs::path& bundle) {
  std::vector<fs::path> binders = binder_files(bundle);
  if (binders.empty()) return {};
  XmlDocument doc;
  try {
    struct stat st {};
    if (::stat(binders.front().c_str(), &st) != 0 ||
        static_cast<unsigned long long>(st.st_size) > MAX_PART_BYTES) {
      return {};
    }
    doc = parse_xml(read_file_bytes(binders.front()));
  } catch (const std::exception&) {
    return {};  // a missing, unreadable or damaged binder holds no chapters
  }

  const XmlElement* draft = nullptr;
  walk(doc.root(), [&](const XmlElement& e) {
    if (is_binder_item(e)) {
      const std::string* type = e.attribute("", "Type");
      if (type != nullptr && *type == "DraftFolder") {
        draft = &e;
        return XmlWalk::kStop;
      }
    }
    return XmlWalk::kEnter;
  });
  if (draft == nullptr) return {};
  const XmlElement* children = draft->child("", "Children");
  if (children == nullptr) return {};

  std::vector<ScrivenerChapter> chapters;
  std::map<std::string, int> seen;
  for (const XmlElement* item : children->children) {
    if (!is_binder_item(*item) || !included(*item)) continue;
    const XmlElement* title_element = item->child("", "Title");
    std::string title = title_element ? std::string(trim(all_text(*title_element))) : "";
    if (title.empty()) title = "Untitled";
    int times = ++seen[title];
    if (times > 1) title += " (" + std::to_string(times) + ")";
    chapters.push_back({std::move(title), item_texts(bundle, *item)});
  }
  return chapters;
}

std::vector<ChapterRow> scrivener_rows(const fs::path& bundle, bool count_headings,
                                       const std::set<std::string>& excluded,
                                       bool include_excluded) {
  std::vector<ChapterRow> rows;
  for (ScrivenerChapter& chapter : scrivener_chapters(bundle)) {
    ChapterRow row;
    row.file = chapter.title;
    row.title = chapter.title;
    for (const fs::path& text : chapter.texts) {
      auto doc = read_document(text, count_headings);
      row.words += doc->words;
      row.paragraphs += doc->paragraphs;
      row.ignored += doc->ignored;
      row.warnings.insert(row.warnings.end(), doc->warnings.begin(), doc->warnings.end());
      row.unreadable = row.unreadable || doc->unreadable;
    }
    row.excluded = excluded.count(row.file) > 0;
    if (include_excluded || !row.excluded) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tallyleaf
