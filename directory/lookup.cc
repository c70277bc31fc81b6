// Directory lookup and listing.
#include "directory/lookup.h"
#include "directory/refresh.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "directory/dir_format.h"
#include "directory/dir_blocks.h"
#include "directory/diracc.h"
#include "host/array_memory.h"
#include "kvrlib.h"
#include "state/access.h"
#include "format/header_words.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// Where the listing takes header and directory from.
enum class Source {
  kImage,      // the image holds the directory
  kFileFill,   // the file, copying every block into the image on the way
  kFile,       // the file only
};

class Listing {
 public:
  Listing(int file_type, int unit, const int range[2], int& count,
          int& entry_words, int* list, int64_t capacity = -1)
      : ft_(file_type),
        unit_(unit),
        first_(range[0]),
        last_(range[1]),
        count_(count),
        entry_words_(entry_words),
        list_(list),
        capacity_(capacity) {}

  int Run() {
    count_ = 0;
    int st = Prepare();
    if (st != kOk) return st;
    const int records = W(hdr_, kHdrRecordCount);
    if (records <= 0) return kOk;
    entry_words_ = kRowWords;
    const bool whole = first_ == 0;
    if (!whole && (first_ < 0 || last_ < first_)) return kBadArgument;
    limit_ = whole ? records : int64_t{last_} - first_ + 1;
    if (capacity_ >= 0) limit_ = std::min(limit_, capacity_);
    if (!whole && source_ == Source::kFileFill) source_ = Source::kFile;
    st = Walk(whole);
    if (st != kOk) return st;
    // Rows taken in chain order are mostly in number order already; the
    // sort, stable, would leave them as they are.
    if (count_ > 0 && !RowsInOrder()) {
      int first_key = 0, last_key = 0;
      SortRows(count_, kRowWords, list_, 1, first_key, last_key);
    }
    if (source_ == Source::kFileFill) {
      SetImageAttribute(ft_, id_, kImgAttrLoaded, 1);  // its result is not used
    }
    return kOk;
  }

  // The header's record count and directory block count, from where the
  // listing would take them.
  int Size(int& records, int& directory_blocks) {
    const int st = Prepare();
    if (st != kOk) return st;
    records = W(hdr_, kHdrRecordCount);
    directory_blocks = W(hdr_, kHdrDirectoryBlocks);
    return kOk;
  }

 private:
  // The access check and the source of header and directory; hdr_ holds
  // the header afterwards.
  int Prepare() {
    int st = CheckAccess(ft_, unit_, Access::kRead);
    if (st != kOk) return st;
    RefreshIfChangedElsewhere(ft_, unit_);
    st = ImageIdOf(ft_, unit_, id_);
    if (st != kOk) return st;
    return OpenSource();
  }

  int OpenSource() {
    ImageView view;
    int st = FindImage(ft_, id_, view);
    int* image = view.header;
    int* dirs = view.dirs;
    if (st == kNoImageEntry) return kNoImageEntry;
    hdr_ = BlockBuffer(1);
    if (st == kOk) {
      source_ = Source::kImage;
      image_ = image;
      dirs_ = dirs;
      std::memcpy(hdr_, image, kBlockBytes);
      // The walk reads no further than the image reaches.
      int capacity = 0;
      st = ImageCapacity(ft_, id_, capacity);
      if (st != kOk) return st;
      if (W(hdr_, kHdrDirectoryBlocks) > capacity) return kImageTooSmall;
      return kOk;
    }
    source_ = Source::kFile;
    st = ReadBlock(unit_, kHeaderBlock, kBlockWords, hdr_);
    if (st != kOk) return st;
    if (image != nullptr) {  // image present, directory not loaded
      int capacity = 0;
      st = ImageCapacity(ft_, id_, capacity);
      if (st != kOk) return st;
      if (capacity >= W(hdr_, kHdrDirectoryBlocks)) {
        std::memcpy(image, hdr_, kBlockBytes);
        image_ = image;
        dirs_ = dirs;
        source_ = Source::kFileFill;
      }
    }
    return kOk;
  }

  // Follows the chain; kvrbf3 holds the last block visited afterwards, as
  // when every block passes through it.
  int Walk(bool whole) {
    const int* held = nullptr;
    const int st = WalkChain(whole, held);
    if (source_ == Source::kImage && held != nullptr)
      std::memcpy(BlockBuffer(3), held, kBlockBytes);
    return st;
  }

  // Follows the chain from block 3 for at most directory_blocks blocks;
  // directory blocks are appended at the end of the file, so a sound chain
  // climbs and stays within last_block.  held is the last block visited.
  int WalkChain(bool whole, const int*& held) {
    const int nblocks = W(hdr_, kHdrDirectoryBlocks);
    const int last_block = W(hdr_, kHdrLastBlock);
    int* buf = BlockBuffer(3);
    int block = kFirstDirectoryBlock;
    for (int m = 1; m <= nblocks; ++m) {
      const int st = Fetch(m, block, buf, &held);
      if (st != kOk) return st;
      TakeRows(held, whole);
      if (!whole && count_ >= limit_) return kOk;
      const int next = W(held, kDirNextBlock);
      if (m == nblocks) {
        return ChainEndSound(next, last_block) ? kOk : kTransferFailed;
      }
      if (next <= block || next > last_block) return kTransferFailed;
      block = next;
    }
    return nblocks < 1 ? kTransferFailed : kOk;
  }

  // The block of the chain at ordinal: read in the image where it is held
  // there, else read from the file into buf (and copied into the image
  // when the image is being filled).
  int Fetch(int ordinal, int block, int* buf, const int** out) {
    if (source_ == Source::kImage) {
      *out = InImage(ordinal);
      return kOk;
    }
    const int st = ReadDirectoryBlock(unit_, block, kBlockWords, buf);
    if (st != kOk) return st;
    if (source_ == Source::kFileFill)
      std::memcpy(InImage(ordinal), buf, kBlockBytes);
    *out = buf;
    return kOk;
  }

  int* InImage(int ordinal) const {
    return dirs_ + int64_t{ordinal - 1} * kBlockWords;
  }

  bool RowsInOrder() const {
    for (int64_t i = 1; i < count_; ++i) {
      if (list_[(i - 1) * kRowWords] > list_[i * kRowWords]) return false;
    }
    return true;
  }

  void TakeRows(const int* buf, bool whole) {
    for (int slot = 1; slot <= kEntriesPerBlock; ++slot) {
      if (count_ >= limit_) return;
      const int* e = buf + (slot - 1) * kEntryWords;
      const int rn = W(e, kEntryRecordNumber);
      if (rn <= 0) continue;
      if (!whole && (rn < first_ || rn > last_)) continue;
      std::memcpy(list_ + int64_t{count_} * kRowWords, e, kRowWords * 4);
      ++count_;
    }
  }

  int ft_;
  int unit_;
  int first_;
  int last_;
  int& count_;
  int& entry_words_;
  int* list_;
  ImageId id_;
  Source source_ = Source::kFile;
  int* hdr_ = nullptr;
  int* image_ = nullptr;
  int* dirs_ = nullptr;
  int64_t limit_ = 0;
  int64_t capacity_;
};

}  // namespace

int LookupRecord(int file_type, int unit, int lookup, int& record_number,
                 std::span<int, 5> key, std::span<int, 2> location) {
  if (lookup < kLookupNextNumber || lookup > kLookupByKey) return kBadArgument;
  if (lookup == kLookupByNumber && record_number <= 0) return kNoRecord;
  if (lookup == kLookupByKey && key[kKeyVersion - 1] < kLowestVersion)
    return kBadArgument;
  int st = CheckAccess(file_type, unit, Access::kRead);
  if (st != kOk) return st;

  DirectoryAccess a;
  a.file_type = file_type;
  a.unit = unit;
  a.operation = kOpFind;
  a.record_number = record_number;
  a.search_kind = kByNumber;
  a.mode = lookup == kLookupNextNumber ? kModeHighest : kModeExact;
  if (lookup == kLookupByKey) {
    for (int k = 0; k < kKeyWords; ++k) a.key[k] = key[k];
    a.search_kind = kByKey;
    const int v = key[kKeyVersion - 1];
    a.mode = v == kHighestVersion  ? kModeHighest
             : v == kLowestVersion ? kModeLowest
                                   : kModeExact;
  }
  const DirectoryAccess asked = a;
  st = AccessDirectory(a);
  // A reader's miss may come from a change that the header's words did not
  // show (two changes within the stamp's second): the directory is read
  // afresh once before the miss is believed.
  if (st == kNoRecord && ReloadForAReader(file_type, unit)) {
    a = asked;
    st = AccessDirectory(a);
  }
  location[0] = a.location[0];
  location[1] = a.location[1];
  if (lookup == kLookupNextNumber) {
    if (st == kNoRecord) {
      record_number = 1;
      return kOk;
    }
    if (st != kOk) return st;
    // No number follows the largest int.
    if (a.record_number == INT_MAX) return kBadArgument;
    record_number = a.record_number + 1;
    return kOk;
  }
  if (st != kOk) return st;
  record_number = a.record_number;
  for (int k = 0; k < kKeyWords; ++k) key[k] = a.key[k];
  return kOk;
}

// A reader's listing may meet a writer's change half made; it is read
// again.
int ListDirectory(int file_type, int unit, const int range[2], int& count,
                  int& entry_words, int* list, int64_t capacity) {
  int tries = 0;
  for (;;) {
    const int st =
        Listing(file_type, unit, range, count, entry_words, list, capacity)
            .Run();
    if (!ReadAgainForAReader(file_type, unit, st, tries)) return st;
  }
}

int DirectorySize(int file_type, int unit, int& records,
                  int& directory_blocks) {
  const int range[2] = {0, 0};
  int count = 0, entry_words = 0, tries = 0;
  for (;;) {
    const int st = Listing(file_type, unit, range, count, entry_words, nullptr)
                       .Size(records, directory_blocks);
    if (!ReadAgainForAReader(file_type, unit, st, tries)) return st;
  }
}

void SortRows(int row_count, int row_length, int* rows, int key_column,
              int& first_key, int& last_key) {
  if (row_count < 1 || row_length < 1 || key_column < 1 ||
      key_column > row_length)
    return;
  sort_index(rows, row_count, row_length, row_count, key_column, 1);
  first_key = rows[key_column - 1];
  last_key = rows[int64_t{row_count - 1} * row_length + key_column - 1];
}

}  // namespace kvr

extern "C" {

void kvrloc(int* file_type, int* unit, int* lookup, int* record_number,
            int* record_key, int* location, int* status) {
  *status = kvr::LookupRecord(*file_type, *unit, *lookup, *record_number,
                              std::span<int, 5>(record_key, 5),
                              std::span<int, 2>(location, 2));
}

void kvrdir(int* file_type, int* unit, int* number_range, int* count,
            int* entry_words, int* list, int* status) {
  *status = kvr::ListDirectory(*file_type, *unit, number_range, *count,
                               *entry_words, list);
}

void dirsrt(int* row_count, int* row_length, int* rows, int* key_column,
            int* first_key, int* last_key) {
  kvr::SortRows(*row_count, *row_length, rows, *key_column, *first_key,
                *last_key);
}

}  // extern "C"
