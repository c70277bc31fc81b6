// Fixed-column numbers of UFF text: reading integer and real fields as the
// columns give them, and writing reals in the E13.5 and E20.12 forms.
#ifndef KVR_EXCHANGE_NUMBERS_H_
#define KVR_EXCHANGE_NUMBERS_H_

#include <cstdint>
#include <string_view>

namespace kvr::uff {

enum class FieldRead {
  kValue,  // a number was read
  kBlank,  // the field holds only blanks (or lies past the line's end)
  kBad,    // something other than a number stands in the field
};

// A real read from text: its value and half a unit of its last digit, so
// that a caller can tell whether a float32 still says what the text says.
struct TextReal {
  double value = 0;
  double half_unit = 0;
};

// Reads a real such as " -1.23456e-01", "1.5D+03", "+7", "nan" or "inf"
// from field (blanks on either side allowed).  The exponent letter may be
// e, E, d or D.  Never reads outside field.
FieldRead ReadReal(std::string_view field, TextReal& out);

// Reads a signed decimal integer with blanks on either side.  A value that
// does not fit 64 bits is kBad.
FieldRead ReadInteger(std::string_view field, int64_t& out);

// True when f, as a double, is what the text says to the text's own
// precision: within half a unit of its last digit, widened by the few
// thousandths of a unit by which a fast writer's last digit may be off.
inline bool SaysTheSame(const TextReal& r, double f) {
  const double d = f - r.value;
  const double h = r.half_unit * 1.0625;
  return (d <= h && -d <= h) || f == r.value;
}

// Writes v as C's "%13.5E" would, right-justified in 13 characters (6
// significant digits), into out; returns 13.  NaN and infinities are
// written as "NaN" and "Inf", right-justified.
int WriteE13_5(double v, char* out);
// Writes the float f with 13 significant digits, right-justified in 20
// characters ("%20.12E"), into out; returns 20.  The text reads back as
// exactly f: the 13 digits lie within 1e-12 of f, far inside half a
// float32 step.
int WriteE20_12(float f, char* out);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_NUMBERS_H_
