// The access check and the header snapshot.
#include "state/access.h"

#include <cstring>

#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "format/header_words.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {

namespace {

// Three date words and two time words, header words 51 to 55; the copies, the comparison and the
// clearing all use this one width.
constexpr int kStampWords = 5;

// Reads unit's block 1 with its bytes as stored.  The stamp words are text,
// which a file keeps in character order in either byte order, so they need
// no reversal.
int ReadStamp(int unit, int* block) {
  return recfile_read(unit, kHeaderBlock - 1, kBlockWords, 1, block);
}

}  // namespace

// A failed read returns before the copy, so the slot keeps whatever snapshot it had.
int RecordSnapshot(int slot, int unit) {
  int block[kBlockWords] = {};
  if (int st = ReadStamp(unit, block); st != kOk) return st;
  std::memcpy(SnapshotOfSlot(slot - 1), &W(block, kHdrStampDate),
              kStampWords * sizeof(int));
  return kOk;
}

void RecordSnapshotFrom(int slot, const int* header, bool reversed) {
  int* snap = SnapshotOfSlot(slot - 1);
  std::memcpy(snap, header + (kHdrStampDate - 1), kStampWords * sizeof(int));
  // Reversing the words a second time restores the bytes as stored, the form in which
  // CompareSnapshot reads them back from disk.
  if (reversed) SwapWords(snap, kStampWords);
}

int CompareSnapshot(int slot, int unit) {
  int block[kBlockWords] = {};
  if (int st = ReadStamp(unit, block); st != kOk) return st;
  const int* snap = SnapshotOfSlot(slot - 1);
  for (int i = 0; i < kStampWords; ++i) {
    if (snap[i] != W(block, kHdrStampDate + i)) return kStampChanged;
  }
  return kOk;
}

// Zeros are still compared: a cleared slot matches only a header whose five stamp words are zero.
void ClearSnapshot(int slot) {
  std::memset(SnapshotOfSlot(slot - 1), 0, kStampWords * sizeof(int));
}

void ClearAllSnapshots() {
  for (int s = 1; s <= kUnitSlots; ++s) ClearSnapshot(s);
}

int SnapshotOperation(int op, int slot0, int unit) {
  // slot0 0 to 99 becomes slot 1 to 100; -1 passes only with op 2, so ops 1 and 3 never reach slot
  // 0.
  if (slot0 > 99 || slot0 < -1 || (slot0 == -1 && op != 2)) {
    return kBadArgument;
  }
  switch (op) {
    case 1:
      return RecordSnapshot(slot0 + 1, unit);
    case 2:
      if (slot0 == -1) {
        ClearAllSnapshots();
      } else {
        ClearSnapshot(slot0 + 1);
      }
      return kOk;
    case 3:
      return CompareSnapshot(slot0 + 1, unit);
    default:
      return kBadArgument;
  }
}

int CheckAccess(int ftype, int unit, Access mode) {
  if (ftype != 1) return kBadArgument;
  const int s = SlotOf(unit);
  if (s == 0) return kUnitNotOpen;
  const int t = SlotFileType(s);
  // The sign of t marks protection and its magnitude is the type: with t = -1, ftype 1 matches,
  // reading gives kOk and writing gives kProtected.
  if ((t < 0 ? -t : t) != ftype) return kOtherFileType;
  if (mode != Access::kWrite) return kOk;
  if (t < 0) return kProtected;
  // Only this path reads the disk, so a write check can also return a read error.
  if (InMemoryMode() == 0) return CompareSnapshot(s, unit);
  return kOk;
}

}  // namespace kvr

using namespace kvr;

extern "C" {

int autad1(int op, int slot0, int unit) {
  return SnapshotOperation(op, slot0, unit);
}

// Here slot counts from 1, so slot 0 with op 2 clears every snapshot.
void autad2(int* op, int* slot, int* unit, int* status) {
  *status = SnapshotOperation(*op, *slot - 1, *unit);
}

// Any mode other than 2 is checked as a read.
void kvrsta(int* ftype, int* unit, int* mode, int* status) {
  *status = CheckAccess(*ftype, *unit,
                        *mode == 2 ? Access::kWrite : Access::kRead);
}

}  // extern "C"
