// Reading the header pairs of many function records in one call, for hosts
// that list every record of many files and for which a call per record
// costs more than the reading.
#include <cstdint>

#include "format/words.h"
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

// The access check of a read cannot change within a call: it is made once,
// before the first record.
int ReadManyFunctionHeaders(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* done) {
  *done = 0;
  if (Refused(n, first_blocks, headers, text_headers)) return kBadArgument;
  if (n == 0) return kOk;
  if (int st = FunctionFileAccess(unit, kAccessRead); st != kOk) return st;
  for (int i = 0; i < n; ++i) {
    const int64_t at = int64_t{i} * kBlockWords;
    const int status = ReadFunctionHeaderPair(unit, first_blocks[i],
                                              headers + at, text_headers + at);
    if (status != kOk) return status;
    *done = i + 1;
  }
  return kOk;
}

int ReadEveryFunctionHeader(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* statuses) {
  if (Refused(n, first_blocks, headers, text_headers) ||
      (n > 0 && statuses == nullptr)) {
    return kBadArgument;
  }
  if (n == 0) return kOk;
  if (int st = FunctionFileAccess(unit, kAccessRead); st != kOk) return st;
  for (int i = 0; i < n; ++i) {
    const int64_t at = int64_t{i} * kBlockWords;
    statuses[i] = ReadFunctionHeaderPair(unit, first_blocks[i], headers + at,
                                         text_headers + at);
  }
  return kOk;
}

}  // namespace kvr

extern "C" void kvrfuhn(int* unit, int* n, int* first_blocks, int* headers,
                        int* text_headers, int* done, int* status) {
  *status = kvr::ReadManyFunctionHeaders(*unit, *n, first_blocks, headers,
                                         text_headers, done);
}
