#include "directory/refresh.h"

#include <cstdint>

#include "blocks/header_words.h"
#include "blocks/images.h"
#include "blocks/transfer.h"
#include "blocks/words.h"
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

bool SameChangedWords(const int* image, const int* disk) {
  for (const auto& run : kChangedWords) {
    for (int w = run[0]; w <= run[1]; ++w) {
      if (W(image, w) != W(disk, w)) return false;
    }
  }
  return true;
}

}  // namespace

void RefreshIfChangedElsewhere(int ftype, int unit) {
  if (InMemoryMode() != 0 || recfile_holds_writing_lock(unit)) return;
  ImageId id;
  if (ImageIdOf(ftype, unit, id) != kOk) return;
  ImageView view;
  if (FindImage(ftype, id, view) != kOk) return;  // read afresh anyway
  int disk[kBlockWords];
  if (ReadBlock(unit, kHeaderBlock, kBlockWords, disk) != kOk) return;
  if (SameChangedWords(view.header, disk)) return;
  int capacity = 0;
  const int64_t wanted = int64_t{W(disk, kHdrDirectoryBlocks)} + kSpareBlocks;
  // The header's own last block bounds what it may ask for, as at open.
  if (ImageCapacity(ftype, id, capacity) == kOk && wanted > capacity &&
      W(disk, kHdrDirectoryBlocks) <= int64_t{W(disk, kHdrLastBlock)} - 2 &&
      wanted <= kMaxImageCapacity) {
    ResizeImage(ftype, id, static_cast<int>(wanted));  // on failure the call
                                                       // reads from disk
  }
  SetImageAttribute(ftype, id, kImgAttrLoaded, 0);
}

}  // namespace kvr
