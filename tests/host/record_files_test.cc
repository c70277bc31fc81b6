// The POSIX record file service and the failing service for tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/fault_record_files.h"
#include "host/record_files.h"
#include "tests/support/fixture.h"

namespace kvr::host {
namespace {

using kvr::test::LibraryTest;
using kvr::test::ReadFileBytes;

class RecordFilesTest : public LibraryTest {};

std::vector<int> Record(int value) { return std::vector<int>(128, value); }

TEST_F(RecordFilesTest, AFileIsItsRecordsAndNothingElse) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_open(7, p.c_str(), 1, 128), kRfNoSuchFile);
  ASSERT_EQ(recfile_create(7, p.c_str(), 2, 201, 3, 128), kRfOk);
  std::vector<int> zero(128, 0);
  ASSERT_EQ(recfile_extend(zero.data(), 7, 0, 128, 3), kRfOk);
  std::vector<int> r = Record(0x01020304);
  ASSERT_EQ(recfile_write(7, 2, 128, 1, r.data()), kRfOk);
  long long n = 0;
  ASSERT_EQ(recfile_size(7, 128, &n), kRfOk);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(recfile_close(7, p.c_str(), 1, 1), kRfOk);

  std::vector<uint8_t> bytes = ReadFileBytes(p);
  ASSERT_EQ(bytes.size(), 3u * 512);
  EXPECT_EQ(kvr::test::RawWord(bytes, 3, 1), 0x01020304u);  // record 2 = block 3
  EXPECT_EQ(kvr::test::RawWord(bytes, 2, 128), 0u);

  ASSERT_EQ(recfile_open(7, p.c_str(), 5, 128), kRfOk);
  std::vector<int> back(256, -1);
  ASSERT_EQ(recfile_read(7, 1, 128, 2, back.data()), kRfOk);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[128], 0x01020304);
  EXPECT_EQ(recfile_read(7, 2, 128, 2, back.data()), kRfPastEnd);
  EXPECT_EQ(recfile_read(7, -1, 128, 1, back.data()), kRfBadRequest);
  ASSERT_EQ(recfile_close(7, p.c_str(), 1, 1), kRfOk);
}

TEST_F(RecordFilesTest, CreateNeverTruncatesAndUnitsAreChecked) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 2, 201, 3, 128), kRfOk);
  std::vector<int> r = Record(5);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(recfile_create(2, p.c_str(), 2, 201, 3, 128), kRfExists);
  EXPECT_EQ(recfile_open(1, p.c_str(), 1, 128), kRfUnitInUse);
  EXPECT_EQ(recfile_close(9, p.c_str(), 1, 1), kRfUnitNotOpen);
  EXPECT_EQ(recfile_read(9, 0, 128, 1, r.data()), kRfUnitNotOpen);
  ASSERT_EQ(recfile_close(1, p.c_str(), 1, 1), kRfOk);
  EXPECT_EQ(ReadFileBytes(p).size(), 512u);
}

TEST_F(RecordFilesTest, ExtendKeepsWhatIsThereAndFillsTheRest) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 2, 201, 3, 128), kRfOk);
  std::vector<int> r = Record(9);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  std::vector<int> fill = Record(0);
  ASSERT_EQ(recfile_extend(fill.data(), 1, 1, 128, 4), kRfOk);
  std::vector<int> back(5 * 128, -1);
  ASSERT_EQ(recfile_read(1, 0, 128, 5, back.data()), kRfOk);
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(back[128], 0);
  EXPECT_EQ(back[4 * 128 + 127], 0);
  recfile_close(1, p.c_str(), 1, 1);
}

// Runs the read-only checks; returns a bit mask of the checks that failed.
int ReadOnlyChecks(const std::string& p) {
  int failed = 0;
  if (recfile_open(1, p.c_str(), 5, 128) != kRfNoAccess) failed |= 1;
  if (recfile_open(1, p.c_str(), 1, 128) != kRfOk) return failed | 2;
  std::vector<int> r = Record(1);
  if (recfile_write(1, 0, 128, 1, r.data()) != kRfReadOnly) failed |= 4;
  if (recfile_extend(r.data(), 1, 1, 128, 1) != kRfReadOnly) failed |= 8;
  if (recfile_read(1, 0, 128, 1, r.data()) != kRfOk) failed |= 16;
  recfile_close(1, p.c_str(), 1, 1);
  return failed;
}

TEST_F(RecordFilesTest, ReadOnlyFilesOpenForReadingOnly) {
  const std::string p = Path("ro.afu");
  kvr::test::WriteFileBytes(p, std::vector<uint8_t>(512, 0));
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(ReadOnlyChecks(p), 0);
    return;
  }
  // Permissions do not bind root: run the checks as an unprivileged user.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(ReadOnlyChecks(p));
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  if (WEXITSTATUS(wstatus) == 100) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

TEST_F(RecordFilesTest, FaultServiceFailsTheChosenCallOnly) {
  FaultRecordFiles faults(PosixRecordFiles());
  ScopedRecordFiles use(faults);
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 2, 201, 3, 128), kRfOk);
  std::vector<int> r = Record(3);
  faults.FailNth(FaultRecordFiles::Op::kWrite, 2, 42);
  EXPECT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(recfile_write(1, 1, 128, 1, r.data()), 42);
  EXPECT_EQ(recfile_write(1, 1, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(faults.Calls(FaultRecordFiles::Op::kWrite), 3);
  faults.FailNth(FaultRecordFiles::Op::kAny, 1, 17, /*sticky=*/true);
  EXPECT_EQ(recfile_read(1, 0, 128, 1, r.data()), 17);
  EXPECT_EQ(recfile_close(1, p.c_str(), 1, 1), 17);
  faults.Reset();
  EXPECT_EQ(recfile_close(1, p.c_str(), 1, 1), kRfOk);
}

}  // namespace
}  // namespace kvr::host
