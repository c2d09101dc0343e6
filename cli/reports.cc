// Chapter reports. Every line is built with the product's own padding (by
// characters) and number helpers (comma separators, halves to even), so the
// output is the same byte for byte on every machine and locale.
#include "cli/reports.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "engine/csv.h"
#include "engine/numbers.h"

namespace tallyleaf::cli {
namespace {

long long sum_words(const std::vector<ChapterRow>& rows) {
  long long total = 0;
  for (const ChapterRow& r : rows) total += r.words;
  return total;
}

long long sum_ignored(const std::vector<ChapterRow>& rows) {
  long long total = 0;
  for (const ChapterRow& r : rows) total += r.ignored;
  return total;
}

// The first `n` characters (code points) of `s`.
std::string cut(const std::string& s, size_t n) {
  // Steps one code point at a time with next_codepoint, which advances pos, until n are counted or
  // the text ends, so a cut never splits a multibyte character; n of 0 gives an empty string.
  size_t pos = 0, count = 0;
  while (pos < s.size() && count < n) {
    next_codepoint(s, pos);
    ++count;
  }
  return s.substr(0, std::min(pos, s.size()));
}

// With chapters and min or max each held within a billion, chapters * max is at most 10^18 and low
// + high at most 2 * 10^18, both below the 64-bit limit of about 9.2 * 10^18.
constexpr long long kPlanLimit = 1'000'000'000;

std::string chapters_word(long long n) {
  // Only exactly 1 takes the singular; 0 reads "0 chapters".
  return std::to_string(n) + (n == 1 ? " chapter" : " chapters");
}

}  // namespace

std::string bar(long long num, long long den, int width) {
  long long filled = 0;
  if (den != 0) {
    // Filled cells are num * width / den rounded half to even: 45 of 100 at width 30 is 13.5,
    // which gives 14. The clamp keeps a total past its target at a full bar and a negative one at
    // an empty bar; den 0 leaves the bar empty.
    filled = round_half_even(num * width, den);
    filled = std::clamp<long long>(filled, 0, width);
  }
  return bar_cells(filled, width);
}

void print_table(const std::vector<ChapterRow>& rows, const Json& cfg,
                 const std::optional<std::set<std::string>>& only, std::ostream& out) {
  std::vector<const ChapterRow*> shown;
  for (const ChapterRow& r : rows) {
    // With no filter every row is shown; otherwise a row is kept only when its status string is in
    // the set.
    if (!only || only->count(status(r.words, cfg))) shown.push_back(&r);
  }
  // This message also appears when rows itself is empty and no filter is set.
  if (shown.empty()) {
    out << "\n  Nothing to show - every chapter is within range.\n\n";
    return;
  }
  // Widths are measured in code points over the shown rows only, and TOTAL and the not-counted
  // note sum only those rows, so the attention view totals just its outliers.
  size_t name_w = 0, title_w = 0;
  long long total = 0, ignored = 0;
  for (const ChapterRow* r : shown) {
    name_w = std::max(name_w, codepoint_length(r->file));
    title_w = std::max(title_w, codepoint_length(r->title));
    total += r->words;
    ignored += r->ignored;
  }
  // Titles are capped at 28 columns and longer ones are cut by code point below; file names are
  // never capped.
  title_w = std::min<size_t>(title_w, 28);
  const std::string rule(name_w + title_w + 24, '-');
  out << "\n"
      << pad_right("File", name_w) << "  " << pad_right("Title", title_w) << "  "
      << pad_left("Words", 8) << "  " << pad_left("vs range", 9) << "\n"
      << rule << "\n";
  for (const ChapterRow* r : shown) {
    out << pad_right(r->file, name_w) << "  " << pad_right(cut(r->title, title_w), title_w) << "  "
        << pad_left(with_commas(r->words), 8) << "  " << pad_left(status(r->words, cfg), 9) << "\n";
  }
  // The TOTAL line leaves the title column blank and has no status column.
  out << rule << "\n"
      << pad_right("TOTAL", name_w) << "  " << std::string(title_w, ' ') << "  "
      << pad_left(with_commas(total), 8) << "\n";
  if (ignored > 0) {
    out << "\n  Not counted: " << with_commas(ignored) << " words of editorial notes and comments\n";
  }
}

void print_progress(const std::vector<ChapterRow>& rows, const Json& cfg, std::ostream& out) {
  const long long total = sum_words(rows);
  const long long n = static_cast<long long>(rows.size());
  // Planning figures past a billion are no book's; holding them there keeps
  // every product below within 64 bits.
  auto plan = [&](const char* key, long long fallback) {
    return std::clamp<long long>(json_int(cfg, key, fallback), -kPlanLimit, kPlanLimit);
  };
  const long long chapters = plan("chapters", 33);
  const long long min = plan("min", 7500);
  const long long max = plan("max", 10000);
  // With the fallbacks, low is 33 * 7,500 = 247,500, high is 33 * 10,000 = 330,000, and middle is
  // floor_div(577,500, 2) = 288,750.
  const long long low = chapters * min, high = chapters * max;
  const long long middle = floor_div(low + high, 2);
  // This is the number of chapters not yet written; it is 0, not negative, once there are more
  // rows than planned.
  const long long to_come = std::max<long long>(chapters - n, 0);
  // Projected total as the fraction total * (n + to_come) / n: the chapters
  // still to come at the current average.
  const WideInt projected_num = static_cast<WideInt>(total) * (n + to_come);
  // Seeding from the first row is why rows must not be empty; the average below also divides by n.
  long long longest = rows.front().words, shortest = rows.front().words;
  for (const ChapterRow& r : rows) {
    longest = std::max(longest, r.words);
    shortest = std::min(shortest, r.words);
  }
  const std::string percent =
      middle == 0 ? std::string("0.0") : fixed_half_even(total * 100, middle, 1);
  out << "\n"
      << "Chapters written : " << n << " of " << chapters << "\n"
      << "Average / chapter: " << with_commas(round_half_even(total, n)) << " words\n"
      << "Longest / shortest: " << with_commas(longest) << " / " << with_commas(shortest) << "\n"
      << "\n"
      << "Target range     : " << with_commas(low) << " - " << with_commas(high) << " words ("
      << chapters << " ch x " << with_commas(min) << "-" << with_commas(max) << ")\n"
      << "Progress (mid)   : " << bar(total, middle) << " " << pad_left(percent, 5) << "% of "
      << with_commas(middle) << "\n"
      << "  to low target  : " << with_commas(std::max<long long>(low - total, 0))
      << " words remaining\n"
      << "  to high target : " << with_commas(std::max<long long>(high - total, 0))
      << " words remaining\n";
  // When no chapters remain to come, the projection would just repeat the total, so it is left
  // out.
  if (to_come > 0) {
    out << "Projected total  : " << with_commas(round_half_even_wide(projected_num, n))
        << " words at current average pace\n";
  }
  out << "\n" << "Estimated pages (total words so far -> projected full book):\n";
  // The values are words per page. The projected column divides projected_num by n * per_page in
  // one rounding: 297,000 / 325 = 913.8, which gives 914.
  static const std::pair<const char*, long long> kPages[] = {
      {"manuscript (double-spaced)", 250}, {"trade paperback 6x9", 325}, {"mass-market paperback", 400}};
  for (const auto& [label, per_page] : kPages) {
    out << "  " << pad_right(label, 28) << " " << pad_left(with_commas(round_half_even(total, per_page)), 7)
        << " -> " << pad_left(with_commas(round_half_even_wide(projected_num, n * per_page)), 7)
        << "\n";
  }
  out << "\n";
}

void print_duplicates(const std::vector<ChapterRow>& rows, std::ostream& out) {
  std::vector<long long> order;
  std::map<long long, std::vector<std::string>> groups;
  for (const ChapterRow& r : rows) {
    // Empty or negative counts are never reported as duplicates.
    if (r.words <= 0) continue;
    auto& names = groups[r.words];
    // order records each count the first time it appears, so groups print in row order rather than
    // in the map's numeric order.
    if (names.empty()) order.push_back(r.words);
    names.push_back(r.file);
  }
  bool any = false;
  for (long long words : order) {
    const auto& names = groups[words];
    if (names.size() < 2) continue;
    std::string joined;
    for (const std::string& name : names) {
      if (!joined.empty()) joined += ", ";
      joined += name;
    }
    out << "  ! Possible duplicate files (identical count of " << with_commas(words) << "): " << joined
        << "\n";
    any = true;
  }
  // The trailing blank line is printed only when a group was reported, and print_warnings below
  // does the same.
  if (any) out << "\n";
}

void print_warnings(const std::vector<ChapterRow>& rows, std::ostream& out) {
  bool any = false;
  for (const ChapterRow& r : rows) {
    for (const std::string& w : r.warnings) {
      out << "  ! " << r.file << ": " << w << "\n";
      any = true;
    }
  }
  if (any) out << "\n";
}

void print_notices(const std::vector<ChapterRow>& rows, std::ostream& out) {
  print_duplicates(rows, out);
  print_warnings(rows, out);
}

void report_full(const std::vector<ChapterRow>& rows, const Json& cfg, std::ostream& out) {
  print_table(rows, cfg, std::nullopt, out);
  print_progress(rows, cfg, out);
  print_notices(rows, out);
}

void report_summary(const std::vector<ChapterRow>& rows, const Json& cfg, std::ostream& out) {
  const long long min = json_int(cfg, "min", 7500);
  const long long max = json_int(cfg, "max", 10000);
  const long long total = sum_words(rows);
  const long long ignored = sum_ignored(rows);
  // Status strings other than "short" and "long" all count as within range. shortfall adds min -
  // words for each short chapter and excess adds words - max for each long one, using min and max
  // read without the clamp that print_progress applies.
  long long n_short = 0, n_ok = 0, n_long = 0, shortfall = 0, excess = 0;
  std::vector<long long> counts;
  for (const ChapterRow& r : rows) {
    counts.push_back(r.words);
    const std::string s = status(r.words, cfg);
    if (s == "short") {
      ++n_short;
      shortfall += min - r.words;
    } else if (s == "long") {
      ++n_long;
      excess += r.words - max;
    } else {
      ++n_ok;
    }
  }
  std::sort(counts.begin(), counts.end());
  // With an odd count the median is the middle value. With an even count it is the mean of the two
  // middle values rounded half to even: 7,000 and 8,001 give 7,500.5, which becomes 7,500. An
  // empty rows would index before the start.
  const size_t mid = counts.size() / 2;
  const long long median = counts.size() % 2 == 1
                               ? counts[mid]
                               : round_half_even(counts[mid - 1] + counts[mid], 2);
  out << "\n" << "Total words      : " << with_commas(total) << "\n";
  if (ignored > 0) {
    out << "Not counted      : " << with_commas(ignored) << " words of editorial notes and comments\n";
  }
  out << "Median / chapter : " << with_commas(median) << " words\n"
      << "Reading time     : ~" << fixed_half_even(total, READING_WPM * 60, 1) << " hours at "
      << READING_WPM << " wpm\n"
      << "\n"
      << "Within range     : " << chapters_word(n_ok) << "\n"
      << "Short            : " << chapters_word(n_short) << " (" << with_commas(shortfall)
      << " words to bring all up to " << with_commas(min) << ")\n"
      << "Long             : " << chapters_word(n_long) << " (" << with_commas(excess)
      << " words over " << with_commas(max) << ")\n";
  print_progress(rows, cfg, out);
  print_notices(rows, out);
}

void report_attention(const std::vector<ChapterRow>& rows, const Json& cfg, std::ostream& out) {
  out << "\nChapters outside your target range:\n";
  // Only short and long chapters are listed. When there are none, print_table prints its
  // nothing-to-show line instead.
  print_table(rows, cfg, std::set<std::string>{"short", "long"}, out);
  out << "\n";
  print_notices(rows, out);
}

void report_chapter(const ChapterRow& row, const Json& cfg, std::ostream& out) {
  const long long w = row.words;
  const std::string s = status(w, cfg);
  out << "\n" << row.file << "  -  " << row.title << "\n" << std::string(50, '-') << "\n";
  out << "Words            : " << with_commas(w) << "  (" << s << ")\n";
  out << "Paragraphs       : " << with_commas(row.paragraphs) << "\n";
  if (row.ignored > 0) {
    out << "Not counted      : " << with_commas(row.ignored) << " words of notes/comments\n";
  }
  for (const std::string& warning : row.warnings) out << "! " << warning << "\n";
  // Average paragraph length is skipped at zero paragraphs so it never divides by zero.
  if (row.paragraphs > 0) {
    out << "Avg paragraph    : " << with_commas(round_half_even(w, row.paragraphs)) << " words\n";
  }
  out << "Reading time     : ~" << with_commas(round_half_even(w, READING_WPM)) << " minutes\n";
  out << "Pages (6x9)      : ~" << fixed_half_even(w, 325, 1) << "\n";
  const long long min = json_int(cfg, "min", 7500);
  const long long max = json_int(cfg, "max", 10000);
  if (s == "short") {
    out << "To reach minimum : " << with_commas(min - w) << " more words\n";
  } else if (s == "long") {
    out << "Over maximum by  : " << with_commas(w - max) << " words\n";
  } else {
    // Any status other than "short" or "long" reports the room left up to max.
    out << "Room left        : " << with_commas(max - w) << " words before the maximum\n";
  }
  out << "\n";
}

bool export_csv(const std::string& path, const std::vector<ChapterRow>& rows, std::ostream& out,
                std::ostream& err) {
  // Lines end in CRLF. Text fields go through csv_quote, while counts are written as plain digits
  // without comma separators. The TOTAL row leaves the title field empty.
  std::string csv = "file,title,words,ignored_words\r\n";
  for (const ChapterRow& r : rows) {
    csv += csv_quote(r.file) + "," + csv_quote(r.title) + "," + std::to_string(r.words) + "," +
           std::to_string(r.ignored) + "\r\n";
  }
  csv += "TOTAL,," + std::to_string(sum_words(rows)) + "," + std::to_string(sum_ignored(rows)) + "\r\n";
  try {
    write_file_bytes(path, csv);
  } catch (const std::filesystem::filesystem_error& e) {
    err << write_failure(path, e.code()) << "\n";
    return false;
  }
  out << "\nWrote " << path << "\n\n";
  return true;
}

std::string other_formats_hint(const std::filesystem::path& folder, const std::string& pattern) {
  std::vector<OtherFormat> others;
  try {
    // A filesystem error while looking for other formats yields no hint rather than an error.
    others = other_formats(folder, pattern);
  } catch (const std::filesystem::filesystem_error&) {
    return "";
  }
  if (others.empty()) return "";
  long long count = 0;
  std::vector<std::string> labels;
  for (const OtherFormat& f : others) {
    count += f.count;
    // Counts are summed over every entry, and labels are kept once each in order of first
    // appearance.
    if (std::find(labels.begin(), labels.end(), f.label) == labels.end()) labels.push_back(f.label);
  }
  std::string named;
  for (size_t i = 0; i < labels.size(); ++i) {
    // Labels are joined with commas and " and " before the last, so A, B, C becomes "A, B and C".
    if (i > 0) named += i + 1 == labels.size() ? " and " : ", ";
    named += labels[i];
  }
  // The suggested pattern is the extension only when exactly one entry was found, judged by the
  // number of entries rather than of distinct labels.
  const std::string to_try = others.size() == 1 ? "*" + others.front().ext : "*";
  return with_commas(count) + " " + named + (count == 1 ? " file is" : " files are") +
         " here; try -p '" + to_try + "'.";
}

std::string write_failure(const std::filesystem::path& file, const std::error_code& why) {
  return "Error: " + file.string() + " could not be written (" + why.message() +
         "). Check that its folder exists, that you may write there and that the disk is not full.";
}

}  // namespace tallyleaf::cli
