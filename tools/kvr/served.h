// The records that a truncated function file still holds, as the handle
// interface serves them to a reader: those whose directory entry and blocks
// lie inside the file.  The fixed calls report such a file as truncated and
// serve nothing of it; kvr ls, find, show, cat and plot read it through
// this view, kvr rm and compact never do.
#ifndef KVR_TOOLS_KVR_SERVED_H_
#define KVR_TOOLS_KVR_SERVED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kvr_file.h"
#include "records.h"

namespace kvr::tool {

struct ServedRecords {
  std::vector<DirectoryRow> rows;  // in number order
  int64_t unreadable = 0;          // entries the header counts beyond rows
  std::string truncation;          // "the file is truncated at block N of M"
};

// The records that `file`, a function file, serves when it is truncated;
// nullptr for a file that holds every block its header counts.  Throws
// Error when the file cannot be opened for reading through a handle.
const ServedRecords* TruncatedRecords(const KvrFile& file);

// Says on stderr, once per file and run of kvr, how many entries of the
// truncated file cannot be read and that kvr salvage copies the rest: for
// a command that goes on with what is served.
void SayWhatIsServed(const KvrFile& file, const ServedRecords& served);

// The served row of record `number`, or nullptr.
const DirectoryRow* ServedRow(const ServedRecords& served, int number);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_SERVED_H_
