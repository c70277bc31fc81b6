// Many records in one call (kvrfuwn) against the same records written one
// kvrfuw after another, and the record file service calls that adds make.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <ostream>
#include <vector>

#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/state.h"
#include "testing/forwarding_record_files.h"
#include "testing/testing.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

namespace kvr::test {
namespace {

constexpr int kUnit = 43;
constexpr int kClock = 1700000000;

// What a case writes: n records (record i of 1 to 300 values, one to three
// data blocks, both spacing codes) into a file that already holds `before`
// records, of which those numbered in `deleted` were deleted so that their
// entries are reused.  Records listed in `taken` ask for an existing
// number (write mode 3 only: -7), those in `broken` have a data type that
// no function record may have.
struct ManyCase {
  const char* name;
  int before;
  std::vector<int> deleted;
  int n;
  int write_mode;
  int in_memory;
  bool other_order;
  std::vector<int> taken;
  std::vector<int> broken;
};

// Cases print by name, not byte by byte (the padding between the fields is
// never written, and memcheck reports a print of it).
void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

// The records of a call, in the layout kvrfuwn takes.
struct Records {
  std::vector<int> numbers, keys, headers, texts, offsets, statuses;
  std::vector<float> data;
};

Records MakeRecords(const ManyCase& c, int tag) {
  Records r;
  for (int i = 0; i < c.n; ++i) {
    Block header, text;
    kvrfud(header.data(), text.data());
    const int values = 1 + (i * 53 + tag) % 300;
    W(header.data(), kRecDataType) = 2;
    W(header.data(), kRecSpacing) = i % 2;
    W(header.data(), kRecValueCount) = values;
    W(header.data(), kRecNode1) = 100 + i % 7;  // versions go up
    W(header.data(), kRecVersion) = 1 + i;
    W(header.data(), kRecSet) = 1 + i % 3;     // sets renumbered
    int number = c.write_mode == 3 ? 1000 + i : 0;
    for (int t : c.taken) {
      if (t == i) number = 1;
    }
    for (int b : c.broken) {
      if (b == i) W(header.data(), kRecDataType) = 3;
    }
    r.numbers.push_back(number);
    for (int k = 0; k < 5; ++k) r.keys.push_back(0);
    r.headers.insert(r.headers.end(), header.begin(), header.end());
    r.texts.insert(r.texts.end(), text.begin(), text.end());
    r.offsets.push_back(static_cast<int>(r.data.size()));
    const int words = (i % 2 == 0 ? 2 : 1) * values;
    for (int w = 0; w < words; ++w) {
      r.data.push_back(static_cast<float>(tag * 100000 + i * 1000 + w));
    }
    r.statuses.push_back(99);
  }
  return r;
}

class WriteManyTest : public LibraryTest,
                      public ::testing::WithParamInterface<ManyCase> {
 protected:
  void Fresh() {
    host::SetRecordFiles(nullptr);
    host::CloseAllSystemFiles();
    ResetLibraryForTests();
    kvrnci();
    host::SetFixedClock(kClock);
    *idmflg = GetParam().in_memory;
  }

  int Open(const std::string& path) {
    int ft = 1, u = kUnit, st = 0;
    kvropn(&ft, &u, path.c_str(), &st);
    return st;
  }
  void Close(const std::string& path) {
    int u = kUnit, st = 0;
    kvrclo(&u, path.c_str(), &st);
  }

  // The file before the call, kept as bytes.
  std::vector<uint8_t> Before() {
    const ManyCase& c = GetParam();
    const std::string path = Path("before.afu");
    Fresh();
    EXPECT_TRUE(OpenedStatus(Open(path)));
    for (int i = 0; i < c.before; ++i) {
      int number = 0;
      EXPECT_EQ(WriteRecipe(kUnit, {20 + 41 * i % 200, i % 2, 7, 1.0f * i},
                          number),
                0);
    }
    for (int d : c.deleted) {
      int ft = 1, u = kUnit, search = 1, op = 4, mode = 1, need = 0, n = d;
      int key[5] = {}, loc[2] = {}, hdr[128] = {}, reserved = 0, st = 0;
      diracc(&ft, &u, &search, &op, &mode, &need, &n, key, loc, hdr,
             &reserved, &st);
      EXPECT_EQ(st, 0);
    }
    Close(path);
    if (c.other_order) ConvertKvrFile(path, Order::kThisMachine);
    return ReadFileBytes(path);
  }

  // Writes r into a copy of before, in one call or one record a call;
  // returns the file's bytes.
  std::vector<uint8_t> Written(const std::vector<uint8_t>& before, Records& r,
                               bool many) {
    const std::string path = Path(many ? "many.afu" : "one.afu");
    WriteFileBytes(path, before);
    Fresh();
    EXPECT_TRUE(OpenedStatus(Open(path)));
    const ManyCase& c = GetParam();
    int u = kUnit, mode = c.write_mode, st = 0;
    if (many) {
      int n = c.n, written = -1;
      kvrfuwn(&u, &n, &mode, r.numbers.data(), r.keys.data(),
              r.headers.data(), r.texts.data(), r.data.data(),
              r.offsets.data(), r.statuses.data(), &written, &st);
      int zeros = 0, first = 0;
      for (int s : r.statuses) {
        zeros += s == 0;
        if (first == 0) first = s;
      }
      EXPECT_EQ(written, zeros);
      EXPECT_EQ(st, first);
    } else {
      for (int i = 0; i < c.n; ++i) {
        int range[2] = {0, 0};
        kvrfuw(&u, &mode, &r.numbers[i], &r.keys[5 * i],
               range, &r.headers[128 * i], &r.texts[128 * i],
               &r.data[r.offsets[i]], &r.statuses[i]);
      }
    }
    Close(path);
    return ReadFileBytes(path);
  }
};

TEST_P(WriteManyTest, LeavesWhatOneCallARecordLeaves) {
  const ManyCase& c = GetParam();
  const std::vector<uint8_t> before = Before();
  Records one = MakeRecords(c, 1), many = MakeRecords(c, 1);
  const std::vector<uint8_t> by_one = Written(before, one, false);
  const std::vector<uint8_t> by_many = Written(before, many, true);
  EXPECT_EQ(many.statuses, one.statuses);
  EXPECT_EQ(many.numbers, one.numbers);
  EXPECT_EQ(many.keys, one.keys);
  EXPECT_EQ(many.headers, one.headers);
  EXPECT_EQ(many.texts, one.texts);
  EXPECT_EQ(many.data, one.data);  // given back as it came
  ASSERT_EQ(by_many.size(), by_one.size());
  for (size_t b = 1; b <= by_one.size() / 512; ++b) {
    EXPECT_TRUE(BlockBytes(by_many, static_cast<int>(b)) ==
                BlockBytes(by_one, static_cast<int>(b)))
        << "block " << b;
  }
  int refused = 0;
  for (int s : one.statuses) refused += s != 0;
  EXPECT_EQ(refused, static_cast<int>(c.taken.size() + c.broken.size()));
}

const ManyCase kManyCases[] = {
    {"NewFileFirstDirectoryBlock", 0, {}, 12, 2, 0, false, {}, {}},
    {"NewFileManyDirectoryBlocks", 0, {}, 100, 2, 0, false, {}, {}},
    {"AfterRecordsReusingDeletedEntries", 20, {3, 9, 17}, 40, 2, 0, false,
     {}, {}},
    {"GivenNumbersSomeTaken", 5, {}, 30, 3, 0, false, {4, 11}, {}},
    {"RefusedHeadersSkipped", 0, {}, 30, 2, 0, false, {}, {0, 16, 29}},
    {"InMemoryMode", 10, {2}, 40, 2, 1, false, {}, {}},
    {"OtherByteOrder", 14, {5}, 40, 2, 0, true, {}, {}},
    {"MoreThanOnePart", 3, {}, 2100, 2, 0, false, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Many, WriteManyTest, ::testing::ValuesIn(kManyCases),
                         [](const auto& p) { return p.param.name; });

// A record file service that counts the calls that move blocks: each
// gathered write is one call, as it is one system call of the POSIX
// service (up to its vector limit).
class CallCount final : public host::ForwardingRecordFiles {
 public:
  using ForwardingRecordFiles::ForwardingRecordFiles;
  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override {
    ++writes;
    return base().Write(unit, rec0, reclen, nrec, buf);
  }
  int WriteRuns(int unit, int rec0, int reclen,
                std::span<const host::RecordRun> runs, int* stored) override {
    ++writes;
    return base().WriteRuns(unit, rec0, reclen, runs, stored);
  }
  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override {
    ++extends;
    return base().Extend(fill, unit, last, reclen, count);
  }
  int writes = 0;
  int extends = 0;
};

class AddCallsTest : public LibraryTest {};

// One add: the record's blocks in one transfer, which grows the file, then
// blocks 1 to 3 in one transfer while its entry is in the first directory
// block (unless that block links a new one), else its directory block and
// then the header.  Many adds: the
// records' blocks, each changed directory block once, the header once.
TEST_F(AddCallsTest, NoMoreCallsThanTheFileNeeds) {
  const std::string path = Path("calls.afu");
  int ft = 1, u = kUnit, st = 0;
  kvropn(&ft, &u, path.c_str(), &st);
  ASSERT_EQ(st, 0);
  CallCount count(host::SystemRecordFiles());
  host::ScopedRecordFiles scoped(count);
  const int expected[] = {2, 3, 3};  // adds 1 to 15, the 16th, the 17th
  for (int i = 1; i <= 17; ++i) {
    count.writes = 0;
    int number = 0;
    ASSERT_EQ(WriteRecipe(kUnit, {64, 1, i, 0.0f}, number), 0);
    EXPECT_EQ(count.writes, expected[i <= 15 ? 0 : i - 15]) << "add " << i;
  }
  EXPECT_EQ(count.extends, 0);

  // 100 records after the 17: their blocks and the seven directory blocks
  // they add adjoin; the second directory block takes entries and a link.
  const ManyCase c{"", 0, {}, 100, 2, 0, false, {}, {}};
  Records r = MakeRecords(c, 2);
  count.writes = 0;
  int n = c.n, mode = 2, written = 0;
  kvrfuwn(&u, &n, &mode, r.numbers.data(), r.keys.data(), r.headers.data(),
          r.texts.data(), r.data.data(), r.offsets.data(), r.statuses.data(),
          &written, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(written, 100);
  EXPECT_EQ(count.writes, 3);
  EXPECT_EQ(count.extends, 0);
  for (int i = 0; i < n; ++i) {
    StoredRecord back;
    ASSERT_EQ(ReadStored(kUnit, r.numbers[i], back), 0);
    const std::vector<float> data(r.data.begin() + r.offsets[i],
                                  r.data.begin() + r.offsets[i] +
                                      static_cast<long>(back.values.size()));
    EXPECT_EQ(back.values, data) << "record " << r.numbers[i];
  }
  kvrclo(&u, path.c_str(), &st);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

class WriteManyArgumentsTest : public LibraryTest {};

// Calls refused as a whole write nothing; a record with a negative offset
// is refused alone.
TEST_F(WriteManyArgumentsTest, RefusedCallsAndRecords) {
  const std::string path = Path("args.afu");
  int ft = 1, u = kUnit, st = 0;
  kvropn(&ft, &u, path.c_str(), &st);
  ASSERT_EQ(st, 0);
  const std::vector<uint8_t> before = ReadFileBytes(path);
  const ManyCase c{"", 0, {}, 3, 2, 0, false, {}, {}};
  Records r = MakeRecords(c, 3);
  struct Refused {
    int n, mode;
    bool null_keys;
  };
  for (const Refused& x : {Refused{-1, 2, false}, Refused{3, 4, false},
                           Refused{3, 2, true}}) {
    int n = x.n, mode = x.mode, written = 9;
    kvrfuwn(&u, &n, &mode, r.numbers.data(),
            x.null_keys ? nullptr : r.keys.data(), r.headers.data(),
            r.texts.data(), r.data.data(), r.offsets.data(),
            r.statuses.data(), &written, &st);
    EXPECT_EQ(st, -1) << x.n << " " << x.mode;
    EXPECT_EQ(written, 0);
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  r.offsets[1] = -5;
  int n = 3, mode = 2, written = 0;
  kvrfuwn(&u, &n, &mode, r.numbers.data(), r.keys.data(), r.headers.data(),
          r.texts.data(), r.data.data(), r.offsets.data(), r.statuses.data(),
          &written, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(r.statuses, (std::vector<int>{0, -1, 0}));
  EXPECT_EQ(r.numbers[0], 1);
  EXPECT_EQ(r.numbers[2], 2);
  kvrclo(&u, path.c_str(), &st);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

class WriteManyMemoryTest : public LibraryTest {};

// Every allocation of the library during a call of 100 records (the image
// grows as directory blocks are added) fails in turn: each record the call
// acknowledges reads back with its values after reopening, and the file
// takes the records that were not acknowledged afterwards.
TEST_F(WriteManyMemoryTest, EveryFailedAllocationLosesNothingAcknowledged) {
  const ManyCase c{"", 0, {}, 100, 2, 0, false, {}, {}};
  int calls = 0;
  for (int nth = 0; nth == 0 || nth <= calls; ++nth) {
    SCOPED_TRACE(testing::Message() << "failing allocation " << nth);
    host::SetRecordFiles(nullptr);
    host::CloseAllSystemFiles();
    ResetLibraryForTests();
    kvrnci();
    const std::string path = Path("memory" + std::to_string(nth) + ".afu");
    int ft = 1, u = kUnit, st = 0;
    kvropn(&ft, &u, path.c_str(), &st);
    ASSERT_EQ(st, 0);
    Records r = MakeRecords(c, 4);
    host::FailAllocation(nth);
    int n = c.n, mode = 2, written = 0;
    kvrfuwn(&u, &n, &mode, r.numbers.data(), r.keys.data(), r.headers.data(),
            r.texts.data(), r.data.data(), r.offsets.data(),
            r.statuses.data(), &written, &st);
    if (nth == 0) {
      ASSERT_EQ(st, 0);
      calls = host::AllocationCalls();
    }
    host::FailAllocation(0);
    kvrclo(&u, path.c_str(), &st);
    kvropn(&ft, &u, path.c_str(), &st);
    ASSERT_TRUE(OpenedStatus(st));
    for (int i = 0; i < c.n; ++i) {
      if (r.statuses[i] != 0) continue;
      StoredRecord back;
      ASSERT_EQ(ReadStored(kUnit, r.numbers[i], back), 0) << "record " << i;
      const auto from = r.data.begin() + r.offsets[i];
      EXPECT_TRUE(std::equal(back.values.begin(), back.values.end(), from))
          << "record " << i;
    }
    int number = 0;
    EXPECT_EQ(WriteRecipe(kUnit, {40, 1, 5, 2.0f}, number), 0);
    kvrclo(&u, path.c_str(), &st);
  }
  EXPECT_GT(calls, 0);
}

}  // namespace
}  // namespace kvr::test
