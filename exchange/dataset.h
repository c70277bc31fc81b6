// One data set 58 in memory: the fields of records 1 to 11 as numbers and
// texts, and the values of record 12 as the float32 words of a function
// record's element data.
#ifndef KVR_EXCHANGE_DATASET_H_
#define KVR_EXCHANGE_DATASET_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvr::uff {

// Ordinate data types of record 7.
inline constexpr int kRealSingle = 2;
inline constexpr int kRealDouble = 4;
inline constexpr int kComplexSingle = 5;
inline constexpr int kComplexDouble = 6;

// Abscissa spacing of record 7.
inline constexpr int kUneven = 0;
inline constexpr int kEven = 1;

// One of records 8 to 11.
struct Axis {
  int64_t data_type = 0;  // specific data type
  int64_t length = 0, force = 0, temperature = 0;  // unit exponents
  std::string label, units;  // without the blanks around them
};

struct DataSet58 {
  // Records 1 to 5 as their bytes, without the line end.  The reader keeps
  // at most 81, so that a longer line shows as one.
  std::array<std::string, 5> id;
  // Record 6.
  int64_t function_type = 0, function_id = 0, version = 0, load_case = 0;
  std::string response_entity, reference_entity;
  int64_t response_node = 0, response_direction = 0;
  int64_t reference_node = 0, reference_direction = 0;
  // Record 7.
  int64_t ordinate_type = 0, count = 0, spacing = 0;
  double minimum = 0, increment = 0, z_value = 0;
  // Records 8 to 11: abscissa, ordinate (numerator), denominator, z axis.
  std::array<Axis, 4> axes;
  // Record 12 as float32 words: per value the abscissa (uneven spacing
  // only), then the real part or value, then the imaginary part.
  std::vector<float> words;
};

// Ordinate words of one value: 1 real, 2 complex, 0 for an unknown type.
inline int OrdinateWords(int64_t ordinate_type) {
  switch (ordinate_type) {
    case kRealSingle: case kRealDouble: return 1;
    case kComplexSingle: case kComplexDouble: return 2;
    default: return 0;
  }
}
inline bool IsDouble(int64_t ordinate_type) {
  return ordinate_type == kRealDouble || ordinate_type == kComplexDouble;
}

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_DATASET_H_
