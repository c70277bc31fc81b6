// The verification behind kvr check: the header, the directory chain, the
// record count, the placement of every entry's blocks and, for function
// files, every record's numeric header against its entry.  It reads blocks
// only, through rdblk and rddir, and writes nothing.
#ifndef KVR_TOOLS_KVR_CHECKER_H_
#define KVR_TOOLS_KVR_CHECKER_H_

#include <string>
#include <vector>

#include "kvr_file.h"

namespace kvr::tool {

struct CheckReport {
  std::vector<std::string> problems;  // one sentence each, in finding order
  int records_in_use = 0;
  int deleted_records = 0;
  int directory_blocks = 0;  // blocks of the chain walked
};

// Checks the open file.  Every walk is bounded by the file's size on disk:
// the chain visits each block at most once and stops at a link outside the
// file, so a damaged file ends the check with problems, never a hang.
CheckReport CheckFile(const KvrFile& file);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_CHECKER_H_
