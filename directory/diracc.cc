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

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "format/header_words.h"
#include "blocks/images.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "directory/dir_blocks.h"
#include "directory/dir_format.h"
#include "directory/dir_index.h"
#include "directory/locate.h"
#include "directory/refresh.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "time/date_text.h"

namespace kvr {
namespace {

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
    int status = Body();
    if (status != kOk && image_touched_) MarkUnloaded();
    if (a_.batch != nullptr) {
      if (image_dropped_) a_.batch->broken = true;
      if (a_.batch->broken && status == kOk) status = kNoImageMemory;
      if (status == kOk) a_.batch->planned += 1;
    }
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
    if (a_.batch != nullptr && a_.batch->planned == 0)
      a_.batch->start_blocks = DirBlocks();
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

  ImageId Id() const { return ImageId{id_[0], id_[1]}; }

  int OpenBuffers() {
    ImageId id;
    int st = ImageIdOf(a_.file_type, a_.unit, id);
    if (st != kOk) return st;
    id_[0] = id.unit;
    id_[1] = id.second;
    ImageView view;
    st = FindImage(a_.file_type, id, view);
    if (st == kNoImageEntry) return kNoImageEntry;
    if (st == kOk || st == kDirectoryNotLoaded) {
      image_ = true;
      loaded_ = st == kOk;
      hdr_ = view.header;
      dirs_ = view.dirs;
      st = ImageCapacity(a_.file_type, id, capacity_);
      if (st != kOk) return st;
    } else {
      if (a_.batch != nullptr) {
        a_.batch->broken = true;
        return kImageTooSmall;
      }
      hdr_ = kvrhof;
      dirs_ = kvrdof;
      if (hdr_ == nullptr || dirs_ == nullptr) return kImageTableFailed;
    }
    if (!loaded_ && ReadBlock(a_.unit, kHeaderBlock, kBlockWords, hdr_) != kOk)
      return kTransferFailed;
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
    return SetImageAttribute(a_.file_type, Id(), kImgAttrLoaded, value);
  }

  void MarkUnloaded() {
    if (a_.batch != nullptr) a_.batch->broken = true;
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
    return ReadDirectoryBlock(a_.unit, block, kBlockWords, buf) == kOk
               ? kOk
               : kTransferFailed;
  }

  int WriteDir(int block, int* buf) {
    if (a_.batch != nullptr) {
      NoteBatchChange(buf);
      return kOk;
    }
    return WriteDirectoryBlock(a_.unit, block, kBlockWords, buf) == kOk
               ? kOk
               : kDirectoryWriteFailed;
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
      RefillFoundEntry(blk);
    }
    if (a_.write_record != nullptr) {
      RecordPlacement p = Placement();
      p.stored = true;
      const int st = a_.write_record(a_.write_context, p);
      if (st != kOk) return st;
    }
    CountAfterChange(0);
    return Commit();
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
    Pend(rs_.found_block, blk);
    CountAfterChange(-1);
    const int count = W(hdr_, kHdrRecordCount);
    if (count == 0) {
      if (KeepsMeasurements(a_.file_type) == 1)
        W(hdr_, kHdrHighestMeasurement) = 0;
      if (KeepsSets(a_.file_type) == 1) W(hdr_, kHdrHighestSet) = 0;
    }
    return Commit();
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

    // The record's header takes its numbers before it is written; they are
    // put back when the entry does not reach the file.
    const Numbering before = Current();
    ApplyNumbering(plan);
    int st;
    if (rs_.found_ordinal != 0 && MayReuse()) {
      st = Reuse();
    } else if (rs_.found_slot != 0) {
      st = UseFreeSlot();
    } else {
      st = AppendDirectoryBlock();
    }
    if (st == kOk) {
      CountAfterChange(+1);
      st = Commit();
    }
    if (st != kOk) {
      if (!entry_landed_) ApplyNumbering(before);
      return st;
    }
    return deferred_status_;
  }

  // The header's record count after an add (+1), a delete (-1) or an
  // update (0).  Through the image it is what the directory holds in use
  // (told by the index, or counted in the image): a change cut off between
  // its directory block and its header leaves the count wrong, one short
  // after an add (listings, written up to the count, would leave the last
  // entries out) or one over after a delete, and the next change sets it
  // right.  Without an image the count moves by step.
  void CountAfterChange(int step) {
    int& count = W(hdr_, kHdrRecordCount);
    int64_t in_use = -1;
    if (index_ != nullptr) {
      in_use = index_->InUse();
    } else if (image_) {
      in_use = InUseIn(ChainBlock(1), DirBlocks());
    }
    if (in_use >= 0) {
      count = static_cast<int>(std::min<int64_t>(in_use, INT_MAX));
    } else if (step > 0 && count < INT_MAX) {
      count += 1;
    } else if (step < 0 && count > INT_MIN) {
      count -= 1;
    }
  }

  // The entries in use (record number above 0) of the n chain blocks from
  // buf on, up to the first never-used entry, after which a directory holds
  // nothing that a search finds: what the index counts.
  static int64_t InUseIn(const int* buf, int n) {
    int64_t used = 0;
    for (int64_t w = 0; w < int64_t{n} * kBlockWords; w += kBlockWords) {
      for (int slot = 1; slot <= kEntriesPerBlock; ++slot) {
        const int rn = W(buf + w + (slot - 1) * kEntryWords, kEntryRecordNumber);
        if (rn == 0) return used;
        if (rn > 0) ++used;
      }
    }
    return used;
  }

  // The numbers as they stand, to be put back by ApplyNumbering.
  Numbering Current() const {
    Numbering n;
    n.highest_set = W(hdr_, kHdrHighestSet);
    n.highest_measurement = W(hdr_, kHdrHighestMeasurement);
    if (a_.record_header != nullptr) {
      n.header = true;
      n.set = W(a_.record_header, kRecSet);
      n.measurement = W(a_.record_header, kRecMeasurement);
    }
    const int* row = RenumberRow(a_.file_type);
    if ((a_.file_type == 1 || a_.file_type == 4)) {
      n.new_row = true;
      std::memcpy(n.row, row, sizeof n.row);
    }
    return n;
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

  // Whether the best-fitting deleted entry may take the record.  Not while
  // another open of the file holds the reading lock: a reader may have found
  // the deleted record before it was deleted and be about to read it, and
  // must read what it found, never the bytes of the record that took its
  // blocks.  The record then goes where it would go without a deleted entry
  // to fit it, and the freed blocks wait for an add that meets no reader.
  // The probe is made only here, where a reuse is possible, and once a
  // batch.
  bool MayReuse() {
    DirectoryBatch* b = a_.batch;
    if (b == nullptr || b->readers_elsewhere < 0) {
      const bool readers = recfile_reader_elsewhere(a_.unit);
      if (b != nullptr) b->readers_elsewhere = readers ? 1 : 0;
      if (!readers) return true;
    } else if (b->readers_elsewhere == 0) {
      return true;
    }
    rs_.found_ordinal = 0;
    rs_.found_slot = 0;
    for (int slot = 1; slot <= kEntriesPerBlock; ++slot) {
      if (W(last_dir_ + (slot - 1) * kEntryWords, kEntryRecordNumber) == 0) {
        rs_.found_slot = slot;
        break;
      }
    }
    return false;
  }

  // a. The best-fitting deleted entry takes the record; its first block
  // stays.
  int Reuse() {
    int* blk = nullptr;
    if (FoundBlock(&blk) != kOk) return kTransferFailed;
    RefillFoundEntry(blk);
    return WriteRecord(INT_MAX, nullptr);
  }

  // The found entry, in blk, takes the record number, block count and key of
  // the request; its first block stays.  Its directory block is to be
  // written at the commit, and location names the record's blocks.
  void RefillFoundEntry(int* blk) {
    int* e = FoundEntry(blk);
    const int first = W(e, kEntryFirstBlock);
    image_touched_ = image_;
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    FillEntry(e, rs_.record_number, first, rs_.blocks_needed, rs_.key);
    NoteFoundChanged(old);
    rs_.location[0] = first;
    rs_.location[1] = rs_.blocks_needed;
    Pend(rs_.found_block, blk);
  }

  RecordPlacement Placement() const {
    RecordPlacement p;
    p.first_block = rs_.location[0];
    p.block_count = rs_.location[1];
    p.record_number = rs_.record_number;
    p.key = rs_.key;
    return p;
  }

  // Hands the placed record to the writer: its blocks from fresh_from on
  // are new, and lead, when given, is the new directory block before them.
  // Fresh blocks that the writer left are then added to the file as zeros.
  int WriteRecord(int fresh_from, const int* lead) {
    if (a_.write_record == nullptr) return kOk;
    RecordPlacement p = Placement();
    p.fresh_from = fresh_from;
    p.lead_block = lead;
    int st = a_.write_record(a_.write_context, p);
    if (st != kOk) return st;
    const int64_t end = int64_t{p.first_block} + p.block_count - 1;
    if (fresh_from != INT_MAX && p.last_written < end) {
      const int from = p.last_written >= fresh_from ? p.last_written
                                                    : fresh_from - 1;
      st = Extend(from, static_cast<int>(end - from));
    }
    return st;
  }

  // Adds count zero blocks after block last.  The fill is a block of its
  // own: a new directory block, made before the record's last blocks are
  // added, is still to be taken into the image.
  int Extend(int last, int count) {
    if (a_.batch != nullptr) return kOk;
    static const int kZeros[kBlockWords] = {};
    const int st = recfile_extend(kZeros, a_.unit, last, kBlockWords, count);
    return st == 0 ? kOk : kDirectoryWriteFailed;
  }

  // Whether the record's blocks are written before its entry: then the file
  // grows with the record instead of being extended first.
  bool WritesFirst() const {
    return a_.write_record != nullptr || a_.batch != nullptr;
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
    if (!WritesFirst()) {
      const int st = Extend(LastBlock(), rs_.blocks_needed);
      if (st != kOk) return st;
    }
    image_touched_ = image_;
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    FillEntry(e, rs_.record_number, static_cast<int>(first),
              rs_.blocks_needed, rs_.key);
    if (image_) NoteChanged(nblocks_, rs_.found_slot, old);
    // The chain's last block links nothing.  A link found there was left by
    // an add cut off after it linked a new directory block and before the
    // header counted it; that block lies past last_block, among the blocks
    // now handed out again, so the link goes with this write.
    W(last_dir_, kDirNextBlock) = 0;
    rs_.location[0] = static_cast<int>(first);
    rs_.location[1] = rs_.blocks_needed;
    Pend(last_dir_block_, last_dir_);
    LastBlock() += rs_.blocks_needed;
    return WriteRecord(static_cast<int>(first), nullptr);
  }

  // c. The last directory block is full: a new one is added at the end of
  // the file with the record's blocks after it, and linked from the last.
  int AppendDirectoryBlock() {
    CoverFileEnd();
    const int64_t block = int64_t{LastBlock()} + 1;
    if (block + rs_.blocks_needed > INT_MAX) return kDirectoryWriteFailed;
    int st = kOk;
    if (!WritesFirst()) {
      st = Extend(LastBlock(), rs_.blocks_needed + 1);
      if (st != kOk) return st;
    }
    int* fresh = BlockBuffer(3);
    std::memset(fresh, 0, kBlockBytes);
    FillEntry(fresh, rs_.record_number, static_cast<int>(block + 1),
              rs_.blocks_needed, rs_.key);
    rs_.location[0] = static_cast<int>(block + 1);
    rs_.location[1] = rs_.blocks_needed;
    if (a_.write_record != nullptr) {
      // The new block goes to the file with the record, before anything
      // links to it.
      int lead[kBlockWords];
      DirectoryBlockInFileOrder(a_.unit, fresh, lead);
      st = WriteRecord(static_cast<int>(block), lead);
    } else if (a_.batch == nullptr) {
      st = WriteDir(static_cast<int>(block), fresh);
    }
    if (st != kOk) return st;
    image_touched_ = image_;
    LastBlock() += 1;
    DirBlocks() += 1;
    W(last_dir_, kDirNextBlock) = static_cast<int>(block);
    // The block that links the new one is written at the commit; in the
    // image it is found again by its ordinal, as growing may move it.
    Pend(last_dir_block_, last_dir_);
    if (image_) pending_ordinal_ = nblocks_;
    pending_links_ = true;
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
      const int size = n + kImageGrowth;
      int st = ResizeImage(a_.file_type, Id(), size);
      if (st == kOk) {
        ImageView view;
        const int st2 = FindImage(a_.file_type, Id(), view);
        if (st2 == kOk || st2 == kDirectoryNotLoaded) {
          hdr_ = view.header;
          dirs_ = view.dirs;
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

  // The directory block changed by the call, written at the commit.
  void Pend(int block, int* buf) {
    pending_block_ = block;
    pending_buf_ = buf;
    pending_ordinal_ = 0;
    pending_links_ = false;
  }

  // Writes the pending directory block, then the header with a fresh
  // change stamp.  When the pending block is the first directory block of
  // a file in this machine's byte order, blocks 1 to 3 go in one transfer
  // (the text block as the file holds it), which lands whole or not at all
  // when the process dies, as it lies within one page.  A transfer cut
  // short in the middle would leave a header that counts an entry not
  // written; that is harmless unless the block links a new directory block
  // (the header would count a chain block that nothing links, and the
  // chain would read as damaged), so such a block is written on its own.
  // So is the block of a delete: cut short after the header, the transfer
  // would leave the count one short of the entries in use, and listings,
  // which list up to the count, would leave a record out; the block first
  // leaves the count one over, which hides nothing until the next change
  // sets it right.
  int Commit() {
    image_touched_ = image_touched_ || image_;
    if (pending_ordinal_ != 0) pending_buf_ = ChainBlock(pending_ordinal_);
    if (a_.batch != nullptr) {
      // The batch stamps the header once, when it is written.
      if (pending_buf_ != nullptr) NoteBatchChange(pending_buf_);
      return kOk;
    }
    PackDateTime(&W(hdr_, kHdrChangeDate), &W(hdr_, kHdrChangeTime));
    if (pending_buf_ != nullptr && pending_block_ == kFirstDirectoryBlock &&
        !pending_links_ && a_.operation != kOpDelete &&
        !UnitSwapped(a_.unit)) {
      return CommitFirstBlocks();
    }
    if (pending_buf_ != nullptr) {
      if (WriteDir(pending_block_, pending_buf_) != kOk)
        return kDirectoryWriteFailed;
      entry_landed_ = true;
    }
    return WriteBlock(a_.unit, kHeaderBlock, kBlockWords, hdr_) == kOk
               ? kOk
               : kDirectoryWriteFailed;
  }

  int CommitFirstBlocks() {
    int text[kBlockWords];
    if (recfile_read(a_.unit, kTextBlock - 1, kBlockWords, 1, text) != 0)
      return kTransferFailed;
    const host::RecordRun runs[] = {
        {hdr_, 1}, {text, 1}, {pending_buf_, 1}};
    int stored = 0;
    const int st = recfile_write_runs(a_.unit, kHeaderBlock - 1, kBlockWords,
                                      runs, &stored);
    if (stored >= 3) entry_landed_ = true;
    return st == 0 ? kOk : kDirectoryWriteFailed;
  }

  // A batch notes the blocks of the chain that it changes, once each;
  // blocks it appended are written with the records.
  void NoteBatchChange(const int* buf) {
    if (!image_ || buf < dirs_ ||
        buf >= dirs_ + int64_t{capacity_} * kBlockWords) {
      a_.batch->broken = true;
      return;
    }
    const int ordinal = static_cast<int>((buf - dirs_) / kBlockWords) + 1;
    if (ordinal > a_.batch->start_blocks) return;
    std::vector<int>& changed = a_.batch->changed;
    for (int o : changed) {
      if (o == ordinal) return;
    }
    try {
      changed.push_back(ordinal);
    } catch (const std::bad_alloc&) {
      a_.batch->broken = true;
    }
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
  int pending_block_ = 0;         // the directory block to write at commit
  int* pending_buf_ = nullptr;
  int pending_ordinal_ = 0;       // its chain ordinal in the image, or 0
  bool pending_links_ = false;    // it links a new directory block
  bool entry_landed_ = false;     // the entry's directory block is written
};

}  // namespace

int AccessDirectory(DirectoryAccess& request) {
  // A batch's adds find the image holding the adds planned before them,
  // which the file does not hold yet: the batch was checked as it began.
  if (request.batch != nullptr) return DirectoryRun(request).Run();
  // A find by a reader may meet a writer's change half made; it is asked
  // again as it was first asked.
  const DirectoryAccess asked = request;
  int tries = 0;
  for (;;) {
    RefreshIfChangedElsewhere(request.file_type, request.unit);
    const int status = DirectoryRun(request).Run();
    if (request.operation != kOpFind || asked.operation != kOpFind ||
        !ReadAgainForAReader(request.file_type, request.unit, status, tries)) {
      return status;
    }
    request = asked;
  }
}

namespace {

// The image of a batch's file: its header and directory blocks.
struct BatchImage {
  ImageId id;
  int* header = nullptr;
  int* dirs = nullptr;
};

int FindBatchImage(const DirectoryBatch& b, BatchImage& im) {
  int st = ImageIdOf(b.file_type, b.unit, im.id);
  if (st != kOk) return st;
  ImageView view;
  st = FindImage(b.file_type, im.id, view);
  im.header = view.header;
  im.dirs = view.dirs;
  return st;
}

int* BatchChainBlock(const BatchImage& im, int ordinal) {
  return im.dirs + int64_t{ordinal - 1} * kBlockWords;
}

// The block number of chain ordinal `ordinal` (the first is block 3).
int BatchBlockNumber(const BatchImage& im, int ordinal) {
  return ordinal == 1 ? kFirstDirectoryBlock
                      : W(BatchChainBlock(im, ordinal - 1), kDirNextBlock);
}

void MarkBatchImageUnloaded(const DirectoryBatch& b, const BatchImage& im) {
  const int id[2] = {im.id.unit, im.id.second};
  DropDirectoryIndex(id);
  SetImageAttribute(b.file_type, im.id, kImgAttrLoaded, 0);
}

}  // namespace

bool BeginDirectoryBatch(int file_type, int unit, DirectoryBatch& batch) {
  batch = DirectoryBatch();
  batch.file_type = file_type;
  batch.unit = unit;
  if (file_type < 1 || file_type > kFileTypes) return false;
  RefreshIfChangedElsewhere(file_type, unit);
  BatchImage im;
  const int st = FindBatchImage(batch, im);
  if (st != kOk && st != kDirectoryNotLoaded) return false;
  // The directory's length is taken from the file's header as the first
  // planned add loads it; until then the image's header may be stale.
  if (st == kOk) batch.start_blocks = W(im.header, kHdrDirectoryBlocks);
  std::memcpy(batch.saved_row, RenumberRow(file_type), sizeof batch.saved_row);
  return true;
}

int NewDirectoryBlocks(DirectoryBatch& batch) {
  BatchImage im;
  int st = FindBatchImage(batch, im);
  if (st != kOk) return st;
  const int n = W(im.header, kHdrDirectoryBlocks);
  batch.new_blocks.clear();
  batch.new_words.clear();
  try {
    for (int o = batch.start_blocks + 1; o <= n; ++o) {
      batch.new_blocks.push_back(BatchBlockNumber(im, o));
      batch.new_words.resize(batch.new_words.size() + kBlockWords);
      DirectoryBlockInFileOrder(
          batch.unit, BatchChainBlock(im, o),
          batch.new_words.data() + batch.new_words.size() - kBlockWords);
    }
  } catch (const std::bad_alloc&) {
    return kNoImageMemory;
  }
  return kOk;
}

int CommitDirectoryBatch(DirectoryBatch& batch) {
  BatchImage im;
  int st = FindBatchImage(batch, im);
  if (st != kOk) return st;
  int unit = batch.unit;
  bool first_changed = false;
  std::vector<std::pair<int, int>> blocks;  // block number, ordinal
  try {
    for (int o : batch.changed) {
      blocks.emplace_back(BatchBlockNumber(im, o), o);
    }
  } catch (const std::bad_alloc&) {
    MarkBatchImageUnloaded(batch, im);
    return kNoImageMemory;
  }
  std::sort(blocks.begin(), blocks.end());
  PackDateTime(&W(im.header, kHdrChangeDate), &W(im.header, kHdrChangeTime));
  // The first directory block goes with the header as in a single add,
  // unless it links the blocks the batch appended.
  const bool links_first = batch.start_blocks == 1 && !batch.new_blocks.empty();
  for (const auto& [block, ordinal] : blocks) {
    if (block == kFirstDirectoryBlock && !links_first && !UnitSwapped(unit)) {
      first_changed = true;
      continue;
    }
    st = WriteDirectoryBlock(unit, block, kBlockWords,
                             BatchChainBlock(im, ordinal));
    if (st != kOk) {
      MarkBatchImageUnloaded(batch, im);
      return kDirectoryWriteFailed;
    }
  }
  if (first_changed) {
    // As the single commit: blocks 1 to 3 in one transfer.
    int text[kBlockWords];
    if (recfile_read(unit, kTextBlock - 1, kBlockWords, 1, text) != 0) {
      MarkBatchImageUnloaded(batch, im);
      return kTransferFailed;
    }
    const host::RecordRun runs[] = {
        {im.header, 1}, {text, 1}, {BatchChainBlock(im, 1), 1}};
    int stored = 0;
    st = recfile_write_runs(unit, kHeaderBlock - 1, kBlockWords, runs,
                            &stored);
  } else {
    st = WriteBlock(unit, kHeaderBlock, kBlockWords, im.header);
  }
  if (st != kOk) {
    MarkBatchImageUnloaded(batch, im);
    return kDirectoryWriteFailed;
  }
  return kOk;
}

void AbandonDirectoryBatch(DirectoryBatch& batch) {
  std::memcpy(RenumberRow(batch.file_type), batch.saved_row,
              sizeof batch.saved_row);
  BatchImage im;
  const int st = FindBatchImage(batch, im);
  if (st == kOk || st == kDirectoryNotLoaded) MarkBatchImageUnloaded(batch, im);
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
