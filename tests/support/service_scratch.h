// A clean application service for one test: its own configuration folder,
// nothing open, a fresh autosave record and the writing day put back
// afterwards; with a manuscript folder, helpers to write chapter files of a
// given length and to read the files the service writes, and splitting texts
// into lines for comparing them line by line.
#ifndef TALLYLEAF_TESTS_SUPPORT_SERVICE_SCRATCH_H_
#define TALLYLEAF_TESTS_SUPPORT_SERVICE_SCRATCH_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/services/autosave.h"
#include "app/services/settings.h"
#include "app/services/state.h"
#include "app/services/watcher.h"
#include "engine/chapters.h"
#include "engine/data_files.h"
#include "engine/json_reader.h"
#include "support/reader_scratch.h"
#include "support/scoped_settings.h"
#include "support/temp_folder.h"

namespace tallyleaf::testing {

// `n` words of prose.
inline std::string prose(long long n) {
  std::string text;
  text.reserve(static_cast<size_t>(n) * 6);
  for (long long i = 0; i < n; ++i) text += i % 12 == 11 ? "word\n" : "word ";
  return text;
}

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest()
      : config_dir_(std::make_unique<EnvOverride>("TALLYLEAF_CONFIG_DIR", (config_.path() / "cfg").string())) {}

  void SetUp() override {
    app::init_service();
    forget_everything();
  }
  void TearDown() override { forget_everything(); }

  // Nothing open, a fresh autosave record and an empty document cache.
  static void forget_everything() {
    app::ServiceLock lock(app::service_lock());
    app::project_state().store.reset();
    app::auto_record() = app::AutoRecord{};
    clear_document_cache();
  }

  // The manuscript folder.
  const std::filesystem::path& book() const { return book_.path(); }
  // Writes a chapter of `words` words into the manuscript folder, under a
  // "# {title}" heading when a title is given.
  std::filesystem::path chapter(const std::string& name, long long words, const std::string& title = "") const {
    return book_.write(name, (title.empty() ? "" : "# " + title + "\n\n") + prose(words));
  }
  // Writes any file into the manuscript folder.
  std::filesystem::path book_file(const std::string& name, const std::string& bytes) const {
    return book_.write(name, bytes);
  }
  // The whole content of the file `name` of the manuscript folder.
  std::string book_text(const std::string& name) const { return book_.read(name); }
  // The data file `name` of the manuscript folder, parsed (null when absent or not JSON).
  Json data_file(const std::string& name) const {
    std::error_code ec;
    if (!std::filesystem::exists(book() / name, ec)) return nullptr;
    std::optional<Json> parsed = parse_json_fast(read_data_file(book() / name));
    return parsed ? *parsed : Json();
  }
  Json history() const { return data_file(HISTORY_FILE); }
  // The writing day the service works with.
  static std::string today() { return app::writing_day(app::load_cfg()).iso(); }
  static std::string day_before(int n) { return (app::writing_day(app::load_cfg()) - n).iso(); }

  // The detail of the ServiceError that `fn` raises (always status 400), or "" when it raises none.
  static std::string refusal(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const app::ServiceError& e) {
      EXPECT_EQ(e.status(), 400);
      return e.detail();
    }
    return "";
  }

  // Opens the manuscript folder without the opening save.
  void open_book() const { app::open_project(book().string(), false); }

 private:
  TempFolder config_;                          // holds the configuration folder
  TempFolder book_;                            // the manuscript folder
  ScopedToday today_guard_;                    // the writing day before the test
  ScopedSettingsFile config_guard_{config_.path() / "unused.json"};  // the configuration file, put back after
  std::unique_ptr<EnvOverride> config_dir_;    // TALLYLEAF_CONFIG_DIR for the test
};

// Writes `value` in the data files' layout.
inline void spill_json(const std::filesystem::path& path, const Json& value) { write_file_bytes(path, to_json_text(value)); }

// A snapshot record for test histories.
inline Json snapshot(const std::string& date, long long total, Json chapters = nullptr,
                     const char* source = nullptr) {
  Json s = Json::object();
  s["date"] = date;
  s["total"] = total;
  s["counter"] = COUNTER_VERSION;
  if (!chapters.is_null()) s["chapters"] = chapters;
  if (source) s["source"] = source;
  return s;
}

// The lines of a text (split at `sep`; a final separator gives no empty line).
inline std::vector<std::string> lines_of(const std::string& text, const std::string& sep = "\n") {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find(sep, begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + sep.size();
  }
  return lines;
}

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_SERVICE_SCRATCH_H_
