// Block transfer in either byte order, checked at the byte level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/words.h"
#include "testing/testing.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using kvr::test::LibraryTest;
using kvr::test::RawWord;
using kvr::test::ReadFileBytes;

// Sends blocks through the transfer routines and inspects what reaches the file, then reads them
// back and compares. Swapping depends on the unit table: a test calls MarkSwapped before its first
// transfer, or the words are stored as given. Header and text blocks go one at a time through
// Write and Read, where characters must keep their order while integers are reversed; data blocks
// go as runs. The last test needs no file and checks the word-array helpers alone.
constexpr int kUnit = 21;

class TransferTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("t.afu");
    ASSERT_EQ(kvr::test::OpenRaw(kUnit, path_, 8), 0);
  }
  // Ties slot 1 to this unit and sets its swap flag; both are needed, as a flag beside another
  // unit number has no effect here.
  void MarkSwapped() {
    SlotUnit(1) = kUnit;
    SlotSwap(1) = 1;
  }
  std::vector<uint8_t> Block(int b) {
    return kvr::test::BlockBytes(ReadFileBytes(path_), b);
  }
  std::string path_;
};

// Transfers one block of 128 words and returns the status; the routine takes its arguments by
// address, hence the local copies.
int Write(int block, std::vector<int>& buf) {
  int u = kUnit, b = block, n = 128, st = 0;
  wtblk(&u, &b, &n, buf.data(), &st);
  return st;
}

int Read(int block, std::vector<int>& buf) {
  int u = kUnit, b = block, n = 128, st = 0;
  rdblk(&u, &b, &n, buf.data(), &st);
  return st;
}

TEST_F(TransferTest, UnitOutsideTheTableIsNotReversed) {
  SlotUnit(1) = kUnit + 1;  // another unit is marked, not this one
  SlotSwap(1) = 1;
  std::vector<int> buf(128, 0x01020304);
  ASSERT_EQ(Write(4, buf), 0);
  EXPECT_EQ(RawWord(ReadFileBytes(path_), 4, 1), 0x01020304u);
}

TEST_F(TransferTest, ForeignHeaderKeepsTextInCharacterOrder) {
  MarkSwapped();
  std::vector<int> hdr(128);
  for (int w = 1; w <= 128; ++w) W(hdr.data(), w) = 1000 + w;
  // Twenty characters fill words 8 to 12 exactly; word 8 starts at byte 7 * 4 = 28 of the block.
  std::memcpy(&W(hdr.data(), 8), "TITLE TEXT IN ORDER.", 20);
  std::memcpy(&W(hdr.data(), 51), "01-JAN-25", 9);
  const std::vector<int> before = hdr;
  ASSERT_EQ(Write(1, hdr), 0);
  EXPECT_EQ(hdr, before);  // the caller's block is unchanged
  std::vector<uint8_t> raw = Block(1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&raw[7 * 4]), 20),
            "TITLE TEXT IN ORDER.");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&raw[50 * 4]), 9), "01-JAN-25");
  uint32_t w2;
  std::memcpy(&w2, &raw[4], 4);
  EXPECT_EQ(w2, Swap32(1002));  // an integer word is stored reversed
  std::memcpy(&w2, &raw[27 * 4], 4);
  EXPECT_EQ(w2, Swap32(1028));  // word 28 lies between two text runs
  std::vector<int> back(128, 0);
  ASSERT_EQ(Read(1, back), 0);
  EXPECT_EQ(back, before);
}

TEST_F(TransferTest, ForeignTextBlockChain) {
  MarkSwapped();
  std::vector<int> txt(128, 0);
  // Each count is in characters and its text takes whole words: 7 characters fill words 2 and 3,
  // so the next count stands in word 4, its 3 characters in word 5, and a zero count follows in
  // word 6.
  W(txt.data(), 1) = 7;
  std::memcpy(&W(txt.data(), 2), "ABCDEFG ", 8);
  W(txt.data(), 4) = 3;
  std::memcpy(&W(txt.data(), 5), "XYZ ", 4);
  W(txt.data(), 6) = 0;
  // Lies well past the texts and must be reversed as an integer.
  W(txt.data(), 125) = 10;
  const std::vector<int> before = txt;
  ASSERT_EQ(Write(2, txt), 0);
  EXPECT_EQ(txt, before);
  std::vector<uint8_t> raw = Block(2);
  uint32_t c;
  std::memcpy(&c, &raw[0], 4);
  EXPECT_EQ(c, Swap32(7));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&raw[4]), 8), "ABCDEFG ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&raw[16]), 4), "XYZ ");
  std::memcpy(&c, &raw[124 * 4], 4);
  EXPECT_EQ(c, Swap32(10));
  std::vector<int> back(128, 0);
  ASSERT_EQ(Read(2, back), 0);
  EXPECT_EQ(back, before);
}

TEST_F(TransferTest, DamagedTextChainNeverLeavesTheBlock) {
  MarkSwapped();
  // Counts that claim more words than remain, up to the largest integer.
  for (int count : {400, 0x7fffffff}) {
    // The filler has four equal bytes, so reversing it changes nothing; the counts are what the
    // round trip puts to the test.
    std::vector<int> txt(128, 0x41414141);
    // Two characters take word 2, which makes word 3 the next count.
    W(txt.data(), 1) = 2;
    W(txt.data(), 3) = count;
    const std::vector<int> before = txt;
    ASSERT_EQ(Write(2, txt), 0);
    EXPECT_EQ(txt, before);
    std::vector<int> back(128, 0);
    ASSERT_EQ(Read(2, back), 0);
    EXPECT_EQ(back, before) << count;
  }
}

// A run starting at block 3 is refused even though its second block is 4. The data routines report
// the refusal with a different status from the block routines.
TEST_F(TransferTest, RunsRefuseTheFirstThreeBlocks) {
  std::vector<int> buf(256, 1);
  int u = kUnit, b = 3, bs = 128, nb = 2, st = 0;
  rdblks(&u, &b, &bs, &nb, buf.data(), &st);
  EXPECT_EQ(st, kRefused);
  wtblks(&u, &b, &bs, &nb, buf.data(), &st);
  EXPECT_EQ(st, kRefused);
  std::vector<float> data(256);
  rddata(&u, &b, &bs, data.data(), &nb, &st);
  EXPECT_EQ(st, kTransferFailed);
  wtdata(&u, &b, &bs, data.data(), &nb, &st);
  EXPECT_EQ(st, kTransferFailed);
}

TEST_F(TransferTest, ForeignRunsAreReversedAndRestored) {
  MarkSwapped();
  std::vector<int> buf(256);
  // Puts i in both halves of the word: i = 129 gives 0x00810081, stored reversed as 0x81008100.
  // Being word 130 of the run, it lands in block 6, word 2.
  for (int i = 0; i < 256; ++i) buf[static_cast<size_t>(i)] = i * 65537;
  const std::vector<int> before = buf;
  int u = kUnit, b = 5, bs = 128, nb = 2, st = 0;
  wtblks(&u, &b, &bs, &nb, buf.data(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(RawWord(ReadFileBytes(path_), 6, 2), Swap32(129u * 65537u));
  std::vector<int> back(256, 0);
  rdblks(&u, &b, &bs, &nb, back.data(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(back, before);

  // A failing write leaves the caller's array as it was.
  host::FaultRecordFiles faults(host::SystemRecordFiles());
  // Declared after faults, so it is destroyed before the object it refers to.
  host::ScopedRecordFiles use(faults);
  // The first write fails with status 4, which the caller must receive unchanged.
  faults.FailNth(host::FaultRecordFiles::Op::kWrite, 1, 4);
  wtblks(&u, &b, &bs, &nb, buf.data(), &st);
  EXPECT_EQ(st, 4);
  EXPECT_EQ(buf, before);
  faults.FailNth(host::FaultRecordFiles::Op::kWrite, 1, 4);
  std::vector<int> hdr = before;
  // Cut to one block for the single-block path, which has to leave the caller's words alone on
  // failure too.
  hdr.resize(128);
  int one = 1, n = 128;
  wtblk(&u, &one, &n, hdr.data(), &st);
  EXPECT_EQ(st, 4);
  EXPECT_TRUE(std::equal(hdr.begin(), hdr.end(), before.begin()));
}

TEST(WordArrays, SizesAndCopies) {
  int v[4];
  std::memcpy(v, "\x01\x02\x03\x04\0\0\0\0", 8);
  int n = 2;
  // Source and destination are the same array, so the reversal must work in place.
  autrvb(&n, v, v);
  EXPECT_EQ(std::memcmp(v, "\x04\x03\x02\x01\0\0\0\0", 8), 0);
  // Partial blocks round up: 129 words need 2. For the largest integer, adding 127 before dividing
  // would overflow an int.
  struct Size {
    int words, blocks;
  } sizes[] = {{0, 0}, {1, 1}, {128, 1}, {129, 2}, {0x7fffffff, 16777216}};
  for (const Size& s : sizes) {
    int w = s.words;
    EXPECT_EQ(numblk(&w), s.blocks) << s.words;
  }
  // Words per value in these cases: one for types 2 and 4, two for 5, 7 and 8, none for 3, plus
  // one when the spacing is not 1. Type 5 with spacing 0 thus gives (2 + 1) * 10 = 30.
  struct Elem {
    int dtype, spacing, nvals, words;
  } elems[] = {{2, 1, 10, 10}, {5, 0, 10, 30}, {3, 1, 10, 0}, {3, 2, 10, 10},
               {7, 2, 1000, 3000}, {4, 0, 5, 10}, {8, 1, 5, 10}};
  for (const Elem& e : elems) {
    int d = e.dtype, s = e.spacing, nv = e.nvals;
    EXPECT_EQ(ifmsiz(&d, &s, &nv), e.words) << e.dtype << " " << e.spacing;
  }
  EXPECT_EQ(iblksz(), 128);
  int a[5] = {1, 2, 3, 4, 5};
  n = 4;
  // The ranges overlap by design; a copy that preserved the source would leave 4 in a[4].
  i4mov(&n, a, a + 1);  // first to last: the first word spreads
  EXPECT_EQ(a[4], 1);
  n = 2;
  zeroi(&n, a);
  EXPECT_EQ(a[1], 0);
  // Still 1 from the spread above, so zeroi stopped after two words.
  EXPECT_EQ(a[2], 1);
}

}  // namespace
}  // namespace kvr
