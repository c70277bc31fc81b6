// Time stamps: conversions between fields, totals and packed values, the
// text forms with their rounding, and the date text check.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/host_services.h"
#include "kvrlib.h"
#include "state/status.h"
#include "testing/testing.h"

namespace {

// Drives the time-stamp routines through tables of inputs and expected outputs. A stamp exists as
// separate fields, as a total in seconds, as one packed integer, or as text; auttsc converts among
// the first three, auttsi and auttsif between values and text. The packed integer is 1000000000 +
// days * 1000000 + hours * 10000 + minutes * 100 + seconds, and it travels in the days argument,
// so days holds either meaning depending on the kind. Small wrappers pass copies by address and
// return them, which lets the tests see what a call changed. The date-text helpers are tested
// separately at the end.
struct Stamp {
  int days = 0, hours = 0, minutes = 0, seconds = 0;
  float fraction = 0;
};

struct Converted {
  int status;
  Stamp s;
  double total;
};

// The stamp and the total are by-value copies that auttsc may overwrite; returning them shows both
// outputs and untouched arguments. The starting status of 99 is no expected result, so a call that
// sets no status fails the test.
Converted Auttsc(int kind, Stamp s, double total, int wrap) {
  int status = 99;
  auttsc(&kind, &s.days, &s.hours, &s.minutes, &s.seconds, &s.fraction, &total,
         &wrap, &status);
  return Converted{status, s, total};
}

TEST(TimeStamp, FieldsAndPackedToTotalAndPacked) {
  struct Case {
    int kind;
    Stamp in;
    int status;
    Stamp out;
    double total;
  };
  // Kind 1 turns fields into a total, 2 fields into a packed value, 3 a packed value into a total,
  // and -2 a packed value into fields. The total of day 1, 02:03:04.5 is 86400 + 7200 + 180 + 4.5
  // = 93784.5. Failures clear the outputs: the total for kinds 1 and 3, the packed value and
  // fraction for 2, every field for -2. Kinds 0, 4 and -4 change nothing.
  const Case cases[] = {
      {1, {1, 2, 3, 4, 0.5f}, 0, {1, 2, 3, 4, 0.5f}, 93784.5},
      {1, {0, 24, 0, 0, 0}, -12050, {0, 24, 0, 0, 0}, 0},
      {1, {366, 0, 0, 0, 0}, -12050, {366, 0, 0, 0, 0}, 0},
      {2, {1, 2, 3, 4, 0.5f}, 0, {1001020304, 2, 3, 4, 0.5f}, 7},
      {2, {1, 2, 3, 4, 1.0f}, -12050, {0, 2, 3, 4, 0}, 7},
      {2, {1, 2, 60, 4, 0}, -12050, {0, 2, 60, 4, 0}, 7},
      {3, {1001020304, 0, 0, 0, 0.5f}, 0, {1001020304, 0, 0, 0, 0.5f}, 93784.5},
      {3, {1366000000, 0, 0, 0, 0}, -12050, {1366000000, 0, 0, 0, 0}, 0},
      {-2, {1012030405, 9, 9, 9, 0.25f}, 0, {12, 3, 4, 5, 0.25f}, 7},
      {-2, {1366000000, 9, 9, 9, 0.25f}, -12050, {}, 7},
      {-2, {1000006000, 9, 9, 9, 0}, -12050, {}, 7},  // 60 minutes
      {-2, {0, 9, 9, 9, 0}, -12050, {}, 7},
      {-2, {INT_MIN, 9, 9, 9, 0}, -12050, {}, 7},
      // Below the base the day is negative, whatever the remainders say.
      {-2, {999235959, 9, 9, 9, 0}, -12050, {}, 7},
      {0, {1, 2, 3, 4, 0}, -12050, {1, 2, 3, 4, 0}, 7},
      {4, {1, 2, 3, 4, 0}, -1, {1, 2, 3, 4, 0}, 7},
      {-4, {1, 2, 3, 4, 0}, -1, {1, 2, 3, 4, 0}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(c.in.days);
    // The total starts at 7, so a 7 in the table means the kind left it alone, and a 0 means a
    // failure cleared it.
    const Converted r = Auttsc(c.kind, c.in, 7.0, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.s.days, c.out.days);
    EXPECT_EQ(r.s.hours, c.out.hours);
    EXPECT_EQ(r.s.minutes, c.out.minutes);
    EXPECT_EQ(r.s.seconds, c.out.seconds);
    // Exact comparison works because 0.5 and 0.25 have exact float values.
    EXPECT_EQ(r.s.fraction, c.out.fraction);
    EXPECT_DOUBLE_EQ(r.total, c.total);
  }
}

TEST(TimeStamp, TotalToFieldsAndPacked) {
  struct Case {
    int kind;
    double total;
    int wrap;
    int status;
    Stamp out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Wrapping moves the total by 365 days, 31536000 seconds, although day 365 itself is valid: -5
  // becomes 31535995, which is day 364, 23:59:55, and 31622405 becomes 86405, day 1 and 5 seconds.
  // It happens once: 732 days less 365 is still 367, beyond the limit, so that case fails even
  // with wrap set.
  const Case cases[] = {
      {-1, 93784.5, 0, 0, {1, 2, 3, 4, 0.5f}},
      {-3, 93784.5, 0, 0, {1001020304, 0, 0, 0, 0.5f}},
      // The first fraction exceeds 0.999999: the next second is taken.
      {-1, 86399.9999999, 0, 0, {1, 0, 0, 0, -1}},
      {-1, -5, 1, 0, {364, 23, 59, 55, 0}},
      {-1, 31622405, 1, 0, {1, 0, 0, 5, 0}},
      {-1, -5, 0, -12050, {}},
      {-1, 31622405, 0, -12050, {}},
      {-3, -5, 1, 0, {1364235955, 0, 0, 0, 0}},
      {-1, 31622400.0 + 366.0 * 86400, 1, -12050, {}},
      {-1, -0.5, 0, -12050, {}},
      {-1, nan, 1, -12050, {}},
      {-1, 1e300, 0, -12050, {}},
      {-3, -1e300, 1, -12050, {}},
      // Half a microsecond later the fraction is still above 0.999999: kind
      // -1 refuses it, kind -3 keeps it.
      {-1, 5.9999992, 0, -12050, {}},
      {-3, 5.9999992, 0, 0, {1000000005, 0, 0, 0, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    SCOPED_TRACE(c.kind);
    // The 9s and 0.75 are marks: a failed kind -1 must replace them with zeros, while kind -3
    // writes the days and the fraction but not the three fields between.
    const Converted r = Auttsc(c.kind, Stamp{9, 9, 9, 9, 0.75f}, c.total, c.wrap);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.s.days, c.out.days);
    const int unchanged = c.kind == -3 ? 9 : 0;  // kind -3 leaves the fields
    EXPECT_EQ(r.s.hours, c.kind == -3 ? unchanged : c.out.hours);
    EXPECT_EQ(r.s.minutes, c.kind == -3 ? unchanged : c.out.minutes);
    EXPECT_EQ(r.s.seconds, c.kind == -3 ? unchanged : c.out.seconds);
    // Fractions of -1 and -2 in the table are not values but select a range check, since these
    // results depend on rounding: -1 expects just above 0, -2 just below 1.
    if (c.out.fraction == -1) {
      EXPECT_GE(r.s.fraction, 0.0f);
      EXPECT_LT(r.s.fraction, 1e-6f);
    } else if (c.out.fraction == -2) {
      EXPECT_GT(r.s.fraction, 0.999999f);
      EXPECT_LT(r.s.fraction, 1.0f);
    } else {
      EXPECT_FLOAT_EQ(r.s.fraction, c.out.fraction);
    }
  }
}

// The 20 bytes of a text written by auttsi, and whether the bytes after
// them were left alone.
struct Text {
  int status;
  std::string bytes;
  bool guard_intact;
  Stamp s;
};

// The text area is 20 bytes and the other 8 are guard bytes. Filling everything with # also shows
// whether the unused end of the text was cleared to NULs.
Text ToText(int kind, Stamp s, int decimals) {
  char buf[28];
  std::memset(buf, '#', sizeof buf);
  int status = 99;
  auttsi(&kind, buf, &decimals, &s.days, &s.hours, &s.minutes, &s.seconds,
         &s.fraction, &status);
  return Text{status, std::string(buf, 20),
              std::string(buf + 20, 8) == std::string(8, '#'), s};
}

// Requires at most 20 characters, as the unsigned subtraction would wrap otherwise. The longest
// text, with six decimals, has 19, so a NUL remains.
std::string Padded(const std::string& s) {
  return s + std::string(20 - s.size(), '\0');
}

TEST(TimeStampText, ValuesToText) {
  struct Case {
    int kind;
    Stamp in;
    int decimals;
    int status;
    std::string text;
  };
  // Kind -1 formats fields, kind -2 a packed value. With three decimals 0.9996 rounds to 1.000 and
  // carries into the seconds, 5 to 6, but at second 59 the fraction is cut to .999 so that no
  // carry reaches the minutes. Seven decimals are refused with a different status by each kind. A
  // packed 0 means no time stamp only when the fraction is 0 too; with 0.5 it is an error.
  const Case cases[] = {
      {-1, {1, 2, 3, 4, 0.5f}, 0, 0, "001:02:03:04"},  // fraction dropped
      {-1, {12, 3, 4, 5, 0.25f}, 3, 0, "012:03:04:05.250"},
      {-1, {0, 0, 0, 59, 0.9999f}, 3, 0, "000:00:00:59.999"},  // cut
      {-1, {0, 0, 0, 58, 0.9999f}, 3, 0, "000:00:00:59.000"},  // rounded up
      {-1, {0, 0, 0, 5, 0.9996f}, 3, 0, "000:00:00:06.000"},
      {-1, {365, 23, 59, 59, 0.999999f}, 6, 0, "365:23:59:59.999999"},
      {-1, {0, 0, 0, 0, 0.5f}, 1, 0, "000:00:00:00.5"},
      {-1, {0, 0, 0, 0, 0}, 7, -12050, ""},
      {-1, {0, 24, 0, 0, 0}, 0, -12050, ""},
      {-1, {0, 0, 0, 0, 1.0f}, 0, -12050, ""},
      {-2, {1012030405, 0, 0, 0, 0.25f}, 2, 0, "012:03:04:05.25"},
      {-2, {0, 0, 0, 0, 0}, 0, 0, ""},  // no time stamp
      {-2, {1012030405, 0, 0, 0, 0}, 7, -1, ""},
      {-2, {0, 0, 0, 0, 0.5f}, 2, -12050, ""},
      {-2, {1366000000, 0, 0, 0, 0.5f}, 0, -12050, ""},
      {3, {1, 2, 3, 4, 0}, 0, -1, std::string(20, '#')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Text t = ToText(c.kind, c.in, c.decimals);
    EXPECT_EQ(t.status, c.status);
    // An unknown kind must leave the buffer as it was, so its # bytes are compared directly; other
    // kinds fill the rest with NULs, even on failure.
    EXPECT_EQ(t.bytes, c.kind == 3 ? c.text : Padded(c.text));
    EXPECT_TRUE(t.guard_intact);
    if (c.kind == -2) {
      // Only the fraction is an output: 0 after a failed split.
      EXPECT_EQ(t.s.days, c.in.days);
      EXPECT_EQ(t.s.fraction, c.status == -12050 ? 0.0f : c.in.fraction);
    }
  }
}

TEST(TimeStampText, HostFailureGivesAnEmptyTextAndAStatus) {
  kvr::host::FailAllocation(2);  // the text, after the format
  const Text t = ToText(-1, Stamp{1, 2, 3, 4, 0.5f}, 3);
  // Switched off before the checks, so the failure applies to this one call.
  kvr::host::FailAllocation(0);
  EXPECT_EQ(t.status, -1);
  EXPECT_EQ(t.bytes, std::string(20, '\0'));
}

struct FromTextCase {
  std::string text;  // 20 characters are passed; more are guard bytes
  int kind;
  int status;
  Stamp out;
  int decimals;
};

// One expectation serves both readers: trimmed selects auttsi, otherwise auttsif runs. The call
// gets a copy of the text, so comparing it with the original afterwards reveals any write.
// decimals starts at 9, which no case expects, and must come back as the number of decimals found.
void ExpectFromText(const FromTextCase& c, bool trimmed) {
  SCOPED_TRACE(c.text);
  SCOPED_TRACE(trimmed ? "auttsi" : "auttsif");
  std::string buf = c.text;
  Stamp s{9, 9, 9, 9, 0.75f};
  int kind = c.kind, decimals = 9, status = 99;
  (trimmed ? auttsi : auttsif)(&kind, buf.data(), &decimals, &s.days, &s.hours,
                               &s.minutes, &s.seconds, &s.fraction, &status);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(buf, c.text);  // the caller's text is left as it was
  EXPECT_EQ(decimals, c.decimals);
  EXPECT_EQ(s.days, c.out.days);
  EXPECT_FLOAT_EQ(s.fraction, c.out.fraction);
  const bool fields = c.kind == 1;  // kind 2 has no field outputs
  EXPECT_EQ(s.hours, fields ? c.out.hours : 9);
  EXPECT_EQ(s.minutes, fields ? c.out.minutes : 9);
  EXPECT_EQ(s.seconds, fields ? c.out.seconds : 9);
}

TEST(TimeStampText, TextToValues) {
  const std::string nul(1, '\0');
  // Kind 1 reads into fields, kind 2 into a packed value. Fields missing at the end count as 0, so
  // 001:02 is day 1, hour 2. Seven decimals are reported as 6, though the value keeps the seventh
  // digit. An empty text succeeds with zeros, and for kind 2 that is a packed 0, not the base
  // 1000000000.
  const FromTextCase cases[] = {
      {"012:03:04:05.25" + nul, 2, 0, {1012030405, 0, 0, 0, 0.25f}, 2},
      {"012:03:04:05.25" + nul, 1, 0, {12, 3, 4, 5, 0.25f}, 2},
      {"001:02" + nul, 1, 0, {1, 2, 0, 0, 0}, 0},
      {"365:23:59:59.999999" + nul, 1, 0, {365, 23, 59, 59, 0.999999f}, 6},
      {"000:00:00:01.1234567", 1, 0, {0, 0, 0, 1, 0.1234567f}, 6},
      // Not terminated within 20 characters: the 21st is not read.
      {"000:00:00:01.5      7", 1, 0, {0, 0, 0, 1, 0.5f}, 1},
      {"" + nul, 1, 0, {}, 0},
      {"" + nul, 2, 0, {}, 0},
      {"366:00:00:00" + nul, 1, -12050, {}, 0},
      {"000:24:00:00" + nul, 2, -12050, {}, 0},
      {"000:00:00:00-0.5" + nul, 1, -12050, {}, 0},
  };
  for (const FromTextCase& c : cases) {
    ExpectFromText(c, true);
    ExpectFromText(c, false);
  }
  // Trailing blanks: auttsi trims them; both count decimals without them.
  ExpectFromText({"000:00:00:01.5      ", 1, 0, {0, 0, 0, 1, 0.5f}, 1}, true);
  ExpectFromText({"000:00:00:01.5      ", 1, 0, {0, 0, 0, 1, 0.5f}, 1}, false);
  ExpectFromText({std::string(20, ' '), 1, 0, {}, 0}, true);
  // A short text of blanks is no time stamp, like the empty text: the trim
  // looks at the bytes after its end too, which must be read as empty
  // (memcheck reports it when they are not).
  for (int kind : {1, 2}) {
    ExpectFromText({"     " + nul, kind, 0, {}, 0}, true);
    ExpectFromText({" " + nul, kind, 0, {}, 0}, true);
  }
}

// The packed value is day 123, 04:56:07. A fraction of 0.5 is exact with one to six decimals, so
// it must return unchanged; with none it is dropped and comes back as 0.
TEST(TimeStampText, RoundTripThroughPacked) {
  for (int decimals = 0; decimals <= 6; ++decimals) {
    SCOPED_TRACE(decimals);
    const Text t = ToText(-2, Stamp{1123045607, 0, 0, 0, 0.5f}, decimals);
    ASSERT_EQ(t.status, 0);
    std::string buf = t.bytes;
    Stamp s;
    int kind = 2, dec = 0, status = 99;
    auttsi(&kind, buf.data(), &dec, &s.days, &s.hours, &s.minutes, &s.seconds,
           &s.fraction, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.days, 1123045607);
    EXPECT_EQ(dec, decimals);
    EXPECT_EQ(s.fraction, decimals == 0 ? 0.0f : 0.5f);
  }
}

TEST(DateTextUtilities, TrailingBlanksBecomeNuls) {
  struct Case {
    std::string text;
    int count;
    std::string out;
  };
  const std::string n1(1, '\0');
  // Blanks and NULs are passed over backwards from position count until another character appears.
  // With a count of 3, A B ends in B, so nothing changes, and the blanks beyond the count stay. A
  // count of 0 relies on the NUL that std::string keeps after its characters.
  const Case cases[] = {
      {"AB  ", 4, "AB" + std::string(2, '\0')},
      {"AB " + n1 + " ", 5, "AB" + std::string(3, '\0')},
      {"A B  ", 0, "A B" + std::string(2, '\0')},  // up to the NUL
      {"A B  ", 3, "A B  "},
      {"    ", 4, std::string(4, '\0')},
      {"AB  ", -1, "AB  "},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    int count = c.count;
    tdubtnc(&count, t.data());
    EXPECT_EQ(t, c.out) << c.count;
  }
}

TEST(DateTextUtilities, DateTextCheck) {
  struct Case {
    std::string text;  // characters beyond length are guard bytes
    int length;
    int status;
    std::string out;
  };
  // An accepted text is normalised in place: a blank first day digit becomes 0, slashes become
  // dashes, and the character before the time becomes a blank. Letter case is kept. The year has
  // two digits or four, so a blank followed by a digit is refused. A length of 9 covers the date
  // alone, and 8 is too short.
  const Case cases[] = {
      {" 5-JAN-25   10:11:12", 20, 0, "05-JAN-25   10:11:12"},
      {"05/JAN/2025X10:11:12", 20, 0, "05-JAN-2025 10:11:12"},
      {"31-dec-99   00:00:00", 20, 0, "31-dec-99   00:00:00"},
      // Only nine characters: the positions after them are not read.
      {"05-JAN-25ZZZ", 9, 0, "05-JAN-25ZZZ"},
      {"05-JAN-25 ZZ", 10, 0, "05-JAN-25 ZZ"},
      {"05-JAN-251ZZ", 10, -1, "05-JAN-251ZZ"},
      {"32-JAN-25   10:11:12", 20, -1, "32-JAN-25   10:11:12"},
      {"00-JAN-25   10:11:12", 20, -1, "00-JAN-25   10:11:12"},
      {"5A-JAN-25   10:11:12", 20, -1, "5A-JAN-25   10:11:12"},
      {"055JAN-25   10:11:12", 20, -1, "055JAN-25   10:11:12"},
      {"05-JA1-25   10:11:12", 20, -1, "05-JA1-25   10:11:12"},
      {"05-JAN-2X   10:11:12", 20, -1, "05-JAN-2X   10:11:12"},
      {"05-JAN-25 1 10:11:12", 20, -1, "05-JAN-25 1 10:11:12"},
      {"05-JAN-2", 8, -1, "05-JAN-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    int length = c.length, status = 99;
    tduvdtc(t.data(), &length, &status);
    EXPECT_EQ(status, c.status);
    // Comparing the whole string also covers the guard bytes, and shows that a refused text keeps
    // its original characters.
    EXPECT_EQ(t, c.out);
  }
}

}  // namespace
