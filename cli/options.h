// The options of the `tallyleaf` program and their parser.
#ifndef TALLYLEAF_CLI_OPTIONS_H_
#define TALLYLEAF_CLI_OPTIONS_H_

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace tallyleaf::cli {

// What the options asked for; an absent value means "not given".
struct CliOptions {
  std::optional<std::string> dir;             // -d, --dir
  std::optional<std::string> pattern;         // -p, --pattern
  std::optional<long long> chapters;          // --chapters
  std::optional<long long> min;               // --min
  std::optional<long long> max;               // --max
  bool headings = false;                      // --headings
  bool interactive = false;                   // -i, --interactive
  bool summary = false;                       // --summary
  bool attention = false;                     // --attention
  bool log = false;                           // --log
  bool history = false;                       // --history
  std::optional<std::string> csv;             // --csv FILE
  std::optional<std::string> export_history;  // --export-history FILE
  bool daily = false;                         // --daily
  std::optional<std::string> start;           // --start, as "YYYY-MM-DD"
  std::optional<std::string> end;             // --end, as "YYYY-MM-DD"
  std::optional<long long> goal;              // --goal
  std::optional<long long> baseline;          // --baseline
  std::optional<std::string> today;           // --today, as "YYYY-MM-DD"
  bool demo = false;                          // --demo

  // Raw texts of the whole-number and date options, converted after parsing.
  std::optional<std::string> chapters_text, min_text, max_text, goal_text, baseline_text;
  std::optional<std::string> start_text, end_text, today_text;
};

// "YYYY-MM-DD" for an ISO 8601 calendar or week date; throws
// std::invalid_argument("'{text}' is not a YYYY-MM-DD date") otherwise.
std::string iso_date(const std::string& text);

// A whole number with an optional sign and surrounding spaces; throws
// std::invalid_argument otherwise.
long long whole_number(const std::string& text);

// The option parser, bound to `opt`.
std::unique_ptr<CLI::App> build_parser(CliOptions& opt);

// Parses the arguments into `opt`. Returns -1 to go on, or the exit status
// when the run ends here (0 after --help, 2 after a bad option, with the usage
// and the error on standard error).
int parse_options(CLI::App& app, CliOptions& opt, int argc, char** argv);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_OPTIONS_H_
