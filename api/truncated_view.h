// What a file cut short still holds: the directory entries in use whose
// entry and blocks lie inside the file, found by walking the directory
// chain as far as the file reaches.  Handles opened for reading serve a
// truncated file through this view; the fixed interface reports the cut.
#ifndef KVR_API_TRUNCATED_VIEW_H_
#define KVR_API_TRUNCATED_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "directory/dir_format.h"

namespace kvr::api {

struct TruncatedView {
  bool truncated = false;     // the file holds fewer blocks than its header
  int64_t blocks = 0;         // whole blocks in the file
  int64_t last_block = 0;     // the header's last block in use
  int64_t header_records = 0; // records the header counts
  // Directory entries (kEntryWords words each, this machine's order) of the
  // records served, in order of record number, each number once.
  std::vector<int> rows;
  std::size_t served() const { return rows.size() / kEntryWords; }
  // Entries the header counts that the view cannot serve.
  int64_t unreadable() const {
    const int64_t n = header_records - static_cast<int64_t>(served());
    return n > 0 ? n : 0;
  }
};

// The view of the open function file of unit.  For a file that holds
// every block its header counts, only the sizes are filled in (truncated
// false, rows empty); the walk reads at most one directory block per block
// the file holds, so a damaged chain (a loop, links past the end) ends it.
// Returns the status of a read that failed inside the file, else 0.
int ViewOf(int unit, TruncatedView& view);

// The row of record number `number` in the view, or nullptr.
const int* RowOf(const TruncatedView& view, int number);

}  // namespace kvr::api

#endif  // KVR_API_TRUNCATED_VIEW_H_
