// What a directory access does about other opens of its file: a reader's
// find that met a writer's change half made is asked again, and a deleted
// entry's blocks are not reused while another open may be reading them.
#ifndef KVR_DIRECTORY_READERS_H_
#define KVR_DIRECTORY_READERS_H_

#include "directory/diracc.h"
#include "directory/locate.h"
#include "directory/refresh.h"

namespace kvr {

// Serves request through serve, first bringing the unit's image up to date
// with the file; a find that fails in a way a writer's change half made
// explains (ReadAgainForAReader) is served again as it was first asked.
// Returns the status of the last serve.
template <typename Serve>
int ServeForAReader(DirectoryAccess& request, Serve serve) {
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

// Whether another open of unit's file holds the reading lock.  A batch asks
// once: it deletes nothing, so an answer of no holds for every deleted entry
// its adds meet, and an answer of yes only keeps blocks from being reused.
bool ReaderElsewhere(int unit, DirectoryBatch* batch);

}  // namespace kvr

#endif  // KVR_DIRECTORY_READERS_H_
