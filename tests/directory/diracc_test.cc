// Directory entry access through real files and the failing record file
// service.
#include "directory/diracc.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/testing.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "tests/support/directory_files.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

namespace kvr::test {
namespace {

using Op = host::FaultRecordFiles::Op;

constexpr int kUnit = 10;

class DiraccTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host::SetFixedClock(1700000000);
  }
  std::string Create(const std::string& name = "a.afu", int ftype = 1,
                     int unit = kUnit) {
    const std::string p = Path(name);
    EXPECT_EQ(CreateKvrFile(unit, p, ftype), 0);
    return p;
  }
  // Closes and opens the file again from disk.
  void Reopen(const std::string& p, int ftype = 1, int unit = kUnit) {
    EXPECT_EQ(CloseKvrFile(unit, p), 0);
    EXPECT_EQ(OpenKvrFile(unit, p, ftype), -5);
  }
  int Hdr(const std::string& p, int w) { return FileWord(p, 1, w); }
  int Entry(const std::string& p, int block, int slot, int w) {
    return FileWord(p, block, 8 * (slot - 1) + w);
  }
};

// Both ways of reaching the directory: through the image and without one.
class DiraccPathTest : public DiraccTest,
                       public testing::WithParamInterface<bool> {
 protected:
  std::string CreateForPath() {
    const std::string p = Create();
    if (!GetParam()) DropImage(kUnit);
    return p;
  }
};

TEST_P(DiraccPathTest, FirstRecordAtBlock4SixteenthMakesDirectoryBlock2) {
  const std::string p = CreateForPath();
  DirCall first = AddNext(kUnit, 3);
  EXPECT_EQ(first.st, 0);
  EXPECT_EQ(first.op, 2);
  EXPECT_EQ(first.rn, 1);
  EXPECT_EQ(first.key[4], 1);
  EXPECT_EQ(first.loc[0], 4);
  EXPECT_EQ(first.loc[1], 3);
  EXPECT_EQ(*trcsiz, 3);
  EXPECT_EQ(Entry(p, 3, 1, 1), 1);
  EXPECT_EQ(Entry(p, 3, 1, 2), 4);
  EXPECT_EQ(Entry(p, 3, 1, 3), 3);
  EXPECT_EQ(Entry(p, 3, 1, 5), Label("X+"));
  EXPECT_EQ(Entry(p, 3, 1, 8), 1);
  EXPECT_EQ(Hdr(p, 126), 1);
  EXPECT_EQ(Hdr(p, 127), 6);
  EXPECT_EQ(Hdr(p, 128), 1);
  EXPECT_NE(Hdr(p, 40), 0);  // change stamp written

  for (int i = 2; i <= 15; ++i) ASSERT_EQ(AddNext(kUnit, 3).st, 0) << i;
  EXPECT_EQ(Hdr(p, 127), 48);
  EXPECT_EQ(FileWord(p, 3, 128), 0);

  DirCall sixteenth = AddNext(kUnit, 3);
  EXPECT_EQ(sixteenth.st, 0);
  EXPECT_EQ(sixteenth.rn, 16);
  EXPECT_EQ(sixteenth.loc[0], 50);
  EXPECT_EQ(FileWord(p, 3, 128), 49);
  EXPECT_EQ(Entry(p, 49, 1, 1), 16);
  EXPECT_EQ(Entry(p, 49, 1, 2), 50);
  EXPECT_EQ(FileWord(p, 49, 128), 0);
  EXPECT_EQ(Hdr(p, 128), 2);
  EXPECT_EQ(Hdr(p, 127), 52);
  EXPECT_EQ(Hdr(p, 126), 16);

  DirCall seventeenth = AddNext(kUnit, 1);
  EXPECT_EQ(seventeenth.loc[0], 53);
  EXPECT_EQ(Entry(p, 49, 2, 1), 17);
  EXPECT_EQ(FindNumber(kUnit, 16).loc[0], 50);
  EXPECT_EQ(FindNumber(kUnit, 2).loc[0], 7);
}

TEST_P(DiraccPathTest, FindOnEmptyFileReadsNoDirectoryBlock) {
  Create();
  if (!GetParam()) DropImage(kUnit);
  host::FaultRecordFiles faults(host::CurrentRecordFiles());
  host::ScopedRecordFiles scoped(faults);
  *trcsiz = 7;
  EXPECT_EQ(FindNumber(kUnit, 1).st, -6);
  EXPECT_EQ(*trcsiz, 0);
  EXPECT_EQ(DeleteNumber(kUnit, 1).st, -6);
  // Only the header, and only without an image holding it.
  EXPECT_EQ(faults.Calls(Op::kRead), GetParam() ? 0 : 2);
  EXPECT_EQ(faults.Calls(Op::kWrite), 0);
}

TEST_P(DiraccPathTest, ImageHoldsTheDirectorySoNoDirectoryBlockIsRead) {
  CreateForPath();
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(AddNext(kUnit, 2).st, 0);
  host::FaultRecordFiles faults(host::CurrentRecordFiles());
  host::ScopedRecordFiles scoped(faults);
  EXPECT_EQ(AddNext(kUnit, 2).st, 0);
  EXPECT_EQ(FindNumber(kUnit, 18).st, 0);
  // Without an image: the header and both directory blocks, each call.
  EXPECT_EQ(faults.Calls(Op::kRead), GetParam() ? 0 : 6);
}

// An add cut off after it linked a new directory block from the last one,
// but before the block's entries and the header were complete, leaves the
// last counted block linking a block past the header's last block, and
// maybe a never-used entry in it.  The next add takes that entry and hands
// out the blocks past the header's last block again: the stale link must
// go with it, or the chain would end in the middle of the file.
TEST_P(DiraccPathTest, AnUncountedLinkGoesBeforeItsBlocksAreHandedOutAgain) {
  const std::string p = CreateForPath();
  for (int i = 1; i <= 16; ++i) ASSERT_EQ(AddNext(kUnit, 3).st, 0) << i;
  ASSERT_EQ(FileWord(p, 3, 128), 49);  // record 16's directory block
  ASSERT_EQ(CloseKvrFile(kUnit, p), 0);
  // Entry 15 and the header as they were before the add of records 15 and
  // 16; the link to block 49 already in place.
  for (int w = 1; w <= 8; ++w) SetFileWord(p, 3, 8 * 14 + w, 0);
  SetFileWord(p, 1, 126, 14);
  SetFileWord(p, 1, 127, 45);
  SetFileWord(p, 1, 128, 1);
  ASSERT_EQ(OpenKvrFile(kUnit, p), -5);
  if (!GetParam()) DropImage(kUnit);
  const DirCall added = AddNext(kUnit, 3);
  ASSERT_EQ(added.st, 0);
  EXPECT_EQ(added.loc[0], 53);  // after everything the file holds
  EXPECT_EQ(FileWord(p, 3, 128), 0);
  Reopen(p);
  for (int n = 1; n <= 14; ++n) EXPECT_EQ(FindNumber(kUnit, n).st, 0) << n;
  EXPECT_EQ(FindNumber(kUnit, added.rn).st, 0);
}

INSTANTIATE_TEST_SUITE_P(ImageOrNot, DiraccPathTest, testing::Bool());

// A request that loads the directory and then finds nothing (-6), or finds
// the number taken (-7), leaves the image loaded: the next request reads
// no directory block.
TEST_F(DiraccTest, MissAfterLoadingKeepsTheImageLoaded) {
  const std::string p = Create();
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(AddNext(kUnit, 2).st, 0);
  DirCall add;
  add.unit = kUnit;
  add.op = 2;
  add.rn = 5;
  add.bn = 2;
  add.Key(1, "X+", 2, "Y+", 1);
  for (DirCall miss : {FindNumber(kUnit, 0), add}) {
    Reopen(p);
    ASSERT_EQ(ImageLoaded(kUnit), 0);
    EXPECT_EQ(miss.Run(), miss.op == 1 ? -6 : -7);
    EXPECT_EQ(ImageLoaded(kUnit), 1);
    host::FaultRecordFiles faults(host::CurrentRecordFiles());
    host::ScopedRecordFiles scoped(faults);
    EXPECT_EQ(FindNumber(kUnit, 20).st, 0);
    EXPECT_EQ(faults.Calls(Op::kRead), 0);
  }
}

// The same requests through the image and without it leave the same bytes
// on disk and give the same answers.
TEST_F(DiraccTest, ImageAndNoImagePathsWriteTheSameFile) {
  const std::string a = Create("a.afu", 1, 10);
  const std::string b = Create("b.afu", 1, 11);
  DropImage(11);
  auto both = [&](DirCall c) {
    DirCall d = c;
    c.unit = 10;
    d.unit = 11;
    c.Run();
    d.Run();
    EXPECT_EQ(c.st, d.st);
    EXPECT_EQ(c.op, d.op);
    EXPECT_EQ(c.rn, d.rn);
    EXPECT_EQ(c.bn, d.bn);
    EXPECT_EQ(std::vector<int>(c.key, c.key + 5),
              std::vector<int>(d.key, d.key + 5));
    EXPECT_EQ(c.loc[0], d.loc[0]);
    EXPECT_EQ(c.loc[1], d.loc[1]);
  };
  for (int i = 1; i <= 40; ++i) {
    DirCall add;
    add.op = 2;
    add.mode = 2;
    add.bn = 1 + i % 6;
    add.Key(i % 4, "X+", 2, "Y+", -1);
    both(add);
  }
  for (int n : {3, 17, 18, 33, 40}) {
    DirCall del;
    del.op = 4;
    del.rn = n;
    both(del);
  }
  DirCall reuse;
  reuse.op = 2;
  reuse.mode = 2;
  reuse.bn = 2;
  reuse.Key(1, "X+", 2, "Y+", -1);
  both(reuse);
  DirCall rewrite;
  rewrite.op = 3;
  rewrite.rn = 20;
  rewrite.bn = 2;
  rewrite.Key(9, "RZ-", 2, "Y+", 4);
  both(rewrite);
  DirCall by_key;
  by_key.op = 2;
  by_key.sk = 2;
  by_key.mode = 1;
  by_key.bn = 3;
  by_key.Key(1, "X+", 2, "Y+", 2);
  both(by_key);
  DirCall highest;
  highest.sk = 2;
  highest.mode = 2;
  highest.Key(1, "X+", 2, "Y+", 0);
  both(highest);
  EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
}

// A file of the other byte order ends up as the same file as one of this
// machine's order that took the same requests.
TEST_F(DiraccTest, FileOfTheOtherByteOrderTakesTheSameRequests) {
  const std::string a = Create("foreign.afu", 1, 10);
  const std::string b = Create("native.afu", 1, 11);
  auto add = [](int unit, int i) {
    DirCall c;
    c.unit = unit;
    c.op = 2;
    c.mode = 2;
    c.bn = 1 + i % 3;
    c.Key(i % 3, i % 2 ? "RZ-" : "x+", 7, "EY+", -1);
    EXPECT_EQ(c.Run(), 0);
    return c;
  };
  for (int i = 1; i <= 5; ++i) {
    add(10, i);
    add(11, i);
  }
  EXPECT_EQ(CloseKvrFile(10, a), 0);
  ConvertKvrFile(a, Order::kThisMachine);
  EXPECT_EQ(OpenKvrFile(10, a), -5);
  EXPECT_EQ(SlotSwap(SlotOf(10)), 1);
  for (int i = 6; i <= 20; ++i) {
    DirCall x = add(10, i);
    DirCall y = add(11, i);
    EXPECT_EQ(x.loc[0], y.loc[0]);
    EXPECT_EQ(std::vector<int>(x.key, x.key + 5),
              std::vector<int>(y.key, y.key + 5));
  }
  for (int unit : {10, 11}) {
    EXPECT_EQ(DeleteNumber(unit, 4).st, 0);
    DirCall find;
    find.unit = unit;
    find.sk = 2;
    find.mode = 2;
    find.Key(2, "rz-", 7, "ey+", 0);
    EXPECT_EQ(find.Run(), 0);
    EXPECT_EQ(find.rn, 17);
  }
  EXPECT_EQ(CloseKvrFile(10, a), 0);
  ConvertKvrFile(a, Order::kOther);
  EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
}

TEST_F(DiraccTest, AddOfAnExistingNumberReportsItsPlace) {
  const std::string p = Create();
  AddNext(kUnit, 2);
  AddNext(kUnit, 5, 7, "Z-");
  AddNext(kUnit, 2);
  const std::vector<uint8_t> before = ReadFileBytes(p);
  DirCall add;
  add.op = 2;
  add.rn = 2;
  add.bn = 9;
  add.Key(1, "X+", 2, "Y+", 1);
  EXPECT_EQ(add.Run(), -7);
  EXPECT_EQ(add.loc[0], 6);
  EXPECT_EQ(add.loc[1], 5);
  EXPECT_EQ(*trcsiz, 5);
  EXPECT_EQ(ReadFileBytes(p), before);
}

TEST_F(DiraccTest, NumbersAndVersionsAreAssigned) {
  Create();
  struct Case {
    int sk, mode, rn, node2, version;  // request
    int want_rn, want_version;
  };
  // Key A is (1 X+, 2 Y+), key B is (1 X+, 3 Z+).
  const Case cases[] = {
      {1, 2, 0, 2, -1, 1, 1},    // next number, next version
      {1, 2, 0, 2, -1, 2, 2},    //
      {1, 2, 0, 3, -1, 3, 1},    // other coordinates: version 1
      {1, 1, 10, 2, 2, 10, 3},   // given number; the key exists: next version
      {1, 1, 11, 2, 7, 11, 7},   // given number and version
      {2, 2, 0, 2, 0, 12, 8},    // by key, highest: next number and version
      {2, 1, 0, 3, 1, 13, 2},    // by key, the exact key exists
      {3, 2, 0, 9, 0, 14, 9},    // first coordinate only: A and B count
  };
  for (const Case& c : cases) {
    DirCall add;
    add.op = 2;
    add.sk = c.sk;
    add.mode = c.mode;
    add.rn = c.rn;
    add.bn = 2;
    add.Key(1, "X+", c.node2, c.node2 == 2 ? "Y+" : "Z+", c.version);
    ASSERT_EQ(add.Run(), 0) << c.want_rn;
    EXPECT_EQ(add.rn, c.want_rn);
    EXPECT_EQ(add.key[4], c.want_version) << c.want_rn;
  }
  DirCall high;
  high.sk = 2;
  high.mode = 2;
  high.Key(1, "X+", 2, "Y+", 0);
  EXPECT_EQ(high.Run(), 0);
  EXPECT_EQ(high.rn, 12);
  EXPECT_EQ(high.key[4], 8);
  DirCall low;
  low.sk = 2;
  low.mode = 3;
  low.Key(1, "X+", 2, "Y+", 0);
  EXPECT_EQ(low.Run(), 0);
  EXPECT_EQ(low.rn, 1);
  EXPECT_EQ(low.key[4], 1);
  DirCall last;
  last.mode = 2;
  EXPECT_EQ(last.Run(), 0);
  EXPECT_EQ(last.rn, 14);
}

TEST_F(DiraccTest, Type9NumberingSkips10000) {
  Create("a.ash", 9);
  DirCall given;
  given.ft = 9;
  given.op = 2;
  given.rn = 9999;
  given.bn = 1;
  ASSERT_EQ(given.Run(), 0);
  DirCall next = AddNext(kUnit, 1, 1, "X+", 9);
  EXPECT_EQ(next.st, 0);
  EXPECT_EQ(next.rn, 10001);
  DirCall high;
  high.ft = 9;
  high.mode = 2;
  EXPECT_EQ(high.Run(), 0);
  EXPECT_EQ(high.rn, 10001);
}

TEST_F(DiraccTest, SetAndMeasurementNumbers) {
  const std::string p = Create();
  auto add = [&](int set, int measurement) {
    DirCall c;
    c.op = 2;
    c.mode = 2;
    c.bn = 1;
    c.Key(1, "X+", 2, "Y+", -1);
    c.hdr[124] = set;
    c.hdr[123] = measurement;
    EXPECT_EQ(c.Run(), 0);
    return c;
  };
  struct Case {
    int set, measurement, meaflg;
    int want_set, want_measurement, highest_set, highest_measurement;
  };
  const Case cases[] = {
      {7, 5, 0, 1, 0, 1, 0},  // first set 7 becomes 1; measurement cleared
      {7, 5, 0, 1, 0, 1, 0},  // set 7 again: the same new set
      {9, 0, 0, 2, 0, 2, 0},  // another set: the next one
      {0, 0, 0, 0, 0, 2, 0},  // no set
      {7, 6, 1, 3, 6, 3, 6},  // row now names set 9; measurement kept
      {9, 4, 1, 4, 4, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set * 10 + c.measurement);
    KeepsGivenMeasurement(1) = c.meaflg;
    DirCall r = add(c.set, c.measurement);
    EXPECT_EQ(r.hdr[124], c.want_set);
    EXPECT_EQ(r.hdr[123], c.want_measurement);
    EXPECT_EQ(Hdr(p, 125), c.highest_set);
    EXPECT_EQ(Hdr(p, 124), c.highest_measurement);
  }
  EXPECT_EQ(RenumberRow(1)[0], kUnit);
  EXPECT_EQ(RenumberRow(1)[1], 9);
  EXPECT_EQ(RenumberRow(1)[2], 4);

  int ft = 1, on = 1, fixed = 42, st = 0;
  kvrssr(&ft, &on, &fixed, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(add(7, 0).hdr[124], 42);
  EXPECT_EQ(Hdr(p, 125), 42);

  // Deleting every record resets both highest numbers.
  for (int n = 1; n <= 7; ++n) ASSERT_EQ(DeleteNumber(kUnit, n).st, 0) << n;
  EXPECT_EQ(Hdr(p, 126), 0);
  EXPECT_EQ(Hdr(p, 125), 0);
  EXPECT_EQ(Hdr(p, 124), 0);
}

TEST_F(DiraccTest, DeletedEntriesAreReusedSmallestFitFirst) {
  const std::string p = Create();
  const int sizes[] = {5, 3, 4, 3, 6};
  for (int bn : sizes) ASSERT_EQ(AddNext(kUnit, bn).st, 0);
  // Records 1..5 at blocks 4, 9, 12, 16, 19; last block 24.
  for (int n : {1, 2, 4}) {
    DirCall del = DeleteNumber(kUnit, n);
    ASSERT_EQ(del.st, 0);
    EXPECT_EQ(del.rn, n);
    EXPECT_EQ(del.key[0], 1);
    EXPECT_EQ(del.loc[1], 0);
  }
  EXPECT_EQ(Entry(p, 3, 2, 1), -2);
  EXPECT_EQ(Hdr(p, 126), 2);
  EXPECT_EQ(FindNumber(kUnit, 2).st, -6);

  struct Case {
    int bn, first, slot;
  };
  const Case cases[] = {
      {3, 9, 2},    // smallest fit, the first of the two of size 3
      {2, 16, 4},   // the other one of size 3
      {5, 4, 1},    // only the old record 1 is large enough
      {1, 25, 6},   // nothing left: new space after the last block
  };
  for (const Case& c : cases) {
    DirCall add = AddNext(kUnit, c.bn);
    ASSERT_EQ(add.st, 0);
    EXPECT_EQ(add.loc[0], c.first);
    EXPECT_EQ(add.loc[1], c.bn);
    EXPECT_EQ(Entry(p, 3, c.slot, 1), add.rn);
    EXPECT_EQ(Entry(p, 3, c.slot, 3), c.bn);
  }
  EXPECT_EQ(Hdr(p, 127), 25);
  EXPECT_EQ(Hdr(p, 126), 6);
}

TEST_F(DiraccTest, UpdateFindsRewritesOrAdds) {
  const std::string p = Create();
  AddNext(kUnit, 4);          // record 1 at block 4, key (1 X+, 2 Y+) v1
  AddNext(kUnit, 4, 5, "Z+");  // record 2 at block 8

  host::FaultRecordFiles faults(host::CurrentRecordFiles());
  {
    host::ScopedRecordFiles scoped(faults);
    DirCall same;
    same.op = 3;
    same.rn = 1;
    same.bn = 3;
    same.Key(1, "X+", 2, "Y+", 1);
    EXPECT_EQ(same.Run(), 0);
    EXPECT_EQ(same.op, 3);
    EXPECT_EQ(same.loc[0], 4);
    EXPECT_EQ(same.loc[1], 4);
    EXPECT_EQ(same.bn, 3);
    EXPECT_EQ(faults.Calls(Op::kWrite), 1);  // the header stamp only
  }
  struct Case {
    int bn, status, block_count, node1;
  };
  const Case cases[] = {
      {5, -29, 4, 6},  // more blocks than the entry owns: refused
      {4, 0, 4, 6},
      {2, 0, 2, 7},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> before = ReadFileBytes(p);
    DirCall other;  // same number, other coordinates: the entry is rewritten
    other.op = 3;
    other.rn = 1;
    other.bn = c.bn;
    other.Key(c.node1, "RX-", 2, "Y+", 1);
    EXPECT_EQ(other.Run(), c.status) << c.bn;
    EXPECT_EQ(Entry(p, 3, 1, 3), c.block_count);
    if (c.status != 0) {
      EXPECT_EQ(ReadFileBytes(p), before);
      continue;
    }
    EXPECT_EQ(other.op, 3);
    EXPECT_EQ(other.loc[0], 4);
    EXPECT_EQ(other.loc[1], c.bn);
    EXPECT_EQ(Entry(p, 3, 1, 4), c.node1);
    EXPECT_EQ(Entry(p, 3, 1, 5), Label("RX-"));
    EXPECT_EQ(Entry(p, 3, 1, 8), 1);
    EXPECT_EQ(Hdr(p, 126), 2);
  }
  DirCall absent;
  absent.op = 3;
  absent.rn = 9;
  absent.bn = 2;
  absent.Key(1, "X+", 2, "Y+", 5);
  EXPECT_EQ(absent.Run(), 0);
  EXPECT_EQ(absent.op, 2);
  EXPECT_EQ(absent.rn, 9);
  EXPECT_EQ(absent.loc[0], 12);
  EXPECT_EQ(Hdr(p, 126), 3);
}

int RefuseUpdate(void* context, const int location[2]) {
  int* seen = static_cast<int*>(context);
  seen[0] = location[0];
  seen[1] = location[1];
  return -29;
}

TEST_F(DiraccTest, UpdateCheckRunsBeforeAnythingIsWritten) {
  const std::string p = Create();
  AddNext(kUnit, 4);
  const std::vector<uint8_t> before = ReadFileBytes(p);
  int seen[2] = {0, 0};
  DirectoryAccess a;
  a.file_type = 1;
  a.unit = kUnit;
  a.operation = kOpUpdate;
  a.record_number = 1;
  a.blocks_needed = 4;
  a.key[0] = 3;  // other coordinates: would rewrite the entry
  a.key[4] = 1;
  a.check_update = RefuseUpdate;
  a.check_context = seen;
  EXPECT_EQ(AccessDirectory(a), -29);
  EXPECT_EQ(seen[0], 4);
  EXPECT_EQ(seen[1], 4);
  EXPECT_EQ(ReadFileBytes(p), before);
}

TEST_F(DiraccTest, RefusedArguments) {
  Create();
  struct Case {
    int ft, op, sk, mode, rn, bn, status;
  };
  const Case cases[] = {
      {0, 1, 1, 1, 1, 0, -1},    // file type 0
      {11, 1, 1, 1, 1, 0, -1},   // beyond the per-type tables
      {1, 2, 1, 2, 0, -1, -1},   // negative blocks_needed
      {1, 2, 1, 1, 0, 2, -1},    // a record number 0 cannot be given
      {1, 2, 1, 1, -4, 2, -1},   // nor a negative one
      {1, 2, 2, 3, 0, 2, -1},    // lowest mode leaves no next number
      {1, 2, 1, 2, 0, 2147483647, 2},  // the file cannot pass the int range
  };
  for (const Case& c : cases) {
    DirCall call;
    call.ft = c.ft;
    call.op = c.op;
    call.sk = c.sk;
    call.mode = c.mode;
    call.rn = c.rn;
    call.bn = c.bn;
    EXPECT_EQ(call.Run(), c.status) << c.ft << "/" << c.op << "/" << c.rn;
  }
  EXPECT_EQ(FindNumber(kUnit, 1).st, -6);  // nothing was added
}

TEST_F(DiraccTest, NoImageEntryAndImageTooSmall) {
  const std::string p = Create();
  for (int i = 1; i <= 16; ++i) ASSERT_EQ(AddNext(kUnit, 1).st, 0);
  ReplaceImage(kUnit, 1, 1);  // the directory has two blocks
  EXPECT_EQ(FindNumber(kUnit, 1).st, -11);
  EXPECT_EQ(AddNext(kUnit, 1).st, -11);

  int ft = 1, unit = kUnit, id[2], op = 3, size = 0, st = 0;
  autgid(&ft, &unit, id, &st);
  autmem(&op, &ft, id, &size, &st);  // released: no entry for the unit
  EXPECT_EQ(FindNumber(kUnit, 1).st, 5);
  EXPECT_EQ(AddNext(kUnit, 1).st, 5);
  EXPECT_EQ(Hdr(p, 126), 16);
}

TEST_F(DiraccTest, TransferFailures) {
  struct Case {
    bool image;
    Op op;
    int nth;
    int status;
    const char* what;
    bool before_directory_write;
  };
  const Case cases[] = {
      {false, Op::kRead, 1, 1, "header read", true},
      {false, Op::kRead, 2, 1, "directory read", true},
      {true, Op::kExtend, 1, 2, "extension", true},
      {true, Op::kWrite, 1, 2, "directory write", true},
      {true, Op::kWrite, 2, 2, "header write", false},
      {false, Op::kExtend, 1, 2, "extension without image", true},
      {false, Op::kWrite, 1, 2, "directory write without image", true},
      {false, Op::kWrite, 2, 2, "header write without image", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = Create(std::string(c.what) + ".afu");
    ASSERT_EQ(AddNext(kUnit, 2).st, 0);
    if (!c.image) DropImage(kUnit);
    const std::vector<uint8_t> before = ReadFileBytes(p);
    {
      host::FaultRecordFiles faults(host::CurrentRecordFiles());
      host::ScopedRecordFiles scoped(faults);
      faults.FailNth(c.op, c.nth, 4);
      EXPECT_EQ(AddNext(kUnit, 2).st, c.status);
    }
    // A failure before the directory block is written leaves the file
    // consistent, and the next request sees it as it is on disk (not a
    // half-changed image): the header counts agree with the entries.
    // After a failed header write the new entry stays on disk alone.
    if (!c.before_directory_write) {
      EXPECT_EQ(CloseKvrFile(kUnit, p), 0);
      continue;
    }
    DirCall again = AddNext(kUnit, 2);
    EXPECT_EQ(again.st, 0);
    const int count = FileWord(p, 1, 126);
    int in_use = 0;
    for (int s = 1; s <= 15; ++s) in_use += Entry(p, 3, s, 1) > 0;
    EXPECT_EQ(count, in_use);
    EXPECT_GE(FileWord(p, 1, 127), again.loc[0] + again.loc[1] - 1);
    EXPECT_EQ(CloseKvrFile(kUnit, p), 0);
  }
}

// The image grows when a new directory block does not fit; when memory is
// short the call still succeeds and later calls report -11.
TEST_F(DiraccTest, ImageGrowsOrIsGivenUp) {
  for (int fail = 0; fail <= 1; ++fail) {
    SCOPED_TRACE(fail);
    const std::string p = Create(fail ? "short.afu" : "grow.afu");
    ReplaceImage(kUnit, 1, 1);
    for (int i = 1; i <= 15; ++i) ASSERT_EQ(AddNext(kUnit, 1).st, 0);
    EXPECT_EQ(ImageLoaded(kUnit), 1);
    if (fail) host::FailAllocation(1);
    DirCall grow = AddNext(kUnit, 1);
    host::FailAllocation(0);
    EXPECT_EQ(grow.st, 0);
    EXPECT_EQ(grow.loc[0], 20);
    EXPECT_EQ(Hdr(p, 128), 2);
    EXPECT_EQ(Hdr(p, 127), 20);
    EXPECT_EQ(Hdr(p, 126), 16);
    EXPECT_EQ(FileWord(p, 3, 128), 19);
    if (fail) {
      EXPECT_EQ(ImageLoaded(kUnit), 0);
      EXPECT_EQ(AddNext(kUnit, 1).st, -11);
      Reopen(p);
      EXPECT_EQ(AddNext(kUnit, 1).st, 0);
    } else {
      EXPECT_EQ(ImageCapacity(kUnit), 7);
      EXPECT_EQ(ImageLoaded(kUnit), 1);
      const int* second = ImageChainBlock(kUnit, 1, 2);
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(second[0], 16);
      EXPECT_EQ(second[1], 20);
    }
    EXPECT_EQ(CloseKvrFile(kUnit, p), 0);
  }
}

// A damaged directory ends the call with the read status instead of
// looping or reading past the image.
TEST_F(DiraccTest, DamagedChainEndsWithReadStatus) {
  struct Damage {
    const char* what;
    int block, word, value;
  };
  // A file of 20 records of 1 block: directory blocks 3 and 19, last
  // block 24, header directory_blocks 2.
  const Damage damages[] = {
      {"loop to itself", 3, 128, 3},
      {"points back", 19, 128, 3},
      {"text block", 3, 128, 2},
      {"header block", 3, 128, 1},
      {"beyond the file", 3, 128, 5000},
      {"beyond last_block", 1, 127, 18},
      {"chain shorter than the header says", 1, 128, 3},
      {"chain longer than the header says", 1, 128, 1},
      {"no directory block", 1, 128, 0},
      {"last block before the directory", 1, 127, 2},
  };
  for (const Damage& d : damages) {
    for (int image = 0; image <= 1; ++image) {
      SCOPED_TRACE(testing::Message() << d.what << (image ? " image" : ""));
      const std::string p = Create("d.afu");
      for (int i = 1; i <= 20; ++i) ASSERT_EQ(AddNext(kUnit, 1).st, 0);
      ASSERT_EQ(FileWord(p, 3, 128), 19);
      SetFileWord(p, d.block, d.word, d.value);
      Reopen(p);
      if (!image) DropImage(kUnit);
      EXPECT_EQ(AddNext(kUnit, 1).st, 1);
      EXPECT_EQ(FindNumber(kUnit, 99).st, 1);
      EXPECT_EQ(DeleteNumber(kUnit, 99).st, 1);
      EXPECT_EQ(CloseKvrFile(kUnit, p), 0);
      std::remove(p.c_str());
    }
  }
}

TEST_F(DiraccTest, DamagedChainInALoadedImageIsRefusedToo) {
  Create();
  for (int i = 1; i <= 16; ++i) ASSERT_EQ(AddNext(kUnit, 1).st, 0);
  int* first = const_cast<int*>(ImageChainBlock(kUnit, 1, 1));
  first[127] = 3;
  EXPECT_EQ(AddNext(kUnit, 1).st, 1);
}

TEST_F(DiraccTest, DamagedEntriesNeverHandOutBlocks1To3) {
  const std::string p = Create();
  AddNext(kUnit, 3);
  AddNext(kUnit, 3);
  ASSERT_EQ(DeleteNumber(kUnit, 1).st, 0);
  SetFileWord(p, 3, 2, 2);   // deleted record 1 now claims block 2
  SetFileWord(p, 3, 10, 1);  // record 2 now claims block 1
  Reopen(p);
  DirCall add = AddNext(kUnit, 3);
  EXPECT_EQ(add.st, 0);
  EXPECT_EQ(add.loc[0], 10);  // new space, not the damaged entry's
  DirCall up;
  up.op = 3;
  up.rn = 2;
  up.bn = 3;
  up.Key(1, "X+", 2, "Y+", 2);
  const std::vector<uint8_t> before = ReadFileBytes(p);
  EXPECT_EQ(up.Run(), -29);
  EXPECT_EQ(ReadFileBytes(p), before);
  EXPECT_EQ(FindNumber(kUnit, 2).loc[0], 1);  // a find still reports it
}

}  // namespace
}  // namespace kvr::test
