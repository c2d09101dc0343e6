// The archive of past challenges: a compact record of each challenge (its
// summary numbers and running net per day) kept in ".tallyleaf_past.json"
// beside the chapters, or in the demo record while the demo is open.
//
// An entry's id is made of its dates, so storing a challenge again replaces
// its entry, and a challenge whose dates were moved becomes a new entry. The
// file is read whole and written whole through the atomic write; a damaged
// file reads as empty and is replaced at the next store.
#ifndef TALLYLEAF_APP_SERVICES_ARCHIVE_H_
#define TALLYLEAF_APP_SERVICES_ARCHIVE_H_

#include <optional>
#include <string>

#include "app/services/state.h"

namespace tallyleaf::app {

// PAST_FILE, the archive's file, is named with the other records in store.h.

// The archive entry of a daily record of the dashboard, dated TODAY().
Json archive_entry(const Json& daily);

// Stores the entry for a daily record of the dashboard, replacing the entry
// with the same id; the stored entry, or nothing when the record has no
// configured challenge, an error or no days. REQUIRES: service_lock() held.
std::optional<Json> archive_payload(const Json& daily);

// Stores the open project's challenge now: {ok: true, id}.
Json archive_now();

// {past: stored entries newest start first without the current challenge's,
//  current: the current challenge's entry with "current" true, or null}.
Json list_archive();

// Removes the entries with `entry_id`: {ok: true}; ServiceError when there is none.
Json delete_archive(const std::string& entry_id);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_ARCHIVE_H_
