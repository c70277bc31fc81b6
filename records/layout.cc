// Field lookups, element data sizes and the header byte-order step.
#include "records/layout.h"

#include <algorithm>
#include <array>

#include "format/words.h"
#include "kvrlib.h"

namespace kvr {
namespace {

template <size_t N>
constexpr bool ByField(const FieldWord (&table)[N]) {
  return std::is_sorted(std::begin(table), std::end(table),
                        [](const FieldWord& a, const FieldWord& b) {
                          return a.field < b.field;
                        });
}
static_assert(ByField(kIntegerFields) && ByField(kRealFields),
              "the field tables are searched by halving");

// The tables are in field order, so that a lookup, made for every field of
// every record written, halves its way to the field.
template <size_t N>
int WordOf(const FieldWord (&table)[N], int field) {
  const FieldWord* f = std::lower_bound(
      std::begin(table), std::end(table), field,
      [](const FieldWord& a, int b) { return a.field < b; });
  return f != std::end(table) && f->field == field ? f->word : 0;
}

}  // namespace

namespace {

// The word of every integer field number from 0 to the highest (0: none):
// the record writer looks up each field of its list for every record.
constexpr int kHighestIntegerField = 904;
constexpr auto kIntegerWordByField = [] {
  std::array<unsigned char, kHighestIntegerField + 1> words{};
  for (const FieldWord& f : kIntegerFields) {
    words[static_cast<size_t>(f.field)] = static_cast<unsigned char>(f.word);
  }
  return words;
}();
static_assert(std::end(kIntegerFields)[-1].field == kHighestIntegerField);

}  // namespace

int IntegerFieldWord(int field) {
  return field >= 0 && field <= kHighestIntegerField
             ? kIntegerWordByField[static_cast<size_t>(field)]
             : 0;
}

int RealFieldWord(int field) { return WordOf(kRealFields, field); }

bool InRealFieldRange(int field) {
  return (field >= kFirstRealField && field <= kLastRealField) ||
         (field >= kFirstFreeRealField && field <= kLastFreeRealField);
}

const TextField* FindTextField(int field) {
  for (const TextField& t : kTextFields) {
    if (t.field == field) return &t;
  }
  return nullptr;
}

int WordsPerValue(int data_type, int spacing) {
  int per = 0;
  if (data_type == 2 || data_type == 4) per = 1;
  if (data_type >= 5 && data_type <= 8) per = 2;
  if (spacing == 0 || spacing == 2) per += 1;
  return per;
}

int64_t ElementDataWords(int data_type, int spacing, int64_t values) {
  return values * WordsPerValue(data_type, spacing);
}

int64_t RecordBlocks(int data_type, int spacing, int64_t values) {
  const int64_t words = ElementDataWords(data_type, spacing, values);
  return (words + kBlockWords - 1) / kBlockWords + kHeaderBlocks;
}

int64_t ElementBlock(int first_block, int64_t k) {
  return first_block + kHeaderBlocks + (k - 1) / kBlockWords;
}

int ElementPosition(int64_t k) {
  return static_cast<int>((k - 1) % kBlockWords) + 1;
}

void ReverseHeaderTextWords(int kind, int file_type,
                            std::span<int, 128> hdr) {
  if (file_type < 1 || file_type > 4) return;
  if (kind == kNumericHeader) {
    for (int w : kRecTextWords) W(hdr.data(), w) = SwapWord(W(hdr.data(), w));
  } else if (kind == kTextHeader) {
    SwapWords(hdr.data(), kBlockWords);
  }
}

}  // namespace kvr

extern "C" {

void adhcvt(int* kind, int* ftype, int* hdr) {
  kvr::ReverseHeaderTextWords(*kind, *ftype, std::span<int, 128>(hdr, 128));
}

}  // extern "C"
