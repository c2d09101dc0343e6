// Shrink alerts: the reference snapshot a reading is judged against, then
// one pass over its chapters map in file-name order and one check of the
// whole book.
#include "engine/shrink_alerts.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "engine/data_files.h"
#include "engine/numbers.h"

namespace tallyleaf {
Json to_json(const ShrinkAlert& alert) {
  Json j = Json::object();
  j["kind"] = alert.kind;
  j["severity"] = alert.severity;
  if (alert.file) j["file"] = *alert.file;
  j["before"] = alert.before;
  j["after"] = alert.after;
  j["since"] = alert.since;
  j["text"] = alert.text;
  return j;
}

const Snapshot* reference_snapshot(const History& hist, std::optional<Date> today) {
  const std::string day = today.value_or(TODAY()).iso();
  const Snapshot* todays = nullptr;
  const Snapshot* earlier = nullptr;
  std::string earlier_date;
  for (const Snapshot& snap : hist) {
    const Json* chapters = snapshot_chapters(snap);
    if (!chapters || chapters->empty()) continue;
    std::string date = snapshot_date(snap);
    if (date == day) {
      // An automatic save never counts as the writer accepting the files.
      auto source = snap.find("source");
      bool by_writer = source == snap.end() || source->is_null() ||
                       (source->is_string() && source->get<std::string>() == "manual");
      if (by_writer) todays = &snap;
    } else if (date < day && (!earlier || date >= earlier_date)) {
      earlier = &snap;
      earlier_date = date;
    }
  }
  return todays ? todays : earlier;
}

std::vector<ShrinkAlert> shrink_alerts(const std::vector<ChapterRow>& rows, const History& hist,
                                       std::optional<Date> today) {
  std::vector<ShrinkAlert> alerts;
  const Snapshot* ref = reference_snapshot(hist, today);
  if (!ref) return alerts;
  const Json& before = *snapshot_chapters(*ref);
  const std::string since = snapshot_date(*ref);

  // The now map in reading order; rows of one name (chapters of one name in
  // different folders) are summed under it.
  std::map<std::string, long long> now;
  std::vector<std::string> now_order;
  for (const ChapterRow& row : rows) {
    auto [it, added] = now.try_emplace(row.file, 0);
    it->second = add_words(it->second, row.words);
    if (added) now_order.push_back(row.file);
  }
  // Counts of the before map by file name in character-code order.
  std::map<std::string, long long> before_sorted;
  long long before_total = 0;
  for (const auto& [file, words] : before.items()) {
    long long b = stored_words(words);
    before_sorted[file] = b;
    before_total = add_words(before_total, b);
  }
  // Looked up in the sorted copy: the stored map itself is searched end to
  // end for every name, which a large damaged history makes slow.
  // How often each count of a new file occurs (a count may occur more than once).
  std::unordered_map<long long, size_t> new_counts;
  for (const std::string& file : now_order) {
    if (!before_sorted.count(file)) ++new_counts[now[file]];
  }
  long long now_total = 0;
  for (const auto& [file, words] : now) now_total = add_words(now_total, words);

  for (const auto& [file, b] : before_sorted) {
    if (b <= 0) continue;
    auto it = now.find(file);
    if (it == now.end()) {
      auto renamed = new_counts.find(b);
      if (renamed != new_counts.end() && renamed->second > 0) {
        --renamed->second;
        continue;
      }
      alerts.push_back({"missing", "danger", file, b, 0, since,
                        file + " is gone (it had " + with_commas(b) + " words)"});
      continue;
    }
    long long a = it->second;
    if (a == 0) {
      alerts.push_back({"zero", "danger", file, b, 0, since,
                        file + " now counts 0 words (it had " + with_commas(b) + ")"});
    } else if (b - a >= SHRINK_CHAPTER_WORDS &&
               static_cast<double>(a) <= static_cast<double>(b) * (1 - SHRINK_CHAPTER_SHARE)) {
      alerts.push_back(
          {"shrunk", "warn", file, b, a, since,
           file + " fell from " + with_commas(b) + " to " + with_commas(a) + " words"});
    }
  }
  if (before_total - now_total >= SHRINK_TOTAL_WORDS &&
      static_cast<double>(now_total) <=
          static_cast<double>(before_total) * (1 - SHRINK_TOTAL_SHARE)) {
    alerts.push_back({"total", "danger", std::nullopt, before_total, now_total, since,
                      "the book fell from " + with_commas(before_total) + " to " +
                          with_commas(now_total) + " words"});
  }
  std::stable_sort(alerts.begin(), alerts.end(), [](const ShrinkAlert& x, const ShrinkAlert& y) {
    return x.severity == "danger" && y.severity != "danger";
  });
  return alerts;
}

}  // namespace tallyleaf
