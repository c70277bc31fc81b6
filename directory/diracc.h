// Directory entry access: find, add, update and delete directory entries,
// allocating file space for new records, with the file header's counters
// and change stamp written through after every change.
#ifndef KVR_DIRECTORY_DIRACC_H_
#define KVR_DIRECTORY_DIRACC_H_

#include "directory/locate.h"

namespace kvr {

// Called when an update has found its stored record, before anything in
// the file or the memory image changes.  location is the stored record's
// (first_block, block_count).  A nonzero result ends the directory access
// with that status and nothing written: the record writer compares the
// stored header here.
using UpdateCheck = int (*)(void* context, const int location[2]);

// One directory request and its results.
struct DirectoryAccess {
  int file_type = 0;
  int unit = 0;
  int search_kind = kByNumber;
  int mode = kModeExact;
  int operation = kOpFind;     // in, out: an update that adds returns 2
  int blocks_needed = 0;       // in, out: an update may lower it
  int record_number = 0;       // in, out
  int key[kKeyWords] = {};     // in, out
  int location[2] = {0, 0};    // out: first_block, block_count
  // The header of the record being placed (words 124 and 125 may change),
  // or null when there is none.
  int* record_header = nullptr;
  UpdateCheck check_update = nullptr;
  void* check_context = nullptr;
};

// Serves the request; returns the status of diracc.  The word that trcsiz
// designates receives location word 2 on every return.
//
// Statuses: 0; 1 a header or directory block could not be read, or the
// header counts or the directory chain are damaged (a next-block word that
// loops, points back, beyond the last block or at blocks 1 to 3, or a chain
// whose length is not the header's directory_blocks); 2 a write or the file
// extension failed; 5 no image entry; -1 a file type outside 1 to 10, a
// negative blocks_needed, or a record number or version that cannot be
// given (not positive, or beyond the int range); -6 nothing found; -7 the
// number exists; -11 the directory is larger than the image; -29 an update
// that would give the found record more blocks than it owns, or whose
// stored record starts in blocks 1 to 3; statuses of the image routines.
int AccessDirectory(DirectoryAccess& request);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIRACC_H_
