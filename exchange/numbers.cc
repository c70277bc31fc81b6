/*
 * Converts between fixed-width text fields and binary numbers. Reading trims blanks, gathers the
 * digits into an integer mantissa and a power of ten, and settles ordinary values with one exact
 * multiplication or division; longer mantissas and larger exponents go to the standard library.
 * Each real also yields half a unit of its last digit, which SaysTheSame compares with a rounded
 * float. The writers fill exactly 13 or 20 characters, right-justified and without a terminating
 * NUL, so the caller's buffer must have that room.
 */
#include "exchange/numbers.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kvr::uff {
namespace {

// The powers of ten that a double holds exactly.
constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExact = 22;
// 10^19 - 1 is below 2^64, so nineteen digits cannot overflow the mantissa.
constexpr int kMaxDigits = 19;  // what a uint64_t mantissa always holds
// Integers below 2^53 convert to double without rounding, which the short path in ReadReal depends
// on.
constexpr uint64_t kExactMantissa = uint64_t{1} << 53;
// Accumulation of exponent digits stops once this is reached, so an exponent never exceeds 999999
// however many digits the text has.
constexpr int kExponentCap = 100000;

// 10^k to double precision (not always correctly rounded), 0 or infinity
// outside the double range.
double Pow10(int k) {
  // Entry i holds 10^(i - 350). The table is filled once, on the first call, and reaches past both
  // ends of the double range, where pow itself gives 0 or infinity.
  static const std::array<double, 701> table = [] {
    std::array<double, 701> t{};
    for (int i = 0; i < 701; ++i) t[static_cast<size_t>(i)] = std::pow(10.0, i - 350);
    return t;
  }();
  if (k < -350) return 0.0;
  if (k > 350) return std::numeric_limits<double>::infinity();
  if (k >= 0 && k <= kMaxExact) return kExact[k];
  return table[static_cast<size_t>(k + 350)];
}

// NUL counts as a blank, so a field padded with NULs reads like one padded with spaces.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// word must be given in lower case, since only the text's side is folded.
bool SameWord(const char* p, const char* e, std::string_view word) {
  if (static_cast<size_t>(e - p) != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(p[i]) != word[i]) return false;
  }
  return true;
}

// The exact decimal value through the standard library, for mantissas of
// more than 19 digits and exponents beyond the exact powers.
double SlowValue(const char* digits, size_t n, bool negative, int64_t exponent) {
  // digits: the mantissa's digits with at most one '.', already checked.
  char buf[96];
  size_t len = 0;
  for (size_t i = 0; i < n && len < 64; ++i) buf[len++] = digits[i];
  const int written = std::snprintf(buf + len, sizeof buf - len, "e%lld",
                                    static_cast<long long>(exponent));
  if (written < 0) return 0.0;
  len += static_cast<size_t>(written);
  double v = 0;
  // from_chars ignores the locale, so the point is always '.'. It accepts no leading '+', which is
  // why the caller strips the sign and it is applied at the end.
  const auto r = std::from_chars(buf, buf + len, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which one the exponent tells.
    v = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -v : v;
}

// v must be below 100.
char* TwoDigits(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// width must be at least 4, the length of "-Inf". A NaN loses its sign.
int WriteSpecial(double v, int width, char* out) {
  const char* text = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
  const int n = static_cast<int>(std::strlen(text));
  std::memset(out, ' ', static_cast<size_t>(width - n));
  std::memcpy(out + width - n, text, static_cast<size_t>(n));
  return width;
}

}  // namespace

// Leaves out untouched unless it returns kValue. Example: "-1.23456e-01" gives m = 123456, shift =
// -5 and exponent = -1, so q = -6 and the value is -(123456 / 10^6); half_unit is 0.5 * 10^-6.
FieldRead ReadReal(std::string_view field, TextReal& out) {
  const char* p = field.data();
  const char* e = p + field.size();
  while (p < e && IsBlank(*p)) ++p;
  while (e > p && IsBlank(e[-1])) --e;
  if (p == e) return FieldRead::kBlank;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (p < e && !IsDigit(*p) && *p != '.') {
    if (SameWord(p, e, "nan")) {
      out.value = std::numeric_limits<double>::quiet_NaN();
    } else if (SameWord(p, e, "inf") || SameWord(p, e, "infinity")) {
      out.value = negative ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
    } else {
      return FieldRead::kBad;
    }
    // A word has no last digit, so only the very same value can match it.
    out.half_unit = 0;
    return FieldRead::kValue;
  }
  const char* mantissa = p;
  uint64_t m = 0;
  int significant = 0;  // digits in m from the first nonzero one
  int64_t shift = 0;    // decimal exponent of m's last digit, before the exponent
  int64_t fraction = 0; // digits after the point, dropped ones included
  bool exact = true, any = false;
  for (; p < e && IsDigit(*p); ++p) {
    any = true;
    if (significant < kMaxDigits) {
      m = m * 10 + static_cast<uint64_t>(*p - '0');
      // Leading zeros leave m at 0 and use up none of the 19 digits: "0.00123" ends with m = 123,
      // three significant digits and shift = -5.
      if (m != 0) ++significant;
    } else {
      // An integer digit that no longer fits in m still scales the value by ten. Dropping it is
      // exact only when it is a zero.
      ++shift;
      exact = exact && *p == '0';
    }
  }
  if (p < e && *p == '.') {
    for (++p; p < e && IsDigit(*p); ++p) {
      any = true;
      ++fraction;
      if (significant < kMaxDigits) {
        m = m * 10 + static_cast<uint64_t>(*p - '0');
        if (m != 0) ++significant;
        --shift;
      } else {
        exact = exact && *p == '0';
      }
    }
  }
  // Catches a sign or a point without digits, such as "-" or ".E5".
  if (!any) return FieldRead::kBad;
  const char* mantissa_end = p;
  int64_t exponent = 0;
  if (p < e) {
    // E, D or, as Fortran writes three-digit exponents, the sign alone.
    const char c = *p;
    // A bare sign is left in place for the test below, so "1.5-101" reads as 1.5E-101.
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') ++p;
    else if (c != '+' && c != '-') return FieldRead::kBad;
    bool minus = false;
    if (p < e && (*p == '+' || *p == '-')) {
      minus = *p == '-';
      ++p;
    }
    if (p == e) return FieldRead::kBad;
    for (; p < e && IsDigit(*p); ++p) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
    }
    if (p != e) return FieldRead::kBad;
    if (minus) exponent = -exponent;
  }
  const int64_t q = shift + exponent;
  double v;
  // Both operands are exact doubles here, so the single operation rounds once and the result is
  // correctly rounded. "1.5D+03" has m = 15 and q = 2, giving 15 * 100.
  if (exact && m < kExactMantissa && q >= -kMaxExact && q <= kMaxExact) {
    v = q >= 0 ? static_cast<double>(m) * kExact[q]
               : static_cast<double>(m) / kExact[-q];
    if (negative) v = -v;
  } else if (m == 0) {
    // Only a zero whose q lies beyond the exact powers gets here, such as "0.0E+99".
    v = negative ? -0.0 : 0.0;
  } else {
    // The text keeps its own point, so it goes with the written exponent, not with q, which
    // already includes the shift.
    v = SlowValue(mantissa, static_cast<size_t>(mantissa_end - mantissa),
                  negative, exponent);
  }
  out.value = v;
  // The weight of the last written digit counts the dropped digits too, so a long text claims its
  // full precision.
  const int64_t last = exponent - fraction;
  out.half_unit = 0.5 * Pow10(static_cast<int>(
      last < -kExponentCap ? -kExponentCap : (last > kExponentCap ? kExponentCap : last)));
  return FieldRead::kValue;
}

// Leaves out untouched unless it returns kValue; callers preset it to the value that a blank field
// should mean.
FieldRead ReadInteger(std::string_view field, int64_t& out) {
  const char* p = field.data();
  const char* e = p + field.size();
  while (p < e && IsBlank(*p)) ++p;
  while (e > p && IsBlank(e[-1])) --e;
  if (p == e) return FieldRead::kBlank;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (p == e) return FieldRead::kBad;
  uint64_t v = 0;
  for (; p < e; ++p) {
    if (!IsDigit(*p)) return FieldRead::kBad;
    if (v > (uint64_t{1} << 62)) return FieldRead::kBad;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return FieldRead::kValue;
}

// "-1.23456E-01" takes 12 characters and "-1.23456E-100" all 13.
int WriteE13_5(double v, char* out) {
  constexpr int kWidth = 13;
  if (!std::isfinite(v)) return WriteSpecial(v, kWidth, out);
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v,
                               std::chars_format::scientific, 5);
  int n = static_cast<int>(r.ptr - buf);
  for (int i = 0; i < n; ++i) {
    if (buf[i] == 'e') buf[i] = 'E';
  }
  if (n > kWidth) n = kWidth;  // only a three-digit exponent of a double
  std::memset(out, ' ', static_cast<size_t>(kWidth - n));
  std::memcpy(out + kWidth - n, buf, static_cast<size_t>(n));
  return kWidth;
}

// Scales |f| to an integer m of 13 digits, then writes m in pairs of digits from a table. Example:
// 0.5 has e10 = -1, so k = 13, m = 5000000000000 and the text is "5.000000000000E-01". Zero skips
// the scaling and keeps its sign, which comes from the sign bit.
int WriteE20_12(float f, char* out) {
  constexpr int kWidth = 20;
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  if (biased == 0xFF) return WriteSpecial(f, kWidth, out);
  const bool negative = (bits >> 31) != 0;
  const double a = std::fabs(static_cast<double>(f));
  uint64_t m = 0;
  int e10 = 0;
  if (a != 0) {
    // floor(log10(a)) within one: from the binary exponent (subnormals
    // take the smallest one and are corrected below).
    const int e2 = (biased == 0 ? -126 : biased - 127);
    // The estimate may be one too low: 1000 has e2 = 9 and 11097 >> 12 = 2. The loop then finds
    // 10^13, raises e10 to 3 and gets m = 10^12.
    e10 = (e2 * 1233) >> 12;  // 1233 / 4096 ~ log10(2), rounding down
    constexpr double kLow = 1e12, kHigh = 1e13;
    // The smallest subnormal starts at -38 and has to come down to -45, which takes eight passes,
    // within the twelve allowed.
    for (int tries = 0; tries < 12; ++tries) {
      const int k = 12 - e10;
      const double scaled = k > kMaxExact ? a * kExact[kMaxExact] * Pow10(k - kMaxExact)
                                          : (k >= 0 ? a * kExact[k] : a / Pow10(-k));
      // Rounded half up: the last digit may be off by the scaling's few
      // thousandths of a unit, which SaysTheSame allows for.
      const double rounded = scaled + 0.5;
      if (rounded >= kHigh) {
        ++e10;
      } else if (rounded < kLow) {
        --e10;
      } else {
        m = static_cast<uint64_t>(rounded);
        break;
      }
    }
  }
  std::memset(out, ' ', kWidth);
  // Without a sign the text has 18 characters, so it starts at offset 2; a minus takes offset 1.
  char* p = out + (negative ? 1 : 2);
  if (negative) *p++ = '-';
  // m has 13 digits: one before the point, twelve after it.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[14];
  uint64_t hi = m / 100000000;  // 5 digits
  uint32_t lo = static_cast<uint32_t>(m % 100000000);  // 8 digits
  // Fills digits 5 to 12 from the right, two at a time; the upper five digits follow below.
  for (int i = 12; i >= 6; i -= 2) {
    std::memcpy(digits + i - 1, kPairs + 2 * (lo % 100), 2);
    lo /= 100;
  }
  uint32_t h = static_cast<uint32_t>(hi);
  std::memcpy(digits + 3, kPairs + 2 * (h % 100), 2);
  h /= 100;
  std::memcpy(digits + 1, kPairs + 2 * (h % 100), 2);
  h /= 100;
  digits[0] = static_cast<char>('0' + h);
  *p++ = digits[0];
  *p++ = '.';
  std::memcpy(p, digits + 1, 12);
  p += 12;
  *p++ = 'E';
  *p++ = e10 < 0 ? '-' : '+';
  // Two digits suffice, because a float's decimal exponent lies between -45 and 38.
  TwoDigits(p, static_cast<unsigned>(e10 < 0 ? -e10 : e10));
  return kWidth;
}

}  // namespace kvr::uff
