// Directory entry access.
//
// The header and the directory come from the file's memory image when it
// holds them (one scan of every block, no directory block read), or from
// the file one block at a time.  Every change is written through at once:
// the directory block touched, then the header block with a fresh change
// stamp.  When a call fails after it has begun to change the image, the
// image is marked as not loaded, so that the next call reads header and
// directory again from the file instead of trusting a half-changed copy.
//
// With the image, the directory's index beside it answers what the scan of
// the whole image would report, and every entry the call changes is passed
// on to it; the scan serves whatever the index does not answer.
#include "directory/diracc.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "blocks/images.h"
#include "blocks/words.h"
#include "directory/dir_format.h"
#include "directory/dir_index.h"
#include "directory/locate.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "blocks/header_words.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// Image requests and the directory-loaded attribute.
constexpr int kAttrSet = 2;
constexpr int kAttrLoaded = 1;
constexpr int kImageGrowth = 5;  // spare directory blocks when an image grows

int KeyClassOf(int file_type) {
  if (file_type == 1) return kBothCoordinatesClass;
  if (file_type >= 3 && file_type <= 5) return kFirstCoordinateClass;
  return kNoKeyClass;
}

void FillEntry(int* e, int number, int first, int count, const int* key) {
  W(e, kEntryRecordNumber) = number;
  W(e, kEntryFirstBlock) = first;
  W(e, kEntryBlockCount) = count;
  for (int k = 1; k <= kKeyWords; ++k) W(e, kEntryNode1 + k - 1) = key[k - 1];
}

// The set and measurement numbers of a record being placed, worked out
// before anything changes and applied once its space is written.
struct Numbering {
  bool header = false;
  int set = 0;
  int measurement = 0;
  int highest_set = 0;
  int highest_measurement = 0;
  bool new_row = false;
  int row[3] = {0, 0, 0};
};

class DirectoryRun {
 public:
  explicit DirectoryRun(DirectoryAccess& a) : a_(a) {}

  int Run() {
    rs_.Start(a_.mode);
    rs_.blocks_needed = a_.blocks_needed;
    rs_.record_number = a_.record_number;
    std::memcpy(rs_.key, a_.key, sizeof rs_.key);
    const int status = Body();
    if (status != kOk && image_touched_) MarkUnloaded();
    if (index_ != nullptr && (!image_ || !index_->Sync(hdr_)))
      DropIndex();
    a_.blocks_needed = rs_.blocks_needed;
    a_.record_number = rs_.record_number;
    std::memcpy(a_.key, rs_.key, sizeof a_.key);
    a_.location[0] = rs_.location[0];
    a_.location[1] = rs_.location[1];
    LastBlockCount() = a_.location[1];
    return status;
  }

 private:
  int Body() {
    if (a_.file_type < 1 || a_.file_type > kFileTypes) return kBadArgument;
    if (!FindFamily() && a_.blocks_needed < 0) return kBadArgument;
    int st = OpenBuffers();
    if (st != kOk) return st;
    if (!HeaderSound()) return kTransferFailed;
    if (W(hdr_, kHdrRecordCount) == 0) {
      if (image_ && LastBlock() == kFirstDirectoryBlock) {
        st = SetLoaded(1);
        if (st != kOk) return st;
        loaded_ = true;
      }
      if (FindFamily()) return kNoRecord;
      if (LastBlock() == kFirstDirectoryBlock) return PlaceInEmptyFile();
    }
    st = Scan();
    if (st != kOk) return st;
    return Complete();
  }

  bool FindFamily() const {
    return a_.operation == kOpFind || a_.operation == kOpDelete;
  }

  int& LastBlock() { return W(hdr_, kHdrLastBlock); }
  int& DirBlocks() { return W(hdr_, kHdrDirectoryBlocks); }

  // --- Buffers. -----------------------------------------------------------

  int OpenBuffers() {
    int st = kOk;
    autgid(&a_.file_type, &a_.unit, id_, &st);
    if (st != kOk) return st;
    int* image = nullptr;
    int* dirs = nullptr;
    autoff(&a_.file_type, id_, &image, &dirs, &st);
    if (st == kNoImageEntry) return kNoImageEntry;
    if (st == kOk || st == kDirectoryNotLoaded) {
      image_ = true;
      loaded_ = st == kOk;
      hdr_ = image;
      dirs_ = dirs;
      int op = kImgCapacity;
      autmem(&op, &a_.file_type, id_, &capacity_, &st);
      if (st != kOk) return st;
    } else {
      hdr_ = kvrhof;
      dirs_ = kvrdof;
      if (hdr_ == nullptr || dirs_ == nullptr) return kImageTableFailed;
    }
    if (!loaded_) {
      int block = kHeaderBlock, n = kBlockWords;
      rdblk(&a_.unit, &block, &n, hdr_, &st);
      if (st != kOk) return kTransferFailed;
    }
    return kOk;
  }

  // The counters that place blocks must describe a possible file.
  bool HeaderSound() {
    const int last = LastBlock();
    const int dirs = DirBlocks();
    return last >= kFirstDirectoryBlock && dirs >= 1 &&
           dirs <= last - kFirstDirectoryBlock + 1;
  }

  // The image's index goes with any change of the attribute.
  int SetLoaded(int value) {
    DropIndex();
    int op = kAttrSet, attr = kAttrLoaded, st = kOk;
    autmac(&op, &attr, &a_.file_type, id_, &value, &st);
    return st;
  }

  void MarkUnloaded() {
    DropIndex();
    if (image_ || image_dropped_) SetLoaded(0);
  }

  void DropIndex() {
    index_ = nullptr;
    DropDirectoryIndex(id_);
  }

  // An entry of the image was changed from old (8 words): the index
  // follows, or is dropped when it cannot.
  void NoteChanged(int ordinal, int slot, const int* old) {
    if (index_ != nullptr && !index_->EntryChanged(dirs_, ordinal, slot, old))
      DropIndex();
  }

  int ReadDir(int block, int* buf) {
    int n = kBlockWords, st = kOk;
    rddir(&a_.unit, &block, &n, buf, &st);
    return st == kOk ? kOk : kTransferFailed;
  }

  int WriteDir(int block, int* buf) {
    int n = kBlockWords, st = kOk;
    wtdir(&a_.unit, &block, &n, buf, &st);
    return st == kOk ? kOk : kDirectoryWriteFailed;
  }

  // A next-block word of a sound chain: directory blocks are appended at
  // the end of the file, so the chain climbs, and stays within last_block.
  bool NextSound(int block, int next) {
    return next > block && next <= LastBlock();
  }

  // Checks the chain words of the n blocks held from buf on.
  bool ChainSound(const int* buf, int n) {
    int block = kFirstDirectoryBlock;
    for (int i = 1; i <= n; ++i) {
      const int next = W(buf + int64_t{i - 1} * kBlockWords, kDirNextBlock);
      if (i == n) return ChainEndSound(next, LastBlock());
      if (!NextSound(block, next)) return false;
      block = next;
    }
    return true;
  }

  // --- Scan. --------------------------------------------------------------

  LocateRequest Request(const int* buf, int n, int ordinal, int block) const {
    LocateRequest rq;
    rq.file_type = a_.file_type;
    rq.key_class = KeyClassOf(a_.file_type);
    rq.search_kind = a_.search_kind;
    rq.operation = a_.operation;
    rq.mode = a_.mode;
    rq.directory = buf;
    rq.buffered_blocks = n;
    rq.first_ordinal = ordinal;
    rq.first_block_number = block;
    return rq;
  }

  int Scan() {
    nblocks_ = DirBlocks();
    if (image_) return ScanImage();
    int block = kFirstDirectoryBlock;
    for (int m = 1; m <= nblocks_; ++m) {
      if (ReadDir(block, dirs_) != kOk) return kTransferFailed;
      dof_block_ = block;
      last_dir_ = dirs_;
      last_dir_block_ = block;
      scan_status_ = Locate(Request(dirs_, 1, m, block), rs_);
      if (ScanDone()) return kOk;
      const int next = W(dirs_, kDirNextBlock);
      if (m == nblocks_) {
        return ChainEndSound(next, LastBlock()) ? kOk : kTransferFailed;
      }
      if (!NextSound(block, next)) return kTransferFailed;
      block = next;
    }
    return kOk;
  }

  int ScanImage() {
    if (nblocks_ > capacity_) return kImageTooSmall;
    if (!loaded_) {
      const int st = LoadImage();
      if (st != kOk) return st;
    } else {
      // A current index stands for a chain found sound when it was made
      // and kept so by every change since.
      index_ = CurrentDirectoryIndex(id_, hdr_);
      if (index_ == nullptr && !ChainSound(dirs_, nblocks_))
        return kTransferFailed;
    }
    if (index_ == nullptr) index_ = MakeDirectoryIndex(id_, hdr_, dirs_);
    const LocateRequest rq = Request(dirs_, nblocks_, 1, kFirstDirectoryBlock);
    DirectoryIndex::Reply reply = DirectoryIndex::Reply::kScan;
    if (index_ != nullptr) reply = index_->Answer(rq, rs_, scan_status_);
    if (reply == DirectoryIndex::Reply::kUntrusted) {
      DropIndex();
      if (!ChainSound(dirs_, nblocks_)) return kTransferFailed;
    }
    if (reply != DirectoryIndex::Reply::kAnswered)
      scan_status_ = Locate(rq, rs_);
    last_dir_ = ChainBlock(nblocks_);
    last_dir_block_ = nblocks_ == 1
                          ? kFirstDirectoryBlock
                          : W(ChainBlock(nblocks_ - 1), kDirNextBlock);
    return kOk;
  }

  // Reads the chain into the image, checking every next-block word.
  int LoadImage() {
    const int st = SetLoaded(1);
    if (st != kOk) return st;
    image_touched_ = true;
    int block = kFirstDirectoryBlock;
    for (int i = 1; i <= nblocks_; ++i) {
      int* buf = ChainBlock(i);
      if (ReadDir(block, buf) != kOk) return kTransferFailed;
      const int next = W(buf, kDirNextBlock);
      if (i == nblocks_) {
        if (!ChainEndSound(next, LastBlock())) return kTransferFailed;
      } else {
        if (!NextSound(block, next)) return kTransferFailed;
        block = next;
      }
    }
    // The image now holds header and directory as the file does: a request
    // that then finds nothing, or a number that exists, leaves it loaded.
    loaded_ = true;
    image_touched_ = false;
    return kOk;
  }

  // The scan read one block at a time may stop early.
  bool ScanDone() const {
    if (scan_status_ == kRecordExists) return true;
    switch (a_.operation) {
      case kOpFind:
        return a_.mode == kModeExact && scan_status_ == kOk;
      case kOpUpdate:
        return rs_.location[0] != 0 && rs_.rewrite_flag == 0;
      case kOpDelete:
        return a_.mode == kModeExact && rs_.found_ordinal != 0;
      default:
        return false;
    }
  }

  int* ChainBlock(int ordinal) {
    return dirs_ + int64_t{ordinal - 1} * kBlockWords;
  }

  // The directory block of the found position, in the image or read again
  // into the single buffer unless it is the block still there.
  int FoundBlock(int** blk) {
    if (image_) {
      *blk = ChainBlock(rs_.found_ordinal);
      return kOk;
    }
    if (dof_block_ != rs_.found_block) {
      if (ReadDir(rs_.found_block, dirs_) != kOk) return kTransferFailed;
      dof_block_ = rs_.found_block;
    }
    *blk = dirs_;
    return kOk;
  }

  int* FoundEntry(int* blk) const {
    return blk + (rs_.found_slot - 1) * kEntryWords;
  }

  // The new directory block, with the record in its slot 1, is in the
  // image at the end of the chain.
  void NoteAppended(int block) {
    try {
      index_->BlockAppended(block);
    } catch (const std::bad_alloc&) {
      DropIndex();
      return;
    }
    const int never_used[kEntryWords] = {};
    NoteChanged(DirBlocks(), 1, never_used);
  }

  void NoteFoundChanged(const int* old) {
    if (image_) NoteChanged(rs_.found_ordinal, rs_.found_slot, old);
  }

  // --- Completion. --------------------------------------------------------

  int Complete() {
    switch (a_.operation) {
      case kOpFind:
        return rs_.location[0] == 0 ? kNoRecord : kOk;
      case kOpAdd:
        return Place();
      case kOpUpdate:
        return rs_.location[0] == 0 ? Place() : Update();
      case kOpDelete:
        return Delete();
      default:
        return scan_status_;
    }
  }

  // The next version among records with the same coordinates.
  int64_t NextVersion() const {
    return rs_.version_bound == -1 ? 1 : int64_t{rs_.version_bound} + 1;
  }

  int Update() {
    // A stored record that starts in blocks 1 to 3 is damaged; writing into
    // it would overwrite the file header, text block or directory.
    if (rs_.location[0] <= kFirstDirectoryBlock) return kRefused;
    int64_t version = rs_.key[kKeyVersion - 1];
    int* blk = nullptr;
    if (rs_.rewrite_flag != 0) {
      if (FoundBlock(&blk) != kOk) return kTransferFailed;
      // The entry may not claim blocks that its neighbours own.
      if (rs_.blocks_needed > W(FoundEntry(blk), kEntryBlockCount))
        return kRefused;
      if (version == kNextVersion) version = NextVersion();
      if (version > INT_MAX) return kBadArgument;
    }
    if (a_.check_update != nullptr) {
      const int st = a_.check_update(a_.check_context, rs_.location);
      if (st != kOk) return st;
    }
    if (rs_.rewrite_flag != 0) {
      rs_.key[kKeyVersion - 1] = static_cast<int>(version);
      if (RefillFoundEntry(blk) != kOk) return kDirectoryWriteFailed;
    }
    return Stamp();
  }

  int Delete() {
    if (rs_.found_ordinal == 0) return kNoRecord;
    int* blk = nullptr;
    if (FoundBlock(&blk) != kOk) return kTransferFailed;
    int* e = FoundEntry(blk);
    rs_.record_number = W(e, kEntryRecordNumber);
    rs_.TakeKeyOf(e, /*whole_key=*/true);
    image_touched_ = image_;
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    W(e, kEntryRecordNumber) = -W(e, kEntryRecordNumber);
    NoteFoundChanged(old);
    if (WriteDir(rs_.found_block, blk) != kOk) return kDirectoryWriteFailed;
    int& count = W(hdr_, kHdrRecordCount);
    if (count > INT_MIN) count -= 1;
    if (count == 0) {
      if (KeepsMeasurements(a_.file_type) == 1)
        W(hdr_, kHdrHighestMeasurement) = 0;
      if (KeepsSets(a_.file_type) == 1) W(hdr_, kHdrHighestSet) = 0;
    }
    return Stamp();
  }

  // --- Placement. ---------------------------------------------------------

  int PlaceInEmptyFile() {
    std::memset(dirs_, 0, kBlockBytes);
    rs_.found_slot = 1;
    nblocks_ = 1;
    last_dir_ = dirs_;
    last_dir_block_ = kFirstDirectoryBlock;
    dof_block_ = kFirstDirectoryBlock;
    image_touched_ = image_;
    return Place();
  }

  int Place() {
    if (scan_status_ == kRecordExists) return kRecordExists;
    a_.operation = kOpAdd;
    int64_t number = rs_.record_number;
    if (a_.search_kind != kByNumber || a_.mode == kModeHighest) {
      number = int64_t{rs_.highest_number} + 1;
      if (a_.file_type == 9 && number == kSkippedNumberType9) number += 1;
    }
    int64_t version = rs_.key[kKeyVersion - 1];
    if ((a_.search_kind != kByNumber && a_.mode == kModeHighest) ||
        version == kNextVersion)
      version = NextVersion();
    if (number <= 0 || number > INT_MAX || version > INT_MAX)
      return kBadArgument;
    Numbering plan;
    if (!PlanNumbering(plan)) return kBadArgument;
    rs_.record_number = static_cast<int>(number);
    rs_.key[kKeyVersion - 1] = static_cast<int>(version);

    int st;
    if (rs_.found_ordinal != 0) {
      st = Reuse();
    } else if (rs_.found_slot != 0) {
      st = UseFreeSlot();
    } else {
      st = AppendDirectoryBlock();
    }
    if (st != kOk) return st;
    ApplyNumbering(plan);
    if (W(hdr_, kHdrRecordCount) < INT_MAX) W(hdr_, kHdrRecordCount) += 1;
    st = Stamp();
    return st != kOk ? st : deferred_status_;
  }

  // Works out words 124 and 125 of the record header and the header's
  // highest numbers.  False when a new set number would leave the int
  // range.
  bool PlanNumbering(Numbering& p) {
    const int t = a_.file_type;
    p.highest_set = W(hdr_, kHdrHighestSet);
    p.highest_measurement = W(hdr_, kHdrHighestMeasurement);
    if (a_.record_header == nullptr) return true;
    p.header = true;
    p.set = W(a_.record_header, kRecSet);
    p.measurement = W(a_.record_header, kRecMeasurement);
    if ((t == 1 || t == 4) && KeepsSets(t) == 1) {
      if (FixedSetFlag(t) == 1) {
        p.set = FixedSetNumber(t);
      } else if (p.set > 0) {
        const int* row = RenumberRow(t);
        if (row[0] == a_.unit && row[1] == p.set) {
          p.set = row[2];
        } else {
          if (p.highest_set == INT_MAX) return false;
          p.new_row = true;
          p.row[0] = a_.unit;
          p.row[1] = p.set;
          p.row[2] = p.highest_set + 1;
          p.set = p.highest_set + 1;
        }
      }
      if (p.set > 0 && p.set > p.highest_set) p.highest_set = p.set;
    }
    if (KeepsMeasurements(t) == 1 && KeepsGivenMeasurement(t) == 0)
      p.measurement = 0;
    if (p.measurement > 0 && KeepsMeasurements(t) == 1 &&
        p.measurement > p.highest_measurement)
      p.highest_measurement = p.measurement;
    return true;
  }

  void ApplyNumbering(const Numbering& p) {
    if (p.header) {
      W(a_.record_header, kRecSet) = p.set;
      W(a_.record_header, kRecMeasurement) = p.measurement;
    }
    if (p.new_row) {
      int* row = RenumberRow(a_.file_type);
      row[0] = p.row[0];
      row[1] = p.row[1];
      row[2] = p.row[2];
    }
    W(hdr_, kHdrHighestSet) = p.highest_set;
    W(hdr_, kHdrHighestMeasurement) = p.highest_measurement;
  }

  // a. The best-fitting deleted entry takes the record; its first block
  // stays.
  int Reuse() {
    int* blk = nullptr;
    if (FoundBlock(&blk) != kOk) return kTransferFailed;
    return RefillFoundEntry(blk);
  }

  // The found entry, in blk, takes the record number, block count and key of
  // the request; its first block stays.  Its directory block is written
  // through and location names the record's blocks.
  int RefillFoundEntry(int* blk) {
    int* e = FoundEntry(blk);
    const int first = W(e, kEntryFirstBlock);
    image_touched_ = image_;
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    FillEntry(e, rs_.record_number, first, rs_.blocks_needed, rs_.key);
    NoteFoundChanged(old);
    rs_.location[0] = first;
    rs_.location[1] = rs_.blocks_needed;
    return WriteDir(rs_.found_block, blk);
  }

  int Extend(int count) {
    int* fill = BlockBuffer(3);
    std::memset(fill, 0, kBlockBytes);
    const int st = recfile_extend(fill, a_.unit, LastBlock(), kBlockWords,
                                  count);
    return st == 0 ? kOk : kDirectoryWriteFailed;
  }

  // New blocks go after the end of the file.  In a sound file that is
  // last_block; an add that ended between extending the file and writing
  // the header leaves the file longer, and its directory entry may already
  // claim the blocks past last_block: handing them out again would let a
  // later record share them.
  void CoverFileEnd() {
    long long blocks = 0;
    if (recfile_size(a_.unit, kBlockWords, &blocks) != 0) return;
    if (blocks > LastBlock() && blocks <= INT_MAX) {
      image_touched_ = image_;
      LastBlock() = static_cast<int>(blocks);
    }
  }

  // b. A never-used entry of the last directory block; the record's blocks
  // are added after last_block.
  int UseFreeSlot() {
    int* e = last_dir_ + (rs_.found_slot - 1) * kEntryWords;
    // A never-used entry found before the last block: the chain is damaged.
    if (W(e, kEntryRecordNumber) != 0) return kTransferFailed;
    CoverFileEnd();
    const int64_t first = int64_t{LastBlock()} + 1;
    if (first + rs_.blocks_needed - 1 > INT_MAX) return kDirectoryWriteFailed;
    int st = Extend(rs_.blocks_needed);
    if (st != kOk) return st;
    image_touched_ = image_;
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    FillEntry(e, rs_.record_number, static_cast<int>(first),
              rs_.blocks_needed, rs_.key);
    if (image_) NoteChanged(nblocks_, rs_.found_slot, old);
    rs_.location[0] = static_cast<int>(first);
    rs_.location[1] = rs_.blocks_needed;
    st = WriteDir(last_dir_block_, last_dir_);
    if (st != kOk) return st;
    LastBlock() += rs_.blocks_needed;
    return kOk;
  }

  // c. The last directory block is full: a new one is added at the end of
  // the file with the record's blocks after it, and linked from the last.
  int AppendDirectoryBlock() {
    CoverFileEnd();
    const int64_t block = int64_t{LastBlock()} + 1;
    if (block + rs_.blocks_needed > INT_MAX) return kDirectoryWriteFailed;
    int st = Extend(rs_.blocks_needed + 1);
    if (st != kOk) return st;
    int* fresh = BlockBuffer(3);
    std::memset(fresh, 0, kBlockBytes);
    FillEntry(fresh, rs_.record_number, static_cast<int>(block + 1),
              rs_.blocks_needed, rs_.key);
    rs_.location[0] = static_cast<int>(block + 1);
    rs_.location[1] = rs_.blocks_needed;
    st = WriteDir(static_cast<int>(block), fresh);
    if (st != kOk) return st;
    image_touched_ = image_;
    LastBlock() += 1;
    DirBlocks() += 1;
    W(last_dir_, kDirNextBlock) = static_cast<int>(block);
    st = WriteDir(last_dir_block_, last_dir_);
    if (st != kOk) return st;
    if (image_) HoldNewBlockInImage(fresh);
    if (image_ && index_ != nullptr) NoteAppended(static_cast<int>(block));
    LastBlock() += rs_.blocks_needed;
    return kOk;
  }

  // Copies the new directory block into the image, growing the image when
  // it is full.  When growing fails the call goes on with the header in
  // the single buffer and the image marked as not loaded; the block is
  // already in the file, so the header is still completed and written.
  // Only a shortage of memory is not reported.
  void HoldNewBlockInImage(const int* fresh) {
    const int n = DirBlocks();
    if (capacity_ < n) {
      int op = kImgResize, size = n + kImageGrowth, st = kOk;
      autmem(&op, &a_.file_type, id_, &size, &st);
      if (st == kOk) {
        int* image = nullptr;
        int* dirs = nullptr;
        int st2 = kOk;
        autoff(&a_.file_type, id_, &image, &dirs, &st2);
        if (st2 == kOk || st2 == kDirectoryNotLoaded) {
          hdr_ = image;
          dirs_ = dirs;
          capacity_ = size;
        } else {
          st = st2;
        }
      }
      if (st != kOk) {
        std::memcpy(kvrhof, hdr_, kBlockBytes);
        hdr_ = kvrhof;
        image_ = false;
        image_dropped_ = true;
        SetLoaded(0);
        if (st != kNoImageMemory) deferred_status_ = st;
        return;
      }
    }
    std::memcpy(ChainBlock(n), fresh, kBlockBytes);
  }

  int Stamp() {
    image_touched_ = image_touched_ || image_;
    dtget4(&W(hdr_, kHdrChangeDate), &W(hdr_, kHdrChangeTime));
    int block = kHeaderBlock, n = kBlockWords, st = kOk;
    wtblk(&a_.unit, &block, &n, hdr_, &st);
    return st == kOk ? kOk : kDirectoryWriteFailed;
  }

  DirectoryAccess& a_;
  LocateResults rs_;
  DirectoryIndex* index_ = nullptr;  // the image's index, when current
  int scan_status_ = kOk;
  int id_[2] = {0, 0};
  bool image_ = false;          // header and directory live in the image
  bool image_dropped_ = false;  // the image was given up during the call
  bool image_touched_ = false;  // the image was changed during the call
  bool loaded_ = false;
  int* hdr_ = nullptr;
  int* dirs_ = nullptr;
  int capacity_ = 1;
  int nblocks_ = 0;
  int dof_block_ = 0;           // block held in the single buffer
  int* last_dir_ = nullptr;     // the last chain block and its number
  int last_dir_block_ = kFirstDirectoryBlock;
  int deferred_status_ = kOk;
};

}  // namespace

int AccessDirectory(DirectoryAccess& request) {
  return DirectoryRun(request).Run();
}

}  // namespace kvr

extern "C" {

void diracc(int* file_type, int* unit, int* search_kind, int* operation,
            int* mode, int* blocks_needed, int* record_number,
            int* record_key, int* location, int* record_header,
            int* /*reserved*/, int* status) {
  kvr::DirectoryAccess a;
  a.file_type = *file_type;
  a.unit = *unit;
  a.search_kind = *search_kind;
  a.operation = *operation;
  a.mode = *mode;
  a.blocks_needed = *blocks_needed;
  a.record_number = *record_number;
  for (int k = 0; k < kvr::kKeyWords; ++k) a.key[k] = record_key[k];
  a.record_header = record_header;
  *status = kvr::AccessDirectory(a);
  *operation = a.operation;
  *blocks_needed = a.blocks_needed;
  *record_number = a.record_number;
  for (int k = 0; k < kvr::kKeyWords; ++k) record_key[k] = a.key[k];
  location[0] = a.location[0];
  location[1] = a.location[1];
}

}  // extern "C"
