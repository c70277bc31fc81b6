/*
 * Works out which records can still be read from a file that has fewer blocks than its header
 * claims. ViewOf compares the two sizes, then walks the directory chain and gathers the entries
 * whose blocks are all present. It leaves them sorted by record number without duplicates, the
 * order that the binary search in RowOf depends on.
 */
#include "api/truncated_view.h"

#include <algorithm>
#include <cstring>

#include "blocks/transfer.h"
#include "directory/dir_blocks.h"
#include "format/header_words.h"
#include "format/words.h"
#include "host/record_files.h"
#include "state/status.h"

namespace kvr::api {
namespace {

// True when the entry's record lies wholly inside a file of `blocks`
// blocks, past the blocks that every file begins with.
bool InsideFile(const int* entry, int64_t blocks) {
  // Held in 64 bits so that the sum below cannot overflow. A record of 3 blocks from block 10 ends
  // at 12: it is inside a file of 12 blocks, not one of 11.
  const int64_t first = W(entry, kEntryFirstBlock);
  const int64_t count = W(entry, kEntryBlockCount);
  return first > kFirstDirectoryBlock - 1 && count >= 1 &&
         first + count - 1 <= blocks;
}

}  // namespace

int ViewOf(int unit, TruncatedView& view) {
  view = TruncatedView{};
  long long nrec = 0;
  if (recfile_size(unit, kBlockWords, &nrec) != host::kRfOk) nrec = 0;
  int header[kBlockWords];
  int st = ReadBlock(unit, kHeaderBlock, kBlockWords, header);
  if (st != kOk) return st;
  view.blocks = nrec;
  view.last_block = W(header, kHdrLastBlock);
  view.header_records = std::max(W(header, kHdrRecordCount), 0);
  view.truncated = view.blocks < view.last_block;
  if (!view.truncated) return kOk;
  std::vector<int> rows;
  int block[kBlockWords];
  int64_t next = kFirstDirectoryBlock;
  const int64_t chain = std::max(W(header, kHdrDirectoryBlocks), 0);
  // The count bounds the walk even when the chain loops; a link outside the file ends it and keeps
  // the rows found so far.
  for (int64_t walked = 0; walked < std::min(chain, view.blocks) && next >= 1 &&
                           next <= view.blocks;
       ++walked) {
    st = ReadDirectoryBlock(unit, static_cast<int>(next), kBlockWords, block);
    if (st != kOk) return st;
    for (int k = 1; k <= kEntriesPerBlock; ++k) {
      const int* entry = block + (EntryWord(k, 1) - 1);
      if (W(entry, kEntryRecordNumber) > 0 && InsideFile(entry, view.blocks))
        rows.insert(rows.end(), entry, entry + kEntryWords);
    }
    next = W(block, kDirNextBlock);
  }
  // In order of record number; of two entries of one number (a damaged
  // directory) the first in the chain stands.
  const size_t n = rows.size() / kEntryWords;
  // Row indices are sorted, not the rows: numbers 5, 2, 5 give the order 1, 0, 2, and rows 2 and 5
  // are kept.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rows[a * kEntryWords] < rows[b * kEntryWords];
  });
  for (size_t i : order) {
    const int* row = &rows[i * kEntryWords];
    if (!view.rows.empty() &&
        view.rows[view.rows.size() - kEntryWords] == row[0])
      continue;
    view.rows.insert(view.rows.end(), row, row + kEntryWords);
  }
  return kOk;
}

// Searches the half-open range lo to hi. The result points into view.rows, so it is valid only
// while those rows stay unchanged.
const int* RowOf(const TruncatedView& view, int number) {
  size_t lo = 0, hi = view.served();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int at = view.rows[mid * kEntryWords];
    if (at == number) return &view.rows[mid * kEntryWords];
    if (at < number) lo = mid + 1; else hi = mid;
  }
  return nullptr;
}

}  // namespace kvr::api
