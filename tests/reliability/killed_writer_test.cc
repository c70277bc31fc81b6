// Killed writers: a child process writes function records, one a call
// (kvrfuw) or many a call (kvrfuwn), and tells the parent through a pipe
// of every record acknowledged; the parent kills it with SIGKILL at a
// random moment, then reopens the file.  The file must
// open, every acknowledged record must read back exactly, and the checker
// of the command-line program, when it is built, must describe whatever
// damage the kill left rather than crash.  Then the records that were not
// acknowledged are deleted, as a host recovering would.  The rounds go on
// in the same file, so later writers start from what earlier kills left and
// reuse the space of the deleted records.
//
// On Windows the child is this program started once more (CreateProcess)
// to run the writer alone, acknowledging through an inherited pipe, and it
// is killed with TerminateProcess once it has opened the file.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/portable.h"
#else
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/words.h"
#include "host/host_services.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/state.h"
#include "testing/testing.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

constexpr int kUnit = 51;
constexpr int kRounds = 12;
// The first seed of the kill moments; KVR_KILL_SEED chooses another, to
// hunt for or repeat a failure.  KVR_KILL_SEEDS runs that many seeds one
// after another (each a file of its own), for long runs by hand.
unsigned FirstSeed() {
  const char* s = std::getenv("KVR_KILL_SEED");
  return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10))
                      : 20240611u;
}
int Seeds() {
  const char* s = std::getenv("KVR_KILL_SEEDS");
  const long n = s != nullptr ? std::strtol(s, nullptr, 10) : 2;
  return n > 0 && n < 100000 ? static_cast<int>(n) : 2;
}
// Batches of kvrfuwn hold 1 to this many records.
constexpr int kMostBatch = 40;
// The longest a writer lives before it is killed, in microseconds.
constexpr int kMostLifeMicros = 25000;
// A writer that is never killed stops after this many records.
constexpr int kMostRecordsPerRound = 600;

// An acknowledgement: the record number kvrfuw returned and the tag that
// chose the record's content.
struct Ack {
  int number;
  int tag;
};

// The record a writer writes for a tag: sizes of one to three data blocks,
// both spacing codes, and values that tell every record apart.
RecordRecipe RecipeOfTag(int tag) {
  RecordRecipe s;
  s.values = 20 + (tag * 37) % 300;
  s.spacing = tag % 2;
  s.node = tag % 1000;
  s.seed = static_cast<float>(tag) * 1000.0f;
  return s;
}

void FreshLibrary(int in_memory) {
  host::SetRecordFiles(nullptr);
  host::CloseAllSystemFiles();
  ResetLibraryForTests();
  kvrnci();
  *idmflg = in_memory;
}

// Writes the records of tags first to first + n - 1 with one kvrfuwn;
// acks receives those acknowledged.  Returns the call's status.
int WriteBatch(int first, int n, std::vector<Ack>& acks) {
  std::vector<RecordRecipe> recipes;
  for (int i = 0; i < n; ++i) recipes.push_back(RecipeOfTag(first + i));
  std::vector<int> numbers, statuses;
  const int st = WriteRecipes(kUnit, recipes, numbers, statuses);
  acks.clear();
  for (int i = 0; i < n; ++i) {
    if (statuses[i] == 0) acks.push_back({numbers[i], first + i});
  }
  return st;
}

#ifdef _WIN32
// Where the child's acknowledgements go: the pipe handle it inherited.
using AckSink = HANDLE;
bool Send(AckSink sink, const Ack& ack) {
  return ChildTest::Send(sink, &ack, sizeof ack);
}
#else
using AckSink = int;
bool Send(AckSink sink, const Ack& ack) {
  return write(sink, &ack, sizeof ack) == sizeof ack;
}
#endif

// The acknowledgement a writer sends once it holds the file, before its
// first record.
constexpr Ack kOpened = {-1, -1};

// The child: writes records until it is killed, acknowledging each, one a
// call or in batches of sizes drawn from the round.
[[noreturn]] void Writer(const std::string& path, AckSink ack_fd, int round,
                         int in_memory, bool batches) {
  FreshLibrary(in_memory);
  int ft = 1, u = kUnit, st = 0;
  kvropn(&ft, &u, path.c_str(), &st);
  if (!OpenedStatus(st)) _exit(2);
#ifdef _WIN32
  if (!Send(ack_fd, kOpened)) _exit(4);
#endif
  std::mt19937 sizes(static_cast<unsigned>(round));
  std::uniform_int_distribution<int> size(1, kMostBatch);
  std::vector<Ack> acks;
  for (int i = 0; i < kMostRecordsPerRound;) {
    const int tag = round * 10000 + i;
    const int n = batches ? std::min(size(sizes), kMostRecordsPerRound - i)
                          : 1;
    if (batches) {
      if (WriteBatch(tag, n, acks) != 0) _exit(3);
    } else {
      acks.assign(1, Ack{0, tag});
      if (WriteRecipe(kUnit, RecipeOfTag(tag), acks[0].number) != 0) _exit(3);
    }
    for (const Ack& ack : acks) {
      if (!Send(ack_fd, ack)) _exit(4);
    }
    i += n;
  }
  kvrclo(&u, path.c_str(), &st);
  _exit(0);
}

#ifdef _WIN32
// The variable that makes this program the writer of one round:
// "round in_memory batches path", after the pipe's handle.
constexpr char kWriterVariable[] = "KVR_KILLED_WRITER";

// The writer's side: runs as a test of its own in the started program.
TEST(KilledWriterChild, WritesUntilKilled) {
  void* sink = nullptr;
  std::string job;
  if (!ChildTest::Job(kWriterVariable, &sink, &job)) {
    GTEST_SKIP() << "the writer process of KilledWriterTest, run only when "
                    "that test starts it";
  }
  int round = 0, in_memory = 0, batches = 0, used = 0;
  ASSERT_EQ(std::sscanf(job.c_str(), "%d %d %d %n", &round, &in_memory,
                        &batches, &used),
            3);
  Writer(job.substr(static_cast<size_t>(used)), static_cast<HANDLE>(sink),
         round, in_memory, batches != 0);
}

// Runs one writer for life_us microseconds from the moment it holds the
// file; returns the acknowledgements it sent before it died.
std::vector<Ack> KilledWriter(const std::string& path, int round,
                              int in_memory, bool batches, int life_us) {
  std::vector<Ack> acks;
  ChildTest child;
  const bool started = child.Start(
      "KilledWriterChild.WritesUntilKilled", kWriterVariable,
      std::to_string(round) + " " + std::to_string(in_memory) +
          (batches ? " 1 " : " 0 ") + path);
  EXPECT_TRUE(started);
  if (!started) return acks;
  Ack ack;
  EXPECT_TRUE(child.Read(&ack, sizeof ack) && ack.number == kOpened.number)
      << "the writer did not open the file";
  std::this_thread::sleep_for(std::chrono::microseconds(life_us));
  unsigned long code = 0;
  // A writer that ended by itself before the kill must have ended well.
  if (!child.Kill(&code)) {
    EXPECT_EQ(code, 0u);
  }
  while (child.Read(&ack, sizeof ack)) acks.push_back(ack);
  return acks;
}
#else
void SleepMicros(int us) {
  timespec t{us / 1000000, (us % 1000000) * 1000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Runs one writer for life_us microseconds; returns the acknowledgements
// it sent before it died.
std::vector<Ack> KilledWriter(const std::string& path, int round,
                              int in_memory, bool batches, int life_us) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Writer(path, fds[1], round, in_memory, batches);
  }
  close(fds[1]);
  SleepMicros(life_us);
  kill(pid, SIGKILL);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A writer that ended by itself before the kill must have ended well.
  if (WIFEXITED(wstatus)) {
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  }
  std::vector<Ack> acks;
  Ack ack;
  while (read(fds[0], &ack, sizeof ack) == sizeof ack) acks.push_back(ack);
  close(fds[0]);
  return acks;
}
#endif

// Runs `kvr check` on the file when the program is built: it must end by
// itself with 0 (sound) or 1 (problems described), naming the file.
void ExpectCheckerDescribes(const std::string& path) {
#if defined(KVR_CLI) && defined(_WIN32)
  const std::string cmd =
      kvr::test::CommandPath(KVR_CLI) + " check " + path + " 2>&1";
  FILE* p = _popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int st = _pclose(p);
  EXPECT_TRUE(st == 0 || st == 1) << out;
  EXPECT_NE(out.find(path), std::string::npos) << out;
#elif defined(KVR_CLI)
  const std::string cmd = std::string(KVR_CLI) + " check " + path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int st = pclose(p);
  ASSERT_TRUE(WIFEXITED(st)) << out;
  EXPECT_TRUE(WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 1) << out;
  EXPECT_NE(out.find(path), std::string::npos) << out;
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
#else
  (void)path;
#endif
}

class KilledWriterTest : public LibraryTest {
 protected:
  // Opens the file in a fresh library and reads back every record
  // acknowledged so far.
  void ExpectAcknowledgedRecordsRead(const std::string& path) {
    FreshLibrary(0);
    int ft = 1, u = kUnit, st = 0;
    kvropo(&ft, &u, path.c_str(), &st);
    ASSERT_EQ(st, 0) << "the file does not open";
    for (const auto& [number, tag] : acked_) {
      StoredRecord r;
      ASSERT_EQ(ReadStored(kUnit, number, r), 0) << "record " << number;
      const RecordRecipe s = RecipeOfTag(tag);
      EXPECT_EQ(W(r.header.data(), kRecValueCount), s.values);
      EXPECT_EQ(W(r.header.data(), kRecSpacing), s.spacing);
      EXPECT_EQ(W(r.header.data(), kRecNode1), s.node);
      EXPECT_TRUE(r.values == RecipeData(s)) << "record " << number;
    }
    int range[2] = {0, 0}, count = 0, words = 0;
    std::vector<int> list(8 * (acked_.size() + 4096));
    kvrdir(&ft, &u, range, &count, &words, list.data(), &st);
    EXPECT_EQ(st, 0) << "the directory does not list";
    kvrclo(&u, path.c_str(), &st);
  }

  // Deletes, as a host recovering from the kill would, every record that
  // was not acknowledged, so that the next writer reuses its space.
  void DeleteUnacknowledged(const std::string& path) {
    FreshLibrary(0);
    int ft = 1, u = kUnit, st = 0;
    kvropn(&ft, &u, path.c_str(), &st);
    ASSERT_TRUE(OpenedStatus(st));
    const int highest = acked_.empty() ? 0 : acked_.rbegin()->first;
    for (int number = 1; number <= highest + 2; ++number) {
      if (acked_.count(number) != 0) continue;
      if (FirstBlockOf(kUnit, number, &st) == 0) continue;
      int search = 1, op = 4, mode = 1, need = 0, n = number, key[5] = {},
          loc[2] = {}, hdr[128] = {}, reserved = 0;
      diracc(&ft, &u, &search, &op, &mode, &need, &n, key, loc, hdr,
             &reserved, &st);
      EXPECT_EQ(st, 0) << "deleting record " << number;
    }
    kvrclo(&u, path.c_str(), &st);
  }

  void RunSeed(unsigned seed);

  std::map<int, int> acked_;  // record number to tag
};

// Rounds alternate between the in-memory modes and, every other pair,
// between one record a call and batches.
TEST_F(KilledWriterTest, AcknowledgedRecordsSurviveEveryKill) {
  for (int k = 0; k < Seeds(); ++k) {
    RunSeed(FirstSeed() + static_cast<unsigned>(k));
    if (HasFatalFailure()) return;
  }
}

void KilledWriterTest::RunSeed(unsigned seed) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> life(0, kMostLifeMicros);
  const std::string path = Path("killed" + std::to_string(seed) + ".afu");
  acked_.clear();

  // The file exists, with one record, before the first writer starts.
  FreshLibrary(0);
  int ft = 1, u = kUnit, st = 0, number = 0;
  kvropn(&ft, &u, path.c_str(), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(WriteRecipe(kUnit, RecipeOfTag(0), number), 0);
  acked_[number] = 0;
  kvrclo(&u, path.c_str(), &st);

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::vector<Ack> acks = KilledWriter(
        path, round, round % 2, (round / 2) % 2 == 1, life(random));
    for (const Ack& a : acks) {
      EXPECT_EQ(acked_.count(a.number), 0u)
          << "record number " << a.number << " acknowledged twice";
      acked_[a.number] = a.tag;
    }
    ExpectAcknowledgedRecordsRead(path);
    ExpectCheckerDescribes(path);
    DeleteUnacknowledged(path);
    if (HasFatalFailure()) return;
  }

  // After every kill the file still takes records.
  FreshLibrary(0);
  kvropn(&ft, &u, path.c_str(), &st);
  ASSERT_TRUE(OpenedStatus(st));
  ASSERT_EQ(WriteRecipe(kUnit, RecipeOfTag(99), number), 0);
  acked_[number] = 99;
  kvrclo(&u, path.c_str(), &st);
  ExpectAcknowledgedRecordsRead(path);
}

}  // namespace
}  // namespace kvr::test
