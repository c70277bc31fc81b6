// Directory blocks between file and buffer, in either byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/words.h"
#include "directory/dir_format.h"
#include "testing/testing.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using host::FaultRecordFiles;
using host::ScopedRecordFiles;
using kvr::test::LibraryTest;
using kvr::test::RawWord;
using kvr::test::ReadFileBytes;

constexpr int kUnit = 41;
// Blocks count from 1, so block 4 starts at byte 512 * 3 = 1536 of the file.
constexpr int kBlock = 4;

class DirBlocksTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("d.afu");
    ASSERT_EQ(kvr::test::OpenRaw(kUnit, path_, 6), 0);
  }
  // Fills slot 1 of the unit table by hand, since SetUp opens the unit raw. Call it before
  // WriteDir or ReadDir: the type and swap flag set here decide how they convert the block.
  void Enter(int ftype, int swap) {
    SlotUnit(1) = kUnit;
    SlotFileType(1) = ftype;
    SlotSwap(1) = swap;
  }
  std::string path_;
};

// A directory block of 15 entries with distinct integers and a label text in
// every label word.
std::vector<int> SampleBlock() {
  std::vector<int> b(128);
  // The low byte holds w itself, so no two words are equal and a word moved to the wrong place
  // shows up in a comparison.
  for (int w = 1; w <= 128; ++w) W(b.data(), w) = 0x01000000 * (w % 7) + w;
  for (int k = 1; k <= kEntriesPerBlock; ++k) {
    std::memcpy(&W(b.data(), EntryWord(k, kEntryLabel1)), "X+  ", 4);
    std::memcpy(&W(b.data(), EntryWord(k, kEntryLabel2)), "RZ- ", 4);
  }
  return b;
}

// Maps a block word to its place within its entry: with eight-word entries, word 13 gives 12 % 8 +
// 1 = 5, the first label of entry 2. The limit of 120 (15 entries of 8) keeps the trailing words,
// the link in word 128 among them, from counting as labels.
bool IsLabelWord(int w) {
  const int in_entry = (w - 1) % kEntryWords + 1;
  return w <= 120 && (in_entry == kEntryLabel1 || in_entry == kEntryLabel2);
}

int WriteDir(std::vector<int>& buf, int count = 128) {
  // Status starts at 99, so a call that never sets it cannot pass for success.
  int u = kUnit, b = kBlock, n = count, st = 99;
  wtdir(&u, &b, &n, buf.data(), &st);
  return st;
}

int ReadDir(std::vector<int>& buf, int count = 128) {
  int u = kUnit, b = kBlock, n = count, st = 99;
  rddir(&u, &b, &n, buf.data(), &st);
  return st;
}

TEST_F(DirBlocksTest, OwnByteOrderMovesTheBlockUnchanged) {
  for (int ftype : {1, 7}) {
    Enter(ftype, 0);
    std::vector<int> buf = SampleBlock();
    const std::vector<int> before = buf;
    ASSERT_EQ(WriteDir(buf), 0);
    EXPECT_EQ(buf, before);
    const std::vector<uint8_t> file = ReadFileBytes(path_);
    EXPECT_EQ(std::memcmp(&file[512 * (kBlock - 1)], before.data(), 512), 0);
    std::vector<int> back(128, 0);
    ASSERT_EQ(ReadDir(back), 0);
    EXPECT_EQ(back, before) << ftype;
  }
}

// Labels keep their character order for file types 1 to 5, protected or
// not; for 6 to 10 every word is an integer.  A protected file has a
// negative type in the unit table.
TEST_F(DirBlocksTest, ForeignByteOrderByFileType) {
  for (int ftype : {1, 3, 5, -1, -4, -5, 6, 7, 9, 10, -6, -7, -9}) {
    // The sign only marks protection, so the label rule goes by the magnitude: -4 keeps labels as
    // text, -6 swaps them.
    const int t = ftype < 0 ? -ftype : ftype;
    const bool labels_as_text = t <= 5;
    Enter(ftype, 1);
    std::vector<int> buf = SampleBlock();
    const std::vector<int> before = buf;
    ASSERT_EQ(WriteDir(buf), 0);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(SlotSwap(1), 1);
    // The raw bytes are checked because a round trip alone would also pass if neither direction
    // converted anything.
    const std::vector<uint8_t> file = ReadFileBytes(path_);
    for (int w = 1; w <= 128; ++w) {
      const uint32_t raw = RawWord(file, kBlock, w);
      const uint32_t value = static_cast<uint32_t>(W(before.data(), w));
      const bool kept = labels_as_text && IsLabelWord(w);
      ASSERT_EQ(raw, kept ? value : Swap32(value)) << ftype << " word " << w;
    }
    std::vector<int> back(128, 0);
    ASSERT_EQ(ReadDir(back), 0);
    EXPECT_EQ(back, before) << ftype;
  }
}

TEST_F(DirBlocksTest, FailedWriteRestoresBufferAndSwapFlag) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  Enter(1, 1);
  std::vector<int> buf = SampleBlock();
  const std::vector<int> before = buf;
  // The first write fails with status 4, which must reach the caller unchanged, with the buffer
  // back in this machine's order.
  faults.FailNth(FaultRecordFiles::Op::kWrite, 1, 4);
  EXPECT_EQ(WriteDir(buf), 4);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(SlotSwap(1), 1);
  faults.FailNth(FaultRecordFiles::Op::kRead, 1, 7);
  std::vector<int> back(128, 0);
  EXPECT_EQ(ReadDir(back), 7);
}

// A block longer than the private copy is refused unwritten; a shorter one
// is converted within its own words only.
TEST_F(DirBlocksTest, WordCountsOtherThanABlock) {
  Enter(1, 1);
  std::vector<int> big(129, 5);
  EXPECT_EQ(WriteDir(big, 129), kBadArgument);
  EXPECT_EQ(big, std::vector<int>(129, 5));
  // Sixteen words are two entries. The vectors hold no more than that, so converting a full 128
  // words would run past their end.
  std::vector<int> part(16);
  for (int w = 1; w <= 16; ++w) W(part.data(), w) = w;
  const std::vector<int> before = part;
  ASSERT_EQ(WriteDir(part, 16), 0);
  EXPECT_EQ(part, before);
  std::vector<int> back(16, 0);
  ASSERT_EQ(ReadDir(back, 16), 0);
  EXPECT_EQ(back, before);
}

}  // namespace
}  // namespace kvr
