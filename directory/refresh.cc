#include "directory/refresh.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "format/header_words.h"
#include "blocks/images.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "directory/dir_blocks.h"
#include "directory/dir_format.h"
#include "host/record_files.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// Header words that every change of the directory by a writer changes.
constexpr int kChangedWords[][2] = {
    {kHdrChangeDate, kHdrStampDate + 4},              // words 40 to 55
    {kHdrHighestMeasurement, kHdrDirectoryBlocks}};   // words 124 to 128

// Directory blocks an image is grown by beyond what the header counts, as
// at open, so that a growing file is not followed block by block.
constexpr int kSpareBlocks = 5;

// How many times a reader reads the directory again when what it read does
// not hold together while another open writes the file.
constexpr int kReaderTries = 8;

// The change token of each unit slot's file when its directory was last
// found current (0: none yet).
long long g_tokens[kUnitSlots] = {};
// The change token of each slot's file at its last reload after a miss.
long long g_miss_tokens[kUnitSlots] = {};
// The settled change token of each slot's file when its directory was last
// found current, or made to be read afresh, with no other open holding the
// file for writing (0: none).  Every change to the file after that check
// changes the token, so while the file's token is this one the image is
// current without a look at the file.
long long g_quiet_tokens[kUnitSlots] = {};

bool SameChangedWords(const int* image, const int* disk) {
  for (const auto& run : kChangedWords) {
    for (int w = run[0]; w <= run[1]; ++w) {
      if (W(image, w) != W(disk, w)) return false;
    }
  }
  return true;
}

// True when the file's directory chain, as many blocks as the header
// counts, holds what the image's blocks hold.
bool SameDirectory(int unit, const int* image_dirs, int nblocks,
                   int last_block) {
  int block = kFirstDirectoryBlock;
  int buf[kBlockWords];
  for (int i = 1; i <= nblocks; ++i) {
    if (block < kFirstDirectoryBlock || block > last_block) return false;
    if (ReadDirectoryBlock(unit, block, kBlockWords, buf) != kOk) return false;
    const int* held = image_dirs + int64_t{i - 1} * kBlockWords;
    if (std::memcmp(buf, held, sizeof buf) != 0) return false;
    const int next = W(buf, kDirNextBlock);
    if (i < nblocks && next <= block) return false;
    block = next;
  }
  return true;
}

// Grows the image of id to hold the directory that the header disk of
// unit's file counts, with room to spare.  What it may ask for is bounded
// as at open: by the header's own last block, which the file must hold
// (one block read), so that a header that claims more than the file holds
// asks for nothing.  On failure the image stays as it was, and the call
// reads from the file.
void GrowToHold(int ftype, ImageId id, int unit, const int* disk) {
  const int dirs = W(disk, kHdrDirectoryBlocks);
  const int last_block = W(disk, kHdrLastBlock);
  const int64_t wanted = int64_t{dirs} + kSpareBlocks;
  if (dirs < 1 || dirs > int64_t{last_block} - 2 ||
      wanted > kMaxImageCapacity) {
    return;
  }
  int held[kBlockWords];
  if (ReadBlock(unit, last_block, kBlockWords, held) != kOk) return;
  ResizeImage(ftype, id, static_cast<int>(wanted));
}

// Marks the unit's image as not loaded, grown first to hold the directory
// that the file's header counts now; true when the image holds it.
bool ImageHoldsTheHeadersDirectory(int ftype, int unit) {
  ImageId id;
  ImageView view;
  if (ImageIdOf(ftype, unit, id) != kOk) return false;
  const int found = FindImage(ftype, id, view);
  if (found != kOk && found != kDirectoryNotLoaded) return false;
  int disk[kBlockWords];
  int capacity = 0;
  bool fits = false;
  if (ReadBlock(unit, kHeaderBlock, kBlockWords, disk) == kOk &&
      ImageCapacity(ftype, id, capacity) == kOk) {
    if (capacity < W(disk, kHdrDirectoryBlocks)) {
      GrowToHold(ftype, id, unit, disk);
      ImageCapacity(ftype, id, capacity);
    }
    fits = capacity >= W(disk, kHdrDirectoryBlocks);
  }
  SetImageAttribute(ftype, id, kImgAttrLoaded, 0);
  return fits;
}

}  // namespace

void RefreshIfChangedElsewhere(int ftype, int unit) {
  if (InMemoryMode() != 0 || recfile_holds_writing_lock(unit)) return;
  ImageId id;
  if (ImageIdOf(ftype, unit, id) != kOk) return;
  ImageView view;
  if (FindImage(ftype, id, view) != kOk) return;  // read afresh anyway
  // The header's words tell most changes; two within the stamp's second
  // that leave the counts as they were (a delete and an add into the freed
  // blocks) are told by the file's own change token.
  const int slot = SlotOf(unit);
  const bool slotted = slot >= 1 && slot <= kUnitSlots;
  bool settled = false;
  const long long token = recfile_settled_change_token(unit, &settled);
  if (slotted && token != 0 && g_quiet_tokens[slot - 1] == token) return;
  if (slotted) g_quiet_tokens[slot - 1] = 0;
  long long* seen = slotted ? &g_tokens[slot - 1] : nullptr;
  // Whether another open holds the file for writing is asked before the
  // header is read: a writer that stops after the answer has made its
  // changes before the header is read, and one that starts after it
  // changes the token with its first change.
  const bool writer = recfile_writer_elsewhere(unit);
  int disk[kBlockWords];
  if (ReadBlock(unit, kHeaderBlock, kBlockWords, disk) != kOk) return;
  const bool same_token = seen == nullptr || token == 0 || *seen == 0 ||
                          *seen == token;
  if (seen != nullptr) *seen = token;
  // While another open holds the file for writing, two of its changes can
  // fall within one tick of both the stamp and the file's times (a delete
  // and an add into the freed blocks leave every count as it was): the
  // image's directory blocks are then held against the file's themselves.
  // An image too small for the directory the header counts is grown even
  // when nothing changed since the header was read: a call that read the
  // header and then failed for want of room leaves exactly that behind.
  int capacity = 0;
  const bool fits = ImageCapacity(ftype, id, capacity) == kOk &&
                    capacity >= W(disk, kHdrDirectoryBlocks);
  const bool current =
      fits && same_token && SameChangedWords(view.header, disk) &&
      (!writer || SameDirectory(unit, view.dirs, W(disk, kHdrDirectoryBlocks),
                                W(disk, kHdrLastBlock)));
  if (!current) {
    if (!fits) GrowToHold(ftype, id, unit, disk);
    SetImageAttribute(ftype, id, kImgAttrLoaded, 0);
  }
  // An image marked as not loaded is read afresh by this call, after the
  // token was taken: current as of the token either way.
  if (slotted && settled && !writer) g_quiet_tokens[slot - 1] = token;
}

bool ReadAgainForAReader(int ftype, int unit, int status, int& tries) {
  if (status != kTransferFailed && status != kImageTooSmall) return false;
  if (tries >= kReaderTries) return false;
  if (InMemoryMode() != 0 || recfile_holds_writing_lock(unit)) return false;
  // Without a writer a broken chain stays broken; an image that a writer
  // outgrew before it closed the file is worth growing all the same.
  const bool writer = recfile_writer_elsewhere(unit);
  if (!writer && status != kImageTooSmall) return false;
  if (!ImageHoldsTheHeadersDirectory(ftype, unit) && !writer) return false;
  ++tries;
  // A writer is most likely in the middle of a few stores: let it run.
  if (writer) std::this_thread::yield();
  return true;
}

bool ReloadForAReader(int ftype, int unit) {
  if (InMemoryMode() != 0 || recfile_holds_writing_lock(unit)) return false;
  // Once for each state of the file: misses of a file that nobody has
  // written since the last reload cost no further reload.
  const int slot = SlotOf(unit);
  const long long token = recfile_change_token(unit);
  if (slot >= 1 && slot <= kUnitSlots && token != 0) {
    if (g_miss_tokens[slot - 1] == token) return false;
    g_miss_tokens[slot - 1] = token;
  }
  ImageId id;
  if (ImageIdOf(ftype, unit, id) != kOk) return false;
  ImageView view;
  if (FindImage(ftype, id, view) != kOk) return false;  // not loaded anyway
  return SetImageAttribute(ftype, id, kImgAttrLoaded, 0) == kOk;
}

}  // namespace kvr
