// Date text from the host clock: date part, three blanks, time part.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host_services.h"
#include "kvrlib.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace {

class DateText : public kvr::test::LibraryTest {};

// The text expected for a clock reading, made from the C library's local
// time with English month abbreviations.
std::string Expected(time_t t) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const struct tm tm = kvr::test::LocalTimeOf(t);
  char s[64];
  std::snprintf(s, sizeof s, "%02d-%s-%02d   %02d:%02d:%02d", tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return s;
}

TEST_F(DateText, DatePartThreeBlanksAndTimePart) {
  for (const int64_t t : {int64_t{0}, int64_t{1735689599}, int64_t{951825600}}) {
    SCOPED_TRACE(t);
    kvr::host::SetFixedClock(t);
    char* text = nullptr;
    autdtm(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), Expected(static_cast<time_t>(t)));
    EXPECT_EQ(std::strlen(text), 20u);
    // The date check accepts it unchanged.
    std::string copy(text);
    int length = 20, status = 99;
    tduvdtc(copy.data(), &length, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(copy, text);
    host_free(text);
  }
}

TEST_F(DateText, TwoCallsInTheSameSecondAreEqual) {
  kvr::host::SetFixedClock(1234567890);
  char* a = nullptr;
  char* b = nullptr;
  autdtm(&a);
  autdtm(&b);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a, b);
  EXPECT_NE(a, b);  // each call hands out a new text
  host_free(a);
  host_free(b);
}

TEST_F(DateText, ShortMemoryGivesTheWholeTextOrNone) {
  kvr::host::SetFixedClock(1234567890);
  const std::string whole = Expected(1234567890);
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    kvr::host::FailAllocation(nth);
    char* text = reinterpret_cast<char*>(1);
    autdtm(&text);
    kvr::host::FailAllocation(0);
    if (text != nullptr) {
      EXPECT_EQ(std::string(text), whole);
    }
    host_free(text);
  }
}

}  // namespace
