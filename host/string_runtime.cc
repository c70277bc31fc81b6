#include "host/string_runtime.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void rt_init() {}

void rt_assign(char* dst, int dstlen, const char* src, int srclen) {
  if (dstlen <= 0) return;
  const int n = srclen < 0 ? 0 : (srclen < dstlen ? srclen : dstlen);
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
    const int len = va_arg(args, int);
    for (int i = 0; i < len && at < dstlen; ++i) dst[at++] = s[i];
  }
  va_end(args);
  std::memset(dst + at, ' ', static_cast<size_t>(dstlen - at));
}

int rt_write(int /*unit*/, char* buf, int buflen, int /*k1*/,
             const char* format, int /*k2*/, int /*k3*/, int value) {
  if (buflen <= 0) return 1;
  std::memset(buf, ' ', static_cast<size_t>(buflen));
  // "(iW)" or "(1iW)".
  const char* p = format;
  if (p == nullptr || *p++ != '(') return 1;
  if (*p == '1') ++p;
  if (*p != 'i' && *p != 'I') return 1;
  ++p;
  char* end = nullptr;
  const long width = std::strtol(p, &end, 10);
  if (end == p || *end != ')' || width <= 0) return 1;
  const int w = width < buflen ? static_cast<int>(width) : buflen;
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  if (n > w) {
    std::memset(buf, '*', static_cast<size_t>(w));
  } else {
    std::memcpy(buf + (w - n), digits, static_cast<size_t>(n));
  }
  return 0;
}
