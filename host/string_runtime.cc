/*
 * Copies bytes into fixed-length buffers, cutting at the capacity and blanking the rest; no state
 * is kept.
 */
#include "host/string_runtime.h"

#include <cstdarg>
#include <cstring>

void rt_init() {}

void rt_assign(char* dst, int dstlen, const char* src, int srclen) {
  if (dstlen <= 0) return;
  const int n = srclen < 0 ? 0 : (srclen < dstlen ? srclen : dstlen);
  // memmove, since src may overlap dst.
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  std::memset(dst + n, ' ', static_cast<size_t>(dstlen - n));
}

void rt_concat(char* dst, int dstlen, ...) {
  if (dstlen <= 0) return;
  va_list args;
  va_start(args, dstlen);
  int at = 0;
  for (;;) {
    const char* s = va_arg(args, const char*);
    if (s == nullptr) break;
    // Read only after the null check, so the closing null needs no length after it.
    const int len = va_arg(args, int);
    for (int i = 0; i < len && at < dstlen; ++i) dst[at++] = s[i];
  }
  va_end(args);
  std::memset(dst + at, ' ', static_cast<size_t>(dstlen - at));
}
