// Names of quantity codes and function kinds, and the SI unit texts of
// quantities, characteristics and axes, through the handle-based header.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "kvrh.h"

namespace {

// Checks the lookups that turn codes into names and dimension exponents into unit text, first by
// direct calls and then through a 128-word header that supplies the codes. Unit, AxisUnit and
// AxisName each pass a KVRH_TEXT_MAX buffer, check the status against an expected one and return
// the text, so one line in a test covers both results. Header builds the input of the axis tests.
// The tests share no state and need no order.
TEST(Names, QuantityAndFunctionCodes) {
  EXPECT_STREQ(kvrh_quantity_name(0), "unknown");
  EXPECT_STREQ(kvrh_quantity_name(8), "displacement");
  EXPECT_STREQ(kvrh_quantity_name(12), "acceleration");
  EXPECT_STREQ(kvrh_quantity_name(13), "excitation force");
  EXPECT_STREQ(kvrh_quantity_name(23), "sound power");
  // Unused codes give null, not "unknown", which belongs to code 0. The list takes gaps between
  // named codes (4, 7, 10, 14), the code after 23 and both integer limits, so a lookup must check
  // its range at both ends.
  for (int unused : {-1, 4, 7, 10, 14, 24, 36, INT_MAX, INT_MIN}) {
    EXPECT_EQ(kvrh_quantity_name(unused), nullptr) << unused;
  }
  EXPECT_STREQ(kvrh_function_name(0), "general");
  EXPECT_STREQ(kvrh_function_name(1), "time response");
  EXPECT_STREQ(kvrh_function_name(4), "frequency response function");
  EXPECT_STREQ(kvrh_function_name(6), "coherence");
  EXPECT_STREQ(kvrh_function_name(28), "phase compensation");
  for (int unused : {-1, 29, 36, INT_MIN}) {
    EXPECT_EQ(kvrh_function_name(unused), nullptr) << unused;
  }
}

// Failures are checked here too: with another expect, the text the call left behind is still
// returned for comparison.
std::string Unit(int l, int f, int t, int q, int flags = 0,
                 int expect = KVRH_OK) {
  char buf[KVRH_TEXT_MAX];
  EXPECT_EQ(kvrh_unit_text(l, f, t, q, flags, buf, sizeof buf), expect)
      << l << "," << f << "," << t << " q" << q;
  // The buffer starts uninitialized, so this conversion relies on the call ending its text with a
  // null even when it fails.
  return buf;
}

TEST(Names, UnitOfEachKindOfQuantity) {
  struct Case {
    int l, f, t, q;
    const char* utf8;
    const char* ascii;
  };
  // The first three numbers are the exponents of length, force and temperature. For a coded
  // quantity they pick the variant: code 12 gives m/s² with length 1 but rad/s² with length 0, and
  // the seconds come from the code. Code 1 spells out the exponents themselves, negative ones
  // after the slash without their sign, with a 1 in front if nothing is left above it: 0, -3, 0
  // becomes 1/N³.
  const Case cases[] = {
      {1, 0, 0, 8, "m", "m"},
      {1, 0, 0, 11, "m/s", "m/s"},
      {1, 0, 0, 12, "m/s\u00b2", "m/s^2"},
      {0, 0, 0, 12, "rad/s\u00b2", "rad/s^2"},  // rotational
      {0, 0, 0, 8, "rad", "rad"},
      {0, 1, 0, 13, "N", "N"},
      {1, 1, 0, 13, "N\u00b7m", "N*m"},  // a moment
      {-2, 1, 0, 2, "N/m\u00b2", "N/m^2"},
      {0, 0, 0, 3, "", ""},
      {0, 0, 1, 5, "K", "K"},
      {-1, 1, 0, 16, "kg", "kg"},
      {1, 1, 0, 16, "kg\u00b7m\u00b2", "kg*m^2"},
      {0, 0, 0, 17, "s", "s"},
      {0, 0, 0, 18, "Hz", "Hz"},
      {0, 0, 0, 19, "rpm", "rpm"},
      {0, 0, 0, 20, "", ""},
      {1, 1, 0, 23, "N\u00b7m/s", "N*m/s"},
      {1, -1, 0, 1, "m/N", "m/N"},  // general: the exponents alone
      {0, -3, 0, 1, "1/N\u00b3", "1/N^3"},
      {12, 0, -10, 1, "m\u00b9\u00b2/K\u00b9\u2070", "m^12/K^10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unit(c.l, c.f, c.t, c.q), c.utf8) << c.q;
    EXPECT_EQ(Unit(c.l, c.f, c.t, c.q, KVRH_ASCII), c.ascii) << c.q;
  }
  // Code 0 has a name but no unit, so it fails here like the unused codes.
  for (int q : {0, 4, 24, -1}) EXPECT_EQ(Unit(1, 0, 0, q, 0, KVRH_UNKNOWN_CODE), "");
}

TEST(Names, UnitTextRespectsCapacity) {
  // "m/s²" is 5 bytes: it needs a capacity of 6.
  std::array<char, 8> buf;
  // The filler shows which bytes were written: buf[5] must survive a capacity of 5, and buf[6] a
  // capacity of 6, where buf[5] takes the terminator.
  buf.fill('#');
  EXPECT_EQ(kvrh_unit_text(1, 0, 0, 12, 0, buf.data(), 5), KVRH_TOO_SMALL);
  // A text that does not fit is emptied, not cut short.
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(kvrh_unit_text(1, 0, 0, 12, 0, buf.data(), 6), KVRH_OK);
  EXPECT_STREQ(buf.data(), "m/s\u00b2");
  EXPECT_EQ(buf[6], '#');
  // With capacity 0 a null buffer counts as too small; it is a null argument only when the
  // capacity promises room.
  EXPECT_EQ(kvrh_unit_text(1, 0, 0, 12, 0, nullptr, 0), KVRH_TOO_SMALL);
  EXPECT_EQ(kvrh_unit_text(1, 0, 0, 12, 0, nullptr, 8), KVRH_NULL_ARGUMENT);
  // The largest exponents still fit the documented bound.
  for (int q : {1, 16}) {
    // INT_MIN has no positive counterpart in int, so printing its magnitude below the slash needs
    // a wider or unsigned type.
    const std::string u = Unit(INT_MIN, INT_MAX, INT_MIN, q);
    // An ordinate unit can join two such texts. At no more than KVRH_TEXT_MAX / 2 - 1 bytes each,
    // they leave room for the slash and the terminator.
    EXPECT_LT(u.size(), size_t{KVRH_TEXT_MAX} / 2) << u;
  }
}

// A numeric header whose characteristics 1 to 4 hold the given words.
using Characteristic = std::array<int32_t, 5>;
// The arguments follow the storage order, with the ordinate's denominator before z. In each group
// the first word is the code, the second the variant and the last three the exponents.
std::array<int32_t, 128> Header(Characteristic x, Characteristic y,
                                Characteristic den, Characteristic z) {
  std::array<int32_t, 128> h{};
  const Characteristic* groups[] = {&x, &y, &den, &z};
  for (int g = 0; g < 4; ++g) {
    // Group g fills indices 14 + 5g to 18 + 5g, so the denominator starts at 24 and the last word
    // set is 33.
    for (int w = 0; w < 5; ++w) h[size_t(14 + 5 * g + w)] = (*groups[g])[size_t(w)];
  }
  return h;
}

// Here expect comes before flags, the reverse of Unit, so a caller wanting ASCII must also pass
// KVRH_OK.
std::string AxisUnit(const std::array<int32_t, 128>& h, int axis,
                     int expect = KVRH_OK, int flags = 0) {
  char buf[KVRH_TEXT_MAX];
  EXPECT_EQ(kvrh_axis_unit(h.data(), axis, flags, buf, sizeof buf), expect);
  return buf;
}

std::string AxisName(const std::array<int32_t, 128>& h, int axis,
                     int expect = KVRH_OK) {
  char buf[KVRH_TEXT_MAX];
  EXPECT_EQ(kvrh_axis_name(h.data(), axis, buf, sizeof buf), expect);
  return buf;
}

TEST(Names, AxesOfAnFrf) {
  // Frequency over acceleration per excitation force; the stored exponent
  // words of a coded quantity are not what decides its unit.
  const auto h = Header({18, 0, 9, 9, 9}, {12, 0, 0, 0, 0}, {13, 0, 0, 0, 0},
                        {0, 0, 0, 0, 0});
  EXPECT_EQ(AxisUnit(h, KVRH_AXIS_X), "Hz");
  EXPECT_EQ(AxisName(h, KVRH_AXIS_X), "frequency");
  EXPECT_EQ(AxisUnit(h, KVRH_AXIS_Y), "m/s\u00b2/N");
  EXPECT_EQ(AxisUnit(h, KVRH_AXIS_Y, KVRH_OK, KVRH_ASCII), "m/s^2/N");
  EXPECT_EQ(AxisName(h, KVRH_AXIS_Y), "acceleration / excitation force");
  // Code 0 is a valid name but not a valid unit, so the same axis succeeds here and fails on the
  // next line.
  EXPECT_EQ(AxisName(h, KVRH_AXIS_Z), "unknown");
  EXPECT_EQ(AxisUnit(h, KVRH_AXIS_Z, KVRH_UNKNOWN_CODE), "");
  for (int bad : {0, 4, -1}) {
    EXPECT_EQ(AxisUnit(h, bad, KVRH_UNKNOWN_CODE), "");
    EXPECT_EQ(AxisName(h, bad, KVRH_UNKNOWN_CODE), "");
  }
}

TEST(Names, AxesOfVariantsAndGeneralQuantities) {
  struct Case {
    Characteristic num, den;
    const char* unit;
    const char* name;
  };
  // The second word of a characteristic selects the variant: 1 is rotational and 2 squares the
  // unit, turning m/s² into m²/s⁴, while the name stays the same. A denominator that itself holds
  // a slash or a product is put in parentheses. A denominator of code 0 is dropped from both
  // texts, even with exponents of 5.
  const Case cases[] = {
      // Rotational numerator and denominator: angular acceleration per moment.
      {{12, 1, 0, 0, 0}, {13, 1, 0, 0, 0}, "rad/s\u00b2/(N\u00b7m)",
       "acceleration / excitation force"},
      // Squared acceleration per frequency: a power spectral density.
      {{12, 2, 0, 0, 0}, {18, 0, 0, 0, 0}, "m\u00b2/s\u2074/Hz",
       "acceleration / frequency"},
      // Apparent mass: force over acceleration.
      {{13, 0, 0, 0, 0}, {12, 0, 0, 0, 0}, "N/(m/s\u00b2)",
       "excitation force / acceleration"},
      // Code 1 takes its exponents from words 3 to 5.
      {{1, 0, 2, -1, 0}, {0, 0, 5, 5, 5}, "m\u00b2/N", "general"},
      // A strain per force: a dimensionless numerator.
      {{3, 0, 0, 0, 0}, {13, 0, 0, 0, 0}, "1/N", "strain / excitation force"},
  };
  for (const Case& c : cases) {
    const auto h = Header({17, 0, 0, 0, 0}, c.num, c.den, {0, 0, 0, 0, 0});
    EXPECT_EQ(AxisUnit(h, KVRH_AXIS_Y), c.unit) << c.name;
    EXPECT_EQ(AxisName(h, KVRH_AXIS_Y), c.name);
  }
}

TEST(Names, AxesWithCodesWithoutNames) {
  // Code 24 is valid in a file but names nothing; code 4 is not valid.
  const auto h = Header({24, 0, 0, 0, 0}, {12, 0, 0, 0, 0}, {4, 0, 0, 0, 0},
                        {0, 0, 0, 0, 0});
  // The status reports the unnamed code, yet the name still carries a usable fallback built from
  // its number. Units have no such fallback and come back empty.
  EXPECT_EQ(AxisName(h, KVRH_AXIS_X, KVRH_UNKNOWN_CODE), "quantity 24");
  EXPECT_EQ(AxisUnit(h, KVRH_AXIS_X, KVRH_UNKNOWN_CODE), "");
  EXPECT_EQ(AxisName(h, KVRH_AXIS_Y, KVRH_UNKNOWN_CODE),
            "acceleration / quantity 4");
  EXPECT_EQ(AxisUnit(h, KVRH_AXIS_Y, KVRH_UNKNOWN_CODE), "");
  char buf[4] = "##";
  // The denominator's code is unnamed as well, but the short buffer decides the status.
  EXPECT_EQ(kvrh_axis_name(h.data(), KVRH_AXIS_Y, buf, sizeof buf), KVRH_TOO_SMALL);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(kvrh_axis_name(nullptr, KVRH_AXIS_Y, buf, sizeof buf),
            KVRH_NULL_ARGUMENT);
  EXPECT_EQ(kvrh_axis_unit(nullptr, KVRH_AXIS_Y, 0, buf, sizeof buf),
            KVRH_NULL_ARGUMENT);
}

}  // namespace
