// A reader beside a writer that is killed: in every round a child process
// opens the file for writing, adds records one a call and in batches and
// deletes some, and is killed with SIGKILL at a random moment, while the
// parent, under a unit opened for reading, lists the file and reads records
// all the time.  The reader must get nothing but records or "not found",
// and every record it read must, when the file is opened afresh after the
// kill, read back identical or be gone.  Every record's content follows
// from a tag stored in it, so a read that mixes two records, or catches one
// half written, shows itself.  While the reader holds the file the writer
// gives no deleted record's blocks to another record, so that no read, plain
// or careful (header, values, header again, lookup again; retried when they
// differ), meets another record's bytes.  The rounds go on in one file, so
// later writers, started while no reader holds it, reuse the space of
// records deleted before them.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <thread>
#else
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/state.h"
#include "testing/testing.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace kvr::test {
namespace {

constexpr int kWriterUnit = 61;
constexpr int kReaderUnit = 62;

bool UnderValgrind() {
#ifdef RUNNING_ON_VALGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

long EnvNumber(const char* name, long fallback, long most) {
  const char* s = std::getenv(name);
  if (s == nullptr) return fallback;
  const long n = std::strtol(s, nullptr, 10);
  return n > 0 && n <= most ? n : fallback;
}

// KVR_KILL_READER_SEED chooses the first seed (to repeat a failure),
// KVR_KILL_READER_SEEDS how many seeds run one after another (each a file
// of its own), KVR_KILL_READER_ROUNDS the kills in each.  The defaults are
// quick, and quicker still under valgrind.
unsigned FirstSeed() {
  return static_cast<unsigned>(EnvNumber("KVR_KILL_READER_SEED", 20261224, 1L << 30));
}
int Seeds() { return static_cast<int>(EnvNumber("KVR_KILL_READER_SEEDS", 1, 100000)); }
int Rounds() {
  return static_cast<int>(
      EnvNumber("KVR_KILL_READER_ROUNDS", UnderValgrind() ? 2 : 6, 10000));
}

// The longest a writer lives before it is killed, in microseconds.
constexpr int kMostLifeMicros = 60000;
// A writer that is never killed stops after this many operations.
constexpr int kMostOperations = 1500;
// The most values a record of this test holds, and room for them.
constexpr int kMostValues = 20 + 299;
constexpr int kValueRoom = 4 * kMostValues + 256;

// The record of a tag: one to three data blocks, both spacing codes, and
// values that start at the tag (below 2^24, so every value is exact).
RecordRecipe RecipeOfTag(int tag) {
  RecordRecipe s;
  s.values = 20 + (tag * 37) % 300;
  s.spacing = tag % 2;
  s.node = tag % 1000;
  s.seed = static_cast<float>(tag);
  return s;
}

int TagOf(int round, int op) { return round * 20000 + op; }

void FreshLibrary(int in_memory) {
  host::SetRecordFiles(nullptr);
  host::CloseAllSystemFiles();
  ResetLibraryForTests();
  kvrnci();
  *idmflg = in_memory;
}

void SleepMicros(int us) {
#ifdef _WIN32
  std::this_thread::sleep_for(std::chrono::microseconds(us));
#else
  timespec t{us / 1000000, (us % 1000000) * 1000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
#endif
}

// The numbers of the records in use, in order, and the listing's status.
std::vector<int> Listing(int unit, int* status) {
  int ft = 1, u = unit, range[2] = {0, 0}, count = 0, words = 0;
  std::vector<int> rows(8 * 20000);
  kvrdir(&ft, &u, range, &count, &words, rows.data(), status);
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(rows[8 * size_t(i)]);
  return numbers;
}

// Writes the records of tags first to first + n - 1 with one kvrfuwn.
int WriteBatch(int unit, int first, int n) {
  std::vector<RecordRecipe> recipes;
  for (int i = 0; i < n; ++i) recipes.push_back(RecipeOfTag(first + i));
  std::vector<int> numbers, statuses;
  return WriteRecipes(unit, recipes, numbers, statuses);
}

int Delete(int unit, int number) {
  int ft = 1, u = unit, kind = 1, op = 4, mode = 1, blocks = 0, n = number,
      key[5] = {}, loc[2] = {}, st = 0;
  Block h{};
  diracc(&ft, &u, &kind, &op, &mode, &blocks, &n, key, loc, h.data(), nullptr,
         &st);
  return st;
}

// The child: adds records, one a call or a few a call, and deletes one now
// and then (never the highest, whose number the next add would hand out
// again), until it is killed.  It writes a byte on ready once it holds the
// file.
#ifdef _WIN32
using ReadySink = void*;
bool SendReady(ReadySink sink, char ok) { return ChildTest::Send(sink, &ok, 1); }
#else
using ReadySink = int;
bool SendReady(ReadySink sink, char ok) { return write(sink, &ok, 1) == 1; }
#endif

[[noreturn]] void Writer(const std::string& path, ReadySink ready,
                         unsigned seed, int round) {
  FreshLibrary(round % 2);
  int ft = 1, u = kWriterUnit, st = 0;
  kvropn(&ft, &u, path.c_str(), &st);
  const char ok = OpenedStatus(st) ? 1 : 0;
  if (!SendReady(ready, ok) || ok == 0) _exit(2);
  std::vector<int> live = Listing(kWriterUnit, &st);
  if (st != 0) _exit(3);
  std::mt19937 random(seed * 131u + static_cast<unsigned>(round));
  for (int op = 0; op < kMostOperations;) {
    const unsigned what = random() % 8;
    if (what < 3 && live.size() > 4) {
      const size_t k = random() % (live.size() - 1);
      if (Delete(kWriterUnit, live[k]) != 0) _exit(4);
      live.erase(live.begin() + static_cast<long>(k));
      ++op;
    } else if (what == 3) {
      const int n = 1 + static_cast<int>(random() % 6);
      if (WriteBatch(kWriterUnit, TagOf(round, op), n) != 0) _exit(5);
      op += n;
      live = Listing(kWriterUnit, &st);
      if (st != 0) _exit(6);
    } else {
      int number = 0;
      if (WriteRecipe(kWriterUnit, RecipeOfTag(TagOf(round, op)), number) != 0)
        _exit(7);
      live.push_back(number);
      ++op;
    }
    SleepMicros(static_cast<int>(random() % 150));
  }
  kvrclo(&u, path.c_str(), &st);
  _exit(0);
}

#ifdef _WIN32
// The variable that makes this program the writer of one round: "seed
// round path", after the pipe's handle.
constexpr char kWriterVariable[] = "KVR_KILLED_WRITER_READER";

// The writer's side on Windows: runs as a test of its own in the started
// program.
TEST(KilledWriterReaderChild, WritesUntilKilled) {
  void* sink = nullptr;
  std::string job;
  if (!ChildTest::Job(kWriterVariable, &sink, &job)) {
    GTEST_SKIP() << "the writer process of KilledWriterReaderTest, run only "
                    "when that test starts it";
  }
  unsigned seed = 0;
  int round = 0, used = 0;
  ASSERT_EQ(std::sscanf(job.c_str(), "%u %d %n", &seed, &round, &used), 2);
  Writer(job.substr(static_cast<size_t>(used)), sink, seed, round);
}
#endif

// A record as read: the header pair, the header the values were read
// under, and the values.
struct Read {
  int first_block = 0;
  Block header{};
  Block text{};
  Block values_header{};
  std::vector<float> values;
};

// Reads the values of the record at first with kvrfuvn, bounded by the
// room given: a record that changes between the caller's header read and
// the values read cannot make the library write past the caller's array.
int ReadValues(int unit, int first, Read& r) {
  int u = unit, n = 1, f = first, cap = kValueRoom, offset = 0, done = 0,
      st = 0;
  r.values.assign(kValueRoom, 0.0f);
  kvrfuvn(&u, &n, &f, &cap, r.values.data(), &offset, r.values_header.data(),
          &done, &st);
  if (st != 0) return st;
  int dtype = W(r.values_header.data(), kRecDataType),
      spacing = W(r.values_header.data(), kRecSpacing),
      count = W(r.values_header.data(), kRecValueCount);
  const int words = ifmsiz(&dtype, &spacing, &count);
  r.values.resize(static_cast<size_t>(std::clamp(words, 0, kValueRoom)));
  return 0;
}

// Lookup, header pair and values of record number, as a plain reader
// does them, one after another.  Returns the first status that is not 0.
int PlainRead(int unit, int number, Read& r) {
  int st = 0;
  r.first_block = FirstBlockOf(unit, number, &st);
  if (st != 0) return st;
  int u = unit, first = r.first_block;
  kvrfuh(&u, &first, r.header.data(), r.text.data(), &st);
  if (st != 0) return st;
  return ReadValues(unit, r.first_block, r);
}

// Whether a read holds one record whole: the record its tag names.
bool Whole(const Read& r) {
  if (r.values.empty() || !(r.header == r.values_header)) return false;
  const float first = r.values[0];
  if (!(first >= 0 && first < 16777216.0f)) return false;
  const int tag = static_cast<int>(first);
  const RecordRecipe s = RecipeOfTag(tag);
  const int* h = r.header.data();
  return W(h, kRecValueCount) == s.values && W(h, kRecSpacing) == s.spacing &&
         W(h, kRecNode1) == s.node && r.values == RecipeData(s);
}

uint64_t Hash(const Read& r) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  add(r.header.data(), sizeof r.header);
  add(r.text.data(), sizeof r.text);
  add(r.values.data(), r.values.size() * sizeof(float));
  return h;
}

// What the reader saw of one record: the content of each read, and whether
// some read was not whole.
struct Seen {
  std::set<uint64_t> hashes;
  bool torn = false;
  int tag = -1;
};

struct Counts {
  long listings = 0, reads = 0, gone = 0, changed = 0, torn_plain = 0,
       careful = 0, careful_retries = 0, careful_unsettled = 0,
       careful_torn = 0, torn_headers_agreeing = 0;
};

class KilledWriterReaderTest : public LibraryTest {
 protected:
  void RunSeed(unsigned seed);
  void ReaderPass(std::mt19937& random);
  void Observe(int number, bool careful);
  void CarefulRead(int number);
  void ExpectSeenRecordsReadBack(const std::string& path);

  std::map<int, Seen> seen_;
  Counts counts_;
};

// One plain read of record number, recorded when its header is the
// record's own.
void KilledWriterReaderTest::Observe(int number, bool careful) {
  if (careful) return CarefulRead(number);
  Read r;
  const int st = PlainRead(kReaderUnit, number, r);
  ASSERT_TRUE(st == 0 || st == KVR_NO_RECORD)
      << "record " << number << ": status " << st;
  if (st == KVR_NO_RECORD) {
    ++counts_.gone;
    return;
  }
  if (W(r.header.data(), 1) != number) {
    // Its blocks hold another record now: the listing was older than a
    // delete and an add.  Looked up again, it is gone or elsewhere.
    ++counts_.changed;
    int again = 0;
    FirstBlockOf(kReaderUnit, number, &again);
    ASSERT_TRUE(again == 0 || again == KVR_NO_RECORD) << again;
    return;
  }
  ++counts_.reads;
  Seen& s = seen_[number];
  s.hashes.insert(Hash(r));
  if (!Whole(r)) {
    ++counts_.torn_plain;
    s.torn = true;
  } else {
    s.tag = static_cast<int>(r.values[0]);
  }
}

// Header, values, header again and the lookup again, until all agree (a
// few tries): what it accepts must be whole.
void KilledWriterReaderTest::CarefulRead(int number) {
  ++counts_.careful;
  for (int attempt = 0; attempt < 6; ++attempt) {
    Read r;
    int st = PlainRead(kReaderUnit, number, r);
    ASSERT_TRUE(st == 0 || st == KVR_NO_RECORD) << st;
    if (st == KVR_NO_RECORD) return;
    Block again{}, again_text{};
    int u = kReaderUnit, first = r.first_block;
    kvrfuh(&u, &first, again.data(), again_text.data(), &st);
    ASSERT_EQ(st, 0);
    const int still = FirstBlockOf(kReaderUnit, number, &st);
    ASSERT_TRUE(st == 0 || st == KVR_NO_RECORD) << st;
    const bool headers_agree = W(r.header.data(), 1) == number &&
                               r.header == r.values_header &&
                               r.header == again && r.text == again_text;
    // Header, values and header again can agree on a record whose values
    // another record's were overwriting: only the lookup tells.
    if (headers_agree && !Whole(r)) ++counts_.torn_headers_agreeing;
    if (st == KVR_NO_RECORD) return;
    if (headers_agree && still == r.first_block) {
      Seen& s = seen_[number];
      s.hashes.insert(Hash(r));
      if (!Whole(r)) {
        // Possible only for a record deleted meanwhile, whose delete and
        // the add that took its blocks fell in one second: the header then
        // shows neither, and the image stays as it was.
        ++counts_.careful_torn;
        s.torn = true;
      } else {
        s.tag = static_cast<int>(r.values[0]);
      }
      return;
    }
    ++counts_.careful_retries;
  }
  ++counts_.careful_unsettled;
}

void KilledWriterReaderTest::ReaderPass(std::mt19937& random) {
  int st = 0;
  const std::vector<int> numbers = Listing(kReaderUnit, &st);
  ASSERT_EQ(st, 0) << "listing";
  ++counts_.listings;
  for (size_t k = 1; k < numbers.size(); ++k) {
    ASSERT_GT(numbers[k], numbers[k - 1]);
  }
  if (numbers.empty()) return;
  ASSERT_GT(numbers.front(), 0);
  // Every record now and then, else a sixth of them.
  const size_t stride =
      random() % 4 == 0 ? 1 : std::max<size_t>(1, numbers.size() / 6);
  for (size_t k = random() % stride; k < numbers.size(); k += stride) {
    Observe(numbers[k], random() % 2 == 0);
    if (HasFatalFailure()) return;
  }
  // The newest records are where the writer is busy.
  Observe(numbers.back(), random() % 2 == 0);
}

// Opens the file afresh and reads every record the reader saw: it reads
// back as every read of it did, or it is gone.  A record read torn must be
// gone.
void KilledWriterReaderTest::ExpectSeenRecordsReadBack(
    const std::string& path) {
  FreshLibrary(0);
  int ft = 1, u = kReaderUnit, st = 0;
  kvropo(&ft, &u, path.c_str(), &st);
  ASSERT_EQ(st, 0) << "the file does not open";
  for (auto it = seen_.begin(); it != seen_.end();) {
    const int number = it->first;
    const Seen& s = it->second;
    Read r;
    st = PlainRead(kReaderUnit, number, r);
    if (st == KVR_NO_RECORD) {
      it = seen_.erase(it);  // deleted, and its number is not handed out again
      continue;
    }
    ASSERT_EQ(st, 0) << "record " << number;
    EXPECT_FALSE(s.torn) << "record " << number
                         << " was read torn and is still in the file";
    EXPECT_TRUE(Whole(r)) << "record " << number << " is not whole";
    EXPECT_EQ(s.hashes.size(), 1u)
        << "record " << number << " read differently " << s.hashes.size()
        << " times";
    EXPECT_EQ(s.hashes.count(Hash(r)), 1u)
        << "record " << number << " (tag " << s.tag << ") reads back "
        << "different (tag " << (r.values.empty() ? -1 : r.values[0]) << ")";
    it->second.hashes = {Hash(r)};
    ++it;
  }
  kvrclo(&u, path.c_str(), &st);
}

TEST_F(KilledWriterReaderTest, WhatTheReaderSawReadsBackAfterEveryKill) {
  for (int k = 0; k < Seeds(); ++k) {
    RunSeed(FirstSeed() + static_cast<unsigned>(k));
    if (HasFatalFailure()) return;
  }
  const Counts& c = counts_;
  std::printf(
      "listings %ld, reads %ld (torn %ld), gone %ld, changed %ld; careful "
      "%ld, retries %ld, unsettled %ld, torn %ld (headers agreeing %ld)\n",
      c.listings, c.reads, c.torn_plain, c.gone, c.changed, c.careful,
      c.careful_retries, c.careful_unsettled, c.careful_torn,
      c.torn_headers_agreeing);
  EXPECT_GT(c.reads, 0);
  // A record found reads as it was written, or as not found.
  EXPECT_EQ(c.torn_plain, 0);
  EXPECT_EQ(c.changed, 0);
  EXPECT_EQ(c.careful_torn, 0);
  EXPECT_EQ(c.torn_headers_agreeing, 0);
}

void KilledWriterReaderTest::RunSeed(unsigned seed) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> life(0, kMostLifeMicros);
  const std::string path = Path("reader" + std::to_string(seed) + ".afu");
  seen_.clear();

  // The file holds a few records before the first writer starts.
  FreshLibrary(0);
  int ft = 1, u = kWriterUnit, st = 0, number = 0;
  kvropn(&ft, &u, path.c_str(), &st);
  ASSERT_EQ(st, 0);
  for (int tag = 1; tag <= 8; ++tag) {
    ASSERT_EQ(WriteRecipe(kWriterUnit, RecipeOfTag(tag), number), 0);
  }
  kvrclo(&u, path.c_str(), &st);

  for (int round = 1; round <= Rounds(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    FreshLibrary(0);
#ifdef _WIN32
    // This program started again (Windows has no fork) runs the writer.
    ChildTest child;
    ASSERT_TRUE(child.Start("KilledWriterReaderChild.WritesUntilKilled",
                            kWriterVariable,
                            std::to_string(seed) + " " + std::to_string(round) +
                                " " + path));
    char ok = 0;
    const bool opened = child.Read(&ok, 1) && ok == 1;
#else
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      Writer(path, ready[1], seed, round);
    }
    close(ready[1]);
    char ok = 0;
    const bool opened = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
#endif
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(life(random));
    int r = kReaderUnit;
    kvropo(&ft, &r, path.c_str(), &st);
    EXPECT_EQ(st, 0);
    while (opened && st == 0 && !HasFatalFailure() &&
           std::chrono::steady_clock::now() < end) {
      ReaderPass(random);
    }
#ifdef _WIN32
    unsigned long code = 0;
    const bool killed = child.Kill(&code);
    ASSERT_TRUE(opened) << "the writer could not open the file";
    if (!killed) {
      EXPECT_EQ(code, 0u) << "the writer failed";
    }
#else
    kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(opened) << "the writer could not open the file";
    if (WIFEXITED(wstatus)) {
      EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the writer failed";
    }
#endif
    // The reader once more, on what the kill left.
    if (!HasFatalFailure()) ReaderPass(random);
    kvrclo(&r, path.c_str(), &st);
    if (HasFatalFailure()) return;
    ExpectSeenRecordsReadBack(path);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kvr::test
