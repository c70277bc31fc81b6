// Field lookups, element data sizes and the header byte-order step.
#include "records/layout.h"

#include "blocks/words.h"
#include "kvrlib.h"

namespace kvr {
namespace {

template <size_t N>
int WordOf(const FieldWord (&table)[N], int field) {
  for (const FieldWord& f : table) {
    if (f.field == field) return f.word;
  }
  return 0;
}

}  // namespace

int IntegerFieldWord(int field) { return WordOf(kIntegerFields, field); }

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
