// The autosave record and the saves: automatic (with the hold rules) and by
// hand (with its log).
//
// Organised in two groups: the pieces of a save (the hold check, today's
// entry written through the engine's change of the history file under its
// lock file, so that the nightly job and the application never lose each
// other's save, and the activity checkpoint); and the operations (autosave,
// switching it, the nightly save and the snapshot by hand with its log).
#include "app/services/autosave.h"

#include <algorithm>
#include <functional>
#include <map>

#include "app/services/settings.h"
#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/challenge_stats.h"
#include "engine/data_files.h"
#include "engine/numbers.h"
#include "engine/shrink_alerts.h"

namespace tallyleaf::app {

AutoRecord& auto_record() {
  static AutoRecord record;
  return record;
}

void bump() {
  ServiceLock lock(service_lock());
  ++auto_record().rev;
}

Json autosave_status() {
  ServiceLock lock(service_lock());
  return autosave_status(load_cfg());
}

Json autosave_status(const Json& cfg) {
  ServiceLock lock(service_lock());
  Json status = Json::object();
  status["enabled"] = json_bool(cfg, "autosave", true);
  status["rev"] = auto_record().rev;
  status["last"] = auto_record().last;
  return status;
}

std::optional<std::string> hold_reason(const std::vector<ChapterRow>& rows, const History& hist) {
  if (rows.empty()) return "no chapter files were found";
  const std::string today = TODAY().iso();
  const Snapshot* ref = nullptr;
  std::string ref_date;
  for (const Snapshot& snap : hist) {
    std::string date = snapshot_date(snap);
    if (!parse_date(date) || date > today) continue;
    // Today's entry wins over every earlier one; among earlier ones the latest.
    if (!ref || (ref_date != today && date >= ref_date)) {
      ref = &snap;
      ref_date = date;
    }
  }
  if (!ref) return std::nullopt;
  if (const Json* before = snapshot_chapters(*ref)) {
    std::vector<std::string> emptied;
    for (const ChapterRow& row : rows) {
      auto it = before->find(row.file);
      if (row.words == 0 && it != before->end() && stored_words(*it) > 0) emptied.push_back(row.file);
    }
    if (!emptied.empty()) {
      std::string more = emptied.size() == 1 ? "" : " and " + std::to_string(emptied.size() - 1) + " more";
      return emptied.front() + more + " now counts 0 words";
    }
  }
  long long total = 0;
  for (const ChapterRow& row : rows) total = add_words(total, row.words);
  const long long ref_total = snapshot_total(*ref);
  if (ref_total - total >= DROP_WORDS &&
      static_cast<double>(total) < static_cast<double>(ref_total) * (1.0 - DROP_SHARE)) {
    return "the total fell from " + with_commas(ref_total) + " to " + with_commas(total) + " words";
  }
  return std::nullopt;
}

namespace {

// An autosave outcome; `total` and `detail` null when absent.
Json outcome(const std::string& status, const std::string& reason, std::optional<long long> total = std::nullopt,
             std::optional<std::string> detail = std::nullopt) {
  Json out = Json::object();
  out["status"] = status;
  out["reason"] = reason;
  out["total"] = total ? Json(*total) : Json();
  out["detail"] = detail ? Json(*detail) : Json();
  out["at"] = local_timestamp();
  return out;
}

// The outcome, stored as the last one worth showing.
Json kept(Json out) {
  auto_record().last = out;
  return out;
}

// The words of the rows.
long long total_of(const std::vector<ChapterRow>& rows) {
  long long total = 0;
  for (const ChapterRow& row : rows) total = add_words(total, row.words);
  return total;
}

// The system's words for a failed read or write of the history file.
std::string history_failure(const char* what, const std::exception& e) {
  if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e)) {
    return std::string("Could not ") + what + " " + HISTORY_FILE + ": " + fe->code().message() + ".";
  }
  return std::string("Could not ") + what + " " + HISTORY_FILE + ": " + e.what() + ".";
}

// Whether today's entry of the history holds exactly the counts of `rows`.
bool today_unchanged(const std::vector<ChapterRow>& rows, const History& hist) {
  const std::string today = TODAY().iso();
  const Snapshot* entry = nullptr;
  for (const Snapshot& snap : hist) {
    if (snapshot_date(snap) == today) entry = &snap;
  }
  if (!entry) return false;
  const Json* saved = snapshot_chapters(*entry);
  if (!saved) return false;
  std::map<std::string, long long> now;
  for (const ChapterRow& row : rows) now[row.file] = add_words(now[row.file], row.words);
  if (saved->size() != now.size()) return false;
  for (auto it = saved->begin(); it != saved->end(); ++it) {
    auto found = now.find(it.key());
    if (found == now.end() || found->second != stored_words(it.value())) return false;
  }
  return true;
}

}  // namespace

Json autosave(const std::string& reason) {
  ServiceLock lock(service_lock());
  const std::optional<fs::path> open_folder = project_state().folder();
  if (!open_folder) return Json{{"status", "idle"}};
  const fs::path folder = *open_folder;
  const Json cfg = load_cfg();
  if (!json_bool(cfg, "autosave", true)) return outcome("off", reason);

  ProjectContext ctx;
  try {
    ctx = project_context(cfg);
  } catch (const fs::filesystem_error& e) {
    // The history cannot be read at all (its permissions, a folder in its
    // place): say so, and write nothing over it.
    long long total = total_of(gather(folder, json_string(cfg, "pattern", "chap*.md"), json_bool(cfg, "headings", false)));
    return kept(outcome("error", reason, total, history_failure("read", e)));
  }
  const long long total = total_of(ctx.rows);
  AutoRecord& rec = auto_record();
  if (rec.paused_day && *rec.paused_day == TODAY().iso()) {
    return kept(outcome("paused", reason, total,
                        "You removed today's snapshot, so autosave is paused until tomorrow. Saving a snapshot "
                        "yourself turns it back on."));
  }
  if (std::optional<std::string> why = hold_reason(ctx.rows, ctx.hist)) {
    return kept(outcome("held", reason, total, *why));
  }
  ctx.store->track(ctx.cfg, ctx.chapters);
  if (today_unchanged(ctx.rows, ctx.hist)) return outcome("unchanged", reason, total);
  try {
    ctx.store->save_today(ctx.chapters, "auto");
  } catch (const fs::filesystem_error& e) {
    return kept(outcome("error", reason, total, history_failure("save", e)));
  } catch (const LockTimeout& e) {
    return kept(outcome("error", reason, total, std::string(e.what()) + "."));
  }
  bump();
  return kept(outcome("saved", reason, total));
}

std::optional<Json> autosave_quietly(const std::string& reason) {
  try {
    return autosave(reason);
  } catch (...) {
    return std::nullopt;
  }
}

Json set_autosave(bool enabled) {
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  cfg["autosave"] = enabled;
  save_cfg(cfg);
  if (enabled) autosave_quietly("enabled");
  bump();
  return autosave_status();
}

Json autosnap(const std::optional<std::string>& folder, const std::string& reason) {
  ServiceLock lock(service_lock());
  const std::string target = folder ? *folder : json_string(load_cfg(), "dir", "");
  if (target.empty()) throw ServiceError("No manuscript folder yet. Open one in TallyLeaf first, or pass -d FOLDER.");
  open_project(target, false);
  return autosave(reason);
}

namespace {

// The snapshot log's figures before anything is saved.
struct SnapshotFigures {
  long long total = 0;                    // counted words
  long long ignored = 0;                  // words of notes and comments left out
  const Snapshot* previous = nullptr;     // the latest snapshot before today
  std::optional<ChapterChanges> changes;  // chapter changes against it
  std::vector<ShrinkAlert> alerts;        // chapters that look much smaller
};

// The characters of a UTF-8 text (what pad_right counts).
size_t code_points(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

SnapshotFigures snapshot_figures(const ProjectContext& ctx) {
  SnapshotFigures f;
  for (const ChapterRow& row : ctx.rows) {
    f.total = add_words(f.total, row.words);
    f.ignored = add_words(f.ignored, row.ignored);
  }
  const std::string today = TODAY().iso();
  std::string prev_date;
  for (const Snapshot& snap : ctx.hist) {
    std::string date = snapshot_date(snap);
    if (!parse_date(date) || date >= today) continue;
    if (!f.previous || date >= prev_date) {
      f.previous = &snap;
      prev_date = date;
    }
  }
  if (f.previous) f.changes = chapter_changes(ctx.rows, ctx.hist, std::nullopt);
  f.alerts = shrink_alerts(ctx.rows, ctx.hist);
  return f;
}

std::vector<std::string> snapshot_log(const SnapshotFigures& f, const ProjectContext& ctx, bool dry_run,
                                      const std::string& where) {
  const std::string rule(62, '=');
  std::vector<std::string> lines = {rule, dry_run ? "  Snapshot (DRY RUN)" : "  Snapshot (SAVING)",
                                    "  Directory: " + where, rule, ""};
  lines.push_back("  Chapters counted : " + with_commas(static_cast<long long>(ctx.rows.size())));
  lines.push_back("  Total words      : " + with_commas(f.total));
  if (f.ignored > 0) lines.push_back("  Not counted      : " + with_commas(f.ignored) + " words of notes/comments");
  if (!f.alerts.empty()) {
    lines.push_back("");
    lines.push_back("  WARNING: these look much smaller than your last snapshot:");
    for (size_t i = 0; i < f.alerts.size() && i < 6; ++i) lines.push_back("    - " + f.alerts[i].text);
    if (f.alerts.size() > 6) lines.push_back("    ...and " + std::to_string(f.alerts.size() - 6) + " more");
    lines.push_back("");
  }
  if (f.previous) {
    const long long prev_total = snapshot_total(*f.previous);
    lines.push_back("  Last snapshot    : " + snapshot_date(*f.previous) + " (" + with_commas(prev_total) + " words)");
    lines.push_back("  Change           : " + sgn(f.total - prev_total) + " words");
    if (f.changes && !f.changes->items.empty()) {
      lines.push_back("");
      lines.push_back("  Biggest chapter changes:");
      const size_t n = std::min<size_t>(5, f.changes->items.size());
      size_t width = 0;
      for (size_t i = 0; i < n; ++i) width = std::max(width, code_points(f.changes->items[i].first));
      for (size_t i = 0; i < n; ++i) {
        lines.push_back("    " + pad_right(f.changes->items[i].first, width) + "  " + sgn(f.changes->items[i].second));
      }
    }
  } else if (!ctx.hist.empty()) {
    // Only today's snapshot (or one dated later) is there: this save is not the first.
    lines.push_back("  Last snapshot    : none before today");
  } else {
    lines.push_back("  Last snapshot    : none yet (this will be the first)");
  }
  lines.push_back("");
  return lines;
}

}  // namespace

Json run_snapshot(bool dry_run) {
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  const std::string today = ctx.day.iso();
  SnapshotFigures f = snapshot_figures(ctx);
  std::string where = ctx.dir ? ctx.dir->string() : "(demo project - kept in memory)";
  std::vector<std::string> lines = snapshot_log(f, ctx, dry_run, where);

  Json result = Json::object();
  result["dry_run"] = dry_run;
  result["saved"] = false;
  result["date"] = today;
  result["total"] = f.total;
  result["chapters"] = static_cast<long long>(ctx.rows.size());
  result["ignored"] = f.ignored;
  result["previous"] = f.previous ? Json{{"date", snapshot_date(*f.previous)}, {"total", snapshot_total(*f.previous)}}
                                  : Json();
  result["change"] = f.previous ? Json(f.total - snapshot_total(*f.previous)) : Json();
  Json changes = Json::array();
  if (f.changes) {
    for (const auto& [file, delta] : f.changes->items) changes.push_back(Json{{"file", file}, {"delta", delta}});
  }
  result["changes"] = changes;

  if (dry_run) {
    lines.push_back("  Dry run: nothing was written.");
  } else {
    ctx.store->save_today(ctx.chapters, "manual");
    ctx.store->track(ctx.cfg, ctx.chapters);
    result["saved"] = true;
    if (!ctx.dir) {
      // A project without a folder (the demo) keeps the snapshot in memory:
      // no pause lifted, no change counter raised.
      where = "memory (demo project)";
      lines.push_back("  Demo mode: saved in memory only.");
    } else {
      AutoRecord& rec = auto_record();
      rec.paused_day.reset();
      rec.last = nullptr;
      bump();
      lines.push_back(std::string("  Saved to ") + HISTORY_FILE + " for " + today + ".");
    }
  }
  lines.push_back("");
  lines.push_back("  Done.");
  result["where"] = where;
  result["file"] = HISTORY_FILE;
  Json alerts = Json::array();
  for (const ShrinkAlert& alert : f.alerts) alerts.push_back(to_json(alert));
  result["alerts"] = alerts;

  std::string output;
  for (size_t i = 0; i < lines.size(); ++i) output += (i ? "\n" : "") + lines[i];
  Json report = Json::object();
  report["status"] = "success";
  report["output"] = output;
  report["lines"] = lines;
  report["saved"] = result["saved"];
  report["result"] = result;
  return report;
}

}  // namespace tallyleaf::app
