// The search of one directory access.
#include "directory/dir_scan.h"

#include <cstdint>

#include "directory/dir_blocks.h"
#include "directory/dir_format.h"
#include "format/words.h"
#include "state/status.h"

namespace kvr {
namespace {

int KeyClassOf(int file_type) {
  if (file_type == 1) return kBothCoordinatesClass;
  if (file_type >= 3 && file_type <= 5) return kFirstCoordinateClass;
  return kNoKeyClass;
}

class Scanner {
 public:
  Scanner(const DirectoryAccess& a, DirectoryImage& im, ScanPosition& at)
      : a_(a), im_(im), at_(at) {}

  int Scan() {
    at_.nblocks = DirBlocks();
    if (im_.in_image()) return ScanImage();
    int block = kFirstDirectoryBlock;
    for (int m = 1; m <= at_.nblocks; ++m) {
      if (ReadDir(block, im_.dirs()) != kOk) return kTransferFailed;
      at_.single_block = block;
      at_.last_dir = im_.dirs();
      at_.last_dir_block = block;
      at_.status = Locate(Request(im_.dirs(), 1, m, block), at_.rs);
      if (ScanDone()) return kOk;
      const int next = W(im_.dirs(), kDirNextBlock);
      if (m == at_.nblocks) {
        return ChainEndSound(next, LastBlock()) ? kOk : kTransferFailed;
      }
      if (!NextSound(block, next)) return kTransferFailed;
      block = next;
    }
    return kOk;
  }

 private:
  int LastBlock() const { return W(im_.header(), kHdrLastBlock); }
  int DirBlocks() const { return W(im_.header(), kHdrDirectoryBlocks); }

  int ReadDir(int block, int* buf) const {
    return ReadDirectoryBlock(a_.unit, block, kBlockWords, buf) == kOk
               ? kOk
               : kTransferFailed;
  }

  // A next-block word of a sound chain: directory blocks are appended at
  // the end of the file, so the chain climbs, and stays within last_block.
  bool NextSound(int block, int next) {
    return next > block && next <= LastBlock();
  }

  // Checks the chain words of the n blocks held from buf on.
  bool ChainSound(const int* buf, int n) {
    int block = kFirstDirectoryBlock;
    for (int i = 1; i <= n; ++i) {
      const int next = W(buf + int64_t{i - 1} * kBlockWords, kDirNextBlock);
      if (i == n) return ChainEndSound(next, LastBlock());
      if (!NextSound(block, next)) return false;
      block = next;
    }
    return true;
  }

  LocateRequest Request(const int* buf, int n, int ordinal, int block) const {
    LocateRequest rq;
    rq.file_type = a_.file_type;
    rq.key_class = KeyClassOf(a_.file_type);
    rq.search_kind = a_.search_kind;
    rq.operation = a_.operation;
    rq.mode = a_.mode;
    rq.directory = buf;
    rq.buffered_blocks = n;
    rq.first_ordinal = ordinal;
    rq.first_block_number = block;
    return rq;
  }

  int ScanImage() {
    if (at_.nblocks > im_.capacity()) return kImageTooSmall;
    if (!im_.loaded()) {
      const int st = LoadImage();
      if (st != kOk) return st;
    } else {
      // A current index stands for a chain found sound when it was made
      // and kept so by every change since.
      im_.TakeCurrentIndex();
      if (im_.index() == nullptr && !ChainSound(im_.dirs(), at_.nblocks))
        return kTransferFailed;
    }
    im_.MakeIndexIfNone();
    const LocateRequest rq =
        Request(im_.dirs(), at_.nblocks, 1, kFirstDirectoryBlock);
    DirectoryIndex::Reply reply = DirectoryIndex::Reply::kScan;
    if (im_.index() != nullptr)
      reply = im_.index()->Answer(rq, at_.rs, at_.status);
    if (reply == DirectoryIndex::Reply::kUntrusted) {
      im_.DropIndex();
      if (!ChainSound(im_.dirs(), at_.nblocks)) return kTransferFailed;
    }
    if (reply != DirectoryIndex::Reply::kAnswered)
      at_.status = Locate(rq, at_.rs);
    at_.last_dir = im_.ChainBlock(at_.nblocks);
    at_.last_dir_block = at_.nblocks == 1
                          ? kFirstDirectoryBlock
                          : W(im_.ChainBlock(at_.nblocks - 1), kDirNextBlock);
    return kOk;
  }

  // Reads the chain into the image, checking every next-block word.
  int LoadImage() {
    const int st = im_.SetLoaded(1);
    if (st != kOk) return st;
    im_.Touch();
    int block = kFirstDirectoryBlock;
    for (int i = 1; i <= at_.nblocks; ++i) {
      int* buf = im_.ChainBlock(i);
      if (ReadDir(block, buf) != kOk) return kTransferFailed;
      const int next = W(buf, kDirNextBlock);
      if (i == at_.nblocks) {
        if (!ChainEndSound(next, LastBlock())) return kTransferFailed;
      } else {
        if (!NextSound(block, next)) return kTransferFailed;
        block = next;
      }
    }
    // The image now holds header and directory as the file does: a request
    // that then finds nothing, or a number that exists, leaves it loaded.
    im_.LoadCompleted();
    return kOk;
  }

  // The scan read one block at a time may stop early.
  bool ScanDone() const {
    if (at_.status == kRecordExists) return true;
    switch (a_.operation) {
      case kOpFind:
        return a_.mode == kModeExact && at_.status == kOk;
      case kOpUpdate:
        return at_.rs.location[0] != 0 && at_.rs.rewrite_flag == 0;
      case kOpDelete:
        return a_.mode == kModeExact && at_.rs.found_ordinal != 0;
      default:
        return false;
    }
  }

  const DirectoryAccess& a_;
  DirectoryImage& im_;
  ScanPosition& at_;
};

}  // namespace

int ScanDirectory(const DirectoryAccess& a, DirectoryImage& im,
                  ScanPosition& at) {
  return Scanner(a, im, at).Scan();
}

}  // namespace kvr
