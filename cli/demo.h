// The demo report: a made-up November challenge as of day 11, built in
// memory, so a writer can see the challenge report before setting one up.
// Nothing is read from or written to disk.
#ifndef TALLYLEAF_CLI_DEMO_H_
#define TALLYLEAF_CLI_DEMO_H_

#include <iostream>
#include <vector>

#include "engine/chapters.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf::cli {

// The demo's chapter rows, snapshot history and challenge.
struct DemoData {
  std::vector<ChapterRow> rows;  // the manuscript as it stands on day 11
  History history;               // one snapshot per day with a change, from Oct 31
  Json challenge;                // November 2026, 50,000 words, starting line from the history
};

DemoData demo_data();

// Sets the writing day to 2026-11-11 and prints the demo: an empty line, the
// "[DEMO DATA ...]" line and the challenge report of the demo data.
void print_demo(std::ostream& out = std::cout);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_DEMO_H_
