// The fields of a record's header as kvr show gives them, for kvr show and
// for kvr view's inspect panel.
#ifndef KVR_TOOLS_KVR_SHOW_H_
#define KVR_TOOLS_KVR_SHOW_H_

#include <string>
#include <vector>

#include "records.h"

namespace kvr::tool {

struct ShownField {
  int number;
  std::string name;
  std::string value;  // as people read it: codes with their meaning
};

// "record N in PATH: blocks A to B (C blocks)".
std::string ShownTitle(const std::string& path, const DirectoryRow& row);

// The fields of h by field number, with their names; unless `all`, those
// holding what a fresh default header holds are left out (the record's
// key, kind, layout and axes are always there).
std::vector<ShownField> ShownFields(const RecordHeader& h, bool all);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_SHOW_H_
