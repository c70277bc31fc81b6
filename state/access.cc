// The access check and the header snapshot that guards against a file being
// changed behind the library's back.
#include <cstring>

#include "blocks/words.h"
#include "kvrlib.h"
#include "state/file_header.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
int* SnapshotOfSlot(int slot0);  // globals.cc
}

using namespace kvr;

extern "C" {

int autad1(int op, int slot0, int unit) {
  if (slot0 > 99 || slot0 < -1 || (slot0 == -1 && op != 2)) {
    return kBadArgument;
  }
  if (op == 2) {
    if (slot0 == -1) {
      for (int s = 0; s < kUnitSlots; ++s) {
        std::memset(SnapshotOfSlot(s), 0, 5 * sizeof(int));
      }
    } else {
      std::memset(SnapshotOfSlot(slot0), 0, 5 * sizeof(int));
    }
    return kOk;
  }
  if (op != 1 && op != 3) return kBadArgument;
  int block[kBlockWords] = {};
  int u = unit, b = kHeaderBlock, n = kBlockWords, st = 0;
  rdblk(&u, &b, &n, block, &st);
  if (st != 0) return st;
  int* snap = SnapshotOfSlot(slot0);
  if (op == 1) {
    std::memcpy(snap, &W(block, kHdrStampDate), 5 * sizeof(int));
    return kOk;
  }
  for (int i = 0; i < 5; ++i) {
    if (snap[i] != W(block, kHdrStampDate + i)) return kStampChanged;
  }
  return kOk;
}

void autad2(int* op, int* slot, int* unit, int* status) {
  *status = 0;
  *status = autad1(*op, *slot - 1, *unit);
}

void kvrsta(int* ftype, int* unit, int* mode, int* status) {
  *status = kUnitNotOpen;
  if (*ftype != 1) {
    *status = kBadArgument;
    return;
  }
  const int s = SlotOf(*unit);
  if (s == 0) return;
  *status = kOtherFileType;
  const int t = SlotFileType(s);
  if ((t < 0 ? -t : t) != *ftype) return;
  *status = kOk;
  if (*mode == 2 && t < 0) {
    *status = kProtected;
    return;
  }
  if (InMemoryMode() == 0 && *mode == 2) {
    int op = 3, slot = s;
    autad2(&op, &slot, unit, status);
  }
}

}  // extern "C"
