// The file header block: the first three blocks of a new file, the check of
// a header read from disk, and the date and time stamp.
#include "state/file_header.h"

#include <cstdint>
#include <cstring>

#include "blocks/images.h"
#include "blocks/words.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// 100 x version + 10 x revision + level, in 64 bits: a damaged header may
// hold any values.
int64_t VersionNumber(int version, int revision, int level) {
  return int64_t{100} * version + int64_t{10} * revision + level;
}

bool SameSeries(int64_t a, int64_t b) { return a / 10 == b / 10; }

// Word 5 is not 1: either the header is in the other byte order (19) or it
// is no KVR header at all (-3).
int OrderTest(const int* hdr) {
  return SwapWord(W(hdr, kHdrOrderTest)) == 1 ? kOtherByteOrder : kNotKvrHeader;
}

// The status of a header older than the library: -1000 within the series,
// -4 for another series; -2 when it is of another file type.
int OlderHeader(const int* hdr, int ftype, int64_t v, int64_t l) {
  if (W(hdr, kHdrFileType) != ftype) return kOtherFileType;
  return SameSeries(v, l) ? kOlderLevel : kOlderSeries;
}

// Copies n characters of text to the packed words starting at header word
// `word`; the rest of those words is left as it is.
void PutChars(int* hdr, int word, const int* text, int n) {
  int count = n, from = 1, to = 1;
  cmov4(&count, &from, const_cast<int*>(text), &to, &W(hdr, word));
}

}  // namespace

bool MachineBigEndianFlag() {
  const int code = host_machine_code();
  return host_is_big_endian(&code) == 1;
}

bool OpenableFileType(int ftype) { return ftype == 1 || (ftype >= 3 && ftype <= 9); }

int ValidateHeader(int ftype, const int* hdr) {
  if (!OpenableFileType(ftype)) return kBadArgument;
  const int m = MachineBigEndianFlag() ? 1 : 0;
  const int64_t v =
      VersionNumber(W(hdr, kHdrVersion), W(hdr, kHdrRevision), W(hdr, kHdrLevel));
  const int64_t l = VersionNumber(Xipver[0], Xipver[1], Xipver[2]);
  const bool own_order = W(hdr, kHdrByteOrder) == m && W(hdr, kHdrNumberFormat) == 1;
  if (W(hdr, kHdrOrderTest) != 1) return OrderTest(hdr);
  if (own_order) {
    if (v < l) return OlderHeader(hdr, ftype, v, l);
    if (v > l && !SameSeries(v, l)) return kNewerSeries;
    return W(hdr, kHdrFileType) != ftype ? kOtherFileType : kOk;
  }
  if (v >= 402) return kOtherByteOrder;
  return OlderHeader(hdr, ftype, v, l);
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void filehd(int* unit, int* ftype, int* nwords, int* ndirent, int* nentwords,
            int* hdr, int* txt, int* dir, int* status) {
  *status = kOk;
  int id[2] = {0, 0};
  autgid(ftype, unit, id, status);
  if (*status != kOk) return;
  // The header words go up to word 128: a shorter block cannot hold them.
  const int n = *nwords;
  if (n < kBlockWords) {
    *status = kBadArgument;
    return;
  }
  std::memset(hdr, 0, static_cast<size_t>(n) * 4);
  std::memset(txt, 0, static_cast<size_t>(n) * 4);
  std::memset(dir, 0, static_cast<size_t>(n) * 4);
  W(hdr, kHdrMarker) = -1;
  W(hdr, kHdrVersion) = Xipver[0];
  W(hdr, kHdrRevision) = Xipver[1];
  W(hdr, kHdrFileType) = *ftype;
  W(hdr, kHdrOrderTest) = 1;
  W(hdr, kHdrLevel) = Xipver[2];
  W(hdr, kHdrByteOrder) = MachineBigEndianFlag() ? 1 : 0;
  W(hdr, kHdrNumberFormat) = 1;
  W(hdr, kHdrBitsPerWord) = 32;
  // The creation time's third word falls on word 34, the count word of
  // attribute 4005, and leaves four blanks there: stored files have it so.
  dtget4(&W(hdr, kHdrCreationDate), &W(hdr, kHdrCreationTime));
  PutChars(hdr, kHdrChangeDate, &W(hdr, kHdrCreationDate), 9);
  PutChars(hdr, kHdrChangeTime, &W(hdr, kHdrCreationTime), 8);
  if (InMemoryMode() == 1) {
    PutChars(hdr, kHdrStampDate, &W(hdr, kHdrCreationDate), 9);
    PutChars(hdr, kHdrStampTime, &W(hdr, kHdrCreationTime), 8);
  }
  W(hdr, kHdrDirEntries) = *ndirent;
  W(hdr, kHdrEntryWords) = *nentwords;
  W(hdr, kHdrRecordCount) = 0;
  W(hdr, kHdrLastBlock) = 3;
  W(hdr, kHdrDirectoryBlocks) = 1;

  int block = kHeaderBlock;
  wtblk(unit, &block, nwords, hdr, status);
  if (*status != kOk) return;
  block = kTextBlock;
  wtblk(unit, &block, nwords, txt, status);
  if (*status != kOk) return;
  block = kFirstDirectoryBlock;
  wtdir(unit, &block, nwords, dir, status);
  if (*status != kOk) return;

  int* image = nullptr;
  int* dirs = nullptr;
  int st = 0;
  autoff(ftype, id, &image, &dirs, &st);
  if (st == kOk || st == kDirectoryNotLoaded) {
    std::memcpy(image, hdr, kBlockBytes);
    std::memcpy(dirs, dir, kBlockBytes);
    int op = 2, attr = 1, one = 1;
    autmac(&op, &attr, ftype, id, &one, &st);
  }
  *status = kOk;
}

void kvrvld(int* ftype, int* hdr, int* status) {
  *status = ValidateHeader(*ftype, hdr);
}

void dtget4(int* datew, int* timew) {
  std::memset(datew, 0, 3 * sizeof(int));
  HostDate now;
  host_local_time(&now);
  char* date = host_format_date_time(&now, 0, 13);
  char* time = host_format_date_time(&now, 14, 0);
  // A text the host could not make packs as blanks.
  ccvstp(date != nullptr ? date : "", datew, 3);
  ccvstp(time != nullptr ? time : "", timew, 3);
  host_free(date);
  host_free(time);
}

}  // extern "C"
