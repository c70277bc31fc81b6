// File-level attributes: the title, the long text of the text block, two
// short texts, the creation and last-change dates, the protection flag and
// the counters the directory routine keeps.  The header comes from the
// file's memory image when its directory is loaded, else from the file;
// every change is stamped and written to block 1 and to the image.
#include <cstdint>
#include <cstring>

#include "blocks/images.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "file/attributes.h"
#include "kvrlib.h"
#include "format/header_words.h"
#include "file/file_header.h"
#include "state/state.h"
#include "state/status.h"
#include "text/packed.h"
#include "time/date_text.h"

namespace kvr {
namespace {

constexpr int kTitle = 4001;
constexpr int kLongText = 4002;
constexpr int kShortText5 = 4005;
constexpr int kCreated = 4006;
constexpr int kShortText7 = 4007;
constexpr int kChanged = 4008;
constexpr int kProtection = 4051;
constexpr int kFileType = 4054;
constexpr int kNextSet = 4055;
constexpr int kRecords = 4056;
constexpr int kNextMeasurement = 4057;

// Text block words.
constexpr int kLineLimit = 60;       // characters a line at most
constexpr int kLastChainWord = 124;  // lines and their ending zero lie in 1 to 124
constexpr int kTxtTotalChars = 125;
constexpr int kTxtChainWords = 126;
constexpr int kTxtLines = 127;

// A character attribute kept in the header: its count word (0 for the
// dates, which are always read as 20 characters) and its text words.
struct CharField {
  int count_word;
  int text_word;
  int nwords;
};

bool HeaderField(int code, CharField* f) {
  switch (code) {
    case kTitle: *f = {kHdrTitleCount, kHdrTitle, 20}; return true;
    case kShortText5: *f = {kHdrText4005Count, kHdrText4005, 5}; return true;
    case kShortText7: *f = {kHdrText4007Count, kHdrText4007, 5}; return true;
    case kCreated: *f = {0, kHdrCreationDate, 5}; return true;
    case kChanged: *f = {0, kHdrChangeDate, 5}; return true;
    default: return false;
  }
}

int Abs(int v) { return v < 0 ? -v : v; }

// v + d without overflow into undefined behaviour: a damaged header may
// hold the largest integer.
int Add(int v, int d) {
  return static_cast<int>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

// The common start after the code check: the header of unit into kvrbf1.
// *image is the image's header block when the header came from there, else
// null.
int LoadHeader(int unit, int** image) {
  *image = nullptr;
  const int s = SlotOf(unit);
  if (s == 0) return kUnitNotOpen;
  const int t = Abs(SlotFileType(s));
  ImageId id{unit, 0};
  int st = ImageIdOf(t, unit, id);
  if (st != kOk) return st;
  ImageView view;
  st = FindImage(t, id, view);
  if (st == kNoImageEntry) return st;
  int* hdr = BlockBuffer(1);
  if (st == kOk) {
    std::memcpy(hdr, view.header, kBlockBytes);
    *image = view.header;
    return kOk;
  }
  return ReadBlock(unit, kHeaderBlock, kBlockWords, hdr);
}

// A header text into the caller's text: cut to the smaller of its
// significant length, its count (a count of 0 or less sets no limit) and
// textlen.
int ReadHeaderText(const CharField& f, char* text, int textlen) {
  const int len = textlen > 0 ? textlen : 0;
  int nch = f.count_word == 0 ? 20 : W(BlockBuffer(1), f.count_word);
  if (nch < 0) nch = 0;
  nch = UnpackText(&W(BlockBuffer(1), f.text_word), f.nwords,
                   CharsPerWord::kFour, nch, text, len);
  return nch < len ? nch : len;
}

// The lines of the text block joined by single blanks into text.  The walk
// never reads beyond word 128 and the joined text is cut at textlen; the
// length returned is that of the text written (-1 when there is no line).
int ReadLongText(int* blk, char* text, int textlen) {
  const int len = textlen > 0 ? textlen : 0;
  if (len > 0) std::memset(text, ' ', static_cast<size_t>(len));
  int p = 1, w = 1;
  bool any = false;
  while (w <= kBlockWords) {
    const int c = W(blk, w);
    if (c == 0) break;
    any = true;
    const int room = len - (p - 1);
    if (room <= 0) return len;
    const int64_t want = (int64_t{c} + 3) / 4;
    int nwords = static_cast<int>(want < kBlockWords - w ? want : kBlockWords - w);
    const int got = UnpackText(blk + w, nwords, CharsPerWord::kFour, c,
                               text + p - 1, room);
    p += got + 1;
    w += (got + 3) / 4 + 1;
  }
  if (!any) return -1;
  return p - 2 < len ? p - 2 : len;
}

// Where the line that starts at s (1-based) ends: at len when the rest fits
// in 60 characters, else at the last character before a blank or NUL
// within the next 60; 0 when there is no such break.
int LineEnd(const char* text, int len, int s) {
  int e = s + kLineLimit - 1;
  if (e >= len) return len;
  while (e >= s && text[e] != ' ' && text[e] != '\0') --e;
  return e >= s ? e : 0;
}

// Builds the text block from text: lines of at most 60 characters broken
// at blanks, each a count word and its packed characters, then a zero
// count, and the totals in words 125 to 127.  The text stops at a run of 60
// characters without a break, and at the first line that would not fit
// with its ending zero in words 1 to 124: the lines before it are kept.
void BuildTextBlock(const char* text, int textlen, int* blk) {
  std::memset(blk, 0, kBlockBytes);
  const int len = SignificantLength(text, textlen > 0 ? textlen : 0);
  int s = 1, w = 1, lines = 0, total = 0;
  for (;;) {
    const int e = LineEnd(text, len, s);
    if (e == 0 && len != 0) break;
    const int c = PackText(text + s - 1, e - s + 1, &W(blk, w + 1), kBlockWords - w);
    const int next = w + (c + 3) / 4 + 1;
    if (next > kLastChainWord) {
      PackText("", 0, &W(blk, w + 1), kBlockWords - w);  // the blanks it had
      break;
    }
    W(blk, w) = c;
    ++lines;
    total += c;
    w = next;
    s = e + 2;
    if (s - 1 >= len) break;
  }
  W(blk, w) = 0;
  W(blk, kTxtTotalChars) = total;
  W(blk, kTxtChainWords) = w - 1;
  W(blk, kTxtLines) = lines;
}

// Stamps the last-change date and time into the header in kvrbf1, copies it
// into the image when it came from there, and writes it as block 1.
int StampAndWrite(int unit, int* image) {
  int* hdr = BlockBuffer(1);
  PackDateTime(&W(hdr, kHdrChangeDate), &W(hdr, kHdrChangeTime));
  if (image != nullptr) std::memcpy(image, hdr, kBlockBytes);
  return WriteBlock(unit, kHeaderBlock, kBlockWords, hdr);
}

int IntegerAttribute(int code, const int* hdr, int* value) {
  switch (code) {
    case kProtection: *value = W(hdr, kHdrProtected); return kOk;
    case kFileType: *value = W(hdr, kHdrFileType); return kOk;
    case kNextSet: *value = Add(W(hdr, kHdrHighestSet), 1); return kOk;
    case kRecords: {
      const int n = W(hdr, kHdrRecordCount);
      *value = W(hdr, kHdrFileType) == 9 && n != 0 ? Add(n, -1) : n;
      return kOk;
    }
    case kNextMeasurement:
      *value = Add(W(hdr, kHdrHighestMeasurement), 1);
      return kOk;
    default: return kBadArgument;
  }
}

}  // namespace

int ReadTextAttribute(int code, int unit, int& nch, char* text, int textlen) {
  CharField f{};
  const bool in_header = HeaderField(code, &f);
  if (!in_header && code != kLongText) return kBadArgument;
  int* image = nullptr;
  if (int st = LoadHeader(unit, &image); st != kOk) return st;
  if (in_header) {
    nch = ReadHeaderText(f, text, textlen);
    return kOk;
  }
  int* blk = BlockBuffer(2);
  if (int st = ReadBlock(unit, kTextBlock, kBlockWords, blk); st != kOk) {
    return st;
  }
  nch = ReadLongText(blk, text, textlen);
  return kOk;
}

int ReadIntegerAttributes(int n, const int* codes, int unit, int* values) {
  int* image = nullptr;
  if (int st = LoadHeader(unit, &image); st != kOk) return st;
  for (int j = 0; j < n; ++j) {
    if (IntegerAttribute(codes[j], BlockBuffer(1), &values[j]) != kOk) {
      return kBadArgument;
    }
  }
  return kOk;
}

int SetTextAttribute(int code, int unit, const char* text, int textlen) {
  CharField f{};
  const bool in_header = HeaderField(code, &f) && f.count_word != 0;
  if (!in_header && code != kLongText) return kBadArgument;
  int* image = nullptr;
  if (int st = LoadHeader(unit, &image); st != kOk) return st;
  if (in_header) {
    int* hdr = BlockBuffer(1);
    W(hdr, f.count_word) =
        PackText(text, textlen > 0 ? textlen : 0, &W(hdr, f.text_word), f.nwords);
  } else {
    int* blk = BlockBuffer(2);
    BuildTextBlock(text, textlen, blk);
    if (int st = WriteBlock(unit, kTextBlock, kBlockWords, blk); st != kOk) {
      return st;
    }
  }
  return StampAndWrite(unit, image);
}

int SetProtection(int code, int unit, int value) {
  if (code != kProtection) return kBadArgument;
  int* image = nullptr;
  if (int st = LoadHeader(unit, &image); st != kOk) return st;
  W(BlockBuffer(1), kHdrProtected) = value;
  return StampAndWrite(unit, image);
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void kvrrfc(int* code, int* unit, int* nch, char* text, int textlen,
            int* status) {
  *status = ReadTextAttribute(*code, *unit, *nch, text, textlen);
}

void kvrrfi(int* n, int* codes, int* unit, int* values, int* status) {
  *status = ReadIntegerAttributes(*n, codes, *unit, values);
}

void kvrstc(int* code, int* unit, const char* text, int textlen, int* status) {
  *status = SetTextAttribute(*code, *unit, text, textlen);
}

void kvrsti(int* /*n*/, int* code, int* unit, int* value, int* status) {
  *status = SetProtection(*code, *unit, *value);
}

}  // extern "C"
