// The directory scan.
#include "directory/locate.h"

#include <climits>
#include <cstdint>

#include "format/words.h"
#include "directory/dir_format.h"
#include "kvrlib.h"
#include "measure/coordinates.h"
#include "format/header_words.h"
#include "state/status.h"

namespace kvr {

// Every field goes back to its default, so the inputs carried in the results (blocks_needed,
// record_number, key) have to be set after this call.
void LocateResults::Start(int mode) {
  *this = LocateResults{};
  // A lowest search keeps a value that is strictly smaller than the bound, so its bounds begin at
  // the top of the int range.
  if (mode == kModeLowest) {
    highest_number = INT_MAX;
    version_bound = INT_MAX;
  }
}

// Relies on the key words lying side by side in the entry, in the order of key. Word numbers count
// from 1, hence the k - 1. The short form leaves the first coordinate and the version as they are.
void LocateResults::TakeKeyOf(const int* entry, bool whole_key) {
  if (whole_key) {
    for (int k = 1; k <= kKeyWords; ++k)
      key[k - 1] = W(entry, kEntryNode1 + k - 1);
  } else {
    key[kKeyNode2 - 1] = W(entry, kEntryNode2);
    key[kKeyLabel2 - 1] = W(entry, kEntryLabel2);
  }
}

// Compares word for word, version included, which is stricter than the SameCoordinate test in
// Candidate.
bool LocateResults::HasKeyOf(const int* entry) const {
  for (int k = 1; k <= kKeyWords; ++k) {
    if (W(entry, kEntryNode1 + k - 1) != key[k - 1]) return false;
  }
  return true;
}

namespace {

// What a visited entry means for the rest of the visit.
enum class Next {
  kGoOn,     // visit the next entry
  kEndVisit, // the never-used entry: the visit ends, end-of-visit rules apply
  kEndCall,  // the request is served (or refused): the call ends at once
};

// One pass over the buffered blocks. Bounds and the best position live in the caller's results and
// can carry over from one buffer to the next, while rose_ and exact_mark_ start afresh with each
// Scan.
class Scan {
 public:
  Scan(const LocateRequest& rq, LocateResults& rs) : rq_(rq), rs_(rs) {}

  // Blocks lie in memory in chain order, but their numbers in the file need not be consecutive:
  // the first is given, and each later one comes from the next-block word of the block before it.
  // With no buffered blocks the end-of-visit rules apply at once.
  int Run() {
    int block_number = rq_.first_block_number;
    for (int i = 0; i < rq_.buffered_blocks; ++i) {
      const int* block = rq_.directory + int64_t{i} * kBlockWords;
      ordinal_ = rq_.first_ordinal + i;
      block_ = block_number;
      for (slot_ = 1; slot_ <= kEntriesPerBlock; ++slot_) {
        const Next next = Visit(block + (slot_ - 1) * kEntryWords);
        if (next == Next::kEndCall) return status_;
        if (next == Next::kEndVisit) return EndOfVisit();
      }
      block_number = W(block, kDirNextBlock);
    }
    return EndOfVisit();
  }

 private:
  bool IsFindFamily() const {
    return rq_.operation == kOpFind || rq_.operation == kOpDelete;
  }

  // The sign of the record number gives the entry's state: positive is live, negative is deleted,
  // zero was never used and closes the directory. The key class is tested before the search kind,
  // so a request without a key class is handled by record number whatever its search kind.
  Next Visit(const int* e) {
    if (IsFindFamily()) return VisitFind(e);
    if (W(e, kEntryRecordNumber) == 0) {
      // The never-used slot is a fallback: a position already chosen, such as a deleted entry to
      // reuse, stays. Just the slot is set here; found_ordinal and found_block keep their values.
      if (rs_.found_slot == 0) rs_.found_slot = slot_;
      return Next::kEndVisit;
    }
    if (rq_.key_class == kNoKeyClass) return VisitAddNoKey(e);
    if (rq_.search_kind == kByNumber) return VisitAddByNumber(e);
    if (rq_.search_kind == kByKey || rq_.search_kind == kByFirstCoordinate)
      return VisitAddByKey(e);
    return Next::kGoOn;
  }

  // --- Find and delete. ---------------------------------------------------

  Next VisitFind(const int* e) {
    const int rn = W(e, kEntryRecordNumber);
    if (rq_.search_kind == kByNumber) {
      if (rq_.mode == kModeExact) {
        if (rn == 0) return End(kNoRecord);
        // The rn > 0 test keeps a deleted entry from matching a negative number in the request.
        if (rn > 0 && rn == rs_.record_number) {
          TakeFound(e, /*whole_key=*/true);
          return End(kOk);
        }
        return Next::kGoOn;
      }
      if (rq_.mode != kModeHighest && rq_.mode != kModeLowest)
        return Next::kGoOn;
      if (rn == 0) return Next::kEndVisit;
      // With a bound of 0 and entries 4, -9, 7, highest takes 4 and then 7. Lowest, starting at
      // INT_MAX, takes 4 and keeps it; without rn > 0 the deleted -9 would win.
      const bool better = rq_.mode == kModeHighest
                              ? rn > rs_.highest_number
                              : rn > 0 && rn < rs_.highest_number;
      if (better && !SkippedNumber(rn)) {
        rs_.highest_number = rn;
        // A delete leaves record_number as given; the number it chose is in highest_number.
        if (rq_.operation == kOpFind) rs_.record_number = rn;
        TakeFound(e, /*whole_key=*/true);
      }
      return Next::kGoOn;
    }
    if (rq_.key_class == kNoKeyClass ||
        (rq_.search_kind != kByKey && rq_.search_kind != kByFirstCoordinate))
      return Next::kGoOn;
    const bool first_only = rq_.search_kind == kByFirstCoordinate;
    const int v = W(e, kEntryVersion);
    if (rq_.mode == kModeExact) {
      if (rn == 0) return End(kNoRecord);
      if (Candidate(e, first_only) && v == rs_.key[kKeyVersion - 1]) {
        if (rq_.operation == kOpFind) rs_.record_number = rn;
        TakeFound(e, /*whole_key=*/false);
        return End(kOk);
      }
      return Next::kGoOn;
    }
    if (rq_.mode != kModeHighest && rq_.mode != kModeLowest)
      return Next::kGoOn;
    if (rn == 0) return Next::kEndVisit;
    if (!Candidate(e, first_only)) return Next::kGoOn;
    // The comparison is strict, so among equal versions the first one visited stays: versions 2,
    // 5, 5 from a bound of 0 select the second entry.
    const bool better = rq_.mode == kModeHighest ? v > rs_.version_bound
                                                 : v < rs_.version_bound;
    if (better) {
      rs_.version_bound = v;
      // Tells EndOfVisit that this pass matched something; without it the search ends with
      // kNoRecord.
      rose_ = true;
      if (rq_.operation == kOpFind) {
        rs_.record_number = rn;
        rs_.key[kKeyVersion - 1] = v;
      }
      TakeFound(e, /*whole_key=*/false);
    }
    return Next::kGoOn;
  }

  // A find takes the entry's place and key words (all five, or only the
  // second coordinate for a search by key); a delete takes its position.
  void TakeFound(const int* e, bool whole_key) {
    if (rq_.operation == kOpDelete) {
      SetFoundPosition();
      return;
    }
    SetLocation(e);
    rs_.TakeKeyOf(e, whole_key);
  }

  // --- Add and update. ----------------------------------------------------

  Next VisitAddByNumber(const int* e) {
    // A search by number has no search kind to say how much of the key counts, so the key class
    // decides; VisitAddByKey takes it from the search kind.
    const bool first_only = rq_.key_class == kFirstCoordinateClass;
    const int rn = W(e, kEntryRecordNumber);
    const int v = W(e, kEntryVersion);
    const int key_version = rs_.key[kKeyVersion - 1];
    const bool cand = Candidate(e, first_only);
    if (rq_.mode == kModeExact) {
      if (cand) {
        if (rn == rs_.record_number && v == key_version &&
            rq_.operation == kOpUpdate) {
          LowerBlocksNeeded(e);
          SetLocation(e);
          return End(kOk);
        }
        // The requested version is already in use under these coordinates. The scan goes on, and
        // EndOfVisit then asks for the next version instead.
        if (v == key_version) exact_mark_ = true;
        // The record's own entry is left out, so the bound reflects the versions of other records
        // with the same coordinates.
        if (rn != rs_.record_number && v > rs_.version_bound)
          rs_.version_bound = v;
      }
      if (rn > 0 && rn == rs_.record_number) {
        SetLocation(e);
        if (rq_.operation != kOpUpdate) return End(kRecordExists);
        if ((cand && v == key_version) || key_version == kNextVersion)
          return End(kOk);
        // The number matches but the entry's key must change. The scan continues because later
        // entries can still raise version_bound or hold the requested version; the flag stops
        // BestFit from replacing the position set here.
        rs_.rewrite_flag = 1;
        SetFoundPosition();
        return Next::kGoOn;
      }
      BestFit(e);
      return Next::kGoOn;
    }
    if (rq_.mode == kModeHighest) {
      HighestNumber(rn);
      if (cand) {
        if (v == key_version) exact_mark_ = true;
        if (v > rs_.version_bound) rs_.version_bound = v;
      }
      BestFit(e);
    }
    return Next::kGoOn;
  }

  Next VisitAddByKey(const int* e) {
    const bool first_only = rq_.search_kind == kByFirstCoordinate;
    const int rn = W(e, kEntryRecordNumber);
    const int v = W(e, kEntryVersion);
    const bool cand = Candidate(e, first_only);
    if (rq_.mode == kModeExact) {
      if (cand && v == rs_.key[kKeyVersion - 1]) {
        // An update that finds its key and version is served at once. One that finds no match runs
        // on through the steps below, collecting the same bounds and free space as an add.
        if (rq_.operation == kOpUpdate) {
          LowerBlocksNeeded(e);
          SetLocation(e);
          rs_.record_number = rn;
          return End(kOk);
        }
        exact_mark_ = true;
      }
    } else if (rq_.mode != kModeHighest) {
      return Next::kGoOn;
    }
    if (cand && v > rs_.version_bound) rs_.version_bound = v;
    HighestNumber(rn);
    BestFit(e);
    return Next::kGoOn;
  }

  Next VisitAddNoKey(const int* e) {
    const int rn = W(e, kEntryRecordNumber);
    if (rq_.mode == kModeExact) {
      if (rn > 0 && rn == rs_.record_number) {
        SetLocation(e);
        if (rq_.operation != kOpUpdate) return End(kRecordExists);
        LowerBlocksNeeded(e);
        if (SameKeyWords(e)) {
          // The entry already holds this key, so the ordinal that an earlier BestFit may have left
          // is cleared.
          rs_.found_ordinal = 0;
        } else {
          rs_.rewrite_flag = 1;
          SetFoundPosition();
        }
        return End(kOk);
      }
      BestFit(e);
    } else if (rq_.mode == kModeHighest) {
      HighestNumber(rn);
      BestFit(e);
    }
    return Next::kGoOn;
  }

  // --- Shared rules. ------------------------------------------------------

  bool SkippedNumber(int rn) const {
    return rq_.file_type == 9 && rn == kSkippedNumberType9;
  }

  // Skipped numbers do not raise the bound, so a number derived from it is not pushed up by them.
  void HighestNumber(int rn) {
    if (rn > rs_.highest_number && !SkippedNumber(rn)) rs_.highest_number = rn;
  }

  // Deleted and never-used entries do not qualify, even if their old key words still match. With
  // first_only, entries that differ in the second coordinate match too.
  bool Candidate(const int* e, bool first_only) const {
    if (W(e, kEntryRecordNumber) <= 0) return false;
    if (!SameCoordinate(e + kEntryNode1 - 1, &rs_.key[kKeyNode1 - 1])) return false;
    return first_only || SameCoordinate(e + kEntryNode2 - 1, &rs_.key[kKeyNode2 - 1]);
  }

  bool SameKeyWords(const int* e) const { return rs_.HasKeyOf(e); }

  // A deleted entry large enough and smaller than the best so far, whose
  // storage lies wholly after block 3 and inside the int range.
  void BestFit(const int* e) {
    // Once an entry is marked for rewriting, its position must survive. Otherwise the tightest fit
    // wins: needing 4 blocks, deleted lengths 10, 6, 6, 3 give 10, then the first 6; the second is
    // no smaller and 3 is too short.
    if (rs_.rewrite_flag != 0 || W(e, kEntryRecordNumber) >= 0) return;
    const int count = W(e, kEntryBlockCount);
    const int first = W(e, kEntryFirstBlock);
    if (count < rs_.blocks_needed) return;
    if (rs_.best_length != 0 && count >= rs_.best_length) return;
    // The sum is taken in 64 bits because it can pass INT_MAX: first block 2147483640 with 10
    // blocks would end at 2147483649.
    if (first <= kFirstDirectoryBlock ||
        int64_t{first} + count - 1 > INT_MAX)
      return;
    rs_.best_length = count;
    SetFoundPosition();
  }

  // Only ever lowers the request: needing 8 with 5 stored gives 5, needing 3 stays 3.
  void LowerBlocksNeeded(const int* e) {
    if (W(e, kEntryBlockCount) < rs_.blocks_needed)
      rs_.blocks_needed = W(e, kEntryBlockCount);
  }

  void SetLocation(const int* e) {
    rs_.location[0] = W(e, kEntryFirstBlock);
    rs_.location[1] = W(e, kEntryBlockCount);
  }

  // These three belong together: the block's place in the chain, its number in the file, and the
  // slot within it, counted from 1.
  void SetFoundPosition() {
    rs_.found_ordinal = ordinal_;
    rs_.found_block = block_;
    rs_.found_slot = slot_;
  }

  Next End(int status) {
    status_ = status;
    return Next::kEndCall;
  }

  // The never-used entry, or the end of the buffered blocks.
  int EndOfVisit() {
    // For a highest or lowest search by number, kOk does not prove that a record was chosen; a
    // highest_number still at its starting bound shows that none was.
    if (IsFindFamily()) {
      if (rq_.search_kind == kByNumber)
        return rq_.mode == kModeExact ? kNoRecord : kOk;
      const bool by_key = rq_.search_kind == kByKey ||
                          rq_.search_kind == kByFirstCoordinate;
      if (!by_key || rq_.key_class == kNoKeyClass) return kOk;
      if (rq_.mode == kModeExact) return kNoRecord;
      if (rq_.mode == kModeHighest || rq_.mode == kModeLowest)
        return rose_ ? kOk : kNoRecord;
      return kOk;
    }
    // Done after the last entry, since changing the version earlier would alter the comparisons
    // for the entries still to be visited.
    if (exact_mark_) rs_.key[kKeyVersion - 1] = kNextVersion;
    return kOk;
  }

  const LocateRequest& rq_;
  LocateResults& rs_;
  int ordinal_ = 0;
  int block_ = 0;
  int slot_ = 0;
  int status_ = kOk;
  bool exact_mark_ = false;
  bool rose_ = false;
};

}  // namespace

// The results are input as well as output: starting bounds, record number and key are read from
// them.
int Locate(const LocateRequest& request, LocateResults& results) {
  return Scan(request, results).Run();
}

}  // namespace kvr

extern "C" {

// C entry with every argument passed by pointer. The running results go in and come back out, so a
// caller can continue a scan with its next buffer. On a geometry mismatch nothing but status is
// written.
void locate(int* file_type, int* key_class, int* search_kind, int* operation,
            int* mode, int* blocks_needed, int* buffered_blocks,
            int* directory, int* block_words, int* entries_per_block,
            int* entry_words, int* first_ordinal, int* first_block_number,
            int* record_number, int* record_key, int* highest_number,
            int* version_bound, int* found_ordinal, int* found_block,
            int* found_slot, int* best_length, int* location,
            int* rewrite_flag, int* status) {
  // The scan knows one geometry, the one of every KVR file.
  if (*block_words != kvr::kBlockWords ||
      *entries_per_block != kvr::kEntriesPerBlock ||
      *entry_words != kvr::kEntryWords) {
    *status = kvr::kBadArgument;
    return;
  }
  kvr::LocateRequest rq;
  rq.file_type = *file_type;
  rq.key_class = *key_class;
  rq.search_kind = *search_kind;
  rq.operation = *operation;
  rq.mode = *mode;
  rq.directory = directory;
  rq.buffered_blocks = *buffered_blocks;
  rq.first_ordinal = *first_ordinal;
  rq.first_block_number = *first_block_number;
  kvr::LocateResults rs;
  // Start is not called here, so the caller supplies the starting bounds, including high ones for
  // a lowest search.
  rs.blocks_needed = *blocks_needed;
  rs.record_number = *record_number;
  for (int k = 0; k < kvr::kKeyWords; ++k) rs.key[k] = record_key[k];
  rs.highest_number = *highest_number;
  rs.version_bound = *version_bound;
  rs.found_ordinal = *found_ordinal;
  rs.found_block = *found_block;
  rs.found_slot = *found_slot;
  rs.best_length = *best_length;
  rs.location[0] = location[0];
  rs.location[1] = location[1];
  rs.rewrite_flag = *rewrite_flag;
  *status = kvr::Locate(rq, rs);
  *blocks_needed = rs.blocks_needed;
  *record_number = rs.record_number;
  for (int k = 0; k < kvr::kKeyWords; ++k) record_key[k] = rs.key[k];
  *highest_number = rs.highest_number;
  *version_bound = rs.version_bound;
  *found_ordinal = rs.found_ordinal;
  *found_block = rs.found_block;
  *found_slot = rs.found_slot;
  *best_length = rs.best_length;
  location[0] = rs.location[0];
  location[1] = rs.location[1];
  *rewrite_flag = rs.rewrite_flag;
}

}  // extern "C"
