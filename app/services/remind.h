// The reminder: how many words are still to be written today, as one line,
// or nothing when there is nothing to remind of.
#ifndef TALLYLEAF_APP_SERVICES_REMIND_H_
#define TALLYLEAF_APP_SERVICES_REMIND_H_

#include <optional>
#include <string>

#include "engine/json_io.h"

namespace tallyleaf::app {

// The reminder line for a daily record of the dashboard, or nothing.
std::optional<std::string> remind_text(const Json& daily);

// Opens `folder` (or the configured one) without the opening save and answers
// the reminder line of its dashboard, or nothing.
std::optional<std::string> remind(const std::optional<std::string>& folder);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_REMIND_H_
