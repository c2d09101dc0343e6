// The nightly save and the evening reminder, run without a server or window.
// Each prints at most one line, flushed at once so the scheduled job's log
// receives it even if the process is stopped right after.
#include "app/launcher/headless.h"

#include <iostream>

#include "app/launcher/launcher.h"
#include "app/platform/platform.h"
#include "app/services/autosave.h"
#include "app/services/remind.h"
#include "engine/numbers.h"

namespace tallyleaf::launcher {

namespace {

// An unexpected failure: its text on the error output, status 1.
int failed(const std::exception& e) {
  std::cerr << "TallyLeaf: " << e.what() << std::endl;
  return 1;
}

}  // namespace

int run_autosnap(const std::optional<std::string>& folder) {
  Json out;
  try {
    out = app::autosnap(folder);
  } catch (const app::ServiceError& e) {
    say("TallyLeaf: " + e.detail());
    return 1;
  } catch (const std::exception& e) {
    return failed(e);
  }
  const std::string status = json_string(out, "status", "");
  std::string line = "TallyLeaf autosnap: " + status;
  if (out.contains("total") && out["total"].is_number()) line += ", " + with_commas(out["total"].get<long long>()) + " words";
  const std::string detail = json_string(out, "detail", "");
  if (!detail.empty()) line += " (" + detail + ")";
  say(line);
  return status == "error" ? 1 : 0;
}

int run_remind(const std::optional<std::string>& folder, bool notify) {
  std::optional<std::string> line;
  try {
    line = app::remind(folder);
  } catch (const app::ServiceError& e) {
    say("TallyLeaf: " + e.detail());
    return 1;
  } catch (const std::exception& e) {
    return failed(e);
  }
  if (!line || line->empty()) return 0;
  say(*line);
  if (notify) platform::desktop().notify("TallyLeaf", "Today's target", *line);
  return 0;
}

}  // namespace tallyleaf::launcher
