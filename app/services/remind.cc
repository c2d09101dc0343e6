// The reminder line.
#include "app/services/remind.h"

namespace tallyleaf::app {

std::optional<std::string> remind_text(const Json& /*daily*/) { return std::nullopt; }
std::optional<std::string> remind(const std::optional<std::string>& /*folder*/) { return std::nullopt; }

}  // namespace tallyleaf::app
