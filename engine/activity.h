// The activity log: words written and cut per writing day, booked from
// checkpoints (readings of every chapter file) in ".tallyleaf_activity.json",
// and the per-day figures that merge checkpoints, estimates from consecutive
// snapshots and the files as they stand now.
//
// The log is one JSON object, kept as JSON so the stored file is rewritten
// byte for byte as it was read:
//   "version": 1,
//   "last": null or {"date", "at", "chapters": {file: words}, "rules": [pattern, headings,
//   counter]}, "days": {"YYYY-MM-DD": {"written", "cut", "checkpoints", "gap",
//                           "chapters": {file: [written, cut]}, "partial": true (optional)}}
// Only record_activity and drop_activity_day write it, under the lock file;
// readers read it without the lock (writes are atomic).
#ifndef TALLYLEAF_ENGINE_ACTIVITY_H_
#define TALLYLEAF_ENGINE_ACTIVITY_H_

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf {

namespace fs = std::filesystem;

// What changed in one file between two readings.
struct FileChange {
  std::string file;       // the chapter file
  long long written = 0;  // words added
  long long cut = 0;      // words removed

  bool operator==(const FileChange&) const = default;
};

// The difference between two readings.
struct CheckpointDelta {
  long long written = 0;          // words added over all files
  long long cut = 0;              // words removed over all files
  std::vector<FileChange> files;  // files that changed: those of the earlier reading in its
                                  // order, then those only in the later one in its order
};

// Compares two readings (JSON objects file name -> words; other values count
// as 0). A file that vanished and a new file with exactly its count are a
// rename and book nothing; each new file pairs with the first unpaired
// vanished file of equal count.
CheckpointDelta checkpoint_delta(const Json& prev, const Json& cur);

// The activity rules of a configuration: [pattern, headings, COUNTER_VERSION].
// Two readings are compared only when their rules are equal.
Json activity_rules(const Json& cfg);

// The log of `directory`, or the empty log {"version": 1, "last": null,
// "days": {}} when it is missing, unreadable or of the wrong shape.
Json load_activity(const fs::path& directory);

// Takes a checkpoint of `rows` (every chapter file, excluded ones included;
// rows of one name summed) on the writing day `today` (TODAY() when absent),
// under the log's lock file. A chapter that could not be read is taken at
// its count in the last reading, so it books nothing. Returns false, writing nothing, when the last reading is of the same
// day with the same rules and identical counts. Throws LockTimeout or
// fs::filesystem_error; callers ignore both.
bool record_activity(const fs::path& directory, const std::vector<ChapterRow>& rows,
                     const Json& rules, std::optional<Date> today = std::nullopt);

// Forgets the writing day `day` ("YYYY-MM-DD"): its tally, and the last
// reading when it is of that day. Writes only when something was removed.
// Throws LockTimeout or fs::filesystem_error; callers ignore both.
void drop_activity_day(const fs::path& directory, const std::string& day);

// Files the tallies dated after `day` up to `until` under `day`, when the
// writing day starts later than it did: their words, checkpoints and
// per-file pairs are added to `day`'s, and the last reading, when it is of
// one of those days, becomes `day`'s. Writes only when something moved.
// Throws LockTimeout or fs::filesystem_error; callers ignore both.
void refile_activity(const fs::path& directory, Date day, Date until);

// The first day a challenge can measure and its starting line's chapters
// (what the challenge's anchor_baseline yields).
struct ActivityBaseline {
  Date first_day;  // the first measured day
  Json chapters;   // the starting line's file -> words, or null when it has none
};

// The per-day written and cut figures. `directory` absent means there is no
// log (an in-memory project); `excluded` files are left out of every figure;
// `live` is file -> words of the files as they stand now; `rules` the
// current activity rules; `today` defaults to TODAY(); `baseline` measures
// the challenge's first measured day from its starting line.
ActivityByDay activity_by_day(const std::optional<fs::path>& directory, const History& hist,
                              const std::set<std::string>& excluded = {},
                              const std::optional<Json>& live = std::nullopt,
                              const std::optional<Json>& rules = std::nullopt,
                              std::optional<Date> today = std::nullopt,
                              const std::optional<ActivityBaseline>& baseline = std::nullopt);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_ACTIVITY_H_
