// Gathered block writes in either byte order, checked at the byte level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/block_runs.h"
#include "format/words.h"
#include "state/state.h"
#include "state/status.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using kvr::test::LibraryTest;
using kvr::test::RawWord;
using kvr::test::ReadFileBytes;

// Stores runs of blocks through WriteBlockRuns and compares the raw words of the file with the
// buffers they came from. The fixture opens unit 21 on a file of four blocks, and the first test
// fills slot 1 of the unit table so that the unit is stored either as given or reversed. Expected
// words are computed from copies taken before the write, so a buffer left reversed cannot hide an
// error.
constexpr int kUnit = 21;

class BlockRunsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("r.afu");
    ASSERT_EQ(kvr::test::OpenRaw(kUnit, path_, 4), 0);
  }
  std::string path_;
};

// Block 5 with kept words 3 and 7, blocks 6 and 7 reversed whole, block 8
// as stored: each stored as the file's byte order wants it, and every
// buffer left as given.
TEST_F(BlockRunsTest, EachRunInTheFilesOrderAndBuffersAsGiven) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    SlotUnit(1) = kUnit;
    SlotSwap(1) = swapped ? 1 : 0;
    std::vector<int> kept(128), data(256), text(128);
    for (int w = 1; w <= 128; ++w) {
      // The top byte tells the buffer and the low part the word number: word 3 here is 0x01000003,
      // which reversed is 0x03000001.
      W(kept.data(), w) = 0x01000000 + w;
      W(text.data(), w) = 0x03000000 + w;
    }
    for (int w = 1; w <= 256; ++w) W(data.data(), w) = 0x02000000 + w;
    const auto kept0 = kept, data0 = data, text0 = text;
    static constexpr int kKeep[] = {3, 7};
    const BlockRun runs[] = {{kept.data(), 1, false, kKeep},
                             {data.data(), 2},
                             {text.data(), 1, true}};
    int stored = -1;
    ASSERT_EQ(WriteBlockRuns(kUnit, 5, runs, &stored), kOk);
    // Counts blocks, not runs: 1 + 2 + 1.
    EXPECT_EQ(stored, 4);
    EXPECT_EQ(kept, kept0);
    EXPECT_EQ(data, data0);
    EXPECT_EQ(text, text0);
    const std::vector<uint8_t> file = ReadFileBytes(path_);
    const auto order = [&](uint32_t v, bool keep) {
      return swapped && !keep ? Swap32(v) : v;
    };
    for (int w = 1; w <= 128; ++w) {
      const uint32_t k = static_cast<uint32_t>(W(kept0.data(), w));
      EXPECT_EQ(RawWord(file, 5, w), order(k, w == 3 || w == 7)) << w;
      EXPECT_EQ(RawWord(file, 8, w), static_cast<uint32_t>(W(text0.data(), w)));
    }
    for (int w = 1; w <= 256; ++w) {
      const uint32_t v = static_cast<uint32_t>(W(data0.data(), w));
      // The second run spans two blocks: w = 129 gives block 6 + 128 / 128 = 7 and word 128 % 128
      // + 1 = 1.
      EXPECT_EQ(RawWord(file, 6 + (w - 1) / 128, (w - 1) % 128 + 1),
                order(v, false))
          << w;
    }
  }
}

TEST_F(BlockRunsTest, MoreRunsThanTheLimitAreRefusedUnwritten) {
  std::vector<int> one(128, 7);
  // One run over the limit; sharing one buffer is enough, since nothing may be stored.
  std::vector<BlockRun> runs(kMaxBlockRuns + 1, BlockRun{one.data(), 1});
  int stored = -1;
  EXPECT_EQ(WriteBlockRuns(kUnit, 5, runs, &stored), kBadArgument);
  // Still the four blocks made by SetUp, so block 5 was not appended before the refusal.
  EXPECT_EQ(ReadFileBytes(path_).size(), 4u * kBlockBytes);
}

}  // namespace
}  // namespace kvr
