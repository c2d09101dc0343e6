// The libFuzzer entry of one fuzz program: compiled once per target with
// TALLYLEAF_FUZZ_ENTRY naming its entry function (fuzz_docx, fuzz_json, ...),
// so every program shares the targets in targets.cc.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

#ifndef TALLYLEAF_FUZZ_ENTRY
#error "TALLYLEAF_FUZZ_ENTRY must name the entry function of this fuzz program"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loaders warn about every damaged file on standard error; a fuzzer
  // damages every file.
  tallyleaf::silence_engine_warnings();
  (void)tallyleaf::fuzz_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tallyleaf::TALLYLEAF_FUZZ_ENTRY(data, size);
}
