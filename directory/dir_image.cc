// The header and directory of one directory access, in the memory image or
// the single buffers.
#include "directory/dir_image.h"

#include <cstring>
#include <new>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "directory/dir_format.h"
#include "format/header_words.h"
#include "format/words.h"
#include "kvrlib.h"
#include "state/status.h"

namespace kvr {
namespace {

constexpr int kImageGrowth = 5;  // spare directory blocks when an image grows

// The entries in use (record number above 0) of the n chain blocks from
// buf on, up to the first never-used entry, after which a directory holds
// nothing that a search finds: what the index counts.
int64_t InUseIn(const int* buf, int n) {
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

}  // namespace

int DirectoryImage::SetLoaded(int value) {
  DropIndex();
  return SetImageAttribute(file_type_, ImageId{id_[0], id_[1]},
                           kImgAttrLoaded, value);
}

void DirectoryImage::MarkUnloaded() {
  DropIndex();
  if (image_ || dropped_) SetLoaded(0);
}

void DirectoryImage::NoteChanged(int ordinal, int slot, const int* old) {
  if (index_ != nullptr && !index_->EntryChanged(dirs_, ordinal, slot, old))
    DropIndex();
}

void DirectoryImage::NoteAppended(int block, int ordinal) {
  try {
    index_->BlockAppended(block);
  } catch (const std::bad_alloc&) {
    DropIndex();
    return;
  }
  const int never_used[kEntryWords] = {};
  NoteChanged(ordinal, 1, never_used);
}

int64_t DirectoryImage::InUse(int n) const {
  if (index_ != nullptr) return index_->InUse();
  if (image_) return InUseIn(ChainBlock(1), n);
  return -1;
}

int DirectoryImage::HoldNewBlock(const int* fresh, int ordinal) {
  if (capacity_ < ordinal) {
    const int size = ordinal + kImageGrowth;
    const ImageId id{id_[0], id_[1]};
    int st = ResizeImage(file_type_, id, size);
    if (st == kOk) {
      ImageView view;
      const int st2 = FindImage(file_type_, id, view);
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
      dropped_ = true;
      SetLoaded(0);
      return st != kNoImageMemory ? st : kOk;
    }
  }
  std::memcpy(ChainBlock(ordinal), fresh, kBlockBytes);
  return kOk;
}

}  // namespace kvr
