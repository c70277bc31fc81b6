// Block runs, extensions and sizes over the record file service.
#include "blocks/block_runs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks/block_numbers.h"
#include "format/words.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
// Maps 1-based block numbers onto the record file service's records and, for files of the other
// byte order, reverses words around the write. Gathered writes reverse the caller's buffers in
// place and then restore them, while the single-block write converts a copy. Extension and size
// calls go straight through, with no reversal of the fill words here.
int WriteBlockRunsAsStored(int unit, int first_block,
                           std::span<const host::RecordRun> runs,
                           int* stored) {
  return recfile_write_runs(unit, RecordOf(first_block), kBlockWords, runs,
                            stored);
}

namespace {

// Reverses the words of r's blocks but those in keep, or puts them back.
void Reverse(const BlockRun& r) {
  for (int64_t b = 0; b < r.nrec; ++b) {
    int* block = r.buf + b * kBlockWords;
    // Swapping a kept word first makes the full pass below cancel out: bytes ABCD become DCBA,
    // then ABCD again. The same call therefore also undoes itself.
    for (int w : r.keep) W(block, w) = SwapWord(W(block, w));
  }
  SwapWords(r.buf, int64_t{r.nrec} * kBlockWords);
}

}  // namespace

int WriteBlockRuns(int unit, int first_block, std::span<const BlockRun> runs,
                   int* stored) {
  if (runs.size() > static_cast<size_t>(kMaxBlockRuns)) return kBadArgument;
  host::RecordRun gathered[kMaxBlockRuns];
  for (size_t i = 0; i < runs.size(); ++i) {
    // These point at the callers' buffers, so the in-place reversal below reaches the write. Two
    // reversed runs must not share a buffer, or the second reversal would cancel the first.
    gathered[i] = {runs[i].buf, runs[i].nrec};
  }
  const bool swapped = UnitSwapped(unit);
  if (swapped) {
    for (const BlockRun& r : runs) {
      if (!r.as_stored) Reverse(r);
    }
  }
  const int status = WriteBlockRunsAsStored(
      unit, first_block, std::span(gathered, runs.size()), stored);
  // Runs whatever the status, so a failed write also leaves the buffers as given.
  if (swapped) {
    for (const BlockRun& r : runs) {
      if (!r.as_stored) Reverse(r);
    }
  }
  return status;
}

int WriteBlockKeeping(int unit, int block, int nwords, const int* buf,
                      std::span<const int> keep) {
  if (!UnitSwapped(unit)) {
    return recfile_write(unit, RecordOf(block), nwords, 1, buf);
  }
  // Bounds the copy into converted, which holds one block.
  if (nwords < 1 || nwords > kBlockWords) return kBadArgument;
  int converted[kBlockWords];
  std::memcpy(converted, buf, static_cast<size_t>(nwords) * 4);
  for (int w : keep) {
    if (w <= nwords) W(converted, w) = SwapWord(W(converted, w));
  }
  SwapWords(converted, nwords);
  return recfile_write(unit, RecordOf(block), nwords, 1, converted);
}

int ExtendBlocks(int unit, int after_block, int count, const int* fill) {
  // No RecordOf here: the first new block, after_block + 1, is record after_block.
  return recfile_extend(fill, unit, after_block, kBlockWords, count);
}

int FileBlocks(int unit, long long* blocks) {
  return recfile_size(unit, kBlockWords, blocks);
}

}  // namespace kvr
