// Ranges of record or value numbers given on the command line as A-B.
#ifndef KVR_TOOLS_KVR_VALUE_RANGE_H_
#define KVR_TOOLS_KVR_VALUE_RANGE_H_

#include <optional>
#include <string>

namespace kvr::tool {

struct NumberRange {
  int first = 0;
  int last = 0;
  bool Contains(int n) const { return n >= first && n <= last; }
};

// Reads "A-B" (or "A", meaning A-A) with 1 <= A <= B; nullopt for anything
// else.
std::optional<NumberRange> ParseRange(const std::string& text);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_VALUE_RANGE_H_
