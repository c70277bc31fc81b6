// Where one directory access holds the file header and the directory: the
// file's memory image (every chain block, and the directory's index beside
// it), or the two single buffers kvrhof and kvrdof, one block each.  The
// object keeps the image's loaded attribute and its index in step with what
// the access does to the image.
#ifndef KVR_DIRECTORY_DIR_IMAGE_H_
#define KVR_DIRECTORY_DIR_IMAGE_H_

#include <cstdint>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "directory/dir_index.h"
#include "format/header_words.h"
#include "format/words.h"
#include "kvrlib.h"
#include "state/status.h"

namespace kvr {

class DirectoryImage {
 public:
  // Finds the image of unit's file and, unless it is loaded, reads the
  // header block into it or into the single buffer.  Without an image and
  // with no_image_refused, returns kImageTooSmall and sets *refused.
  // Statuses: kOk; kNoImageEntry; kImageTableFailed no single buffers;
  // kTransferFailed the header block could not be read; statuses of the
  // image routines.
  int Open(int file_type, int unit, bool no_image_refused, bool* refused);

  int* header() const { return hdr_; }
  // The first chain block (the image) or the single buffer.
  int* dirs() const { return dirs_; }
  // Chain block `ordinal` (1 is block 3) of the image.
  int* ChainBlock(int ordinal) const {
    return dirs_ + int64_t{ordinal - 1} * kBlockWords;
  }
  bool in_image() const { return image_; }
  bool loaded() const { return loaded_; }
  int capacity() const { return capacity_; }
  DirectoryIndex* index() const { return index_; }
  // The image was given up during the access (HoldNewBlock).
  bool dropped() const { return dropped_; }
  // The image has been changed during the access.
  bool touched() const { return touched_; }

  // Notes a change of the image about to be made.
  void Touch() { touched_ = touched_ || image_; }
  // Sets the image's loaded attribute; the index goes with any change of
  // it.  Returns the status of the image routine.
  int SetLoaded(int value);
  // The image holds header and directory as the file does (a load begun
  // by SetLoaded(1) has completed, or an empty file's image was marked
  // loaded): nothing of it is half changed.
  void LoadCompleted() {
    loaded_ = true;
    touched_ = false;
  }
  // Marks the image not loaded (and drops its index), so that the next
  // access reads the file again instead of trusting a half-changed copy.
  void MarkUnloaded();

  // The image's current index, or null; then a new one is made from the
  // loaded image when memory allows.
  void TakeCurrentIndex() { index_ = CurrentDirectoryIndex(id_, hdr_); }
  void MakeIndexIfNone() {
    if (index_ == nullptr) index_ = MakeDirectoryIndex(id_, hdr_, dirs_);
  }
  void DropIndex() {
    index_ = nullptr;
    DropDirectoryIndex(id_);
  }
  // An entry of the image was changed from old (8 words): the index
  // follows, or is dropped when it cannot.
  void NoteChanged(int ordinal, int slot, const int* old);
  // The new directory block `block`, chain ordinal `ordinal`, with the
  // record in its slot 1, is in the image at the end of the chain.
  void NoteAppended(int block, int ordinal);
  // The entries in use as the index tells or the image's n chain blocks
  // hold, or -1 without an image.
  int64_t InUse(int n) const;
  // At the end of the access: the index goes unless it is still in step
  // with the header.
  void Finish() {
    if (index_ != nullptr && (!image_ || !index_->Sync(hdr_))) DropIndex();
  }

  // Copies the new chain block `ordinal` into the image, growing the image
  // when it is full.  When growing fails the header moves to the single
  // buffer, the image is marked not loaded and given up for the rest of
  // the access; the block is already in the file, so the header is still
  // completed and written.  Returns the status of a failed growth to be
  // reported once the access completes, or kOk (a shortage of memory is
  // not reported).
  int HoldNewBlock(const int* fresh, int ordinal);

 private:
  int file_type_ = 0;
  int id_[2] = {0, 0};
  DirectoryIndex* index_ = nullptr;  // the image's index, when current
  bool image_ = false;    // header and directory live in the image
  bool dropped_ = false;  // the image was given up during the access
  bool touched_ = false;  // the image was changed during the access
  bool loaded_ = false;
  int* hdr_ = nullptr;
  int* dirs_ = nullptr;
  int capacity_ = 1;
};

// Inline: it stands on the path of every directory access.
inline int DirectoryImage::Open(int file_type, int unit, bool no_image_refused,
                         bool* refused) {
  file_type_ = file_type;
  ImageId id;
  int st = ImageIdOf(file_type, unit, id);
  if (st != kOk) return st;
  id_[0] = id.unit;
  id_[1] = id.second;
  ImageView view;
  st = FindImage(file_type, id, view);
  if (st == kNoImageEntry) return kNoImageEntry;
  if (st == kOk || st == kDirectoryNotLoaded) {
    image_ = true;
    loaded_ = st == kOk;
    hdr_ = view.header;
    dirs_ = view.dirs;
    st = ImageCapacity(file_type, id, capacity_);
    if (st != kOk) return st;
  } else {
    if (no_image_refused) {
      *refused = true;
      return kImageTooSmall;
    }
    hdr_ = kvrhof;
    dirs_ = kvrdof;
    if (hdr_ == nullptr || dirs_ == nullptr) return kImageTableFailed;
  }
  if (!loaded_ && ReadBlock(unit, kHeaderBlock, kBlockWords, hdr_) != kOk)
    return kTransferFailed;
  return kOk;
}

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_IMAGE_H_
