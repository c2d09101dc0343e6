// Taking the chapter table and the daily log out of the application: the
// table as CSV, JSON or a Markdown table (shown, downloaded or saved beside
// the chapters), the daily log written beside the chapters, and showing a
// written file in the desktop's file manager.
//
// The table is built in memory from the chapter rows numbered and given their
// status as the dashboard shows them; every odd option falls back to a
// default rather than failing. Files written into the manuscript folder
// replace their earlier copy atomically, so a reader never sees half a file.
#ifndef TALLYLEAF_APP_SERVICES_EXPORTS_H_
#define TALLYLEAF_APP_SERVICES_EXPORTS_H_

#include <array>
#include <string>
#include <string_view>

#include "app/services/state.h"

namespace tallyleaf::app {

// A column of the table export: its id and its header label.
struct ExportColumn {
  const char* id;     // the id the column text names
  const char* label;  // the header label
  bool numeric;       // holds whole numbers
};
inline constexpr std::array<ExportColumn, 7> EXPORT_COLUMNS = {{
    {"n", "#", true},
    {"file", "File", false},
    {"title", "Title", false},
    {"words", "Words", true},
    {"status", "Status", false},
    {"ignored", "Not counted", true},
    {"paragraphs", "Paragraphs", true},
}};

// The files that can be shown in the file manager, all in the manuscript folder.
inline constexpr std::array<const char*, 5> REVEALABLE = {"quirelogs.csv", "quirelogs.json", "quirelogs.md",
                                                          "tallyleaf-history.csv", "tallyleaf-history.json"};

// The choices of a table export, as the interface sends them.
struct ExportOptions {
  std::string format = "csv";                 // "csv", "json" or "md"; anything else is CSV
  std::string cols = "file,title,words,ignored";  // column ids separated by commas
  std::string scope = "all";                  // "attention": only rows outside the range
  bool total = true;                          // add the total row
};

// The export of `rows` (chapter rows as the dashboard has them, with `n` and
// `status`): {text, mime, filename, header, rows, count}.
Json export_rows(const Json& rows, const ExportOptions& options);

// The export of the open project's counted chapters; ServiceError "Open a
// project first." when nothing is open.
Json export_table(const ExportOptions& options);

// A text made safe for one cell of a Markdown table: "|" written "\|" and
// line breaks as blanks, so no cell can end the row or the table.
std::string markdown_cell(std::string_view text);

// The folder that files are saved into and shown from; ServiceError when the
// demo or nothing is open. REQUIRES: service_lock() held.
fs::path project_folder();

// Saves the table export beside the chapters, replacing an earlier copy:
// {name, folder, path}.
Json save_table_export(const ExportOptions& options);

// Opens the manuscript folder of a written export in the file manager,
// without waiting for it: {ok: true}.
Json reveal_export(const std::string& name);

// Writes "tallyleaf-history.{format}" beside the chapters: {path, name, days}.
Json export_history(const std::string& format);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_EXPORTS_H_
