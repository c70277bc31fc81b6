/*
 * Splits the text at its first dash and parses both sides strictly, so "1-2-3" and "-5" fail.
 */
#include "value_range.h"

#include <charconv>

namespace kvr::tool {
namespace {

// A whole positive int filling [begin, end).
std::optional<int> ParsePositive(const char* begin, const char* end) {
  if (begin == end) return std::nullopt;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // "12x" leaves ptr short of end, and a number too big for int sets ec.
  if (ec != std::errc() || ptr != end || value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::optional<NumberRange> ParseRange(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const size_t dash = text.find('-');
  const char* mid = dash == std::string::npos ? end : begin + dash;
  const std::optional<int> first = ParsePositive(begin, mid);
  // "7" gives 7-7, but "7-" has an empty second side and fails.
  const std::optional<int> last =
      mid == end ? first : ParsePositive(mid + 1, end);
  if (!first || !last || *first > *last) return std::nullopt;
  return NumberRange{*first, *last};
}

}  // namespace kvr::tool
