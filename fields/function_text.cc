// Header text of function records (file type 1): the packed text fields of
// the text header block, the two coordinates and the time stamp of the
// numeric header block.
#include "fields/function_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/words.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/status.h"
#include "text/coord_text.h"
#include "text/packed.h"
#include "time/time_stamp.h"

namespace kvr {
namespace {

constexpr int kFirstField = 2001;
constexpr int kLastField = 2050;
constexpr int kLastPackedOrCoordinate = 2046;  // 2047 to 2049 do not exist

constexpr std::array<int, kLastField - kFirstField + 1> kTable = [] {
  std::array<int, kLastField - kFirstField + 1> t{};
  for (const TextField& f : kTextFields) t[f.field - kFirstField] = f.first_word;
  t[kFieldCoordinate1 - kFirstField] = -kRecNode1;
  t[kFieldCoordinate2 - kFirstField] = -kRecNode2;
  t[kFieldTimeStamp - kFirstField] = -kRecTimeStamp;
  return t;
}();

// Every packed field lies inside the 128 words of the text header block.
constexpr bool FieldsInsideBlock() {
  for (const TextField& f : kTextFields) {
    if (f.first_word + (f.chars + 3) / 4 - 1 > kBlockWords) return false;
  }
  return true;
}
static_assert(FieldsInsideBlock());

// The count of a packed field: its count word, lowered to the text length
// and to the field's own characters, so that a damaged count never makes
// the rendering read past the field.  A count of 0 or less stays as it is.
int FunctionCount(const int* ihdr, const TextField& f, int textlen) {
  const int count = f.count_word == 0 ? kTxtDateChars : W(ihdr, f.count_word);
  return std::min({count, textlen, f.chars});
}

// Unpacks the words that hold nch characters (rounded up to whole words)
// as UnpackString does: their characters, a NUL, trailing blanks turned into
// NULs.  At most out.len characters of that are stored, so the NUL only
// when room remains; the rest of the buffer is not touched.
void UnpackWords(const int* chdr, int first, int nch, TextBuffer out) {
  const int nwords = nch > 0 ? (nch + 3) / 4 : 0;
  constexpr int kLongestField = 80;  // the 20 words of a text line
  char scratch[kLongestField + 1];
  UnpackString(chdr + (first - 1), nwords, scratch);
  const int stored = std::min(4 * nwords + 1, out.len);
  std::memcpy(out.text, scratch, static_cast<size_t>(stored));
}

// Field 2050 without a time stamp: one blank and a NUL, as far as the
// buffer reaches; nch is the significant length of the whole buffer.
void RenderNoTimeStamp(TextBuffer out, int& nch) {
  if (out.len > 0) host_snprintf(out.text, out.len, "%s", " ");
  nch = SignificantLength(out.text, out.len);
}

// Returns the status; nch is written only for an existing field.
int FunctionText(int field, int* ihdr, const int* chdr, TextBuffer out,
                 int& nch) {
  const int entry = FunctionFieldEntry(field);
  if (entry == 0) return kBadArgument;
  if (entry > 0) {
    const TextField& f = *FindTextField(field);
    nch = FunctionCount(ihdr, f, out.len);
    UnpackWords(chdr, f.first_word, nch, out);
    return kOk;
  }
  if (-entry != kRecTimeStamp) return RenderCoordinate(ihdr, -entry, out, nch);
  if (W(ihdr, kRecTimeStamp) != 0) return RenderTimeStamp(ihdr, out, nch);
  RenderNoTimeStamp(out, nch);
  return kOk;
}

}  // namespace

int FunctionFieldEntry(int field) {
  if (field < kFirstField || field > kLastField) return 0;
  if (field > kLastPackedOrCoordinate && field != kLastField) return 0;
  return kTable[static_cast<size_t>(field - kFirstField)];
}

int RenderCoordinate(const int* ihdr, int node_word, TextBuffer out,
                     int& nch) {
  int coord[2] = {W(ihdr, node_word), W(ihdr, node_word + 1)};
  const int status = CoordinateToText(coord, out.text, out.len);
  nch = SignificantLength(out.text, out.len);
  return status;
}

// The time-stamp conversion works in a 20-character text.  A shorter buffer
// is rendered through a scratch copy of itself and gets the first
// characters of what a long one would hold; nothing beyond it is written.
int RenderTimeStamp(int* ihdr, TextBuffer out, int& nch) {
  char scratch[kTimeStampText];
  char* text = out.text;
  if (out.len < kTimeStampText) {
    std::memset(scratch, ' ', sizeof scratch);
    std::memcpy(scratch, out.text, static_cast<size_t>(out.len));
    text = scratch;
  }
  constexpr int kPackedToText = -2;
  int decimals = kMaxDecimals;
  int packed = W(ihdr, kRecTimeStamp);
  int hours = 0, minutes = 0, seconds = 0;
  float fraction;
  std::memcpy(&fraction, &W(ihdr, kRecTimeFraction), sizeof fraction);
  const int status = TimeStampTextTrimmed(
      kPackedToText, text, decimals,
      TimeStampArgs{packed, hours, minutes, seconds, fraction});
  // The conversion clears the fraction when it fails; so does the header.
  std::memcpy(&W(ihdr, kRecTimeFraction), &fraction, sizeof fraction);
  if (text == scratch) {
    std::memcpy(out.text, scratch, static_cast<size_t>(out.len));
  }
  nch = SignificantLength(out.text, out.len);
  return status;
}

}  // namespace kvr

extern "C" {

void agtfuc(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = kvr::FunctionText(*field, ihdr, chdr,
                              kvr::MakeTextBuffer(text, textlen), *nch);
}

}  // extern "C"
