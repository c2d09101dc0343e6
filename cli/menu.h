// The interactive menu: started with no arguments (or -i), it asks for the
// manuscript folder, remembers it and the other settings in the configuration
// file, and offers every report, the snapshot history, the CSV export, the
// settings and the daily challenge until the writer quits.
//
// Every question goes through the prompt helpers, so end of input or
// Control-C at any prompt ends the program quietly with status 0. Input and
// output streams are parameters so that tests can drive the menu.
#ifndef TALLYLEAF_CLI_MENU_H_
#define TALLYLEAF_CLI_MENU_H_

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/json_io.h"

namespace tallyleaf::cli {

// The menu as printed before every choice: an empty line, the question, an
// empty line, the twelve entries and an empty line.
const std::string& MENU();

// Runs the menu on `cfg` (already merged with the command-line overrides)
// until the writer quits.
void interactive(Json& cfg, std::istream& in = std::cin, std::ostream& out = std::cout,
                 std::ostream& err = std::cerr);

// Asks for the manuscript folder until one with chapter files is given; sets
// `dir` (normalised, "~" expanded) and possibly `pattern` in `cfg`.
void choose_directory(Json& cfg, std::istream& in = std::cin, std::ostream& out = std::cout);

// Asks every setting again, the folder first, and saves the configuration.
void edit_settings(Json& cfg, std::istream& in = std::cin, std::ostream& out = std::cout);

// Lists the rows and asks for one by number or by a unique part of its file
// name or title; absent when the writer cancels with a blank answer.
std::optional<ChapterRow> pick_chapter(const std::vector<ChapterRow>& rows, std::istream& in = std::cin,
                                       std::ostream& out = std::cout);

// "~" or "~/..." with the home folder, "~name/..." with that user's; anything
// else unchanged.
std::string expand_home(const std::string& path);

// A folder as a terminal pastes it when it is dragged in: the quotes around
// '/home/me/My Book' (with '\'' for an apostrophe) or "..." taken off, and a
// backslash before a blank or another character dropped (/home/me/My\ Book)
// unless the answer names a folder as typed. Anything else unchanged.
std::string unquote_dropped_path(const std::string& answer);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_MENU_H_
