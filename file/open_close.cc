// Opening, creating and closing files.  An open file has a unit slot (its
// unit number, signed file type, swap flag and number-format code), a header
// snapshot and a memory image of its header and directory.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/access.h"
#include "format/header_words.h"
#include "file/file_header.h"
#include "file/open_close.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

constexpr int kRecordWords = 128;
constexpr int kNewFileImageCapacity = 10;
constexpr int kSpareImageBlocks = 5;

struct Request {
  int ftype;
  int unit;
  const char* name;
  int advice = 0;  // host::RecordFileAdvice for the service, or 0
};

bool SettingsValid() { return Xkvrbsz == 128 && Xrecdir == 15 && Xkvrwrd == 8; }

int CloseRecordFile(const Request& r) { return recfile_close(r.unit); }

// How the open snapshots the header's stamp: not at all, by reading block
// 1, or from kvrbf1 when the open has just read it from the file.
enum class Snapshot { kNone, kRead, kFromHeader };

// Puts the unit in the first free slot with the header in kvrbf1; with no
// free slot the file is failed and 40 is returned.
int EnterUnit(const Request& r, int swap, Snapshot snapshot) {
  int s = FreeSlot();
  if (s == 0) {
    CloseRecordFile(r);
    return kNoFreeSlot;
  }
  SlotUnit(s) = r.unit;
  if (snapshot == Snapshot::kRead) RecordSnapshot(s, r.unit);  // its result is not used
  if (snapshot == Snapshot::kFromHeader)
    RecordSnapshotFrom(s, BlockBuffer(1), swap != 0);
  const int* hdr = BlockBuffer(1);
  SlotFileType(s) = W(hdr, kHdrProtected) == 1 ? -r.ftype : r.ftype;
  SlotSwap(s) = swap;
  SlotNumberFormat(s) = W(hdr, kHdrNumberFormat);
  return kOk;
}

ImageId IdOf(const Request& r) { return ImageId{r.unit, 0}; }

struct Lookup {
  int status;
  int* image;
};

Lookup LookUpImage(const Request& r) {
  ImageView view;
  const int status = FindImage(r.ftype, IdOf(r), view);
  return Lookup{status, view.header};
}

// A lookup that found no image to work with: none for the unit
// (kNoImageEntry), an entry without one (kImageTooSmall), or no image table at
// all.
bool NoUsableImage(const Lookup& l) {
  return l.status != kOk && l.status != kDirectoryNotLoaded;
}

// The header of a file opened from its image, with the directory loaded.
int FromImage(const Lookup& l) {
  std::memcpy(BlockBuffer(1), l.image, kBlockBytes);
  return W(BlockBuffer(1), kHdrByteOrder) != (MachineBigEndianFlag() ? 1 : 0)
             ? 1
             : 0;
}

// The header read and checked: failed when the open ends here with status.
struct Checked {
  int status;
  bool failed;
};

// Reads block 1 into kvrbf1 and checks it; a header in the other byte order
// is reversed, marked as in this machine's order and checked again, and
// swap is set.  The unit is not in the table yet, so the read reverses
// nothing itself.
Checked ReadAndCheckHeader(const Request& r, int* swap) {
  int* hdr = BlockBuffer(1);
  const int st = ReadBlock(r.unit, kHeaderBlock, kRecordWords, hdr);
  if (st != kOk) return {st, true};
  int check = ValidateHeader(r.ftype, hdr);
  if (check == kOtherByteOrder) {
    SwapWords(hdr, kBlockWords);
    W(hdr, kHdrByteOrder) = MachineBigEndianFlag() ? 1 : 0;
    check = ValidateHeader(r.ftype, hdr);
    *swap = 1;
  }
  return {check, false};
}

// The image of an existing file whose header is in kvrbf1: room for the
// directory blocks the header counts and 5 more.  A header that counts more
// directory blocks than the file could hold (they are its blocks 3 and up) is
// damaged: its image is refused with kNoImageMemory without being asked for.
//
// Directory blocks lie among blocks 3 to the header's last block, so a count
// beyond last block - 2 contradicts the header itself: it is refused the
// same way, whatever the file's size, so that the memory asked for follows
// what the header can really hold and not one word of it (a file made long
// by a hole passes the size check).  A contradiction of a few blocks costs
// no memory worth refusing for and is left to the directory's own checks,
// which report it as a damaged chain.
int MakeImageForHeader(const Request& r) {
  const int dir_blocks = W(BlockBuffer(1), kHdrDirectoryBlocks);
  const int64_t last_block = W(BlockBuffer(1), kHdrLastBlock);
  long long records = 0;
  if (recfile_size(r.unit, kRecordWords, &records) != kOk) return kNoImageMemory;
  if (dir_blocks > records - 2) return kNoImageMemory;
  if (dir_blocks > std::max<int64_t>(last_block - 2, kSpareImageBlocks)) {
    return kNoImageMemory;
  }
  const int64_t capacity = int64_t{dir_blocks} + kSpareImageBlocks;
  if (capacity > kMaxImageCapacity) return kNoImageMemory;
  return MakeImage(r.ftype, IdOf(r), static_cast<int>(capacity));
}

// The header of a file that has no image with its directory loaded, read
// from the file and checked, and the image made where there is none and
// the header allows one.  A failed read or image closes the file and is
// returned as failed; a failed check is left to the caller, with the file
// still open.
Checked HeaderFromFile(const Request& r, const Lookup& look, int* swap) {
  const Checked c = ReadAndCheckHeader(r, swap);
  if (c.failed) {
    CloseRecordFile(r);
    return c;
  }
  if (NoUsableImage(look) && (c.status == kOk || c.status == kOlderLevel)) {
    if (int st = MakeImageForHeader(r); st != kOk) {
      CloseRecordFile(r);
      return {st, true};
    }
  }
  return c;
}

// The lock of an open for writing (kvropn) or for reading (kvropo).  A
// writer that another writer of the file already holds is refused, so that
// two writers never hand out the same record numbers; a reader's lock never
// conflicts with a writer's, and a failure to take one keeps the reader out
// of nothing.
int TakeWritingLock(const Request& r) {
  const int st = recfile_lock(r.unit, host::kLockWriting);
  if (st == kOk) return kOk;
  CloseRecordFile(r);
  return st + kOpenStatusOffset;
}

void TakeReadingLock(const Request& r) {
  recfile_lock(r.unit, host::kLockReading);  // its result is not used
}

// kvropn on a file that exists.
int OpenExisting(const Request& r) {
  if (int st = TakeWritingLock(r); st != kOk) return st;
  const Lookup look = LookUpImage(r);
  if (look.status == kOk) return EnterUnit(r, FromImage(look), Snapshot::kRead);
  int swap = 0;
  const Checked c = HeaderFromFile(r, look, &swap);
  if (c.failed) return c.status;
  if (c.status != kOk) {
    const int closed = CloseRecordFile(r);
    if (c.status == kOlderLevel && closed != kOk) {
      CloseRecordFile(r);
      return closed;
    }
    return c.status;
  }
  const int st = EnterUnit(r, swap, Snapshot::kFromHeader);
  return st == kOk ? kOpenedFromDisk : st;
}

// kvropn on a name under which no file exists.
int CreateNew(const Request& r) {
  if (FreeSlot() == 0) return kNoFreeSlot;
  const int created = recfile_create(r.unit, r.name, kRecordWords);
  if (created != kOk) return created + kOpenStatusOffset;
  if (int st = TakeWritingLock(r); st != kOk) return st;
  // A failure here leaves the new file open in the record file service
  // without a unit slot; kvrclo closes it.
  if (int st = MakeImage(r.ftype, IdOf(r), kNewFileImageCapacity); st != kOk) {
    return st;
  }
  const int st = WriteNewFileHeader(r.unit, r.ftype, kRecordWords, Xrecdir,
                                    Xkvrwrd, BlockBuffer(1), BlockBuffer(2),
                                    BlockBuffer(3));
  EnterUnit(r, 0, Snapshot::kRead);  // a slot is free, as checked above
  return st;
}

int OpenOrCreate(const Request& r) {
  const int opened =
      recfile_open(r.unit, r.name, host::kAccessReadWriteOrRead, kRecordWords);
  if (opened == kOk) return OpenExisting(r);
  if (opened == host::kRfNoSuchFile) return CreateNew(r);
  return opened + kOpenStatusOffset;
}

// kvropo once the record file service has opened the file.
int OpenOnly(const Request& r) {
  if (r.advice != 0) recfile_advise(r.unit, r.advice);  // only a cost
  TakeReadingLock(r);
  const Lookup look = LookUpImage(r);
  int swap = 0;
  Snapshot snapshot = InMemoryMode() == 0 ? Snapshot::kRead : Snapshot::kNone;
  if (look.status == kOk) {
    swap = FromImage(look);
  } else {
    const Checked c = HeaderFromFile(r, look, &swap);
    if (c.failed) return c.status;
    if (c.status != kOk) {
      CloseRecordFile(r);
      return c.status;
    }
    // The header was just read from the file: its stamp is taken from it.
    if (snapshot == Snapshot::kRead) snapshot = Snapshot::kFromHeader;
  }
  return EnterUnit(r, swap, snapshot);
}

// ftype is negated when the read-write open is refused.
int OpenExistingOnly(const Request& r, int* ftype) {
  ImageId id;
  if (int st = ImageIdOf(r.ftype, r.unit, id); st != kOk) return st;
  if (recfile_open(r.unit, r.name, host::kAccessReadWrite, kRecordWords) !=
      kOk) {
    *ftype = -r.ftype;
    const int second =
        recfile_open(r.unit, r.name, host::kAccessReadWriteOrRead, kRecordWords);
    if (second != kOk) return second + kOpenStatusOffset;
  }
  return OpenOnly(r);
}

// A failed open releases the image it may have made; not so when the unit
// is open already, for the image is then that file's.
void ReleaseAfterFailure(const Request& r, bool was_open, bool opened) {
  if (!was_open && !opened) ReleaseImage(r.ftype, IdOf(r));  // result unused
}

}  // namespace

int OpenFile(int ftype, int unit, const char* name) {
  if (!OpenableFileType(ftype)) return kBadArgument;
  if (!SettingsValid()) return kBadSettings;
  const Request r{ftype, unit, name};
  const bool was_open = SlotOf(r.unit) != 0;
  const int status = OpenOrCreate(r);
  ReleaseAfterFailure(r, was_open, status == kOk || status == kOpenedFromDisk);
  return status;
}

int OpenExistingFile(int& ftype, int unit, const char* name, int advice) {
  if (!OpenableFileType(ftype)) return kBadArgument;
  if (!SettingsValid()) return kBadSettings;
  const Request r{ftype, unit, name, advice};
  const bool was_open = SlotOf(r.unit) != 0;
  const int status = OpenExistingOnly(r, &ftype);
  ReleaseAfterFailure(r, was_open, status == kOk);
  return status;
}

int CreateNewFile(int ftype, int unit, const char* name) {
  if (!OpenableFileType(ftype)) return kBadArgument;
  if (!SettingsValid()) return kBadSettings;
  const Request r{ftype, unit, name};
  const bool was_open = SlotOf(r.unit) != 0;
  const int status = CreateNew(r);
  if (status != kOk && !was_open) {
    // Nothing stays open after a failure: a file whose first blocks could
    // not be written leaves its unit slot, and one whose image could not be
    // made (the only negative status once the file exists) is closed.
    if (SlotOf(r.unit) != 0) {
      CloseFile(r.unit);
    } else if (status < 0) {
      CloseRecordFile(r);
    }
  }
  ReleaseAfterFailure(r, was_open, status == kOk);
  return status;
}

int CloseFile(int unit) {
  const int s = SlotOf(unit);
  int t = 0;
  if (s != 0) {
    SlotUnit(s) = -1;
    if (InMemoryMode() == 0) ClearSnapshot(s);
    t = SlotFileType(s) < 0 ? -SlotFileType(s) : SlotFileType(s);
  }
  const int status = recfile_close(unit);
  if (s == 0) return status;
  if (InMemoryMode() == 0) {
    ImageId id{unit, 0};
    ImageIdOf(t, unit, id);
    ReleaseImage(t, id);  // the file is closed whatever the image does
  }
  ResetSetNumbering(t, unit);
  return status;
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void kvropn(int* ftype, int* unit, const char* name, int* status) {
  *status = OpenFile(*ftype, *unit, name);
}

void kvropo(int* ftype, int* unit, const char* name, int* status) {
  *status = OpenExistingFile(*ftype, *unit, name);
}

void kvrclo(int* unit, const char* /*name*/, int* status) {
  *status = CloseFile(*unit);
}

}  // extern "C"
