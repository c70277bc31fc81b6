// The directory scan: one pass over buffered directory blocks that serves a
// request at once (the matching entry, the free slot, the best-fitting
// deleted entry, the highest record number and the version bound).  The
// results accumulate from call to call, so that a directory read one block
// at a time gives what one call over the whole directory gives.
#ifndef KVR_DIRECTORY_LOCATE_H_
#define KVR_DIRECTORY_LOCATE_H_

namespace kvr {

// Operations.  Any code other than find and delete scans as an add.
inline constexpr int kOpFind = 1;
inline constexpr int kOpAdd = 2;
inline constexpr int kOpUpdate = 3;
inline constexpr int kOpDelete = 4;

// Search kinds.
inline constexpr int kByNumber = 1;
inline constexpr int kByKey = 2;            // both coordinates compared
inline constexpr int kByFirstCoordinate = 3;

// Modes: exact, highest (for an add: a new number), lowest.
inline constexpr int kModeExact = 1;
inline constexpr int kModeHighest = 2;
inline constexpr int kModeLowest = 3;

// Key classes: which coordinates an add or update by number compares.
inline constexpr int kNoKeyClass = 0;        // file types 2 and 6 to 10
inline constexpr int kFirstCoordinateClass = 1;  // file types 3 to 5
inline constexpr int kBothCoordinatesClass = 2;  // file type 1

inline constexpr int kKeyWords = 5;
// A key version that asks for the next version.
inline constexpr int kNextVersion = -1;
// The record number never given in file type 9.
inline constexpr int kSkippedNumberType9 = 10000;

// What is scanned and what is asked.
struct LocateRequest {
  int file_type = 0;
  int key_class = 0;
  int search_kind = 0;
  int operation = 0;
  int mode = 0;
  // buffered_blocks directory blocks of 128 words, in chain order.
  const int* directory = nullptr;
  int buffered_blocks = 0;
  int first_ordinal = 1;       // chain ordinal of the first buffered block
  int first_block_number = 3;  // its file block number
};

// The results.  The caller starts them once (Start) and passes them to
// every call of a directory scan.
struct LocateResults {
  int blocks_needed = 0;
  int record_number = 0;
  int key[kKeyWords] = {};
  int highest_number = 0;   // the lowest number for mode 3
  int version_bound = -1;   // the lowest version for mode 3
  int found_ordinal = 0;    // found position: 0 when none
  int found_block = 0;
  int found_slot = 0;       // found position, or the free slot
  int best_length = 0;      // block_count of the best fit, 0 when none
  int location[2] = {0, 0};  // first_block, block_count
  int rewrite_flag = 0;

  // The starting values of a scan in the given mode.
  void Start(int mode);
  // key takes the directory entry's key words: all of them, or only the
  // second coordinate (a search by the first coordinate alone).
  void TakeKeyOf(const int* entry, bool whole_key);
  // Whether the entry's key words equal key, word for word.
  bool HasKeyOf(const int* entry) const;
};

// Scans the buffered blocks.  Returns kOk, kNoRecord (find or delete:
// nothing matched; by key in modes 2 and 3: no candidate improved in this
// call) or kRecordExists (add by number: the number exists; location holds
// its place).
//
// A deleted entry whose storage would start in blocks 1 to 3 is never
// offered as a best fit, so a damaged entry cannot hand out the file
// header, text block or first directory block.
int Locate(const LocateRequest& request, LocateResults& results);

}  // namespace kvr

#endif  // KVR_DIRECTORY_LOCATE_H_
