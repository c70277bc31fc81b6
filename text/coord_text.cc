// Coordinate text and dump lines.  A coordinate's text is checked by reading
// it back, so that every text the library writes is one it can read.
#include "text/coord_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "format/words.h"
#include "host/string_runtime.h"
#include "kvrlib.h"
#include "measure/coordinates.h"
#include "state/status.h"
#include "text/free_format.h"
#include "text/packed.h"

namespace kvr {
namespace {

constexpr int kCoordScratch = 20;  // autitc's work text
constexpr int kDumpScratch = 15;   // dmpcrd's rendering of a coordinate
constexpr int kMaxLabel = 4;
constexpr int kMaxNodeDigits = 10;

// Dump lines show an integer in ten characters.
constexpr int kNumberWidth = 10;

constexpr const char* kInvalidCoord = "*** INVALID COORD ***";
constexpr const char* kNodeTag = "NODE =";
constexpr const char* kDirTag = "DIR =";
// Room after the line's text that the message needs to go into the line.
constexpr int kMessageRoom = 12;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

void FillBlanks(char* text, int64_t from, int64_t len) {
  if (from < 1) from = 1;
  if (len >= from) std::memset(text + from - 1, ' ', static_cast<size_t>(len - from + 1));
}

// Writes the n characters of src into columns first, first + 1, ... of the
// len columns of dst; columns outside 1 to len are not written.
void PutClipped(char* dst, int len, int64_t first, const char* src, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const int64_t c = first + i;
    if (c >= 1 && c <= len) dst[c - 1] = src[i];
  }
}

// Writes str from column first, then blanks to the end of dst.
void PutPadded(char* dst, int len, int64_t first, const char* str) {
  const int64_t n = static_cast<int64_t>(std::strlen(str));
  PutClipped(dst, len, first, str, n);
  FillBlanks(dst, first + n, len);
}

// Writes the decimal digits of a positive node from position 1 of scratch;
// returns their count (none for node 0).
int WriteNodeDigits(int node, char* scratch) {
  if (node == 0) return 0;
  int n = kMaxNodeDigits;
  int64_t limit = 10;
  for (int d = 1; d <= 9; ++d, limit *= 10) {
    if (limit > node) {
      n = d;
      break;
    }
  }
  for (int p = n; p >= 1; --p, node /= 10) scratch[p - 1] = static_cast<char>('0' + node % 10);
  return n;
}

// value right-aligned in the ten characters of digits, blank padded, or
// ten asterisks when it needs more (the lowest values need eleven).
void FormatNumber(int value, char (&digits)[kNumberWidth]) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", value);
  if (n < 0 || n > kNumberWidth) {
    std::memset(digits, '*', kNumberWidth);
    return;
  }
  std::memset(digits, ' ', kNumberWidth);
  std::memcpy(digits + (kNumberWidth - n), text, static_cast<size_t>(n));
}

// The coordinate completion: main directions first, then E directions.
int CompleteLabel(int* coord) {
  int node = 0, code = 0;
  int status = MainDirectionCode(kCrdToCode, coord, node, code);
  if (status == kOk) status = EDirectionCode(kCrdToCode, coord, node, code);
  return status;
}

int LabelLength(int label) {
  char b[kMaxLabel];
  std::memcpy(b, &label, kMaxLabel);
  return SignificantLength(b, kMaxLabel);
}

// The label of a text: positions d + 1 to n.  Returns false when the text
// is unreadable; d is 0 when there are no node digits.
bool SplitText(const char* text, int n, int& d) {
  const bool sign = IsSign(text[n - 1]);
  if (sign && n == 1) return false;
  d = sign ? n - 1 : n;
  while (d >= 1 && IsLetter(text[d - 1])) --d;
  if (d > 0) {
    if (!IsDigit(text[d - 1])) return false;
    if (sign && d == n - 1) return false;  // digits then a bare sign
  }
  return n - d <= kMaxLabel;
}

bool ReadCoordinate(char* text, int textlen, int* coord) {
  const int n = SignificantLength(text, textlen);
  if (n == 0) return true;
  int d = 0;
  if (!SplitText(text, n, d)) return false;
  if (n > d) {
    int label = 0;
    PackText(text + d, n - d, &label, 1);
    W(coord, kCrdLabel) = NormalLabel(label);
    if (CompleteLabel(coord) != kOk) return false;
  }
  if (d > 0) {
    int pos = 1, node = 0;
    if (ReadFreeFormat(text, d, pos, kReadIntegers, 1, &node) != kOk) return false;
    if (pos != 0 || node < 0) return false;
    W(coord, kCrdNode) = node;
  }
  return true;
}

// Places the n characters of the coordinate's text in line.
void PlaceText(char* line, int linelen, int col, const char* text, int n,
               int just) {
  const int64_t last = int64_t{col} + n - 1;
  if (just == kJustStart) {
    if (col < 1) {
      rt_assign(line, linelen, text, n);
    } else if (last > linelen) {
      PutClipped(line, linelen, int64_t{linelen} - n + 1, text, n);
    } else {
      PutClipped(line, linelen, col, text, n);
      FillBlanks(line, last + 1, linelen);
    }
    for (int c = linelen; c >= 1 && (line[c - 1] == ' ' || line[c - 1] == '\n'); --c) {
      line[c - 1] = '\0';
    }
    return;
  }
  if (int64_t{col} - n + 1 < 1) {
    rt_assign(line, linelen, text, n);
  } else if (col > linelen) {
    PutClipped(line, linelen, int64_t{linelen} - n + 1, text, n);
  } else {
    PutClipped(line, linelen, int64_t{col} - n + 1, text, n);
  }
}

// The message, then NODE = node and DIR = label word as an integer.
void WriteDiagnostic(char* line, int linelen, const int* coord, char* buf,
                     int buflen) {
  const int used = SignificantLength(line, linelen);
  int64_t p = 0;
  if (int64_t{used} + kMessageRoom <= linelen) {
    PutPadded(line, linelen, int64_t{used} + 2, kInvalidCoord);
  } else {
    PutPadded(buf, buflen, 1, kInvalidCoord);
    p = int64_t{SignificantLength(buf, buflen)} + 1;
  }
  PutPadded(buf, buflen, p + 1, kNodeTag);
  if (PlaceInteger(buf, buflen, SignificantLength(buf, buflen) + 2,
                   W(coord, kCrdNode), kJustStart) != kOk) {
    return;
  }
  PutPadded(buf, buflen, int64_t{SignificantLength(buf, buflen)} + 4, kDirTag);
  PlaceInteger(buf, buflen, SignificantLength(buf, buflen) + 2,
               W(coord, kCrdLabel), kJustStart);
}

}  // namespace

void TextToCoordinate(char* text, int textlen, int* coord) {
  W(coord, kCrdNode) = 0;
  W(coord, kCrdLabel) = 0;
  if (!ReadCoordinate(text, textlen, coord)) {
    W(coord, kCrdNode) = 0;
    W(coord, kCrdLabel) = 0;
  }
}

int CoordinateToText(int* coord, char* text, int textlen) {
  char scratch[kCoordScratch];
  std::memset(scratch, ' ', sizeof scratch);
  if (W(coord, kCrdNode) < 0) {
    FillBlanks(text, 1, textlen);
    return kNegativeNode;
  }
  const int digits = WriteNodeDigits(W(coord, kCrdNode), scratch);
  const int status = CompleteLabel(coord);
  if (status != kOk) {
    FillBlanks(text, 1, textlen);
    return status;
  }
  UnpackString(&W(coord, kCrdLabel), 1, scratch + digits);
  if (digits + LabelLength(W(coord, kCrdLabel)) > textlen) {
    FillBlanks(text, 1, textlen);
    return kCoordinateTooLong;
  }
  // At most textlen characters: a shorter text still holds the digits and
  // the label, which the length check above has seen to fit.
  const int copied = textlen < kCoordScratch ? textlen : kCoordScratch;
  if (copied > 0) std::memcpy(text, scratch, static_cast<size_t>(copied));
  FillBlanks(text, copied + 1, textlen);
  const int node = W(coord, kCrdNode);
  const int label = NormalLabel(W(coord, kCrdLabel));
  TextToCoordinate(text, textlen, coord);
  if (W(coord, kCrdNode) != node || W(coord, kCrdLabel) != label) {
    FillBlanks(text, 1, textlen);
  }
  return kOk;
}

namespace {

// The coordinate text round trip works in a 20-character text.
constexpr int kRoundTripText = 20;

// The last coordinates passed through their text form, and what came back.
// The round trip depends on the two words alone.
struct Normalised {
  int in[2];
  int out[2];
  int status;
};
constexpr int kNormalisedKept = 4;
Normalised g_normalised[kNormalisedKept];
int g_normalised_count = 0;  // entries filled
int g_normalised_next = 0;   // the entry to replace next

// A label whose completed text is letters with at most a sign after them
// reads back from the text apart from the node's digits: the text splits
// where the letters begin whatever digits come before (none for node 0),
// the label is read with the node still 0, and the digits read back as the
// node.  So for every node from 0 up the round trip keeps the node and
// gives the label that it gives with node 1.  Kept for the last labels
// seen, as records mostly share a few labels while their nodes differ.
struct LabelForm {
  int in = 0;
  bool known = false;
  bool plain = false;  // the rule above holds for the label
  int out = 0;         // the label after the round trip, when plain
};
constexpr int kLabelFormsKept = 16;
LabelForm g_label_forms[kLabelFormsKept];

bool PlainLabelText(int label) {
  int coord[2] = {1, label};
  if (CompleteLabel(coord) != kOk) return false;
  char c[kMaxLabel + 1];
  UnpackString(&W(coord, kCrdLabel), 1, c);
  const int n = SignificantLength(c, kMaxLabel);
  if (n == 0) return false;
  const int letters = IsSign(c[n - 1]) ? n - 1 : n;
  if (letters == 0) return false;
  for (int i = 0; i < letters; ++i) {
    if (!IsLetter(c[i])) return false;
  }
  return true;
}

const LabelForm& FormOf(int label) {
  const uint32_t slot = (static_cast<uint32_t>(label) * 0x9e3779b1u) >> 28;
  LabelForm& f = g_label_forms[slot];
  if (f.known && f.in == label) return f;
  f.in = label;
  f.known = true;
  f.plain = false;
  if (PlainLabelText(label)) {
    int coord[2] = {1, label};
    char text[kRoundTripText];
    if (CoordinateToText(coord, text, kRoundTripText) == kOk &&
        W(coord, kCrdNode) == 1) {
      f.plain = true;
      f.out = W(coord, kCrdLabel);
    }
  }
  return f;
}

}  // namespace

int NormaliseCoordinate(int* coord) {
  if (W(coord, kCrdNode) >= 0) {
    const LabelForm& f = FormOf(W(coord, kCrdLabel));
    if (f.plain) {
      W(coord, kCrdLabel) = f.out;
      return kOk;
    }
  }
  for (int i = 0; i < g_normalised_count; ++i) {
    const Normalised& n = g_normalised[i];
    if (n.in[0] == coord[0] && n.in[1] == coord[1]) {
      coord[0] = n.out[0];
      coord[1] = n.out[1];
      return n.status;
    }
  }
  Normalised& n = g_normalised[g_normalised_next];
  n.in[0] = coord[0];
  n.in[1] = coord[1];
  char text[kRoundTripText];
  n.status = CoordinateToText(coord, text, kRoundTripText);
  n.out[0] = coord[0];
  n.out[1] = coord[1];
  g_normalised_next = (g_normalised_next + 1) % kNormalisedKept;
  if (g_normalised_count < kNormalisedKept) ++g_normalised_count;
  return n.status;
}

int PlaceInteger(char* line, int linelen, int col, int value, int just) {
  char digits[kNumberWidth];
  FormatNumber(value, digits);
  int i = 1;  // first non-blank position, 11 when there is none
  while (i <= kNumberWidth && digits[i - 1] == ' ') ++i;
  const int count = kNumberWidth + 1 - i;
  int64_t first = col;
  if (just == kJustStart) {
    if (col < 1 || int64_t{col} + kNumberWidth - i > linelen) return kBadArgument;
  } else if (just == kJustEnd) {
    first = int64_t{col} - kNumberWidth + i;
    if (first < 1 || col > linelen) return kBadArgument;
  } else {
    return kBadArgument;
  }
  PutClipped(line, linelen, first, digits + i - 1, count);
  return kOk;
}

int DumpCoordinate(char* line, int linelen, int col, int* coord, int just,
                   int check, char* buf, int buflen) {
  FillBlanks(buf, 1, buflen);
  char scratch[kDumpScratch];
  int status = CoordinateToText(coord, scratch, kDumpScratch);
  const int n = SignificantLength(scratch, kDumpScratch);
  if (n > 0) PlaceText(line, linelen, col, scratch, n, just);
  int back[2];
  TextToCoordinate(scratch, kDumpScratch, back);
  if (W(back, kCrdLabel) != W(coord, kCrdLabel)) status = kBadArgument;
  if (check == kCheckMainDirection) {
    int node = 0, code = 0;
    if (MainDirectionCode(kCrdToCode, coord, node, code) != kOk || code == 0) {
      status = kBadArgument;
    }
  }
  if (status != kOk) WriteDiagnostic(line, linelen, coord, buf, buflen);
  return status;
}

}  // namespace kvr

extern "C" {

void autitc(int* type, int* coord, char* text, int textlen, int* status) {
  if (*type == kvr::kCoordToText) {
    *status = kvr::CoordinateToText(coord, text, textlen);
    return;
  }
  kvr::TextToCoordinate(text, textlen, coord);
  *status = kvr::kOk;
}

void dmpcrd(char* line, int linelen, int col, int* coord, int just, int check,
            char* buf, int buflen, int* status) {
  *status = kvr::DumpCoordinate(line, linelen, col, coord, just, check, buf,
                                buflen);
}

void dmpfwi(char* line, int linelen, int* col, int* value, int* just,
            int* status) {
  *status = kvr::PlaceInteger(line, linelen, *col, *value, *just);
}

}  // extern "C"
