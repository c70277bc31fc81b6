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

// Blocks after_block + 1 to after_block + count made to exist, each holding
// the 128 words of fill.
int ExtendBlocks(int unit, int after_block, int count, const int* fill);

// The number of whole 128-word blocks in the file of unit, into blocks.
int FileBlocks(int unit, long long* blocks);

}  // namespace kvr

#endif  // KVR_BLOCKS_BLOCK_RUNS_H_
