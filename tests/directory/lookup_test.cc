// Record lookup and directory listing on real files.
#include "directory/lookup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "testing/forwarding_record_files.h"
#include "testing/testing.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "tests/support/directory_files.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

using Op = host::FaultRecordFiles::Op;

constexpr int kUnit = 10;

class LookupTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host::SetFixedClock(1700000000);
    path_ = Path("l.afu");
    ASSERT_EQ(CreateKvrFile(kUnit, path_), 0);
  }
  // Adds record number with the given key and 2 blocks.
  void AddRecord(int number, int node1, int version) {
    DirCall c;
    c.op = 2;
    c.rn = number;
    c.bn = 2;
    c.Key(node1, "X+", 2, "Y+", version);
    ASSERT_EQ(c.Run(), 0) << number;
  }
  void Reopen() {
    ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
    ASSERT_EQ(OpenKvrFile(kUnit, path_), -5);
  }
  struct Loc {
    int st, rn, key[5], loc[2];
  };
  Loc Lookup(int lookup, int rn, int node1 = 0, int version = 0,
             int ft = 1, int unit = kUnit) {
    Loc r{};
    r.rn = rn;
    r.key[0] = node1;
    r.key[1] = Label("X+");
    r.key[2] = 2;
    r.key[3] = Label("Y+");
    r.key[4] = version;
    kvrloc(&ft, &unit, &lookup, &r.rn, r.key, r.loc, &r.st);
    return r;
  }
  struct List {
    int st = 99, count = -1, entry_words = -1;
    std::vector<int> rows;
    std::vector<int> Numbers() const {
      std::vector<int> n;
      for (int i = 0; i < count; ++i) n.push_back(rows[8 * i]);
      return n;
    }
  };
  // Lists into room for `room` rows followed by guard words.
  List Dir(int first, int last, int room) {
    List l;
    l.rows.assign(8 * (room + 4), -77);
    int ft = 1, unit = kUnit, range[2] = {first, last};
    kvrdir(&ft, &unit, range, &l.count, &l.entry_words, l.rows.data(), &l.st);
    for (size_t w = 8 * static_cast<size_t>(room); w < l.rows.size(); ++w)
      EXPECT_EQ(l.rows[w], -77) << "written beyond the room of " << room;
    return l;
  }

  std::string path_;
};

TEST_F(LookupTest, NextFreeNumber) {
  Loc empty = Lookup(0, 0);
  EXPECT_EQ(empty.st, 0);
  EXPECT_EQ(empty.rn, 1);
  AddRecord(5, 1, 1);
  AddRecord(41, 1, 2);
  AddRecord(7, 1, 3);
  Loc next = Lookup(0, 0);
  EXPECT_EQ(next.st, 0);
  EXPECT_EQ(next.rn, 42);
  EXPECT_EQ(next.loc[0], 6);  // record 41's place
}

TEST_F(LookupTest, FindByNumberAndByKey) {
  AddRecord(1, 3, 1);
  AddRecord(2, 3, 4);
  AddRecord(3, 3, 2);
  AddRecord(4, 5, 1);
  struct Case {
    int lookup, rn, node1, version;
    int st, want_rn, want_version, want_first;
  };
  const Case cases[] = {
      {1, 2, 0, 0, 0, 2, 4, 6},     // by number: the stored key comes back
      {1, 9, 0, 0, -6, 9, 0, 0},    // no such number
      {1, 0, 0, 0, -6, 0, 0, 0},    // number 0
      {2, 3, 3, 2, 0, 3, 2, 8},     // exact version
      {2, 0, 3, -1, 0, 2, 4, 6},    // highest version
      {2, 0, 3, -2, 0, 1, 1, 4},    // lowest version
      {2, 0, 3, 7, -6, 0, 7, 0},    // no such version
      {2, 0, 3, -3, -1, 0, -3, 0},  // versions below -2 are refused
      {3, 0, 0, 0, -1, 0, 0, 0},    // no such lookup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lookup << "/" << c.rn << "/"
                                    << c.version);
    Loc r = Lookup(c.lookup, c.rn, c.node1, c.version);
    EXPECT_EQ(r.st, c.st);
    EXPECT_EQ(r.rn, c.want_rn);
    EXPECT_EQ(r.key[4], c.want_version);
    if (c.st == 0) {
      EXPECT_EQ(r.loc[0], c.want_first);
      EXPECT_EQ(r.key[0], 3);
      EXPECT_EQ(r.key[2], 2);
    }
  }
  EXPECT_EQ(Lookup(1, 1, 0, 0, 4).st, -1);         // only function files
  EXPECT_EQ(Lookup(1, 1, 0, 0, 1, 77).st, -8);     // unit not open
}

TEST_F(LookupTest, ListingIsOrderedByNumber) {
  const List none = Dir(0, 0, 1);
  EXPECT_EQ(none.st, 0);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.entry_words, -1);  // unset for a file without records

  for (int n : {7, 3, 10, 1, 5, 9, 2, 8, 4, 6}) AddRecord(n, n, 1);
  const List all = Dir(0, 0, 10);
  EXPECT_EQ(all.st, 0);
  EXPECT_EQ(all.entry_words, 8);
  EXPECT_EQ(all.Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Each row is the directory entry: record 1 was added fourth, at block 10.
  EXPECT_EQ(all.rows[1], 10);
  EXPECT_EQ(all.rows[2], 2);
  EXPECT_EQ(all.rows[3], 1);
  EXPECT_EQ(all.rows[4], Label("X+"));

  EXPECT_EQ(Dir(3, 5, 3).Numbers(), (std::vector<int>{3, 4, 5}));
  ASSERT_EQ(DeleteNumber(kUnit, 4).st, 0);
  EXPECT_EQ(Dir(3, 5, 3).Numbers(), (std::vector<int>{3, 5}));
  EXPECT_EQ(Dir(0, 0, 9).count, 9);
  EXPECT_EQ(Dir(5, 3, 3).st, -1);
  EXPECT_EQ(Dir(-1, 3, 5).st, -1);
}

// A list sized from an earlier count stays within its rows when the
// directory has grown since (a writer elsewhere added records).
TEST_F(LookupTest, AListingNeverWritesPastTheCapacityGiven) {
  for (int n = 1; n <= 6; ++n) AddRecord(n, n, 1);
  for (const int range_first : {0, 2}) {
    std::vector<int> rows(8 * (3 + 4), -77);
    const int range[2] = {range_first, range_first == 0 ? 0 : 6};
    int count = -1, words = -1;
    ASSERT_EQ(ListDirectory(1, kUnit, range, count, words, rows.data(), 3), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rows[0], range_first == 0 ? 1 : 2);
    for (size_t w = 8 * 3; w < rows.size(); ++w) ASSERT_EQ(rows[w], -77) << w;
  }
}

TEST_F(LookupTest, ListingLoadsTheImageOnTheWay) {
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);
  Reopen();
  ASSERT_EQ(ImageLoaded(kUnit), 0);
  EXPECT_EQ(Dir(4, 6, 3).count, 3);
  EXPECT_EQ(ImageLoaded(kUnit), 0);  // a range does not fill it
  EXPECT_EQ(Dir(0, 0, 20).count, 20);
  EXPECT_EQ(ImageLoaded(kUnit), 1);
  host::FaultRecordFiles faults(host::CurrentRecordFiles());
  host::ScopedRecordFiles scoped(faults);
  EXPECT_EQ(FindNumber(kUnit, 17).st, 0);
  EXPECT_EQ(Dir(0, 0, 20).count, 20);
  EXPECT_EQ(faults.Calls(Op::kRead), 0);
}

TEST_F(LookupTest, ListingWithoutImageIsTheSame) {
  for (int n : {4, 19, 2, 17, 8, 1, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16,
                18})
    AddRecord(n, n, 1);
  const List with = Dir(0, 0, 19);
  DropImage(kUnit);
  const List without = Dir(0, 0, 19);
  EXPECT_EQ(without.st, 0);
  EXPECT_EQ(with.rows, without.rows);
}

TEST_F(LookupTest, ReadFailuresEndTheListing) {
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);
  Reopen();
  struct Case {
    int nth, count;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 15}}) {
    host::FaultRecordFiles faults(host::CurrentRecordFiles());
    host::ScopedRecordFiles scoped(faults);
    faults.FailNth(Op::kRead, c.nth, 4);
    const List l = Dir(0, 0, 20);
    EXPECT_EQ(l.st, 4) << c.nth;
    EXPECT_EQ(l.count, c.count) << c.nth;
    EXPECT_EQ(ImageLoaded(kUnit), 0);
  }
}

// A damaged directory never makes the listing write beyond the rows the
// caller provides for, nor walk a chain for ever.
TEST_F(LookupTest, DamagedDirectory) {
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);
  ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  SetFileWord(path_, 1, 126, 3);  // the header counts 3 records of 20
  SetFileWord(path_, 3, 9, 1);    // entry 2 now also numbered 1
  SetFileWord(path_, 3, 17, 1);   // and entry 3
  for (int image = 1; image >= 0; --image) {
    SCOPED_TRACE(image);
    ASSERT_EQ(OpenKvrFile(kUnit, path_), -5);
    if (!image) DropImage(kUnit);
    EXPECT_EQ(Dir(0, 0, 3).count, 3);
    EXPECT_EQ(Dir(1, 2, 2).count, 2);
    EXPECT_EQ(Dir(1, 1, 1).count, 1);
    ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  }
  const int second = FileWord(path_, 3, 128);
  ASSERT_EQ(second, 34);
  SetFileWord(path_, second, 128, 3);  // the last block points back
  for (int image = 1; image >= 0; --image) {
    SCOPED_TRACE(image);
    ASSERT_EQ(OpenKvrFile(kUnit, path_), -5);
    if (!image) DropImage(kUnit);
    const List l = Dir(0, 0, 3);
    EXPECT_EQ(l.st, 1);
    EXPECT_EQ(ImageLoaded(kUnit), 0);
    ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  }
}

// A record file service that hands a reader unit's next header reads out
// torn as another process's write in progress can leave them: the count of
// directory blocks already takes in a block that the chain does not reach
// yet.
class TornHeaders final : public host::ForwardingRecordFiles {
 public:
  TornHeaders(host::RecordFiles& base, int unit)
      : ForwardingRecordFiles(base), unit_(unit) {}
  int torn = 0;  // header reads still to tear; -1: every one

  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    const int st = base().Read(unit, rec0, reclen, nrec, buf);
    if (st == 0 && unit == unit_ && rec0 == 0 && torn != 0) {
      if (torn > 0) --torn;
      static_cast<int*>(buf)[128 - 1] += 1;
    }
    return st;
  }

 private:
  int unit_;
};

// A reader that reads a directory which does not hold together while
// another open holds the file for writing reads it again, a bounded number
// of times; without a writer, or when it stays broken, the failure is
// reported.  Lookups and listings alike.
TEST_F(LookupTest, AReaderReadsAgainWhatAWriterWasChanging) {
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);  // two directory blocks
  struct Case {
    const char* what;
    bool writer_open;
    int torn;
    int status;
  };
  const Case cases[] = {
      {"a change half made, writer open", true, 3, 0},
      // The image too small is grown, and the chain read is then broken.
      {"the same without a writer", false, 3, 1},
      {"a chain that stays broken", true, -1, 1},
  };
  constexpr int kReader = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.writer_open) {
      ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
    }
    int ft = 1, u = kReader, st = 0;
    kvropo(&ft, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    for (int run = 0; run < 4; ++run) {
      const bool listing = run % 2 == 1, image = run < 2;
      const int want = c.status;
      SCOPED_TRACE(listing ? "listing" : "next number");
      SCOPED_TRACE(image ? "an image with room for the chain only"
                         : "no image");
      // The next request reads the header and the whole chain.
      if (image) {
        ReplaceImage(kReader, 1, 2);
      } else if (run == 2) {
        DropImage(kReader);
      }
      TornHeaders service(host::CurrentRecordFiles(), kReader);
      host::ScopedRecordFiles scoped(service);
      service.torn = c.torn;
      if (listing) {
        std::vector<int> rows(8 * 20);
        int range[2] = {0, 0}, count = 0, words = 0;
        kvrdir(&ft, &u, range, &count, &words, rows.data(), &st);
        EXPECT_EQ(st, want);
        if (want == 0) {
          EXPECT_EQ(count, 20);
        }
      } else {
        Loc r = Lookup(0, 0, 0, 0, ft, kReader);
        EXPECT_EQ(r.st, want);
        if (want == 0) {
          EXPECT_EQ(r.rn, 21);
        }
      }
    }
    ASSERT_EQ(CloseKvrFile(kReader, path_), 0);
    if (!c.writer_open) {
      ASSERT_EQ(OpenKvrFile(kUnit, path_), -5);
    }
  }
}

// An add cut off between its directory block and its header leaves the
// header counting one record too few; listings list at most the count.
// The next add sets the count to what the directory holds, so that no
// listing leaves a record out from then on.
TEST_F(LookupTest, TheNextAddCountsWhatTheDirectoryHolds) {
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);
  ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  SetFileWord(path_, 1, 126, 19);  // record 20's header was not written
  ASSERT_EQ(OpenKvrFile(kUnit, path_), -5);
  EXPECT_EQ(Dir(0, 0, 19).count, 19);
  AddRecord(21, 21, 1);
  EXPECT_EQ(FileWord(path_, 1, 126), 21);
  const List all = Dir(0, 0, 21);
  EXPECT_EQ(all.st, 0);
  ASSERT_EQ(all.count, 21);
  EXPECT_EQ(all.Numbers().back(), 21);
}

// A header changed under a reader to count more directory blocks than the
// file holds asks for no memory: the reader's image is not grown, and its
// lookups fail.
TEST_F(LookupTest, AReaderGrowsNoImageForBlocksTheFileDoesNotHold) {
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);
  ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  constexpr int kReader = 11;
  int ft = 1, u = kReader, st = 0;
  kvropo(&ft, &u, path_.c_str(), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(Lookup(1, 17, 0, 0, ft, kReader).st, 0);
  const int capacity = ImageCapacity(kReader);
  SetFileWord(path_, 1, 127, 2000000);
  SetFileWord(path_, 1, 128, 1999990);
  EXPECT_NE(Lookup(1, 17, 0, 0, ft, kReader).st, 0);
  EXPECT_EQ(ImageCapacity(kReader), capacity);
  ASSERT_EQ(CloseKvrFile(kReader, path_), 0);
}

// Counts the reads and the writer probes that reach the file.
class CountingProbes : public host::ForwardingRecordFiles {
 public:
  using ForwardingRecordFiles::ForwardingRecordFiles;
  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    ++reads;
    return base().Read(unit, rec0, reclen, nrec, buf);
  }
  bool WriterElsewhere(int unit) override {
    ++writer_probes;
    return base().WriterElsewhere(unit);
  }
  int reads = 0;
  int writer_probes = 0;
};

// A reader of a file that nobody has changed for a while checks it with
// the file's change token alone, and still sees every change that a writer
// who comes afterwards makes: an add, and a delete followed by an add of
// the same number that leaves the header's counts as they were.
TEST_F(LookupTest, AReaderOfASettledFileSeesEveryLaterChange) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows service calls no file settled, so readers "
                  "check the directory itself";
#endif
  for (int n = 1; n <= 20; ++n) AddRecord(n, n, 1);
  ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  std::filesystem::last_write_time(
      path_, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
  constexpr int kReader = 11;
  int ft = 1, u = kReader, st = 0;
  kvropo(&ft, &u, path_.c_str(), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(Lookup(2, 0, 17, 1, ft, kReader).st, 0);
  ASSERT_EQ(Lookup(2, 0, 16, 1, ft, kReader).st, 0);
  {
    CountingProbes probes(host::CurrentRecordFiles());
    host::RecordFiles* before = host::SetRecordFiles(&probes);
    const int found = Lookup(2, 0, 18, 1, ft, kReader).st;
    host::SetRecordFiles(before);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(probes.reads, 0);
    EXPECT_EQ(probes.writer_probes, 0);
  }
  ASSERT_EQ(OpenKvrFile(kUnit, path_), -5);
  AddRecord(21, 21, 1);
  EXPECT_EQ(Lookup(2, 0, 21, 1, ft, kReader).st, 0);
  ASSERT_EQ(DeleteNumber(kUnit, 5).st, 0);
  AddRecord(5, 55, 1);
  EXPECT_NE(Lookup(2, 0, 5, 1, ft, kReader).st, 0);
  EXPECT_EQ(Lookup(2, 0, 55, 1, ft, kReader).st, 0);
  ASSERT_EQ(CloseKvrFile(kUnit, path_), 0);
  EXPECT_EQ(Lookup(2, 0, 55, 1, ft, kReader).st, 0);
  ASSERT_EQ(CloseKvrFile(kReader, path_), 0);
}

TEST(DirsrtTest, OrdersRowsByTheKeyColumn) {
  int rows[] = {5, 50, 2, 20, 9, 90, 1, 10};
  int n = 4, len = 2, key = 1, first = -1, last = -1;
  dirsrt(&n, &len, rows, &key, &first, &last);
  EXPECT_EQ(std::vector<int>(rows, rows + 8),
            (std::vector<int>{1, 10, 2, 20, 5, 50, 9, 90}));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 9);
  key = 2;
  dirsrt(&n, &len, rows, &key, &first, &last);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 90);
  n = 0;
  first = last = -1;
  dirsrt(&n, &len, rows, &key, &first, &last);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
}

}  // namespace
}  // namespace kvr::test
