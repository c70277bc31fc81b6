// Faults that the fuzz targets found, each kept here as a plain test so the
// normal suite (and its sanitizer build) guards the mend.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "kvrlib.h"
#include "state/state.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using kvr::test::LibraryTest;

constexpr int kUnit = 31;

class FuzzFindingsTest : public LibraryTest {};

// A block number of 0 or less, down to the lowest int, names no block: the
// single-block transfers and the directory block transfers refuse it with
// a nonzero status, in either byte order, and leave the buffer and the
// file as they were.  (The lowest int once overflowed on its way to a
// record number.)
TEST_F(FuzzFindingsTest, BlockNumbersBelowOneAreRefused) {
  const std::string path = Path("raw.afu");
  ASSERT_EQ(kvr::test::OpenRaw(kUnit, path, 4), 0);
  const std::vector<uint8_t> before = kvr::test::ReadFileBytes(path);
  using Transfer = void (*)(int*, int*, int*, int*, int*);
  const Transfer transfers[] = {&rdblk, &wtblk, &rddir, &wtdir};
  for (int swapped : {0, 1}) {
    SlotUnit(1) = kUnit;
    SlotSwap(1) = swapped;
    SlotFileType(1) = 1;
    for (Transfer transfer : transfers) {
      for (int block : {0, -1, INT_MIN}) {
        int unit = kUnit, words = 128, status = 0;
        std::vector<int> buf(128, 0x01020304);
        transfer(&unit, &block, &words, buf.data(), &status);
        EXPECT_NE(status, 0) << "block " << block << " swapped " << swapped;
        EXPECT_EQ(buf, std::vector<int>(128, 0x01020304));
      }
    }
  }
  EXPECT_EQ(kvr::test::ReadFileBytes(path), before);
}

}  // namespace
}  // namespace kvr
