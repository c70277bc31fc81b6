// Fuzz target: the input bytes are a KVR file.  It is opened with both open
// routines, in both in-memory modes, and read the way a host reads a file:
// attributes, directory listings, lookups, every record's headers, values
// and header text.  In in-memory mode the file is closed and opened again
// from its memory image and listed once more.  A function file is also
// listed whole in one call, as a catalogue of many files lists each.
#include <cstddef>
#include <cstdint>

#include "fuzz/explore.h"
#include "fuzz/fuzz_support.h"
#include "kvrlib.h"
#include "state/status.h"

namespace {

using kvr::fuzz::kFileBlockBytes;
using kvr::fuzz::kFileName;

constexpr int kUnit = 11;
using OpenRoutine = void (*)(int*, int*, const char*, int*);

bool Opened(int status) {
  return status == kvr::kOk || status == kvr::kOpenedFromDisk;
}

void OpenAndRead(const uint8_t* data, size_t size, OpenRoutine open,
                 int in_memory) {
  kvr::fuzz::MemoryRecordFiles& files = kvr::fuzz::FreshLibrary();
  files.SetFile(kFileName, data, size);
  *idmflg = in_memory;
  const int ftype = kvr::fuzz::FileTypeOf(data, size);
  // The file does not grow while it is only read.
  const size_t blocks = size / kFileBlockBytes;
  int t = ftype, unit = kUnit, status = 0;
  open(&t, &unit, kFileName, &status);
  if (!Opened(status)) return;
  kvr::fuzz::ExploreOpenFile(ftype, unit, blocks);
  kvrclo(&unit, kFileName, &status);
  if (in_memory == 0) return;
  t = ftype;
  kvropn(&t, &unit, kFileName, &status);
  if (!Opened(status)) return;
  kvr::fuzz::ReadAttributes(unit);
  if (ftype == 1) kvr::fuzz::ListFunctionFile(unit, blocks);
  kvrclo(&unit, kFileName, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (OpenRoutine open : {&kvropn, &kvropo}) {
    for (int in_memory : {0, 1}) OpenAndRead(data, size, open, in_memory);
  }
  // As a catalogue of many files lists each, in one call.
  kvr::fuzz::FreshLibrary().SetFile(kFileName, data, size);
  if (kvr::fuzz::FileTypeOf(data, size) == 1) {
    kvr::fuzz::ListWholeFile(kFileName, kUnit);
  }
  return 0;
}
