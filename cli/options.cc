/*
 * Defines the program's command-line options with CLI11 and turns them into a checked CliOptions.
 * build_parser binds every option to a field of the same CliOptions, and whole-number and date
 * options arrive as raw text; parse_options must then be run on that parser to convert them with
 * whole_number and iso_date and to check the goal and the starting line. Any failure is reported
 * as the usage line plus a "tallyleaf: error:" line with exit status 2, while help and version
 * print to standard output and end the run with status 0.
 */
#include "cli/options.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/text.h"

namespace tallyleaf::cli {
namespace {

constexpr const char* kDescription =
    "Word count tracker for a book written in Markdown, Word, text and more. Run with no "
    "arguments for an interactive menu.";

// The usage line of the generated help, for error messages.
std::string usage_line(const CLI::App& app) {
  // Takes just the "Usage:" line out of the generated help text, with a fixed line if the help has
  // none.
  std::string help = app.help();
  size_t start = help.find("Usage:");
  if (start == std::string::npos) return "Usage: tallyleaf [OPTIONS]";
  size_t end = help.find('\n', start);
  return help.substr(start, end - start);
}

// Arguments nobody asked for that are the names of files here are most
// likely a pattern the shell expanded (-p *.docx without quotes): the advice
// to quote it, with the pattern's own extension; else "".
std::string expanded_pattern_hint(const std::vector<std::string>& extras,
                                  const std::optional<std::string>& pattern) {
  // -p *.docx unquoted reaches the program as -p a.docx b.docx, so CLI11 takes "a.docx" as the
  // pattern and rejects "b.docx" as an extra. The hint is given only when every extra is an
  // existing regular file.
  if (extras.empty()) return "";
  for (const std::string& extra : extras) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(extra, ec)) return "";
  }
  // Uses the pattern's extension, or the first extra's when -p was not given.
  std::string ext = lower_extension(pattern ? *pattern : extras.front());
  const std::string example = "'*" + ext + "'";
  return "Hint: the shell turned an unquoted pattern into file names. Put the pattern in quotes, "
         "as in -p " + example + ".";
}

}  // namespace

std::string iso_date(const std::string& text) {
  // Any form parse_iso8601_date accepts is rewritten in its "YYYY-MM-DD" form.
  if (auto d = parse_iso8601_date(text)) return d->iso();
  throw std::invalid_argument("'" + text + "' is not a YYYY-MM-DD date");
}

long long whole_number(const std::string& text) {
  // Only surrounding spaces, one leading sign and digits are allowed: " +12 " gives 12, while "-",
  // "1e3" and "12.0" throw. A number beyond the range of long long on either side is reported as
  // "too large".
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
  // A repeated option keeps its last value, so "--min 5 --min 9" gives 9.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-d,--dir", opt.dir, "directory with chapter files")->type_name("DIR");
  app.add_option("-p,--pattern", opt.pattern,
                 "glob for chapter files (default chap*.md); e.g. '*.docx', or '*' for every file "
                 "TallyLeaf can read")
      ->type_name("PATTERN");
  // Taken as text and converted after parsing, so a bad value is reported with the option's name
  // and the same wording as whole_number's errors.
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
  app.set_version_flag("--version", std::string("tallyleaf ") + TALLYLEAF_VERSION,
                       "print the program's name and version");
  return parser;
}

int parse_options(CLI::App& app, CliOptions& opt, int argc, char** argv) {
  std::string failure, hint;
  try {
    app.parse(argc, argv);
    // A conversion error is rethrown as CLI::ValidationError, which the ParseError handler below
    // reports, as in "argument --min: invalid int value: 'x'".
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
    // Options are checked in this order, so when several are wrong only the first failing one is
    // reported, and the numbers come before the dates.
    number("--chapters", opt.chapters_text, opt.chapters);
    number("--min", opt.min_text, opt.min);
    number("--max", opt.max_text, opt.max);
    number("--goal", opt.goal_text, opt.goal);
    number("--baseline", opt.baseline_text, opt.baseline);
    // As the menu's questions do, refuse a goal of no words and a starting
    // line below nothing: either would make every report meaningless.
    if (opt.goal && *opt.goal < 1) {
      throw CLI::ValidationError("argument --goal: the goal must be a whole number of words of at least 1, not " +
                                 std::to_string(*opt.goal) + ".");
    }
    if (opt.baseline && *opt.baseline < 0) {
      throw CLI::ValidationError(
          "argument --baseline: the starting line must be a whole number of words of at least 0, not " +
          std::to_string(*opt.baseline) + ".");
    }
    date("--start", opt.start_text, opt.start);
    date("--end", opt.end_text, opt.end);
    date("--today", opt.today_text, opt.today);
    // Reached only when every check passed: -1 tells the caller to go on.
    return -1;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ExtrasError& e) {
    failure = e.what();
    hint = expanded_pattern_hint(app.remaining(), opt.pattern);
  } catch (const CLI::ParseError& e) {
    failure = e.what();
  }
  // Every parse error gets the usage line, the error and, for unexpected extras, the quoting hint,
  // all on standard error.
  std::cerr << usage_line(app) << "\n" << "tallyleaf: error: " << failure << "\n";
  if (!hint.empty()) std::cerr << hint << "\n";
  return 2;
}

}  // namespace tallyleaf::cli
