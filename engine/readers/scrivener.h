// Scrivener projects: a folder that holds a project bundle is counted chapter
// by chapter from the project's binder.
#ifndef TALLYLEAF_ENGINE_READERS_SCRIVENER_H_
#define TALLYLEAF_ENGINE_READERS_SCRIVENER_H_

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/chapters.h"

namespace tallyleaf {

// The project bundle inside `folder`, if it holds one.
std::optional<std::filesystem::path> scrivener_bundle(const std::filesystem::path& folder);

// The text files of every chapter of the bundle, chapter after chapter in binder order.
std::vector<std::filesystem::path> scrivener_chapters(const std::filesystem::path& bundle);

// One row per binder chapter, excluded ones kept only when `include_excluded`.
std::vector<ChapterRow> scrivener_rows(const std::filesystem::path& bundle, bool count_headings,
                                       const std::set<std::string>& excluded,
                                       bool include_excluded);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_SCRIVENER_H_
