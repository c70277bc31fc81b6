// Opening, creating and closing files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "blocks/images.h"
#include "format/words.h"
#include "testing/testing.h"
#include "host/host_services.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "format/header_words.h"
#include "file/file_header.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using host::FaultRecordFiles;
using host::ScopedRecordFiles;
using kvr::test::LibraryTest;
using kvr::test::ReadFileBytes;
using kvr::test::WriteFileBytes;
using Op = FaultRecordFiles::Op;

constexpr int kUnit = 17;

int Opn(int ftype, int unit, const std::string& name) {
  int t = ftype, u = unit, st = 99;
  kvropn(&t, &u, name.c_str(), &st);
  return st;
}

// kvropo; *ftype_out receives the type argument as the call left it.
int Opo(int ftype, int unit, const std::string& name, int* ftype_out = nullptr) {
  int t = ftype, u = unit, st = 99;
  kvropo(&t, &u, name.c_str(), &st);
  if (ftype_out != nullptr) *ftype_out = t;
  return st;
}

int Clo(int unit, const std::string& name) {
  int u = unit, st = 99;
  kvrclo(&u, name.c_str(), &st);
  return st;
}

// The image lookup status for unit.
int ImageOf(int unit) {
  int t = 1, id[2] = {unit, 0}, st = 99;
  int* image = nullptr;
  int* dirs = nullptr;
  autoff(&t, id, &image, &dirs, &st);
  return st;
}

int CapacityOf(int unit) {
  int op = kImgCapacity, t = 1, id[2] = {unit, 0}, size = -1, st = 0;
  autmem(&op, &t, id, &size, &st);
  return st == 0 ? size : -1000 + st;
}

// True when the record file service holds unit open.
bool ServiceHoldsOpen(int unit) {
  long long n = 0;
  return recfile_size(unit, 128, &n) == 0;
}

class OpenCloseTest : public LibraryTest {
 protected:
  // A closed file of type ftype made by the library.
  std::string MakeFile(const std::string& name, int ftype = 1) {
    const std::string p = Path(name);
    EXPECT_EQ(Opn(ftype, kUnit + 50, p), 0);
    EXPECT_EQ(Clo(kUnit + 50, p), 0);
    return p;
  }
  // Sets header word w of the file at p to value, in this machine's order.
  void PatchHeader(const std::string& p, int w, int value) {
    std::vector<uint8_t> bytes = ReadFileBytes(p);
    ASSERT_GE(bytes.size(), 512u);
    std::memcpy(&bytes[4 * (w - 1)], &value, 4);
    WriteFileBytes(p, bytes);
  }
};

TEST_F(OpenCloseTest, CreateCloseAndReopen) {
  const std::string p = Path("a.afu");
  ASSERT_EQ(Opn(1, kUnit, p), 0);
  EXPECT_EQ(SlotOf(kUnit), 1);
  EXPECT_EQ(SlotFileType(1), 1);
  EXPECT_EQ(SlotSwap(1), 0);
  EXPECT_EQ(SlotNumberFormat(1), 1);
  EXPECT_EQ(ReadFileBytes(p).size(), 3u * 512);
  EXPECT_EQ(ImageOf(kUnit), 0);  // made with its directory loaded
  EXPECT_EQ(CapacityOf(kUnit), 10);
  EXPECT_EQ(W(BlockBuffer(1), kHdrLastBlock), 3);

  RenumberRow(1)[0] = kUnit;
  RenumberRow(1)[1] = 5;
  RenumberRow(1)[2] = 6;
  ASSERT_EQ(Clo(kUnit, p), 0);
  EXPECT_EQ(SlotUnit(1), -1);
  EXPECT_EQ(SlotFileType(1), 1);  // left as it was
  EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);
  EXPECT_EQ(RenumberRow(1)[0], 0);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));

  ASSERT_EQ(Opn(1, kUnit, p), kOpenedFromDisk);
  EXPECT_EQ(SlotOf(kUnit), 1);
  EXPECT_EQ(ImageOf(kUnit), kDirectoryNotLoaded);
  EXPECT_EQ(CapacityOf(kUnit), 1 + 5);
  ASSERT_EQ(Clo(kUnit, p), 0);

  int t = 0;
  ASSERT_EQ(Opo(1, kUnit, p, &t), 0);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(SlotFileType(SlotOf(kUnit)), 1);
  EXPECT_EQ(ImageOf(kUnit), kDirectoryNotLoaded);
  ASSERT_EQ(Clo(kUnit, p), 0);
  // Closing a unit that is not open still asks the service.
  EXPECT_EQ(Clo(kUnit, p), host::kRfUnitNotOpen);
}

TEST_F(OpenCloseTest, EveryOpenableTypeAndNoOther) {
  for (int ftype : {1, 3, 4, 5, 6, 7, 8, 9}) {
    const std::string p = Path("t" + std::to_string(ftype));
    ASSERT_EQ(Opn(ftype, kUnit, p), 0) << ftype;
    EXPECT_EQ(W(BlockBuffer(1), kHdrFileType), ftype);
    ASSERT_EQ(Clo(kUnit, p), 0);
    ASSERT_EQ(Opo(ftype, kUnit, p), 0) << ftype;
    ASSERT_EQ(Clo(kUnit, p), 0);
  }
  // A refused type changes nothing, not even an image of the unit.
  int op = kImgMake, t = 1, id[2] = {kUnit, 0}, size = 2, st = 0;
  autmem(&op, &t, id, &size, &st);
  for (int ftype : {0, 2, 10, 11, -1}) {
    const std::string p = Path("bad" + std::to_string(ftype));
    EXPECT_EQ(Opn(ftype, kUnit, p), kBadArgument);
    int back = 0;
    EXPECT_EQ(Opo(ftype, kUnit, p, &back), kBadArgument);
    EXPECT_EQ(back, ftype);
    EXPECT_TRUE(ReadFileBytes(p).empty());
  }
  EXPECT_EQ(ImageOf(kUnit), kDirectoryNotLoaded);
  EXPECT_EQ(SlotOf(kUnit), 0);
}

TEST_F(OpenCloseTest, SettingsAreCheckedBeforeInitialisation) {
  const std::string existing = MakeFile("e.afu");
  kvr::ResetLibraryForTests();
  const std::string p = Path("n.afu");
  EXPECT_EQ(Opn(1, kUnit, p), kBadSettings);
  EXPECT_EQ(Opo(1, kUnit, existing), kBadSettings);
  EXPECT_TRUE(ReadFileBytes(p).empty());
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  kvrnci();
  Xrecdir = 16;
  EXPECT_EQ(Opn(1, kUnit, p), kBadSettings);
  EXPECT_TRUE(ReadFileBytes(p).empty());
}

TEST_F(OpenCloseTest, AHundredFilesFillTheUnitTable) {
  const std::string existing = MakeFile("e.afu");
  for (int u = 1; u <= 100; ++u) {
    ASSERT_EQ(Opn(1, 1000 + u, Path("f" + std::to_string(u))), 0) << u;
  }
  EXPECT_EQ(FreeSlot(), 0);
  const std::string p = Path("one-more.afu");
  EXPECT_EQ(Opn(1, kUnit, p), kNoFreeSlot);
  EXPECT_TRUE(ReadFileBytes(p).empty());  // nothing was created
  EXPECT_EQ(Opn(1, kUnit, existing), kNoFreeSlot);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));  // and nothing left open
  EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);
  EXPECT_EQ(Opo(1, kUnit, existing), kNoFreeSlot);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  ASSERT_EQ(Clo(1050, Path("f50")), 0);
  EXPECT_EQ(Opo(1, kUnit, existing), 0);
  EXPECT_EQ(SlotOf(kUnit), 50);
}

TEST_F(OpenCloseTest, ProtectedFilesEnterWithANegativeType) {
  for (int ftype : {1, 7}) {
    const std::string p = MakeFile("p" + std::to_string(ftype), ftype);
    PatchHeader(p, kHdrProtected, 1);
    ASSERT_EQ(Opn(ftype, kUnit, p), kOpenedFromDisk);
    EXPECT_EQ(SlotFileType(SlotOf(kUnit)), -ftype);
    ASSERT_EQ(Clo(kUnit, p), 0);
    ASSERT_EQ(Opo(ftype, kUnit, p), 0);
    EXPECT_EQ(SlotFileType(SlotOf(kUnit)), -ftype);
    ASSERT_EQ(Clo(kUnit, p), 0);
    EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);  // released by the absolute type
  }
}

// Headers that fail their check, and files too short or too damaged to
// hold what their header claims: each open ends with a status, the unit
// stays free, the file is closed and no image remains.
// A directory-block count that the header's own last block contradicts is
// refused before any image is asked for, even when a hole makes the file
// long enough to pass the size check.
TEST_F(OpenCloseTest, DirectoryBlocksBeyondTheLastBlockAreRefused) {
  const std::string p = MakeFile("hole.afu", 4);
  PatchHeader(p, 128, 1000000);
  std::filesystem::resize_file(p, uintmax_t{1000010} * 512);
  EXPECT_EQ(Opn(4, kUnit, p), kNoImageMemory);
  EXPECT_EQ(SlotOf(kUnit), 0);
  EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);
  EXPECT_EQ(Opo(4, kUnit, p), kNoImageMemory);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
}

// One writer at a time: kvropn takes the file's writing lock, so a second
// kvropn of the file, in this process or another, is refused and leaves
// nothing open; kvropo reads beside the writer.  The lock goes with the
// writer's close, and with the writer's process.
TEST_F(OpenCloseTest, OneWriterAtATime) {
  const std::string p = Path("w.afu");
  ASSERT_EQ(Opn(1, kUnit, p), 0);
  EXPECT_EQ(Opn(1, kUnit + 1, p), kOpenForWritingElsewhere);
  EXPECT_EQ(SlotOf(kUnit + 1), 0);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit + 1));
  EXPECT_EQ(ImageOf(kUnit + 1), kNoImageEntry);
  EXPECT_EQ(Opo(1, kUnit + 2, p), 0);
#ifdef _WIN32
  // Windows locks belong to the open, so an open of the file made here
  // under another unit meets the lock as one in another process does.
  const auto open_in_child = [&] {
    const int st = Opn(1, kUnit + 3, p);
    if (st == kOpenedFromDisk) Clo(kUnit + 3, p);
    return st == kOpenForWritingElsewhere ? 1 : st == kOpenedFromDisk ? 0 : 2;
  };
#else
  const auto open_in_child = [&] {
    const pid_t child = fork();
    if (child == 0) {
      host::CloseAllSystemFiles();
      const int st = Opn(1, kUnit + 3, p);
      _exit(st == kOpenForWritingElsewhere ? 1 : st == kOpenedFromDisk ? 0 : 2);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  };
#endif
  EXPECT_EQ(open_in_child(), 1);
  EXPECT_EQ(Clo(kUnit, p), 0);
  EXPECT_EQ(open_in_child(), 0);
  EXPECT_EQ(Opn(1, kUnit + 1, p), kOpenedFromDisk);
  EXPECT_EQ(Clo(kUnit + 1, p), 0);
  EXPECT_EQ(Clo(kUnit + 2, p), 0);
}

// A lock that the record file service refuses refuses the open for
// writing with the service's status and the open offset.
TEST_F(OpenCloseTest, RefusedLockRefusesTheOpenForWriting) {
  const std::string existing = MakeFile("e.afu");
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  faults.FailNth(Op::kLock, 1, host::kRfIoError);
  EXPECT_EQ(Opn(1, kUnit, existing), host::kRfIoError + 6);
  EXPECT_EQ(SlotOf(kUnit), 0);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  faults.FailNth(Op::kLock, 1, host::kRfIoError);
  EXPECT_EQ(Opo(1, kUnit, existing), 0);  // a reader's lock is a courtesy
  EXPECT_EQ(Clo(kUnit, existing), 0);
}

TEST_F(OpenCloseTest, RefusedHeadersAndDamagedFiles) {
  struct Case {
    const char* what;
    int ftype;                        // type to open as
    std::vector<std::pair<int, int>> patch;  // header words to set
    int keep_bytes;                   // -1: whole file, -2: block 1 zeros
    int status;
  } cases[] = {
      {"other type", 3, {}, -1, kOtherFileType},
      {"zero header", 4, {}, -2, kNotKvrHeader},
      {"older level", 4, {{6, 1}}, -1, kOlderLevel},
      {"older series", 4, {{2, 3}, {3, 9}, {6, 9}}, -1, kOlderSeries},
      {"newer series", 4, {{2, 5}, {6, 0}}, -1, kNewerSeries},
      {"no order word", 4, {{5, 77}}, -1, kNotKvrHeader},
      {"empty file", 4, {}, 0, host::kRfPastEnd},
      {"part of block 1", 4, {}, 300, host::kRfPastEnd},
      {"one block", 4, {}, 512, kNoImageMemory},
      {"two blocks", 4, {}, 1024, kNoImageMemory},
      {"directory blocks beyond the file", 4, {{128, 2}}, -1, kNoImageMemory},
      {"a million directory blocks", 4, {{128, 1000000}}, -1, kNoImageMemory},
      {"2e9 directory blocks", 4, {{128, 2000000000}}, -1, kNoImageMemory},
      {"largest count", 4, {{128, 0x7fffffff}}, -1, kNoImageMemory},
      {"negative count", 4, {{128, -5}}, -1, kBadArgument},
  };
  for (const Case& c : cases) {
    const std::string p = MakeFile(std::string("x") + c.what, 4);
    for (const auto& [w, v] : c.patch) PatchHeader(p, w, v);
    if (c.keep_bytes == -2) {
      for (int w = 1; w <= 128; ++w) PatchHeader(p, w, 0);
    }
    if (c.keep_bytes >= 0) {
      std::vector<uint8_t> bytes = ReadFileBytes(p);
      bytes.resize(static_cast<size_t>(c.keep_bytes));
      WriteFileBytes(p, bytes);
    }
    EXPECT_EQ(Opn(c.ftype, kUnit, p), c.status) << c.what;
    EXPECT_EQ(SlotOf(kUnit), 0) << c.what;
    EXPECT_FALSE(ServiceHoldsOpen(kUnit)) << c.what;
    EXPECT_EQ(ImageOf(kUnit), kNoImageEntry) << c.what;
    EXPECT_EQ(Opo(c.ftype, kUnit, p), c.status) << c.what;
    EXPECT_EQ(SlotOf(kUnit), 0) << c.what;
    EXPECT_FALSE(ServiceHoldsOpen(kUnit)) << c.what;
    EXPECT_EQ(ImageOf(kUnit), kNoImageEntry) << c.what;
  }
}

// Counters that pass the check open; what uses them later reports its own
// status.
TEST_F(OpenCloseTest, NonsenseCountersStillOpen) {
  const std::string p = MakeFile("c.afu", 9);
  PatchHeader(p, kHdrRecordCount, 0x7fffffff);
  PatchHeader(p, kHdrLastBlock, -7);
  PatchHeader(p, kHdrHighestSet, -0x7fffffff - 1);
  PatchHeader(p, kHdrDirectoryBlocks, 0);
  EXPECT_EQ(Opn(9, kUnit, p), kOpenedFromDisk);
  EXPECT_EQ(CapacityOf(kUnit), 5);
}

TEST_F(OpenCloseTest, RecordFileServiceFailures) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  const std::string existing = MakeFile("e.afu");
  const std::vector<uint8_t> before = ReadFileBytes(existing);
  const std::string fresh = Path("n.afu");

  faults.FailNth(Op::kOpen, 1, host::kRfIoError);
  EXPECT_EQ(Opn(1, kUnit, existing), host::kRfIoError + 6);

  // A file that the service wrongly reports missing is not overwritten: the
  // create is refused.
  faults.FailNth(Op::kOpen, 1, host::kRfNoSuchFile);
  EXPECT_EQ(Opn(1, kUnit, existing), host::kRfExists + 6);
  EXPECT_EQ(ReadFileBytes(existing), before);

  faults.FailNth(Op::kCreate, 1, host::kRfNoAccess);
  EXPECT_EQ(Opn(1, kUnit, fresh), host::kRfNoAccess + 6);
  EXPECT_TRUE(ReadFileBytes(fresh).empty());

  faults.FailNth(Op::kRead, 1, host::kRfIoError);
  EXPECT_EQ(Opn(1, kUnit, existing), host::kRfIoError);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  faults.FailNth(Op::kRead, 1, host::kRfIoError);
  EXPECT_EQ(Opo(1, kUnit, existing), host::kRfIoError);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));

  // kvropo tries read-write, then the fallback; the type comes back negated
  // whether or not the fallback succeeds.
  int t = 0;
  faults.FailNth(Op::kOpen, 1, host::kRfNoAccess);
  EXPECT_EQ(Opo(1, kUnit, existing, &t), 0);
  EXPECT_EQ(t, -1);
  EXPECT_EQ(SlotFileType(SlotOf(kUnit)), 1);
  ASSERT_EQ(Clo(kUnit, existing), 0);
  faults.FailNth(Op::kOpen, 1, host::kRfNoAccess, true);
  EXPECT_EQ(Opo(1, kUnit, existing, &t), host::kRfNoAccess + 6);
  EXPECT_EQ(t, -1);
  faults.Reset();
  EXPECT_EQ(Opo(1, kUnit, fresh, &t), host::kRfNoSuchFile + 6);
  EXPECT_EQ(faults.Calls(Op::kOpen), 2);

  faults.Reset();
  ASSERT_EQ(Opn(1, kUnit, existing), kOpenedFromDisk);
  faults.FailNth(Op::kClose, 1, host::kRfIoError);
  EXPECT_EQ(Clo(kUnit, existing), host::kRfIoError);
  EXPECT_EQ(SlotOf(kUnit), 0);
  EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);
}

// A header of an older level is refused; when closing the file then fails,
// kvropn reports the close's result and closes once more.
TEST_F(OpenCloseTest, OlderLevelWithAFailingClose) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  const std::string p = MakeFile("o.afu");
  PatchHeader(p, kHdrLevel, 1);
  faults.Reset();
  faults.FailNth(Op::kClose, 1, host::kRfIoError);
  EXPECT_EQ(Opn(1, kUnit, p), host::kRfIoError);
  EXPECT_EQ(faults.Calls(Op::kClose), 2);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  faults.Reset();
  faults.FailNth(Op::kClose, 1, host::kRfIoError);
  EXPECT_EQ(Opo(1, kUnit, p), kOlderLevel);
  EXPECT_EQ(faults.Calls(Op::kClose), 1);
}

// A new file whose first blocks cannot be written is entered all the same;
// only the status tells.
TEST_F(OpenCloseTest, FailedHeaderWriteOfANewFile) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  const std::string p = Path("w.afu");
  faults.FailNth(Op::kWrite, 2, host::kRfIoError);
  EXPECT_EQ(Opn(1, kUnit, p), host::kRfIoError);
  EXPECT_NE(SlotOf(kUnit), 0);
  EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);
  EXPECT_EQ(Clo(kUnit, p), 0);
}

TEST_F(OpenCloseTest, MemoryShortage) {
  const std::string existing = MakeFile("e.afu");
  const std::string fresh = Path("n.afu");
  // The image of an existing file: the file is closed again.
  host::FailAllocation(1);
  EXPECT_EQ(Opn(1, kUnit, existing), kNoImageMemory);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  host::FailAllocation(1);
  EXPECT_EQ(Opo(1, kUnit, existing), kNoImageMemory);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  // The image of a new file: the file stays open in the service without a
  // unit slot, and kvrclo closes it.
  host::FailAllocation(1);
  EXPECT_EQ(Opn(1, kUnit, fresh), kNoImageMemory);
  EXPECT_EQ(SlotOf(kUnit), 0);
  EXPECT_TRUE(ServiceHoldsOpen(kUnit));
  EXPECT_EQ(Clo(kUnit, fresh), 0);
  // No image table can be made.
  int op = kImgReleaseAll, t = 1, id[2] = {0, 0}, size = 0, st = 0;
  autmem(&op, &t, id, &size, &st);
  host::FailAllocation(1);
  EXPECT_EQ(Opo(1, kUnit, existing), kImageTableFailed);
  EXPECT_FALSE(ServiceHoldsOpen(kUnit));
  autmem(&op, &t, id, &size, &st);
  host::FailAllocation(1);
  EXPECT_EQ(Opn(1, kUnit, Path("m.afu")), kImageTableFailed);
  EXPECT_EQ(Clo(kUnit, Path("m.afu")), 0);
  // The library is usable afterwards.
  host::FailAllocation(0);
  EXPECT_EQ(Opn(1, kUnit, existing), kOpenedFromDisk);
  EXPECT_EQ(Opn(1, kUnit + 1, Path("later.afu")), 0);
  EXPECT_EQ(ImageOf(kUnit), kDirectoryNotLoaded);
  EXPECT_EQ(ImageOf(kUnit + 1), 0);
}

// In in-memory mode images outlive kvrclo, and a reopened unit whose image
// has its directory loaded takes its header from there.
TEST_F(OpenCloseTest, InMemoryModeReopensFromTheImage) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  InMemoryMode() = 1;
  const std::string p = Path("m.afu");
  ASSERT_EQ(Opn(1, kUnit, p), 0);
  ASSERT_EQ(Clo(kUnit, p), 0);
  EXPECT_EQ(ImageOf(kUnit), 0);
  std::memset(BlockBuffer(1), 0, kBlockBytes);
  EXPECT_EQ(Opn(1, kUnit, p), 0);  // not -5
  EXPECT_EQ(W(BlockBuffer(1), kHdrLastBlock), 3);
  ASSERT_EQ(Clo(kUnit, p), 0);
  faults.Reset();
  std::memset(BlockBuffer(1), 0, kBlockBytes);
  EXPECT_EQ(Opo(1, kUnit, p), 0);
  EXPECT_EQ(faults.Calls(Op::kRead), 0);  // no header read, no snapshot
  EXPECT_EQ(W(BlockBuffer(1), kHdrFileType), 1);
  EXPECT_EQ(SlotSwap(SlotOf(kUnit)), 0);
  ASSERT_EQ(Clo(kUnit, p), 0);
  // A refused open releases the image even in in-memory mode.
  EXPECT_EQ(Opo(3, kUnit, Path("missing")), host::kRfNoSuchFile + 6);
  EXPECT_EQ(ImageOf(kUnit), kNoImageEntry);
}

// Opening a unit number that is open already fails in the record file
// service, and must not take the open file's image away.
TEST_F(OpenCloseTest, ReopeningAnOpenUnitKeepsItsImage) {
  const std::string a = Path("a.afu");
  const std::string b = MakeFile("b.afu");
  ASSERT_EQ(Opn(1, kUnit, a), 0);
  EXPECT_EQ(Opn(1, kUnit, b), host::kRfUnitInUse + 6);
  EXPECT_EQ(Opo(1, kUnit, b), host::kRfUnitInUse + 6);
  EXPECT_EQ(ImageOf(kUnit), 0);
  EXPECT_EQ(SlotOf(kUnit), 1);
  EXPECT_EQ(SlotFileType(1), 1);
}

// What a host gets from a file it may only read: kvropo falls back to
// reading and says so by the negated type, kvropn opens it as usual, and
// writes fail in the record file service.  Returns the number of the first
// check that failed, or 0.
int ReadOnlyChecks(const std::string& p) {
  int t = 1;
  if (Opo(1, kUnit, p, &t) != 0) return 1;
  if (t != -1 || SlotFileType(SlotOf(kUnit)) != 1) return 2;
  int code = 4001, u = kUnit, st = 0;
  kvrstc(&code, &u, "T", 1, &st);
  if (st != host::kRfReadOnly) return 3;
  if (Clo(kUnit, p) != 0) return 4;
  if (Opn(1, kUnit, p) != kOpenedFromDisk) return 5;
  if (Clo(kUnit, p) != 0) return 6;
  return 0;
}

TEST_F(OpenCloseTest, ReadOnlyFile) {
  const std::string p = MakeFile("ro.afu");
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  const int failed =
      kvr::test::AsUnprivilegedUser(dir_, [&] { return ReadOnlyChecks(p); });
  if (failed == kvr::test::kNoUnprivilegedUser)
    GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace kvr
