// What a record measures: the names of the quantity codes of a data
// characteristic and of the function kinds, and SI unit texts built from a
// quantity's dimension exponents.
#ifndef KVR_MEASURE_QUANTITIES_H_
#define KVR_MEASURE_QUANTITIES_H_

#include <string>

namespace kvr {

// The name of a quantity code (word 1 of a data characteristic), such as
// "acceleration" for 12; nullptr for a code that names no quantity (4, 7,
// 10, 14, codes below 0 and above 23).
const char* QuantityName(int code);

// The name of a function kind (field 51), such as "frequency response
// function" for 4; nullptr for a code that names no kind (below 0, above 28).
const char* FunctionName(int code);

// How unit texts are written.  Utf8: superscript digits and the middle dot
// ("m/s²", "N·m"); Ascii: "^" and "*" ("m/s^2", "N*m").  Both divide with
// "/", one divisor after the other ("N/m²", "m/s²/N").
enum class UnitStyle { kUtf8, kAscii };

// The dimension of a quantity: its three exponents (length, force,
// temperature) and the power to which it is taken (1, or 2 for the squared
// variants).  The code decides the rest: the power of time that the exponent
// system leaves out (velocity m/s, acceleration m/s²), and the symbols of
// time (s), frequency (Hz), rotational speed (rpm), mass (kg) and of the
// angle of a rotational motion quantity (rad, when a displacement, velocity
// or acceleration has no length, force or temperature).
struct Dimension {
  int quantity = 0;
  int length = 0;
  int force = 0;
  int temperature = 0;
  int power = 1;
};

// True when the unit text of `d.quantity` is known: the code names a
// quantity (QuantityName) and is not 0 ("unknown").
bool HasUnit(int quantity);

// The SI unit of a dimension; "" for a dimensionless quantity and for a
// quantity without a unit (HasUnit false).  Exponents of any int value are
// written in full; the text never exceeds kMaxUnitText bytes.
std::string UnitText(const Dimension& d, UnitStyle style);

// A bound on the bytes of any text UnitText or RatioUnitText returns (without
// a terminating NUL).
inline constexpr int kMaxUnitText = 511;

// The unit of numerator over denominator: "m/s²/N" for "m/s²" over "N".  A
// divisor that holds a product or a division is put in parentheses
// ("N/(m/s²)"); an empty denominator gives the numerator alone, an empty
// numerator "1/…".
std::string RatioUnitText(const std::string& numerator,
                          const std::string& denominator);

// The dimension of a five-word data characteristic (quantity code, variant,
// three exponents): the exponents of the code and variant from the exponent
// table, or words 3 to 5 for code 1; variants 2 and 3 give power 2.
Dimension CharacteristicDimension(const int* characteristic);

}  // namespace kvr

#endif  // KVR_MEASURE_QUANTITIES_H_
