// Host runtime services: memory, formatted text, the machine's byte order,
// the clock and date texts.  Date and time texts are made in the C locale
// (English month abbreviations), whatever the user's locale, so that files
// written anywhere read the same.
#ifndef KVR_HOST_HOST_SERVICES_H_
#define KVR_HOST_HOST_SERVICES_H_

#include <cstdint>

#include "kvrlib.h"  // host_alloc, host_free

// A date and time decoded for formatting; the library only passes it on.
struct HostDate {
  int16_t year;
  int8_t month;   // 1 to 12
  int8_t day;     // 1 to 31
  int8_t hour;
  int8_t minute;
  int8_t second;
  int8_t weekday;  // 0 = Sunday
  int32_t microsecond;
  int32_t reserved;
};
static_assert(sizeof(HostDate) == 16, "HostDate is a 16-byte record");

// A new string formatted by the printf conventions, or null.
char* host_sprintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// snprintf into buf: at most size bytes including the NUL.
int host_snprintf(char* buf, int64_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A new string holding str followed by tail; str is released.  Null when
// memory is short (str is released all the same).
char* host_append(char* str, const char* tail);

// A code for the running machine; host_is_big_endian tells its byte order.
int host_machine_code();
// 1 when the machine of code stores words most significant byte first.
int host_is_big_endian(const int* code);

// Current local date and time.
void host_local_time(HostDate* date);

namespace kvr::host {
// Styles of host_format_date_time: a date or a time style, 0 for none.
inline constexpr int kNoStyle = 0;
inline constexpr int kDateDdMmmYy = 13;     // DD-MMM-YY; style 6 is the same
inline constexpr int kDateDdMmmYy6 = 6;
inline constexpr int kDateDdMmmYyyy = 11;   // DD-MMM-YYYY
inline constexpr int kTimeHhMmSs = 14;      // HH:MM:SS; style 4 is the same
inline constexpr int kTimeHhMmSs4 = 4;
}  // namespace kvr::host

// c1 = 0: the date text of style c2 (6 and 13: DD-MMM-YY, 11: DD-MMM-YYYY);
// c2 = 0: the time text of style c1 (4 and 14: HH:MM:SS); both nonzero: the
// date, a blank and the time.  A new string, or null.
char* host_format_date_time(const HostDate* date, int c1, int c2);
// The current time as a pair: days since 1970-01-01 and seconds into the
// day (UTC).
void host_now_packed(int* a, int* b);
// The local date and time of a pair from host_now_packed.
void host_packed_to_date(HostDate* date, int a, int b);

namespace kvr::host {

// Seams through which a test-support library steers these services; the
// library itself never sets them, and with none set the services are those
// of the machine.
// Asked before every allocation that host_alloc and Realloc make; false
// refuses that allocation (a null result).  Null: every allocation proceeds.
using AllocationGate = bool (*)();
void SetAllocationGate(AllocationGate gate);
// Read instead of the system clock (seconds since 1970-01-01 UTC, no
// fraction).  Null: the system clock.
using ClockSource = int64_t (*)();
void SetClockSource(ClockSource source);

// Like host_alloc for a resize (realloc semantics); subject to the
// allocation gate.
void* Realloc(void* addr, int64_t nbytes);

}  // namespace kvr::host

#endif  // KVR_HOST_HOST_SERVICES_H_
