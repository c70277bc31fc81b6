// The record file service of the machine and the failing service for tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/testing.h"
#include "host/record_files.h"
#include "host/record_spans.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace kvr::host {
namespace {

using kvr::test::LibraryTest;
using kvr::test::ReadFileBytes;

class RecordFilesTest : public LibraryTest {};

std::vector<int> Record(int value) { return std::vector<int>(128, value); }

TEST_F(RecordFilesTest, AFileIsItsRecordsAndNothingElse) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_open(7, p.c_str(), 1, 128), kRfNoSuchFile);
  ASSERT_EQ(recfile_create(7, p.c_str(), 128), kRfOk);
  std::vector<int> zero(128, 0);
  ASSERT_EQ(recfile_extend(zero.data(), 7, 0, 128, 3), kRfOk);
  std::vector<int> r = Record(0x01020304);
  ASSERT_EQ(recfile_write(7, 2, 128, 1, r.data()), kRfOk);
  long long n = 0;
  ASSERT_EQ(recfile_size(7, 128, &n), kRfOk);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(recfile_close(7), kRfOk);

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
  ASSERT_EQ(recfile_close(7), kRfOk);
}

// Names are UTF-8 whatever the system: the file bears the name's
// characters (on Windows, as a wide name), and opens under it again.
TEST_F(RecordFilesTest, NamesAreUtf8) {
  const std::string name = "Me\xc3\x9f" "daten \xe2\x82\xac \xce\xb1.afu";
  const std::string p = Path(name);
  ASSERT_EQ(recfile_create(3, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(11);
  ASSERT_EQ(recfile_write(3, 0, 128, 1, r.data()), kRfOk);
  ASSERT_EQ(recfile_close(3), kRfOk);
  const auto utf8 = [](const std::string& s) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(s.c_str())));
  };
  EXPECT_EQ(std::filesystem::file_size(utf8(p)), 512u);
  bool listed = false;
  for (const auto& e : std::filesystem::directory_iterator(utf8(dir_))) {
    const std::u8string n = e.path().filename().u8string();
    listed = listed || std::string(n.begin(), n.end()) == name;
  }
  EXPECT_TRUE(listed);
  ASSERT_EQ(recfile_open(3, p.c_str(), 1, 128), kRfOk);
  std::vector<int> back(128, 0);
  ASSERT_EQ(recfile_read(3, 0, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back, r);
  ASSERT_EQ(recfile_close(3), kRfOk);
  // Bytes that are no UTF-8 name no file.
  EXPECT_EQ(recfile_open(3, Path("\xff\xfe.afu").c_str(), 1, 128), kRfNoSuchFile);
}

TEST_F(RecordFilesTest, CreateNeverTruncatesAndUnitsAreChecked) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(5);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(recfile_create(2, p.c_str(), 128), kRfExists);
  EXPECT_EQ(recfile_open(1, p.c_str(), 1, 128), kRfUnitInUse);
  EXPECT_EQ(recfile_close(9), kRfUnitNotOpen);
  EXPECT_EQ(recfile_read(9, 0, 128, 1, r.data()), kRfUnitNotOpen);
  ASSERT_EQ(recfile_close(1), kRfOk);
  EXPECT_EQ(ReadFileBytes(p).size(), 512u);
}

TEST_F(RecordFilesTest, ExtendKeepsWhatIsThereAndFillsTheRest) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(9);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  std::vector<int> fill = Record(0);
  ASSERT_EQ(recfile_extend(fill.data(), 1, 1, 128, 4), kRfOk);
  std::vector<int> back(5 * 128, -1);
  ASSERT_EQ(recfile_read(1, 0, 128, 5, back.data()), kRfOk);
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(back[128], 0);
  EXPECT_EQ(back[4 * 128 + 127], 0);
  recfile_close(1);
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
  recfile_close(1);
  return failed;
}

TEST_F(RecordFilesTest, ReadOnlyFilesOpenForReadingOnly) {
  const std::string p = Path("ro.afu");
  kvr::test::WriteFileBytes(p, std::vector<uint8_t>(512, 0));
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  const int failed =
      kvr::test::AsUnprivilegedUser(dir_, [&] { return ReadOnlyChecks(p); });
  if (failed == kvr::test::kNoUnprivilegedUser)
    GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(failed, 0);
}

TEST_F(RecordFilesTest, FaultServiceFailsTheChosenCallOnly) {
  FaultRecordFiles faults(SystemRecordFiles());
  ScopedRecordFiles use(faults);
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(3);
  faults.FailNth(FaultRecordFiles::Op::kWrite, 2, 42);
  EXPECT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(recfile_write(1, 1, 128, 1, r.data()), 42);
  EXPECT_EQ(recfile_write(1, 1, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(faults.Calls(FaultRecordFiles::Op::kWrite), 3);
  faults.FailNth(FaultRecordFiles::Op::kAny, 1, 17, /*sticky=*/true);
  EXPECT_EQ(recfile_read(1, 0, 128, 1, r.data()), 17);
  EXPECT_EQ(recfile_close(1), 17);
  faults.Reset();
  EXPECT_EQ(recfile_close(1), kRfOk);
}

// Records 0 to n - 1 of unit, read back through the service.
[[maybe_unused]] std::vector<int> Records(int unit, int n) {
  std::vector<int> back(static_cast<size_t>(n) * 128, -1);
  EXPECT_EQ(recfile_read(unit, 0, 128, n, back.data()), kRfOk);
  return back;
}

TEST_F(RecordFilesTest, GatheredRunsLandOneAfterAnother) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> a = Record(1), b(3 * 128), c = Record(3);
  for (size_t i = 0; i < b.size(); ++i) b[i] = 100 + static_cast<int>(i);
  const RecordRun runs[] = {{a.data(), 1}, {b.data(), 3}, {nullptr, 0},
                            {c.data(), 1}};
  int stored = -1;
  ASSERT_EQ(recfile_write_runs(1, 2, 128, runs, &stored), kRfOk);
  EXPECT_EQ(stored, 5);
  const std::vector<uint8_t> bytes = ReadFileBytes(p);
  ASSERT_EQ(bytes.size(), 7u * 512);
  EXPECT_EQ(kvr::test::RawWord(bytes, 1, 1), 0u);  // records 0 and 1: a hole
  EXPECT_EQ(kvr::test::RawWord(bytes, 3, 128), 1u);
  EXPECT_EQ(kvr::test::RawWord(bytes, 4, 1), 100u);
  EXPECT_EQ(kvr::test::RawWord(bytes, 6, 128), 100u + 3 * 128 - 1);
  EXPECT_EQ(kvr::test::RawWord(bytes, 7, 1), 3u);
  // A bad run, or a unit that is not open, moves nothing.
  const RecordRun bad[] = {{a.data(), 1}, {b.data(), -1}};
  EXPECT_EQ(recfile_write_runs(1, 0, 128, bad, &stored), kRfBadRequest);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(recfile_write_runs(9, 0, 128, runs, &stored), kRfUnitNotOpen);
  EXPECT_EQ(ReadFileBytes(p), bytes);
  recfile_close(1);
}

TEST_F(RecordFilesTest, AGatheredWriteCutShortTellsWhatIsStored) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of a process's files "
                  "to cut a transfer short with";
#else
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> a = Record(1), b(4 * 128, 2);
  const RecordRun runs[] = {{a.data(), 1}, {b.data(), 4}};
  // The file may not grow past 3 records: the transfer stops inside the
  // second run.
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 3 * 512;
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int stored = -1;
  const int status = recfile_write_runs(1, 0, 128, runs, &stored);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, kRfIoError);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(ReadFileBytes(p).size(), 3u * 512);
  const std::vector<int> back = Records(1, 3);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[3 * 128 - 1], 2);
  recfile_close(1);
#endif
}

TEST_F(RecordFilesTest, FaultServiceCountsEachGatheredRun) {
  FaultRecordFiles faults(SystemRecordFiles());
  ScopedRecordFiles use(faults);
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> a = Record(1), b(2 * 128, 2), c = Record(3);
  const RecordRun runs[] = {{a.data(), 1}, {b.data(), 2}, {c.data(), 1}};
  struct Case {
    int failing_run;  // 1-based; 0 none
    int stored;
    int blocks;  // blocks in the file afterwards
  };
  for (const Case& k : {Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 3, 3},
                        Case{0, 4, 4}}) {
    ASSERT_EQ(recfile_close(1), kRfOk);
    kvr::test::WriteFileBytes(p, {});
    ASSERT_EQ(recfile_open(1, p.c_str(), 1, 128), kRfOk);
    faults.Reset();
    if (k.failing_run > 0) faults.FailNth(FaultRecordFiles::Op::kWrite,
                                          k.failing_run, 42);
    int stored = -1;
    EXPECT_EQ(recfile_write_runs(1, 0, 128, runs, &stored),
              k.failing_run > 0 ? 42 : kRfOk);
    EXPECT_EQ(stored, k.stored) << k.failing_run;
    EXPECT_EQ(faults.Calls(FaultRecordFiles::Op::kWrite),
              k.failing_run > 0 ? k.failing_run : 3);
    EXPECT_EQ(ReadFileBytes(p).size(), 512u * k.blocks) << k.failing_run;
  }
  recfile_close(1);
}

TEST_F(RecordFilesTest, ReadsSeeEveryWriteWhereverTheFileEnds) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r(128), back(128);
  // Past a mapping's first extent: every record reads back as written.
  constexpr int kRecords = 2 * 2048 + 5;
  for (int i = 0; i < kRecords; ++i) {
    r.assign(128, i);
    ASSERT_EQ(recfile_write(1, i, 128, 1, r.data()), kRfOk);
    ASSERT_EQ(recfile_read(1, i, 128, 1, back.data()), kRfOk);
    ASSERT_EQ(back, r) << i;
    ASSERT_EQ(recfile_read(1, i + 1, 128, 1, back.data()), kRfPastEnd) << i;
  }
  // A program that takes no lock writes a record and grows the file; the
  // first unit sees both at once.
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  r.assign(128, -7);
  {
    std::fstream other(p, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(other.is_open());
    other.seekp(3 * 512);
    other.write(reinterpret_cast<const char*>(r.data()), 512);
    other.seekp(std::streamoff{kRecords + 1} * 512);
    other.write(reinterpret_cast<const char*>(r.data()), 512);
    other.close();
    ASSERT_FALSE(other.fail());
  }
  ASSERT_EQ(recfile_read(1, 3, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back, r);
  ASSERT_EQ(recfile_read(1, kRecords + 1, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back, r);
  ASSERT_EQ(recfile_read(1, kRecords, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back, Record(0));
  // Extending from the first unit's view never shortens the file.
  std::vector<int> zero = Record(0);
  ASSERT_EQ(recfile_extend(zero.data(), 1, kRecords - 1, 128, 2), kRfOk);
  EXPECT_EQ(ReadFileBytes(p).size(), 512u * (kRecords + 2));
  ASSERT_EQ(recfile_read(2, kRecords + 1, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back, r);
  recfile_close(2);
  recfile_close(1);
}

#ifdef _WIN32
constexpr char kLockVariable[] = "KVR_RECORD_FILES_LOCK";

// Another process on Windows: this program started again, which takes the
// lock of the kind that its job names ("kind path") on the file, says so,
// and holds it until killed.
TEST(RecordFilesLockChild, HoldsALock) {
  void* sink = nullptr;
  std::string job;
  if (!kvr::test::ChildTest::Job(kLockVariable, &sink, &job)) {
    GTEST_SKIP() << "the other process of RecordFilesTest, run only when "
                    "that test starts it";
  }
  const int kind = job[0] == '2' ? kLockWriting : kLockReading;
  const std::string path = job.substr(2);
  const char c = recfile_open(9, path.c_str(), 1, 128) == kRfOk &&
                 recfile_lock(9, kind) == kRfOk;
  kvr::test::ChildTest::Send(sink, &c, 1);
  for (;;) Sleep(60000);
}

// Starts the other process with the lock of kind on the file at p.
bool HoldInAnotherProcess(kvr::test::ChildTest& child, int kind,
                          const std::string& p) {
  char c = 0;
  return child.Start("RecordFilesLockChild.HoldsALock", kLockVariable,
                     std::to_string(kind) + " " + p) &&
         child.Read(&c, 1) && c == 1;
}
#endif

// One writer at a time: the first write of an open file takes its writing
// lock, and any other open of the file (this process's or another's) that
// asks for it is refused until the writer closes the file or dies.  Readers
// take their lock beside any writer's.
TEST_F(RecordFilesTest, OneWriterAtATime) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(1);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  EXPECT_EQ(recfile_lock(2, kLockReading), kRfOk);
  EXPECT_EQ(recfile_lock(2, kLockWriting), kRfLocked);
  EXPECT_EQ(recfile_write(2, 1, 128, 1, r.data()), kRfLocked);
  EXPECT_EQ(recfile_extend(r.data(), 2, 1, 128, 1), kRfLocked);
  EXPECT_EQ(ReadFileBytes(p).size(), 512u);
  ASSERT_EQ(recfile_read(2, 0, 128, 1, r.data()), kRfOk);
  // Another process is refused as well; the reader's lock keeps nobody
  // out.
#ifdef _WIN32
  // Windows locks belong to the open: one more open here meets them as
  // another process's does.
  const auto in_child = [&](int kind) {
    if (recfile_open(9, p.c_str(), 1, 128) != kRfOk) return 100;
    const int st = recfile_lock(9, kind);
    recfile_close(9);
    return st;
  };
#else
  const auto in_child = [&](int kind) {
    const pid_t child = fork();
    if (child == 0) {
      CloseAllSystemFiles();
      if (recfile_open(9, p.c_str(), 1, 128) != kRfOk) _exit(100);
      _exit(recfile_lock(9, kind));
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  };
#endif
  EXPECT_EQ(in_child(kLockWriting), kRfLocked);
  EXPECT_EQ(in_child(kLockReading), kRfOk);
  recfile_close(1);
  EXPECT_EQ(in_child(kLockWriting), kRfOk);
  EXPECT_EQ(recfile_write(2, 1, 128, 1, r.data()), kRfOk);
  EXPECT_EQ(in_child(kLockWriting), kRfLocked);
  recfile_close(2);
  // A writer that is killed holds nothing after its death.
#ifdef _WIN32
  {
    kvr::test::ChildTest writer;
    ASSERT_TRUE(HoldInAnotherProcess(writer, kLockWriting, p));
    EXPECT_EQ(in_child(kLockWriting), kRfLocked);
  }  // killed
  EXPECT_EQ(in_child(kLockWriting), kRfOk);
#else
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    CloseAllSystemFiles();
    char c = 0;
    if (recfile_open(9, p.c_str(), 1, 128) == kRfOk &&
        recfile_lock(9, kLockWriting) == kRfOk) {
      c = 1;
    }
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  EXPECT_EQ(in_child(kLockWriting), kRfLocked);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(in_child(kLockWriting), kRfOk);
  close(ready[0]);
  close(ready[1]);
#endif
}

// The probe for readers sees the reading lock of every other open of the
// file, in this process and in another, while it is held; the probing
// open's own lock, and a writer's, are no reader.
TEST_F(RecordFilesTest, TheProbeForReadersSeesEveryOtherOpensReadingLock) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(1);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  EXPECT_FALSE(recfile_reader_elsewhere(1));
  ASSERT_EQ(recfile_lock(1, kLockReading), kRfOk);
  EXPECT_FALSE(recfile_reader_elsewhere(1));
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  EXPECT_FALSE(recfile_reader_elsewhere(1));  // opened, no lock yet
  ASSERT_EQ(recfile_lock(2, kLockReading), kRfOk);
  EXPECT_TRUE(recfile_reader_elsewhere(1));
  EXPECT_TRUE(recfile_reader_elsewhere(2));  // unit 1 holds one too
  ASSERT_EQ(recfile_close(2), kRfOk);
  EXPECT_FALSE(recfile_reader_elsewhere(1));
  EXPECT_FALSE(recfile_reader_elsewhere(3));  // no such unit
  // A reader in another process, until it dies.
#ifdef _WIN32
  {
    kvr::test::ChildTest reader;
    ASSERT_TRUE(HoldInAnotherProcess(reader, kLockReading, p));
    EXPECT_TRUE(recfile_reader_elsewhere(1));
  }  // killed
  EXPECT_FALSE(recfile_reader_elsewhere(1));
#else
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    CloseAllSystemFiles();
    char c = 0;
    if (recfile_open(9, p.c_str(), 1, 128) == kRfOk &&
        recfile_lock(9, kLockReading) == kRfOk) {
      c = 1;
    }
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  EXPECT_TRUE(recfile_reader_elsewhere(1));
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  EXPECT_FALSE(recfile_reader_elsewhere(1));
  close(ready[0]);
  close(ready[1]);
#endif
  recfile_close(1);
}

// Another process shortens a file that this one has open and has read
// through its mapping: reads of the bytes it lost end with the past-the-end
// status instead of a bus error, and what the file still holds reads as
// before, again and again.
TEST_F(RecordFilesTest, AFileShortenedByAnotherProcessReadsAsPastItsEnd) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  constexpr int kRecords = 3000;  // past one page of the mapping
  std::vector<int> all(128 * kRecords);
  for (int i = 0; i < kRecords; ++i) {
    std::fill_n(all.begin() + 128 * i, 128, i);
  }
  ASSERT_EQ(recfile_write(1, 0, 128, kRecords, all.data()), kRfOk);
  std::vector<int> back(128 * kRecords);
  // Read record by record, twice over, so that the file is read through
  // its mapping.
  for (int i = 0; i < 2 * kRecords; ++i) {
    ASSERT_EQ(recfile_read(1, i % kRecords, 128, 1, back.data()), kRfOk);
  }
  ASSERT_EQ(recfile_read(1, 0, 128, kRecords, back.data()), kRfOk);
#ifdef _WIN32
  // Nothing maps the file on Windows: cutting it through another open here
  // is what another process's cut is.
  std::filesystem::resize_file(p, 3 * 512);
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(p.c_str(), 3 * 512) == 0 ? 0 : 1);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
#endif
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(recfile_read(1, 2000, 128, 1, back.data()), kRfPastEnd);
    EXPECT_EQ(recfile_read(1, 0, 128, kRecords, back.data()), kRfPastEnd);
    ASSERT_EQ(recfile_read(1, 2, 128, 1, back.data()), kRfOk);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[127], 2);
  }
  recfile_close(1);
}

// Advice changes how a file is read, never what a read gives: scattered
// runs, a record another open writes afterwards, and the end of a file
// another program shortens.
TEST_F(RecordFilesTest, AdvisedReadsGiveWhatTheFileHolds) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  constexpr int kRecords = 3000;
  std::vector<int> all(128 * kRecords);
  for (int i = 0; i < kRecords; ++i) std::fill_n(all.begin() + 128 * i, 128, i);
  ASSERT_EQ(recfile_write(1, 0, 128, kRecords, all.data()), kRfOk);
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  EXPECT_EQ(recfile_advise(2, 99), kRfBadRequest);
  EXPECT_EQ(recfile_advise(3, kAdviseScatteredReads), kRfUnitNotOpen);
  ASSERT_EQ(recfile_advise(2, kAdviseScatteredReads), kRfOk);
  std::vector<int> back(256);
  for (int rec : {0, 7, 1999, kRecords - 2}) {
    ASSERT_EQ(recfile_read(2, rec, 128, 2, back.data()), kRfOk);
    EXPECT_EQ(back[0], rec);
    EXPECT_EQ(back[255], rec + 1);
  }
  std::vector<int> r = Record(-7);
  ASSERT_EQ(recfile_write(1, 5, 128, 1, r.data()), kRfOk);
  ASSERT_EQ(recfile_read(2, 5, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back[127], -7);
  EXPECT_EQ(recfile_read(2, kRecords - 1, 128, 2, back.data()), kRfPastEnd);
  std::filesystem::resize_file(p, 3 * 512);
  EXPECT_EQ(recfile_read(2, 2000, 128, 1, back.data()), kRfPastEnd);
  ASSERT_EQ(recfile_read(2, 2, 128, 1, back.data()), kRfOk);
  EXPECT_EQ(back[0], 2);
  recfile_close(2);
  recfile_close(1);
}

// Reads made together give, read by read, the bytes and statuses of Reads
// made one at a time: reads in order and out of it, repeated and
// overlapping ones, gaps narrow and wide, more reads than one transfer can
// gather, empty ones, refused ones, and reads past the end of a file that
// another process has cut short, on a mapped file and on one read with
// system calls only.
TEST_F(RecordFilesTest, ReadsMadeTogetherGiveWhatEachReadGives) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  constexpr int kRecords = 3000;
  std::vector<int> all(128 * kRecords);
  for (int i = 0; i < 128 * kRecords; ++i) all[i] = i;
  ASSERT_EQ(recfile_write(1, 0, 128, kRecords, all.data()), kRfOk);
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  ASSERT_EQ(recfile_advise(2, kAdviseScatteredReads), kRfOk);
  std::vector<int> back(128 * kRecords);
  for (int i = 0; i < 2 * kRecords; ++i) {  // unit 1 reads through its mapping
    ASSERT_EQ(recfile_read(1, i % kRecords, 128, 1, back.data()), kRfOk);
  }
  struct Want {
    int rec0;
    int nrec;
  };
  std::vector<std::vector<Want>> cases = {
      {{3, 2}, {5, 2}, {7, 2}, {9, 2}},                // adjoining
      {{100, 2}, {103, 2}, {140, 2}, {141, 1}},        // gaps, a wide one
      {{900, 2}, {10, 2}, {500, 2}, {10, 2}, {11, 2}},  // out of order
      {{4, 0}, {-1, 2}, {8, 1}, {2998, 2}, {2999, 1}, {5000, 2}},
  };
  std::vector<Want> many;  // more than one transfer gathers
  for (int r = 2990; r >= 0; r -= 2) many.push_back({r, 1});
  cases.push_back(many);
  const auto check = [&](const std::vector<Want>& wants) {
    for (int unit : {1, 2}) {
      SCOPED_TRACE(unit);
      std::vector<std::vector<int>> got(wants.size());
      std::vector<RecordRead> reads;
      for (size_t i = 0; i < wants.size(); ++i) {
        got[i].assign(128 * std::max(wants[i].nrec, 1), -1);
        reads.push_back({wants[i].rec0, wants[i].nrec, got[i].data(), 99});
      }
      recfile_read_many(unit, 128, reads);
      for (size_t i = 0; i < wants.size(); ++i) {
        SCOPED_TRACE(wants[i].rec0);
        std::vector<int> one(got[i].size(), -1);
        const int st =
            recfile_read(unit, wants[i].rec0, 128, wants[i].nrec, one.data());
        ASSERT_EQ(reads[i].status, st);
        if (st == kRfOk) {
          EXPECT_EQ(got[i], one);
        }
      }
    }
  };
  for (const auto& wants : cases) check(wants);
#ifdef _WIN32
  std::filesystem::resize_file(p, 2500 * 512 + 100);
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(p.c_str(), 2500 * 512 + 100) == 0 ? 0 : 1);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
#endif
  for (const auto& wants : cases) check(wants);
  std::vector<RecordRead> none = {{0, 1, back.data(), 99}};
  recfile_read_many(3, 128, none);
  EXPECT_EQ(none[0].status, kRfUnitNotOpen);
  recfile_close(2);
  recfile_close(1);
}

// Small writes well inside a file open for writing are stores into its
// mapping.  They are in the file for every other open at once, whatever the
// record's length; a write into a part of the file that another process has
// cut away lands in the file all the same (the service writes it again with
// pwrite, which grows the file as any write past the end does); and closing
// the file sets its modification time, which stores move only now and then.
#ifndef _WIN32
TEST_F(RecordFilesTest, WritesInsideTheFileReachEveryOpenAtOnce) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  constexpr int kRecords = 64;  // several pages
  std::vector<int> all(128 * kRecords, 1);
  ASSERT_EQ(recfile_write(1, 0, 128, kRecords, all.data()), kRfOk);
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  std::vector<int> back(128 * 4);
  const int fd = open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // One record, three records in a gathered write, and an odd record length
  // (a word-aligned store that is not block-aligned).
  for (const int rec : {0, 1, 9, 40}) {
    const std::vector<int> r = Record(100 + rec);
    ASSERT_EQ(recfile_write(1, rec, 128, 1, r.data()), kRfOk);
    std::vector<int> disk(128);
    ASSERT_EQ(pread(fd, disk.data(), 512, off_t{rec} * 512), 512);
    EXPECT_EQ(disk, r) << rec;
    ASSERT_EQ(recfile_read(2, rec, 128, 1, back.data()), kRfOk);
    EXPECT_TRUE(std::equal(r.begin(), r.end(), back.begin())) << rec;
  }
  const std::vector<int> a = Record(7), b = Record(8), c = Record(9);
  const RecordRun runs[] = {{a.data(), 1}, {b.data(), 1}, {c.data(), 1}};
  int stored = -1;
  ASSERT_EQ(recfile_write_runs(1, 20, 128, runs, &stored), kRfOk);
  EXPECT_EQ(stored, 3);
  ASSERT_EQ(recfile_read(2, 20, 128, 3, back.data()), kRfOk);
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[128], 8);
  EXPECT_EQ(back[256 + 127], 9);
  const std::vector<int> odd(33, -3);
  ASSERT_EQ(recfile_write(1, 5, 33, 1, odd.data()), kRfOk);
  std::vector<int> odd_back(33);
  ASSERT_EQ(pread(fd, odd_back.data(), 132, 5 * 132), 132);
  EXPECT_EQ(odd_back, odd);
  close(fd);
  recfile_close(2);

  // Cut away by another process: the write is in the file all the same.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(p.c_str(), 2 * 512) == 0 ? 0 : 1);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  const std::vector<int> late = Record(-9);
  ASSERT_EQ(recfile_write(1, 30, 128, 1, late.data()), kRfOk);
  const auto bytes = ReadFileBytes(p);
  ASSERT_EQ(bytes.size(), 31u * 512);
  std::vector<int> tail(128);
  std::memcpy(tail.data(), bytes.data() + 30 * 512, 512);
  EXPECT_EQ(tail, late);

  // The modification time moves at close, also when the stores since it
  // was last set fell on pages already written through the mapping.
  ASSERT_EQ(recfile_write(1, 1, 128, 1, all.data()), kRfOk);
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old_times, 0), 0);
  ASSERT_EQ(recfile_write(1, 1, 128, 1, late.data()), kRfOk);
  ASSERT_EQ(recfile_close(1), kRfOk);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
}

// A bus error that no guarded copy raised still goes to the handler that
// was there before (the default action, or a sanitizer's, which aborts) and
// ends the process.
TEST_F(RecordFilesTest, OtherBusErrorsKeepTheirDefaultAction) {
  const std::string p = Path("f.afu");
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> r = Record(5);
  ASSERT_EQ(recfile_write(1, 0, 128, 1, r.data()), kRfOk);
  ASSERT_EQ(recfile_read(1, 0, 128, 1, r.data()), kRfOk);  // handler set
  recfile_close(1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    raise(SIGBUS);
    _exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFSIGNALED(wstatus));
}
#endif  // Windows keeps no mappings to store into or to fault.

// Records read ahead serve the reads that follow once each, in ascending
// order, and never a read after anything that may have changed them: a
// write or extension through any unit, a consistency probe, or a read
// elsewhere.  The record read ahead is changed behind the service's back (as
// another process would change it) before each of those.
TEST_F(RecordFilesTest, RecordsReadAheadNeverOutliveAChange) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows service holds no records read ahead: each "
                  "read is a ReadFile of its own";
#else
  const std::string p = Path("f.afu");
  constexpr int kRecords = 40;
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> all(128 * kRecords);
  for (int i = 0; i < kRecords; ++i) std::fill_n(all.begin() + 128 * i, 128, i);
  ASSERT_EQ(recfile_write(1, 0, 128, kRecords, all.data()), kRfOk);
  const int other = ::open(p.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct Case {
    const char* name;
    void (*between)();
    int expected;  // what record 13 then reads: 13 held, -13 the file's
  };
  const Case cases[] = {
      {"nothing", [] {}, 13},
      {"reading the records before it", [] {
         std::vector<int> b(256);
         ASSERT_EQ(recfile_read(2, 11, 128, 2, b.data()), kRfOk);
       }, 13},
      {"the change token", [] { recfile_change_token(2); }, -13},
      {"the writer probe", [] { recfile_writer_elsewhere(2); }, -13},
      {"a write through another unit", [] {
         std::vector<int> r = Record(30);
         ASSERT_EQ(recfile_write(1, 30, 128, 1, r.data()), kRfOk);
       }, -13},
      {"an extension", [] {
         std::vector<int> r = Record(0);
         ASSERT_EQ(recfile_extend(r.data(), 1, kRecords, 128, 1), kRfOk);
       }, -13},
      {"a read elsewhere", [] {
         std::vector<int> b(128);
         ASSERT_EQ(recfile_read(2, 35, 128, 1, b.data()), kRfOk);
       }, -13},
      {"reading it once already", [] {
         std::vector<int> b(128);
         ASSERT_EQ(recfile_read(2, 13, 128, 1, b.data()), kRfOk);
         ASSERT_EQ(b[0], 13);
       }, -13},
      {"reading the record after it", [] {
         std::vector<int> b(128);
         ASSERT_EQ(recfile_read(2, 14, 128, 1, b.data()), kRfOk);
       }, -13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> r = Record(13);
    ASSERT_EQ(pwrite(other, r.data(), 512, 13 * 512), 512);
    ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
    // No mapping: every read that the held records do not serve is a pread.
    ASSERT_EQ(recfile_advise(2, kAdviseScatteredReads), kRfOk);
    std::vector<int> pair(256);
    ASSERT_EQ(recfile_read_ahead(2, 10, 128, 2, pair.data(), 8), kRfOk);
    EXPECT_EQ(pair[0], 10);
    EXPECT_EQ(pair[255], 11);
    r = Record(-13);
    ASSERT_EQ(pwrite(other, r.data(), 512, 13 * 512), 512);
    c.between();
    std::vector<int> back(128);
    ASSERT_EQ(recfile_read(2, 13, 128, 1, back.data()), kRfOk);
    EXPECT_EQ(back[0], c.expected);
    EXPECT_EQ(back[127], c.expected);
    ASSERT_EQ(recfile_close(2), kRfOk);
  }
  // Reading ahead stops at the end of the file; what was asked for must be
  // there.
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  std::vector<int> pair(256);
  EXPECT_EQ(recfile_read_ahead(2, kRecords - 1, 128, 2, pair.data(), 8),
            kRfOk);  // the extension above added a record of zeros
  EXPECT_EQ(recfile_read_ahead(2, kRecords, 128, 2, pair.data(), 8),
            kRfPastEnd);
  ::close(other);
  recfile_close(2);
  recfile_close(1);
#endif
}

// A settled change token changes with every later change of the file's
// bytes, whether written with a system call or stored through a mapping;
// a file changed a moment ago is not settled.
TEST_F(RecordFilesTest, ASettledTokenChangesWithEveryLaterChange) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows service calls no token settled, so readers "
                  "check the directory itself";
#else
  const std::string p = Path("f.afu");
  constexpr int kRecords = 3000;  // well past a page, so that small writes
                                  // inside it are stores into the mapping
  ASSERT_EQ(recfile_create(1, p.c_str(), 128), kRfOk);
  std::vector<int> all(128 * kRecords, 1);
  ASSERT_EQ(recfile_write(1, 0, 128, kRecords, all.data()), kRfOk);
  ASSERT_EQ(recfile_close(1), kRfOk);
  bool settled = true;
  ASSERT_EQ(recfile_open(2, p.c_str(), 1, 128), kRfOk);
  recfile_settled_change_token(2, &settled);
  EXPECT_FALSE(settled);
  struct Write {
    const char* name;
    int rec0;
    int nrec;
  };
  const Write writes[] = {{"inside the file", 7, 1},
                          {"past its end", kRecords, 1},
                          {"many records", 100, 40}};
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    // Settled: the file's modification time a minute back.
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    ASSERT_EQ(recfile_open(1, p.c_str(), 5, 128), kRfOk);
    const long long before = recfile_settled_change_token(2, &settled);
    EXPECT_TRUE(settled);
    std::vector<int> r(128 * w.nrec, w.rec0 + 5);
    ASSERT_EQ(recfile_write(1, w.rec0, 128, w.nrec, r.data()), kRfOk);
    EXPECT_NE(recfile_settled_change_token(2, &settled), before);
    EXPECT_FALSE(settled);
    ASSERT_EQ(recfile_close(1), kRfOk);
  }
  recfile_close(2);
#endif
}

// Runs whose byte offset or length cannot be a 64-bit offset are refused
// before their products are formed, whatever the words that asked for them.
TEST(RecordSpanTest, RunsBeyondA64BitOffsetAreRefused) {
  struct Case {
    int rec0, reclen, nrec;
    bool ok;
    int64_t off, len;
  };
  const Case cases[] = {
      {0, 128, 0, true, 0, 0},
      {3, 128, 2, true, 1536, 1024},
      {INT_MAX, 128, INT_MAX, true, int64_t{INT_MAX} * 512,
       int64_t{INT_MAX} * 512},
      {INT_MAX, INT_MAX, 1, false, 0, 0},
      {1, INT_MAX, INT_MAX, false, 0, 0},
      {INT_MAX, 1 << 30, 2, false, 0, 0},
      {-1, 128, 1, false, 0, 0},
      {0, 0, 1, false, 0, 0},
      {0, 128, -1, false, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t off = -1, len = -1;
    EXPECT_EQ(RecordSpan(c.rec0, c.reclen, c.nrec, &off, &len), c.ok)
        << c.rec0 << " " << c.reclen << " " << c.nrec;
    if (c.ok) {
      EXPECT_EQ(off, c.off);
      EXPECT_EQ(len, c.len);
    }
  }
}

}  // namespace
}  // namespace kvr::host
