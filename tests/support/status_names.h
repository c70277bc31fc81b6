// The status names that include/kvrlib.h publishes, read from the header
// itself, so that a table keyed by them can be held against the full list.
#ifndef KVR_TESTS_SUPPORT_STATUS_NAMES_H_
#define KVR_TESTS_SUPPORT_STATUS_NAMES_H_

#include <string>
#include <vector>

namespace kvr::test {

struct StatusName {
  std::string name;
  int value;
};

// The enumerators of enum_name (for example "kvr_status") in the order of
// the header; empty when the header or the enumeration is not found.
std::vector<StatusName> PublishedStatuses(const std::string& enum_name);

}  // namespace kvr::test

#endif  // KVR_TESTS_SUPPORT_STATUS_NAMES_H_
