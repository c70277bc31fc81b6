/*
 * Takes one value's words apart and formats them as cells; pass all three functions the same
 * layout, or cells and titles stop matching.
 */
#include "value_format.h"

#include <fmt/format.h>

namespace kvr::tool {

Value ValueAt(const ValueLayout& layout, int64_t number, const float* words) {
  Value v;
  const float* w = words;
  if (layout.abscissa_word) {
    v.x = *w++;
  } else {
    // Value 1 sits at start: with start 10 and step 0.5, value 3 gives 11.
    v.x = layout.start + static_cast<double>(number - 1) * layout.step;
  }
  v.first = w[0];
  if (layout.ordinate_words > 1) v.second = w[1];
  return v;
}

std::vector<std::string> ValueColumns(const ValueLayout& layout) {
  if (layout.ordinate_words > 1) return {"value", "x", "re", "im"};
  return {"value", "x", "y"};
}

std::vector<std::string> ValueCells(const ValueLayout& layout, int64_t number,
                                    const Value& v) {
  std::vector<std::string> cells;
  cells.push_back(fmt::format("{}", number));
  // Narrowing back to float makes a stored 0.1 print as 0.1, not 0.10000000149011612.
  cells.push_back(layout.abscissa_word ? fmt::format("{}", static_cast<float>(v.x))
                                       : fmt::format("{:.10g}", v.x));
  cells.push_back(fmt::format("{}", v.first));
  if (layout.ordinate_words > 1) cells.push_back(fmt::format("{}", v.second));
  return cells;
}

}  // namespace kvr::tool
