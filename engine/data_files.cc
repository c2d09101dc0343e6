// The data-file layer: the table of system calls, atomic replacement with
// syncs, the activity log's lock file, setting damaged files aside, the
// legacy rename, and the writing day with the process-wide TODAY.
#include "engine/data_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace tallyleaf {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t real_read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
ssize_t real_write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int real_fsync(int fd) { return ::fsync(fd); }
int real_close(int fd) { return ::close(fd); }
int real_rename(const char* from, const char* to) { return ::rename(from, to); }
int real_unlink(const char* path) { return ::unlink(path); }
int real_stat(const char* path, struct stat* st) { return ::stat(path, st); }

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// Closes a descriptor on every path out of a write.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) file_ops().close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result; the destructor then does nothing.
  int close() {
    int fd = fd_;
    fd_ = -1;
    return file_ops().close(fd);
  }

 private:
  int fd_;
};

// Writes all of `bytes` to a fresh file and syncs it to disk.
void write_synced(const fs::path& path, const std::string& bytes) {
  FileOps& ops = file_ops();
  Descriptor fd(ops.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("cannot create file", path, errno);
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ops.write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write file", path, errno);
    }
    if (n == 0) fail("cannot write file", path, EIO);
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (ops.fsync(fd.get()) != 0) fail("cannot sync file", path, errno);
  if (fd.close() != 0) fail("cannot close file", path, errno);
}

// Syncs a folder so that a rename inside it survives a power cut.
void sync_folder(const fs::path& folder) {
  FileOps& ops = file_ops();
  fs::path dir = folder.empty() ? fs::path(".") : folder;
  Descriptor fd(ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd.get() < 0) fail("cannot open folder", dir, errno);
  if (ops.fsync(fd.get()) != 0) fail("cannot sync folder", dir, errno);
}

double seconds_since(const struct timespec& t) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - t.tv_sec) +
         static_cast<double>(now.tv_nsec - t.tv_nsec) / 1e9;
}

std::mutex& today_mutex() {
  static std::mutex m;
  return m;
}

std::optional<Date>& today_value() {
  static std::optional<Date> value;
  return value;
}

}  // namespace

FileOps default_file_ops() {
  return FileOps{real_open,  real_read,   real_write,  real_fsync,
                 real_close, real_rename, real_unlink, real_stat};
}

FileOps& file_ops() {
  static FileOps ops = default_file_ops();
  return ops;
}

std::string read_data_file(const fs::path& path) {
  FileOps& ops = file_ops();
  int fd = ops.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) fail("cannot open file", path, errno);
  Descriptor guard(fd);
  std::string bytes;
  struct stat st {};
  size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // Read straight into the result; a file that grows meanwhile is read on.
  bytes.resize(expected + 1);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    ssize_t n = ops.read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read file", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

void write_file_atomic(const fs::path& path, const std::string& bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  try {
    write_synced(tmp, bytes);
    if (file_ops().rename(tmp.c_str(), path.c_str()) != 0) fail("cannot replace file", path, errno);
  } catch (...) {
    // Give back the space of a half-written copy (a full disk is a likely cause).
    file_ops().unlink(tmp.c_str());
    throw;
  }
  sync_folder(path.parent_path());
}

void write_json_atomic(const fs::path& path, const Json& data) {
  write_file_atomic(path, to_json_text(data));
}

FileLock::FileLock(const fs::path& path, double wait_seconds, double stale_seconds) {
  lock_path_ = path;
  lock_path_ += ".lock";
  FileOps& ops = file_ops();
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(wait_seconds));
  for (;;) {
    int fd = ops.open(lock_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ops.close(fd);
      return;
    }
    // Only a lock file that exists is worth waiting for; a folder that is
    // missing or cannot be written to will not change in three seconds.
    if (errno != EEXIST) fail("cannot create lock file", lock_path_, errno);
    // A lock file older than the staleness limit was left by a process that
    // died while holding it: take it over at once. When it cannot be removed
    // it is waited for like a live one, so a refused removal cannot spin.
    struct stat st {};
    if (ops.stat(lock_path_.c_str(), &st) == 0 && seconds_since(st.st_mtim) > stale_seconds &&
        (ops.unlink(lock_path_.c_str()) == 0 || errno == ENOENT)) {
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw LockTimeout(lock_path_.filename().string() + " is held by another TallyLeaf");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

FileLock::~FileLock() { file_ops().unlink(lock_path_.c_str()); }

fs::path set_aside_corrupt(const fs::path& path) {
  std::string bytes = read_data_file(path);
  const std::string stem = path.string() + ".corrupt-" + compact_timestamp(local_now());
  // Two damaged files met within one second each keep a copy of their own.
  fs::path copy = stem;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(copy, ec)); ++n) copy = stem + "-" + std::to_string(n);
  write_file_atomic(copy, bytes);
  return copy;
}

void backup_file(const fs::path& path, const std::string& suffix) {
  fs::path copy = path;
  copy += suffix;
  const auto written = fs::last_write_time(path);
  write_file_atomic(copy, read_data_file(path));
  // The copy keeps the file's own time, so it shows when the file was last written.
  fs::last_write_time(copy, written);
}

void migrate_legacy_files(const fs::path& directory) {
  static constexpr std::string_view kOld = ".quirelog_";
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return;
  std::vector<fs::path> olds;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with(kOld)) olds.push_back(it->path());
  }
  for (const fs::path& old : olds) {
    std::string name = old.filename().string();
    fs::path target = directory / (".tallyleaf_" + name.substr(kOld.size()));
    std::error_code exists_ec;
    if (fs::exists(fs::symlink_status(target, exists_ec))) continue;
    if (exists_ec && exists_ec != std::errc::no_such_file_or_directory) continue;
    file_ops().rename(old.c_str(), target.c_str());  // a failure leaves it for the next run
  }
}

LocalDateTime local_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalDateTime{Date::from_ymd(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                      static_cast<unsigned>(tm.tm_mday)),
                       tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string compact_timestamp(const LocalDateTime& t) {
  return fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", t.date.year(), t.date.month(),
                     t.date.day(), t.hour, t.minute, t.second);
}

Date today_date(const Json& day_start, const std::optional<LocalDateTime>& now) {
  long long offset = 0;
  if (day_start.is_number_integer()) {
    long long v = day_start.get<long long>();
    if (v >= 0 && v <= 12) offset = v;
  }
  LocalDateTime t = now ? *now : local_now();
  // Only the hour matters: moving back at most 12 hours crosses at most one
  // midnight.
  return t.hour < offset ? t.date - 1 : t.date;
}

Date TODAY() {
  std::lock_guard<std::mutex> guard(today_mutex());
  std::optional<Date>& value = today_value();
  if (!value) value = local_today();
  return *value;
}

void set_TODAY(Date day) {
  std::lock_guard<std::mutex> guard(today_mutex());
  today_value() = day;
}

}  // namespace tallyleaf
