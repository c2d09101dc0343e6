// Helping the writer point the application at the right folder and pattern:
// the folder listing of the interface's folder browser, the sub-folders that
// do hold chapters (offered when a folder without any is opened), and the
// preview of what a pattern would match. None of them reads a chapter's text.
#ifndef TALLYLEAF_APP_SERVICES_BROWSE_H_
#define TALLYLEAF_APP_SERVICES_BROWSE_H_

#include <array>
#include <string>

#include "app/services/state.h"

namespace tallyleaf::app {

// Folder names never searched for suggestions (nor names starting with ".").
inline constexpr std::array<const char*, 6> SKIP_DIRS = {"dist",        "venv",         "build",
                                                         "__pycache__", "node_modules", "site-packages"};

// The unreadable-format groups and the missed readable formats as records:
// [{ext, count, files, tip}] and [{ext, label, count}].
Json skipped_records(const std::vector<SkippedGroup>& groups);
Json other_format_records(const std::vector<OtherFormat>& formats);

// The folder listing: path, parent, home, dirs, chapters, pattern, and
// missing (the path asked for when it is no folder, else null).
Json list_dir(const std::string& path);

// Sub-folders up to `depth` levels below `folder` holding chapter files, most
// chapters first, at most `limit`: [{path, name, chapters}].
Json chapter_folders_below(const fs::path& folder, const std::string& pattern, int depth = 2,
                           size_t limit = 8);

// What `pattern` matches in the open folder: count, sample, skipped, others;
// only count null with no folder open or a blank pattern.
Json match_pattern(const std::string& pattern);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_BROWSE_H_
