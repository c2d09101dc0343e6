// The terminal side of the writing challenge: the prompt helpers (also used
// by the interactive menu), the challenge setup by questions, the setup from
// the --start/--end/--goal/--baseline options, the --daily run and the menu's
// daily entry.
//
// Prompts read whole lines from `in` and print on `out` (standard input and
// output unless given), so a pipe can drive them. End of input (or Control-C
// at a prompt) prints a line break and ends the program with status 0.
#ifndef TALLYLEAF_CLI_CHALLENGE_SETUP_H_
#define TALLYLEAF_CLI_CHALLENGE_SETUP_H_

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf::cli {

// Asks once: "{text} [{default}]: ", the answer trimmed; an empty answer gives
// the default ("" without one).
std::string ask(const std::string& text, const std::optional<std::string>& def = std::nullopt,
                std::istream& in = std::cin, std::ostream& out = std::cout);

// Asks until the answer (commas removed) is a whole number of at least `minimum`.
long long ask_int(const std::string& text, std::optional<long long> def = std::nullopt, long long minimum = 1,
                  std::istream& in = std::cin, std::ostream& out = std::cout);

// Asks until the answer is an ISO date ("2026-11-01", "20261101", week dates).
Date ask_date(const std::string& text, const std::optional<std::string>& def = std::nullopt,
              std::istream& in = std::cin, std::ostream& out = std::cout);

// Asks "{text} (Y/n)" or "{text} (y/N)"; yes when the answer starts with "y".
bool ask_yes_no(const std::string& text, bool def = false, std::istream& in = std::cin,
                std::ostream& out = std::cout);

// Sets the challenge up by questions and saves it. `rows` are the chapter
// rows that count, `hist` the history with excluded chapters taken out.
Json setup_challenge(const std::filesystem::path& directory, const std::vector<ChapterRow>& rows,
                     const History& hist, const Json& chal, std::istream& in = std::cin,
                     std::ostream& out = std::cout);

// The challenge options of a --daily run, as parsed ("YYYY-MM-DD" dates).
struct ChallengeArgs {
  std::optional<std::string> start;    // --start
  std::optional<std::string> end;      // --end
  std::optional<long long> goal;       // --goal
  std::optional<long long> baseline;   // --baseline
};

// A challenge file that exists but cannot be read; it is left as it is.
class UnreadableChallenge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the folder's challenge (or a new one), applies the options, fills a
// missing starting line with the current total, and saves when anything
// changed. Throws UnreadableChallenge, writing nothing, when the folder's
// challenge file cannot be read.
Json challenge_from_flags(const std::filesystem::path& directory, const ChallengeArgs& args,
                          const std::vector<ChapterRow>& rows, std::ostream& err = std::cerr);

// The --daily run: sets the challenge up from the options and prints the
// challenge report. `rows` are the gathered chapter rows (excluded chapters
// left out). Returns the exit status: 0, or 1 when the challenge file cannot
// be read (said on `err`).
int run_daily(const std::filesystem::path& folder, const Json& cfg, const std::vector<ChapterRow>& rows,
              const ChallengeArgs& args, std::ostream& out = std::cout, std::ostream& err = std::cerr);

// What the writer is told when the folder's challenge file exists but cannot
// be read: the file is left as it is.
std::string unreadable_challenge_message(const std::filesystem::path& directory);

// The menu's daily challenge entry: sets a challenge up first when there is
// none, prints the report and offers to save today's total.
void daily_interactive(const Json& cfg, const std::vector<ChapterRow>& rows, std::istream& in = std::cin,
                       std::ostream& out = std::cout, std::ostream& err = std::cerr);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_CHALLENGE_SETUP_H_
