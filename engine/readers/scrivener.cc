#include "engine/readers/scrivener.h"

namespace tallyleaf {

// Projects are not read yet: no folder holds one as far as counting goes.
std::optional<std::filesystem::path> scrivener_bundle(const std::filesystem::path&) {
  return std::nullopt;
}

std::vector<std::filesystem::path> scrivener_chapters(const std::filesystem::path&) { return {}; }

std::vector<ChapterRow> scrivener_rows(const std::filesystem::path&, bool,
                                       const std::set<std::string>&, bool) {
  return {};
}

}  // namespace tallyleaf
