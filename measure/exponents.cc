// Unit dimension exponents of the data types.
#include "measure/exponents.h"

#include <climits>
#include <cstdint>

#include "format/words.h"
#include "kvrlib.h"

namespace kvr {
namespace {

// Gives the length, force and temperature exponents of a data type, and of one quantity divided by
// another. UnitExponents reads the table and doubles the entry for squared variants.
// RatioExponents fetches both sides through ExponentsOf, which falls back to zeros, then subtracts
// in 64 bits and clamps the result to int.
constexpr int kLastType = 23;

struct Triple {
  int length, force, temperature;
};

// Exponents of data types 0 to 23 in variants 0 and 1 (variant 1 the
// rotational form).  Type 1 takes its exponents from the caller.
constexpr Triple kTable[kLastType + 1][2] = {
    /* 0 */ {{0, 0, 0}, {0, 0, 0}},
    /* 1 */ {{0, 0, 0}, {0, 0, 0}},
    /* 2 */ {{-2, 1, 0}, {-1, 1, 0}},
    /* 3 */ {{0, 0, 0}, {0, 0, 0}},
    /* 4 */ {{0, 0, 0}, {0, 0, 0}},
    /* 5 */ {{0, 0, 1}, {0, 0, 1}},
    /* 6 */ {{1, 1, 0}, {1, 1, 0}},
    /* 7 */ {{0, 0, 0}, {0, 0, 0}},
    /* 8 */ {{1, 0, 0}, {0, 0, 0}},
    /* 9 */ {{0, 1, 0}, {1, 1, 0}},
    /* 10 */ {{0, 0, 0}, {0, 0, 0}},
    /* 11 */ {{1, 0, 0}, {0, 0, 0}},
    /* 12 */ {{1, 0, 0}, {0, 0, 0}},
    /* 13 */ {{0, 1, 0}, {1, 1, 0}},
    /* 14 */ {{0, 0, 0}, {0, 0, 0}},
    /* 15 */ {{-2, 1, 0}, {-1, 1, 0}},
    /* 16 */ {{-1, 1, 0}, {1, 1, 0}},
    /* 17 */ {{0, 0, 0}, {0, 0, 0}},
    /* 18 */ {{0, 0, 0}, {0, 0, 0}},
    /* 19 */ {{0, 0, 0}, {0, 0, 0}},
    /* 20 */ {{0, 0, 0}, {0, 0, 0}},
    /* 21 */ {{-2, 1, 0}, {-1, 1, 0}},
    /* 22 */ {{-1, 1, 0}, {1, 1, 0}},
    /* 23 */ {{1, 1, 0}, {1, 1, 0}},
};

void SetTriple(int* e, int length, int force, int temperature) {
  W(e, kExpLength) = length;
  W(e, kExpForce) = force;
  W(e, kExpTemperature) = temperature;
}

// The difference of two int values fits in 64 bits, so the comparison sees the true result:
// INT_MAX minus -1 is held at INT_MAX.
int Clamp(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The contribution of one characteristic: 0, 0, 0 unless its type names
// exponents.
void ExponentsOf(const int* dc, int64_t out[3]) {
  // UnitExponents leaves its output alone for a type or variant outside the table, so these zeros
  // become the contribution in that case.
  int e[3] = {0, 0, 0};
  const int type = W(dc, kDcType);
  if (type == kTypeGivenExponents) {
    for (int i = 0; i < 3; ++i) e[i] = W(dc, kDcExponents + i);
  } else if (type > 0) {
    UnitExponents(type, W(dc, kDcVariant), e);
  }
  for (int i = 0; i < 3; ++i) out[i] = e[i];
}

}  // namespace

void UnitExponents(int data_type, int variant, int* exponents) {
  if (data_type == kTypeGivenExponents) return;
  // Handled ahead of the variant check, so type 0 writes zeros even with a variant that would
  // otherwise be refused.
  if (data_type == 0) {
    SetTriple(exponents, 0, 0, 0);
    return;
  }
  // Must be taken before variant is reduced. Type 9 with variant 3 becomes variant 1, squared, and
  // gives 2, 2, 0. Variant 4 is not reduced and fails the range test below.
  const bool squared = variant >= 2;
  if (variant == 2 || variant == 3) variant -= 2;
  if (data_type < 0 || data_type > kLastType || variant < 0 || variant > 1) return;
  const Triple& t = kTable[data_type][variant];
  const int factor = squared ? 2 : 1;
  SetTriple(exponents, factor * t.length, factor * t.force, factor * t.temperature);
}

void RatioExponents(const int* numerator, const int* denominator,
                    int* exponents) {
  // Both sides are read completely before anything is written, so exponents may overlap an input.
  // Type 12 over type 9, both in variant 0, gives 1, -1, 0.
  int64_t num[3], den[3];
  ExponentsOf(numerator, num);
  ExponentsOf(denominator, den);
  for (int i = 0; i < 3; ++i) W(exponents, kExpLength + i) = Clamp(num[i] - den[i]);
}

}  // namespace kvr

extern "C" {

void ungexp(int* data_type, int* variant, int* exponents) {
  kvr::UnitExponents(*data_type, *variant, exponents);
}

void gdsexp(int* numerator, int* denominator, int* exponents) {
  kvr::RatioExponents(numerator, denominator, exponents);
}

}  // extern "C"
