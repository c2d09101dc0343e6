// The challenge report over a long history: a 60-day challenge at the end of
// ten years of daily snapshots of a 40-chapter book, printed into memory.
#include <benchmark/benchmark.h>

#include <sstream>

#include "engine/activity.h"
#include "engine/challenge_report.h"
#include "engine/challenge_stats.h"
#include "engine/data_files.h"

namespace tallyleaf {
namespace {

struct LongProject {
  History hist;                  // ten years of daily snapshots
  std::vector<ChapterRow> rows;  // the book as it stands
  Json chal;                     // the last 60 days
};

LongProject make_project() {
  LongProject p;
  Date first = Date::from_ymd(2016, 11, 1);
  Date today = Date::from_ymd(2026, 10, 30);
  long long words[40] = {};
  for (Date d = first; d <= today; d = d + 1) {
    long day = d - first;
    words[day % 40] += 300 + (day * 37) % 900;
    if (day % 13 == 0) words[(day + 7) % 40] -= 150;
    Json chapters = Json::object();
    long long total = 0;
    for (int i = 0; i < 40; ++i) {
      chapters["chap" + std::to_string(i + 10) + ".md"] = words[i];
      total += words[i];
    }
    p.hist.push_back({{"date", d.iso()}, {"total", total}, {"counter", 2}, {"chapters", chapters}});
  }
  for (int i = 0; i < 40; ++i) {
    ChapterRow r;
    r.file = "chap" + std::to_string(i + 10) + ".md";
    r.words = words[i] + (i == 3 ? 1200 : 0);
    p.rows.push_back(r);
  }
  p.chal = default_challenge();
  p.chal["start"] = "2026-09-01";
  p.chal["end"] = "2026-10-30";
  p.chal["rest_weekdays"] = {6};
  return p;
}

void BM_ChallengeReportTenYears(benchmark::State& state) {
  set_TODAY(Date::from_ymd(2026, 10, 30));
  LongProject p = make_project();
  for (auto _ : state) {
    std::ostringstream out;
    challenge_report(p.chal, p.rows, p.hist, nullptr, 250, out);
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(BM_ChallengeReportTenYears)->Unit(benchmark::kMillisecond);

// The same with the activity figures estimated from the snapshots, as the
// --daily run computes them.
void BM_ChallengeReportWithActivity(benchmark::State& state) {
  set_TODAY(Date::from_ymd(2026, 10, 30));
  LongProject p = make_project();
  for (auto _ : state) {
    std::ostringstream out;
    ActivityByDay act = activity_by_day(std::nullopt, p.hist, {}, std::nullopt, std::nullopt, std::nullopt,
                                        anchor_baseline(p.chal, p.hist));
    challenge_report(p.chal, p.rows, p.hist, &act, 250, out);
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(BM_ChallengeReportWithActivity)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyleaf
