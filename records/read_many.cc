// Reading the header pairs of many function records in one call, for hosts
// that list every record of many files and for which a call per record
// costs more than the reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "blocks/block_numbers.h"
#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "records/record_io.h"
#include "state/status.h"

namespace kvr {

namespace {

constexpr int kAccessRead = 1;

bool Refused(int n, const int* first_blocks, const int* headers,
             const int* text_headers) {
  return n < 0 || (n > 0 && (first_blocks == nullptr || headers == nullptr ||
                             text_headers == nullptr));
}

}  // namespace

namespace {

// The header pairs read together: a chunk's pairs, 1 KiB each, are read
// into a buffer of this many before they go to the caller's arrays.
constexpr int kPairsAtOnce = 512;

// Reads the header pairs of n records (after the access check), record i's
// status to statuses[i]; with stop set, the first failure ends the reading
// with that record's status and done receives the records read before it,
// nothing written for it or after it.
int ReadPairs(int unit, int n, const int* first_blocks, int* headers,
              int* text_headers, int* statuses, bool stop, int* done) {
  const int most = std::min(n, kPairsAtOnce);
  std::unique_ptr<int[]> pairs(new (std::nothrow)
                                   int[size_t{2} * kBlockWords * most]);
  std::vector<host::RecordRead> reads;
  std::vector<int> refused;
  try {
    reads.reserve(static_cast<size_t>(most));
    refused.resize(static_cast<size_t>(most));
  } catch (const std::bad_alloc&) {
    pairs.reset();
  }
  for (int from = 0; from < n; from += most) {
    const int m = std::min(most, n - from);
    if (pairs != nullptr) {
      reads.clear();
      for (int k = 0; k < m; ++k) {
        const int block = first_blocks[from + k];
        refused[static_cast<size_t>(k)] = HeaderPairRefused(block);
        if (refused[static_cast<size_t>(k)] != kOk) continue;
        reads.push_back(host::RecordRead{
            RecordOf(block), 2, pairs.get() + int64_t{2} * kBlockWords * k,
            0});
      }
      recfile_read_many(unit, kBlockWords, reads);
    }
    size_t next = 0;
    for (int k = 0; k < m; ++k) {
      const int i = from + k;
      const int64_t at = int64_t{i} * kBlockWords;
      int status = kOk;
      if (pairs == nullptr) {
        // No room for a chunk: the pairs are read one at a time.
        status = ReadFunctionHeaderPair(unit, first_blocks[i], headers + at,
                                        text_headers + at);
      } else {
        status = refused[static_cast<size_t>(k)];
        if (status == kOk) status = reads[next++].status;
        if (status == kOk) {
          status = HeaderPairAsRead(unit,
                                    pairs.get() + int64_t{2} * kBlockWords * k,
                                    headers + at, text_headers + at);
        }
      }
      if (!stop) {
        statuses[i] = status;
      } else if (status != kOk) {
        return status;
      } else {
        *done = i + 1;
      }
    }
  }
  return kOk;
}

}  // namespace

// The access check of a read cannot change within a call: it is made once,
// before the first record.
int ReadManyFunctionHeaders(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* done) {
  *done = 0;
  if (Refused(n, first_blocks, headers, text_headers)) return kBadArgument;
  if (n == 0) return kOk;
  if (int st = FunctionFileAccess(unit, kAccessRead); st != kOk) return st;
  return ReadPairs(unit, n, first_blocks, headers, text_headers, nullptr,
                   true, done);
}

int ReadEveryFunctionHeader(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* statuses) {
  if (Refused(n, first_blocks, headers, text_headers) ||
      (n > 0 && statuses == nullptr)) {
    return kBadArgument;
  }
  if (n == 0) return kOk;
  if (int st = FunctionFileAccess(unit, kAccessRead); st != kOk) return st;
  int done = 0;
  return ReadPairs(unit, n, first_blocks, headers, text_headers, statuses,
                   false, &done);
}

}  // namespace kvr

extern "C" void kvrfuhn(int* unit, int* n, int* first_blocks, int* headers,
                        int* text_headers, int* done, int* status) {
  *status = kvr::ReadManyFunctionHeaders(*unit, *n, first_blocks, headers,
                                         text_headers, done);
}
