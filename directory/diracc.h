// Directory entry access: find, add, update and delete directory entries,
// allocating file space for new records, with the file header's counters
// and change stamp written through after every change.
#ifndef KVR_DIRECTORY_DIRACC_H_
#define KVR_DIRECTORY_DIRACC_H_

#include <climits>

#include "directory/locate.h"

namespace kvr {

// Called when an update has found its stored record, before anything in
// the file or the memory image changes.  location is the stored record's
// (first_block, block_count).  A nonzero result ends the directory access
// with that status and nothing written: the record writer compares the
// stored header here.
using UpdateCheck = int (*)(void* context, const int location[2]);

// Where an add or an update puts its record, handed to the record's writer
// after the directory has chosen the place (in the memory image or the
// single buffers) and before any directory block or the file header that
// would point at the record is written.  A record cut off in its writing so
// leaves no entry pointing at blocks that were never written.
struct RecordPlacement {
  int first_block = 0;
  int block_count = 0;
  int record_number = 0;    // the number the entry receives
  const int* key = nullptr;  // the key the entry receives, kKeyWords words
  bool stored = false;      // an update that found its stored record
  // Blocks from fresh_from on lie past the end of the file: they hold zeros
  // until written and are never to be read.  INT_MAX when there are none.
  int fresh_from = INT_MAX;
  // The directory block, in the file's byte order, that lies just before
  // first_block and is to be written in the same transfer as the record
  // (the new directory block holding its entry), or null.
  const int* lead_block = nullptr;
  // out: the highest block the writer wrote, or 0.  The file is extended
  // over the fresh blocks beyond it.
  int last_written = 0;
};

// Writes the record at placement; a nonzero result ends the directory
// access with that status, with nothing of the directory written.
using RecordWriter = int (*)(void* context, RecordPlacement& placement);

struct DirectoryBatch;  // directory/dir_batch.h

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
  // With a writer, an add or update writes the record's blocks first, then
  // the directory block of its entry, then the file header: the record is
  // referenced only once it is in the file.  Without one, the file is
  // extended with zero blocks, the directory and header blocks written, and
  // the caller writes the record afterwards.
  RecordWriter write_record = nullptr;
  void* write_context = nullptr;
  // With a batch (adds only), nothing is written: the changes stay in the
  // memory image until CommitDirectoryBatch.
  DirectoryBatch* batch = nullptr;
};

// Serves the request; returns the status of diracc.  The word that trcsiz
// designates receives location word 2 on every return.
//
// Statuses: kOk; kTransferFailed a header or directory block could not be
// read, or the header counts or the directory chain are damaged (a next-block
// word that loops, points back, beyond the last block or at blocks 1 to 3, or
// a chain whose length is not the header's directory_blocks);
// kDirectoryWriteFailed a write or the file extension failed; kNoImageEntry no
// image entry; kBadArgument a file type outside 1 to 10, a negative
// blocks_needed, or a record number or version that cannot be given (not
// positive, or beyond the int range); kNoRecord nothing found; kRecordExists
// the number exists; kImageTooSmall the directory is larger than the image;
// kRefused an update that would give the found record more blocks than it
// owns, or whose stored record starts in blocks 1 to 3; statuses of the image
// routines.
int AccessDirectory(DirectoryAccess& request);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIRACC_H_
