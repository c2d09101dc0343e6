// The dashboard record.
#include "app/services/dashboard.h"

namespace tallyleaf::app {

std::string status_label(const std::string& code) {
  if (code == "short") return "short";
  if (code == "long") return "long";
  return "in range";
}

Json get_data() { return Json::object(); }
Json daily_record(const ProjectContext& /*ctx*/) { return Json::object(); }
Json summary_record(const std::vector<ChapterRow>& /*rows*/, const Json& /*cfg*/) { return nullptr; }

}  // namespace tallyleaf::app
