// Builds the report document section by section from the dashboard record,
// its summary numbers and the sprint log, and saves it.
#include "app/services/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "app/services/dashboard.h"
#include "app/services/exports.h"
#include "app/services/share.h"
#include "engine/challenge.h"
#include "engine/data_files.h"
#include "engine/numbers.h"

namespace tallyleaf::app {

namespace {

// A record's whole number, with 0 as the default, so an absent figure prints as zero.
long long number(const Json& record, const char* key) { return json_int(record, key, 0); }

const Json& list_of(const Json& record, const char* key) {
  // The static empty array lets every case return a reference. That covers a record that is not an
  // object, a missing key, and a value that is neither array nor object. An object is accepted
  // too, and looping over it gives its values.
  static const Json none = Json::array();
  if (!record.is_object()) return none;
  auto it = record.find(key);
  return it != record.end() && (it->is_array() || it->is_object()) ? *it : none;
}

// Only exactly 1 takes the singular: 0 gives "0 days" and 1 gives "1 day".
std::string plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A value of the title block in double quotes, with the characters that
// would end or bend the quoted text escaped.
std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes below 0x20 become \xNN escapes, so byte 0x01 becomes "\x01". Bytes
        // from 0x20 up, UTF-8 included, pass unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string label_of(const Json& iso, std::string (*form)(Date)) {
  // A non-string gives an empty label. A string that does not parse as a date is shown as it
  // stands.
  if (!iso.is_string()) return "";
  std::optional<Date> d = parse_date(iso.get<std::string>());
  return d ? form(*d) : iso.get<std::string>();
}

std::string table_line(const std::vector<std::string>& cells) {
  // Each cell goes through markdown_cell, so a "|" or a line break in a title cannot split the
  // row. Two cells give "| a | b |".
  std::string line = "|";
  for (const std::string& cell : cells) {
    line += ' ';
    line += markdown_cell(cell);
    line += " |";
  }
  return line;
}

// A day's net words with their sign, a day without change included ("+0").
std::string signed_words(long long words) { return words == 0 ? "+0" : sgn(words); }

std::string words_or_na(const Json& value) {
  // A total that is not a number, such as a missing or null one, shows as "n/a" rather than 0.
  return value.is_number() ? with_commas(value.get<long long>()) : "n/a";
}

// A figure in its shortest general form (2.5, 12, 0.75).
std::string general(const Json& value) {
  // "{:g}" drops trailing zeros: 2.50 gives "2.5" and 12.0 gives "12". A value that is not a
  // number gives "0".
  return value.is_number() ? fmt::format("{:g}", value.get<double>()) : "0";
}

void front_matter(std::string& doc, const Json& sums, Date today) {
  doc += "---\n";
  // Every value goes through yaml_quoted, so a project name holding a colon or a quote stays one
  // quoted value.
  doc += "title: " + yaml_quoted(json_string(sums, "name", "") + ": report") + "\n";
  doc += "subtitle: " + yaml_quoted(label_of(sums["start"], fmt_d) + " to " + label_of(sums["end"], fmt_d) + ", goal " +
                               with_commas(number(sums, "goal")) + " net words") + "\n";
  doc += "date: " + yaml_quoted(today.iso()) + "\n";
  doc += "titlepage: true\ntoc: false\n---\n\n";
}

void summary(std::string& doc, const Json& sums, Date today) {
  const std::string tally = with_commas(number(sums, "net")) + " of " + with_commas(number(sums, "goal")) +
                            " net words (" + pct_text(sums["pct"]) + "%).";
  doc += "# Summary\n\n";
  // A reached date wins. Otherwise an end on or before today gives the plain tally, since ISO
  // strings compare in date order. A missing end reads as "", which also gives the plain tally. A
  // later end gives "In progress:".
  if (sums["reached"].is_string()) {
    doc += "Goal reached on " + sums["reached"].get<std::string>() + ".\n\n";
  } else if (json_string(sums, "end", "") <= today.iso()) {
    doc += tally + "\n\n";
  } else {
    doc += "In progress: " + tally + "\n\n";
  }
  const Json& best = sums["best"];
  // The best day is shown only when its delta is above zero; otherwise it reads "n/a".
  const std::string best_day = best.is_object() && number(best, "delta") > 0
                                   ? json_string(best, "label", "") + " (" + sgn(number(best, "delta")) + ")"
                                   : "n/a";
  const long long streak = number(sums, "longest_streak");
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Net words", with_commas(number(sums, "net"))},
      {"Goal", with_commas(number(sums, "goal"))},
      {"Share of goal", pct_text(sums["pct"]) + "%"},
      {"Words written", words_or_na(sums["written_total"])},
      {"Words cut", words_or_na(sums["cut_total"])},
      {"Challenge days", std::to_string(number(sums, "days_total")) + " (" + std::to_string(number(sums, "work_days")) +
                             " writing days)"},
      {"Days with a saved total", std::to_string(number(sums, "days_logged"))},
      {"Average per writing day", with_commas(number(sums, "avg"))},
      {"Best day", best_day},
      {"Longest streak",
       plural(streak, "day", "days") + " of " + with_commas(number(sums, "streak_min")) + "+ words"},
  };
  // An empty header row over two columns, the second aligned right.
  doc += "| | |\n|:--|--:|\n";
  for (const auto& [label, value] : rows) doc += table_line({label, value}) + "\n";
  doc += "\n";
}

void notes_on_days(std::string& doc, const Json& daily) {
  const Json& manual = list_of(daily, "manual");
  if (!manual.empty()) {
    long long sum = 0;
    // Each hand-logged figure is added with add_words.
    for (const Json& words : manual) sum = add_words(sum, stored_words(words));
    doc += "Includes " + with_commas(sum) + " words logged by hand on " +
           plural(static_cast<long long>(manual.size()), "day", "days") + ".\n\n";
  }
  const Json& rest = list_of(daily, "rest_dates");
  // Only the number of days off is reported, not their dates.
  if (!rest.empty()) doc += "Planned days off: " + std::to_string(rest.size()) + ".\n\n";
}

void day_by_day(std::string& doc, const Json& daily) {
  doc += "# Day by day\n\n";
  doc += "| Date | Net words | Running total | Pace target | Notes |\n";
  doc += "|:--|--:|--:|--:|:--|\n";
  for (const Json& day : list_of(daily, "days")) {
    const bool rest = json_bool(day, "rest", false);
    std::vector<std::string> notes;
    if (rest) notes.push_back("day off");
    if (number(day, "manual") != 0) notes.push_back(with_commas(number(day, "manual")) + " logged by hand");
    // "no snapshot" marks only writing days without a saved total; a day off never gets it.
    if (!rest && !json_bool(day, "logged", false)) notes.push_back("no snapshot");
    std::string note;
    // Joins the notes with ", ", giving for example "day off, 200 logged by hand".
    for (const std::string& n : notes) note += (note.empty() ? "" : ", ") + n;
    doc += table_line({json_string(day, "label", ""), signed_words(number(day, "delta")), with_commas(number(day, "net")),
                       with_commas(number(day, "pace")), note}) +
           "\n";
  }
  doc += "\n";
}

void chapters(std::string& doc, const Json& rows) {
  // With no rows, the whole section is left out, heading included.
  if (rows.empty()) return;
  doc += "# Chapters\n\n| Chapter | Words |\n|:--|--:|\n";
  long long total = 0;
  for (const Json& row : rows) {
    total = add_words(total, number(row, "words"));
    doc += table_line({json_string(row, "title", ""), with_commas(number(row, "words"))}) + "\n";
  }
  // The total is summed from the rows listed here, not taken from the summary's net figure.
  doc += "| **Total** | **" + with_commas(total) + "** |\n\n";
}

void sprints_section(std::string& doc, const Json& sprints, const std::string& start, const std::string& end) {
  std::vector<const Json*> kept;
  for (const Json& s : sprints) {
    const std::string date = json_string(s, "date", "");
    // ISO dates compare as text in date order, so both ends of the range are included. Undated
    // sprints and those outside the challenge are dropped. With an empty end date, nothing is kept
    // and the section is left out.
    if (!date.empty() && date >= start && date <= end) kept.push_back(&s);
  }
  if (kept.empty()) return;
  double minutes = 0;
  long long net = 0;
  const Json* fastest = nullptr;
  auto wpm = [](const Json& s) {
    auto it = s.find("wpm");
    return it != s.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  for (const Json* s : kept) {
    auto it = s->find("minutes");
    if (it != s->end() && it->is_number()) minutes += it->get<double>();
    // Sprints with negative words add nothing to the net figure.
    net = add_words(net, std::max(0LL, number(*s, "words")));
    // Only a strictly faster sprint replaces the one held, so of equal speeds the first in the
    // list wins. `kept` is not empty here, so `fastest` is set before it is read below.
    if (!fastest || wpm(*s) > wpm(*fastest)) fastest = s;
  }
  const long long count = static_cast<long long>(kept.size());
  doc += "# Sprints\n\n" + plural(count, "sprint", "sprints") + ", " + general(Json(minutes)) + " minutes, " +
         with_commas(net) + " net words. Fastest: " + general(Json(wpm(*fastest))) + " words a minute on " +
         label_of((*fastest)["date"], fmt_d) + ".\n\n";
}

// The raw sprint records of the open project (an empty list when they are
// missing or damaged, or nothing is open). REQUIRES: service_lock() held.
Json sprint_records() {
  ProjectStore* store = project_state().store.get();
  return store ? store->read_list(SPRINT_RECORD) : Json::array();
}

}  // namespace

// Each run of bytes other than ASCII letters and digits becomes one hyphen, never at the start or
// end. Letters are lowercased, so "My Novel: Draft 2!" gives "my-novel-draft-2". A name without
// letters or digits gives "challenge".
std::string report_slug(std::string_view name) {
  std::string slug;
  bool gap = false;
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !slug.empty()) slug += '-';
    gap = false;
    slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return slug.empty() ? "challenge" : slug;
}

std::string report_document(const Json& data, const Json& sprints, Date today) {
  const Json& daily = data["daily"];
  // The summary numbers are worked out once and shared by the title block, the summary and the
  // sprint date range.
  const Json sums = summary_numbers(daily);
  std::string doc;
  front_matter(doc, sums, today);
  summary(doc, sums, today);
  notes_on_days(doc, daily);
  day_by_day(doc, daily);
  chapters(doc, list_of(data, "rows"));
  sprints_section(doc, sprints, json_string(sums, "start", ""), json_string(sums, "end", ""));
  // Every section ends with an empty line; the document ends with one line feed.
  while (doc.ends_with("\n\n")) doc.pop_back();
  return doc;
}

std::string build_report() {
  // The lock is held across both the dashboard view and the sprint read, as sprint_records
  // requires.
  ServiceLock lock(service_lock());
  const ChallengeView view = challenge_guard();
  return report_document(view.data, sprint_records(), TODAY());
}

Json report(bool save) {
  ServiceLock lock(service_lock());
  const ChallengeView view = challenge_guard();
  Json out = Json::object();
  out["text"] = report_document(view.data, sprint_records(), TODAY());
  // `name` is set only when the report is saved; an unsaved answer carries just the text and
  // `saved: false`.
  out["saved"] = false;
  if (!save) return out;
  // The report is saved beside the chapters: refused for a project without a folder (the demo).
  const std::optional<fs::path> folder = project_state().folder();
  if (!folder) throw ServiceError("The demo project has no folder to save into. Use Copy instead.");
  // The file name depends only on the challenge name, so each save replaces the earlier report,
  // for example "my-novel-report.md".
  const std::string name = report_slug(json_string(view.daily, "name", "")) + "-report.md";
  write_file_atomic(*folder / name, out["text"].get<std::string>());
  out["saved"] = true;
  out["name"] = name;
  return out;
}

}  // namespace tallyleaf::app
