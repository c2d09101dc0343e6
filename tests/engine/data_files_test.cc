// Tests of the data-file layer: the writing day, atomic and durable writes
// (with system calls made to fail), the lock file, setting damaged files
// aside, the legacy rename, and the fast JSON reader behind large files.
#include "engine/data_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/challenge.h"
#include "engine/chapters.h"
#include "engine/json_reader.h"
#include "engine/settings_file.h"
#include "support/history_scratch.h"
#include "support/scoped_file_ops.h"

namespace tallyleaf {
namespace {

using history_testing::ScratchFolder;
using history_testing::slurp;
using history_testing::spill;

LocalDateTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return LocalDateTime{Date::from_ymd(y, m, d), hh, mm, ss};
}

TEST(DataFilesWritingDay, DayStartHour) {
  struct Case {
    Json day_start;
    LocalDateTime now;
    const char* expected;
  };
  const Case cases[] = {
      {3, at(2026, 10, 8, 1, 30, 0), "2026-10-07"},
      {3, at(2026, 10, 8, 2, 59, 59), "2026-10-07"},
      {3, at(2026, 10, 8, 3, 0, 0), "2026-10-08"},
      {12, at(2026, 10, 8, 11, 59, 0), "2026-10-07"},
      {12, at(2026, 10, 8, 12, 0, 0), "2026-10-08"},
      {0, at(2026, 1, 1, 0, 0, 0), "2026-01-01"},
      {5, at(2026, 3, 1, 4, 0, 0), "2026-02-28"},
      // Values that are not a whole number from 0 to 12 count as 0.
      {13, at(2026, 10, 8, 1, 0, 0), "2026-10-08"},
      {-1, at(2026, 10, 8, 1, 0, 0), "2026-10-08"},
      {2.5, at(2026, 10, 8, 1, 0, 0), "2026-10-08"},
      {"3", at(2026, 10, 8, 1, 0, 0), "2026-10-08"},
      {nullptr, at(2026, 10, 8, 1, 0, 0), "2026-10-08"},
      {true, at(2026, 10, 8, 0, 30, 0), "2026-10-08"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(today_date(c.day_start, c.now).iso(), c.expected) << c.day_start.dump();
  }
}

TEST(DataFilesWritingDay, TodayIsSetAndRead) {
  Date before = TODAY();
  set_TODAY(Date::from_ymd(2026, 11, 11));
  EXPECT_EQ(TODAY().iso(), "2026-11-11");
  set_TODAY(before);
  EXPECT_EQ(compact_timestamp(at(2026, 2, 3, 4, 5, 6)), "20260203-040506");
}

TEST(DataFilesAtomicWrite, ExactLayoutWithoutTemporaryFile) {
  ScratchFolder dir;
  Json data = Json::object();
  data["chapters"] = Json::object({{"caf\xC3\xA9.md", 1200}});
  data["list"] = Json::array({1, "two"});
  write_json_atomic(dir / "data.json", data);
  EXPECT_EQ(slurp(dir / "data.json"),
            "{\n  \"chapters\": {\n    \"caf\\u00e9.md\": 1200\n  },\n  \"list\": [\n    1,\n"
            "    \"two\"\n  ]\n}");
  EXPECT_FALSE(std::filesystem::exists(dir / "data.json.tmp"));
}

// A fake system-call table that records the calls and fails one on demand.
struct CallLog {
  std::vector<std::string> calls;
  std::string fail;  // name of the call to fail
};
CallLog* g_log = nullptr;

bool failing(const char* name) {
  g_log->calls.push_back(name);
  if (g_log->fail == name) {
    errno = EIO;
    return true;
  }
  return false;
}

int fake_open(const char* path, int flags, mode_t mode) {
  g_log->calls.push_back((flags & O_DIRECTORY) ? "open-folder" : "open");
  return default_file_ops().open(path, flags, mode);
}
ssize_t fake_write(int fd, const void* data, size_t size) {
  // Write half of what was asked, so short writes are resumed.
  if (failing("write")) return -1;
  return default_file_ops().write(fd, data, size > 1 ? size / 2 : size);
}
int fake_fsync(int fd) { return failing("fsync") ? -1 : default_file_ops().fsync(fd); }
int fake_rename(const char* from, const char* to) {
  return failing("rename") ? -1 : default_file_ops().rename(from, to);
}

class DataFilesFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    file_ops().open = fake_open;
    file_ops().write = fake_write;
    file_ops().fsync = fake_fsync;
    file_ops().rename = fake_rename;
  }
  void TearDown() override { g_log = nullptr; }
  testing::ScopedFileOps ops_;  // puts the real calls back after the test
  CallLog log_;
};

TEST_F(DataFilesFaults, SyncsFileBeforeRenameAndFolderAfter) {
  ScratchFolder dir;
  write_file_atomic(dir / "a.json", "0123456789");
  EXPECT_EQ(slurp(dir / "a.json"), "0123456789");
  std::vector<std::string> order;
  for (const std::string& c : log_.calls) {
    if (c != "write" && (order.empty() || order.back() != c)) order.push_back(c);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"open", "fsync", "rename", "open-folder", "fsync"}));
}

TEST_F(DataFilesFaults, FailedStepLeavesTheOldFileWhole) {
  for (const char* step : {"write", "fsync", "rename"}) {
    ScratchFolder dir;
    spill(dir / "a.json", "old content");
    log_.fail = step;
    EXPECT_THROW(write_file_atomic(dir / "a.json", "new content"),
                 std::filesystem::filesystem_error)
        << step;
    EXPECT_EQ(slurp(dir / "a.json"), "old content") << step;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.json.tmp")) << step;
    log_.fail.clear();
  }
}

// What a writer of a data file makes of a failed write: the warning it
// prints, or the reason of the error it throws.
std::string told(const std::function<void()>& save) {
  ::testing::internal::CaptureStderr();
  try {
    save();
  } catch (const std::filesystem::filesystem_error& e) {
    ::testing::internal::GetCapturedStderr();
    return e.code().message();
  }
  return ::testing::internal::GetCapturedStderr();
}

// The challenge file, the project file and a settings file are replaced the
// same way: a write that fails on the way leaves the old file whole, and one
// that succeeds leaves the data-file layout.
TEST_F(DataFilesFaults, EveryWriterKeepsTheOldFileWhenTheWriteFails) {
  struct Case {
    const char* file;                                        // the file written
    std::function<void(const std::filesystem::path&)> save;  // writes it, as its writer does
    std::string failure;                                     // what the writer tells of a failed write
    const char* written;                                     // the file's bytes after a save that succeeds
  };
  const Case cases[] = {
      {CHALLENGE_FILE, [](const std::filesystem::path& dir) { save_challenge(dir, Json{{"name", "Caf\u00e9"}}); },
       "Warning: could not save challenge settings: ", "{\n  \"name\": \"Caf\\u00e9\"\n}"},
      {PROJECT_FILE, [](const std::filesystem::path& dir) { save_excluded(dir, {"chap2.md", "chap1.md"}); },
       "Input/output error",
       "{\n  \"old\": true,\n  \"excluded\": [\n    \"chap1.md\",\n    \"chap2.md\"\n  ]\n}"},
      {"config.json",
       [](const std::filesystem::path& dir) { write_settings_file(dir / "config.json", Json{{"min", 1}}); },
       "Input/output error", "{\n  \"min\": 1\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchFolder dir;
    spill(dir / c.file, R"({"old": true})");
    log_.fail = "write";
    const std::string failure = told([&] { c.save(dir.path()); });
    EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure);
    EXPECT_EQ(slurp(dir / c.file), R"({"old": true})");
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.file) + ".tmp")));
    log_.fail.clear();
    EXPECT_EQ(told([&] { c.save(dir.path()); }), "");
    EXPECT_EQ(slurp(dir / c.file), c.written);
  }
}

// The challenge's warning names the challenge file, never its temporary companion.
TEST_F(DataFilesFaults, TheChallengeWarningNamesTheChallengeFile) {
  ScratchFolder dir;
  log_.fail = "write";
  const std::string err = told([&] { save_challenge(dir.path(), Json::object()); });
  const std::string file = (dir / CHALLENGE_FILE).string();
  EXPECT_EQ(err, "Warning: could not save challenge settings: " +
                     std::string(std::filesystem::filesystem_error(
                                     "cannot write file", file, std::make_error_code(std::errc::io_error))
                                     .what()) +
                     "\n");
  EXPECT_EQ(err.find(".tmp"), std::string::npos) << err;
}

TEST(DataFilesAtomicWrite, MissingFolderFails) {
  ScratchFolder dir;
  EXPECT_THROW(write_json_atomic(dir / "nope" / "a.json", Json::object()),
               std::filesystem::filesystem_error);
}

void age_file(const std::filesystem::path& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DataFilesLock, TakesAndReleasesTheLockFile) {
  ScratchFolder dir;
  auto target = dir / ".tallyleaf_activity.json";
  {
    FileLock lock(target);
    EXPECT_TRUE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));
  try {
    FileLock lock(target);
    throw std::runtime_error("work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));
}

TEST(DataFilesLock, StaleLockIsTakenOverAtOnce) {
  ScratchFolder dir;
  spill(dir / ".tallyleaf_activity.json.lock", "");
  age_file(dir / ".tallyleaf_activity.json.lock", 31);
  auto start = std::chrono::steady_clock::now();
  { FileLock lock(dir / ".tallyleaf_activity.json"); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(DataFilesLock, HeldLockTimesOutWithTheMessage) {
  ScratchFolder dir;
  spill(dir / ".tallyleaf_activity.json.lock", "");
  age_file(dir / ".tallyleaf_activity.json.lock", 5);
  auto start = std::chrono::steady_clock::now();
  try {
    FileLock lock(dir / ".tallyleaf_activity.json", 0.3);
    FAIL() << "the lock was taken";
  } catch (const LockTimeout& e) {
    EXPECT_STREQ(e.what(), ".tallyleaf_activity.json.lock is held by another TallyLeaf");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The other process's lock file stays.
  EXPECT_TRUE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));
}

int refused_unlink(const char*) {
  errno = EACCES;
  return -1;
}

// A stale lock file that cannot be removed is waited for like a live one: the
// caller gets the time-out instead of a process spinning for ever.
TEST(DataFilesLock, StaleLockThatCannotBeRemovedTimesOut) {
  ScratchFolder dir;
  spill(dir / ".tallyleaf_activity.json.lock", "");
  age_file(dir / ".tallyleaf_activity.json.lock", 31);
  auto start = std::chrono::steady_clock::now();
  try {
    testing::ScopedFileOps ops;
    ops->unlink = refused_unlink;
    FileLock lock(dir / ".tallyleaf_activity.json", 0.3);
    FAIL() << "the lock was taken";
  } catch (const LockTimeout& e) {
    EXPECT_STREQ(e.what(), ".tallyleaf_activity.json.lock is held by another TallyLeaf");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));
}

// A lock file that cannot be created at all (its folder is gone) fails at
// once with the reason, not after the wait with a false "held" message.
TEST(DataFilesLock, MissingFolderFailsAtOnce) {
  ScratchFolder dir;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(FileLock(dir / "gone" / ".tallyleaf_activity.json"),
               std::filesystem::filesystem_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(DataFilesLegacy, RenamesOnceAndNeverOverwrites) {
  ScratchFolder dir;
  spill(dir / ".quirelog_activity.json", "old activity");
  spill(dir / ".quirelog_history.json", "old history");
  spill(dir / ".tallyleaf_history.json", "new history");
  spill(dir / "quirelog_notes.md", "not a data file");
  migrate_legacy_files(dir.path());
  EXPECT_EQ(slurp(dir / ".tallyleaf_activity.json"), "old activity");
  EXPECT_FALSE(std::filesystem::exists(dir / ".quirelog_activity.json"));
  EXPECT_EQ(slurp(dir / ".quirelog_history.json"), "old history");
  EXPECT_EQ(slurp(dir / ".tallyleaf_history.json"), "new history");
  EXPECT_TRUE(std::filesystem::exists(dir / "quirelog_notes.md"));
  migrate_legacy_files(dir.path());
  EXPECT_EQ(slurp(dir / ".tallyleaf_activity.json"), "old activity");
  migrate_legacy_files(dir / "missing-folder");
}

TEST(DataFilesSetAside, CopiesUnderTimeStampedName) {
  ScratchFolder dir;
  spill(dir / ".tallyleaf_history.json", "{broken");
  std::filesystem::path copy = set_aside_corrupt(dir / ".tallyleaf_history.json");
  std::string name = copy.filename().string();
  ASSERT_EQ(name.size(), std::string(".tallyleaf_history.json.corrupt-YYYYMMDD-HHMMSS").size());
  EXPECT_EQ(name.rfind(".tallyleaf_history.json.corrupt-", 0), 0u);
  EXPECT_EQ(name[name.size() - 7], '-');
  EXPECT_EQ(slurp(copy), "{broken");
  EXPECT_EQ(slurp(dir / ".tallyleaf_history.json"), "{broken");
  EXPECT_EQ(read_data_file(copy), "{broken");
  EXPECT_THROW(read_data_file(dir / "missing"), std::filesystem::filesystem_error);
}

TEST(DataFilesJsonReader, AgreesWithTheGeneralParser) {
  const char* texts[] = {
      "[]",
      "{}",
      " [1, -2, 3.5, 1e3, -0, true, false, null] ",
      "{\"a\": {\"b\": [\"x\\n\\\"y\\u00e9\\ud83d\\ude00\"]}}",
      "18446744073709551615",
      "-9223372036854775808",
      "123456789012345678901234",
      "\"caf\xC3\xA9\"",
      "\xEF\xBB\xBF[1]",
      "{\"a\": -0, \"b\": 12.5, \"c\": 1e2, \"d\": 1234567890123456789012, \"e\": -42}",
      "{\"a\": 999999999999999999, \"b\": 9223372036854775807, \"c\": [0]}",
  };
  for (const char* t : texts) {
    std::optional<Json> fast = parse_json_fast(t);
    ASSERT_TRUE(fast.has_value()) << t;
    EXPECT_EQ(*fast, Json::parse(t)) << t;
    EXPECT_EQ(fast->dump(), Json::parse(t).dump()) << t;
  }
  const char* bad[] = {
      "",
      "[",
      "[1,]",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "01",
      "1.",
      ".5",
      "-",
      "[1] x",
      "tru",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"a\x01\"",
      "\"\xC3\"",
      "\"\xED\xA0\x80\"",
      "\"\\q\"",
      "1e999",
      "{1: 2}",
      "nul",
      "{\"a\": 0123}",
      "{\"a\": -}",
      "{\"a\": 1.}",
      "{\"a\": --1}",
  };
  for (const char* t : bad) EXPECT_FALSE(parse_json_fast(t).has_value()) << t;
}

// Every cut-off and every single-byte change of a history-like text is read
// exactly as the general parser reads it, or refused when it refuses it.
TEST(DataFilesJsonReader, DamagedTextsMatchTheGeneralParser) {
  const std::string text =
      "[\n  {\n    \"date\": \"2026-11-01\",\n    \"total\": -12.5e1,\n    \"chapters\": "
      "{\n      \"caf\\u00e9 \xC3\xA9.md\": 1200,\n      \"b\": [true, false, null]\n    }\n  }\n]";
  ASSERT_TRUE(Json::accept(text));
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',',   ':',
                               '0', '-',  'e', '.', ' ', 'x', '\x80'};
  size_t checked = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    std::vector<std::string> variants = {text.substr(0, i)};
    if (i < text.size()) {
      for (char r : replacements) {
        std::string v = text;
        v[i] = r;
        variants.push_back(v);
      }
    }
    for (const std::string& v : variants) {
      std::optional<Json> fast = parse_json_fast(v);
      bool general = Json::accept(v);
      ASSERT_EQ(fast.has_value(), general) << v;
      if (fast) {
        EXPECT_EQ(fast->dump(), Json::parse(v).dump()) << v;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000u);
}

TEST(DataFilesJsonReader, RepeatedKeysAndDeepNesting) {
  std::optional<Json> v = parse_json_fast("{\"a\": 1, \"b\": 2, \"a\": 3}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), "{\"a\":3,\"b\":2}");
  // A long map repeated with a duplicate in the second copy.
  std::string big = "[{";
  for (int i = 0; i < 20; ++i)
    big += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  big += "},{";
  for (int i = 0; i < 20; ++i)
    big += (i ? ",\"k" : "\"k") + std::to_string(i == 19 ? 0 : i) + "\":1";
  big += "}]";
  v = parse_json_fast(big);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0].size(), 20u);
  EXPECT_EQ((*v)[1].size(), 19u);
  // Nesting far past the limit is refused, not a crash.
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_json_fast(deep + std::string(100000, ']')).has_value());
  std::string ok = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
  EXPECT_TRUE(parse_json_fast(ok).has_value());
}

// The entries of a JSON map as the plain list it is, in order.
const std::vector<std::pair<const std::string, Json>>& map_entries(const Json& map) {
  return map.get_ref<const Json::object_t&>();
}

// A damaged file with a huge map that repeats one key is merged in one pass
// (merging key by key searched the whole map for each, which took minutes).
TEST(DataFilesJsonReader, HugeMapWithARepeatedKeyIsMergedQuickly) {
  constexpr int kKeys = 100000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":-1}";
  std::optional<Json> v = parse_json_fast(text);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), static_cast<size_t>(kKeys));
  const auto& obj = map_entries(*v);
  EXPECT_EQ(obj[7].first, "k7");
  EXPECT_EQ(obj[7].second, -1);
  EXPECT_EQ(obj[8].first, "k8");
  EXPECT_EQ(obj.back().first, "k" + std::to_string(kKeys - 1));
}

}  // namespace
}  // namespace tallyleaf
