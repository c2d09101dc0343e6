// What the application pays while a writer works: an autosave that finds
// nothing changed in a 200-chapter book (the document cache warm), the
// watcher's look at the same folder, and a past day of ten years of daily
// snapshots corrected and the history saved.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/services/autosave.h"
#include "app/services/history_edit.h"
#include "app/services/settings.h"
#include "app/services/state.h"
#include "app/services/watcher.h"
#include "engine/data_files.h"

namespace tallyleaf::app {
namespace {

constexpr int kChapters = 200;
constexpr int kWords = 2500;
constexpr int kDays = 3650;

std::string chapter_name(int c) {
  char name[32];
  std::snprintf(name, sizeof name, "chap%03d.md", c + 1);
  return name;
}

// A temporary folder removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyleaf-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // the folder
};

// The service pointed at a configuration of its own and a 200-chapter book.
class Book {
 public:
  Book() {
    setenv("TALLYLEAF_CONFIG_DIR", (config_.path()).c_str(), 1);
    init_service();
    std::string words;
    for (int w = 0; w < kWords; ++w) words += w % 15 == 14 ? "word.\n\n" : "word ";
    for (int c = 0; c < kChapters; ++c) std::ofstream(folder_.path() / chapter_name(c)) << "# Chapter\n\n" << words;
  }
  const std::filesystem::path& path() const { return folder_.path(); }

  // A history of kDays daily snapshots, each with a map of `chapters` chapters.
  void write_history_of(int chapters) const {
    Json hist = Json::array();
    Date first = Date::from_ymd(2016, 1, 1);
    for (int d = 0; d < kDays; ++d) {
      Json map = Json::object();
      long long total = 0;
      for (int c = 0; c < chapters; ++c) {
        long long n = 1000 + (d * 7 + c * 13) % 3000;
        map[chapter_name(c)] = n;
        total += n;
      }
      hist.push_back(Json{{"date", (first + d).iso()}, {"total", total}, {"counter", COUNTER_VERSION},
                          {"chapters", map}, {"source", "auto"}, {"saved_at", (first + d).iso() + "T23:00:00"}});
    }
    write_json_atomic(path() / HISTORY_FILE, hist);
  }

 private:
  Scratch config_;  // the configuration folder
  Scratch folder_;  // the manuscript
};

const Book& book() {
  static Book b;
  return b;
}

void BM_AutosaveUnchanged(benchmark::State& state) {
  ServiceLock lock(service_lock());
  std::filesystem::remove(book().path() / HISTORY_FILE);
  open_project(book().path().string());  // reads every chapter once and saves today
  for (auto _ : state) {
    Json out = autosave("change");
    if (out["status"] != "unchanged") state.SkipWithError("the autosave did not find the book unchanged");
  }
  close_project();
}
BENCHMARK(BM_AutosaveUnchanged)->Unit(benchmark::kMillisecond);

void BM_WatcherLook(benchmark::State& state) {
  ServiceLock lock(service_lock());
  open_project(book().path().string(), false);
  double now = 1000;
  for (auto _ : state) watch_tick(now += POLL_SECS);
  close_project();
}
BENCHMARK(BM_WatcherLook)->Unit(benchmark::kMicrosecond);

// Corrects a past day of ten years of snapshots, each listing `range(0)` chapters.
void BM_EditTenYearHistory(benchmark::State& state) {
  ServiceLock lock(service_lock());
  book().write_history_of(static_cast<int>(state.range(0)));
  std::fprintf(stderr, "history of %d chapters: %ju bytes\n", static_cast<int>(state.range(0)),
               static_cast<uintmax_t>(std::filesystem::file_size(book().path() / HISTORY_FILE)));
  open_project(book().path().string(), false);
  long long total = 1;
  for (auto _ : state) set_snapshot(Json{{"date", "2020-06-15"}, {"total", ++total}});
  close_project();
}
BENCHMARK(BM_EditTenYearHistory)->Arg(33)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyleaf::app
