// A whole file listed in one call reads what an open, a listing and a
// header read of every record read, leaves no unit open, and tells which
// step ended it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

namespace {

using kvr::test::ConvertKvrFile;
using kvr::test::Order;

using Block = std::array<int, 128>;

constexpr int kUnit = 21;
constexpr int kRecords = 5;

class ListingTest : public kvr::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("listed.afu");
    int t = 1, u = kUnit, st = 99;
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    const std::vector<int> firsts = kvr::test::WriteRecordsOfLayouts(
        kUnit, {{2, 1, 300}, {5, 0, 70}, {7, 2, 129}, {2, 1, 1}, {5, 1, 40}});
    ASSERT_EQ(firsts.size(), size_t{kRecords});
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }

  // kvrfuhf of path into arrays of capacity rows, prefilled with -1.
  int List(const std::string& path, int capacity, int unit = kUnit) {
    const size_t rows = static_cast<size_t>(capacity > 0 ? capacity : 0);
    entries_.assign(8 * rows + 1, -1);
    headers_.assign(128 * rows + 1, -1);
    texts_.assign(128 * rows + 1, -1);
    statuses_.assign(rows + 1, -1);
    int st = 99;
    count_ = blocks_ = stage_ = -1;
    kvrfuhf(&unit, path.c_str(), &capacity, entries_.data(), headers_.data(),
            texts_.data(), statuses_.data(), &count_, &blocks_, &stage_, &st);
    return st;
  }

  // The unit names no open file: opening it again works.
  void ExpectUnitFree(int unit) {
    int t = 1, st = 99;
    kvropo(&t, &unit, path_.c_str(), &st);
    EXPECT_EQ(st, 0);
    kvrclo(&unit, path_.c_str(), &st);
  }

  // What kvropo, kvrdir and kvrfuh of every listed record give.
  void ExpectAsReadOneByOne() {
    int t = 1, u = kUnit + 1, st = 99;
    kvropo(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    std::vector<int> rows(8 * kRecords);
    int range[2] = {0, 0}, got = 0, words = 0;
    kvrdir(&t, &u, range, &got, &words, rows.data(), &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(got, count_);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), entries_.begin()));
    for (int i = 0; i < got; ++i) {
      SCOPED_TRACE(i);
      Block h{}, text{};
      int first = rows[8 * i + 1];
      kvrfuh(&u, &first, h.data(), text.data(), &st);
      ASSERT_EQ(st, 0);
      EXPECT_EQ(statuses_[i], 0);
      EXPECT_TRUE(std::equal(h.begin(), h.end(), headers_.begin() + 128 * i));
      EXPECT_TRUE(std::equal(text.begin(), text.end(), texts_.begin() + 128 * i));
    }
    kvrclo(&u, path_.c_str(), &st);
  }

  std::string path_;
  std::vector<int> entries_, headers_, texts_, statuses_;
  int count_ = 0, blocks_ = 0, stage_ = 0;
};

TEST_F(ListingTest, ReadsWhatOpenListAndHeaderReadsRead) {
  for (Order order : {Order::kThisMachine, Order::kOther}) {
    SCOPED_TRACE(order == Order::kOther ? "other byte order" : "this machine");
    if (order == Order::kOther) ConvertKvrFile(path_, Order::kThisMachine);
    ASSERT_EQ(List(path_, kRecords + 2), 0);
    EXPECT_EQ(stage_, KVR_LISTED);
    EXPECT_EQ(count_, kRecords);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(blocks_, st.st_size / 512);
    ExpectAsReadOneByOne();
    EXPECT_EQ(entries_[8 * kRecords], -1);  // nothing past the rows listed
    EXPECT_EQ(headers_[128 * kRecords], -1);
    ExpectUnitFree(kUnit);
  }
}

// A file cut within its last record: that record's header pair fails, the
// rows before it are read, and the file is closed all the same.
TEST_F(ListingTest, AHeaderThatCannotBeReadCostsOnlyItsRow) {
  ASSERT_EQ(List(path_, kRecords), 0);
  const int last_first = entries_[8 * (kRecords - 1) + 1];
  std::filesystem::resize_file(path_, uintmax_t(last_first - 1) * 512);
  ASSERT_EQ(List(path_, kRecords), 0);
  EXPECT_EQ(count_, kRecords);
  EXPECT_EQ(blocks_, last_first - 1);
  for (int i = 0; i < kRecords - 1; ++i) EXPECT_EQ(statuses_[i], 0) << i;
  EXPECT_EQ(statuses_[kRecords - 1], KVR_RF_PAST_END);
  ExpectUnitFree(kUnit);
}

TEST_F(ListingTest, TheStageTellsWhatEndedTheCall) {
  // A file that is not there: kvropo's status, nothing left open.
  int t = 1, u = kUnit, expected = 0;
  const std::string missing = Path("missing.afu");
  kvropo(&t, &u, missing.c_str(), &expected);
  ASSERT_NE(expected, 0);
  EXPECT_EQ(List(missing, kRecords), expected);
  EXPECT_EQ(stage_, KVR_LISTING_OPEN);
  ExpectUnitFree(kUnit);

  // Too little room: the rows needed, nothing read.
  EXPECT_EQ(List(path_, kRecords - 1), KVR_BAD_ARGUMENT);
  EXPECT_EQ(stage_, KVR_LISTING_ROOM);
  EXPECT_EQ(count_, kRecords);
  EXPECT_EQ(headers_[0], -1);
  ExpectUnitFree(kUnit);

  // Refused arguments: nothing opened.
  EXPECT_EQ(List(path_, -1), KVR_BAD_ARGUMENT);
  EXPECT_EQ(stage_, KVR_LISTED);
  int capacity = 1, count = 0, blocks = 0, stage = 0, st = 0;
  int unit = kUnit;
  kvrfuhf(&unit, path_.c_str(), &capacity, nullptr, nullptr, nullptr, nullptr,
          &count, &blocks, &stage, &st);
  EXPECT_EQ(st, KVR_BAD_ARGUMENT);
  kvrfuhf(&unit, nullptr, &capacity, entries_.data(), headers_.data(),
          texts_.data(), statuses_.data(), &count, &blocks, &stage, &st);
  EXPECT_EQ(st, KVR_BAD_ARGUMENT);

  // A unit that another open holds: refused at the open, and that file
  // stays open and readable.
  const std::string other = Path("other.afu");
  int held = 30;
  t = 1;
  kvropn(&t, &held, other.c_str(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(List(path_, kRecords, held), 0);
  EXPECT_EQ(stage_, KVR_LISTING_OPEN);
  int n = 1, code = 4056, records = -1;
  kvrrfi(&n, &code, &held, &records, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(records, 0);
  kvrclo(&held, other.c_str(), &st);
}

}  // namespace

// In in-memory mode images outlive the close: one unit lists one file
// after another all the same, each as it is.
TEST_F(ListingTest, InMemoryModeListsFileAfterFileUnderOneUnit) {
  const std::string other = Path("other.afu");
  {
    int t = 1, u = kUnit, st = 99;
    kvropn(&t, &u, other.c_str(), &st);
    ASSERT_EQ(st, 0);
    Block h{}, text{};
    kvrfud(h.data(), text.data());
    std::vector<float> data(1024, 2.5f);
    int mode = 2, number = 0, key[5] = {}, range[2] = {0, 0};
    kvrfuw(&u, &mode, &number, key, range, h.data(), text.data(), data.data(),
           &st);
    ASSERT_EQ(st, 0);
    kvrclo(&u, other.c_str(), &st);
  }
  *idmflg = 1;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(List(path_, kRecords + 2), 0);
    EXPECT_EQ(count_, kRecords);
    ASSERT_EQ(List(other, kRecords + 2), 0);
    EXPECT_EQ(count_, 1);
  }
  // A unit open for another file is refused, and keeps its image.
  int t = 1, u = kUnit, st = 99;
  kvropo(&t, &u, path_.c_str(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(List(other, kRecords + 2), 0);
  EXPECT_EQ(stage_, KVR_LISTING_OPEN);
  std::vector<int> rows(8 * kRecords);
  int range[2] = {0, 0}, got = 0, words = 0;
  kvrdir(&t, &u, range, &got, &words, rows.data(), &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(got, kRecords);
  kvrclo(&u, path_.c_str(), &st);
  *idmflg = 0;
}
