// What the fuzz targets share: a fresh library for every input, the
// in-memory record file service, and buffers whose ends AddressSanitizer
// guards exactly.
#ifndef KVR_FUZZ_FUZZ_SUPPORT_H_
#define KVR_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/memory_record_files.h"

namespace kvr::fuzz {

// The name under which the input file is served.
inline constexpr const char* kFileName = "input.kvr";
// No file the library writes through the service grows beyond this.
inline constexpr size_t kMaxFileBytes = size_t{8} << 20;
// Bytes of one block of a file.
inline constexpr size_t kFileBlockBytes = 512;

// Returns the library to its state at load, runs kvrnci with a fixed clock
// and a fresh in-memory service, and returns that service.
MemoryRecordFiles& FreshLibrary();

// An array of exactly n elements on the heap (n may be 0), so that a write
// one element past its end is reported.
template <typename T>
std::unique_ptr<T[]> Exact(size_t n) {
  return std::unique_ptr<T[]>(new T[n == 0 ? 1 : n]());
}

// Word w (1-based) of block b (1-based) of raw bytes, as stored; 0 beyond
// the data.
uint32_t RawWord(const uint8_t* data, size_t size, int b, int w);

// The file type that a file's header names in either byte order when it is
// one that can be opened (1, 3 to 9), else 1.
int FileTypeOf(const uint8_t* data, size_t size);

}  // namespace kvr::fuzz

#endif  // KVR_FUZZ_FUZZ_SUPPORT_H_
