// Block transfer between files and caller arrays, in either byte order.
//
// A file keeps the byte order of the machine that created it.  When a unit's
// swap flag is set, every word moved is byte-reversed so that callers see
// words in this machine's order, and packed text (the header text runs of
// block 1, the line characters of block 2) is reversed once more so that it
// keeps its character order.
#include <cstdint>
#include <cstring>

#include "blocks/transfer.h"

#include "blocks/block_numbers.h"
#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "format/header_words.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// Reverses the header text runs of a block-1 image of nwords words.
void ReverseHeaderText(int* buf, int nwords) {
  for (const WordRun& run : kHeaderTextRuns) {
    const int last = run.first + run.count - 1;
    const int end = last < nwords ? last : nwords;
    if (end >= run.first) SwapWords(&W(buf, run.first), end - run.first + 1);
  }
}

// Walks the line chain of a text block: counts come from `counts` (machine
// order) and the character words of each line are reversed in `chars`.  The
// walk stops at a count of 0 or less, and never touches a word beyond the
// block's end (word 128, or nwords when the caller moved fewer), whatever a
// damaged count claims.
void ReverseTextLines(const int* counts, int* chars, int nwords) {
  const int limit = nwords < kBlockWords ? nwords : kBlockWords;
  int w = 1;  // position of the count word
  while (w <= limit) {
    const int c = W(counts, w);
    if (c <= 0) break;
    const int64_t k = (int64_t{c} + 3) / 4;
    const int64_t last = w + k;  // last character word of the line
    const int end = last < limit ? static_cast<int>(last) : limit;
    if (end > w) SwapWords(&W(chars, w + 1), end - w);
    if (last >= limit) break;
    w = static_cast<int>(last) + 1;
  }
}

bool RunRefused(int block) { return block < 4; }

}  // namespace

int ReadBlock(int unit, int block, int nwords, int* buf) {
  return ReadBlockAhead(unit, block, nwords, buf, 0);
}

int ReadBlockAhead(int unit, int block, int nwords, int* buf, int ahead) {
  const int status =
      ahead > 0
          ? recfile_read_ahead(unit, RecordOf(block), nwords, 1, buf, ahead)
          : recfile_read(unit, RecordOf(block), nwords, 1, buf);
  if (status != kOk || !UnitSwapped(unit)) return status;
  SwapWords(buf, nwords);
  if (block == kHeaderBlock) ReverseHeaderText(buf, nwords);
  if (block == kTextBlock) ReverseTextLines(buf, buf, nwords);
  return kOk;
}

int WriteBlock(int unit, int block, int nwords, const int* buf) {
  if (!UnitSwapped(unit) || nwords <= 0) {
    return recfile_write(unit, RecordOf(block), nwords, 1, buf);
  }
  // The converted copy holds one block; a longer swapped block is refused
  // rather than written in the wrong byte order.
  if (nwords > kBlockWords) return kBadArgument;
  int converted[kBlockWords];
  std::memcpy(converted, buf, static_cast<size_t>(nwords) * 4);
  SwapWords(converted, nwords);
  if (block == kHeaderBlock) ReverseHeaderText(converted, nwords);
  if (block == kTextBlock) ReverseTextLines(buf, converted, nwords);
  return recfile_write(unit, RecordOf(block), nwords, 1, converted);
}

int ReadBlockAsStored(int unit, int block, int nwords, int* buf) {
  return recfile_read(unit, RecordOf(block), nwords, 1, buf);
}

int ReadBlocksAsStored(int unit, int block, int nwords, int nblk, int* buf) {
  return recfile_read(unit, RecordOf(block), nwords, nblk, buf);
}

int ReadBlocksAsStoredAhead(int unit, int block, int nwords, int nblk,
                            int* buf, int ahead) {
  if (ahead <= 0) return ReadBlocksAsStored(unit, block, nwords, nblk, buf);
  return recfile_read_ahead(unit, RecordOf(block), nwords, nblk, buf, ahead);
}

int WriteBlockAsStored(int unit, int block, int nwords, const int* buf) {
  return recfile_write(unit, RecordOf(block), nwords, 1, buf);
}

int ReadBlocks(int unit, int block, int blksz, int nblk, int* buf) {
  if (RunRefused(block)) return kRefused;
  const int status = recfile_read(unit, RecordOf(block), blksz, nblk, buf);
  if (status == kOk && UnitSwapped(unit)) {
    SwapWords(buf, int64_t{blksz} * nblk);
  }
  return status;
}

int WriteBlocks(int unit, int block, int blksz, int nblk, int* buf) {
  if (RunRefused(block)) return kRefused;
  const int64_t words = int64_t{blksz} * nblk;
  const bool swapped = UnitSwapped(unit) && blksz > 0 && nblk > 0;
  if (swapped) SwapWords(buf, words);
  const int status = recfile_write(unit, RecordOf(block), blksz, nblk, buf);
  if (swapped) SwapWords(buf, words);
  return status;
}

int ReadData(int unit, int block, int blksz, int nblk, float* data) {
  const int status =
      ReadBlocks(unit, block, blksz, nblk, reinterpret_cast<int*>(data));
  return status == kOk ? kOk : kTransferFailed;
}

int WriteData(int unit, int block, int blksz, int nblk, float* data) {
  const int status =
      WriteBlocks(unit, block, blksz, nblk, reinterpret_cast<int*>(data));
  return status == kOk ? kOk : kTransferFailed;
}

int ReadRecord(int unit, int rec0, int nwords, int* buf) {
  return recfile_read(unit, rec0, nwords, 1, buf);
}

int WriteRecord(int unit, int rec0, int nwords, const int* buf) {
  return recfile_write(unit, rec0, nwords, 1, buf);
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void rdblk(int* unit, int* block, int* nwords, int* buf, int* status) {
  *status = ReadBlock(*unit, *block, *nwords, buf);
}

void wtblk(int* unit, int* block, int* nwords, int* buf, int* status) {
  *status = WriteBlock(*unit, *block, *nwords, buf);
}

void rdblks(int* unit, int* block, int* blksz, int* nblk, int* buf,
            int* status) {
  *status = ReadBlocks(*unit, *block, *blksz, *nblk, buf);
}

void wtblks(int* unit, int* block, int* blksz, int* nblk, int* buf,
            int* status) {
  *status = WriteBlocks(*unit, *block, *blksz, *nblk, buf);
}

void rddata(int* unit, int* block, int* blksz, float* data, int* nblk,
            int* status) {
  *status = ReadData(*unit, *block, *blksz, *nblk, data);
}

void wtdata(int* unit, int* block, int* blksz, float* data, int* nblk,
            int* status) {
  *status = WriteData(*unit, *block, *blksz, *nblk, data);
}

void drrd(int* unit, int* rec0, int* nwords, int* buf, int* status) {
  *status = ReadRecord(*unit, *rec0, *nwords, buf);
}

void drwt(int* unit, int* rec0, int* nwords, int* buf, int* status) {
  *status = WriteRecord(*unit, *rec0, *nwords, buf);
}

}  // extern "C"
