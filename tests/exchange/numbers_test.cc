/*
 * Pins how numeric fields of the exchange format turn into numbers and back. Two tables of texts
 * settle what counts as a value, as blank or as bad, for reals and for integers. A sweep over
 * float bit patterns then chains writer and reader: each finite float is written, read back and
 * compared bit by bit. Literal strings fix the padding and exponent form of both field widths, and
 * the last test sets when narrowing a read number to float counts as rounding.
 */
#include "exchange/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace kvr::uff {
namespace {

TEST(UffNumbers, ReadsRealsInTheFormsWritersUse) {
  const struct {
    const char* text;
    FieldRead read;
    double value;
  } cases[] = {
      {" -1.23456E-01", FieldRead::kValue, -0.123456},
      {" 4.07994e-01", FieldRead::kValue, 0.407994},
      {"1.5D+03", FieldRead::kValue, 1500},
      {"  2.5d-2  ", FieldRead::kValue, 0.025},
      {"+7", FieldRead::kValue, 7},
      {".5", FieldRead::kValue, 0.5},
      {"3.", FieldRead::kValue, 3},
      {"1.0-100", FieldRead::kValue, 1e-100},  // three-digit exponent, no letter
      {"1.0E+400", FieldRead::kValue, std::numeric_limits<double>::infinity()},
      {"1.0E-400", FieldRead::kValue, 0},
      {"12345678901234567890123", FieldRead::kValue, 1.2345678901234567e22},
      {"             ", FieldRead::kBlank, 0},
      {"", FieldRead::kBlank, 0},
      {"1.0E", FieldRead::kBad, 0},
      {"1.2.3", FieldRead::kBad, 0},
      {"abc", FieldRead::kBad, 0},
      {"-", FieldRead::kBad, 0},
      {"1 2", FieldRead::kBad, 0},
      {"0x10", FieldRead::kBad, 0},
  };
  for (const auto& c : cases) {
    TextReal r;
    EXPECT_EQ(ReadReal(c.text, r), c.read) << c.text;
    // The value column of blank and bad rows is filler, so it is not compared. Range overflow is
    // no bad field: 1.0E+400 reads as infinity and 1.0E-400 as 0.
    if (c.read == FieldRead::kValue) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
  // These stay out of the table because == cannot judge them all: NaN equals nothing, and -0.0
  // equals 0.0, so its sign needs signbit.
  TextReal r;
  ASSERT_EQ(ReadReal("nan", r), FieldRead::kValue);
  EXPECT_TRUE(std::isnan(r.value));
  ASSERT_EQ(ReadReal("-Inf", r), FieldRead::kValue);
  EXPECT_EQ(r.value, -std::numeric_limits<double>::infinity());
  ASSERT_EQ(ReadReal("-0.0", r), FieldRead::kValue);
  EXPECT_TRUE(std::signbit(r.value));
}

// Unlike a real, an integer beyond int64_t is bad rather than clamped, while 9999999999, too large
// for 32 bits, is still a value.
TEST(UffNumbers, ReadsIntegersAndRefusesWhatIsNone) {
  const struct {
    const char* text;
    FieldRead read;
    int64_t value;
  } cases[] = {
      {"    58", FieldRead::kValue, 58},
      {"-2147483648", FieldRead::kValue, -2147483648LL},
      {" 9999999999", FieldRead::kValue, 9999999999LL},
      {"+3", FieldRead::kValue, 3},
      {"     ", FieldRead::kBlank, 0},
      {"58b", FieldRead::kBad, 0},
      {"1.0", FieldRead::kBad, 0},
      {"99999999999999999999999", FieldRead::kBad, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(ReadInteger(c.text, v), c.read) << c.text;
    if (c.read == FieldRead::kValue) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Every float32, written with 13 digits and read back, is the same float;
// the reader does not count it as rounded.  A stride through all bit
// patterns covers every exponent, subnormals and both signs.
TEST(UffNumbers, ThirteenDigitsCarryEveryFloatExactly) {
  // One byte more than the widest field, zeroed, so that streaming buf into a failure message
  // finds a terminator after the 20 characters.
  char buf[21] = {0};
  int64_t checked = 0;
  // The counter is 64 bits wide because a 32-bit one would wrap and never exceed 0xFFFFFFFF. One
  // exponent spans 8388608 patterns, about 128 steps of this stride.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (!std::isfinite(f)) continue;
    ASSERT_EQ(WriteE20_12(f, buf), 20);
    TextReal r;
    ASSERT_EQ(ReadReal(std::string_view(buf, 20), r), FieldRead::kValue) << buf;
    const float back = static_cast<float>(r.value);
    ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f)) << buf;
    ASSERT_TRUE(SaysTheSame(r, back)) << buf;
    ++checked;
  }
  // Guards against a sweep that skips nearly everything: of 65552 patterns, about 512 are
  // infinities or NaNs.
  EXPECT_GT(checked, 60000);
  // The stride steps over these boundary values, so they are tried by name.
  for (float f : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                  std::numeric_limits<float>::min(), 1.0f, -0.1f, 16777216.0f}) {
    WriteE20_12(f, buf);
    TextReal r;
    ASSERT_EQ(ReadReal(std::string_view(buf, 20), r), FieldRead::kValue);
    EXPECT_EQ(static_cast<float>(r.value), f) << buf;
  }
  // Compared as text, since -0.0f == 0.0f would hide a lost sign.
  WriteE20_12(-0.0f, buf);
  EXPECT_EQ(std::string(buf, 20), " -0.000000000000E+00");
  WriteE20_12(0.1f, buf);
  EXPECT_EQ(std::string(buf, 20), "  1.000000014901E-01");
}

TEST(UffNumbers, WritesTheFixedWidthsOfTheLayout) {
  char buf[21] = {0};
  WriteE13_5(0.195313, buf);
  EXPECT_EQ(std::string(buf, 13), "  1.95313E-01");
  WriteE13_5(-1.5e-10, buf);
  EXPECT_EQ(std::string(buf, 13), " -1.50000E-10");
  // Non-finite values keep the field width, right-aligned, so the columns after them do not shift.
  WriteE13_5(std::nan(""), buf);
  EXPECT_EQ(std::string(buf, 13), "          NaN");
  WriteE20_12(-3.75037f, buf);
  EXPECT_EQ(std::string(buf, 20), " -3.750370025635E+00");
  WriteE20_12(std::numeric_limits<float>::infinity(), buf);
  EXPECT_EQ(std::string(buf, 20), "                 Inf");
}

TEST(UffNumbers, SixDigitTextsSayTheSameAsTheirFloat) {
  // A float32 of a 6-digit text is within the text's own precision, so an
  // import of single values reports no rounding; a 13-digit text of a
  // double that is no float is not.
  TextReal r;
  // The last digit here is worth 1e-6, while float32 rounding near 0.4 moves the value by at most
  // about 1.5e-8.
  ASSERT_EQ(ReadReal(" 4.07994e-01", r), FieldRead::kValue);
  EXPECT_TRUE(SaysTheSame(r, static_cast<float>(r.value)));
  // Here the last digit is worth 1e-13, but the nearest float to 0.1 is off by about 1.5e-9.
  ASSERT_EQ(ReadReal("  1.000000000000E-01", r), FieldRead::kValue);
  EXPECT_FALSE(SaysTheSame(r, static_cast<float>(r.value)));
}

}  // namespace
}  // namespace kvr::uff
