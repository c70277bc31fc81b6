// Element data runs and record header blocks on a raw file: which words
// and blocks are moved, which blocks are read first, the refusal of blocks
// 1 to 3, and the byte-order handling of each header kind.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/words.h"
#include "testing/testing.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/state.h"
#include "tests/support/fixture.h"

namespace {

using kvr::host::FaultRecordFiles;
using Op = FaultRecordFiles::Op;

// The tests drive the element data and header block routines on a 12-block file whose words each
// encode their own place, then compare the bytes on disk with what should have moved. The fixture
// opens the file directly on a unit and puts a wrapper between library and file that counts
// transfers and can make a chosen one fail. Refilling the file also clears the counts, so an
// expected count covers what was done since. Tests of the other byte order first enter the unit in
// slot 1, whose swap flag the library reads and must leave set.
constexpr int kUnit = 21;
constexpr int kBlocks = 12;

// Word w of block b of the pattern file.
int Pattern(int b, int w) { return b * 1000 + w; }

class BlockIoTest : public kvr::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("raw.afu");
    Refill();
    ASSERT_EQ(recfile_open(kUnit, path_.c_str(), 1, 128), 0);
    // Drops what opening the file added to the counts, so tests start from zero.
    faults_.Reset();
  }

  // Gives every block of the open file its pattern again.
  void Refill() {
    std::vector<uint8_t> bytes(kBlocks * 512);
    for (int b = 1; b <= kBlocks; ++b) {
      for (int w = 1; w <= 128; ++w) {
        const int v = Pattern(b, w);
        // Word w of block b starts at byte (b - 1) * 512 + (w - 1) * 4: word 31 of block 4 is at
        // 1536 + 120 = 1656 and holds 4031.
        std::memcpy(&bytes[(b - 1) * 512 + (w - 1) * 4], &v, 4);
      }
    }
    kvr::test::WriteFileBytes(path_, bytes);
    faults_.Reset();
  }

  // Enters the unit in slot 1 as a file of the other byte order.
  void MarkSwapped(int file_type) {
    kvr::SlotUnit(1) = kUnit;
    kvr::SlotFileType(1) = file_type;
    kvr::SlotSwap(1) = 1;
  }

  std::vector<uint8_t> Bytes() const { return kvr::test::ReadFileBytes(path_); }
  uint32_t Raw(int block, int w) const {
    // Reads the whole file anew at each call, so it shows the disk as it is at that moment. Loops
    // over many words of one state do better to keep the result of Bytes().
    return kvr::test::RawWord(Bytes(), block, w);
  }

  FaultRecordFiles faults_{kvr::host::SystemRecordFiles()};
  kvr::host::ScopedRecordFiles scoped_{faults_};
  std::string path_;
  int unit_ = kUnit;
  int bsize_ = 128;
  std::array<int, 128> work_{};
};

struct RunCase {
  int first_block, first_word, count;
  int partial_blocks;  // blocks the run covers only partly
  int whole_blocks;
};

// Word k of a record at block f lies in block f + 2 + (k - 1) / 128. The run {4, 100, 200} covers
// words 100 to 299: the last 29 words of block 6, all of block 7 and the first 43 of block 8.
const RunCase kRuns[] = {
    {4, 1, 256, 0, 2},    // boundary to boundary
    {4, 129, 128, 0, 1},  // one whole block
    {4, 31, 30, 1, 0},    // inside one block
    {4, 100, 200, 2, 1},  // head, a whole block, tail
    {4, 1, 10, 1, 0},     // shorter than a block
    {4, 129, 300, 1, 2},  // whole blocks and a tail
    {2, 1, 128, 0, 1},    // first_block below 4, data in block 4
    {1, 129, 5, 1, 0},    // likewise: word 129 of a record at block 1
};

TEST_F(BlockIoTest, WriteRunMovesOnlyItsWordsAndReadsOnlyPartialBlocks) {
  for (const RunCase& r : kRuns) {
    Refill();
    std::vector<int> data(r.count);
    // Negative values cannot be mistaken for the pattern, which is positive throughout.
    for (int i = 0; i < r.count; ++i) data[i] = -(i + 1);
    int fb = r.first_block, fw = r.first_word, n = r.count, status = 99;
    wteldt(&unit_, &fb, &fw, &n, &bsize_, work_.data(),
           reinterpret_cast<float*>(data.data()), &status);
    ASSERT_EQ(status, 0) << r.first_word;
    // A partly covered block has to be read first, or its words outside the run would be lost;
    // whole blocks need no read.
    EXPECT_EQ(faults_.Calls(Op::kRead), r.partial_blocks) << r.first_word;
    // Adjacent whole blocks go out in one call. The run {4, 129, 300} fills blocks 7 and 8 with
    // one write and puts 44 words into block 9 with another.
    EXPECT_EQ(faults_.Calls(Op::kWrite),
              r.partial_blocks + (r.whole_blocks > 0 ? 1 : 0))
        << r.first_word;
    const std::vector<uint8_t> file = Bytes();
    for (int b = 1; b <= kBlocks; ++b) {
      for (int w = 1; w <= 128; ++w) {
        // The inverse of the placing rule: block 7 of a record at block 4 gives k = 128 + w.
        // Blocks before the data give k of 0 or less, which no run contains.
        const int64_t k = (int64_t{b} - r.first_block - 2) * 128 + w;
        const bool in_run = k >= r.first_word && k < r.first_word + r.count;
        const int expected =
            in_run ? data[k - r.first_word] : Pattern(b, w);
        ASSERT_EQ(static_cast<int>(kvr::test::RawWord(file, b, w)), expected)
            << "run at " << r.first_word << ", block " << b << " word " << w;
      }
    }
    // Reading the run back moves the same blocks, the whole ones at once.
    faults_.Reset();
    std::vector<int> back(r.count, 0);
    rdeldt(&unit_, &fb, &bsize_, work_.data(), &fw,
           reinterpret_cast<float*>(back.data()), &n, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(faults_.Calls(Op::kRead),
              r.partial_blocks + (r.whole_blocks > 0 ? 1 : 0));
  }
}

TEST_F(BlockIoTest, RunsNeverTouchBlocksOneToThree) {
  struct Refused {
    int first_block, first_word, count, status;
  };
  // The run {1, 128, 2} has its first word in block 3 and its second in block 4, and is refused
  // whole. Word numbers below 1 give -1 even where the block they would fall in is 4 or above.
  // With INT_MAX - 2 the first 128 words fit in block INT_MAX, but the rest would need a block
  // number beyond int.
  const Refused cases[] = {
      {1, 1, 10, -29},  {1, 1, 128, -29},        {0, 1, 300, -29},
      {-7, 1, 1, -29},  {1, 128, 2, -29},        {INT_MIN, 1, 1, -29},
      {4, 0, 1, -1},    {4, -130, 1, -1},        {INT_MAX - 2, 1, 200, -1},
  };
  const std::vector<uint8_t> before = Bytes();
  for (const Refused& c : cases) {
    std::vector<int> data(c.count, 7);
    int fb = c.first_block, fw = c.first_word, n = c.count, status = 99;
    wteldt(&unit_, &fb, &fw, &n, &bsize_, work_.data(),
           reinterpret_cast<float*>(data.data()), &status);
    EXPECT_EQ(status, c.status) << c.first_block << " " << c.first_word;
    rdeldt(&unit_, &fb, &bsize_, work_.data(), &fw,
           reinterpret_cast<float*>(data.data()), &n, &status);
    EXPECT_EQ(status, c.status) << c.first_block << " " << c.first_word;
    EXPECT_EQ(data, std::vector<int>(c.count, 7));
  }
  // A block size of 0 or less cannot place a word.
  int fb = 4, fw = 1, n = 1, zero = 0, status = 99;
  float one = 1.0f;
  wteldt(&unit_, &fb, &fw, &n, &zero, work_.data(), &one, &status);
  EXPECT_EQ(status, -1);
  // No words: nothing moved.
  n = 0;
  wteldt(&unit_, &fb, &fw, &n, &bsize_, work_.data(), &one, &status);
  EXPECT_EQ(status, 0);
  // Counted since SetUp, so each refusal above was made before any transfer.
  EXPECT_EQ(faults_.Calls(Op::kAny), 0);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(BlockIoTest, HeaderBlocksBelowFourAreRefused) {
  std::array<int, 128> buf{};
  buf.fill(5);
  const std::vector<uint8_t> before = Bytes();
  for (int kind = 1; kind <= 4; ++kind) {
    for (int block : {1, 2, 3, 0, -1}) {
      int k = kind, b = block, status = 99;
      wthdr(&k, &unit_, &b, &bsize_, buf.data(), &status);
      EXPECT_EQ(status, -29) << kind << " " << block;
      rdhdr(&k, &unit_, &b, &bsize_, buf.data(), &status);
      EXPECT_EQ(status, -29) << kind << " " << block;
    }
  }
  EXPECT_EQ(faults_.Calls(Op::kAny), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(buf[0], 5);
  // Kind 3 at block 4 moves block 4 as element data of a record at block 2.
  int kind = 3, block = 4, status = 99;
  wthdr(&kind, &unit_, &block, &bsize_, buf.data(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(static_cast<int>(Raw(4, 128)), 5);
  // The neighbouring block keeps its pattern, so exactly one block was written.
  EXPECT_EQ(static_cast<int>(Raw(5, 1)), Pattern(5, 1));
}

// A header block whose every word differs from its reversal.
std::array<int, 128> Distinct() {
  std::array<int, 128> b{};
  for (int w = 1; w <= 128; ++w) {
    // The middle bytes 'a' and 'b' change places on reversal, so even word 99, whose first byte
    // equals 'c', differs from its reversal.
    const unsigned char bytes[4] = {static_cast<unsigned char>(w), 'a', 'b',
                                    'c'};
    std::memcpy(&b[w - 1], bytes, 4);
  }
  return b;
}

TEST_F(BlockIoTest, HeaderKindsInTheOtherByteOrder) {
  struct Case {
    int file_type, kind;
    bool label_words_as_is, others_as_is;
  };
  // Kind 1 keeps label words 7 and 10 as they are for types 1, 4 and -1, but swaps them for type
  // 5. Kinds 2 and 4 are stored as given, and kind 3 is swapped throughout.
  const Case cases[] = {
      {1, 1, true, false},  {4, 1, true, false},  {-1, 1, true, false},
      {5, 1, false, false}, {1, 2, true, true},   {1, 3, false, false},
      {1, 4, true, true},   {7, 2, true, true},
  };
  for (const Case& c : cases) {
    Refill();
    MarkSwapped(c.file_type);
    std::array<int, 128> buf = Distinct();
    const std::array<int, 128> given = buf;
    int kind = c.kind, block = 6, status = 99;
    wthdr(&kind, &unit_, &block, &bsize_, buf.data(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(buf, given) << "the caller's block is left as given";
    // A flag left cleared would make later transfers on this unit skip the swap.
    EXPECT_EQ(kvr::SlotSwap(1), 1);
    for (int w = 1; w <= 128; ++w) {
      const bool label = w == 7 || w == 10;
      const bool as_is = label ? c.label_words_as_is : c.others_as_is;
      const uint32_t mine = static_cast<uint32_t>(given[w - 1]);
      EXPECT_EQ(Raw(6, w), as_is ? mine : kvr::Swap32(mine))
          << "type " << c.file_type << " kind " << c.kind << " word " << w;
    }
    std::array<int, 128> back{};
    rdhdr(&kind, &unit_, &block, &bsize_, back.data(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(back, given) << "type " << c.file_type << " kind " << c.kind;
    EXPECT_EQ(kvr::SlotSwap(1), 1);
  }
}

// A numeric header block shorter than the label words: only its own words
// are reversed and stored, and the caller's array (no longer than the
// block) is neither read nor written past its end.
TEST_F(BlockIoTest, ShortNumericHeaderInTheOtherByteOrder) {
  for (int size : {1, 7, 8, 9, 10}) {
    Refill();
    MarkSwapped(1);
    std::vector<int> buf(static_cast<size_t>(size));
    for (int w = 1; w <= size; ++w) buf[w - 1] = 0x0A0B0C00 + w;
    const std::vector<int> given = buf;
    int kind = 1, block = 6, status = 99;
    wthdr(&kind, &unit_, &block, &size, buf.data(), &status);
    ASSERT_EQ(status, 0) << size;
    EXPECT_EQ(buf, given) << size;
    // Blocks of `size` words: block 6 begins at word 5 * size + 1.
    const std::vector<uint8_t> bytes = Bytes();
    const auto stored = [&](int64_t word) {
      uint32_t v;
      std::memcpy(&v, &bytes[static_cast<size_t>(word - 1) * 4], 4);
      return v;
    };
    for (int w = 1; w <= size; ++w) {
      const uint32_t mine = static_cast<uint32_t>(given[w - 1]);
      const bool label = w == 7 || w == 10;
      EXPECT_EQ(stored(5 * size + w), label ? mine : kvr::Swap32(mine))
          << "size " << size << " word " << w;
    }
    const int64_t after = 6 * size + 1;  // the word after the block
    EXPECT_EQ(static_cast<int>(stored(after)),
              Pattern(static_cast<int>((after - 1) / 128) + 1,
                      static_cast<int>((after - 1) % 128) + 1));
    // Read back into an array of exactly `size` words: the words come back
    // as given, and nothing past the array is touched.
    std::vector<int> back(static_cast<size_t>(size), 0);
    rdhdr(&kind, &unit_, &block, &size, back.data(), &status);
    ASSERT_EQ(status, 0) << size;
    EXPECT_EQ(back, given) << size;
  }
}

TEST_F(BlockIoTest, FailedTransfersRestoreFlagAndBuffer) {
  MarkSwapped(1);
  std::array<int, 128> buf = Distinct();
  const std::array<int, 128> given = buf;
  struct Case {
    int kind, status;
  };
  // Kind 3 moves its block as element data, so a failed transfer reports 1 in place of the
  // injected status; the other kinds pass on the injected 4 or 7.
  for (const Case& c : {Case{1, 4}, Case{2, 4}, Case{3, 1}, Case{4, 4}}) {
    faults_.FailNth(Op::kWrite, 1, 4);
    int kind = c.kind, block = 5, status = 99;
    wthdr(&kind, &unit_, &block, &bsize_, buf.data(), &status);
    EXPECT_EQ(status, c.status) << c.kind;
    EXPECT_EQ(buf, given) << c.kind;
    EXPECT_EQ(kvr::SlotSwap(1), 1) << c.kind;
    faults_.FailNth(Op::kRead, 1, 7);
    rdhdr(&kind, &unit_, &block, &bsize_, buf.data(), &status);
    EXPECT_EQ(status, c.status == 1 ? 1 : 7) << c.kind;
    EXPECT_EQ(kvr::SlotSwap(1), 1) << c.kind;
    // The contents after a failed read are not checked, so the block is restored before the next
    // case compares it.
    buf = given;
  }
  EXPECT_EQ(static_cast<int>(Raw(5, 1)), Pattern(5, 1));
}

TEST_F(BlockIoTest, HeaderPairNumbersTheRecordAndItsSet) {
  struct Case {
    int file_type, keeps_sets, fixed_set, expected_set;
  };
  // The fixed set number replaces the caller's 3 where the type keeps sets, the number is not 0
  // and the type is 1 or 4; type 3 keeps the caller's set despite the same settings.
  const Case cases[] = {
      {1, 1, 9, 9}, {4, 1, 9, 9}, {1, 1, 0, 3}, {1, 0, 9, 3}, {3, 1, 9, 3},
  };
  for (const Case& c : cases) {
    kvr::KeepsSets(c.file_type) = c.keeps_sets;
    kvr::FixedSetNumber(c.file_type) = c.fixed_set;
    std::array<int, 128> header{}, text{};
    header[124] = 3;
    text.fill(0x41414141);
    int ft = c.file_type, number = 17, first = 7, status = 99;
    wthdrs(&ft, &unit_, &number, &bsize_, header.data(), text.data(), &first,
           &status);
    ASSERT_EQ(status, 0);
    // The record number and set are put into the caller's own header, which therefore equals the
    // stored block when read back below.
    EXPECT_EQ(header[0], 17);
    EXPECT_EQ(header[124], c.expected_set) << c.file_type;
    std::array<int, 128> h{}, t{};
    rdhdrs(&unit_, &first, &bsize_, h.data(), t.data(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(h, header);
    EXPECT_EQ(t, text);
    // These settings belong to the file type, not to the unit, and would otherwise carry over to
    // later writes of that type.
    kvr::KeepsSets(c.file_type) = 0;
    kvr::FixedSetNumber(c.file_type) = 0;
  }
  // A failed numeric block ends the pair.
  faults_.Reset();
  faults_.FailNth(Op::kWrite, 1, 4);
  std::array<int, 128> header{}, text{};
  int ft = 1, number = 1, first = 9, status = 99;
  wthdrs(&ft, &unit_, &number, &bsize_, header.data(), text.data(), &first,
         &status);
  EXPECT_EQ(status, 4);
  // One write means the text block was not attempted after the numeric one failed.
  EXPECT_EQ(faults_.Calls(Op::kWrite), 1);
  faults_.FailNth(Op::kRead, 1, 7);
  rdhdrs(&unit_, &first, &bsize_, header.data(), text.data(), &status);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(faults_.Calls(Op::kRead), 1);
}

}  // namespace
