// Builds the demo data (chapters at the start, the daily changes split over a
// rotation of chapters, the live manuscript) and prints the demo report.
#include "cli/demo.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "engine/challenge.h"
#include "engine/challenge_report.h"
#include "engine/data_files.h"
#include "engine/numbers.h"

namespace tallyleaf::cli {

namespace {

// The five named chapter files that the daily changes and cuts are spread over; every other word
// of the demo manuscript is lumped under kOther.
constexpr const char* kPiano = "chap07-piano.md";
constexpr const char* kLabors = "chap09-labors.md";
constexpr const char* kKin = "chap11-kin.md";
constexpr const char* kBarbers = "chap14-barbers-chair.md";
constexpr const char* kLiberty = "chap25-liberty.md";
constexpr const char* kOther = "(other chapters)";

constexpr long long kStartTotal = 185671;

// Sums the chapter counts into "total" so each snapshot agrees with its own chapters, and stamps
// it with COUNTER_VERSION.
Snapshot snapshot(const std::string& date, const Json& chapters) {
  long long total = 0;
  for (auto& [file, words] : chapters.items()) total += words.get<long long>();
  Snapshot s = Json::object();
  s["date"] = date;
  s["total"] = total;
  s["counter"] = COUNTER_VERSION;
  s["chapters"] = chapters;
  return s;
}

}  // namespace

DemoData demo_data() {
  DemoData demo;
  Json chapters = Json::object();
  chapters[kPiano] = 20503;
  chapters[kLabors] = 9539;
  chapters[kKin] = 1314;
  chapters[kBarbers] = 92;
  chapters[kLiberty] = 146;
  chapters[kOther] = kStartTotal - (20503 + 9539 + 1314 + 92 + 146);
  demo.history.push_back(snapshot("2026-10-31", chapters));

  // The net change of each November day from the 1st to the 10th; the 6th
  // saw no writing and has no snapshot.
  const std::array<std::optional<long long>, 10> changes = {2134, 1850, 2410, 1620, -380, std::nullopt,
                                                            3105, 1502, -412, 1980};
  // For a day with words added, about seven tenths go to rotation[i % 4] and the rest to the next
  // chapter of the rotation. For example, on day 1 (i = 0, change 2134) first = floor_div(14938,
  // 10) = 1493 goes to kBarbers and 641 to kLiberty.
  const std::array<const char*, 4> rotation = {kBarbers, kLiberty, kKin, kPiano};
  for (size_t i = 0; i < changes.size(); ++i) {
    // An absent change (the 6th, i = 5) skips both the chapter update and the snapshot, so the
    // history has a gap that day.
    if (!changes[i]) continue;
    long long change = *changes[i];
    if (change >= 0) {
      long long first = floor_div(change * 7, 10);
      chapters[rotation[i % 4]] = chapters[rotation[i % 4]].get<long long>() + first;
      chapters[rotation[(i + 1) % 4]] = chapters[rotation[(i + 1) % 4]].get<long long>() + (change - first);
    } else {
      // A day with a net loss is taken whole from kLabors; on day 5 that is −380 words.
      chapters[kLabors] = chapters[kLabors].get<long long>() + change;
    }
    // Dated November i + 1, so i = 6 gives "2026-11-07".
    demo.history.push_back(snapshot(Date::from_ymd(2026, 11, static_cast<unsigned>(i + 1)).iso(), chapters));
  }

  // The live manuscript differs from the last snapshot (the 10th) by +1420 + 310 − 527 = +1203
  // words, which no snapshot records.
  chapters[kKin] = chapters[kKin].get<long long>() + 1420;
  chapters[kBarbers] = chapters[kBarbers].get<long long>() + 310;
  chapters[kLabors] = chapters[kLabors].get<long long>() - 527;
  // One row per key of the chapters object, in its iteration order, with the file name as title
  // and no paragraph count.
  for (auto& [file, words] : chapters.items()) {
    ChapterRow row;
    row.file = file;
    row.title = file;
    row.words = words.get<long long>();
    row.paragraphs = 0;
    demo.rows.push_back(std::move(row));
  }

  // Only these fields are overlaid on default_challenge(), so every other challenge field keeps
  // its default.
  demo.challenge = default_challenge();
  demo.challenge["start"] = "2026-11-01";
  demo.challenge["end"] = "2026-11-30";
  demo.challenge["goal"] = 50000;
  demo.challenge["name"] = "November Challenge";
  demo.challenge["counter"] = COUNTER_VERSION;
  return demo;
}

void print_demo(std::ostream& out) {
  // Set before the report is built so that the report's today is day 11, the day after the last
  // demo snapshot.
  set_TODAY(Date::from_ymd(2026, 11, 11));
  DemoData demo = demo_data();
  out << "\n[DEMO DATA - sample report for day 11; nothing is read or saved]\n";
  challenge_report(demo.challenge, demo.rows, demo.history, nullptr, std::nullopt, out);
}

}  // namespace tallyleaf::cli
