// Header text of the record kinds other than function records: file types
// 3, 4, 5, 7 (matrix and spectral records), 8 and 9.  Each kind offers its
// own subset of the packed text fields, with its own word count for some
// of them, and returns a packed field as a text buffer: the field's
// characters up to its count, blank padded, with the count of significant
// characters.
#include <array>

#include "format/words.h"
#include "host/string_runtime.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/status.h"
#include "fields/field_map.h"
#include "fields/function_text.h"
#include "text/packed.h"

namespace kvr {
namespace {

enum Renderer { kHi, kTi, kFa, kMx, kSp, kPa, kSh, kRenderers };

// A packed text field: its first word (in the text header block; for
// 2060 to 2062 in the numeric header block), the numeric header word that
// holds its character count (0: always 20), and per renderer the number of
// words it spans (0: the renderer does not offer the field).
struct Row {
  int field;
  int first;
  int count_word;
  std::array<int, kRenderers> words;  // agthic, agttic, agtfac, agtmxc,
                                      // agtspc, agtpac, agtshc
};

// A row at the words of text field `at` of the record layout.  Fields 2051
// to 2055 of the history records are stored where 2018, 2019, 2025, 2026
// and 2039 are.
constexpr Row At(int field, int at, std::array<int, kRenderers> words) {
  const TextField t = TextFieldRow(at);
  return Row{field, t.first_word, t.count_word, words};
}
constexpr Row Same(int field, std::array<int, kRenderers> words) {
  return At(field, field, words);
}
// A row of the matrix fields in the numeric header block.
constexpr Row Matrix(int k, std::array<int, kRenderers> words) {
  const NumericTextField& t = kMatrixTextFields[k];
  return Row{t.field, t.first_word, t.count_word, words};
}

constexpr std::array<Row, 22> kRows = {{
    Same(2001, {20, 20, 20, 20, 20, 20, 20}),
    Same(2002, {20, 20, 20, 20, 20, 20, 20}),
    Same(2003, {10, 0, 0, 10, 10, 10, 10}),
    Same(2004, {20, 20, 20, 20, 20, 20, 20}),
    Same(2005, {20, 20, 10, 20, 20, 20, 20}),
    Same(2011, {5, 5, 0, 5, 5, 5, 5}),
    Same(2012, {5, 5, 0, 5, 5, 5, 5}),
    Same(2018, {0, 5, 0, 0, 5, 0, 5}),
    Same(2019, {0, 5, 0, 0, 5, 0, 5}),
    Same(2025, {0, 5, 0, 0, 5, 0, 5}),
    Same(2026, {0, 5, 0, 0, 5, 0, 5}),
    Same(2032, {4, 4, 0, 4, 4, 4, 4}),
    Same(2039, {0, 2, 0, 0, 0, 0, 0}),
    Same(2045, {0, 2, 0, 0, 0, 0, 0}),
    At(2051, 2018, {5, 0, 0, 0, 0, 0, 0}),
    At(2052, 2019, {5, 0, 0, 0, 0, 0, 0}),
    At(2053, 2025, {5, 0, 0, 0, 0, 0, 0}),
    At(2054, 2026, {5, 0, 0, 0, 0, 0, 0}),
    At(2055, 2039, {4, 0, 0, 0, 0, 0, 0}),
    Matrix(0, {0, 0, 0, 20, 0, 0, 0}),
    Matrix(1, {0, 0, 0, 20, 0, 0, 0}),
    Matrix(2, {0, 0, 0, 20, 0, 0, 0}),
}};

constexpr int kFirstNumericField = 2060;  // 2060 to 2062 lie in the numeric
                                          // header block
constexpr int kFixedCount = 20;

// Every field lies inside the 128 words of its block.
constexpr bool RowsInsideBlock() {
  for (const Row& r : kRows) {
    for (int n : r.words) {
      if (r.first + n - 1 > kBlockWords) return false;
    }
  }
  return true;
}
static_assert(RowsInsideBlock());

// The row of field, or null.
const Row* RowOf(int field) {
  for (const Row& r : kRows) {
    if (r.field == field) return &r;
  }
  return nullptr;
}

// The number of words renderer r reads for field, 0 if it rejects it.
int ColumnWords(Renderer r, int field) {
  const Row* row = RowOf(field);
  return row == nullptr ? 0 : row->words[r];
}

int* FieldBlock(int field, int* ihdr, int* chdr) {
  return field >= kFirstNumericField ? ihdr : chdr;
}

int CountOf(const int* ihdr, int count_word) {
  return count_word == 0 ? kFixedCount : W(ihdr, count_word);
}

// The text-buffer form: nwords words from word first of block, at most
// count characters of them (count 0: no limit; above the buffer or below
// 0: the buffer), blank padded; nch the significant characters rendered.
void RenderPacked(int* block, int first, int nwords, int count,
                  TextBuffer out, int& nch) {
  nch = UnpackText(block + (first - 1), nwords, CharsPerWord::kFour, count,
                   out.text, out.len);
}

// A packed field of the table, rendered by r; kBadArgument when r does not
// offer it.
int RenderRow(Renderer r, int field, int* ihdr, int* chdr, TextBuffer out,
              int& nch) {
  const int nwords = ColumnWords(r, field);
  if (nwords == 0) return kBadArgument;
  const Row& row = *RowOf(field);
  RenderPacked(FieldBlock(field, ihdr, chdr), row.first, nwords,
               CountOf(ihdr, row.count_word), out, nch);
  return kOk;
}

// Fields of agttic that are rendered from the numeric header.

int TicText(int field, int* ihdr, int* chdr, TextBuffer out,
                   int& nch) {
  if (field == kFieldCoordinate1) {
    return RenderCoordinate(ihdr, kRecNode1, out, nch);
  }
  if (field == kFieldCoordinate2) {
    return RenderCoordinate(ihdr, kRecNode2, out, nch);
  }
  if (field == kFieldTimeStamp) {
    if (W(ihdr, kRecTimeStamp) != 0) return RenderTimeStamp(ihdr, out, nch);
    rt_concat(out.text, out.len, " ", 1, static_cast<const char*>(nullptr));
    nch = 0;
    return kOk;
  }
  return RenderRow(kTi, field, ihdr, chdr, out, nch);
}

// Matrix records: fields through the field word map of kind 7.
constexpr int kMatrixKind = 7;
constexpr int kNoMatrixField = 2062;  // not in records of sub-kind 51

int MatrixText(int field, int* ihdr, int* chdr, TextBuffer out, int& nch) {
  nch = 0;
  int subkind = 0;
  if (SubKindOf7(ihdr, subkind) != kOk) return kBadArgument;
  if (!IsMatrixSubKind(subkind)) return kNotMatrixRecord;
  if (field <= 0) return kBadArgument;
  FieldWords fw;
  const int status = MapField(kMatrixKind, subkind, field, fw);
  if (status != kOk) return status;
  if (field == kNoMatrixField && subkind == kMatrixSubKind51) {
    return kNoField2062;
  }
  const int nwords = ColumnWords(kMx, field);
  if (nwords == 0) return kBadArgument;
  RenderPacked(FieldBlock(field, ihdr, chdr), fw.word, nwords,
               CountOf(ihdr, fw.second), out, nch);
  return kOk;
}

// agtshc: field 2047 is coordinate entry k (numeric header word 14) of the
// entries of three words from word 51 on; 2039 and 2045 give nothing.
constexpr int kEntryField = 2047;
constexpr int kNoTextField1 = 2039;
constexpr int kNoTextField2 = 2045;
constexpr int kEntryCountWord = kRecSpacing;      // word 13
constexpr int kEntryNumberWord = kRecValueCount;  // word 14
constexpr int kMaxEntries = 20;

int EntryNodeWord(int k) { return 3 * k + 48; }

int ShcText(int field, int* ihdr, int* chdr, TextBuffer out, int& nch) {
  nch = 0;
  if (field == kNoTextField1 || field == kNoTextField2) return kOk;
  if (field == kEntryField) {
    const int k = W(ihdr, kEntryNumberWord);
    if (k < 1 || k > kMaxEntries || k > W(ihdr, kEntryCountWord)) return kOk;
    return RenderCoordinate(ihdr, EntryNodeWord(k), out, nch);
  }
  return RenderRow(kSh, field, ihdr, chdr, out, nch);
}

}  // namespace
}  // namespace kvr

using kvr::MakeTextBuffer;
using kvr::RenderRow;

extern "C" {

void agthic(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = RenderRow(kvr::kHi, *field, ihdr, chdr,
                      MakeTextBuffer(text, textlen), *nch);
}

void agttic(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = kvr::TicText(*field, ihdr, chdr,
                                MakeTextBuffer(text, textlen), *nch);
}

void agtfac(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = RenderRow(kvr::kFa, *field, ihdr, chdr,
                      MakeTextBuffer(text, textlen), *nch);
}

void agtmxc(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = kvr::MatrixText(*field, ihdr, chdr, MakeTextBuffer(text, textlen),
                            *nch);
}

void agtspc(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = RenderRow(kvr::kSp, *field, ihdr, chdr,
                      MakeTextBuffer(text, textlen), *nch);
}

void agtpac(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = RenderRow(kvr::kPa, *field, ihdr, chdr,
                      MakeTextBuffer(text, textlen), *nch);
}

void agtshc(int* field, int* ihdr, int* chdr, int* nch, char* text,
            int textlen, int* status) {
  *status = kvr::ShcText(*field, ihdr, chdr, MakeTextBuffer(text, textlen),
                           *nch);
}

}  // extern "C"
