/*
 * Allocates memory, formats strings, tells the machine's byte order and turns clock readings into
 * dates and date texts. A time goes from Now through LocalTime and Decode into a HostDate;
 * host_format_date_time then tries QuickDateTime and falls back to printf formatting for fields
 * that do not fit. The new strings are allocated through host_alloc or Realloc, so the allocation
 * gate can refuse them and callers must expect null. The gate and the clock source are plain
 * pointers read without a lock: set them before other threads use these services.
 */
#include "host/host_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/time.h>
#endif

namespace kvr::host {
namespace {

AllocationGate g_allocation_gate = nullptr;
ClockSource g_clock_source = nullptr;

// An installed gate is asked once per call, so call this just before a real allocation; the
// callers test the size first, and a size of zero or less does not reach the gate.
bool AllocationFails() {
  return g_allocation_gate != nullptr && !g_allocation_gate();
}

const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

void Now(int64_t* seconds, int32_t* micros) {
  if (g_clock_source != nullptr) {
    *seconds = g_clock_source();
    *micros = 0;
    return;
  }
#ifdef _WIN32
  // 100-nanosecond steps since 1601-01-01 UTC.
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  // The subtraction moves the origin from 1601 to 1970. Ten million steps make a second and ten
  // make a microsecond, so a remainder of 25 steps gives 2 microseconds.
  const int64_t ticks =
      static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) |
                           ft.dwLowDateTime) -
      int64_t{116444736000000000};
  *seconds = ticks / 10000000;
  *micros = static_cast<int32_t>(ticks % 10000000 / 10);
#else
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  *seconds = tv.tv_sec;
  *micros = static_cast<int32_t>(tv.tv_usec);
#endif
}

// The local time of seconds.  Every write of a record stamps it twice, and
// the conversion (time zone rules, with a lock and a look at TZ) costs more
// than the stamping itself; the last second converted is kept, so that a
// change of the time zone shows from the next second on.
bool LocalTime(int64_t seconds, struct tm* out) {
  thread_local int64_t last_seconds = 0;
  // Without this flag, second 0 would match the initial last_seconds and return a date that was
  // not converted.
  thread_local bool have_last = false;
  thread_local struct tm last;
  if (have_last && seconds == last_seconds) {
    *out = last;
    return true;
  }
  time_t t = static_cast<time_t>(seconds);
#ifdef _WIN32
  if (localtime_s(out, &t) != 0) return false;
#else
  if (localtime_r(&t, out) == nullptr) return false;
#endif
  // Stored only after a successful conversion, so a failure leaves the kept second and its date
  // matching.
  last = *out;
  last_seconds = seconds;
  have_last = true;
  return true;
}

void Decode(int64_t seconds, int32_t micros, HostDate* date) {
  // When the conversion fails the date stays all zero, which the formatter prints as 00-JAN-00 in
  // the short style.
  std::memset(date, 0, sizeof *date);
  struct tm tm;
  if (!LocalTime(seconds, &tm)) return;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 2 become 2024 and 3.
  date->year = static_cast<int16_t>(tm.tm_year + 1900);
  date->month = static_cast<int8_t>(tm.tm_mon + 1);
  date->day = static_cast<int8_t>(tm.tm_mday);
  date->hour = static_cast<int8_t>(tm.tm_hour);
  date->minute = static_cast<int8_t>(tm.tm_min);
  date->second = static_cast<int8_t>(tm.tm_sec);
  date->weekday = static_cast<int8_t>(tm.tm_wday);
  date->microsecond = micros;
}

}  // namespace

void SetAllocationGate(AllocationGate gate) { g_allocation_gate = gate; }

void SetClockSource(ClockSource source) { g_clock_source = source; }

void* Realloc(void* addr, int64_t nbytes) {
  // A null result leaves addr allocated and still owned by the caller.
  if (nbytes <= 0 || AllocationFails()) return nullptr;
  return std::realloc(addr, static_cast<size_t>(nbytes));
}

}  // namespace kvr::host

extern "C" void* host_alloc(int64_t nbytes) {
  if (nbytes <= 0 || kvr::host::AllocationFails()) return nullptr;
  return std::malloc(static_cast<size_t>(nbytes));
}

extern "C" void host_free(void* addr) { std::free(addr); }

namespace {

char* VFormat(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up its argument list, so it runs on a copy and args stays fresh for
  // the printing pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return nullptr;
  char* s = static_cast<char*>(host_alloc(int64_t{n} + 1));
  if (s == nullptr) return nullptr;
  std::vsnprintf(s, static_cast<size_t>(n) + 1, format, args);
  return s;
}

}  // namespace

char* host_sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* s = VFormat(format, args);
  va_end(args);
  return s;
}

int host_snprintf(char* buf, int64_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Returns the length of the whole text even when it was cut: "hello" with size 4 stores "hel"
  // and returns 5. With size 0 or less buf is not touched.
  int n = size > 0 ? std::vsnprintf(buf, static_cast<size_t>(size), format, args)
                   : std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  return n;
}

char* host_append(char* str, const char* tail) {
  const size_t a = str != nullptr ? std::strlen(str) : 0;
  const size_t b = tail != nullptr ? std::strlen(tail) : 0;
  char* s = static_cast<char*>(
      kvr::host::Realloc(str, static_cast<int64_t>(a + b + 1)));
  // A failed resize keeps the old block, so it is released here to hold to the promise that str is
  // consumed either way.
  if (s == nullptr) {
    host_free(str);
    return nullptr;
  }
  // tail is read after the resize, so it must not point into str, whose block may have moved.
  if (b != 0) std::memcpy(s + a, tail, b);
  s[a + b] = '\0';
  return s;
}

namespace {
constexpr int kLittleEndianMachine = 1;
constexpr int kBigEndianMachine = 2;
}  // namespace

int host_machine_code() {
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? kLittleEndianMachine : kBigEndianMachine;
}

int host_is_big_endian(const int* code) {
  return code != nullptr && *code == kBigEndianMachine ? 1 : 0;
}

void host_local_time(HostDate* date) {
  int64_t s;
  int32_t us;
  kvr::host::Now(&s, &us);
  kvr::host::Decode(s, us, date);
}

namespace {

// The text of host_format_date_time for a date whose fields all print in
// two digits (and a year of four), made without the printf machinery,
// which costs more than the rest of a record write's date stamping; false
// for any other date, which takes the printf conventions.
bool QuickDateTime(const HostDate* date, int c1, int c2, char* out) {
  auto two = [](int v) { return v >= 0 && v <= 99; };
  if (!two(date->day) || !two(date->hour) || !two(date->minute) ||
      !two(date->second) || date->year < 0 || date->year > 9999) {
    return false;
  }
  auto put = [](char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
  };
  const int month = date->month >= 1 && date->month <= 12 ? date->month : 1;
  char* p = out;
  // With both styles 0 this still writes a date, as the printf path does.
  if (c1 == 0 || c2 != 0) {
    p = put(p, date->day);
    *p++ = '-';
    std::memcpy(p, kvr::host::kMonths[month - 1], 3);
    p += 3;
    *p++ = '-';
    if (c2 == 11) p = put(p, date->year / 100);
    p = put(p, date->year % 100);
  }
  if (c1 != 0 && c2 != 0) *p++ = ' ';
  if (c1 != 0) {
    p = put(p, date->hour);
    *p++ = ':';
    p = put(p, date->minute);
    *p++ = ':';
    p = put(p, date->second);
  }
  *p = '\0';
  return true;
}

}  // namespace

char* host_format_date_time(const HostDate* date, int c1, int c2) {
  char quick[32];
  if (QuickDateTime(date, c1, c2, quick)) {
    const size_t n = std::strlen(quick);
    char* s = static_cast<char*>(host_alloc(static_cast<int64_t>(n) + 1));
    if (s != nullptr) std::memcpy(s, quick, n + 1);
    return s;
  }
  const int month = date->month >= 1 && date->month <= 12 ? date->month : 1;
  // Sized for the widest field values: day -128 and year -32768 give 15 characters plus the NUL,
  // filling d exactly.
  char d[16], t[16];
  if (c2 == 11) {
    std::snprintf(d, sizeof d, "%02d-%s-%04d", date->day,
                  kvr::host::kMonths[month - 1], date->year);
  } else {
    // Keeps the two digits nonnegative: year -5 gives -5, then 95, and prints 95.
    std::snprintf(d, sizeof d, "%02d-%s-%02d", date->day,
                  kvr::host::kMonths[month - 1], ((date->year % 100) + 100) % 100);
  }
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", date->hour, date->minute,
                date->second);
  if (c1 == 0) return host_sprintf("%s", d);
  if (c2 == 0) return host_sprintf("%s", t);
  return host_sprintf("%s %s", d, t);
}

void host_now_packed(int* a, int* b) {
  int64_t s;
  int32_t us;
  kvr::host::Now(&s, &us);
  int64_t days = s / 86400;
  int64_t rest = s % 86400;
  // Division truncates toward zero, so times before 1970 are moved to the day before: -1 becomes
  // day -1, second 86399.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  *a = static_cast<int>(days);
  *b = static_cast<int>(rest);
}

void host_packed_to_date(HostDate* date, int a, int b) {
  // Widened before multiplying, since 25000 days is already 2160000000 seconds, too many for a
  // 32-bit int.
  kvr::host::Decode(int64_t{a} * 86400 + b, 0, date);
}
