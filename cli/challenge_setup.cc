// Prompt helpers first, then the setup by questions, the setup from options,
// the --daily run and the menu's daily entry.
#include "cli/challenge_setup.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/challenge_report.h"
#include "engine/challenge_stats.h"
#include "engine/data_files.h"
#include "engine/numbers.h"
#include "engine/text.h"

namespace tallyleaf::cli {

namespace fs = std::filesystem;

namespace {

// Control-C at a prompt ends the program quietly, like end of input.
extern "C" void quit_at_prompt(int) {
  // The handler calls only write and _exit, which may be used inside a signal handler, unlike
  // stream output or exit.
  const char nl = '\n';
  ssize_t ignored = ::write(STDOUT_FILENO, &nl, 1);
  (void)ignored;
  _exit(0);
}

// Installs the quiet Control-C for the duration of one prompt.
class PromptInterrupt {
 public:
  // The constructor saves the handler in force and the destructor puts it back, so Control-C
  // outside a prompt behaves as before.
  PromptInterrupt() { previous_ = std::signal(SIGINT, quit_at_prompt); }
  ~PromptInterrupt() { std::signal(SIGINT, previous_); }
  PromptInterrupt(const PromptInterrupt&) = delete;
  PromptInterrupt& operator=(const PromptInterrupt&) = delete;

 private:
  void (*previous_)(int);  // the handler in force before the prompt
};

// A whole number with an optional sign and nothing else, within range.
std::optional<long long> parse_whole(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // At most 19 digits keeps v * 10 + digit inside unsigned long long, whose largest value has 20
  // digits; a lone sign or empty text fails.
  if (s.empty() || s.size() > 19) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long long>(c - '0');
  }
  // Values above the largest long long are refused, so "-9223372036854775808" is rejected too;
  // "+42" gives 42 and "-0" gives 0.
  if (v > 9223372036854775807ULL) return std::nullopt;
  long long value = static_cast<long long>(v);
  // The value is at most the largest long long here, so its negation fits.
  return negative ? -value : value;
}

long long total_words(const std::vector<ChapterRow>& rows) {
  long long total = 0;
  for (const ChapterRow& row : rows) total += row.words;
  return total;
}

// The configuration's streak minimum: absent when it is set to nothing.
std::optional<long long> streak_min_of(const Json& cfg) {
  // A missing key or a non-object configuration gives 250, while an explicit null turns the
  // minimum off.
  if (!cfg.is_object() || !cfg.contains("streak_min")) return 250;
  if (cfg["streak_min"].is_null()) return std::nullopt;
  return json_int(cfg, "streak_min", 250);
}

// Prints the challenge report of the folder with exclusions applied.
void print_report(const fs::path& folder, const Json& chal, const Json& cfg, const std::vector<ChapterRow>& rows,
                  std::ostream& out, std::ostream& err, bool* printed) {
  // Exclusions are applied to the history and to the challenge before activity is built, and the
  // activity is anchored on the adjusted challenge's baseline.
  std::set<std::string> excluded = load_excluded(folder);
  History history = effective_history(load_history(folder / HISTORY_FILE, err), excluded);
  Json adjusted = effective_challenge(chal, excluded);
  ActivityByDay activity = activity_by_day(folder, history, excluded, std::nullopt, std::nullopt, std::nullopt,
                                           anchor_baseline(adjusted, history));
  bool ok = challenge_report(adjusted, rows, history, &activity, streak_min_of(cfg), out);
  // The caller may pass nullptr when it does not need to know whether the report printed.
  if (printed) *printed = ok;
}

}  // namespace

std::string unreadable_challenge_message(const fs::path& directory) {
  return "Error: " + (directory / CHALLENGE_FILE).string() +
         " is unreadable, so the challenge was left as it is; fix or remove that file first.";
}

std::string ask(const std::string& text, const std::optional<std::string>& def, std::istream& in, std::ostream& out) {
  out << text;
  // The default is shown in brackets only when it is non-empty.
  if (def && !def->empty()) out << " [" << *def << "]";
  out << ": " << std::flush;
  std::string line;
  bool got;
  {
    // The scope limits the quiet Control-C to the read alone.
    PromptInterrupt quiet;
    got = static_cast<bool>(std::getline(in, line));
  }
  // Ending the program on end of input keeps the retry loops of ask_int and ask_date from spinning
  // on a closed stream.
  if (!got) {
    out << '\n' << std::flush;
    std::exit(0);
  }
  std::string answer(trim(line));
  if (answer.empty()) return def.value_or("");
  return answer;
}

long long ask_int(const std::string& text, std::optional<long long> def, long long minimum, std::istream& in,
                  std::ostream& out) {
  std::optional<std::string> shown;
  if (def) shown = std::to_string(*def);
  for (;;) {
    std::string answer = ask(text, shown, in, out);
    std::string digits;
    // Commas are dropped so "50,000" parses as 50000; spaces inside the number still fail.
    for (char c : answer) {
      if (c != ',') digits += c;
    }
    std::optional<long long> v = parse_whole(digits);
    // An answer below `minimum` is asked again; with minimum 1, "0" is refused.
    if (v && *v >= minimum) return *v;
    out << "  Please enter a whole number (" << std::to_string(minimum) << " or more)." << '\n';
  }
}

Date ask_date(const std::string& text, const std::optional<std::string>& def, std::istream& in, std::ostream& out) {
  for (;;) {
    std::string answer = ask(text, def, in, out);
    if (std::optional<Date> d = parse_iso8601_date(answer)) return *d;
    out << "  Use YYYY-MM-DD, e.g. 2026-11-01." << '\n';
  }
}

bool ask_yes_no(const std::string& text, bool def, std::istream& in, std::ostream& out) {
  std::string answer = ask(text + (def ? " (Y/n)" : " (y/N)"), std::nullopt, in, out);
  if (answer.empty()) return def;
  // Any answer starting with y or Y is yes; anything else that is not empty, such as "n" or
  // "sure", is no.
  return answer[0] == 'y' || answer[0] == 'Y';
}

Json setup_challenge(const fs::path& directory, const std::vector<ChapterRow>& rows, const History& hist,
                     const Json& chal, std::istream& in, std::ostream& out) {
  Json c = chal;
  out << "\nChallenge setup (press Enter to keep the value in brackets)\n";
  c["name"] = ask("Challenge name", json_string(chal, "name", ""), in, out);
  Date start, end;
  // Both dates are asked again together until the end is on or after the start.
  for (;;) {
    start = ask_date("Start date (YYYY-MM-DD)", challenge_start(chal).iso(), in, out);
    end = ask_date("End date (YYYY-MM-DD)", challenge_end(chal).iso(), in, out);
    if (end >= start) break;
    out << "  The end date must be on or after the start date.\n";
  }
  c["start"] = start.iso();
  c["end"] = end.iso();
  c["goal"] = ask_int("Word goal (net new words)", challenge_goal(chal), 1, in, out);

  long long total = total_words(rows);
  std::string start_iso = start.iso();
  const Json* prior = nullptr;
  // ISO date strings compare in date order, so this finds the latest parseable snapshot dated
  // strictly before the start.
  for (const Json& snap : hist) {
    std::string d = snapshot_date(snap);
    if (!parse_date(d)) continue;
    if (d < start_iso && (!prior || d > snapshot_date(*prior))) prior = &snap;
  }
  out << "\nYour manuscript currently has " << with_commas(total) << " words.\n";
  out << "The baseline is the word count the challenge counts up from.\n";
  out << "  1) Use the current total (" << with_commas(total) << ")\n";
  out << "  2) Enter a number\n";
  if (prior) {
    std::optional<Date> day = parse_date(snapshot_date(*prior));
    out << "  3) Use the last snapshot before the start date (" << (day ? fmt_d(*day) : snapshot_date(*prior)) << ": "
        << with_commas(snapshot_total(*prior)) << ")\n";
  }
  out << "Tip: log a snapshot on " << fmt_d(start - 1)
      << ". If one exists before the start date it always becomes the starting line.\n";
  std::string choice;
  for (;;) {
    // The default is 3 when such a snapshot exists and 1 otherwise, and 3 is refused without one.
    choice = ask("Baseline choice", std::string(prior ? "3" : "1"), in, out);
    if (choice == "1" || choice == "2" || (choice == "3" && prior)) break;
    out << "  Please choose one of the listed options.\n";
  }
  // Choice 1 keeps per-chapter totals, choice 2 clears them, and choice 3 copies the snapshot's
  // chapters and counter (null when the snapshot has none).
  if (choice == "1") {
    c["baseline"] = total;
    c["baseline_chapters"] = chapter_words(rows);
    c["counter"] = COUNTER_VERSION;
  } else if (choice == "2") {
    c["baseline"] = ask_int("Baseline word count", total, 0, in, out);
    c["baseline_chapters"] = nullptr;
    c["counter"] = COUNTER_VERSION;
  } else {
    c["baseline"] = snapshot_total(*prior);
    const Json* ch = snapshot_chapters(*prior);
    c["baseline_chapters"] = ch ? *ch : Json();
    auto counter = prior->find("counter");
    c["counter"] = counter != prior->end() ? *counter : Json();
  }
  c["baseline_set"] = fmt_d(TODAY());
  // Only the current total is tied to a day, so choices 2 and 3 leave baseline_date null.
  c["baseline_date"] = choice == "1" ? Json(TODAY().iso()) : Json();
  save_challenge(directory, c);
  out << "Challenge settings saved.\n\n";
  return c;
}

Json challenge_from_flags(const fs::path& directory, const ChallengeArgs& args, const std::vector<ChapterRow>& rows,
                          std::ostream& err) {
  // The check comes before loading, so nothing is saved over a file that exists but cannot be
  // read.
  if (challenge_file_unreadable(directory)) throw UnreadableChallenge(unreadable_challenge_message(directory));
  std::optional<Json> loaded = load_challenge(directory);
  // A new challenge counts as changed, so it is saved even when no option is given.
  bool changed = !loaded;
  Json chal = loaded ? *loaded : default_challenge();
  if (args.start) {
    chal["start"] = *args.start;
    changed = true;
  }
  if (args.end) {
    chal["end"] = *args.end;
    changed = true;
  }
  if (args.goal) {
    chal["goal"] = *args.goal;
    changed = true;
  }
  std::string today = TODAY().iso();
  if (args.baseline) {
    // A number given with --baseline has no per-chapter totals or day behind it, so both are
    // cleared.
    chal["baseline"] = *args.baseline;
    chal["baseline_chapters"] = nullptr;
    chal["counter"] = COUNTER_VERSION;
    chal["baseline_set"] = fmt_d(TODAY());
    chal["baseline_date"] = nullptr;
    changed = true;
  }
  // A missing or null baseline is filled from today's total across the counted chapters.
  if (!chal.contains("baseline") || chal["baseline"].is_null()) {
    chal["baseline"] = total_words(rows);
    chal["baseline_chapters"] = chapter_words(rows);
    chal["baseline_set"] = fmt_d(TODAY());
    chal["baseline_date"] = today;
    chal["counter"] = COUNTER_VERSION;
    changed = true;
    // The ISO strings compare as dates; with a start of 2026-11-01 and today 2026-11-05, the note
    // is printed.
    if (today > json_string(chal, "start", "")) {
      err << "Note: the challenge has already started, so today's total was used as the baseline. Pass --baseline N "
             "to override."
          << std::endl;
    }
  }
  // Nothing is written when the stored challenge was loaded and no option changed it.
  if (changed) save_challenge(directory, chal);
  return chal;
}

int run_daily(const fs::path& folder, const Json& cfg, const std::vector<ChapterRow>& rows, const ChallengeArgs& args,
              std::ostream& out, std::ostream& err) {
  Json chal;
  try {
    chal = challenge_from_flags(folder, args, rows, err);
  } catch (const UnreadableChallenge& e) {
    err << e.what() << std::endl;
    return 1;
  }
  print_report(folder, chal, cfg, rows, out, err, nullptr);
  return 0;
}

void daily_interactive(const Json& cfg, const std::vector<ChapterRow>& rows, std::istream& in, std::ostream& out,
                       std::ostream& err) {
  fs::path folder(json_string(cfg, "dir", "./manuscript"));
  if (challenge_file_unreadable(folder)) {
    err << unreadable_challenge_message(folder) << std::endl;
    return;
  }
  std::set<std::string> excluded = load_excluded(folder);
  History history = effective_history(load_history(folder / HISTORY_FILE, err), excluded);
  std::optional<Json> chal = load_challenge(folder);
  if (!chal) {
    out << "\nNo challenge is set up for this manuscript yet - let's do that first.\n";
    chal = setup_challenge(folder, rows, history, default_challenge(), in, out);
  }
  bool printed = false;
  print_report(folder, *chal, cfg, rows, out, err, &printed);
  // Saving is offered only after a report printed, and the chapters are gathered again with
  // excluded ones included, so the snapshot holds every chapter.
  if (printed && ask_yes_no("Save today's total so tomorrow's count starts from it?", true, in, out)) {
    std::vector<ChapterRow> all = gather(folder, json_string(cfg, "pattern", "chap*.md"),
                                         json_bool(cfg, "headings", false), /*include_excluded=*/true);
    log_history(folder / HISTORY_FILE, all, activity_rules(cfg), out, err);
  }
}

}  // namespace tallyleaf::cli
