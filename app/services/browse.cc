// Folder listing, chapter suggestions and the pattern preview.
#include "app/services/browse.h"

namespace tallyleaf::app {

Json list_dir(const std::string& /*path*/) { return Json::object(); }
Json chapter_folders_below(const fs::path& /*folder*/, const std::string& /*pattern*/, int /*depth*/,
                           size_t /*limit*/) {
  return Json::array();
}
Json match_pattern(const std::string& /*pattern*/) { return Json{{"count", nullptr}}; }

}  // namespace tallyleaf::app
