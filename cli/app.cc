// The run of the `tallyleaf` program: parse the options, load the
// configuration, then act on the options in a fixed order (the dispatch
// below), ending with status 0, 1 (no such folder, no chapter files, or a
// file asked for that could not be written) or 2 (bad options).
#include "cli/app.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "cli/challenge_setup.h"
#include "cli/config.h"
#include "cli/demo.h"
#include "cli/menu.h"
#include "cli/options.h"
#include "cli/reports.h"
#include "engine/activity.h"
#include "engine/chapters.h"
#include "engine/data_files.h"
#include "engine/dates.h"
#include "engine/history.h"

namespace tallyleaf::cli {
namespace {

int export_daily_log(const std::filesystem::path& folder, const std::string& file) {
  const std::set<std::string> excluded = load_excluded(folder);
  const History stored = load_history(folder / HISTORY_FILE);
  const ActivityByDay activity = activity_by_day(folder, stored, excluded);
  size_t days = 0;
  try {
    days = export_history(file, effective_history(stored, excluded), &activity);
  } catch (const std::filesystem::filesystem_error& e) {
    std::cout.flush();
    std::cerr << write_failure(file, e.code()) << "\n";
    return 1;
  }
  std::cout << "Wrote " << days << " day(s) to " << file << "\n";
  return 0;
}

// Says why the manuscript folder cannot be counted; false when it is a folder.
bool missing_folder(const std::filesystem::path& folder, const std::string& dir) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(folder, ec);
  if (std::filesystem::is_directory(st)) return false;
  if (!std::filesystem::exists(st)) {
    std::cerr << "The folder " << normalised_folder(dir)
              << " does not exist. Check the folder given with -d (or in the settings).\n";
  } else {
    std::cerr << normalised_folder(dir)
              << " is not a folder. Give the folder that holds the chapter files with -d.\n";
  }
  return true;
}

int run_options(const CliOptions& opt, int argc) {
  if (opt.today) set_TODAY(*parse_date(*opt.today));
  if (opt.demo) {
    print_demo();
    return 0;
  }
  Json cfg = load_config();
  if (!opt.today) set_TODAY(today_date(cfg.contains("day_start") ? cfg["day_start"] : Json(0)));

  if (opt.dir) cfg["dir"] = *opt.dir;
  if (opt.pattern) cfg["pattern"] = *opt.pattern;
  if (opt.chapters) cfg["chapters"] = *opt.chapters;
  if (opt.min) cfg["min"] = *opt.min;
  if (opt.max) cfg["max"] = *opt.max;
  if (opt.headings) cfg["headings"] = true;
  if (argc == 1 || opt.interactive) {
    interactive(cfg);
    return 0;
  }
  const std::string dir = json_string(cfg, "dir", DEFAULTS()["dir"].get<std::string>());
  const std::string pattern = json_string(cfg, "pattern", DEFAULTS()["pattern"].get<std::string>());
  const bool headings = json_bool(cfg, "headings", false);
  // An empty folder setting names the current folder, as an empty path does
  // wherever a path is given.
  const std::filesystem::path folder(dir.empty() ? std::string(".") : dir);
  if (missing_folder(folder, dir)) return 1;

  migrate_legacy_files(folder);
  if (opt.history) {
    show_history(folder / HISTORY_FILE);
    return 0;
  }
  if (opt.export_history) return export_daily_log(folder, *opt.export_history);

  std::vector<ChapterRow> rows = gather(folder, pattern, headings);
  if (rows.empty()) {
    std::cerr << "No files matching '" << pattern << "' in " << normalised_folder(dir)
              << " (TallyLeaf reads " << supported_text() << ")\n";
    if (std::string hint = other_formats_hint(folder, pattern); !hint.empty()) {
      std::cerr << hint << "\n";
    }
    return 1;
  }

  // A challenge file that cannot be read refuses only the challenge report,
  // and a file that cannot be written ends the run with status 1 only after
  // the rest: the table export and today's snapshot asked for in the same run
  // still go ahead, so a nightly run never loses its day.
  int status = 0;
  if (opt.daily) {
    status = run_daily(folder, cfg, rows, ChallengeArgs{opt.start, opt.end, opt.goal, opt.baseline});
  } else if (opt.summary) {
    report_summary(rows, cfg);
  } else if (opt.attention) {
    report_attention(rows, cfg);
  } else {
    report_full(rows, cfg);
  }
  if (opt.csv && !export_csv(*opt.csv, rows)) status = 1;
  if (opt.log) {
    std::vector<ChapterRow> all = gather(folder, pattern, headings, /*include_excluded=*/true);
    const std::filesystem::path history = folder / HISTORY_FILE;
    try {
      log_history(history, all, activity_rules(cfg));
    } catch (const std::filesystem::filesystem_error& e) {
      std::cout.flush();
      std::cerr << write_failure(history, e.code()) << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace

int run(int argc, char** argv) {
  CliOptions opt;
  std::unique_ptr<CLI::App> parser = build_parser(opt);
  if (int status = parse_options(*parser, opt, argc, argv); status >= 0) return status;
  int status;
  try {
    status = run_options(opt, argc);
  } catch (const std::filesystem::filesystem_error& e) {
    std::cout.flush();
    std::cerr << "Error: " << e.path1().string() << ": " << e.code().message() << "\n";
    status = 1;
  } catch (const LockTimeout& e) {
    std::cout.flush();
    std::cerr << "Error: " << e.what() << "\n";
    status = 1;
  }
  std::cout.flush();
  return status;
}

}  // namespace tallyleaf::cli
