// Directory entry access: what each operation does with the entry it
// found, and where an add or update places its record.
//
// The parts an access is made of stand in files of their own: the header
// and directory it holds, in the memory image or the single buffers, with
// the image's index kept in step (dir_image.h); the search (dir_scan.h);
// the set and measurement numbers of an added record (numbering.h); the
// commit that writes the directory block touched, then the header with a
// fresh change stamp (dir_commit.h); batches of adds (dir_batch.h); and
// what an access does about other opens of the file (readers.h).  When a
// call fails after it has begun to change the image, the image is marked
// as not loaded, so that the next call reads header and directory again
// from the file instead of trusting a half-changed copy.
#include "directory/diracc.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "blocks/block_runs.h"
#include "directory/dir_batch.h"
#include "directory/dir_blocks.h"
#include "directory/dir_commit.h"
#include "directory/dir_format.h"
#include "directory/dir_image.h"
#include "directory/dir_index.h"
#include "directory/dir_scan.h"
#include "directory/locate.h"
#include "directory/numbering.h"
#include "directory/readers.h"
#include "format/header_words.h"
#include "format/words.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

void FillEntry(int* e, int number, int first, int count, const int* key) {
  W(e, kEntryRecordNumber) = number;
  W(e, kEntryFirstBlock) = first;
  W(e, kEntryBlockCount) = count;
  for (int k = 1; k <= kKeyWords; ++k) W(e, kEntryNode1 + k - 1) = key[k - 1];
}

class DirectoryRun {
 public:
  explicit DirectoryRun(DirectoryAccess& a) : a_(a) {}

  int Run() {
    rs_.Start(a_.mode);
    rs_.blocks_needed = a_.blocks_needed;
    rs_.record_number = a_.record_number;
    std::memcpy(rs_.key, a_.key, sizeof rs_.key);
    int status = Body();
    if (status != kOk && im_.touched()) MarkUnloaded();
    if (a_.batch != nullptr) {
      if (im_.dropped()) a_.batch->broken = true;
      if (a_.batch->broken && status == kOk) status = kNoImageMemory;
      if (status == kOk) a_.batch->planned += 1;
    }
    im_.Finish();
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
    bool refused = false;
    int st = im_.Open(a_.file_type, a_.unit, a_.batch != nullptr, &refused);
    if (refused) a_.batch->broken = true;
    if (st != kOk) return st;
    if (!HeaderSound()) return kTransferFailed;
    if (a_.batch != nullptr && a_.batch->planned == 0)
      a_.batch->start_blocks = DirBlocks();
    if (W(im_.header(), kHdrRecordCount) == 0) {
      if (im_.in_image() && LastBlock() == kFirstDirectoryBlock) {
        st = im_.SetLoaded(1);
        if (st != kOk) return st;
        im_.LoadCompleted();
      }
      if (FindFamily()) return kNoRecord;
      if (LastBlock() == kFirstDirectoryBlock) return PlaceInEmptyFile();
    }
    st = ScanDirectory(a_, im_, at_);
    if (st != kOk) return st;
    return Complete();
  }

  bool FindFamily() const {
    return a_.operation == kOpFind || a_.operation == kOpDelete;
  }

  int& LastBlock() { return W(im_.header(), kHdrLastBlock); }
  int& DirBlocks() { return W(im_.header(), kHdrDirectoryBlocks); }

  // --- Buffers. -----------------------------------------------------------

  void MarkUnloaded() {
    if (a_.batch != nullptr) a_.batch->broken = true;
    im_.MarkUnloaded();
  }

  // The counters that place blocks must describe a possible file.
  bool HeaderSound() {
    const int last = LastBlock();
    const int dirs = DirBlocks();
    return last >= kFirstDirectoryBlock && dirs >= 1 &&
           dirs <= last - kFirstDirectoryBlock + 1;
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

  // The directory block of the found position, in the image or read again
  // into the single buffer unless it is the block still there.
  int FoundBlock(int** blk) {
    if (im_.in_image()) {
      *blk = im_.ChainBlock(rs_.found_ordinal);
      return kOk;
    }
    if (at_.single_block != rs_.found_block) {
      if (ReadDir(rs_.found_block, im_.dirs()) != kOk) return kTransferFailed;
      at_.single_block = rs_.found_block;
    }
    *blk = im_.dirs();
    return kOk;
  }

  int* FoundEntry(int* blk) const {
    return blk + (rs_.found_slot - 1) * kEntryWords;
  }

  void NoteFoundChanged(const int* old) {
    if (im_.in_image()) im_.NoteChanged(rs_.found_ordinal, rs_.found_slot, old);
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
        return at_.status;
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
    im_.Touch();
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    W(e, kEntryRecordNumber) = -W(e, kEntryRecordNumber);
    NoteFoundChanged(old);
    Pend(rs_.found_block, blk);
    CountAfterChange(-1);
    const int count = W(im_.header(), kHdrRecordCount);
    if (count == 0) {
      if (KeepsMeasurements(a_.file_type) == 1)
        W(im_.header(), kHdrHighestMeasurement) = 0;
      if (KeepsSets(a_.file_type) == 1) W(im_.header(), kHdrHighestSet) = 0;
    }
    return Commit();
  }

  // --- Placement. ---------------------------------------------------------

  int PlaceInEmptyFile() {
    std::memset(im_.dirs(), 0, kBlockBytes);
    rs_.found_slot = 1;
    at_.nblocks = 1;
    at_.last_dir = im_.dirs();
    at_.last_dir_block = kFirstDirectoryBlock;
    at_.single_block = kFirstDirectoryBlock;
    im_.Touch();
    return Place();
  }

  int Place() {
    if (at_.status == kRecordExists) return kRecordExists;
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
    if (!PlanNumbering(a_.file_type, a_.unit, im_.header(), a_.record_header,
                       plan)) {
      return kBadArgument;
    }
    rs_.record_number = static_cast<int>(number);
    rs_.key[kKeyVersion - 1] = static_cast<int>(version);

    // The record's header takes its numbers before it is written; they are
    // put back when the entry does not reach the file.
    const Numbering before =
        CurrentNumbering(a_.file_type, im_.header(), a_.record_header);
    ApplyNumbering(a_.file_type, plan, im_.header(), a_.record_header);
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
      if (!entry_landed_)
        ApplyNumbering(a_.file_type, before, im_.header(), a_.record_header);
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
    int& count = W(im_.header(), kHdrRecordCount);
    const int64_t in_use = im_.InUse(DirBlocks());
    if (in_use >= 0) {
      count = static_cast<int>(std::min<int64_t>(in_use, INT_MAX));
    } else if (step > 0 && count < INT_MAX) {
      count += 1;
    } else if (step < 0 && count > INT_MIN) {
      count -= 1;
    }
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
    if (!ReaderElsewhere(a_.unit, a_.batch)) return true;
    rs_.found_ordinal = 0;
    rs_.found_slot = 0;
    for (int slot = 1; slot <= kEntriesPerBlock; ++slot) {
      if (W(at_.last_dir + (slot - 1) * kEntryWords, kEntryRecordNumber) == 0) {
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
    im_.Touch();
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
    const int st = ExtendBlocks(a_.unit, last, count, kZeros);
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
    if (FileBlocks(a_.unit, &blocks) != 0) return;
    if (blocks > LastBlock() && blocks <= INT_MAX) {
      im_.Touch();
      LastBlock() = static_cast<int>(blocks);
    }
  }

  // b. A never-used entry of the last directory block; the record's blocks
  // are added after last_block.
  int UseFreeSlot() {
    int* e = at_.last_dir + (rs_.found_slot - 1) * kEntryWords;
    // A never-used entry found before the last block: the chain is damaged.
    if (W(e, kEntryRecordNumber) != 0) return kTransferFailed;
    CoverFileEnd();
    const int64_t first = int64_t{LastBlock()} + 1;
    if (first + rs_.blocks_needed - 1 > INT_MAX) return kDirectoryWriteFailed;
    if (!WritesFirst()) {
      const int st = Extend(LastBlock(), rs_.blocks_needed);
      if (st != kOk) return st;
    }
    im_.Touch();
    int old[kEntryWords];
    std::memcpy(old, e, sizeof old);
    FillEntry(e, rs_.record_number, static_cast<int>(first),
              rs_.blocks_needed, rs_.key);
    if (im_.in_image()) im_.NoteChanged(at_.nblocks, rs_.found_slot, old);
    // The chain's last block links nothing.  A link found there was left by
    // an add cut off after it linked a new directory block and before the
    // header counted it; that block lies past last_block, among the blocks
    // now handed out again, so the link goes with this write.
    W(at_.last_dir, kDirNextBlock) = 0;
    rs_.location[0] = static_cast<int>(first);
    rs_.location[1] = rs_.blocks_needed;
    Pend(at_.last_dir_block, at_.last_dir);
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
    im_.Touch();
    LastBlock() += 1;
    DirBlocks() += 1;
    W(at_.last_dir, kDirNextBlock) = static_cast<int>(block);
    // The block that links the new one is written at the commit; in the
    // image it is found again by its ordinal, as growing may move it.
    Pend(at_.last_dir_block, at_.last_dir);
    if (im_.in_image()) pending_.ordinal = at_.nblocks;
    pending_.links = true;
    if (im_.in_image()) {
      const int held = im_.HoldNewBlock(fresh, DirBlocks());
      if (held != kOk) deferred_status_ = held;
    }
    if (im_.in_image() && im_.index() != nullptr)
      im_.NoteAppended(static_cast<int>(block), DirBlocks());
    LastBlock() += rs_.blocks_needed;
    return kOk;
  }

  // The directory block changed by the call, written at the commit.
  void Pend(int block, int* buf) {
    pending_ = PendingBlock{};
    pending_.block = block;
    pending_.buf = buf;
  }

  // Writes the pending directory block, then the header (dir_commit.h); a
  // batch only notes the block, to be written when the batch is.
  int Commit() {
    im_.Touch();
    if (pending_.ordinal != 0) pending_.buf = im_.ChainBlock(pending_.ordinal);
    if (a_.batch != nullptr) {
      // The batch stamps the header once, when it is written.
      if (pending_.buf != nullptr) NoteBatchChange(pending_.buf);
      return kOk;
    }
    return CommitChange(a_.unit, pending_, im_.header(),
                        a_.operation == kOpDelete, &entry_landed_);
  }

  // A batch notes the blocks of the chain that it changes, once each;
  // blocks it appended are written with the records.
  void NoteBatchChange(const int* buf) {
    if (!im_.in_image() || buf < im_.dirs() ||
        buf >= im_.dirs() + int64_t{im_.capacity()} * kBlockWords) {
      a_.batch->broken = true;
      return;
    }
    const int ordinal = static_cast<int>((buf - im_.dirs()) / kBlockWords) + 1;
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
  DirectoryImage im_;
  ScanPosition at_;  // what the search found, and where
  LocateResults& rs_ = at_.rs;
  int deferred_status_ = kOk;
  PendingBlock pending_;          // the directory block to write at commit
  bool entry_landed_ = false;     // the entry's directory block is written
};

}  // namespace

int AccessDirectory(DirectoryAccess& request) {
  // A batch's adds find the image holding the adds planned before them,
  // which the file does not hold yet: the batch was checked as it began.
  const auto serve = [](DirectoryAccess& r) { return DirectoryRun(r).Run(); };
  if (request.batch != nullptr) return serve(request);
  return ServeForAReader(request, serve);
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
