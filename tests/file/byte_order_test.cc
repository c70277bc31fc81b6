// Files of the other byte order: a file the library wrote is rewritten as a
// machine of the other order would have stored it, opened, read and written
// through its unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/words.h"
#include "directory/dir_format.h"
#include "kvrlib.h"
#include "format/header_words.h"
#include "file/file_header.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

namespace kvr {
namespace {

using kvr::test::ConvertFile;
using kvr::test::ConvertKvrFile;
using kvr::test::KindsOfKvrFile;
using kvr::test::LibraryTest;
using kvr::test::Order;
using kvr::test::RawWord;
using kvr::test::ReadFileBytes;
using kvr::test::WriteFileBytes;

// Checks that the library can use a file stored in the opposite byte order. The fixture builds a
// small file natively, keeps its bytes, has it rewritten in the other order and keeps those bytes
// too. The tests then compare raw words on disk with what the library returns through the unit, so
// the two byte images and the directory block act as the reference for every case. Integers must
// be reversed while characters must keep their sequence, and blocks and words are numbered from 1
// throughout.
constexpr int kUnit = 61;
// Same coding as the header's byte order word, so 1 - kMachine denotes the opposite order.
const int kMachine = MachineIsBigEndian() ? 1 : 0;

std::vector<int> Words(const std::vector<uint8_t>& file, int block) {
  std::vector<int> w(128);
  std::memcpy(w.data(), &file[512 * static_cast<size_t>(block - 1)], 512);
  return w;
}

std::string Chars(const std::vector<uint8_t>& file, int block, int word, int n) {
  return std::string(
      reinterpret_cast<const char*>(&file[512 * static_cast<size_t>(block - 1) +
                                          4 * static_cast<size_t>(word - 1)]),
      static_cast<size_t>(n));
}

// Separates character words from integer words in the header block. The gaps at 28, 34 and 45 are
// deliberate: these words are reversed like other integers although they sit between texts.
bool HeaderTextWord(int w) {
  return (w >= 8 && w <= 27) || (w >= 29 && w <= 33) || (w >= 35 && w <= 44) ||
         (w >= 46 && w <= 55);
}

// The status starts at 99, so a call that never sets it cannot pass for a success.
int SetChars(int code, const std::string& text) {
  int c = code, u = kUnit, st = 99;
  kvrstc(&c, &u, text.data(), static_cast<int>(text.size()), &st);
  return st;
}

// The '#' filler exposes characters that were counted but not written. A negative count gives an
// empty string, since converting it to size_t would ask for a huge length.
std::string ReadChars(int code, int len) {
  std::string text(static_cast<size_t>(len), '#');
  int c = code, u = kUnit, nch = 0, st = 99;
  kvrrfc(&c, &u, &nch, text.data(), len, &st);
  EXPECT_EQ(st, 0);
  return text.substr(0, static_cast<size_t>(nch > 0 ? nch : 0));
}

class ByteOrderTest : public LibraryTest {
 protected:
  // A function file with a title, short texts, two lines of long text, one
  // directory entry and the blocks of its record, written in this machine's
  // order.
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("foreign.afu");
    int t = 1, u = kUnit, st = 0;
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(SetChars(4001, "A TITLE WRITTEN ELSEWHERE"), 0);
    ASSERT_EQ(SetChars(4005, "FIVE"), 0);
    // These 81 characters are split at the blank and stored as lines of 50 and 30, which is the
    // layout the raw checks of block 2 expect.
    ASSERT_EQ(SetChars(4002, std::string(50, 'L') + " " + std::string(30, 'M')), 0);
    dir_.assign(128, 0);
    W(dir_.data(), EntryWord(1, kEntryRecordNumber)) = 1;
    // First block 4 and count 3 must agree with the wtblks call below, which places the header,
    // text and data blocks in 4, 5 and 6.
    W(dir_.data(), EntryWord(1, kEntryFirstBlock)) = 4;
    W(dir_.data(), EntryWord(1, kEntryBlockCount)) = 3;
    W(dir_.data(), EntryWord(1, kEntryNode1)) = 1234;
    std::memcpy(&W(dir_.data(), EntryWord(1, kEntryLabel1)), "X+  ", 4);
    W(dir_.data(), EntryWord(1, kEntryNode2)) = 99;
    std::memcpy(&W(dir_.data(), EntryWord(1, kEntryLabel2)), "RZ- ", 4);
    int b = 3, n = 128;
    wtdir(&u, &b, &n, dir_.data(), &st);
    ASSERT_EQ(st, 0);
    std::vector<int> rec(3 * 128);
    // Each word gets a distinct value, so a misplaced word shows up. Index 262, for example, is
    // word 7 of block 6 and holds 7262.
    for (int i = 0; i < 3 * 128; ++i) rec[static_cast<size_t>(i)] = 7000 + i;
    std::memcpy(&rec[6], "X+  ", 4);                 // numeric header word 7
    std::memcpy(&rec[9], "RZ- ", 4);                 // numeric header word 10
    std::memset(&rec[128], 'T', 512);                // text header block
    b = 4;
    int nblk = 3;
    wtblks(&u, &b, &n, &nblk, rec.data(), &st);
    ASSERT_EQ(st, 0);
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    // The native bytes have to be read before the conversion, which rewrites the same path.
    native_ = ReadFileBytes(path_);
    ConvertKvrFile(path_, Order::kThisMachine);
    foreign_ = ReadFileBytes(path_);
  }

  std::string path_;
  std::vector<int> dir_;
  std::vector<uint8_t> native_;
  std::vector<uint8_t> foreign_;
};

TEST_F(ByteOrderTest, TheRewrittenFileIsInTheOtherOrder) {
  ASSERT_EQ(foreign_.size(), native_.size());
  const std::vector<int> hdr = Words(native_, 1);
  for (int w = 1; w <= 128; ++w) {
    const uint32_t v = static_cast<uint32_t>(W(hdr.data(), w));
    // The order word is not simply the reversed native value, because it must name the other
    // order. On a little-endian machine the native word is 0 and the foreign one is 1 reversed,
    // 0x01000000.
    const uint32_t expected = w == kHdrByteOrder ? Swap32(1u - kMachine)
                              : HeaderTextWord(w) ? v
                                                  : Swap32(v);
    ASSERT_EQ(RawWord(foreign_, 1, w), expected) << w;
  }
  EXPECT_EQ(Chars(foreign_, 1, 8, 25), "A TITLE WRITTEN ELSEWHERE");
  EXPECT_EQ(RawWord(foreign_, 2, 1), Swap32(50));
  EXPECT_EQ(Chars(foreign_, 2, 2, 50), std::string(50, 'L'));
  // The count in word 1 is followed by 50 characters, which fill words 2 to 14 (13 words), so the
  // second line's count lands in word 15.
  EXPECT_EQ(RawWord(foreign_, 2, 15), Swap32(30));
  EXPECT_EQ(RawWord(foreign_, 2, 127), Swap32(2));
  EXPECT_EQ(RawWord(foreign_, 3, 1), Swap32(1));
  EXPECT_EQ(Chars(foreign_, 3, 5, 4), "X+  ");
  EXPECT_EQ(Chars(foreign_, 3, 7, 4), "RZ- ");
  EXPECT_EQ(RawWord(foreign_, 3, 4), Swap32(1234));
  EXPECT_EQ(Chars(foreign_, 4, 7, 4), "X+  ");
  EXPECT_EQ(RawWord(foreign_, 4, 1), Swap32(7000));
  EXPECT_EQ(Chars(foreign_, 5, 1, 512), std::string(512, 'T'));
  EXPECT_EQ(RawWord(foreign_, 6, 7), Swap32(7000 + 256 + 6));
  // Converting back gives the file the library wrote.
  std::vector<uint8_t> back = foreign_;
  // The kinds are worked out from the bytes while they are still foreign, hence the same order is
  // given to both calls.
  ConvertFile(back, Order::kOther, KindsOfKvrFile(back, Order::kOther));
  EXPECT_EQ(back, native_);
}

TEST_F(ByteOrderTest, BothOpenRoutinesAcceptIt) {
  const std::vector<int> hdr = Words(native_, 1);
  for (bool open_only : {false, true}) {
    // Clearing the buffer ensures that the header compared below was put there by this open and
    // not left by the previous pass.
    std::memset(BlockBuffer(1), 0, kBlockBytes);
    int t = 1, u = kUnit, st = 99;
    if (open_only) {
      kvropo(&t, &u, path_.c_str(), &st);
    } else {
      kvropn(&t, &u, path_.c_str(), &st);
    }
    // Both outcomes are successes: kvropn reports that the file already existed, while kvropo
    // returns plain kOk.
    EXPECT_EQ(st, open_only ? kOk : kOpenedFromDisk);
    EXPECT_EQ(t, 1);
    const int s = SlotOf(kUnit);
    ASSERT_NE(s, 0);
    EXPECT_EQ(SlotSwap(s), 1);
    EXPECT_EQ(SlotFileType(s), 1);
    EXPECT_EQ(SlotNumberFormat(s), 1);
    // The header's integer words in this machine's order, word 115 marked
    // as this machine's.
    for (int w = 1; w <= 128; ++w) {
      if (!HeaderTextWord(w)) {
        ASSERT_EQ(W(BlockBuffer(1), w), W(hdr.data(), w)) << w;
      }
    }
    EXPECT_EQ(W(BlockBuffer(1), kHdrByteOrder), kMachine);
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }
}

// The stamp an open takes from the header it read is the stamp as stored,
// in either byte order: a writer passes its own check, and a stamp changed
// behind it is noticed.
TEST_F(ByteOrderTest, AWriterOfEitherOrderHoldsTheStampItOpened) {
  const std::string stamp = "03-JAN-2712:34:56.78";  // words 51 to 55
  for (const std::vector<uint8_t>* bytes : {&native_, &foreign_}) {
    std::vector<uint8_t> file = *bytes;
    std::memcpy(&file[4 * (kHdrStampDate - 1)], stamp.data(), stamp.size());
    WriteFileBytes(path_, file);
    int t = 1, u = kUnit, st = 99, mode = 2;
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, kOpenedFromDisk);
    kvrsta(&t, &u, &mode, &st);
    EXPECT_EQ(st, 0) << (bytes == &native_ ? "this order" : "other order");
    // Another program changes the stamp's seconds.
    file[4 * (kHdrStampDate - 1) + 15] = '7';
    std::FILE* f = std::fopen(path_.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, 512, f), 512u);
    std::fclose(f);
    kvrsta(&t, &u, &mode, &st);
    EXPECT_EQ(st, kStampChanged);
    kvrclo(&u, path_.c_str(), &st);
  }
}

TEST_F(ByteOrderTest, ReadsAndWritesThroughTheUnit) {
  int t = 1, u = kUnit, st = 99;
  kvropn(&t, &u, path_.c_str(), &st);
  ASSERT_EQ(st, kOpenedFromDisk);

  // Reads give this machine's words and the texts in character order.
  std::vector<int> blk(128, 0);
  int b = 1, n = 128;
  rdblk(&u, &b, &n, blk.data(), &st);
  ASSERT_EQ(st, 0);
  std::vector<int> expected = Words(native_, 1);
  W(expected.data(), kHdrByteOrder) = 1 - kMachine;  // the file's own order
  EXPECT_EQ(blk, expected);
  b = 3;
  rddir(&u, &b, &n, blk.data(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(blk, dir_);
  EXPECT_EQ(ReadChars(4001, 80), "A TITLE WRITTEN ELSEWHERE");
  EXPECT_EQ(ReadChars(4005, 20), "FIVE");
  EXPECT_EQ(ReadChars(4002, 100), std::string(50, 'L') + " " + std::string(30, 'M'));

  // Writes land in the file's own order.
  ASSERT_EQ(SetChars(4007, "SEVEN"), 0);
  ASSERT_EQ(SetChars(4002, "ONE LINE"), 0);
  W(dir_.data(), EntryWord(2, kEntryRecordNumber)) = 2;
  std::memcpy(&W(dir_.data(), EntryWord(2, kEntryLabel1)), "Y-  ", 4);
  // The copy shows that wtdir leaves the caller's array in native order even though reversed words
  // go to disk.
  const std::vector<int> dir_before = dir_;
  b = 3;
  wtdir(&u, &b, &n, dir_.data(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(dir_, dir_before);
  EXPECT_EQ(SlotSwap(SlotOf(kUnit)), 1);

  std::vector<uint8_t> disk = ReadFileBytes(path_);
  EXPECT_EQ(RawWord(disk, 1, kHdrOrderTest), Swap32(1));
  EXPECT_EQ(RawWord(disk, 1, kHdrByteOrder), Swap32(1u - kMachine));
  EXPECT_EQ(Chars(disk, 1, kHdrText4007, 5), "SEVEN");
  // The shorter text replaces both old lines: the first count drops from 50 to 8, and the line
  // count in word 127, checked further down, from 2 to 1.
  EXPECT_EQ(RawWord(disk, 2, 1), Swap32(8));
  EXPECT_EQ(Chars(disk, 2, 2, 8), "ONE LINE");
  EXPECT_EQ(Chars(disk, 3, EntryWord(2, kEntryLabel1), 4), "Y-  ");
  EXPECT_EQ(RawWord(disk, 3, EntryWord(2, kEntryRecordNumber)), Swap32(2));
  // Turned into this machine's order, the file reads as the library's own.
  ConvertFile(disk, Order::kOther, KindsOfKvrFile(disk, Order::kOther));
  EXPECT_EQ(Words(disk, 3), dir_);
  EXPECT_EQ(W(Words(disk, 1).data(), kHdrText4007Count), 0x20202020);  // stamp
  EXPECT_EQ(W(Words(disk, 1).data(), kHdrTitleCount), 25);
  EXPECT_EQ(W(Words(disk, 2).data(), 127), 1);
  // The record's header block must come through the text and directory writes unchanged.
  EXPECT_EQ(Words(disk, 4), Words(native_, 4));
}

}  // namespace
}  // namespace kvr
