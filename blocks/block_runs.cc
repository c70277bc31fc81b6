// Block runs, extensions and sizes over the record file service.
#include "blocks/block_runs.h"

#include "format/words.h"

namespace kvr {
namespace {

// The 0-based record of block b; 0 or less names no record and becomes -1,
// which the record file service refuses.
int RecordOf(int block) { return block > 0 ? block - 1 : -1; }

}  // namespace

int WriteBlockRunsAsStored(int unit, int first_block,
                           std::span<const host::RecordRun> runs,
                           int* stored) {
  return recfile_write_runs(unit, RecordOf(first_block), kBlockWords, runs,
                            stored);
}

int ExtendBlocks(int unit, int after_block, int count, const int* fill) {
  return recfile_extend(fill, unit, after_block, kBlockWords, count);
}

int FileBlocks(int unit, long long* blocks) {
  return recfile_size(unit, kBlockWords, blocks);
}

}  // namespace kvr
