// The table export in its three formats, the daily log export, saving beside
// the chapters and showing a written file.
//
// A table is first made into cells (numbers stay numbers, texts stay texts),
// then written out in the chosen format; the total row is a row of cells like
// any other, so every format sums the same way.
#include "app/services/exports.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "app/platform/platform.h"
#include "app/services/autosave.h"
#include "app/services/dashboard.h"
#include "app/services/settings.h"
#include "engine/activity.h"
#include "engine/csv.h"
#include "engine/data_files.h"
#include "engine/history.h"
#include "engine/numbers.h"

namespace tallyleaf::app {

namespace {

struct Format {
  const char* id;        // the format's name in the options
  const char* mime;      // the content type of a download
  const char* filename;  // the file it is saved as
};
constexpr std::array<Format, 3> kFormats = {{
    {"csv", "text/csv", "quirelogs.csv"},
    {"json", "application/json", "quirelogs.json"},
    {"md", "text/markdown", "quirelogs.md"},
}};

const Format& format_of(const std::string& id) {
  for (const Format& f : kFormats) {
    if (id == f.id) return f;
  }
  return kFormats[0];
}

// The chosen columns: the pieces of the text that are exactly a column id,
// in the given order, repeats kept; file and words when none is.
std::vector<const ExportColumn*> chosen_columns(const std::string& text) {
  std::vector<const ExportColumn*> columns;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece(text.data() + begin, end - begin);
    for (const ExportColumn& c : EXPORT_COLUMNS) {
      if (piece == c.id) columns.push_back(&c);
    }
    begin = end + 1;
  }
  if (columns.empty()) columns = {&EXPORT_COLUMNS[1], &EXPORT_COLUMNS[3]};
  return columns;
}

bool is_summed(const ExportColumn& c) {
  const std::string_view id = c.id;
  return id == "words" || id == "ignored" || id == "paragraphs";
}

Json cell_of(const Json& row, const ExportColumn& column) {
  auto it = row.find(column.id);
  if (std::string_view(column.id) == "status") {
    return status_label(it != row.end() && it->is_string() ? it->get<std::string>() : "ok");
  }
  if (it == row.end() || it->is_null()) return column.numeric ? Json(0) : Json("");
  return *it;
}

long long summed(const std::vector<const Json*>& rows, const char* key) {
  long long sum = 0;
  for (const Json* row : rows) sum = add_words(sum, json_int(*row, key, 0));
  return sum;
}

// The total row: "TOTAL" at the first file or title column (else the first
// column, unless that is numeric), the sums of the summed columns, empty
// texts elsewhere.
Json total_row(const std::vector<const ExportColumn*>& columns, const std::vector<const Json*>& rows) {
  size_t label_at = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string_view id = columns[i]->id;
    if (id == "file" || id == "title") {
      label_at = i;
      break;
    }
  }
  Json cells = Json::array();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (is_summed(*columns[i])) {
      cells.push_back(summed(rows, columns[i]->id));
    } else if (i == label_at && !columns[i]->numeric) {
      cells.push_back("TOTAL");
    } else {
      cells.push_back("");
    }
  }
  return cells;
}

std::string csv_field(const Json& cell) {
  return cell.is_string() ? csv_quote(cell.get_ref<const std::string&>()) : cell.dump();
}

std::string markdown_field(const Json& cell) {
  if (cell.is_number_integer() || cell.is_number_unsigned()) return with_commas(cell.get<long long>());
  if (cell.is_string()) return markdown_cell(cell.get_ref<const std::string&>());
  return markdown_cell(cell.dump());
}

template <typename Field>
std::string joined(const Json& cells, Field field, const char* sep) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += sep;
    line += field(cells[i]);
  }
  return line;
}

std::string csv_text(const Json& header, const Json& table) {
  std::string text = joined(header, csv_field, ",") + "\r\n";
  for (const Json& cells : table) text += joined(cells, csv_field, ",") + "\r\n";
  return text;
}

std::string markdown_text(const Json& header, const Json& table, const std::vector<const ExportColumn*>& columns) {
  std::string text = "| " + joined(header, markdown_field, " | ") + " |\n|";
  for (const ExportColumn* c : columns) text += c->numeric ? " ---: |" : " --- |";
  text += "\n";
  for (const Json& cells : table) text += "| " + joined(cells, markdown_field, " | ") + " |\n";
  return text;
}

std::string json_text(const Json& table, const std::vector<const ExportColumn*>& columns,
                      const std::vector<const Json*>& rows, bool total) {
  Json list = Json::array();
  for (size_t r = 0; r < rows.size(); ++r) {
    Json record = Json::object();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!record.contains(columns[i]->id)) record[columns[i]->id] = table[r][i];
    }
    list.push_back(std::move(record));
  }
  if (!total) return to_json_text(list);
  Json wrapped = Json::object();
  wrapped["chapters"] = std::move(list);
  wrapped["total_words"] = summed(rows, "words");
  return to_json_text(wrapped);
}

// The counted rows of the open project numbered and with their status,
// holding the fields the export can show. The chapters are read alone
// (through the document cache): the export needs none of the history or the
// challenge that the full project context reads.
// REQUIRES: service_lock() held.
Json numbered_rows() {
  ProjectStore* store = project_state().store.get();
  if (!store) throw ServiceError("Open a project first.");
  const Json cfg = load_cfg();
  Json rows = Json::array();
  long long n = 0;
  for (const ChapterRow& row : store->chapters(cfg, store->read_excluded())) {
    if (row.excluded) continue;
    Json record = Json::object();
    record["n"] = ++n;
    record["file"] = row.file;
    record["title"] = row.title;
    record["words"] = row.words;
    record["paragraphs"] = row.paragraphs;
    record["ignored"] = row.ignored;
    record["status"] = status(row.words, cfg);
    rows.push_back(std::move(record));
  }
  return rows;
}

}  // namespace

std::string markdown_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Json export_rows(const Json& rows, const ExportOptions& options) {
  const Format& format = format_of(options.format);
  const std::vector<const ExportColumn*> columns = chosen_columns(options.cols);
  const bool attention = options.scope == "attention";
  std::vector<const Json*> kept;
  for (const Json& row : rows) {
    if (!attention || json_string(row, "status", "ok") != "ok") kept.push_back(&row);
  }
  Json header = Json::array();
  for (const ExportColumn* c : columns) header.push_back(c->label);
  Json table = Json::array();
  for (const Json* row : kept) {
    Json cells = Json::array();
    for (const ExportColumn* c : columns) cells.push_back(cell_of(*row, *c));
    table.push_back(std::move(cells));
  }
  std::string text;
  if (std::string_view(format.id) == "json") {
    text = json_text(table, columns, kept, options.total);
  }
  if (options.total) table.push_back(total_row(columns, kept));
  if (std::string_view(format.id) == "csv") text = csv_text(header, table);
  if (std::string_view(format.id) == "md") text = markdown_text(header, table, columns);

  Json out = Json::object();
  out["text"] = std::move(text);
  out["mime"] = format.mime;
  out["filename"] = format.filename;
  out["header"] = std::move(header);
  out["rows"] = std::move(table);
  out["count"] = kept.size();
  return out;
}

Json export_table(const ExportOptions& options) {
  ServiceLock lock(service_lock());
  return export_rows(numbered_rows(), options);
}

fs::path project_folder() {
  // Saving beside the chapters and showing them are refused for a project
  // without a folder (the demo).
  std::optional<fs::path> folder = project_state().folder();
  if (!folder) {
    throw ServiceError("Open a real manuscript folder first: the demo project has no folder to save into.");
  }
  return *folder;
}

Json save_table_export(const ExportOptions& options) {
  ServiceLock lock(service_lock());
  const Json exported = export_table(options);
  const fs::path folder = project_folder();
  const std::string name = exported["filename"].get<std::string>();
  const fs::path path = folder / name;
  try {
    write_file_atomic(path, exported["text"].get<std::string>());
  } catch (const fs::filesystem_error& e) {
    throw ServiceError("Could not write " + name + ": " + e.code().message(), 500);
  }
  Json out = Json::object();
  out["name"] = name;
  out["folder"] = folder.string();
  out["path"] = path.string();
  return out;
}

Json reveal_export(const std::string& name) {
  if (std::find(REVEALABLE.begin(), REVEALABLE.end(), name) == REVEALABLE.end()) {
    throw ServiceError("That file can't be shown from here.");
  }
  fs::path folder;
  {
    ServiceLock lock(service_lock());
    folder = project_folder();
  }
  std::error_code ec;
  if (!fs::is_regular_file(folder / name, ec)) {
    throw ServiceError(name + " isn't in your manuscript folder (yet).", 404);
  }
  if (std::optional<std::string> error = platform::desktop().open(folder.string())) {
    throw ServiceError("Could not open the folder: " + *error, 500);
  }
  return Json{{"ok", true}};
}

Json export_history(const std::string& format) {
  if (format != "csv" && format != "json") throw ServiceError("Choose CSV or JSON.");
  ServiceLock lock(service_lock());
  // The history is written beside the chapters: refused for a project
  // without a folder (the demo).
  ProjectState& st = project_state();
  const std::optional<fs::path> open_folder = st.folder();
  if (!open_folder) {
    throw ServiceError("Open a real manuscript folder first: the demo project has no files to write to.");
  }
  const fs::path folder = *open_folder;
  const History stored = st.store->read_history();
  if (stored.empty()) throw ServiceError("There are no snapshots to export yet.");
  const std::set<std::string> excluded = st.store->read_excluded();
  const ActivityByDay activity = activity_by_day(folder, stored, excluded);
  const std::string name = "tallyleaf-history." + format;
  const fs::path path = folder / name;
  size_t days = 0;
  try {
    days = tallyleaf::export_history(path, effective_history(stored, excluded), &activity);
  } catch (const fs::filesystem_error& e) {
    throw ServiceError("Could not write " + name + ": " + e.code().message(), 500);
  }
  Json out = Json::object();
  out["path"] = path.string();
  out["name"] = name;
  out["days"] = days;
  return out;
}

}  // namespace tallyleaf::app
