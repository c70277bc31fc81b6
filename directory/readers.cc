// Directory access beside other opens of the file.
#include "directory/readers.h"

#include "directory/dir_batch.h"
#include "host/record_files.h"

namespace kvr {

bool ReaderElsewhere(int unit, DirectoryBatch* batch) {
  if (batch != nullptr && batch->readers_elsewhere >= 0)
    return batch->readers_elsewhere == 1;
  const bool readers = recfile_reader_elsewhere(unit);
  if (batch != nullptr) batch->readers_elsewhere = readers ? 1 : 0;
  return readers;
}

}  // namespace kvr
