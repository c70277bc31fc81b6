// A reader beside a writer of the same file: the reader's directory image
// follows what the writer commits (no stale rows, no failure for a
// directory larger than the image), and a record that the writer deleted
// reads as not found.  Once in one process, under two units, and once with
// the writer in another process, bounded in time.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "kvrlib.h"
#include "host/record_files.h"
#include "testing/fault_record_files.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace kvr::test {
namespace {

constexpr int kWriter = 41;
constexpr int kReader = 42;

// Reads record number as a careful reader beside a writer does: the
// lookup, the header pair, the values, and the header pair again.  When the
// header changed between the two reads (the writer deleted the record and
// gave its blocks to another meanwhile) the record is looked up afresh.
// Returns the status of the last try: 0, or -6 when the record is gone.
int CarefulRead(int unit, int number, StoredRecord& r, int* retries) {
  for (int tries = 0; tries < 50; ++tries) {
    const int st = ReadStored(unit, number, r);
    if (st != 0) return st;
    int status = 0;
    const int first = FirstBlockOf(unit, number, &status);
    if (status != 0) return status;
    Block again{}, text{};
    int u = unit, fb = first;
    kvrfuh(&u, &fb, again.data(), text.data(), &status);
    if (status != 0) return status;
    if (again == r.header && text == r.text &&
        W(again.data(), 1) == number) {
      return 0;
    }
    ++*retries;
  }
  return -1;
}

class ConcurrentReaderTest : public LibraryTest {
 protected:
  // The reader's listing: numbers of the rows and the header's count.
  std::vector<int> Listing(int unit, int* header_count) {
    int ft = 1, u = unit, range[2] = {0, 0}, count = 0, words = 0, st = 0;
    std::vector<int> rows(8 * 5000);
    kvrdir(&ft, &u, range, &count, &words, rows.data(), &st);
    EXPECT_EQ(st, 0);
    int n = 0, codes[1] = {4056}, one = 1;
    kvrrfi(&one, codes, &u, &n, &st);
    *header_count = n;
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(rows[8 * i]);
    return numbers;
  }
};

TEST_F(ConcurrentReaderTest, TheReaderFollowsTheWriter) {
  const std::string p = Path("f.afu");
  int ft = 1, w = kWriter, r = kReader, st = 0;
  kvropn(&ft, &w, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  int number = 0;
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(WriteRecipe(kWriter, {40, 1, i, float(i * 1000)}, number), 0);
  }
  kvropo(&ft, &r, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  int count = 0;
  EXPECT_EQ(Listing(kReader, &count).size(), 5u);
  StoredRecord back;
  ASSERT_EQ(ReadStored(kReader, 5, back), 0);  // directory loaded
  // The writer's directory grows far beyond the reader's image.
  for (int i = 6; i <= 400; ++i) {
    ASSERT_EQ(WriteRecipe(kWriter, {40, 1, i, float(i * 1000)}, number), 0);
  }
  ASSERT_EQ(ReadStored(kReader, 390, back), 0);
  EXPECT_EQ(back.values, RecipeData({40, 1, 390, 390000.0f}));
  std::vector<int> numbers = Listing(kReader, &count);
  EXPECT_EQ(numbers.size(), 400u);
  EXPECT_EQ(count, 400);
  // A record the writer deletes is not found by the reader any more.
  int kind = 1, op = 4, mode = 1, blocks = 0, n = 7, key[5] = {}, loc[2] = {};
  Block h{};
  diracc(&ft, &w, &kind, &op, &mode, &blocks, &n, key, loc, h.data(), nullptr,
         &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ReadStored(kReader, 7, back), -6);
  numbers = Listing(kReader, &count);
  EXPECT_EQ(numbers.size(), 399u);
  EXPECT_EQ(count, 399);
  kvrclo(&r, p.c_str(), &st);
  kvrclo(&w, p.c_str(), &st);
}

// A delete and an add into the freed blocks within one tick of the stamp
// and of the file's times leave every header word as it was; the reader
// still follows, by the directory blocks themselves while a writer holds
// the file.  The writer hands the freed blocks out as it does where it
// cannot see the reader (a file system without locks).
TEST_F(ConcurrentReaderTest, ADeleteAndAnAddWithinOneTick) {
  const std::string p = Path("f.afu");
  int ft = 1, w = kWriter, r = kReader, st = 0, number = 0;
  kvropn(&ft, &w, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(WriteRecipe(kWriter, {40, 1, i, float(i * 1000)}, number), 0);
  }
  kvropo(&ft, &r, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  int count = 0;
  ASSERT_EQ(Listing(kReader, &count).size(), 10u);  // the image is loaded
  int at = 0;
  const int freed = FirstBlockOf(kWriter, 5, &at);
  int kind = 1, op = 4, mode = 1, blocks = 0, n = 5, key[5] = {}, loc[2] = {};
  Block h{};
  diracc(&ft, &w, &kind, &op, &mode, &blocks, &n, key, loc, h.data(), nullptr,
         &st);
  ASSERT_EQ(st, 0);
  {
    host::FaultRecordFiles unseen(host::SystemRecordFiles());
    host::ScopedRecordFiles scoped(unseen);
    unseen.AnswerReaderElsewhere(false);
    ASSERT_EQ(WriteRecipe(kWriter, {40, 1, 11, 11000.0f}, number), 0);
  }
  ASSERT_EQ(number, 11);
  EXPECT_EQ(FirstBlockOf(kWriter, 11, &at), freed)
      << "the freed blocks of record 5 were not taken";
  StoredRecord back;
  EXPECT_EQ(ReadStored(kReader, 5, back), -6);
  ASSERT_EQ(ReadStored(kReader, 11, back), 0);
  EXPECT_EQ(back.values, RecipeData({40, 1, 11, 11000.0f}));
  const std::vector<int> numbers = Listing(kReader, &count);
  EXPECT_EQ(numbers.size(), 10u);
  EXPECT_EQ(numbers.back(), 11);
  kvrclo(&r, p.c_str(), &st);
  kvrclo(&w, p.c_str(), &st);
}

// The writer of the test below, in its own process: adds records 2 to 600
// to the file and deletes every fifth one's third predecessor, having said
// whether it holds the file (1) or not (0).  Its exit status: 0 when all
// went well.
template <typename Say>
int WriteBesideTheReader(const std::string& p, Say say) {
  host::CloseAllSystemFiles();
  int ft = 1, w = kWriter, st = 0;
  kvropn(&ft, &w, p.c_str(), &st);
  const char c = st == -5 ? 1 : 0;
  if (!say(c)) return 1;
  for (int i = 2; i <= 600 && st == -5; ++i) {
    // So that the reader's rounds and the writes interleave.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    int n = 0;
    if (WriteRecipe(kWriter, {40, 1, i, float(i * 1000)}, n) != 0) return 2;
    if (i % 5 == 0) {  // delete an earlier one
      int kind = 1, op = 4, mode = 1, blocks = 0, d = i - 3, key[5] = {},
          loc[2] = {}, s = 0;
      Block h{};
      diracc(&ft, &w, &kind, &op, &mode, &blocks, &d, key, loc, h.data(),
             nullptr, &s);
      if (s != 0) return 3;
    }
  }
  kvrclo(&w, p.c_str(), &st);
  return 0;
}

#ifdef _WIN32
constexpr char kWriterVariable[] = "KVR_CONCURRENT_WRITER";

// The writer's side on Windows: runs as a test of its own in the started
// program.
TEST(ConcurrentWriterChild, WritesBesideTheReader) {
  void* sink = nullptr;
  std::string path;
  if (!ChildTest::Job(kWriterVariable, &sink, &path)) {
    GTEST_SKIP() << "the writer process of AReaderBesideAWriterInAnotherProcess, "
                    "run only when that test starts it";
  }
  kvrnci();
  std::exit(WriteBesideTheReader(
      path, [&](char c) { return ChildTest::Send(sink, &c, 1); }));
}
#endif

// The writer in a child process adds and deletes records for a while; the
// reader lists and reads all the time, carefully (CarefulRead).  Every
// listing holds records in use once each, no lookup fails for the image's
// size, and every record read is the record the writer wrote under its
// number, or not found.  While the reader holds the file the writer gives
// no deleted record's blocks to another, so the careful reader never finds
// a header changed under it and tries again.
TEST_F(ConcurrentReaderTest, AReaderBesideAWriterInAnotherProcess) {
  const std::string p = Path("f.afu");
  int ft = 1, w = kWriter, st = 0;
  kvropn(&ft, &w, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  int number = 0;
  ASSERT_EQ(WriteRecipe(kWriter, {40, 1, 1, 1000.0f}, number), 0);
  kvrclo(&w, p.c_str(), &st);
#ifdef _WIN32
  // This program started again (Windows has no fork) runs the writer.
  ChildTest child;
  ASSERT_TRUE(child.Start("ConcurrentWriterChild.WritesBesideTheReader",
                          kWriterVariable, p));
  char c = 0;
  ASSERT_TRUE(child.Read(&c, 1));
  ASSERT_EQ(c, 1);
  unsigned long code = 0;
  const auto writer_done = [&] { return child.Ended(&code); };
#else
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    _exit(WriteBesideTheReader(
        p, [&](char c) { return write(go[1], &c, 1) == 1; }));
  }
  char c = 0;
  ASSERT_EQ(read(go[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  const auto writer_done = [&] {
    return waitpid(child, nullptr, WNOHANG) == child;
  };
#endif
  int r = kReader;
  kvropo(&ft, &r, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int rounds = 0, reads = 0, gone = 0, retries = 0;
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    done = writer_done();
    int count = 0;
    const std::vector<int> numbers = Listing(kReader, &count);
    // Rows of records in use, each once (the writer may have changed the
    // count again by the time it is read, so it is not compared).
    for (size_t k = 1; k < numbers.size(); ++k) {
      ASSERT_GT(numbers[k], numbers[k - 1]);
    }
    if (!numbers.empty()) {
      ASSERT_GT(numbers.front(), 0);
    }
    for (size_t k = 0; k < numbers.size(); k += 7) {
      StoredRecord back;
      const int s = CarefulRead(kReader, numbers[k], back, &retries);
      ASSERT_TRUE(s == 0 || s == -6) << "status " << s;
      if (s == -6) {
        ++gone;
        continue;
      }
      ++reads;
      const int n = numbers[k];
      EXPECT_EQ(W(back.header.data(), 1), n);
      EXPECT_EQ(back.values, RecipeData({40, 1, n, float(n * 1000)})) << n;
    }
    ++rounds;
  }
  if (!done) {
#ifdef _WIN32
    child.Kill(&code);
#else
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
#endif
  }
  EXPECT_GT(rounds, 1);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(retries, 0);
  // Once the writer is done, the reader lists what it left: every record
  // it added and did not delete.
  if (done) {
    int count = 0;
    const std::vector<int> numbers = Listing(kReader, &count);
    EXPECT_EQ(static_cast<int>(numbers.size()), count);
    EXPECT_EQ(count, 600 - 120);  // one deleted for every fifth
    EXPECT_EQ(numbers.back(), 600);
  }
  kvrclo(&r, p.c_str(), &st);
#ifndef _WIN32
  close(go[0]);
  close(go[1]);
#endif
}

}  // namespace
}  // namespace kvr::test
