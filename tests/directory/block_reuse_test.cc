// The blocks of deleted records and the readers of a file: while another
// open holds the file's reading lock (in this process or in another), an
// add never takes a deleted record's blocks and extends the file instead;
// once no reader holds it, the blocks are taken again.  Every kind of add:
// a whole record, a run of values into a new record, many records a call.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <chrono>
#include <memory>
#include <thread>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <string>
#include <vector>

#include "format/words.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "testing/testing.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace kvr::test {
namespace {

constexpr int kWriter = 21;
constexpr int kReader = 22;
constexpr int kChildReader = 23;
#ifdef _WIN32
// The variable that makes this program the reader in another process.
constexpr char kReaderVariable[] = "KVR_BLOCK_REUSE_READER";
#endif
// Records of this many values take three blocks: the header pair and one
// data block.
constexpr int kValues = 40;
constexpr int kBlocksARecord = 3;

enum class Add { kWhole, kRunIntoNew, kMany };
enum class Reader { kNone, kThisProcess, kOtherProcess };

struct ReuseCase {
  Add add;
  Reader reader;
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
  const char* const adds[] = {"whole record", "run into a new record",
                              "many a call"};
  const char* const readers[] = {"no reader", "a reader in this process",
                                 "a reader in another process"};
  *os << adds[static_cast<int>(c.add)] << ", "
      << readers[static_cast<int>(c.reader)];
}

class BlockReuseTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("reuse.afu");
    int ft = 1, u = kWriter, st = 99;
    kvropn(&ft, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    StopReader();
    int u = kWriter, st = 0;
    kvrclo(&u, path_.c_str(), &st);
    LibraryTest::TearDown();
  }

  // Adds a record of `values` values (node tag) the way add asks; returns
  // its first block, or 0 after a failure.
  int AddRecord(Add add, int tag, int values = kValues) {
    const RecordRecipe r{values, 1, tag, static_cast<float>(tag)};
    int number = 0, st = 99;
    if (add == Add::kMany) {
      std::vector<int> numbers, statuses;
      st = WriteRecipes(kWriter, {r}, numbers, statuses);
      number = numbers.empty() ? 0 : numbers[0];
    } else {
      Block header, text;
      RecipeHeaders(r, header, text);
      std::vector<float> data = RecipeData(r);
      int u = kWriter, mode = 2, key[5] = {};
      int range[2] = {0, 0};
      if (add == Add::kRunIntoNew) {
        range[0] = 3;
        range[1] = 30;
        // The run starts at value 3: values 1 and 2 are not sent.
        data = std::vector<float>(data.begin() + 2, data.end());
      }
      kvrfuw(&u, &mode, &number, key, range, header.data(), text.data(),
             data.data(), &st);
    }
    EXPECT_EQ(st, 0);
    if (st != 0) return 0;
    const int first = FirstBlockOf(kWriter, number, &st);
    EXPECT_EQ(st, 0);
    return first;
  }

  int Delete(int number) {
    int ft = 1, u = kWriter, kind = 1, op = 4, mode = 1, need = 0,
        n = number, key[5] = {}, loc[2] = {}, hdr[128] = {}, reserved = 0,
        st = 99;
    diracc(&ft, &u, &kind, &op, &mode, &need, &n, key, loc, hdr, &reserved,
           &st);
    return st;
  }

  long long FileBlocks() const {
    return static_cast<long long>(ReadFileBytes(path_).size() / 512);
  }

  // Six records, the third deleted: returns its first block.
  int FileWithADeletedRecord() {
    int freed = 0;
    for (int tag = 1; tag <= 6; ++tag) {
      const int first = AddRecord(Add::kWhole, tag);
      if (tag == 3) freed = first;
    }
    EXPECT_EQ(Delete(3), 0);
    return freed;
  }

  void StartReader(Reader reader) {
    int ft = 1, st = 99;
    if (reader == Reader::kThisProcess) {
      int u = kReader;
      kvropo(&ft, &u, path_.c_str(), &st);
      ASSERT_EQ(st, 0);
      reader_open_ = true;
    } else if (reader == Reader::kOtherProcess) {
#ifdef _WIN32
      // This program started again (Windows has no fork) holds the file.
      child_ = std::make_unique<ChildTest>();
      ASSERT_TRUE(child_->Start("BlockReuseReaderChild.HoldsTheFile",
                                kReaderVariable, path_));
      char c = 0;
      ASSERT_TRUE(child_->Read(&c, 1));
      ASSERT_EQ(c, 1);
#else
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      child_ = fork();
      ASSERT_GE(child_, 0);
      if (child_ == 0) {
        host::CloseAllSystemFiles();
        ResetLibraryForTests();
        kvrnci();
        int u = kChildReader;
        kvropo(&ft, &u, path_.c_str(), &st);
        const char c = st == 0 ? 1 : 0;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
      }
      char c = 0;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      ASSERT_EQ(c, 1);
      close(ready[0]);
      close(ready[1]);
#endif
    }
  }

  void StopReader() {
    if (reader_open_) {
      int u = kReader, st = 0;
      kvrclo(&u, path_.c_str(), &st);
      reader_open_ = false;
    }
#ifdef _WIN32
    child_.reset();  // killed
#else
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      child_ = 0;
    }
#endif
  }

  std::string path_;
  bool reader_open_ = false;
#ifdef _WIN32
  std::unique_ptr<ChildTest> child_;
#else
  pid_t child_ = 0;
#endif
};

#ifdef _WIN32
// The reader in another process on Windows: this program started again,
// which opens the file for reading, says so, and holds it until killed.
TEST(BlockReuseReaderChild, HoldsTheFile) {
  void* sink = nullptr;
  std::string path;
  if (!ChildTest::Job(kReaderVariable, &sink, &path)) {
    GTEST_SKIP() << "the reader process of BlockReuseTest, run only when "
                    "that test starts it";
  }
  kvrnci();
  int ft = 1, u = kChildReader, st = 99;
  kvropo(&ft, &u, path.c_str(), &st);
  const char c = st == 0 ? 1 : 0;
  ChildTest::Send(sink, &c, 1);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
#endif

class BlockReuseCaseTest : public BlockReuseTest,
                           public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(BlockReuseCaseTest, AReaderKeepsFreedBlocksFromNewRecords) {
  const ReuseCase& c = GetParam();
  const int freed = FileWithADeletedRecord();
  ASSERT_GT(freed, 0);
  StartReader(c.reader);
  const long long before = FileBlocks();
  const int first = AddRecord(c.add, 10);
  if (c.reader == Reader::kNone) {
    EXPECT_EQ(first, freed);
    EXPECT_EQ(FileBlocks(), before);
    return;
  }
  EXPECT_GT(first, before);
  EXPECT_EQ(FileBlocks(), before + kBlocksARecord);
  // Once the reader is gone, the next add takes the freed blocks.
  StopReader();
  EXPECT_EQ(AddRecord(c.add, 11), freed);
  EXPECT_EQ(FileBlocks(), before + kBlocksARecord);
}

INSTANTIATE_TEST_SUITE_P(
    AddsAndReaders, BlockReuseCaseTest,
    ::testing::Values(ReuseCase{Add::kWhole, Reader::kNone},
                      ReuseCase{Add::kWhole, Reader::kThisProcess},
                      ReuseCase{Add::kWhole, Reader::kOtherProcess},
                      ReuseCase{Add::kRunIntoNew, Reader::kNone},
                      ReuseCase{Add::kRunIntoNew, Reader::kThisProcess},
                      ReuseCase{Add::kRunIntoNew, Reader::kOtherProcess},
                      ReuseCase{Add::kMany, Reader::kNone},
                      ReuseCase{Add::kMany, Reader::kThisProcess},
                      ReuseCase{Add::kMany, Reader::kOtherProcess}));

// A reader that found a record and reads it after the writer deleted it and
// added others reads the record as it was written.
TEST_F(BlockReuseTest, AFoundRecordReadsAsWrittenAfterItsDelete) {
  FileWithADeletedRecord();
  StartReader(Reader::kThisProcess);
  int st = 99;
  const int first = FirstBlockOf(kReader, 4, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(Delete(4), 0);
  for (int tag = 20; tag < 23; ++tag) AddRecord(Add::kWhole, tag);
  AddRecord(Add::kMany, 23);
  StoredRecord r;
  int u = kReader, fb = first;
  kvrfuh(&u, &fb, r.header.data(), r.text.data(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(W(r.header.data(), kRecNumber), 4);
  EXPECT_EQ(W(r.header.data(), kRecNode1), 4);
  std::vector<float> values(kValues, -1.0f);
  int range[2] = {0, 0};
  kvrfuv(&u, &fb, range, values.data(), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(values, RecipeData({kValues, 1, 4, 4.0f}));
  EXPECT_EQ(FirstBlockOf(kReader, 4, &st), 0);
  EXPECT_EQ(st, KVR_NO_RECORD);
}

// The probe for readers is made only where a deleted record's blocks could
// be taken, and the record file service answers it: a test service that
// reports a reader makes the add extend the file.
TEST_F(BlockReuseTest, ReadersAreAskedForOnlyWhereBlocksCouldBeReused) {
  host::FaultRecordFiles probe(host::SystemRecordFiles());
  host::ScopedRecordFiles scoped(probe);
  for (int tag = 1; tag <= 4; ++tag) AddRecord(Add::kWhole, tag);
  EXPECT_EQ(probe.ReaderProbes(), 0);
  ASSERT_EQ(Delete(2), 0);
  AddRecord(Add::kWhole, 5, 300);  // more blocks than record 2 had
  EXPECT_EQ(probe.ReaderProbes(), 0) << "no deleted record fits";
  ASSERT_EQ(Delete(1), 0);
  const int freed = 4;  // record 1 followed the first directory block
  probe.AnswerReaderElsewhere(true);
  const long long before = FileBlocks();
  EXPECT_GT(AddRecord(Add::kWhole, 6), before);
  EXPECT_EQ(probe.ReaderProbes(), 1);
  probe.AnswerReaderElsewhere(false);
  EXPECT_EQ(AddRecord(Add::kWhole, 7), freed);
  EXPECT_EQ(probe.ReaderProbes(), 2);
  // Many records a call ask once: the call deletes nothing, so what the
  // first answer says holds for every deleted record its adds meet.
  for (int number : {3, 4, 6}) ASSERT_EQ(Delete(number), 0);
  const long long full = FileBlocks();
  std::vector<int> numbers, statuses;
  ASSERT_EQ(WriteRecipes(kWriter,
                         {{kValues, 1, 8, 8.0f}, {kValues, 1, 9, 9.0f},
                          {kValues, 1, 10, 10.0f}},
                         numbers, statuses),
            0);
  EXPECT_EQ(probe.ReaderProbes(), 3);
  EXPECT_EQ(FileBlocks(), full) << "the three freed records were reused";
}

}  // namespace
}  // namespace kvr::test
