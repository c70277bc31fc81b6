// Unit dimensions: the exponents of length, force and temperature of a
// quantity, from its data type and variant.
#ifndef KVR_MEASURE_EXPONENTS_H_
#define KVR_MEASURE_EXPONENTS_H_

namespace kvr {

// Words of an exponent triple, counted from 1.
inline constexpr int kExpLength = 1;
inline constexpr int kExpForce = 2;
inline constexpr int kExpTemperature = 3;

// Words of a data characteristic, counted from 1.
inline constexpr int kDcType = 1;
inline constexpr int kDcVariant = 2;   // 0 or 1; 2 and 3 the squared forms
inline constexpr int kDcExponents = 3;  // words 3 to 5, used for type 1

// The data type whose exponents the caller supplies.
inline constexpr int kTypeGivenExponents = 1;

// ungexp: sets exponents from the table.  Type 1, and a type or variant
// outside the table, leave the triple unchanged; type 0 gives 0, 0, 0.
void UnitExponents(int data_type, int variant, int* exponents);

// gdsexp: the exponents of numerator over denominator (five-word data
// characteristics).  Results beyond the int range are held at its bounds.
void RatioExponents(const int* numerator, const int* denominator,
                    int* exponents);

}  // namespace kvr

#endif  // KVR_MEASURE_EXPONENTS_H_
