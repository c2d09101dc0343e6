// The menu loop first, then the three questions it is built from: the
// folder, the settings and the chapter picker.
#include "cli/menu.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/challenge_setup.h"
#include "cli/config.h"
#include "cli/reports.h"
#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/data_files.h"
#include "engine/history.h"
#include "engine/numbers.h"
#include "engine/text.h"

namespace tallyleaf::cli {

namespace fs = std::filesystem;

namespace {

// A menu line: key, label and (optionally) what the entry does.
struct MenuEntry {
  const char* key;          // what the writer types
  const char* label;        // the entry's name
  const char* description;  // "" when the label says enough
};

// Printed by MENU in this order; act_on tests these same key strings, while "q" is handled by
// interactive itself.
constexpr MenuEntry kEntries[] = {
    {"1", "Summary", "totals, progress, and status counts"},
    {"2", "All chapters", "full table plus progress"},
    {"3", "Needs attention", "only chapters outside your target range"},
    {"4", "One chapter", "detailed stats for a single chapter"},
    {"5", "Log a snapshot", "save today's total to track progress"},
    {"6", "Show history", "word count over time and daily pace"},
    {"7", "Export to CSV", ""},
    {"8", "Change settings", "directory, targets, pattern"},
    {"9", "Daily challenge", "day-by-day tally vs. your word goal"},
    {"10", "Challenge setup", "dates, goal, baseline"},
    {"q", "Quit", ""},
};

// A missing or unusable key in `cfg` falls back to the value DEFAULTS gives for the same key.
std::string setting(const Json& cfg, const char* key) {
  return json_string(cfg, key, DEFAULTS()[key].get<std::string>());
}

long long number_setting(const Json& cfg, const char* key) {
  return json_int(cfg, key, DEFAULTS()[key].get<long long>());
}

// An empty "dir" setting means the current folder.
fs::path folder_of(const Json& cfg) {
  std::string dir = setting(cfg, "dir");
  return fs::path(dir.empty() ? std::string(".") : dir);
}

// The chapter files a folder offers under `pattern`; a folder that cannot be
// listed offers none.
size_t count_chapter_files(const fs::path& folder, const std::string& pattern) {
  // Only filesystem errors are caught; for the folder question a folder with no match and a folder
  // that cannot be listed both count as zero.
  try {
    return find_chapter_files(folder, pattern).size();
  } catch (const fs::filesystem_error&) {
    return 0;
  }
}

bool is_folder(const std::string& path) {
  // The error_code overload makes a path that cannot be examined read as "not a folder" instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// The writer's choice of entry 10: set the challenge up again, starting from
// the stored one. An unreadable challenge file is left alone.
void challenge_setup_entry(const Json& cfg, const std::vector<ChapterRow>& rows, std::istream& in,
                           std::ostream& out, std::ostream& err) {
  const fs::path folder = folder_of(cfg);
  if (challenge_file_unreadable(folder)) {
    err << unreadable_challenge_message(folder) << std::endl;
    return;
  }
  std::optional<Json> chal = load_challenge(folder);
  const std::set<std::string> excluded = load_excluded(folder);
  // The history is filtered by the excluded chapters before it reaches the setup, and a missing
  // stored challenge starts from default_challenge().
  History history = effective_history(load_history(folder / HISTORY_FILE, err), excluded);
  setup_challenge(folder, rows, history, chal ? *chal : default_challenge(), in, out);
}

// Acts on one menu choice other than quitting.
void act_on(const std::string& choice, Json& cfg, std::istream& in, std::ostream& out, std::ostream& err) {
  // Settings and history are handled before the chapter files are gathered, because neither needs
  // the rows and both must work even when the folder has no chapters.
  if (choice == "8") {
    edit_settings(cfg, in, out);
    return;
  }
  const fs::path folder = folder_of(cfg);
  if (choice == "6") {
    show_history(folder / HISTORY_FILE, out, err);
    return;
  }
  const std::string pattern = setting(cfg, "pattern");
  const bool headings = json_bool(cfg, "headings", false);
  std::vector<ChapterRow> rows = gather(folder, pattern, headings);
  // Every remaining choice needs chapters, so an empty folder prints the pattern, the supported
  // formats and any hint about other formats, then returns to the menu.
  if (rows.empty()) {
    out << "\nNo files matching '" << pattern << "' in " << setting(cfg, "dir") << " (TallyLeaf reads "
        << supported_text() << ").\n";
    if (std::string hint = other_formats_hint(folder, pattern); !hint.empty()) out << hint << "\n";
    out << "\n";
    return;
  }
  if (choice == "1") {
    report_summary(rows, cfg, out);
  } else if (choice == "2") {
    report_full(rows, cfg, out);
  } else if (choice == "3") {
    report_attention(rows, cfg, out);
  } else if (choice == "4") {
    if (std::optional<ChapterRow> row = pick_chapter(rows, in, out)) report_chapter(*row, cfg, out);
  } else if (choice == "5") {
    // The snapshot gathers again with excluded chapters included, so a logged total covers the
    // whole manuscript and not just the rows the reports show.
    std::vector<ChapterRow> all = gather(folder, pattern, headings, /*include_excluded=*/true);
    log_history(folder / HISTORY_FILE, all, activity_rules(cfg), out, err);
  } else if (choice == "7") {
    export_csv(ask("CSV filename", std::string("quirelogs.csv"), in, out), rows, out, err);
  } else if (choice == "9") {
    daily_interactive(cfg, rows, in, out, err);
  } else if (choice == "10") {
    challenge_setup_entry(cfg, rows, in, out, err);
  } else {
    out << "  Please choose one of the menu options.\n";
  }
}

}  // namespace

const std::string& MENU() {
  // Built once on first use by the static initialiser. Each key is padded to 3 columns before ")
  // ", and an entry with a description has its label padded to 20 columns so the descriptions line
  // up.
  static const std::string menu = [] {
    std::string text = "\nWhat would you like to see?\n\n";
    for (const MenuEntry& e : kEntries) {
      text += pad_left(e.key, 3) + ") ";
      // *e.description is false only for "", so such entries print the bare label without padding.
      text += *e.description ? pad_right(e.label, 20) + e.description : std::string(e.label);
      text += "\n";
    }
    return text + "\n";
  }();
  return menu;
}

// The user name is whatever lies between "~" and the first slash. "~ann/Book" looks up ann's
// passwd entry and gives her home followed by "/Book"; a bare "~" uses $HOME, or the current
// user's passwd entry when $HOME is unset or empty.
std::string expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (user.empty()) {
    if (const char* env = std::getenv("HOME"); env && *env) {
      home = env;
    } else if (const passwd* pw = getpwuid(getuid())) {
      home = pw->pw_dir;
    }
  } else if (const passwd* pw = getpwnam(user.c_str())) {
    home = pw->pw_dir;
  }
  if (home.empty()) return path;  // no such user: the name stays as typed
  return slash == std::string::npos ? home : home + path.substr(slash);
}

// Quotes come off only when there are at least two characters and the last one is the same quote
// as the first. "'It'\''s'" becomes "It's", while a double-quoted answer just loses its quotes and
// keeps any backslashes.
std::string unquote_dropped_path(const std::string& answer) {
  const size_t n = answer.size();
  if (n >= 2 && (answer[0] == '\'' || answer[0] == '"') && answer[n - 1] == answer[0]) {
    std::string inner = answer.substr(1, n - 2);
    if (answer[0] == '\'') {
      // A shell writes an apostrophe inside single quotes as '\''.
      std::string joined;
      size_t from = 0;
      // The first search starts at 0 and each later one starts just past the previous
      // four-character '\'' sequence, so sequences next to each other are each replaced.
      for (size_t at = inner.find("'\\''"); at != std::string::npos; at = inner.find("'\\''", from)) {
        joined.append(inner, from, at - from);
        joined += '\'';
        from = at + 4;
      }
      joined.append(inner, from, std::string::npos);
      inner = std::move(joined);
    }
    return inner;
  }
  // An answer without backslashes, or one that already names an existing folder as typed, is
  // returned unchanged, so a folder whose real name holds a backslash survives.
  if (answer.find('\\') == std::string::npos || is_folder(answer)) return answer;
  std::string plain;
  plain.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (answer[i] == '\\' && i + 1 < n) ++i;
    plain += answer[i];
  }
  return plain;
}

void choose_directory(Json& cfg, std::istream& in, std::ostream& out) {
  for (;;) {
    // Quotes are taken off before "~" is expanded, so a dragged-in "'~/Book'" is expanded as well.
    const std::string folder = expand_home(
        unquote_dropped_path(ask("Manuscript directory", setting(cfg, "dir"), in, out)));
    if (!is_folder(folder)) {
      out << "  '" << folder << "' is not a directory. Try again.\n";
      continue;
    }
    size_t found = count_chapter_files(folder, setting(cfg, "pattern"));
    if (found == 0) {
      out << "  No files matching '" << setting(cfg, "pattern") << "' in " << folder << " (TallyLeaf reads "
          << supported_text() << ").\n";
      if (std::string hint = other_formats_hint(folder, setting(cfg, "pattern")); !hint.empty()) {
        out << "  " << hint << "\n";
      }
      // Declining sends the writer back to the folder question. An accepted pattern is stored in
      // `cfg` even when it still finds nothing, and the loop then asks for the folder again.
      if (!ask_yes_no("  Use a different filename pattern?", true, in, out)) continue;
      cfg["pattern"] = ask("  Filename pattern (glob)", setting(cfg, "pattern"), in, out);
      found = count_chapter_files(folder, setting(cfg, "pattern"));
      if (found == 0) continue;
    }
    // The stored folder is normalised, while legacy files are renamed in the folder as typed and
    // expanded; both name the same place.
    cfg["dir"] = normalised_folder(folder);
    migrate_legacy_files(folder);
    out << "  Found " << found << " chapter file(s).\n\n";
    return;
  }
}

void edit_settings(Json& cfg, std::istream& in, std::ostream& out) {
  out << "\nSettings (press Enter to keep the current value)\n";
  choose_directory(cfg, in, out);
  cfg["pattern"] = ask("Filename pattern", setting(cfg, "pattern"), in, out);
  cfg["chapters"] = ask_int("Planned number of chapters", number_setting(cfg, "chapters"), 1, in, out);
  cfg["min"] = ask_int("Target minimum words per chapter", number_setting(cfg, "min"), 1, in, out);
  cfg["max"] = ask_int("Target maximum words per chapter", number_setting(cfg, "max"), 1, in, out);
  cfg["headings"] = ask_yes_no("Count heading text as words?", json_bool(cfg, "headings", false), in, out);
  cfg["streak_min"] = ask_int("Words written for a day to count towards your streak",
                              number_setting(cfg, "streak_min"), 1, in, out);
  // The writing day may start at most six hours after midnight, so a day never
  // swallows the whole morning of the next.
  const long long hour =
      ask_int("Hour your writing day starts (0 = midnight, 3 = 3 a.m.)", number_setting(cfg, "day_start"), 0, in, out);
  // Hours above 6 are clamped, so an answer of 9 is stored as 6.
  cfg["day_start"] = hour > 6 ? 6 : hour;
  // When saving fails, `cfg` has already been changed in memory, so the new values still apply for
  // the rest of the session.
  if (std::optional<std::string> why = save_config(cfg)) {
    out << "The settings could not be saved to " << config_file().string() << " (" << *why
        << "). They apply until you quit.\n\n";
  } else {
    out << "Settings saved.\n\n";
  }
}

std::optional<ChapterRow> pick_chapter(const std::vector<ChapterRow>& rows, std::istream& in, std::ostream& out) {
  out << "\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    out << "  " << pad_left(std::to_string(i + 1), 2) << ". " << pad_right(rows[i].file, 28) << " "
        << pad_left(with_commas(rows[i].words), 8) << "\n";
  }
  out << "\n";
  for (;;) {
    const std::string answer = ask("Chapter number or part of its name (blank to cancel)", std::nullopt, in, out);
    if (answer.empty()) return std::nullopt;
    // An all-digit answer is first tried as a row number. Leading zeros are dropped ("007" becomes
    // "7"), and an all-zero answer leaves nothing, because the clamp turns npos into size. The
    // digits are then compared with the row count by length and then by text: with 12 rows, "9"
    // and "12" are in range but "13" is not.
    if (answer.find_first_not_of("0123456789") == std::string::npos) {
      // Compared digit by digit so that no answer is too long to read.
      const std::string digits = answer.substr(std::min(answer.find_first_not_of('0'), answer.size()));
      const std::string count = std::to_string(rows.size());
      const bool in_range = !digits.empty() && (digits.size() < count.size() ||
                                                (digits.size() == count.size() && digits <= count));
      // A number out of range is not refused here; it falls through to the name search, where the
      // digits may still match part of a file name or title.
      if (in_range) return rows[std::stoull(digits) - 1];
    }
    const std::string needle = unicode_lower(answer);
    const ChapterRow* match = nullptr;
    size_t matches = 0;
    // The search is a case-insensitive substring match on the file name or the title; a row that
    // matches both is still counted once.
    for (const ChapterRow& row : rows) {
      if (unicode_lower(row.file).find(needle) != std::string::npos ||
          unicode_lower(row.title).find(needle) != std::string::npos) {
        match = &row;
        ++matches;
      }
    }
    // Only a unique match is returned; otherwise the writer is told whether there were none or
    // several and is asked again.
    if (matches == 1) return *match;
    out << (matches > 1 ? "  No unique match.\n" : "  No match.\n");
  }
}

void interactive(Json& cfg, std::istream& in, std::ostream& out, std::ostream& err) {
  out << "\n=== Book word count tracker ===\n\n";
  // The folder is asked on every start, and the result of saving is not checked here.
  choose_directory(cfg, in, out);
  save_config(cfg);
  for (;;) {
    out << MENU();
    // Enter picks the summary, and the answer is lower-cased so "Q" or "Quit" also end the menu.
    const std::string choice = unicode_lower(ask("Choice", std::string("1"), in, out));
    if (choice == "q" || choice == "quit" || choice == "exit") {
      out << "Goodbye.\n";
      return;
    }
    // A failed write (a snapshot, a challenge) is told and the menu goes on.
    try {
      act_on(choice, cfg, in, out, err);
    } catch (const fs::filesystem_error& e) {
      // Standard output is flushed first so that the error appears after anything the failed
      // action had already printed.
      out.flush();
      err << "Error: " << e.path1().string() << ": " << e.code().message() << std::endl;
    } catch (const LockTimeout& e) {
      out.flush();
      err << "Error: " << e.what() << std::endl;
    }
  }
}

}  // namespace tallyleaf::cli
