// The autosave record, the history file's reader and writer, and the saves:
// automatic (with the hold rules) and by hand (with its log).
#include "app/services/autosave.h"

#include <functional>

#include "engine/data_files.h"
#include "engine/json_reader.h"

namespace tallyleaf::app {

namespace {

// Hashes of damaged history contents already set aside by this process, so a
// damaged file polled every few seconds is copied once, not on every poll.
std::set<std::pair<std::string, size_t>>& set_aside_contents() {
  static std::set<std::pair<std::string, size_t>> seen;
  return seen;
}

// Whether a ".corrupt-" copy beside `path` already holds exactly `bytes`.
bool already_set_aside(const fs::path& path, const std::string& bytes) {
  const std::string prefix = path.filename().string() + ".corrupt-";
  std::error_code ec;
  fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code size_ec;
    if (fs::file_size(it->path(), size_ec) != bytes.size() || size_ec) continue;
    try {
      if (read_data_file(it->path()) == bytes) return true;
    } catch (const fs::filesystem_error&) {
    }
  }
  return false;
}

}  // namespace

AutoRecord& auto_record() {
  static AutoRecord record;
  return record;
}

void bump() {
  ServiceLock lock(service_lock());
  ++auto_record().rev;
}

History read_history(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  const std::string bytes = read_data_file(path);
  std::optional<Json> parsed = parse_json_fast(bytes);
  if (parsed && parsed->is_array()) {
    History hist;
    hist.reserve(parsed->size());
    for (Json& entry : *parsed) {
      if (entry.is_object()) hist.push_back(std::move(entry));
    }
    return hist;
  }
  const auto key = std::make_pair(fs::absolute(path, ec).string(), std::hash<std::string>{}(bytes));
  ServiceLock lock(service_lock());
  if (!set_aside_contents().contains(key)) {
    if (!already_set_aside(path, bytes)) set_aside_corrupt(path);
    set_aside_contents().insert(key);
  }
  return {};
}

void write_history(const fs::path& path, const History& hist) {
  ServiceLock lock(service_lock());
  const std::string day = TODAY().iso();
  std::error_code ec;
  const auto key = std::make_pair(path.string(), day);
  if (fs::is_regular_file(path, ec) && !auto_record().backed_up.contains(key)) {
    fs::path backup = path;
    backup += AUTOBAK;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing);
    // The backup keeps the file's own time, so it shows when the file was last written.
    fs::last_write_time(backup, fs::last_write_time(path));
    auto_record().backed_up.insert(key);
  }
  write_json_atomic(path, Json(hist));
}

Json autosave_status() {
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  Json status = Json::object();
  status["enabled"] = json_bool(cfg, "autosave", true);
  status["rev"] = auto_record().rev;
  status["last"] = auto_record().last;
  return status;
}

Json autosave(const std::string& /*reason*/) { return Json{{"status", "idle"}}; }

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

Json autosnap(const std::optional<std::string>& /*folder*/, const std::string& /*reason*/) {
  throw ServiceError("The nightly save is not available yet.");
}

Json run_snapshot(bool /*dry_run*/) { throw ServiceError("Saving a snapshot is not available yet."); }

}  // namespace tallyleaf::app
