// Batches of adds: the changed directory blocks and the file header
// written once for all the adds planned in the image.
#include "directory/dir_batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "directory/dir_blocks.h"
#include "directory/dir_commit.h"
#include "directory/dir_format.h"
#include "directory/dir_index.h"
#include "directory/refresh.h"
#include "format/header_words.h"
#include "format/words.h"
#include "state/state.h"
#include "state/status.h"
#include "time/date_text.h"

namespace kvr {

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
    bool landed = false;
    st = WriteFirstBlocksTogether(unit, im.header, BatchChainBlock(im, 1),
                                  &landed);
    if (st != kOk) {
      MarkBatchImageUnloaded(batch, im);
      return st;
    }
    return kOk;
  }
  st = WriteBlock(unit, kHeaderBlock, kBlockWords, im.header);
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
