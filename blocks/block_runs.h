// Block writes that move several blocks at once, that make new blocks at
// the end of a file, and that ask how many blocks a file holds: the record
// file service reached by block numbers (block b is record b - 1), with the
// bytes as stored.  Each function returns the record file service's result.
#ifndef KVR_BLOCKS_BLOCK_RUNS_H_
#define KVR_BLOCKS_BLOCK_RUNS_H_

#include <span>

#include "host/record_files.h"

namespace kvr {

// The runs of 128-word blocks written one after another from first_block
// on, in one transfer where the service can.  stored receives the number of
// leading blocks known to be in the file, so that a caller can tell which
// run failed.
int WriteBlockRunsAsStored(int unit, int first_block,
                           std::span<const host::RecordRun> runs, int* stored);

// One run of a gathered write: nrec 128-word blocks at buf, in this
// machine's order.  In a file of the other byte order its words are
// reversed on the way, except the word positions (1 to 128) in keep of each
// block, which hold text and keep their character order; a run as_stored
// (already in the file's order, or all text) goes as it is.
struct BlockRun {
  int* buf = nullptr;
  int nrec = 0;
  bool as_stored = false;
  std::span<const int> keep = {};
};

// The runs written one after another from first_block on in the byte order
// of unit's file, in one transfer where the service can; every buffer is
// left as given.  stored as for WriteBlockRunsAsStored.  At most
// kMaxBlockRuns runs; more are refused with kBadArgument.
inline constexpr int kMaxBlockRuns = 8;
int WriteBlockRuns(int unit, int first_block, std::span<const BlockRun> runs,
                   int* stored);

// Block `block` (nwords words, in this machine's order) written in the byte
// order of unit's file, with the word positions in keep (those up to nwords)
// holding text in character order; buf is left as given.  In a file of the
// other byte order nwords must lie in 1 to 128 (kBadArgument, nothing
// written).
int WriteBlockKeeping(int unit, int block, int nwords, const int* buf,
                      std::span<const int> keep);

// Blocks after_block + 1 to after_block + count made to exist, each holding
// the 128 words of fill.
int ExtendBlocks(int unit, int after_block, int count, const int* fill);

// The number of whole 128-word blocks in the file of unit, into blocks.
int FileBlocks(int unit, long long* blocks);

}  // namespace kvr

#endif  // KVR_BLOCKS_BLOCK_RUNS_H_
