// The header pairs of many records in one call read as one kvrfuh call per
// record reads them, and a failing record ends the call at that record.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "tests/support/fixture.h"

namespace {

using Block = std::array<int, 128>;

constexpr int kUnit = 12;

class ManyHeadersTest : public kvr::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("many.afu");
    int t = 1, u = kUnit, st = 99;
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    blocks_ = kvr::test::WriteRecordsOfLayouts(
        kUnit, {{2, 1, 300}, {5, 0, 70}, {7, 2, 129}, {2, 1, 1}});
    ASSERT_EQ(blocks_.size(), 4u);
  }

  // Calls kvrfuhn on unit for blocks; headers are prefilled with -1.
  int Many(int unit, std::vector<int>& blocks, int* done) {
    const size_t words = 128 * blocks.size();
    headers_.assign(words + 1, -1);
    texts_.assign(words + 1, -1);
    int n = static_cast<int>(blocks.size()), st = 99;
    kvrfuhn(&unit, &n, blocks.data(), headers_.data(), texts_.data(), done,
            &st);
    return st;
  }

  std::string path_;
  std::vector<int> blocks_;
  std::vector<int> headers_, texts_;
};

TEST_F(ManyHeadersTest, ReadAsOneCallARecord) {
  int done = -1;
  ASSERT_EQ(Many(kUnit, blocks_, &done), 0);
  EXPECT_EQ(done, 4);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    Block h{}, t{};
    int u = kUnit, fb = blocks_[i], st = 99;
    kvrfuh(&u, &fb, h.data(), t.data(), &st);
    ASSERT_EQ(st, 0);
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), headers_.begin() + 128 * i));
    EXPECT_TRUE(std::equal(t.begin(), t.end(), texts_.begin() + 128 * i));
  }
  EXPECT_EQ(headers_.back(), -1);  // nothing beyond n records
  EXPECT_EQ(texts_.back(), -1);
}

TEST_F(ManyHeadersTest, AFailureEndsTheCallAtItsRecord) {
  struct Case {
    int bad_block;  // placed at index 2
    int status;
  };
  // A first block of 0 is refused as kvrfuh refuses it; one below 4 is
  // never read; one beyond the file fails its read.
  for (const Case& c : {Case{0, -1}, Case{2, -29}, Case{1 << 20, 0}}) {
    SCOPED_TRACE(c.bad_block);
    std::vector<int> blocks = blocks_;
    blocks[2] = c.bad_block;
    int done = -1;
    const int st = Many(kUnit, blocks, &done);
    if (c.status != 0) {
      EXPECT_EQ(st, c.status);
    } else {
      EXPECT_NE(st, 0);
    }
    EXPECT_EQ(done, 2);
    EXPECT_NE(headers_[0], -1);  // the records before it stay read
    EXPECT_EQ(headers_[128 * 3], -1);  // nothing after it
    // Going on from the record after it reads the rest.
    std::vector<int> rest(blocks.begin() + 3, blocks.end());
    EXPECT_EQ(Many(kUnit, rest, &done), 0);
    EXPECT_EQ(done, 1);
  }
}

TEST_F(ManyHeadersTest, RefusedCalls) {
  int done = -1;
  EXPECT_EQ(Many(kUnit + 1, blocks_, &done), -8);  // unit not open
  EXPECT_EQ(done, 0);
  int u = kUnit, n = -1, st = 99;
  kvrfuhn(&u, &n, blocks_.data(), nullptr, nullptr, &done, &st);
  EXPECT_EQ(st, -1);
  n = 1;
  kvrfuhn(&u, &n, blocks_.data(), nullptr, nullptr, &done, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(done, 0);
  n = 0;
  kvrfuhn(&u, &n, nullptr, nullptr, nullptr, &done, &st);
  EXPECT_EQ(st, 0);
}

}  // namespace
