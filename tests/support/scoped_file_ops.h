// A guard for the process-wide table of system calls behind the data files
// (file_ops()): tests replace single entries to make a read, a write, a sync
// or a rename fail, and the guard puts the whole table back when it goes out
// of scope, so a failing assertion never leaves the fakes to the next test.
#ifndef TALLYLEAF_TESTS_SUPPORT_SCOPED_FILE_OPS_H_
#define TALLYLEAF_TESTS_SUPPORT_SCOPED_FILE_OPS_H_

#include "engine/data_files.h"

namespace tallyleaf::testing {

// Saves the table in use on construction and restores it on destruction.
// Between the two the test changes entries of file_ops() (or through the
// guard: `ops->rename = failing_rename;`).
class ScopedFileOps {
 public:
  ScopedFileOps() : saved_(file_ops()) {}
  ~ScopedFileOps() { file_ops() = saved_; }
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;

  // The table in use, to replace entries of.
  FileOps* operator->() const { return &file_ops(); }

 private:
  FileOps saved_;  // the table before the guard
};

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_SCOPED_FILE_OPS_H_
