// The file header's record count against the directory, after every kind of
// add and delete: whole records and runs of values into new records in each
// write mode, many records a call, deletes, reopening; with and without the
// memory image kept over a close (in-memory mode) and the directory's
// index.  Seeded random sequences, held against a model of the numbers in
// use; the sequence that first showed a count left one short; and deletes
// cut off between their directory block and the header, which the next
// change must set right.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/header_words.h"
#include "format/words.h"
#include "directory/dir_format.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/state.h"
#include "testing/testing.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

constexpr int kUnit = 47;

// The entries in use that the file's directory holds, read from its bytes
// by the header's chain, and the header's count.
struct Counts {
  int header = -1;
  int in_use = 0;
  std::set<int> numbers;
};

Counts CountsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Block block{};
  // Block b of the file, as this machine reads it (the file is in its
  // byte order); zeros past the end.
  const auto read = [&](int b) {
    block.fill(0);
    file.clear();
    file.seekg(std::streamoff{512} * (b - 1));
    file.read(reinterpret_cast<char*>(block.data()), 512);
    return block;
  };
  Counts c;
  const Block header = read(kHeaderBlock);
  c.header = W(header.data(), kHdrRecordCount);
  int b = kFirstDirectoryBlock;
  for (int m = 1; m <= W(header.data(), kHdrDirectoryBlocks); ++m) {
    const Block dir = read(b);
    for (int k = 1; k <= kEntriesPerBlock; ++k) {
      const int rn = W(dir.data(), EntryWord(k, kEntryRecordNumber));
      if (rn > 0) {
        ++c.in_use;
        c.numbers.insert(rn);
      }
    }
    b = W(dir.data(), kDirNextBlock);
  }
  return c;
}

struct CountCase {
  int in_memory;
  bool indexed;
  uint64_t seed;
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << (c.in_memory ? "in-memory mode" : "image per open")
      << (c.indexed ? ", indexed" : ", scanned") << ", seed " << c.seed;
}

class RecordCountTest : public LibraryTest,
                        public ::testing::WithParamInterface<CountCase> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    *idmflg = GetParam().in_memory;
    ForceDirectoryScan(!GetParam().indexed);
    path_ = Path("count.afu");
    Open();
  }
  void TearDown() override {
    ForceDirectoryScan(false);
    LibraryTest::TearDown();
  }

  void Open() {
    int ft = 1, u = kUnit, st = 99;
    kvropn(&ft, &u, path_.c_str(), &st);
    ASSERT_TRUE(st == 0 || st == -5) << st;
  }
  void Close() {
    int u = kUnit, st = 99;
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }

  // One kvrfuw of a record of `values` values with first node `node`:
  // whole, or the run first..last.  Mode 5 takes the node as its key.
  int Write(int mode, int& number, int values, int node, int first = 0,
            int last = 0) {
    Block header, text;
    const RecordRecipe r{values, 1, node, 1.0f};
    RecipeHeaders(r, header, text);
    std::vector<float> data = RecipeData(r);
    int key[5] = {node, W(header.data(), kRecLabel1), 1,
                  W(header.data(), kRecLabel2), -1};
    int u = kUnit, m = mode, st = 99, range[2] = {first, last};
    kvrfuw(&u, &m, &number, key, range, header.data(), text.data(),
           data.data(), &st);
    return st;
  }

  int Delete(int number) {
    int ft = 1, u = kUnit, kind = 1, op = 4, mode = 1, need = 0, n = number;
    int key[5] = {}, loc[2] = {}, hdr[128] = {}, reserved = 0, st = 99;
    diracc(&ft, &u, &kind, &op, &mode, &need, &n, key, loc, hdr, &reserved,
           &st);
    return st;
  }

  // Whether the file holds what the model holds, and counts it.
  ::testing::AssertionResult Agrees(const std::string& step) {
    const Counts c = CountsOf(path_);
    if (c.header == c.in_use && c.numbers == model_) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "after " << step << ": header counts " << c.header
           << ", directory holds " << c.in_use << " in use, model "
           << model_.size();
  }

  std::string path_;
  std::set<int> model_;
};

// The sequence that first showed it: records with explicit keys (mode 5)
// beside a deleted one, then a run of values 3 to 81 of a longer record
// into a new record (mode 3) that opens the second directory block.  The
// record's blocks that the run leaves are added as zeros after it, and
// that once cleared the new directory block before the image took it: the
// image then held a never-used entry where the file held the record: the
// count missed it, and the next add gave its number a second time.
TEST_P(RecordCountTest, ARunIntoANewRecordOpeningADirectoryBlockCountsIt) {
  for (int i = 1; i <= 15; ++i) {
    int number = 0;
    ASSERT_EQ(Write(5, number, 10, 100 + i), 0);
    model_.insert(number);
  }
  ASSERT_EQ(Delete(4), 0);
  model_.erase(4);
  ASSERT_TRUE(Agrees("the delete"));
  int number = 0;
  ASSERT_EQ(Write(3, number, 300, 500, 3, 81), 0);
  model_.insert(number);
  EXPECT_TRUE(Agrees("the run"));
  number = 0;
  ASSERT_EQ(Write(2, number, 10, 501), 0);
  model_.insert(number);
  EXPECT_TRUE(Agrees("the next add"));
}

// A delete cut off between its two stores, its entry's directory block
// and the header, leaves the header's count one over (in the first
// directory block too, which a delete writes apart from the header).
// Whatever change comes next sets the count to what the directory holds.
TEST_P(RecordCountTest, TheNextChangeCountsWhatACutDeleteLeft) {
  using Op = host::FaultRecordFiles::Op;
  struct Cut {
    const char* name;
    int number;  // deleted; records 1 to 15 lie in the first block
  };
  const Cut cuts[] = {{"a delete in the second block", 18},
                      {"a delete in the first block", 3}};
  enum Next { kAdd, kAddMany, kDelete, kRunIntoStored };
  const char* const names[] = {"add", "add many", "delete",
                               "run into a stored record"};
  int file = 0;
  for (const Cut& cut : cuts) {
    for (Next next : {kAdd, kAddMany, kDelete, kRunIntoStored}) {
      SCOPED_TRACE(std::string(cut.name) + ", then " + names[next]);
      Close();
      path_ = Path("cut" + std::to_string(++file) + ".afu");
      Open();
      model_.clear();
      for (int i = 1; i <= 20; ++i) {
        int number = 0;
        ASSERT_EQ(Write(2, number, 91, i), 0);
        model_.insert(number);
      }
      {
        host::FaultRecordFiles faults(host::SystemRecordFiles());
        host::ScopedRecordFiles scoped(faults);
        faults.FailNth(Op::kWrite, 2, host::kRfIoError);  // the header
        ASSERT_EQ(Delete(cut.number), KVR_DIRECTORY_WRITE_FAILED);
      }
      model_.erase(cut.number);
      ASSERT_EQ(CountsOf(path_).header, 20);
      ASSERT_EQ(CountsOf(path_).numbers, model_);
      int number = 0;
      switch (next) {
        case kAdd:
          ASSERT_EQ(Write(2, number, 91, 30), 0);
          model_.insert(number);
          break;
        case kAddMany: {
          std::vector<int> numbers, statuses;
          ASSERT_EQ(WriteRecipes(kUnit, {{91, 1, 31, 1.0f}, {5, 1, 32, 1.0f}},
                                 numbers, statuses),
                    0);
          model_.insert(numbers.begin(), numbers.end());
          break;
        }
        case kDelete:
          ASSERT_EQ(Delete(7), 0);
          model_.erase(7);
          break;
        case kRunIntoStored:
          number = 9;
          ASSERT_EQ(Write(3, number, 91, 9, 3, 81), 0);
          break;
      }
      EXPECT_TRUE(Agrees(names[next]));
    }
  }
}

TEST_P(RecordCountTest, EveryAddAndDeleteKeepsTheCount) {
  std::mt19937_64 rng(GetParam().seed);
  const auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<uint64_t>(n));
  };
  const int sizes[] = {5, 91, 200, 700};
  int next_node = 1;
  for (int step = 0; step < 1000; ++step) {
    std::ostringstream what;
    const int kind = pick(9);
    const int values = sizes[pick(4)];
    if (kind <= 2) {
      // A whole record: mode 2 or 3 with the next number, mode 3 with a
      // number of its own, mode 5 by key.
      const int mode = kind == 0 ? 2 : kind == 1 ? 3 : 5;
      int number = mode == 3 && pick(2) == 0 ? 1 + pick(90) : 0;
      const int st = Write(mode, number, values, next_node++);
      what << "whole record mode " << mode << " -> " << number << " st " << st;
      if (st == 0) {
        model_.insert(number);
      } else {
        ASSERT_EQ(st, -7) << what.str();
      }
    } else if (kind <= 4) {
      // A run of values into a record not yet stored.
      const int mode = kind == 3 ? 3 : 5;
      int number = mode == 3 && pick(2) == 0 ? 1 + pick(90) : 0;
      if (model_.count(number) != 0) number = 0;
      const int st =
          Write(mode, number, values, next_node++, 1 + values / 30,
                values - values / 10);
      what << "run mode " << mode << " -> " << number << " st " << st;
      ASSERT_EQ(st, 0) << what.str();
      model_.insert(number);
    } else if (kind == 5) {
      std::vector<RecordRecipe> recipes;
      for (int i = pick(20); i >= 0; --i) {
        recipes.push_back({sizes[pick(4)], 1, next_node++, 2.0f});
      }
      std::vector<int> numbers, statuses;
      const int st = WriteRecipes(kUnit, recipes, numbers, statuses);
      what << "many records: " << recipes.size() << " st " << st;
      ASSERT_EQ(st, 0) << what.str();
      model_.insert(numbers.begin(), numbers.end());
    } else if (kind <= 7 && !model_.empty()) {
      auto it = model_.begin();
      std::advance(it, pick(static_cast<int>(model_.size())));
      const int number = *it;
      what << "delete " << number;
      ASSERT_EQ(Delete(number), 0) << what.str();
      model_.erase(it);
    } else {
      what << "reopen";
      Close();
      Open();
    }
    ASSERT_TRUE(Agrees(what.str())) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AddPaths, RecordCountTest,
    ::testing::Values(CountCase{0, true, 1}, CountCase{0, false, 2},
                      CountCase{1, true, 3}, CountCase{1, false, 4},
                      CountCase{1, true, 5}, CountCase{0, true, 6}));

}  // namespace
}  // namespace kvr::test
