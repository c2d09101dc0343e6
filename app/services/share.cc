// The challenge guard, the longest streak, the summary numbers and the share
// text. Figures come from the daily record exactly as the dashboard built
// them; nothing here reads a file or recomputes a statistic.
#include "app/services/share.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/services/dashboard.h"
#include "app/services/settings.h"
#include "engine/numbers.h"

namespace tallyleaf::app {

namespace {

// A field of a record that may be absent or null.
Json field(const Json& record, const char* key) {
  // A record that is not an object, such as an absent daily record passed on as null, gives null
  // for every key, so callers can chain field() on missing parts without checks.
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? Json(nullptr) : *it;
}

long long number(const Json& record, const char* key) { return json_int(record, key, 0); }

bool flag(const Json& record, const char* key) { return json_bool(record, key, false); }

// Words of a day: its written figure when it has one, else its gain.
long long day_words(const Json& day) {
  const Json written = field(day, "written");
  // A day with a numeric "written" figure uses it as it stands; otherwise the gain counts, with a
  // loss clamped to 0, e.g. delta -120 gives 0 and delta 300 gives 300.
  if (written.is_number()) return json_int(day, "written", 0);
  return std::max(0LL, number(day, "delta"));
}

// A missing or non-array "days" gives a static empty array, so the returned reference stays valid
// after the call and loops over it simply do nothing.
const Json& days_of(const Json& daily) {
  static const Json none = Json::array();
  auto it = daily.find("days");
  return it != daily.end() && it->is_array() ? *it : none;
}

// The day marked today, or null.
const Json* today_entry(const Json& days) {
  // The first day flagged today is returned; with none, share_text_of falls back to the count of
  // listed days for its day number.
  for (const Json& day : days) {
    if (flag(day, "today")) return &day;
  }
  return nullptr;
}

}  // namespace

ChallengeView check_challenge(Json data) {
  // An unopened project is reported before a missing challenge, so a closed project never gets the
  // challenge message.
  if (!flag(data, "open")) throw ServiceError("Open a project first.");
  Json daily = field(data, "daily");
  // A daily record that carries an "error" key counts as not set up, even when it is flagged
  // configured.
  if (!flag(daily, "configured") || daily.contains("error")) throw ServiceError("Set up a challenge first.");
  return ChallengeView{std::move(data), std::move(daily)};
}

ChallengeView challenge_guard() { return check_challenge(get_data()); }

// With minimum 250 and days of 300, 300, 100 and 300 words, the run goes 1, 2, back to 0, then 1,
// so the answer is 2; a rest day between the first two would leave the run at 1 and the answer
// unchanged.
long long longest_streak(const Json& days, long long minimum) {
  long long run = 0;
  long long best = 0;
  for (const Json& day : days) {
    const bool rest = flag(day, "rest");
    const bool logged = flag(day, "logged");
    // Only a rest day with nothing logged and no manual figure is skipped here; a rest day with a
    // manual figure goes on to the checks below.
    if (rest && !logged && number(day, "manual") == 0) continue;
    if (logged && day_words(day) >= minimum) {
      best = std::max(best, ++run);
    } else if (!rest && !flag(day, "today")) {
      run = 0;
    }
  }
  return best;
}

long long pct_tenths(long long net, long long goal) {
  if (goal <= 0) return 0;
  // The product is taken in the wide type so net times 1000 cannot overflow; e.g. net 4,530 and
  // goal 10,000 give 4,530,000 / 10,000 = 453 tenths, that is 45.3%.
  return round_half_even_wide(static_cast<WideInt>(std::max(0LL, net)) * 1000, goal);
}

std::string pct_text(const Json& pct) {
  // A non-number gives "0"; 45.3 becomes 453 tenths and prints "45" then ".3", while 100.0 becomes
  // 1000 and prints "100" with no decimal.
  const long long tenths = pct.is_number() ? std::llround(pct.get<double>() * 10) : 0;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.';
    text += std::to_string(tenths % 10);
  }
  return text;
}

Json summary_numbers(const Json& daily) {
  const Json stats = field(daily, "stats");
  const Json& days = days_of(daily);
  const long long goal = number(daily, "goal");
  const long long net = number(stats, "net");
  long long days_logged = 0;
  long long writing_days_done = 0;
  for (const Json& day : days) {
    if (flag(day, "logged")) ++days_logged;
    // A listed non-rest day counts as a writing day done whether or not anything was logged on it.
    if (!flag(day, "rest")) ++writing_days_done;
  }
  // The streak minimum defaults to 250 words when the stats lack it, and the same figure is
  // reported back as streak_min.
  const long long streak_min = json_int(stats, "streak_min", 250);
  Json out = Json::object();
  out["name"] = field(daily, "name");
  out["start"] = field(daily, "start");
  out["end"] = field(daily, "end");
  out["goal"] = goal;
  out["net"] = net;
  out["pct"] = static_cast<double>(pct_tenths(net, goal)) / 10.0;
  out["days_total"] = number(daily, "total_days");
  out["work_days"] = number(daily, "work_days");
  out["days_logged"] = days_logged;
  out["written_total"] = field(stats, "written_total");
  out["cut_total"] = field(stats, "cut_total");
  out["avg"] = number(stats, "avg");
  out["best"] = field(stats, "best");
  out["longest_streak"] = longest_streak(days, streak_min);
  out["streak_min"] = streak_min;
  out["reached"] = field(stats, "reached");
  out["finish"] = field(stats, "finish");
  out["writing_days_done"] = writing_days_done;
  return out;
}

std::string share_text_of(const Json& daily, bool bar, bool details) {
  const Json sums = summary_numbers(daily);
  const Json stats = field(daily, "stats");
  const Json& days = days_of(daily);
  const Json* today = today_entry(days);
  // The day number comes from today's "n" field; without a today entry, the number of listed days
  // stands in.
  const long long day_number = today ? number(*today, "n") : static_cast<long long>(days.size());
  const std::string name = json_string(sums, "name", "");
  const std::string pct = pct_text(sums["pct"]);
  const std::string tally = with_commas(number(sums, "net")) + " of " + with_commas(number(sums, "goal")) +
                            " net words (" + pct + "%).";
  // The goal counts as reached only when "reached" holds a date string, which then takes the place
  // of the day count in the headline.
  const bool reached = sums["reached"].is_string();

  std::vector<std::string> lines;
  if (reached) {
    lines.push_back(name + ": goal reached on " + sums["reached"].get<std::string>() + "! " + tally);
  } else {
    lines.push_back(name + ": day " + std::to_string(day_number) + " of " + std::to_string(number(sums, "days_total")) +
                    ". " + tally);
  }
  if (bar) {
    // Tenths of a percent divided by 50 give twentieths of the goal: 453 / 50 rounds to 9 filled
    // cells, and the clamp keeps a result past 100% at 20.
    const long long filled = std::clamp(round_half_even(pct_tenths(number(sums, "net"), number(sums, "goal")), 50),
                                        0LL, 20LL);
    std::string cells = "[";
    cells.append(static_cast<size_t>(filled), '#');
    cells.append(static_cast<size_t>(20 - filled), '.');
    cells += ']';
    lines.push_back(std::move(cells));
  }
  std::vector<std::string> parts;
  // Today's gain is listed only on a non-rest today with a positive delta.
  if (today && !flag(*today, "rest") && number(*today, "delta") > 0) {
    parts.push_back(with_commas(number(*today, "delta")) + " today");
  }
  if (number(stats, "streak") > 1) parts.push_back(std::to_string(number(stats, "streak")) + "-day streak");
  if (!reached) {
    // Net words are compared with the pace figure in the stats: net 12,000 against a pace of
    // 13,500 gives "1,500 words behind pace"; once the goal is reached, pace is left out.
    const long long ahead = number(sums, "net") - number(stats, "pace");
    parts.push_back(ahead >= 0 ? with_commas(ahead) + " words ahead of pace"
                               : with_commas(-ahead) + " words behind pace");
  }
  if (details && !parts.empty()) {
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
    lines.push_back(line + ".");
  }
  std::string text;
  // Lines are joined by single newlines, with no newline after the last.
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

Json share_text(bool bar, bool details) {
  const ChallengeView view = challenge_guard();
  return Json{{"text", share_text_of(view.daily, bar, details)}};
}

}  // namespace tallyleaf::app
