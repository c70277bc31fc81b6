// Opening, creating and closing files.  An open file has a unit slot (its
// unit number, signed file type, swap flag and number-format code), a header
// snapshot and a memory image of its header and directory.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blocks/images.h"
#include "blocks/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/file_header.h"
#include "state/open_close.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

constexpr int kRecordWords = 128;
// Access codes passed to the record file service.
constexpr int kAccessOpen = 1;        // read-write where allowed, else read
constexpr int kAccessReadWrite = 5;   // first try of kvropo
constexpr int kAccessCreate = 2;
constexpr int kNewFileImageCapacity = 10;
constexpr int kSpareImageBlocks = 5;

struct Request {
  int ftype;
  int unit;
  const char* name;
};

bool SettingsValid() { return Xkvrbsz == 128 && Xrecdir == 15 && Xkvrwrd == 8; }

int CloseFile(const Request& r) { return recfile_close(r.unit, r.name, 1, 1); }

// Puts the unit in the first free slot with the header in kvrbf1; with no
// free slot the file is closed and 40 is returned.
int EnterUnit(const Request& r, int swap, bool snapshot) {
  int s = FreeSlot();
  if (s == 0) {
    CloseFile(r);
    return kNoFreeSlot;
  }
  SlotUnit(s) = r.unit;
  if (snapshot) {
    int op = 1, unit = r.unit, st = 0;
    autad2(&op, &s, &unit, &st);  // its result is not used
  }
  const int* hdr = BlockBuffer(1);
  SlotFileType(s) = W(hdr, kHdrProtected) == 1 ? -r.ftype : r.ftype;
  SlotSwap(s) = swap;
  SlotNumberFormat(s) = W(hdr, kHdrNumberFormat);
  return kOk;
}

struct Lookup {
  int status;
  int* image;
};

Lookup LookUpImage(const Request& r) {
  int id[2] = {r.unit, 0};
  int ftype = r.ftype;
  Lookup l{0, nullptr};
  int* dirs = nullptr;
  autoff(&ftype, id, &l.image, &dirs, &l.status);
  return l;
}

// A lookup that found no image to work with: none for the unit (5), an
// entry without one (-11), or no image table at all.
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

struct Checked {
  int status;
  bool read_failed;
};

// Reads block 1 into kvrbf1 and checks it; a header in the other byte order
// is reversed, marked as in this machine's order and checked again, and
// swap is set.  The unit is not in the table yet, so the read reverses
// nothing itself.
Checked ReadAndCheckHeader(const Request& r, int* swap) {
  int* hdr = BlockBuffer(1);
  int unit = r.unit, block = kHeaderBlock, n = kRecordWords, st = 0;
  rdblk(&unit, &block, &n, hdr, &st);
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

int MakeImage(const Request& r, int capacity) {
  int op = kImgMake, ftype = r.ftype, id[2] = {r.unit, 0}, st = 0;
  autmem(&op, &ftype, id, &capacity, &st);
  return st;
}

// The image of an existing file whose header is in kvrbf1: room for the
// directory blocks the header counts and 5 more.  A header that counts more
// directory blocks than the file could hold (they are its blocks 3 and up)
// is damaged: its image is refused with -13 without being asked for.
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
  return MakeImage(r, static_cast<int>(capacity));
}

void ReleaseImage(const Request& r) {
  int op = kImgRelease, ftype = r.ftype, id[2] = {r.unit, 0}, size = 0, st = 0;
  autmem(&op, &ftype, id, &size, &st);  // its result is not used
}

// kvropn on a file that exists.
int OpenExisting(const Request& r) {
  const Lookup look = LookUpImage(r);
  if (look.status == kOk) return EnterUnit(r, FromImage(look), true);
  int swap = 0;
  const Checked c = ReadAndCheckHeader(r, &swap);
  if (c.read_failed) {
    CloseFile(r);
    return c.status;
  }
  if (NoUsableImage(look) && (c.status == kOk || c.status == kOlderLevel)) {
    if (int st = MakeImageForHeader(r); st != kOk) {
      CloseFile(r);
      return st;
    }
  }
  if (c.status != kOk) {
    const int closed = CloseFile(r);
    if (c.status == kOlderLevel && closed != kOk) {
      CloseFile(r);
      return closed;
    }
    return c.status;
  }
  const int st = EnterUnit(r, swap, true);
  return st == kOk ? kOpenedFromDisk : st;
}

// kvropn on a name under which no file exists.
int CreateNew(const Request& r) {
  if (FreeSlot() == 0) return kNoFreeSlot;
  const int created =
      recfile_create(r.unit, r.name, kAccessCreate, 201, 3, kRecordWords);
  if (created != kOk) return created + kOpenStatusOffset;
  // A failure here leaves the new file open in the record file service
  // without a unit slot; kvrclo closes it.
  if (int st = MakeImage(r, kNewFileImageCapacity); st != kOk) return st;
  int unit = r.unit, ftype = r.ftype, n = kRecordWords, st = 0;
  filehd(&unit, &ftype, &n, &Xrecdir, &Xkvrwrd, BlockBuffer(1), BlockBuffer(2),
         BlockBuffer(3), &st);
  EnterUnit(r, 0, true);  // a slot is free, as checked above
  return st;
}

int OpenOrCreate(const Request& r) {
  const int opened = recfile_open(r.unit, r.name, kAccessOpen, kRecordWords);
  if (opened == kOk) return OpenExisting(r);
  if (opened == host::kRfNoSuchFile) return CreateNew(r);
  return opened + kOpenStatusOffset;
}

// kvropo once the record file service has opened the file.
int OpenOnly(const Request& r) {
  const Lookup look = LookUpImage(r);
  int swap = 0;
  if (look.status == kOk) {
    swap = FromImage(look);
  } else {
    const Checked c = ReadAndCheckHeader(r, &swap);
    if (c.read_failed) {
      CloseFile(r);
      return c.status;
    }
    if (NoUsableImage(look) && (c.status == kOk || c.status == kOlderLevel)) {
      if (int st = MakeImageForHeader(r); st != kOk) {
        CloseFile(r);
        return st;
      }
    }
    if (c.status != kOk) {
      CloseFile(r);
      return c.status;
    }
  }
  return EnterUnit(r, swap, InMemoryMode() == 0);
}

// ftype is negated when the read-write open is refused.
int OpenExistingOnly(const Request& r, int* ftype) {
  int ft = r.ftype, unit = r.unit, id[2] = {0, 0}, st = 0;
  autgid(&ft, &unit, id, &st);
  if (st != kOk) return st;
  if (recfile_open(r.unit, r.name, kAccessReadWrite, kRecordWords) != kOk) {
    *ftype = -r.ftype;
    const int second = recfile_open(r.unit, r.name, kAccessOpen, kRecordWords);
    if (second != kOk) return second + kOpenStatusOffset;
  }
  return OpenOnly(r);
}

// A failed open releases the image it may have made; not so when the unit
// is open already, for the image is then that file's.
void ReleaseAfterFailure(const Request& r, bool was_open, bool opened) {
  if (!was_open && !opened) ReleaseImage(r);
}

}  // namespace

int OpenOrCreateFile(int ftype, int unit, const char* name) {
  if (!OpenableFileType(ftype)) return kBadArgument;
  if (!SettingsValid()) return kBadSettings;
  const Request r{ftype, unit, name};
  const bool was_open = SlotOf(r.unit) != 0;
  const int status = OpenOrCreate(r);
  ReleaseAfterFailure(r, was_open, status == kOk || status == kOpenedFromDisk);
  return status;
}

int OpenExistingFile(int& ftype, int unit, const char* name) {
  if (!OpenableFileType(ftype)) return kBadArgument;
  if (!SettingsValid()) return kBadSettings;
  const Request r{ftype, unit, name};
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
  ReleaseAfterFailure(r, was_open, status == kOk);
  return status;
}

int CloseUnit(int unit, const char* name) {
  const int s = SlotOf(unit);
  int t = 0;
  if (s != 0) {
    SlotUnit(s) = -1;
    if (InMemoryMode() == 0) {
      int op = 2, slot = s, u = unit, st = 0;
      autad2(&op, &slot, &u, &st);
    }
    t = SlotFileType(s) < 0 ? -SlotFileType(s) : SlotFileType(s);
  }
  const int status = recfile_close(unit, name, 1, 1);
  if (s == 0) return status;
  int u = unit;
  if (InMemoryMode() == 0) {
    int id[2] = {unit, 0}, st = 0;
    autgid(&t, &u, id, &st);
    int op = kImgRelease, size = 0;
    autmem(&op, &t, id, &size, &st);
  }
  kvrins(&t, &u);
  return status;
}

}  // namespace kvr

extern "C" {

void kvropn(int* ftype, int* unit, const char* name, int* status) {
  *status = kvr::OpenOrCreateFile(*ftype, *unit, name);
}

void kvropo(int* ftype, int* unit, const char* name, int* status) {
  *status = kvr::OpenExistingFile(*ftype, *unit, name);
}

void kvrclo(int* unit, const char* name, int* status) {
  *status = kvr::CloseUnit(*unit, name);
}

}  // extern "C"
