// Listing a whole file in one call, for catalogues of many files: the file
// opened, its directory listed, every record's header pair read, and the
// file closed again.
#ifndef KVR_FILE_LISTING_H_
#define KVR_FILE_LISTING_H_

namespace kvr {

// What ended a listing (the public header's kvr_listing_stage).
enum ListingStage : int {
  kListed = 0,
  kListingOpen = 1,
  kListingDirectory = 2,
  kListingRoom = 3,
};

// The arrays a listing fills, capacity rows each, and what it found.
struct FileListing {
  int capacity = 0;
  int* entries = nullptr;       // 8 words a row: the directory entries
  int* headers = nullptr;       // 128 words a row: numeric header blocks
  int* text_headers = nullptr;  // 128 words a row: text header blocks
  int* statuses = nullptr;      // a word a row: its header pair's status
  int count = 0;   // rows listed (rows needed, for kListingRoom)
  int blocks = 0;  // whole blocks the file holds, at most INT_MAX
  int stage = kListed;
};

// Opens the existing file name under unit (as kvropo with file type 1,
// the record file service told that the reads are few and scattered),
// lists every record of its directory into entries, in record-number order,
// reads each listed record's header pair as kvrfuh does, and closes the
// file whatever happened after the open.  A header pair that cannot be read
// gives its row its status and the next rows are read all the same.  The
// returned status is the failed step's (listing.stage tells which) or kOk.
// The rows a listing needs are the record count, but no more than its
// directory blocks hold (which the open bounds by the file's size); more
// than capacity rows give kBadArgument at kListingRoom, count the rows
// needed, and no header is read.  Negative capacity, or a null array with
// capacity above 0: kBadArgument at kListed, nothing opened.
int ListFileWithHeaders(int unit, const char* name, FileListing& listing);

}  // namespace kvr

#endif  // KVR_FILE_LISTING_H_
