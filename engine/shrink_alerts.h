// Shrink alerts: warnings that the manuscript suddenly lost words since the
// last reading the writer accepted (a truncated save, a file gone), and the
// choice of that reference reading.
#ifndef TALLYLEAF_ENGINE_SHRINK_ALERTS_H_
#define TALLYLEAF_ENGINE_SHRINK_ALERTS_H_

#include <optional>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf {

// A chapter that loses at least this many words and keeps at most
// (1 - share) of them is reported as shrunk.
inline constexpr double SHRINK_CHAPTER_SHARE = 0.5;
inline constexpr long long SHRINK_CHAPTER_WORDS = 500;
// The same for the whole book.
inline constexpr double SHRINK_TOTAL_SHARE = 0.1;
inline constexpr long long SHRINK_TOTAL_WORDS = 2000;

// One warning about lost words.
struct ShrinkAlert {
  std::string kind;                 // "zero", "missing", "shrunk" or "total"
  std::string severity;             // "danger" or "warn"
  std::optional<std::string> file;  // the chapter file; absent for "total"
  long long before = 0;             // words in the reference reading
  long long after = 0;              // words now
  std::string since;                // the reference snapshot's date
  std::string text;                 // the sentence shown to the writer

  bool operator==(const ShrinkAlert&) const = default;
};

// {"kind", "severity", "file" (only when present), "before", "after", "since", "text"}
Json to_json(const ShrinkAlert& alert);

// The snapshot new readings are judged against: today's, when it has a
// chapters map and was saved by the writer (no "source", or "manual");
// otherwise the latest one before today with a chapters map; otherwise
// nullptr. The pointer is into `hist`. `today` defaults to TODAY().
const Snapshot* reference_snapshot(const History& hist, std::optional<Date> today = std::nullopt);

// The shrink alerts of the chapter rows that count (`rows`) against the
// history with exclusions applied (`hist`), worst first: "danger" before
// "warn", chapter alerts in file-name order, then the book alert, then
// shrunk chapters. `today` defaults to TODAY().
std::vector<ShrinkAlert> shrink_alerts(const std::vector<ChapterRow>& rows, const History& hist,
                                       std::optional<Date> today = std::nullopt);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_SHRINK_ALERTS_H_
