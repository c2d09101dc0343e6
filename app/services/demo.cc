// Builds the demo project: the chapters as they stood before the challenge,
// one snapshot per day with a change shared out among the chapters being
// written, and the live counts of day 11.
#include "app/services/demo.h"

#include <array>
#include <optional>

#include "engine/challenge.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

namespace {

// One chapter of the fixed demo book. `words` is the count in the snapshot taken before the
// challenge, and each day's change is later added to it.
struct DemoChapter {
  const char* file;   // file name
  const char* title;  // title shown
  long long words;    // words on the last day before the challenge
};

// Rows in demo_project follow the order of this table. Its file names are the only keys that add()
// and the rows look up.
constexpr std::array<DemoChapter, 33> kChapters = {{
    {"chap01-delivery.md", "Delivery", 10489},
    {"chap02-home.md", "Home", 7816},
    {"chap03-roundup.md", "Roundup", 12967},
    {"chap04-sunday.md", "Sunday", 14064},
    {"chap05-family.md", "Family", 12342},
    {"chap06-butchering.md", "Butchering", 12684},
    {"chap07-piano.md", "Piano", 20503},
    {"chap08-departing.md", "Departing", 11274},
    {"chap09-labors.md", "Labors", 9539},
    {"chap10-races.md", "Races", 10877},
    {"chap11-kin.md", "Kin", 1314},
    {"chap12-trade.md", "Trade", 1191},
    {"chap13-slc.md", "Trade", 1191},
    {"chap14-barbers-chair.md", "The Barber's Chair", 92},
    {"chap15-turkeys.md", "Turkeys", 7278},
    {"chap16-courting.md", "Courting", 333},
    {"chap17-ancestors.md", "Ancestors", 2005},
    {"chap18-cars.md", "Cars", 4246},
    {"chap19-ely.md", "Ely", 8749},
    {"chap20-acclimating.md", "Acclimating", 1076},
    {"chap21-barbering.md", "Barbering", 4558},
    {"chap22-twins.md", "Twins", 3541},
    {"chap23-lodger.md", "Lodger", 1799},
    {"chap24-trials.md", "Trials", 657},
    {"chap25-liberty.md", "Liberty", 146},
    {"chap26-dwellings.md", "Basement", 9653},
    {"chap27-visit.md", "Visit", 3861},
    {"chap28-boys.md", "Boys", 1410},
    {"chap29-moving.md", "Fire", 379},
    {"chap30-scouting.md", "Scouting", 677},
    {"chap31-company.md", "Company", 4333},
    {"chap32-missions.md", "Missions", 2203},
    {"chap33-redemption.md", "Redemption", 262},
}};

// The chapters that receive the new words, in turn; losses fall on the piano chapter.
constexpr std::array<const char*, 5> kWriters = {"chap14-barbers-chair.md", "chap25-liberty.md", "chap11-kin.md",
                                                 "chap16-courting.md", "chap33-redemption.md"};
// This chapter takes each negative day's whole loss, and the day-11 loss as well.
constexpr const char* kLoser = "chap07-piano.md";

// Net change of each day from Nov 1; Nov 6 had no snapshot.
constexpr std::array<std::optional<long long>, 10> kChanges = {2134, 1850, 2410, 1620, -380, std::nullopt,
                                                               3105, 1502, -412, 1980};

// Sums the chapter counts into `total` and stamps the counter version, so a snapshot of {"a": 10,
// "b": 5} reads total 15.
Json snapshot(const std::string& date, const Json& chapters) {
  long long total = 0;
  for (const auto& [file, words] : chapters.items()) total += words.get<long long>();
  Json snap = Json::object();
  snap["date"] = date;
  snap["total"] = total;
  snap["counter"] = COUNTER_VERSION;
  snap["chapters"] = chapters;
  return snap;
}

// Shifts one chapter's count by `change`, which may be negative. It reads the current value as a
// whole number, so every file passed to it is a key already set from kChapters.
void add(Json& chapters, const char* file, long long change) {
  chapters[file] = chapters[file].get<long long>() + change;
}

}  // namespace

// A fixed day so the demo always stands on day 11, matching the live counts built below whatever
// the real date is.
Date demo_today() { return Date::from_ymd(2026, 11, 11); }

Json demo_project() {
  Json chapters = Json::object();
  for (const DemoChapter& c : kChapters) chapters[c.file] = c.words;
  Json hist = Json::array();
  // This snapshot on the eve of the challenge holds the counts straight from the table.
  hist.push_back(snapshot("2026-10-31", chapters));
  for (size_t i = 0; i < kChanges.size(); ++i) {
    // A day without a change gets no snapshot, and its counts carry over unchanged to the next
    // day.
    if (!kChanges[i]) continue;
    long long d = *kChanges[i];
    // A gain goes 70% to one writer and the rest to the writer two places on. For Nov 1 (i = 0, d
    // = 2134), main = 14938 / 10 = 1493 goes to chap14 and 641 goes to chap11.
    if (d >= 0) {
      long long main = d * 7 / 10;
      add(chapters, kWriters[i % 5], main);
      add(chapters, kWriters[(i + 2) % 5], d - main);
    } else {
      // A loss such as Nov 5's -380 comes off the piano chapter in full.
      add(chapters, kLoser, d);
    }
    // The snapshot date is Nov 1 plus i, so the ten entries cover Nov 1 to Nov 10 with nine
    // snapshots.
    hist.push_back(snapshot((Date::from_ymd(2026, 11, 1) + static_cast<long>(i)).iso(), chapters));
  }
  // Day 11's words come after the last snapshot, so the live rows run 1420 + 310 - 527 = 1203 past
  // Nov 10's total.
  add(chapters, "chap11-kin.md", 1420);
  add(chapters, "chap14-barbers-chair.md", 310);
  add(chapters, kLoser, -527);

  Json rows = Json::array();
  for (const DemoChapter& c : kChapters) {
    long long words = chapters[c.file].get<long long>();
    Json row = Json::object();
    row["file"] = c.file;
    row["title"] = c.title;
    row["words"] = words;
    // Paragraphs are estimated at one per 105 words, but never fewer than one: 92 words gives 0
    // and becomes 1.
    row["paragraphs"] = std::max(1LL, words / 105);
    // Only the first chapter shows ignored words.
    row["ignored"] = std::string(c.file) == "chap01-delivery.md" ? 5610 : 0;
    row["warnings"] = Json::array();
    rows.push_back(std::move(row));
  }
  // The challenge runs through November toward 50,000 words. The other fields come from
  // default_challenge.
  Json chal = default_challenge();
  chal["start"] = "2026-11-01";
  chal["end"] = "2026-11-30";
  chal["goal"] = 50000;
  chal["name"] = "November Challenge";
  chal["counter"] = COUNTER_VERSION;

  Json demo = Json::object();
  demo["rows"] = rows;
  demo["hist"] = hist;
  demo["chal"] = chal;
  return demo;
}

}  // namespace tallyleaf::app
