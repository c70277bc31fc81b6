// Reading the header pairs of many function records in one call, for hosts
// that list every record of many files and for which a call per record
// costs more than the reading.
#include <cstdint>

#include "blocks/words.h"
#include "kvrlib.h"
#include "records/record_io.h"
#include "state/status.h"

namespace kvr {

int ReadManyFunctionHeaders(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* done) {
  *done = 0;
  if (n < 0 || (n > 0 && (first_blocks == nullptr || headers == nullptr ||
                          text_headers == nullptr))) {
    return kBadArgument;
  }
  for (int i = 0; i < n; ++i) {
    const int64_t at = int64_t{i} * kBlockWords;
    const int status = ReadFunctionHeaders(unit, first_blocks[i],
                                           headers + at, text_headers + at);
    if (status != kOk) return status;
    *done = i + 1;
  }
  return kOk;
}

}  // namespace kvr

extern "C" void kvrfuhn(int* unit, int* n, int* first_blocks, int* headers,
                        int* text_headers, int* done, int* status) {
  *status = kvr::ReadManyFunctionHeaders(*unit, *n, first_blocks, headers,
                                         text_headers, done);
}
