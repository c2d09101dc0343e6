// Putting things back to how they started: the settings, the recent folders,
// the open project's data files, today's snapshot, or everything at once.
//
// The chapter files are never touched, and every data file a reset removes is
// first copied beside itself with ".bak".
#ifndef TALLYLEAF_APP_SERVICES_RESETS_H_
#define TALLYLEAF_APP_SERVICES_RESETS_H_

#include <array>
#include <string>

#include "app/services/archive.h"
#include "app/services/state.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

// The data files a project-data reset removes, in this order. The project
// file (exclusions), the progress file, the backups and the chapters stay.
inline constexpr std::array<const char*, 5> PROJECT_DATA_FILES = {HISTORY_FILE, CHALLENGE_FILE, ACTIVITY_FILE,
                                                                   PAST_FILE, ".tallyleaf_sprints.json"};

// One of "settings", "recent", "project-data", "today-snapshot",
// "everything"; anything else fails with "Unknown reset." `keep_pattern`
// keeps the chapter pattern through a settings reset.
Json reset(const std::string& kind, bool keep_pattern = false);

// What a settings reset would change, before it is made: `changes`, the
// settings whose value it changes ([{key, now, after}], null for a key it
// leaves unset), and `chapters`, null unless a folder is open and the pattern
// changes, else the default `pattern`, the chapter files it `found`, and the
// counted chapter files it misses: `stop` and `stop_kinds` [{ext, label, count}].
Json settings_reset_preview();

// Each answers {"removed": [...], "backups": [file names]}.
Json reset_settings(bool keep_pattern = false);
Json erase_project_data();
Json delete_today_snapshot();
Json reset_everything();

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_RESETS_H_
