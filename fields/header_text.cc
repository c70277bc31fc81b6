// Header text by file type: the renderer of the record kind that the file
// type stands for gives one field's text, as a text buffer (kvrgtc) or
// packed four characters a word (tdfgtc).
#include <array>
#include <cstring>

#include "kvrlib.h"
#include "state/status.h"
#include "fields/field_map.h"
#include "text/packed.h"

namespace kvr {
namespace {

using Renderer = void (*)(int*, int*, int*, int*, char*, int, int*);

constexpr int kMatrixType = 7;

// The renderer of file types other than 7; null for a type without one.
Renderer RendererOf(int ftype) {
  switch (ftype) {
    case 1: return agtfuc;
    case 3: return agthic;
    case 4: return agttic;
    case 5: return agtfac;
    case 8: return agtpac;
    case 9: return agtshc;
    default: return nullptr;
  }
}

// File type 7 holds matrix records and spectral records.  Returns the
// status of the lookup of the sub-kind word.
int MatrixOrSpectral(const int* ihdr, Renderer& r) {
  int subkind = 0;
  const int status = SubKindOf7(ihdr, subkind);
  if (status == kOk) r = IsMatrixSubKind(subkind) ? agtmxc : agtspc;
  return status;
}

int HeaderText(int ftype, int field, int* ihdr, int* chdr, int* nch,
               char* text, int textlen) {
  Renderer r = RendererOf(ftype);
  if (ftype == kMatrixType) {
    const int status = MatrixOrSpectral(ihdr, r);
    if (status != kOk) return status;
  }
  if (r == nullptr) return kOk;
  int status = kOk;
  r(&field, ihdr, chdr, nch, text, textlen, &status);
  return status;
}

// Words that tdfgtc packs, for fields 2001 to 2055: file type 5 and the
// other file types.
constexpr int kFirstTableField = 2001;
constexpr int kLastTableField = 2055;
constexpr int kTableFields = kLastTableField - kFirstTableField + 1;

struct PackedWords {
  int field;
  int type5;
  int other;
};
constexpr std::array<PackedWords, 22> kPackedWords = {{
    {2001, 20, 20}, {2002, 20, 20}, {2003, 10, 10}, {2004, 20, 20},
    {2005, 10, 20}, {2011, 0, 5},   {2012, 0, 5},   {2018, 0, 5},
    {2019, 0, 5},   {2025, 0, 5},   {2026, 0, 5},   {2032, 0, 4},
    {2039, 0, 2},   {2040, 0, 4},   {2045, 0, 2},   {2046, 0, 4},
    {2047, 0, 4},   {2050, 0, 5},   {2051, 0, 5},   {2052, 0, 5},
    {2053, 0, 5},   {2054, 0, 5},
}};
constexpr int k2055Words = 4;

constexpr std::array<int, kTableFields> WordColumn(bool type5) {
  std::array<int, kTableFields> a{};
  for (const PackedWords& p : kPackedWords) {
    a[p.field - kFirstTableField] = type5 ? p.type5 : p.other;
  }
  a[kLastTableField - kFirstTableField] = type5 ? 0 : k2055Words;
  return a;
}
constexpr std::array<int, kTableFields> kWordsType5 = WordColumn(true);
constexpr std::array<int, kTableFields> kWordsOther = WordColumn(false);

// The matrix fields above the table span 20 words.
constexpr int kFirstMatrixField = 2060;
constexpr int kLastMatrixField = 2062;
constexpr int kMatrixFieldWords = 20;

int WordsToPack(int ftype, int field) {
  if (field >= kFirstMatrixField && field <= kLastMatrixField) {
    return kMatrixFieldWords;
  }
  if (field < kFirstTableField || field > kLastTableField) return 0;
  const auto i = static_cast<size_t>(field - kFirstTableField);
  return ftype == 5 ? kWordsType5[i] : kWordsOther[i];
}

// The file type whose renderer tdfgtc uses, or 0 to do nothing: types 2
// and 6 render as function records, type 6 only its lines 2001 to 2005.
int PackingType(int ftype, int field) {
  switch (ftype) {
    case 2: return 1;
    case 6: return field >= 2001 && field <= 2005 ? 1 : 0;
    case 1: case 3: case 4: case 5: case 7: case 8: case 9: return ftype;
    default: return 0;
  }
}

constexpr int kPackTextChars = 80;

int PackedHeaderText(int ftype, int field, int* ihdr, int* chdr, int* nch,
                     int* words) {
  const int type = PackingType(ftype, field);
  if (type == 0) return kOk;
  char text[kPackTextChars];
  std::memset(text, ' ', sizeof text);
  const int status =
      HeaderText(type, field, ihdr, chdr, nch, text, kPackTextChars);
  if (status != kOk) return status;
  *nch = PackText(text, kPackTextChars, words, WordsToPack(type, field));
  return kOk;
}

}  // namespace
}  // namespace kvr

extern "C" {

void kvrgtc(int* ftype, int* field, int* ihdr, int* chdr, int* nch,
            char* text, int* status, int textlen) {
  *status = kvr::HeaderText(*ftype, *field, ihdr, chdr, nch, text, textlen);
}

void tdfgtc(int* ftype, int* field, int* ihdr, int* chdr, int* nch,
            int* words, int* status) {
  *status = kvr::PackedHeaderText(*ftype, *field, ihdr, chdr, nch, words);
}

}  // extern "C"
