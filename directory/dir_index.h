// The index of a directory held in a memory image, kept beside the image
// (its companion): record number -> entry, coordinates -> versions (under
// the first coordinate alone and under both), deleted entries by block
// count in chain order, and the first never-used entry.  It answers what
// one scan of the whole image would report, without the scan, so that the
// cost of a directory request does not grow with the file.
//
// The scan stays the reference.  The index answers only what it answers
// exactly; for anything else (an operation, search kind or mode outside
// the usual ones, a record number held by two entries where that matters,
// deleted entries of block count 0 when no block is needed, a stored record
// that starts at block 0 where the scan ends on it) it asks for the scan.
// Every entry an answer rests on, and the chain links it follows, are read
// back from the image and checked against the index; one that disagrees
// means the image was changed behind the library's back, and the index is
// dropped.
//
// Life: made from an image whose directory is loaded and whose chain is
// sound, kept current by the directory access for every entry it changes,
// and dropped with the image's companion (release, replacement, shrinking,
// the directory-loaded attribute set) or when the header's directory
// counts are no longer those it knows.
#ifndef KVR_DIRECTORY_DIR_INDEX_H_
#define KVR_DIRECTORY_DIR_INDEX_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "directory/locate.h"

namespace kvr {

class DirectoryIndex {
 public:
  enum class Reply {
    kAnswered,   // results and status are those of the scan
    kScan,       // not answered here: scan
    kUntrusted,  // the image disagrees with the index: drop it and scan
  };

  // Made from the header block hdr and the chain blocks dirs of an image.
  // Throws std::bad_alloc when memory is short.
  DirectoryIndex(const int* hdr, const int* dirs);
  ~DirectoryIndex();
  DirectoryIndex(const DirectoryIndex&) = delete;
  DirectoryIndex& operator=(const DirectoryIndex&) = delete;

  // True while the header's last_block and directory_blocks are those the
  // index was made or last brought up to date for.
  bool CurrentFor(const int* hdr) const;

  // The results of Locate over every chain block of the image, for a
  // request with first ordinal 1 and first block 3 and results as
  // LocateResults::Start left them (with the request's blocks_needed,
  // record_number and key).  results and status change only when the reply
  // is kAnswered.
  Reply Answer(const LocateRequest& request, LocateResults& results,
               int& status) const;

  // Entry (ordinal, slot) of dirs has been changed from old_entry (8
  // words).  False when the index cannot follow (memory short, or old_entry
  // is not what it held): the caller drops it.
  bool EntryChanged(const int* dirs, int ordinal, int slot,
                    const int* old_entry);
  // A new, empty directory block, file block number block, was linked at
  // the end of the chain.  Throws std::bad_alloc when memory is short.
  void BlockAppended(int block);
  // The header's counts after a change the directory access made; false
  // when its directory_blocks is not the index's.
  bool Sync(const int* hdr);

  // The entries in use (record number above 0) that the directory holds.
  int64_t InUse() const;

  // Bytes held.
  int64_t Bytes() const;

 private:
  struct Sets;
  friend class IndexQuery;

  void Add(int pos, const int* entry);
  bool Remove(int pos, const int* entry);

  // The chain links an answer relies on agree with those the index knows:
  // the last block's ends the chain as the scan requires (0, or past
  // last_block), and those into the last block and into chain block
  // ordinal are the index's.
  bool ChainAgrees(const int* dirs, int ordinal) const;

  int nblocks_ = 0;
  int last_block_ = 0;
  int free_ = 0;  // the first never-used entry's position, or all entries
  std::unique_ptr<Sets> sets_;
  std::vector<int> chain_;  // file block number of each chain block
};

// While off, every directory request is served by the scan and no index is
// kept (the scan is the reference the index is held against).  On at load.
void SetDirectoryIndexing(bool on);

// The index of the image of id, when it is current for the image's header
// hdr; a stale one is dropped.  Null when there is none.
DirectoryIndex* CurrentDirectoryIndex(const int id[2], const int* hdr);
// Makes the index of the image of id from its header hdr and its chain
// blocks dirs, which the caller found sound.  Null when it cannot be had.
DirectoryIndex* MakeDirectoryIndex(const int id[2], const int* hdr,
                                   const int* dirs);
// Drops the index of the image of id, if any.
void DropDirectoryIndex(const int id[2]);

// Bytes held by the index of unit's image; 0 when there is none.
int64_t DirectoryIndexBytes(int unit);

// The label word in the form NormalLabel gives it (blanks NUL, lower-case
// letters upper case), byte by byte in parallel; the index hashes it.
uint32_t NormalLabelWord(int label);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_INDEX_H_
