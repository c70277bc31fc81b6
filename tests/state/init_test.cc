// Library state: initialisation, set numbering, the access check, the
// header snapshot, extensions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using kvr::test::LibraryTest;

// LibraryTest::SetUp resets the library and runs kvrnci before each test, so the bodies can read
// the tables and write into them directly.
class StateTest : public LibraryTest {
 protected:
  // Enters unit in slot s as a file of type ftype (negative: protected),
  // backed by a raw file of three zero blocks.
  void Enter(int s, int unit, int ftype) {
    // A failed ASSERT leaves only Enter, not the test that called it. The open comes first, so a
    // failed one leaves the slot as it was.
    ASSERT_EQ(kvr::test::OpenRaw(unit, Path("u" + std::to_string(unit)), 3), 0);
    SlotUnit(s) = unit;
    SlotFileType(s) = ftype;
  }
};

TEST_F(StateTest, InitialisationSetsEverySettingAndTable) {
  EXPECT_EQ(Xkvrbsz, 128);
  EXPECT_EQ(Xrecdir, 15);
  EXPECT_EQ(Xkvrwrd, 8);
  EXPECT_EQ(Xkvrssz, 9);
  EXPECT_EQ(Xuntsys, 1);
  EXPECT_EQ(Xuntcfg, 0u);
  // ipgver 4, ipgrev 0 and ipgcc 7 give 4 * 100 + 0 * 10 + 7 = 407.
  EXPECT_EQ(*ipgver * 100 + *ipgrev * 10 + *ipgcc, 407);
  // These pointers are views into the one array Xkvrcom, so a shift of one of these tables inside
  // it fails here.
  EXPECT_EQ(idmflg, &Xkvrcom[0]);
  EXPECT_EQ(kvrlun, &Xkvrcom[89]);
  EXPECT_EQ(kvrbf8, &Xkvrcom[1185]);
  EXPECT_EQ(kvrmof, nullptr);
  EXPECT_EQ(*kvrmsz, 0);
  for (int s = 0; s < 100; ++s) EXPECT_EQ(kvrlun[s], -1);
  const std::vector<int> kvrmea_after(kvrmea, kvrmea + 10);
  EXPECT_EQ(kvrmea_after, (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  const std::vector<int> kvrset_after(kvrset, kvrset + 10);
  EXPECT_EQ(kvrset_after, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(StateTest, SecondInitialisationChangesNothing) {
  // The marks differ from the initial values, for example 33 against the -1 that kvrnci puts in
  // kvrlun, so a second run that filled the tables again would be caught.
  kvrlun[4] = 33;
  kvrfty[4] = 1;
  Xkvrswp[4] = 1;
  *idmflg = 1;
  kvrnci();
  EXPECT_EQ(kvrlun[4], 33);
  EXPECT_EQ(kvrfty[4], 1);
  EXPECT_EQ(Xkvrswp[4], 1);
  EXPECT_EQ(*idmflg, 1);
}

TEST_F(StateTest, SettingsAreZeroBeforeInitialisation) {
  ResetLibraryForTests();
  EXPECT_EQ(Xkvrbsz, 0);
  EXPECT_EQ(kvrlun, nullptr);
  int ft = 1, unit = 1, mode = 1, st = 0;
  kvrsta(&ft, &unit, &mode, &st);  // reaches the tables without crashing
  EXPECT_EQ(st, kUnitNotOpen);
}

TEST_F(StateTest, FixedSetNumbers) {
  int ft = 1, on = 1, rec = 12, st = 9;
  kvrssr(&ft, &on, &rec, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(setflg[0], 1);
  EXPECT_EQ(setrcn[0], 12);
  int off = 0;
  kvrssr(&ft, &off, &rec, &st);
  EXPECT_EQ(setflg[0], 0);
  EXPECT_EQ(setrcn[0], 0);
  ft = 4;  // only type 1 keeps set numbering after initialisation
  kvrssr(&ft, &on, &rec, &st);
  EXPECT_EQ(st, kBadArgument);
  // The table is indexed by file type minus 1, so entry 3 belongs to type 4. Type 10 stays refused
  // below, with kvrset[9] still 0.
  kvrset[3] = 1;
  kvrssr(&ft, &on, &rec, &st);
  EXPECT_EQ(st, 0);
  ft = 10;
  kvrssr(&ft, &on, &rec, &st);
  EXPECT_EQ(st, kBadArgument);
}

TEST_F(StateTest, ResetOfSetNumbering) {
  // A row has three words, so the row of type 3 starts at word 6. Its first word is the unit that
  // kvrins compares.
  int* row = wrttab + 3 * 2;  // type 3
  row[0] = 7, row[1] = 5, row[2] = 6;
  int ft = 3, other = 8;
  kvrins(&ft, &other);
  EXPECT_EQ(row[2], 6);  // the row names another unit
  int unit = 7;
  kvrins(&ft, &unit);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 0);
  // The marks lie in the entries of types 6 and 1, which shows that type 0 clears more than one
  // type's numbering.
  setflg[5] = 1, setrcn[5] = 3, wrttab[0] = 4;
  int zero = 0;
  kvrins(&zero, &zero);
  EXPECT_EQ(setflg[5], 0);
  EXPECT_EQ(setrcn[5], 0);
  EXPECT_EQ(wrttab[0], 0);
}

TEST_F(StateTest, AccessCheck) {
  Enter(1, 11, 1);
  Enter(2, 12, -1);
  Enter(3, 14, 4);
  struct Case {
    int ftype, unit, mode, expect;
  } cases[] = {
      {1, 11, 1, kOk},         {1, 11, 2, kOk},
      {1, 12, 1, kOk},         {1, 12, 2, kProtected},
      {4, 14, 1, kBadArgument}, {1, 14, 1, kOtherFileType},
      {1, 99, 1, kUnitNotOpen},
  };
  for (const Case& c : cases) {
    int ft = c.ftype, unit = c.unit, mode = c.mode, st = 123;
    kvrsta(&ft, &unit, &mode, &st);
    EXPECT_EQ(st, c.expect) << c.ftype << " " << c.unit << " " << c.mode;
  }
}

TEST_F(StateTest, WriteAccessComparesTheHeaderStamp) {
  Enter(1, 11, 1);
  int op = 1, slot = 1, unit = 11, st = 9;
  // The snapshot is taken while the header block is still all zeros; the write below then changes
  // the file but not the snapshot.
  autad2(&op, &slot, &unit, &st);
  ASSERT_EQ(st, 0);
  std::vector<int> block(128, 0);
  block[53] = 0x20202020;  // word 54: the stamp time
  int rec0 = 0, n = 128;
  drwt(&unit, &rec0, &n, block.data(), &st);
  int ft = 1, mode = 2;
  kvrsta(&ft, &unit, &mode, &st);
  EXPECT_EQ(st, kStampChanged);
  *idmflg = 1;  // in-memory mode skips the comparison
  kvrsta(&ft, &unit, &mode, &st);
  EXPECT_EQ(st, kOk);
}

TEST_F(StateTest, SnapshotOperationsCheckTheirArguments) {
  // Operation 2 accepts slot -1 where 1 and 3 refuse it; slot 100 is one past the last of the 100
  // slots.
  EXPECT_EQ(autad1(1, -1, 1), kBadArgument);
  EXPECT_EQ(autad1(3, -1, 1), kBadArgument);
  EXPECT_EQ(autad1(2, -1, 1), kOk);
  EXPECT_EQ(autad1(2, 100, 1), kBadArgument);
  EXPECT_EQ(autad1(7, 0, 1), kBadArgument);
  EXPECT_NE(autad1(1, 0, 55), kOk);  // the unit's header cannot be read
}

TEST_F(StateTest, Extensions) {
  struct Case {
    int ftype;
    const char* ext;
  } cases[] = {{1, "afu  "}, {2, "     "}, {9, "ash  "},
               {17, "ash  "}, {18, "ash  "}, {10, "ate  "}};
  for (const Case& c : cases) {
    char ext[6] = "#####";
    int t = c.ftype;
    kvrext(&t, ext);
    EXPECT_EQ(std::string(ext, 5), c.ext) << c.ftype;
  }
}

}  // namespace
}  // namespace kvr
