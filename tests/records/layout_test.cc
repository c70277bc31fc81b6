// Function-record layout: field words, element data sizes, byte order.
#include "records/layout.h"

#include <gtest/gtest.h>

#include <array>

#include "format/words.h"
#include "kvrlib.h"

namespace {

using kvr::IntegerFieldWord;
using kvr::RealFieldWord;

// A word of 0 has two meanings, which InRealFieldRange tells apart: a field number inside the
// accepted ranges that has no word, or a number outside them.
TEST(RecordLayoutTest, RealFieldsFollowTheirRangeRules) {
  struct Range {
    int first_field, last_field, first_word;
  };
  // Within a range, consecutive fields take consecutive words. Field 1017 is two past 1015, so its
  // word is 101 + 2 = 103.
  const Range ranges[] = {{1015, 1022, 101}, {1030, 1033, 111},
                          {1010, 1012, 115}, {3034, 3053, 71}};
  for (const Range& r : ranges) {
    for (int f = r.first_field; f <= r.last_field; ++f) {
      EXPECT_EQ(RealFieldWord(f), r.first_word + (f - r.first_field)) << f;
    }
  }
  const int singles[][2] = {{1001, 97},  {1002, 98},  {1003, 99}, {1009, 100},
                            {1024, 109}, {1025, 118}, {1034, 119},
                            {1035, 120}};
  for (const auto& s : singles) EXPECT_EQ(RealFieldWord(s[0]), s[1]) << s[0];
  // Together with the two tables above, these cover every number from 1001 to 1035, so giving a
  // word to one of these fields must change this list.
  for (int f : {1004, 1005, 1006, 1007, 1008, 1013, 1014, 1023, 1026, 1027,
                1028, 1029}) {
    EXPECT_EQ(RealFieldWord(f), 0) << f;
    EXPECT_TRUE(kvr::InRealFieldRange(f)) << f;
  }
  // The first four lie just outside the ends of 1001-1035 and 3034-3053, where an off-by-one bound
  // would show; 2001 falls between the two ranges.
  for (int f : {1000, 1036, 3033, 3054, 2001}) {
    EXPECT_EQ(RealFieldWord(f), 0) << f;
    EXPECT_FALSE(kvr::InRealFieldRange(f)) << f;
  }
}

TEST(RecordLayoutTest, IntegerFieldsAndInvalidNumbers) {
  const int words[][2] = {{1, 1},    {2, 2},    {5, 125},  {6, 124},
                          {51, 5},   {52, 6},   {53, 7},   {55, 9},
                          {56, 10},  {59, 123}, {60, 12},  {61, 36},
                          {64, 39},  {65, 13},  {66, 14},  {67, 35},
                          {68, 52},  {701, 15}, {755, 24}, {801, 25},
                          {855, 34}, {901, 61}, {904, 64}};
  for (const auto& w : words) EXPECT_EQ(IntegerFieldWord(w[0]), w[1]) << w[0];
  for (int f = 7; f <= 50; ++f) EXPECT_EQ(IntegerFieldWord(f), 0) << f;
  // Zero, a negative, gaps between mapped fields, numbers just past a run, and 1001, which has a
  // word only as a real field.
  for (int f : {0, -1, 54, 57, 58, 69, 700, 706, 905, 1001}) {
    EXPECT_EQ(IntegerFieldWord(f), 0) << f;
  }
  // Every field of the writer's lists has a word of its kind.
  for (int f : kvr::kIntegerFieldList) EXPECT_NE(IntegerFieldWord(f), 0) << f;
  for (int f : kvr::kRealFieldList) EXPECT_NE(RealFieldWord(f), 0) << f;
}

TEST(RecordLayoutTest, TextFieldsStayInsideTheTextBlock) {
  for (const kvr::TextField& t : kvr::kTextFields) {
    EXPECT_EQ(t.chars % 4, 0) << t.field;
    // Four characters fill one word, so the last word is first_word + chars / 4 - 1: 80 characters
    // starting at word w end at word w + 19.
    EXPECT_LE(t.first_word + t.chars / 4 - 1, kvr::kBlockWords) << t.field;
  }
  // The dates lie in line 2003: its characters 41-60 and 61-80.
  const kvr::TextField* line = kvr::FindTextField(2003);
  ASSERT_NE(line, nullptr);
  // Character 41 follows 40 characters, which is 10 words into the line; character 61 follows 60,
  // which is 15.
  EXPECT_EQ(kvr::FindTextField(2011)->first_word, line->first_word + 10);
  EXPECT_EQ(kvr::FindTextField(2012)->first_word, line->first_word + 15);
  EXPECT_EQ(kvr::FindTextField(2045)->count_word, 51);
  EXPECT_EQ(kvr::FindTextField(2040), nullptr);
  EXPECT_EQ(kvr::FindTextField(2050), nullptr);
}

TEST(RecordLayoutTest, ElementDataSizeAndPlacement) {
  struct Case {
    int dtype, spacing, values, words, blocks;
  };
  // Blocks are the data words divided by 128, rounded up, plus two. 3000 words need 24 data
  // blocks, so 26; 128 words fit one, so 3, while 130 spill into a second, so 4. The last case has
  // no data words and keeps just the two.
  const Case cases[] = {
      {5, 0, 1000, 3000, 26}, {2, 1, 1000, 1000, 10}, {7, 2, 64, 192, 4},
      {2, 0, 64, 128, 3},     {2, 0, 65, 130, 4},     {3, 1, 50, 0, 2},
  };
  for (const Case& c : cases) {
    // The library calls take their arguments by non-const pointer, so they need copies of the
    // const case.
    int dtype = c.dtype, spacing = c.spacing, values = c.values;
    EXPECT_EQ(kvr::ElementDataWords(c.dtype, c.spacing, c.values), c.words);
    EXPECT_EQ(kvr::RecordBlocks(c.dtype, c.spacing, c.values), c.blocks);
    int words = ifmsiz(&dtype, &spacing, &values);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(numblk(&words) + 2, c.blocks);
  }
  // Data starts two blocks after the record's first block, and elements and positions count from
  // 1. Element 128 is the last word of block 12; element 129 opens block 13 at position 1.
  EXPECT_EQ(kvr::ElementBlock(10, 1), 12);
  EXPECT_EQ(kvr::ElementPosition(1), 1);
  EXPECT_EQ(kvr::ElementBlock(10, 128), 12);
  EXPECT_EQ(kvr::ElementPosition(128), 128);
  EXPECT_EQ(kvr::ElementBlock(10, 129), 13);
  EXPECT_EQ(kvr::ElementPosition(129), 1);
  // A size beyond 32 bits is still counted right.
  EXPECT_EQ(kvr::ElementDataWords(5, 0, 2000000000), 6000000000LL);
}

std::array<int, 128> NumberedBlock() {
  std::array<int, 128> b{};
  // The words all differ, and none equals its own byte reversal, so a missed, extra or misplaced
  // swap shows.
  for (int i = 0; i < 128; ++i) b[i] = 0x01020300 + i;
  return b;
}

TEST(AdhcvtTest, ReversesTextWordsByKindAndFileType) {
  struct Case {
    int kind, ftype;
    bool words_7_10, all;
  };
  // Kind 1 reverses words 7 and 10 only, kind 2 the whole block, and each does so only for certain
  // file types; other pairs leave the block untouched.
  const Case cases[] = {
      {1, 1, true, false},  {1, 4, true, false},  {2, 1, false, true},
      {2, 3, false, true},  {1, 5, false, false}, {2, 10, false, false},
      {3, 1, false, false}, {0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.ftype);
    const std::array<int, 128> before = NumberedBlock();
    std::array<int, 128> b = before;
    int kind = c.kind, ftype = c.ftype;
    adhcvt(&kind, &ftype, b.data());
    for (int w = 1; w <= 128; ++w) {
      const bool swapped = c.all || (c.words_7_10 && (w == 7 || w == 10));
      EXPECT_EQ(kvr::W(b.data(), w),
                swapped ? kvr::SwapWord(kvr::W(before.data(), w))
                        : kvr::W(before.data(), w))
          << w;
    }
    // Reversing bytes twice restores them, so the same call undoes itself.
    adhcvt(&kind, &ftype, b.data());
    EXPECT_EQ(b, before);
  }
}

// The conversion for a file of the other byte order: adhcvt then the
// whole-block reversal stores words 7 and 10 in character order and every
// other word reversed; the reverse steps give the block back.
TEST(AdhcvtTest, NumericHeaderRoundTripKeepsLabelsInCharacterOrder) {
  const std::array<int, 128> before = NumberedBlock();
  std::array<int, 128> disk = before;
  int kind = 1, ftype = 1, n = 128;
  adhcvt(&kind, &ftype, disk.data());
  // Source and destination are the same block. Words 7 and 10 are now reversed a second time: word
  // 7 is 0x01020306 again, while word 1 goes from 0x01020300 to 0x00030201.
  autrvb(&n, disk.data(), disk.data());
  for (int w = 1; w <= 128; ++w) {
    const int want = (w == 7 || w == 10) ? kvr::W(before.data(), w)
                                         : kvr::SwapWord(kvr::W(before.data(), w));
    EXPECT_EQ(kvr::W(disk.data(), w), want) << w;
  }
  autrvb(&n, disk.data(), disk.data());
  adhcvt(&kind, &ftype, disk.data());
  EXPECT_EQ(disk, before);
}

}  // namespace
