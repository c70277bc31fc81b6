/*
 * Resets the library around one reused in-memory file service, and picks from an input's raw bytes
 * the type to open it as.
 */
#include "fuzz/fuzz_support.h"

#include <cstring>

#include "format/words.h"
#include "host/host_services.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/state.h"
#include "testing/testing.h"

namespace kvr::fuzz {

MemoryRecordFiles& FreshLibrary() {
  // Created once and never freed; later calls empty and return the same object.
  static MemoryRecordFiles* service = new MemoryRecordFiles(kMaxFileBytes);
  ResetLibraryForTests();
  host::FailAllocation(0);
  host::SetFixedClock(1700000000);
  service->Clear();
  host::SetRecordFiles(service);
  kvrnci();
  return *service;
}

uint32_t RawWord(const uint8_t* data, size_t size, int b, int w) {
  // Block 1, word 4 starts at byte 12, so it needs 16 bytes of data.
  const size_t off = (static_cast<size_t>(b) - 1) * kFileBlockBytes +
                     (static_cast<size_t>(w) - 1) * 4;
  if (off + 4 > size) return 0;
  uint32_t v;
  std::memcpy(&v, data + off, 4);
  return v;
}

int FileTypeOf(const uint8_t* data, size_t size) {
  constexpr int kTypeWord = 4;
  const uint32_t raw = RawWord(data, size, 1, kTypeWord);
  // A type 3 stored in the other byte order reads as 0x03000000, out of range until swapped.
  for (uint32_t t : {raw, Swap32(raw)}) {
    if (t == 1 || (t >= 3 && t <= 9)) return static_cast<int>(t);
  }
  return 1;
}

}  // namespace kvr::fuzz
