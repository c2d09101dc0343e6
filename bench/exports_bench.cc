// What the writer waits for when taking the work out: the report document and
// the share text of a 60-day challenge (from a dashboard record, and through
// the whole dashboard of a folder with ten years of daily snapshots), and the
// chapter table exports of a 500-chapter book (from the rows, and through the
// service with the chapter files already counted).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/services/dashboard.h"
#include "app/services/exports.h"
#include "app/services/report.h"
#include "app/services/settings.h"
#include "app/services/share.h"
#include "app/services/state.h"
#include "engine/challenge.h"
#include "engine/data_files.h"

namespace tallyleaf::app {
namespace {

namespace fs = std::filesystem;

constexpr int kChallengeDays = 60;
constexpr int kHistoryDays = 3650;
constexpr int kFolderChapters = 40;
constexpr int kTableChapters = 500;

fs::path temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "tallyleaf-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A daily record of a 60-day challenge as the dashboard makes it.
Json challenge_daily() {
  const Date start = Date::from_ymd(2026, 9, 1);
  Json days = Json::array();
  long long net = 0;
  for (int i = 0; i < kChallengeDays; ++i) {
    const Date d = start + i;
    const long long delta = (i % 9 == 4) ? -300 : 1500 + (i * 37) % 900;
    net += delta;
    days.push_back(Json{{"n", i + 1},          {"date", d.iso()},           {"label", fmt_day(d)},
                        {"delta", delta},      {"net", net},                {"logged", i % 13 != 6},
                        {"gap", 0},            {"written", std::max(0LL, delta) + 80}, {"cut", 80},
                        {"tracked", true},     {"pace", 100000LL * (i + 1) / kChallengeDays},
                        {"rest", d.weekday() == 6}, {"manual", i == 20 ? 500 : 0},
                        {"today", i == kChallengeDays - 1}});
  }
  Json stats = Json{{"net", net},        {"daily_goal", 1667}, {"pace", 100000}, {"avg", net / 52},
                    {"best", Json{{"label", "Sep 9"}, {"delta", 2399}}},      {"reached", nullptr},
                    {"finish", "Nov 2"}, {"streak", 6},        {"streak_min", 250},
                    {"written_total", net + 9000}, {"cut_total", 9000}};
  return Json{{"configured", true}, {"name", "Autumn Push"}, {"start", start.iso()},
              {"end", (start + (kChallengeDays - 1)).iso()}, {"goal", 100000}, {"total_days", kChallengeDays},
              {"work_days", 52}, {"days", days}, {"rest_dates", Json::array({"2026-09-06", "2026-09-13"})},
              {"manual", Json{{"2026-09-21", 500}}}, {"stats", stats}};
}

Json dashboard_with(const Json& daily, int chapters) {
  Json rows = Json::array();
  for (int i = 0; i < chapters; ++i) {
    rows.push_back(Json{{"n", i + 1}, {"file", "chap" + std::to_string(i + 1) + ".md"},
                        {"title", "Chapter " + std::to_string(i + 1) + " | part"}, {"words", 3000 + i * 7},
                        {"paragraphs", 40}, {"ignored", i % 5}, {"status", i % 3 ? "ok" : "short"}});
  }
  return Json{{"open", true}, {"rows", rows}, {"daily", daily}};
}

void BM_ReportAndShareOfA60DayChallenge(benchmark::State& state) {
  const Json data = dashboard_with(challenge_daily(), kFolderChapters);
  const Date today = Date::from_ymd(2026, 10, 30);
  for (auto _ : state) {
    benchmark::DoNotOptimize(report_document(data, Json::array(), today));
    benchmark::DoNotOptimize(share_text_of(data["daily"], true, true));
  }
}
BENCHMARK(BM_ReportAndShareOfA60DayChallenge)->Unit(benchmark::kMillisecond);

void BM_TableExportsOf500Chapters(benchmark::State& state) {
  const Json rows = dashboard_with(Json::object(), kTableChapters)["rows"];
  for (auto _ : state) {
    for (const char* format : {"csv", "json", "md"}) {
      benchmark::DoNotOptimize(
          export_rows(rows, ExportOptions{format, "n,file,title,words,status,ignored,paragraphs", "all", true}));
    }
  }
}
BENCHMARK(BM_TableExportsOf500Chapters)->Unit(benchmark::kMillisecond);

// A folder with ten years of snapshots and a 60-day challenge ending today,
// opened in the service; removed at exit.
class ChallengeFolder {
 public:
  explicit ChallengeFolder(int chapters) : path_(temp_folder()), config_(temp_folder()) {
    set_settings_file(config_ / "config.json");
    for (int c = 0; c < chapters; ++c) {
      std::string text;
      for (int w = 0; w < 3000; ++w) text += w ? " word" : "word";
      char name[32];
      std::snprintf(name, sizeof name, "chap%03d.md", c + 1);
      write(path_ / name, text + "\n");
    }
    const Date today = local_today();
    Json hist = Json::array();
    for (int d = kHistoryDays; d >= 1; --d) {
      Json chapters_map = Json::object();
      long long total = 0;
      for (int c = 0; c < chapters && c < kFolderChapters; ++c) {
        char name[32];
        std::snprintf(name, sizeof name, "chap%03d.md", c + 1);
        const long long words = 3000 - d / 10 + c;
        chapters_map[name] = words;
        total += words;
      }
      hist.push_back(Json{{"date", (today - d).iso()}, {"total", total}, {"counter", COUNTER_VERSION},
                          {"chapters", chapters_map}});
    }
    write(path_ / HISTORY_FILE, to_json_text(hist));
    Json chal = default_challenge();
    chal["name"] = "Autumn Push";
    chal["start"] = (today - (kChallengeDays - 1)).iso();
    chal["end"] = today.iso();
    chal["goal"] = 100000;
    write(path_ / CHALLENGE_FILE, to_json_text(chal));
    open_project(path_.string(), false);
  }
  ~ChallengeFolder() {
    close_project();
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::remove_all(config_, ec);
  }

 private:
  fs::path path_;    // the manuscript folder
  fs::path config_;  // the service's configuration folder
};

void BM_ReportAndShareThroughTheDashboard(benchmark::State& state) {
  ChallengeFolder folder(kFolderChapters);
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_report());
    benchmark::DoNotOptimize(share_text(true, true));  // each builds the dashboard record
  }
}
BENCHMARK(BM_ReportAndShareThroughTheDashboard)->Unit(benchmark::kMillisecond);

// What the two above spend in the dashboard record they start from.
void BM_DashboardOfTenYears(benchmark::State& state) {
  ChallengeFolder folder(kFolderChapters);
  for (auto _ : state) benchmark::DoNotOptimize(get_data());
}
BENCHMARK(BM_DashboardOfTenYears)->Unit(benchmark::kMillisecond);

void BM_TableExportsThroughTheService(benchmark::State& state) {
  ChallengeFolder folder(kTableChapters);
  export_table(ExportOptions{});  // counts the chapters once; later calls find them cached
  for (auto _ : state) {
    for (const char* format : {"csv", "json", "md"}) {
      benchmark::DoNotOptimize(export_table(ExportOptions{format, "n,file,title,words,status,ignored", "all", true}));
    }
  }
}
BENCHMARK(BM_TableExportsThroughTheService)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyleaf::app
