// The challenge report document: a Markdown file with a title block for a
// Markdown-to-PDF converter, the summary, the day-by-day table, the chapters
// and the word sprints of the challenge period. The interface shows it for
// copying or saves it beside the chapters.
#ifndef TALLYLEAF_APP_SERVICES_REPORT_H_
#define TALLYLEAF_APP_SERVICES_REPORT_H_

#include <string>
#include <string_view>

#include "app/services/state.h"
#include "engine/dates.h"

namespace tallyleaf::app {

// The document for a dashboard record whose challenge passed the challenge
// guard, the sprint records of the project and the current day.
std::string report_document(const Json& data, const Json& sprints, Date today);

// The document for the open project's challenge (the challenge guard's
// failures when there is none).
std::string build_report();

// {text, saved} and, when saved, {name}: with `save` the document is also
// written beside the chapters ("{slug}-report.md"), replacing an earlier copy.
Json report(bool save);

// The file name part made of a challenge name: runs of anything but ASCII
// letters and digits become one "-", lower case, "challenge" when empty.
std::string report_slug(std::string_view name);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_REPORT_H_
