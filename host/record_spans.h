// The byte arithmetic of runs of fixed-length records, shared by the
// record file services of every system: where a run lies in the file, and
// how a run is added at the end.  Nothing here touches a file.
#ifndef KVR_HOST_RECORD_SPANS_H_
#define KVR_HOST_RECORD_SPANS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kvr::host {

// Byte offset and length of nrec records of reclen words from record rec0;
// false when an argument is negative or the run lies beyond what a 64-bit
// offset addresses (the products are checked before they are formed).
inline bool RecordSpan(int rec0, int reclen, int nrec, int64_t* off,
                       int64_t* len) {
  if (rec0 < 0 || reclen <= 0 || nrec < 0) return false;
  const int64_t rec_bytes = int64_t{reclen} * 4;
  if (rec0 > INT64_MAX / rec_bytes || nrec > INT64_MAX / rec_bytes) {
    return false;
  }
  *off = rec_bytes * rec0;
  *len = rec_bytes * nrec;
  return *off <= INT64_MAX - *len;
}

// True when the n bytes at p are all zero.
inline bool AllZero(const void* p, int64_t n) {
  static const char kZeros[512] = {};
  const char* b = static_cast<const char*>(p);
  for (int64_t i = 0; i < n; i += static_cast<int64_t>(sizeof kZeros)) {
    const int64_t m = std::min<int64_t>(n - i, sizeof kZeros);
    if (std::memcmp(b + i, kZeros, static_cast<size_t>(m)) != 0) return false;
  }
  return true;
}

// Writes the fill record over [off, off + len) of a file known to hold
// `known` bytes, through write_at(offset) (one record a call, kRfOk or a
// failure, which ends the run).  Records already present are overwritten.
// Past the end, a zero fill writes only the last record: the file grows to
// hold it and reads as zeros before it.  Growing so, rather than by
// setting the file's length, never shortens a file that someone else has
// made longer, and the file's size need not be asked for.
template <typename WriteAt>
int FillRecords(int64_t off, int64_t len, int64_t rec_bytes, int64_t known,
                bool zero_fill, int ok, WriteAt write_at) {
  const int64_t end = off + len;
  int64_t pos = off;
  for (; pos < end && (pos < known || !zero_fill); pos += rec_bytes) {
    const int rc = write_at(pos);
    if (rc != ok) return rc;
  }
  if (pos < end) return write_at(end - rec_bytes);
  return ok;
}

}  // namespace kvr::host

#endif  // KVR_HOST_RECORD_SPANS_H_
