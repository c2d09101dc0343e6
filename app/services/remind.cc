// The reminder line: today's target less what today has added so far.
#include "app/services/remind.h"

#include "app/services/dashboard.h"
#include "app/services/settings.h"
#include "app/services/state.h"
#include "engine/numbers.h"

namespace tallyleaf::app {

std::optional<std::string> remind_text(const Json& daily) {
  // Gives nothing unless the record is configured and free of errors. It must also have a day
  // flagged "today" that is not a rest day, and the goal must not yet be reached.
  if (!daily.is_object() || !json_bool(daily, "configured", false) || daily.contains("error")) return std::nullopt;
  if (!daily.contains("days") || !daily["days"].is_array() || daily["days"].empty()) return std::nullopt;
  const Json* today = nullptr;
  for (const Json& day : daily["days"]) {
    if (json_bool(day, "today", false)) {
      today = &day;
      break;
    }
  }
  if (!today || json_bool(*today, "rest", false)) return std::nullopt;
  const Json& stats = daily["stats"];
  if (stats.contains("reached") && !stats["reached"].is_null()) return std::nullopt;
  const long long goal = json_int(stats, "daily_goal", 0);
  // A negative delta (words cut) counts as zero. For example, a goal of 1,500 and a delta of 400
  // gives "Name: 1,100 words to go for today's 1,500."
  const long long left = goal - std::max(0LL, json_int(*today, "delta", 0));
  if (left <= 0) return std::nullopt;
  return json_string(daily, "name", "") + ": " + with_commas(left) + " words to go for today's " + with_commas(goal) +
         ".";
}

std::optional<std::string> remind(const std::optional<std::string>& folder) {
  ServiceLock lock(service_lock());
  // A folder passed in wins over the configured "dir".
  std::string target = folder ? *folder : json_string(load_cfg(), "dir", "");
  if (target.empty()) throw ServiceError("No manuscript folder yet. Open one in TallyLeaf first, or pass -d FOLDER.");
  open_project(target, false);
  Json data = get_data();
  return remind_text(data.contains("daily") ? data["daily"] : Json());
}

}  // namespace tallyleaf::app
