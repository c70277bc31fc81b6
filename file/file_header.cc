// The file header block: the first three blocks of a new file, the check of
// a header read from disk, and the date and time stamp.
#include "format/header_words.h"
#include "file/file_header.h"

#include <cstdint>
#include <cstring>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "directory/dir_blocks.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "text/packed.h"
#include "time/date_text.h"

namespace kvr {
namespace {

// 100 x version + 10 x revision + level, in 64 bits: a damaged header may
// hold any values.
int64_t VersionNumber(int version, int revision, int level) {
  return int64_t{100} * version + int64_t{10} * revision + level;
}

bool SameSeries(int64_t a, int64_t b) { return a / 10 == b / 10; }

// Word 5 is not 1: either the header is in the other byte order
// (kOtherByteOrder) or it is no KVR header at all (kNotKvrHeader).
int OrderTest(const int* hdr) {
  return SwapWord(W(hdr, kHdrOrderTest)) == 1 ? kOtherByteOrder : kNotKvrHeader;
}

// The status of a header older than the library: kOlderLevel within the
// series, kOlderSeries for another series; kOtherFileType when it is of
// another file type.
int OlderHeader(const int* hdr, int ftype, int64_t v, int64_t l) {
  if (W(hdr, kHdrFileType) != ftype) return kOtherFileType;
  return SameSeries(v, l) ? kOlderLevel : kOlderSeries;
}

// Copies n characters of text to the packed words starting at header word
// `word`; the rest of those words is left as it is.
void PutChars(int* hdr, int word, const int* text, int n) {
  CopyChars(n, 1, text, 1, &W(hdr, word));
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

int WriteNewFileHeader(int unit, int ftype, int nwords, int ndirent,
                       int nentwords, int* hdr, int* txt, int* dir) {
  ImageId id;
  if (int st = ImageIdOf(ftype, unit, id); st != kOk) return st;
  // The header words go up to word 128: a shorter block cannot hold them.
  const int n = nwords;
  if (n < kBlockWords) return kBadArgument;
  std::memset(hdr, 0, static_cast<size_t>(n) * 4);
  std::memset(txt, 0, static_cast<size_t>(n) * 4);
  std::memset(dir, 0, static_cast<size_t>(n) * 4);
  W(hdr, kHdrMarker) = -1;
  W(hdr, kHdrVersion) = Xipver[0];
  W(hdr, kHdrRevision) = Xipver[1];
  W(hdr, kHdrFileType) = ftype;
  W(hdr, kHdrOrderTest) = 1;
  W(hdr, kHdrLevel) = Xipver[2];
  W(hdr, kHdrByteOrder) = MachineBigEndianFlag() ? 1 : 0;
  W(hdr, kHdrNumberFormat) = 1;
  W(hdr, kHdrBitsPerWord) = 32;
  // The creation time's third word falls on word 34, the count word of
  // attribute 4005, and leaves four blanks there: stored files have it so.
  PackDateTime(&W(hdr, kHdrCreationDate), &W(hdr, kHdrCreationTime));
  PutChars(hdr, kHdrChangeDate, &W(hdr, kHdrCreationDate), 9);
  PutChars(hdr, kHdrChangeTime, &W(hdr, kHdrCreationTime), 8);
  if (InMemoryMode() == 1) {
    PutChars(hdr, kHdrStampDate, &W(hdr, kHdrCreationDate), 9);
    PutChars(hdr, kHdrStampTime, &W(hdr, kHdrCreationTime), 8);
  }
  W(hdr, kHdrDirEntries) = ndirent;
  W(hdr, kHdrEntryWords) = nentwords;
  W(hdr, kHdrRecordCount) = 0;
  W(hdr, kHdrLastBlock) = 3;
  W(hdr, kHdrDirectoryBlocks) = 1;

  if (int st = WriteBlock(unit, kHeaderBlock, nwords, hdr); st != kOk) return st;
  if (int st = WriteBlock(unit, kTextBlock, nwords, txt); st != kOk) return st;
  if (int st = WriteDirectoryBlock(unit, kFirstDirectoryBlock, nwords, dir);
      st != kOk) {
    return st;
  }
  // The image, when the file has one, starts with the header and the empty
  // directory, loaded.
  ImageView view;
  const int st = FindImage(ftype, id, view);
  if (st == kOk || st == kDirectoryNotLoaded) {
    std::memcpy(view.header, hdr, kBlockBytes);
    std::memcpy(view.dirs, dir, kBlockBytes);
    SetImageAttribute(ftype, id, kImgAttrLoaded, 1);
  }
  return kOk;
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void filehd(int* unit, int* ftype, int* nwords, int* ndirent, int* nentwords,
            int* hdr, int* txt, int* dir, int* status) {
  *status = WriteNewFileHeader(*unit, *ftype, *nwords, *ndirent, *nentwords,
                               hdr, txt, dir);
}

void kvrvld(int* ftype, int* hdr, int* status) {
  *status = ValidateHeader(*ftype, hdr);
}

void dtget4(int* datew, int* timew) { PackDateTime(datew, timew); }

}  // extern "C"
