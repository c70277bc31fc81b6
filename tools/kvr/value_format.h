// How kvr shows the words of a value, by data type and spacing code:
//
//   data types 2 and 4   one word a value, shown as a real: column y
//   data types 5 to 8    two words a value, shown as two reals: columns re
//                        and im (the first and the second word; real and
//                        imaginary part for complex data)
//   spacing code 1       evenly spaced, no abscissa word: column x is
//                        start + (value number - 1) x step, fields 1003
//                        and 1002
//   spacing codes 0, 2   one abscissa word a value, stored before the
//                        ordinate words: column x
//
// Stored words are printed in their shortest exact form; a computed x with
// ten significant digits.
#ifndef KVR_TOOLS_KVR_VALUE_FORMAT_H_
#define KVR_TOOLS_KVR_VALUE_FORMAT_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records.h"

namespace kvr::tool {

// One value taken apart.
struct Value {
  double x = 0;
  float first = 0;   // the ordinate, or its first word
  float second = 0;  // the second ordinate word of two-word values
};

// Value `number` (1-based) whose words start at `words`.
Value ValueAt(const ValueLayout& layout, int64_t number, const float* words);

// The column titles: value, x, y or value, x, re, im.
std::vector<std::string> ValueColumns(const ValueLayout& layout);

// The cells of one value in the order of ValueColumns.
std::vector<std::string> ValueCells(const ValueLayout& layout, int64_t number,
                                    const Value& v);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_VALUE_FORMAT_H_
