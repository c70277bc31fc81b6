// The header pairs of many records in one call read as one kvrfuh call per
// record reads them, and a failing record ends the call at that record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "records/record_io.h"
#include "testing/fault_record_files.h"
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

// Many records, some adjoining, some far apart: the pairs of one call are
// read together, and every record reads as kvrfuh reads it alone (status,
// and both blocks when it is read), in the caller's order, whatever the
// order of the records in the file, with repeated and damaged entries, on a
// file read with system calls, on one read through its mapping, and on one
// cut short after it was opened.
class ManyPairsTest : public ManyHeadersTest {
 protected:
  void SetUp() override {
    ManyHeadersTest::SetUp();
    std::vector<kvr::test::RecordLayout> layouts;
    for (int i = 0; i < 60; ++i) {
      layouts.push_back(i % 7 == 3 ? kvr::test::RecordLayout{2, 1, 3000}
                                   : kvr::test::RecordLayout{2, 1, 64 * (i % 3) + 1});
    }
    const std::vector<int> more = kvr::test::WriteRecordsOfLayouts(kUnit, layouts);
    blocks_.insert(blocks_.end(), more.begin(), more.end());
    int u = kUnit, st = 99;
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }

  // Opens the file for reading under unit; with mapped, values are read
  // first, which has the file read through its mapping from then on.
  void OpenForReading(int unit, bool mapped) {
    int t = 1, u = unit, st = 99;
    kvropo(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    if (!mapped) return;
    std::vector<float> values(4096);
    for (int fb : blocks_) {
      int range[2] = {0, 0};
      kvrfuv(&u, &fb, range, values.data(), &st);
      ASSERT_EQ(st, 0);
    }
  }

  // The lists of first blocks that every case reads.
  std::vector<std::vector<int>> Lists() const {
    std::vector<int> reversed(blocks_.rbegin(), blocks_.rend());
    std::vector<int> shuffled;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      shuffled.push_back(blocks_[(i * 37) % blocks_.size()]);
    }
    shuffled.insert(shuffled.begin() + 5, blocks_[5]);  // read twice
    std::vector<int> damaged = blocks_;
    size_t at = 2;
    for (int bad : {0, -5, 2, INT_MAX, 1 << 20, blocks_.back() + 2}) {
      at = (at + 11) % damaged.size();
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), bad);
    }
    return {blocks_, reversed, shuffled, damaged};
  }

  // Reads blocks both ways on unit and holds one against the other.
  void Compare(int unit, std::vector<int> blocks) {
    const size_t n = blocks.size();
    std::vector<int> heads(128 * n, -1), texts(128 * n, -1), statuses(n, 99);
    ASSERT_EQ(kvr::ReadEveryFunctionHeader(unit, static_cast<int>(n),
                                           blocks.data(), heads.data(),
                                           texts.data(), statuses.data()),
              0);
    int first_failure = -1, failure_status = 0;
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(blocks[i]);
      Block h{}, t{};
      int u = unit, fb = blocks[i], st = 99;
      kvrfuh(&u, &fb, h.data(), t.data(), &st);
      ASSERT_EQ(statuses[i], st);
      if (st != 0 && first_failure < 0) {
        first_failure = static_cast<int>(i);
        failure_status = st;
      }
      if (st != 0) continue;
      EXPECT_TRUE(std::equal(h.begin(), h.end(), heads.begin() + 128 * i));
      EXPECT_TRUE(std::equal(t.begin(), t.end(), texts.begin() + 128 * i));
    }
    // kvrfuhn stops at the first failure, with its status, and writes
    // nothing for it or after it.
    std::vector<int> again;
    int done = -1;
    const int st = Many(unit, blocks, &done);
    if (first_failure < 0) {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(done, static_cast<int>(n));
      EXPECT_EQ(headers_, (heads.push_back(-1), heads));
      return;
    }
    EXPECT_EQ(st, failure_status);
    EXPECT_EQ(done, first_failure);
    const size_t ok_words = 128 * static_cast<size_t>(first_failure);
    EXPECT_TRUE(std::equal(heads.begin(), heads.begin() + ok_words,
                           headers_.begin()));
    EXPECT_TRUE(std::all_of(headers_.begin() + ok_words, headers_.end(),
                            [](int w) { return w == -1; }));
    EXPECT_TRUE(std::all_of(texts_.begin() + ok_words, texts_.end(),
                            [](int w) { return w == -1; }));
  }
};

TEST_F(ManyPairsTest, EveryRecordReadsAsItReadsAlone) {
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped);
    const int unit = mapped ? 21 : 22;
    OpenForReading(unit, mapped);
    for (const auto& list : Lists()) Compare(unit, list);
  }
  // Cut inside the header pair of a record in the middle.
  const int cut_block = blocks_[blocks_.size() / 2];
  std::filesystem::resize_file(path_, int64_t{cut_block} * 512 - 100);
  for (int unit : {21, 22}) {
    SCOPED_TRACE(unit);
    for (const auto& list : Lists()) Compare(unit, list);
    int u = unit, st = 99;
    kvrclo(&u, path_.c_str(), &st);
  }
}

TEST_F(ManyPairsTest, OneCallReadsThePairsTogether) {
  OpenForReading(23, false);
  kvr::host::FaultRecordFiles faults(kvr::host::SystemRecordFiles());
  kvr::host::ScopedRecordFiles scoped(faults);
  using Op = kvr::host::FaultRecordFiles::Op;
  int done = -1;
  ASSERT_EQ(Many(23, blocks_, &done), 0);
  EXPECT_EQ(faults.ManyReads(), 1);
  EXPECT_EQ(faults.Calls(Op::kRead), static_cast<int>(blocks_.size()));
  // A read that fails ends kvrfuhn at its record, with the service's status.
  faults.Reset();
  faults.FailNth(Op::kRead, 4, KVR_RF_IO_ERROR);
  EXPECT_EQ(Many(23, blocks_, &done), KVR_RF_IO_ERROR);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(headers_[128 * 3], -1);
}

}  // namespace
