// Unit dimension exponents of data types and of ratios.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "kvrlib.h"

namespace {

using Triple = std::array<int, 3>;

// start is a copy, so each call begins from 7, 7, 7 unless told otherwise. No expected exponent is
// 7, which makes an unwritten triple easy to tell from a written one.
Triple Ungexp(int type, int variant, Triple start = {7, 7, 7}) {
  ungexp(&type, &variant, start.data());
  return start;
}

TEST(UnitExponents, TypesAndVariants) {
  struct Case {
    int type;
    int variant;
    Triple out;
  };
  // Separates writing zeros from writing nothing. Type 3 yields 0, 0, 0, whereas types 1, 24 and
  // -1, and type 8 with variant 4 or -1, leave the triple alone.
  const Triple untouched = {7, 7, 7};
  // In the rows of type 2, variant 1 turns -2, 1, 0 into -1, 1, 0; variants 2 and 3 are these two
  // doubled, -4, 2, 0 and -2, 2, 0. Type 0 gives zeros even for variant 9.
  const Case cases[] = {
      {0, 0, {0, 0, 0}},    {0, 9, {0, 0, 0}},      {1, 0, untouched},
      {2, 0, {-2, 1, 0}},   {2, 1, {-1, 1, 0}},     {2, 3, {-2, 2, 0}},
      {2, 2, {-4, 2, 0}},   {5, 0, {0, 0, 1}},      {5, 3, {0, 0, 2}},
      {6, 1, {1, 1, 0}},    {8, 0, {1, 0, 0}},      {8, 1, {0, 0, 0}},
      {9, 0, {0, 1, 0}},    {9, 1, {1, 1, 0}},      {11, 0, {1, 0, 0}},
      {11, 1, {0, 0, 0}},   {12, 0, {1, 0, 0}},     {12, 1, {0, 0, 0}},
      {13, 0, {0, 1, 0}},   {13, 1, {1, 1, 0}},     {15, 0, {-2, 1, 0}},
      {15, 1, {-1, 1, 0}},  {16, 0, {-1, 1, 0}},    {16, 1, {1, 1, 0}},
      {21, 0, {-2, 1, 0}},  {21, 1, {-1, 1, 0}},    {22, 0, {-1, 1, 0}},
      {22, 1, {1, 1, 0}},   {23, 0, {1, 1, 0}},     {23, 1, {1, 1, 0}},
      {3, 0, {0, 0, 0}},    {20, 1, {0, 0, 0}},
      {24, 0, untouched},   {-1, 0, untouched},     {8, 4, untouched},
      {8, -1, untouched},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ungexp(c.type, c.variant), c.out) << c.type << " " << c.variant;
  }
}

// Each side holds type, variant and three given exponents, and the result is numerator minus
// denominator. The given exponents count just for type 1: {2, 3} gives -2, 2, 0, and taking off
// the given 1, 1, 1 leaves -3, 1, -1.
TEST(UnitExponents, RatioOfTwoCharacteristics) {
  struct Case {
    std::array<int, 5> num;
    std::array<int, 5> den;
    Triple out;
  };
  const Case cases[] = {
      {{12, 0, 0, 0, 0}, {13, 0, 0, 0, 0}, {1, -1, 0}},
      {{1, 0, 2, 0, 0}, {13, 0, 0, 0, 0}, {2, -1, 0}},
      {{0, 0, 5, 5, 5}, {0, 0, 5, 5, 5}, {0, 0, 0}},
      {{2, 3, 0, 0, 0}, {1, 0, 1, 1, 1}, {-3, 1, -1}},
      {{-4, 0, 5, 5, 5}, {9, 1, 0, 0, 0}, {-1, -1, 0}},
      // Outside the table: counts as 0, 0, 0.
      {{24, 0, 0, 0, 0}, {8, 4, 0, 0, 0}, {0, 0, 0}},
      // Given exponents at the int bounds: the result is held there.
      {{1, 0, INT_MAX, INT_MIN, 0}, {1, 0, -1, 1, INT_MIN}, {INT_MAX, INT_MIN, INT_MAX}},
  };
  for (const Case& c : cases) {
    // gdsexp gets pointers to non-const copies, as the table row itself is const.
    std::array<int, 5> num = c.num, den = c.den;
    Triple out = {7, 7, 7};
    gdsexp(num.data(), den.data(), out.data());
    EXPECT_EQ(out, c.out) << c.num[0] << " / " << c.den[0];
  }
}

}  // namespace
