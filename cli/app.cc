// The run of the `tallyleaf` program: parse the options, load the
// configuration, then act on the options in a fixed order (the dispatch
// below), ending with status 0, 1 (no chapter files) or 2 (bad options).
#include "cli/app.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "cli/config.h"
#include "cli/options.h"
#include "cli/reports.h"
#include "engine/chapters.h"
#include "engine/dates.h"

namespace tallyleaf::cli {
namespace {

// The folder path as the writer should read it: no "." components and no
// final separator.
std::string normalised_folder(const std::string& dir) {
  std::string p = std::filesystem::path(dir).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p.empty() ? "." : p;
}

int not_available(const char* option) {
  std::cerr << "The " << option << " option is not available in this version yet.\n";
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  CliOptions opt;
  std::unique_ptr<CLI::App> parser = build_parser(opt);
  if (int status = parse_options(*parser, opt, argc, argv); status >= 0) return status;

  if (opt.demo) return not_available("--demo");

  Json cfg = load_config();
  if (argc == 1 || opt.interactive) return not_available("interactive menu (-i)");

  if (opt.dir) cfg["dir"] = *opt.dir;
  if (opt.pattern) cfg["pattern"] = *opt.pattern;
  if (opt.chapters) cfg["chapters"] = *opt.chapters;
  if (opt.min) cfg["min"] = *opt.min;
  if (opt.max) cfg["max"] = *opt.max;
  if (opt.headings) cfg["headings"] = true;
  const std::string dir = json_string(cfg, "dir", DEFAULTS()["dir"].get<std::string>());
  const std::string pattern = json_string(cfg, "pattern", DEFAULTS()["pattern"].get<std::string>());
  const std::filesystem::path folder(dir);

  if (opt.history) return not_available("--history");
  if (opt.export_history) return not_available("--export-history");

  std::vector<ChapterRow> rows = gather(folder, pattern, json_bool(cfg, "headings", false));
  if (rows.empty()) {
    std::cerr << "No files matching '" << pattern << "' in " << normalised_folder(dir)
              << " (TallyLeaf reads " << supported_text() << ")\n";
    return 1;
  }

  if (opt.daily) return not_available("--daily");
  if (opt.summary) {
    report_summary(rows, cfg);
  } else if (opt.attention) {
    report_attention(rows, cfg);
  } else {
    report_full(rows, cfg);
  }
  if (opt.csv) export_csv(*opt.csv, rows);
  if (opt.log) return not_available("--log");
  std::cout.flush();
  return 0;
}

}  // namespace tallyleaf::cli
