// Small word-array routines: block counts, element data sizes, zeroing,
// copying and byte reversal.
#include <climits>
#include <cstdint>
#include <cstring>

#include "format/words.h"
#include "kvrlib.h"

namespace {

int Saturate(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

extern "C" {

void autrvb(int* n, int* in, int* out) {
  for (int i = 0; i < *n; ++i) {
    uint32_t v;
    std::memcpy(&v, in + i, 4);
    v = kvr::Swap32(v);
    std::memcpy(out + i, &v, 4);
  }
}

int iblksz(void) { return 128; }

int numblk(int* nwords) { return Saturate((int64_t{*nwords} + 127) / 128); }

// Saturates at the int range for a header whose size does not fit; the
// record routines refuse such headers before they get here.
int ifmsiz(int* dtype, int* spacing, int* nvals) {
  const int64_t n = *nvals;
  int64_t per = 0;
  if (*dtype == 2 || *dtype == 4) per = 1;
  if (*dtype >= 5 && *dtype <= 8) per = 2;
  if (*spacing == 0 || *spacing == 2) per += 1;
  return Saturate(n * per);
}

void zeroi(int* n, int* a) {
  if (*n > 0) std::memset(a, 0, static_cast<size_t>(*n) * 4);
}

void i4mov(int* n, int* src, int* dst) {
  for (int i = 0; i < *n; ++i) dst[i] = src[i];
}

void rmov(int* n, float* src, float* dst) {
  for (int i = 0; i < *n; ++i) std::memcpy(dst + i, src + i, 4);
}

}  // extern "C"
