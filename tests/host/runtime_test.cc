// Host runtime services: dates in the C locale, the string runtime, the
// array memory service.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/array_memory.h"
#include "host/host_services.h"
#include "host/string_runtime.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace {

using kvr::test::LibraryTest;

// Exercises the host services through their C-style calls: date texts, formatted and blank-padded
// strings, row sorting and array memory. The tests share a fixture that sets the time zone after
// the base class's own set-up. Texts returned by the services belong to the caller, so most pass
// through one helper that copies and releases them.
class RuntimeTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // With the zone pinned, the fixed epoch second below gives the same local date on every
    // machine.
    kvr::test::SetEnv("TZ", "UTC");
  }
};

// Takes ownership of s: the text is copied before host_free, and null becomes a visible "<null>"
// because a std::string cannot be built from a null pointer.
std::string Take(char* s) {
  std::string r = s != nullptr ? s : "<null>";
  host_free(s);
  return r;
}

TEST_F(RuntimeTest, DateAndTimeTextsHaveFixedForms) {
  kvr::host::SetFixedClock(1733011205);  // 2024-12-01 00:00:05 UTC
  HostDate d;
  host_local_time(&d);
  // The first code selects the time and the second the date; here 13 and 6 give a two-digit year,
  // 11 below gives four digits.
  EXPECT_EQ(Take(host_format_date_time(&d, 0, 13)), "01-DEC-24");
  EXPECT_EQ(Take(host_format_date_time(&d, 0, 6)), "01-DEC-24");
  EXPECT_EQ(Take(host_format_date_time(&d, 14, 0)), "00:00:05");
  EXPECT_EQ(Take(host_format_date_time(&d, 4, 0)), "00:00:05");
  int a = 0, b = 0;
  host_now_packed(&a, &b);
  HostDate e;
  host_packed_to_date(&e, a, b);
  EXPECT_EQ(Take(host_format_date_time(&e, 0, 11)), "01-DEC-2024");
}

TEST_F(RuntimeTest, DateTextsOfEveryFieldValue) {
  struct Case {
    int year, month, day, hour, minute, second;
    int c1, c2;
    const char* text;
  };
  const Case cases[] = {
      {2024, 12, 1, 0, 0, 5, 4, 11, "01-DEC-2024 00:00:05"},
      {2024, 1, 31, 23, 59, 59, 4, 6, "31-JAN-24 23:59:59"},
      {5, 2, 9, 7, 8, 9, 0, 11, "09-FEB-0005"},
      {1999, 0, 9, 7, 8, 9, 0, 13, "09-JAN-99"},   // month out of range
      {2000, 13, 9, 7, 8, 9, 0, 0, "09-JAN-00"},   // neither part: the date
      {-1, 3, 9, 7, 8, 9, 0, 11, "09-MAR--001"},   // printf conventions
      {-1, 3, 9, 7, 8, 9, 0, 6, "09-MAR-99"},
      {12345, 3, 9, 7, 8, 9, 0, 11, "09-MAR-12345"},
      {2024, 3, 100, 7, 8, 9, 0, 6, "100-MAR-24"},
      {2024, 3, 0, -1, 8, 9, 14, 0, "-1:08:09"},
      {2024, 3, 0, 7, 127, -128, 14, 0, "07:127:-128"},
  };
  for (const Case& c : cases) {
    HostDate d{};
    // The casts narrow to 16 bits for the year and 8 for the rest, so table values must fit; 127
    // and -128 are the 8-bit limits.
    d.year = static_cast<int16_t>(c.year);
    d.month = static_cast<int8_t>(c.month);
    d.day = static_cast<int8_t>(c.day);
    d.hour = static_cast<int8_t>(c.hour);
    d.minute = static_cast<int8_t>(c.minute);
    d.second = static_cast<int8_t>(c.second);
    EXPECT_EQ(Take(host_format_date_time(&d, c.c1, c.c2)), c.text) << c.text;
  }
}

TEST_F(RuntimeTest, FormattingAndAppending) {
  // "%%" prints one percent sign, so ".3d:" stays literal and 7 goes to the final %d.
  EXPECT_EQ(Take(host_sprintf("%%.3d:%d", 7)), "%.3d:7");
  char* s = host_sprintf("%s", "abc");
  s = host_append(s, "   ");
  EXPECT_EQ(Take(host_append(s, "de")), "abc   de");
  // The x filling exposes a write beyond the size of 2 given below.
  char buf[4] = {'x', 'x', 'x', 'x'};
  host_snprintf(buf, 2, "%s", " ");
  EXPECT_EQ(buf[0], ' ');
  EXPECT_EQ(buf[1], '\0');
  EXPECT_EQ(buf[2], 'x');
  int code = host_machine_code();
  const uint32_t probe = 1;
  unsigned char first;
  // The first byte in memory of the value 1 is 0 only on a big-endian machine.
  std::memcpy(&first, &probe, 1);
  EXPECT_EQ(host_is_big_endian(&code), first == 0 ? 1 : 0);
}

TEST_F(RuntimeTest, StringRuntimePads) {
  char d[6];
  // Three characters are taken and three blanks added; no terminator fits, hence the explicit
  // length in the check.
  rt_assign(d, 6, "abcdefgh", 3);
  EXPECT_EQ(std::string(d, 6), "abc   ");
  rt_concat(d, 6, " ", 1, "xy", 2, static_cast<const char*>(nullptr));
  EXPECT_EQ(std::string(d, 6), " xy   ");
}

TEST_F(RuntimeTest, SortIndexIsStableByTheKeyColumn) {
  std::vector<int> rows = {3, 100, 1, 200, 3, 300, 2, 400};
  // Four rows of two ints: both rows with key 3 keep their order, 100 before 300.
  sort_index(rows.data(), 4, 2, 4, 1, 1);
  EXPECT_EQ(rows, (std::vector<int>{1, 200, 2, 400, 3, 100, 3, 300}));
  kvr::host::FailAllocation(1);  // without scratch memory it still sorts
  std::vector<int> again = {3, 1, 2, 2, 1, 3};
  sort_index(again.data(), 3, 2, 3, 1, 1);
  EXPECT_EQ(again, (std::vector<int>{1, 3, 2, 2, 3, 1}));
}

TEST_F(RuntimeTest, ArraysAreZeroedAndCopiesAreBitExact) {
  int* a = nullptr;
  int st = 1;
  amem_alloc(4, &a, &st);
  ASSERT_EQ(st, 0);
  a[3] = 9;
  int* b = nullptr;
  amem_realloc(a, 4, 8, &b, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(b[3], 9);
  EXPECT_EQ(b[7], 0);
  amem_free(&b);
  EXPECT_EQ(b, nullptr);
  kvr::host::FailAllocation(1);
  // a still holds its earlier address, so the null check shows that a failed allocation clears it.
  amem_alloc(4, &a, &st);
  EXPECT_NE(st, 0);
  EXPECT_EQ(a, nullptr);

  const uint32_t nan_bits = 0x7fa00001u;  // a signalling NaN payload
  float x[2], y[2];
  std::memcpy(&x[0], &nan_bits, 4);
  std::memcpy(&x[1], "TEXT", 4);
  scopy(2, x, 1, y, 1);
  // Bytes are compared because a NaN never equals itself.
  EXPECT_EQ(std::memcmp(x, y, 8), 0);
}

}  // namespace
