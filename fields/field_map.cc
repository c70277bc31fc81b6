// The field word map.  Field numbers fall into 19 ranges; each range lists,
// for its fields in order, the header word that holds the field (0: the
// number has no word).  Text fields and file attributes also have a second
// word.  A handful of record kinds place some fields elsewhere, by the
// rules of FieldWordsOf below; fields that repeat within a header take an
// occurrence number from the caller's list.
#include "fields/field_map.h"

#include <array>
#include <cstdint>

#include "format/words.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/status.h"

namespace kvr {
namespace {

// Kinds (file types) and sub-kinds that move fields.
constexpr int kMatrixKind = 7;
constexpr int kKind8 = 8;
constexpr int kKind9 = 9;

constexpr std::array<int, 6> kWords1 = {1, 2, 3, 4, 125, 124};

constexpr std::array<int, 18> kWords51 = {5,  6,  7,  0,  9,  10, 0,  0,  123,
                                          12, 36, 37, 38, 39, 13, 14, 35, 52};

constexpr std::array<int, 2> kWords201 = {69, 72};

constexpr std::array<int, 18> kWords351 = {5,  6,  9,  12, 7,  14, 20, 21, 22,
                                           23, 52, 24, 55, 59, 57, 58, 53, 56};

// 551 to 562 as listed, 563 to 580 without a word, then 581 and 582.
constexpr std::array<int, 32> kWords551 = [] {
  std::array<int, 32> a{2, 1, 2, 7, 8, 10, 11, 13, 17, 18, 19, 20};
  a[581 - 551] = 5;
  a[582 - 551] = 10;
  return a;
}();

constexpr std::array<int, 9> kWords601 = {2, 3, 4, 5, 8, 13, 14, 51, 15};

// 701 to 705 at words 15 to 19, 706 to 710 without a word, 711 to 730 at
// words 15 to 34.
constexpr std::array<int, 30> kWords701 = [] {
  std::array<int, 30> a{15, 16, 17, 18, 19};
  for (int f = 711; f <= 730; ++f) a[f - 701] = 15 + (f - 711);
  return a;
}();

constexpr std::array<int, 5> kWords751 = {20, 21, 22, 23, 24};
constexpr std::array<int, 5> kWords801 = {25, 26, 27, 28, 29};
constexpr std::array<int, 5> kWords851 = {30, 31, 32, 33, 34};

// 901 to 912 as listed, 913 to 923 without a word, 924 to 938 at words 82
// to 96.
constexpr std::array<int, 38> kWords901 = [] {
  std::array<int, 38> a{0, 3, 4, 5, 6, 7, 0, 9, 10, 0, 12, 13};
  for (int f = 924; f <= 938; ++f) a[f - 901] = 82 + (f - 924);
  return a;
}();

constexpr std::array<int, 35> kWords1001 = {
    97,  98,  99,  0,   0,   0,   0,   0,   100, 0,   0,   0,
    109, 0,   101, 102, 103, 104, 105, 106, 107, 108, 0,   109,
    118, 0,   0,   0,   0,   111, 112, 113, 114, 119, 120};

constexpr std::array<int, 3> kWords1701 = {110, 111, 112};

constexpr std::array<int, 29> kWords1801 = {
    3,  4, 0, 0, 97, 98, 0, 5, 6, 0, 0, 0, 0,  0, 14,
    15, 0, 0, 0, 0,  16, 0, 0, 0, 0, 0, 31, 32, 31};

constexpr std::array<int, 6> kWords1901 = {6, 7, 9, 10, 11, 12};

constexpr int kFirstText = 2001;
constexpr int kLastText = 2062;
constexpr int kTextCount = kLastText - kFirstText + 1;

// Text fields: the first word in the text header block, as the record
// layout places them, and for 2060 to 2062 in the numeric header block;
// the second word is the numeric header word holding the character count.
constexpr std::array<int, kTextCount> TextColumn(bool second) {
  std::array<int, kTextCount> a{};
  for (const TextField& t : kTextFields) {
    a[t.field - kFirstText] = second ? t.count_word : t.first_word;
  }
  for (const NumericTextField& t : kMatrixTextFields) {
    a[t.field - kFirstText] = second ? t.count_word : t.first_word;
  }
  return a;
}
constexpr std::array<int, kTextCount> kWords2001 = TextColumn(false);
constexpr std::array<int, kTextCount> kSeconds2001 = TextColumn(true);

constexpr std::array<int, 20> kWords3034 = [] {
  std::array<int, 20> a{};
  for (int f = 3034; f <= 3053; ++f) a[f - 3034] = 71 + (f - 3034);
  return a;
}();

constexpr std::array<int, 8> kWords4001 = {8, 2, 0, 0, 35, 29, 46, 40};
constexpr std::array<int, 8> kSeconds4001 = {7, 1, 0, 0, 34, 0, 45, 0};

constexpr std::array<int, 6> kWords4051 = {28, 0, 0, 4, 0, 126};

struct Range {
  int first;
  int last;
  std::span<const int> words;
  std::span<const int> seconds;  // empty when the range has no second words
};

constexpr std::array<Range, 19> kRanges = {{
    {1, 6, kWords1, {}},
    {51, 68, kWords51, {}},
    {201, 202, kWords201, {}},
    {351, 368, kWords351, {}},
    {551, 582, kWords551, {}},
    {601, 609, kWords601, {}},
    {701, 730, kWords701, {}},
    {751, 755, kWords751, {}},
    {801, 805, kWords801, {}},
    {851, 855, kWords851, {}},
    {901, 938, kWords901, {}},
    {1001, 1035, kWords1001, {}},
    {1701, 1703, kWords1701, {}},
    {1801, 1829, kWords1801, {}},
    {1901, 1906, kWords1901, {}},
    {kFirstText, kLastText, kWords2001, kSeconds2001},
    {3034, 3053, kWords3034, {}},
    {4001, 4008, kWords4001, kSeconds4001},
    {4051, 4056, kWords4051, {}},
}};

// Every range lists exactly its fields, and the ranges ascend.
constexpr bool RangesConsistent() {
  int previous_last = 0;
  for (const Range& r : kRanges) {
    const auto n = static_cast<size_t>(r.last - r.first + 1);
    if (r.first <= previous_last || r.words.size() != n) return false;
    if (!r.seconds.empty() && r.seconds.size() != n) return false;
    previous_last = r.last;
  }
  return true;
}
static_assert(RangesConsistent());

// The range whose first number is the largest not above field (field >= 1).
const Range& RangeOf(int field) {
  const Range* found = &kRanges[0];
  for (const Range& r : kRanges) {
    if (r.first <= field) found = &r;
  }
  return *found;
}

// The caller's occurrence list, read up to its ending 0 and no further.
class Occurrences {
 public:
  explicit Occurrences(const int* list) : list_(list) {}
  // The next occurrence number, or 0 once the list has ended (the 0 entry
  // is kept, so every later request sees it too).
  int Take() {
    const int k = list_[next_];
    if (k != 0) ++next_;
    return k;
  }
  // step * (k - 1) for the next occurrence k, or 0 when the list has ended.
  int64_t Offset(int64_t step) {
    const int k = Take();
    return k == 0 ? 0 : step * (int64_t{k} - 1);
  }

 private:
  const int* list_;
  int64_t next_ = 0;
};

bool Within(int field, int first, int last) {
  return field >= first && field <= last;
}

// The words of a field whose table word t is not 0, with the moves of the
// record kinds that place it elsewhere.  Sums are taken in 64 bits and
// stored as 32-bit words, so an absurd occurrence number wraps instead of
// overflowing.
FieldWords FieldWordsOf(int kind, int subkind, int field, int t, int second,
                        Occurrences& occ) {
  int64_t word = t;
  int64_t word2 = second;
  if ((field == 52 || field == 53) && kind == kMatrixKind) {
    word = (field == 52 ? 1 : 2) + occ.Offset(64);
  } else if (Within(field, 552, 580)) {
    word += occ.Offset(70);
  } else if (Within(field, 751, 755) || Within(field, 801, 805)) {
    const bool moved = field >= 801 || subkind == 1 || subkind == 2;
    if (kind == kMatrixKind && moved) word = t - 15 + occ.Offset(64);
    if (kind == kKind8 || kind == kKind9) word += 1;
    if (kind == kKind8) word += occ.Offset(70);
  } else if (Within(field, 1801, 1829) && field != 1805 && field != 1806) {
    word += occ.Offset(70);
  } else if (kind == kMatrixKind && field == 2039) {
    word = 38;
    word2 = 37;
  } else if (kind == kMatrixKind && field == 2001) {
    const int64_t k = occ.Take();
    if (k != 0) {
      word = 64 * k - 48;
      word2 = 64 * k - 49;
    }
  }
  return {static_cast<int>(word), static_cast<int>(word2)};
}

}  // namespace

int MapFields(int kind, int subkind, std::span<const int> fields,
              const int* occ, int* words, int* words2) {
  int status = kOk;
  Occurrences occurrences(occ);
  int next_second = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const int field = fields[i];
    if (field <= 0) return kBadArgument;
    const Range& range = RangeOf(field);
    if (field > range.last) return kBadArgument;
    const auto at = static_cast<size_t>(field - range.first);
    const int t = range.words[at];
    if (t == 0) {
      status = kBadArgument;
      continue;
    }
    const int second = range.seconds.empty() ? 0 : range.seconds[at];
    const FieldWords fw =
        FieldWordsOf(kind, subkind, field, t, second, occurrences);
    words[i] = fw.word;
    if (!range.seconds.empty()) words2[next_second++] = fw.second;
  }
  return status;
}

int MapField(int kind, int subkind, int field, FieldWords& out) {
  const int no_occurrence[1] = {0};
  int words[1] = {0};
  int words2[1] = {0};
  const int status = MapFields(kind, subkind, std::span<const int>(&field, 1),
                               no_occurrence, words, words2);
  out = {words[0], words2[0]};
  return status;
}

int SubKindOf7(const int* ihdr, int& subkind) {
  constexpr int kSubKindField = 351;
  FieldWords fw;
  const int status = MapField(kMatrixKind, 0, kSubKindField, fw);
  if (status == kOk) subkind = W(ihdr, fw.word);
  return status;
}

}  // namespace kvr

extern "C" {

void authdr(int* kind, int* subkind, int* count, int* fields, int* occ,
            int* words, int* words2, int* status) {
  const int n = *count > 0 ? *count : 0;
  *status = kvr::MapFields(*kind, *subkind,
                           std::span<const int>(fields, static_cast<size_t>(n)),
                           occ, words, words2);
}

}  // extern "C"
