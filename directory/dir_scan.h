// The search of one directory access: the chain read one block at a time
// into the single buffer, stopping where the request is answered, or the
// memory image (loaded first when it is not, every next-block word checked)
// answered by the directory's index or by one scan of the whole image.
#ifndef KVR_DIRECTORY_DIR_SCAN_H_
#define KVR_DIRECTORY_DIR_SCAN_H_

#include "directory/diracc.h"
#include "directory/dir_image.h"
#include "directory/locate.h"
#include "format/header_words.h"
#include "state/status.h"

namespace kvr {

// What the search found, and where the chain ends.
struct ScanPosition {
  LocateResults rs;     // in: the request's number, key and blocks needed
  int status = kOk;     // Locate's status
  int nblocks = 0;      // the chain's length, as the header counts it
  int single_block = 0;  // the block held in the single buffer
  int* last_dir = nullptr;  // the last chain block looked at and its number
  int last_dir_block = kFirstDirectoryBlock;
};

// Searches the directory that im holds for request a.  Statuses: kOk;
// kTransferFailed a directory block could not be read or the chain is
// damaged (a next-block word that does not climb, or that passes the last
// block); kImageTooSmall the header counts more chain blocks than the image
// holds; statuses of the image routines.
int ScanDirectory(const DirectoryAccess& a, DirectoryImage& im,
                  ScanPosition& at);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_SCAN_H_
