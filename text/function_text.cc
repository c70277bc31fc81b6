// Header text of function records (file type 1): the packed text fields of
// the text header block, the two coordinates and the time stamp of the
// numeric header block.
#include "text/function_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "blocks/words.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/status.h"

namespace kvr {
namespace {

constexpr int kFirstField = 2001;
constexpr int kLastField = 2050;
constexpr int kLastPackedOrCoordinate = 2046;  // 2047 to 2049 do not exist

struct TableEntry {
  int entry = 0;  // as FunctionFieldEntry
  FunctionField packed;
};

constexpr std::array<TableEntry, kLastField - kFirstField + 1> kTable = [] {
  std::array<TableEntry, kLastField - kFirstField + 1> t{};
  auto packed = [&t](int field, int first, int count_word, int words) {
    t[field - kFirstField] = {first, {first, count_word, words}};
  };
  auto rendered = [&t](int field, int word) {
    t[field - kFirstField].entry = -word;
  };
  packed(2001, 1, 40, 20);
  packed(2002, 21, 41, 20);
  packed(2003, 41, 42, 20);
  packed(2004, 61, 43, 20);
  packed(2005, 81, 44, 20);
  packed(2011, 51, 0, 5);  // creation date
  packed(2012, 56, 0, 5);  // write date
  packed(2018, 101, 45, 5);
  packed(2019, 106, 46, 5);
  packed(2025, 111, 47, 5);
  packed(2026, 116, 48, 5);
  packed(2032, 121, 49, 4);
  packed(2039, 125, 50, 2);
  packed(2045, 127, 51, 2);
  rendered(2040, kNode1Word);
  rendered(2046, kNode2Word);
  rendered(2050, kTimeStampWord);
  return t;
}();

// Every packed field lies inside the 128 words of the text header block.
constexpr bool FieldsInsideBlock() {
  for (const TableEntry& e : kTable) {
    if (e.entry > 0 && e.packed.first + e.packed.words - 1 > kBlockWords) {
      return false;
    }
  }
  return true;
}
static_assert(FieldsInsideBlock());

constexpr int kFixedCount = 20;  // the dates have no count word

// The count of a packed field: its count word, lowered to the text length
// and to the field's own characters, so that a damaged count never makes
// the rendering read past the field.  A count of 0 or less stays as it is.
int FunctionCount(const int* ihdr, const FunctionField& f, int textlen) {
  const int count = f.count_word == 0 ? kFixedCount : W(ihdr, f.count_word);
  return std::min({count, textlen, 4 * f.words});
}

// Unpacks the words that hold nch characters (rounded up to whole words)
// as ccvpts does: their characters, a NUL, trailing blanks turned into
// NULs.  At most out.len characters of that are stored, so the NUL only
// when room remains; the rest of the buffer is not touched.
void UnpackWords(const int* chdr, int first, int nch, TextBuffer out) {
  const int nwords = nch > 0 ? (nch + 3) / 4 : 0;
  char scratch[4 * 20 + 1];
  ccvpts(chdr + (first - 1), nwords, scratch);
  const int stored = std::min(4 * nwords + 1, out.len);
  std::memcpy(out.text, scratch, static_cast<size_t>(stored));
}

// Field 2050 without a time stamp: one blank and a NUL, as far as the
// buffer reaches; nch is the significant length of the whole buffer.
void RenderNoTimeStamp(TextBuffer out, int& nch) {
  if (out.len > 0) host_snprintf(out.text, out.len, "%s", " ");
  nch = autnch(out.text, out.len);
}

struct FunctionTextResult {
  int status = kOk;
  bool set_nch = false;
  int nch = 0;
};

FunctionTextResult FunctionText(int field, int* ihdr, const int* chdr,
                                TextBuffer out) {
  FunctionTextResult r;
  const int entry = FunctionFieldEntry(field);
  if (entry == 0) {
    r.status = kBadArgument;
    return r;
  }
  r.set_nch = true;
  if (entry > 0) {
    const FunctionField f = FunctionPackedField(field);
    r.nch = FunctionCount(ihdr, f, out.len);
    UnpackWords(chdr, f.first, r.nch, out);
  } else if (-entry == kTimeStampWord) {
    if (W(ihdr, kTimeStampWord) == 0) {
      RenderNoTimeStamp(out, r.nch);
    } else {
      r.status = RenderTimeStamp(ihdr, out, r.nch);
    }
  } else {
    r.status = RenderCoordinate(ihdr, -entry, out, r.nch);
  }
  return r;
}

}  // namespace

int FunctionFieldEntry(int field) {
  if (field < kFirstField || field > kLastField) return 0;
  if (field > kLastPackedOrCoordinate && field != kLastField) return 0;
  return kTable[static_cast<size_t>(field - kFirstField)].entry;
}

// Until the coordinate and time-stamp conversions are in the library, the
// rendered fields report a bad argument and write nothing.
int RenderCoordinate(const int*, int, TextBuffer, int& nch) {
  nch = 0;
  return kBadArgument;
}
int RenderTimeStamp(int*, TextBuffer, int& nch) {
  nch = 0;
  return kBadArgument;
}

FunctionField FunctionPackedField(int field) {
  if (FunctionFieldEntry(field) <= 0) return {};
  return kTable[static_cast<size_t>(field - kFirstField)].packed;
}

}  // namespace kvr

extern "C" {

void agtfuc(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  const kvr::FunctionTextResult r = kvr::FunctionText(
      *field, ihdr, chdr, kvr::MakeTextBuffer(text, textlen));
  if (r.set_nch) *nch = r.nch;
  *status = r.status;
}

}  // extern "C"
