#include "cli/options.h"

#include <iostream>
#include <stdexcept>

#include "engine/dates.h"
#include "engine/text.h"

namespace tallyleaf::cli {
namespace {

constexpr const char* kDescription =
    "Word count tracker for a book written in Markdown, Word, text and more. Run with no "
    "arguments for an interactive menu.";

// The usage line of the generated help, for error messages.
std::string usage_line(const CLI::App& app) {
  std::string help = app.help();
  size_t start = help.find("Usage:");
  if (start == std::string::npos) return "Usage: tallyleaf [OPTIONS]";
  size_t end = help.find('\n', start);
  return help.substr(start, end - start);
}

}  // namespace

std::string iso_date(const std::string& text) {
  if (auto d = parse_iso8601_date(text)) return d->iso();
  throw std::invalid_argument("'" + text + "' is not a YYYY-MM-DD date");
}

long long whole_number(const std::string& text) {
  std::string t(trim(text));
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) throw std::invalid_argument("invalid int value: '" + text + "'");
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') throw std::invalid_argument("invalid int value: '" + text + "'");
  }
  try {
    return std::stoll(t);
  } catch (const std::out_of_range&) {
    throw std::invalid_argument("invalid int value: '" + text + "' (too large)");
  }
}

std::unique_ptr<CLI::App> build_parser(CliOptions& opt) {
  auto parser = std::make_unique<CLI::App>(kDescription, "tallyleaf");
  CLI::App& app = *parser;
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-d,--dir", opt.dir, "directory with chapter files")->type_name("DIR");
  app.add_option("-p,--pattern", opt.pattern,
                 "glob for chapter files (default chap*.md); e.g. '*.docx', or '*' for every file "
                 "TallyLeaf can read")
      ->type_name("PATTERN");
  app.add_option("--chapters", opt.chapters_text, "planned chapter count (default 33)")
      ->type_name("CHAPTERS");
  app.add_option("--min", opt.min_text, "target min words/chapter (default 7500)")->type_name("MIN");
  app.add_option("--max", opt.max_text, "target max words/chapter (default 10000)")->type_name("MAX");
  app.add_flag("--headings", opt.headings, "count heading text too");
  app.add_flag("-i,--interactive", opt.interactive, "interactive menu");
  app.add_flag("--summary", opt.summary, "totals and progress only");
  app.add_flag("--attention", opt.attention, "only chapters outside the target range");
  app.add_flag("--log", opt.log, "save today's totals to history");
  app.add_flag("--history", opt.history, "show logged history and exit");
  app.add_option("--csv", opt.csv, "export per-chapter counts to CSV")->type_name("FILE");
  app.add_option("--export-history", opt.export_history,
                 "export the daily log (totals, change, written, cut) to FILE.csv or FILE.json")
      ->type_name("FILE");
  app.add_flag("--daily", opt.daily, "daily challenge report (net words per day vs. your goal)");
  app.add_option("--start", opt.start_text, "challenge start date, YYYY-MM-DD")->type_name("START");
  app.add_option("--end", opt.end_text, "challenge end date, YYYY-MM-DD")->type_name("END");
  app.add_option("--goal", opt.goal_text, "challenge goal in net new words")->type_name("GOAL");
  app.add_option("--baseline", opt.baseline_text, "challenge starting word count")
      ->type_name("BASELINE");
  app.add_option("--today", opt.today_text, "pretend today is this date (testing)")
      ->type_name("TODAY");
  app.add_flag("--demo", opt.demo, "preview the daily report with sample data; saves nothing");
  return parser;
}

int parse_options(CLI::App& app, CliOptions& opt, int argc, char** argv) {
  std::string failure;
  try {
    app.parse(argc, argv);
    auto number = [&](const char* name, const std::optional<std::string>& text,
                      std::optional<long long>& into) {
      if (!text) return;
      try {
        into = whole_number(*text);
      } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError(std::string("argument ") + name + ": " + e.what());
      }
    };
    auto date = [&](const char* name, const std::optional<std::string>& text,
                    std::optional<std::string>& into) {
      if (!text) return;
      try {
        into = iso_date(*text);
      } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError(std::string("argument ") + name + ": " + e.what());
      }
    };
    number("--chapters", opt.chapters_text, opt.chapters);
    number("--min", opt.min_text, opt.min);
    number("--max", opt.max_text, opt.max);
    number("--goal", opt.goal_text, opt.goal);
    number("--baseline", opt.baseline_text, opt.baseline);
    date("--start", opt.start_text, opt.start);
    date("--end", opt.end_text, opt.end);
    date("--today", opt.today_text, opt.today);
    return -1;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    failure = e.what();
  }
  std::cerr << usage_line(app) << "\n" << "tallyleaf: error: " << failure << "\n";
  return 2;
}

}  // namespace tallyleaf::cli
