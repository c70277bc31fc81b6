// Word arrays as the file format counts them: word 1 is the first word.
#ifndef KVR_FORMAT_WORDS_H_
#define KVR_FORMAT_WORDS_H_

#include "kvrh.h"

#include <cstdint>
#include <cstring>

namespace kvr {

inline constexpr int kBlockWords = KVRH_BLOCK_WORDS;
inline constexpr int kBlockBytes = 4 * kBlockWords;

// Word n (1-based) of a word array.
inline int& W(int* a, int n) { return a[n - 1]; }
inline int W(const int* a, int n) { return a[n - 1]; }

// The bytes of a word in reverse order.
inline uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
inline int SwapWord(int v) {
  return static_cast<int>(Swap32(static_cast<uint32_t>(v)));
}

// Reverses the bytes of n words in place, whatever they hold.
inline void SwapWords(void* p, int64_t n) {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (int64_t i = 0; i < n; ++i, b += 4) {
    unsigned char t0 = b[0], t1 = b[1];
    b[0] = b[3];
    b[1] = b[2];
    b[2] = t1;
    b[3] = t0;
  }
}

// True when this machine stores words most significant byte first.
inline bool MachineIsBigEndian() {
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

}  // namespace kvr

#endif  // KVR_FORMAT_WORDS_H_
