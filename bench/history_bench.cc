// Reading ten years of daily snapshots of a 200-chapter book and working out
// the words written and cut per day. The folder is built once: a history of
// 3,650 snapshots (every chapter in every snapshot, a few chapters edited
// each day) and an activity log with a tally for every day.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/activity.h"
#include "engine/data_files.h"
#include "engine/history.h"

namespace tallyleaf {
namespace {

// Ten years of days, one snapshot per day, and every snapshot lists all 200 chapters.
constexpr int kDays = 3650;
constexpr int kChapters = 200;

// The manuscript folder shared by the benchmarks, removed at exit.
class BookFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the name is unique
  // per run; if that fails there is nowhere to write, so the run aborts.
  BookFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tallyleaf-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    build();
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~BookFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void build() {
    // Every chapter starts at 4,000 words and is changed in place day by day, so each snapshot
    // carries the counts after that day's edits.
    std::vector<long long> words(kChapters, 4000);
    Json hist = Json::array();
    Json days = Json::object();
    Date first = Date::from_ymd(2016, 1, 1);
    for (int d = 0; d < kDays; ++d) {
      Json tally = Json::object();
      tally["written"] = 0;
      tally["cut"] = 0;
      tally["checkpoints"] = 3;
      tally["gap"] = 0;
      Json pairs = Json::object();
      for (int k = 0; k < 3; ++k) {
        // Three chapters are edited each day, and they are always distinct because 0, 31 and 62
        // differ modulo 200; for example, day 0 edits chapters 0, 31 and 62.
        int c = (d * 7 + k * 31) % kChapters;
        // One edit in five is a cut: with d=3 and k=2, (3+2)%5 is 0, so that chapter loses 120
        // words; every other edit adds 350.
        long long change = (d + k) % 5 == 0 ? -120 : 350;
        words[c] = std::max(0LL, words[c] + change);
        // The tally pair is [written, cut], so +350 gives [350, 0] and -120 gives [0, 120].
        pairs[fmt_name(c)] = Json::array({change > 0 ? change : 0, change < 0 ? -change : 0});
      }
      tally["chapters"] = pairs;
      days[(first + d).iso()] = tally;
      Json chapters = Json::object();
      long long total = 0;
      for (int c = 0; c < kChapters; ++c) {
        chapters[fmt_name(c)] = words[c];
        total += words[c];
      }
      Json snap = Json::object();
      snap["date"] = (first + d).iso();
      snap["total"] = total;
      snap["counter"] = COUNTER_VERSION;
      snap["chapters"] = std::move(chapters);
      snap["source"] = "auto";
      snap["saved_at"] = (first + d).iso() + "T23:00:00";
      hist.push_back(std::move(snap));
    }
    // Both files are written once, before any benchmark times anything; their sizes go to stderr
    // so the timings can be read against them.
    write_json_atomic(path_ / HISTORY_FILE, hist);
    Json log = Json::object();
    log["version"] = 1;
    log["last"] = nullptr;
    log["days"] = std::move(days);
    write_json_atomic(path_ / ACTIVITY_FILE, log);
    std::fprintf(stderr, "history file: %ju bytes, activity log: %ju bytes\n",
                 static_cast<uintmax_t>(std::filesystem::file_size(path_ / HISTORY_FILE)),
                 static_cast<uintmax_t>(std::filesystem::file_size(path_ / ACTIVITY_FILE)));
  }

  static std::string fmt_name(int c) {
    char name[32];
    std::snprintf(name, sizeof name, "chapter-%03d.md", c + 1);
    return name;
  }

  std::filesystem::path path_;
};

// A function-local static builds the folder on first use and removes it at exit, so every
// benchmark shares one build.
const BookFolder& book() {
  static BookFolder folder;
  return folder;
}

// Times the parsing alone; DoNotOptimize on the data keeps the loaded history from being
// discarded.
void BM_LoadHistory(benchmark::State& state) {
  const auto path = book().path() / HISTORY_FILE;
  for (auto _ : state) {
    History hist = load_history(path);
    benchmark::DoNotOptimize(hist.data());
  }
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

void BM_ActivityByDay(benchmark::State& state) {
  const History hist = load_history(book().path() / HISTORY_FILE);
  // One chapter is excluded so the exclusion path is also exercised.
  const std::set<std::string> excluded = {"chapter-007.md"};
  for (auto _ : state) {
    ActivityByDay days = activity_by_day(book().path(), hist, excluded, std::nullopt, std::nullopt,
                                         Date::from_ymd(2026, 1, 1));
    benchmark::DoNotOptimize(days.size());
  }
}
BENCHMARK(BM_ActivityByDay)->Unit(benchmark::kMillisecond);

// What the command line's --export-history and the service's dashboard pay.
void BM_LoadHistoryAndActivityByDay(benchmark::State& state) {
  const auto path = book().path() / HISTORY_FILE;
  const std::set<std::string> excluded = {"chapter-007.md"};
  // Loading inside the loop makes each iteration pay for both the parse and the activity pass.
  for (auto _ : state) {
    History hist = load_history(path);
    ActivityByDay days = activity_by_day(book().path(), hist, excluded, std::nullopt, std::nullopt,
                                         Date::from_ymd(2026, 1, 1));
    benchmark::DoNotOptimize(days.size());
  }
}
BENCHMARK(BM_LoadHistoryAndActivityByDay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyleaf
