// Scrivener projects: a folder that holds a project bundle (and no matching
// chapter files) is counted chapter by chapter from the project's binder.
// The chapters are the items directly inside the binder's Draft folder; an
// item that holds others brings in all their texts; items left out of
// compiling are not counted.
#ifndef TALLYLEAF_ENGINE_READERS_SCRIVENER_H_
#define TALLYLEAF_ENGINE_READERS_SCRIVENER_H_

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/chapters.h"

namespace tallyleaf {

// One chapter of a project.
struct ScrivenerChapter {
  std::string title;                         // binder title, made unique ("Chapter (2)")
  std::vector<std::filesystem::path> texts;  // its Rich Text files, in binder order
};

// The project bundle inside `folder` (the one modified last), if it holds one.
std::optional<std::filesystem::path> scrivener_bundle(const std::filesystem::path& folder);

// The chapters of the bundle in binder order; none for a missing or damaged
// binder or one without a Draft folder.
std::vector<ScrivenerChapter> scrivener_chapters(const std::filesystem::path& bundle);

// One row per chapter, keyed by its title; excluded ones are kept only when
// `include_excluded`.
std::vector<ChapterRow> scrivener_rows(const std::filesystem::path& bundle, bool count_headings,
                                       const std::set<std::string>& excluded,
                                       bool include_excluded);

namespace detail {

// The Rich Text file of one binder item given its UUID and ID attributes
// (either may be empty), if it has one in the bundle.
std::optional<std::filesystem::path> scriv_text_path(const std::filesystem::path& bundle,
                                                     const std::string& uuid,
                                                     const std::string& id);

}  // namespace detail

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_READERS_SCRIVENER_H_
