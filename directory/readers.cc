// Directory access beside other opens of the file.
#include "directory/readers.h"

#include "directory/dir_batch.h"
#include "directory/locate.h"
#include "directory/refresh.h"
#include "host/record_files.h"

namespace kvr {

int ServeForAReader(DirectoryAccess& request,
                    int (*serve)(DirectoryAccess& request)) {
  const DirectoryAccess asked = request;
  int tries = 0;
  for (;;) {
    RefreshIfChangedElsewhere(request.file_type, request.unit);
    const int status = serve(request);
    if (request.operation != kOpFind || asked.operation != kOpFind ||
        !ReadAgainForAReader(request.file_type, request.unit, status, tries)) {
      return status;
    }
    request = asked;
  }
}

bool ReaderElsewhere(int unit, DirectoryBatch* batch) {
  if (batch != nullptr && batch->readers_elsewhere >= 0)
    return batch->readers_elsewhere == 1;
  const bool readers = recfile_reader_elsewhere(unit);
  if (batch != nullptr) batch->readers_elsewhere = readers ? 1 : 0;
  return readers;
}

}  // namespace kvr
