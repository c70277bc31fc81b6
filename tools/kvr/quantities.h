// What a function record measures: the name of its function kind (field
// 51), the quantities of its data characteristics (fields 701 to 855) and
// their SI units, as the library names them (kvrh.h).
#ifndef KVR_TOOLS_KVR_QUANTITIES_H_
#define KVR_TOOLS_KVR_QUANTITIES_H_

#include <array>
#include <string>

#include "records.h"

namespace kvr::tool {

// The name of a function kind, such as "frequency response function";
// "" for a code without one.
std::string FunctionKindName(int code);

// The name of a quantity code, such as "acceleration" ("unknown" for 0);
// "" for a code without one.
std::string QuantityName(int code);

// The five words of a data characteristic: quantity code, variant (0
// translational, 1 rotational, 2 and 3 the same squared) and the length,
// force and temperature exponents used by the general quantity (code 1).
using Characteristic = std::array<int, 5>;

// Characteristic k (1 abscissa, 2 ordinate, 3 ordinate denominator, 4 z
// axis) of a header.
Characteristic CharacteristicOf(const RecordHeader& h, int k);

// The SI unit of a characteristic, such as "m/s²" (UTF-8); "" for a
// dimensionless or unknown quantity.
std::string UnitText(const Characteristic& c);

// The unit text that a record states for characteristic k (1 abscissa,
// field 2019; 2 ordinate numerator, 2026; 3 denominator, 2039); "" where it
// states none (and always for the z axis, which has no such field).
std::string StatedUnit(const RecordHeader& h, int k);

// The unit that characteristic k's values are in: the unit text the record
// states, else the SI unit of its codes (UnitText).
std::string CharacteristicUnit(const RecordHeader& h, int k);

// An axis described for people: quantity and unit, each "" when unknown.
struct AxisMeaning {
  std::string quantity;
  std::string unit;
  // "frequency (Hz)", "acceleration / excitation force (m/s²/N)", or
  // `fallback` when the quantity is unknown.
  std::string Label(const std::string& fallback) const;
};

// The abscissa (characteristic 1) and the ordinate (characteristic 2 over
// characteristic 3, when that is set) of a record.  Where the codes name no
// quantity (unknown or general), the record's own label text is the
// quantity (fields 2018, 2025).  The unit texts the record states (2019;
// 2026 over 2039) are the unit wherever they are set, since they say what
// the values are in; the SI units of the codes stand in for missing ones.
AxisMeaning AbscissaOf(const RecordHeader& h);
AxisMeaning OrdinateOf(const RecordHeader& h);

// What a data type (field 60) holds: "real", "complex" or "two reals";
// "" for a type without value words.
std::string DataTypeName(int type);

// What a spacing code (field 65) means; "" for another code.
std::string SpacingName(int code);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_QUANTITIES_H_
