// Injected faults on the main write path.  Each operation is run once to
// count the record file service calls it makes; then, for every one of
// those calls in turn, the operation is run again from the same file with
// that call failing.  It must report a nonzero status, the library must go
// on working (a record written right after, on the same unit, reads back),
// and after reopening with the real service in a fresh library every
// record written successfully before reads back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/forwarding_record_files.h"
#include "testing/testing.h"
#include "host/host_services.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/state.h"
#include "tests/reliability/stored_records.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

namespace kvr::test {
namespace {

using host::FaultRecordFiles;

constexpr int kUnit = 41;
constexpr int kClock = 1700000000;
constexpr int kFailure = host::kRfIoError;

enum class Operation {
  kCreate,       // kvropn of a new file
  kWriteRecord,  // kvrfuw of a new record
  kWriteRun,     // kvrfuw of a run of values into record 1
  kSetTitle,     // kvrstc 4001
  kSetLongText,  // kvrstc 4002
  kDelete,       // diracc delete of record 2
  kWriteMany,    // kvrfuwn of kManyNew new records
};

struct SweepCase {
  const char* name;
  Operation op;
  int records_before;  // records written before the operation
  bool delete_before;  // record 2 deleted before (so that its entry is reused)
  int in_memory;       // the in-memory mode flag
  bool other_order;    // the file is in the other byte order
};

// Record i (from 0) of the file before the operation.  Record 1 is long
// enough for a run to cover parts of blocks and whole blocks; record 2 is
// larger than the new record, so that a new record reuses its entry once it
// is deleted.
RecordRecipe RecipeBefore(int i) {
  RecordRecipe s;
  s.values = i == 0 ? 600 : 30 + 20 * (i % 4);
  s.spacing = i == 0 ? 0 : 1;
  s.node = 10 + i;
  s.seed = 1000.0f * static_cast<float>(i + 1);
  return s;
}

const RecordRecipe kNewRecord{25, 1, 77, -500.0f};

// The records of kvrfuwn: enough to fill the first directory block of a
// file with records and open two more.
constexpr int kManyNew = 20;
RecordRecipe ManyRecipe(int i) {
  return {10 + 29 * i % 260, i % 2, 200 + i, -3000.0f * (i + 1)};
}
const RecordRecipe kAfterRecord{33, 0, 88, -900.0f};

// The run written into record 1: values 50 to 400 of its 600 (two words
// each), beginning and ending inside a block.
constexpr int kRunFirst = 50;
constexpr int kRunLast = 400;

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// A record file service that passes every call on and notes its kind, so
// that a failure can be told by the call that failed.
class CallLog final : public host::ForwardingRecordFiles {
 public:
  using ForwardingRecordFiles::ForwardingRecordFiles;
  int Open(int unit, const char* name, int access, int reclen) override {
    return Note('o', base().Open(unit, name, access, reclen));
  }
  int Create(int unit, const char* name, int reclen) override {
    return Note('c', base().Create(unit, name, reclen));
  }
  int Close(int unit) override { return Note('x', base().Close(unit)); }
  int Read(int unit, int rec0, int reclen, int nrec, void* buf) override {
    return Note('r', base().Read(unit, rec0, reclen, nrec, buf), rec0);
  }
  int Write(int unit, int rec0, int reclen, int nrec,
            const void* buf) override {
    return Note('w', base().Write(unit, rec0, reclen, nrec, buf), rec0);
  }
  int Extend(const void* fill, int unit, int last, int reclen,
             int count) override {
    return Note('e', base().Extend(fill, unit, last, reclen, count), last);
  }
  // The calls so far, one word each: kind and block ("r1 w5 ...").
  const std::vector<std::string>& Calls() const { return calls_; }

 private:
  int Note(char kind, int result, int rec0 = -1) {
    calls_.push_back(std::string(1, kind) +
                     (rec0 >= 0 ? std::to_string(rec0 + 1) : ""));
    return result;
  }
  std::vector<std::string> calls_;
};

std::string Joined(const std::vector<std::string>& calls) {
  std::string s;
  for (const std::string& c : calls) s += c + " ";
  return s;
}

class FaultSweepTest : public LibraryTest,
                       public ::testing::WithParamInterface<SweepCase> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("sweep.afu");
    other_ = Path("other.afu");
    Fresh();
    if (GetParam().op != Operation::kCreate) MakeFileBefore();
  }

  // The library as a new process finds it.
  void Fresh() {
    host::SetRecordFiles(nullptr);
    host::CloseAllSystemFiles();
    ResetLibraryForTests();
    kvrnci();
    host::SetFixedClock(kClock);
    *idmflg = GetParam().in_memory;
  }

  int Open(const std::string& path) {
    int ft = 1, u = kUnit, st = 0;
    kvropn(&ft, &u, path.c_str(), &st);
    return st;
  }
  void Close(const std::string& path) {
    int u = kUnit, st = 0;
    kvrclo(&u, path.c_str(), &st);
  }

  void MakeFileBefore() {
    ASSERT_TRUE(OpenedStatus(Open(path_)));
    for (int i = 0; i < GetParam().records_before; ++i) {
      int number = 0;
      ASSERT_EQ(WriteRecipe(kUnit, RecipeBefore(i), number), 0);
    }
    if (GetParam().delete_before) {
      ASSERT_EQ(Delete(2), 0);
    }
    for (int i = 1; i <= GetParam().records_before; ++i) {
      if (GetParam().delete_before && i == 2) continue;
      StoredRecord r;
      ASSERT_EQ(ReadStored(kUnit, i, r), 0);
      before_.push_back(r);
    }
    Close(path_);
    if (GetParam().other_order) ConvertKvrFile(path_, Order::kThisMachine);
    pristine_ = ReadFileBytes(path_);
  }

  int Delete(int number) {
    int ft = 1, u = kUnit, search = 1, op = 4, mode = 1, need = 0;
    int n = number, key[5] = {}, loc[2] = {}, hdr[128] = {}, reserved = 0,
        st = 0;
    diracc(&ft, &u, &search, &op, &mode, &need, &n, key, loc, hdr, &reserved,
           &st);
    return st;
  }

  // Brings back the file before the operation, opened in a fresh library.
  void Start() {
    Fresh();
    std::remove(other_.c_str());
    if (GetParam().op == Operation::kCreate) {
      std::remove(path_.c_str());
      return;
    }
    WriteFileBytes(path_, pristine_);
    ASSERT_TRUE(OpenedStatus(Open(path_)));
  }

  int Run() {
    int u = kUnit, st = 0;
    switch (GetParam().op) {
      case Operation::kCreate:
        return Open(path_);
      case Operation::kWriteRecord: {
        int number = 0;
        return WriteRecipe(kUnit, kNewRecord, number);
      }
      case Operation::kWriteRun: {
        StoredRecord r = before_.front();
        std::vector<float> run = RunValues();
        int mode = 2, number = 1, key[5] = {}, range[2] = {kRunFirst, kRunLast};
        kvrfuw(&u, &mode, &number, key, range, r.header.data(), r.text.data(),
               run.data(), &st);
        return st;
      }
      case Operation::kSetTitle: {
        int code = 4001;
        const std::string t = "A title set while the file service fails";
        kvrstc(&code, &u, t.c_str(), static_cast<int>(t.size()), &st);
        return st;
      }
      case Operation::kSetLongText: {
        int code = 4002;
        std::string text;
        for (int i = 0; i < 12; ++i) text += "line of words ";
        kvrstc(&code, &u, text.c_str(), static_cast<int>(text.size()), &st);
        return st;
      }
      case Operation::kDelete:
        return Delete(2);
      case Operation::kWriteMany:
        return WriteMany();
    }
    return -1;
  }

  // kvrfuwn of the kManyNew records; the numbers of those acknowledged go
  // to many_acked_.
  int WriteMany() {
    many_acked_.clear();
    std::vector<RecordRecipe> recipes;
    for (int i = 0; i < kManyNew; ++i) recipes.push_back(ManyRecipe(i));
    std::vector<int> numbers, statuses;
    const int st = WriteRecipes(kUnit, recipes, numbers, statuses);
    for (int i = 0; i < kManyNew; ++i) {
      if (statuses[i] == 0) many_acked_.push_back({numbers[i], i});
    }
    return st;
  }

  static std::vector<float> RunValues() {
    std::vector<float> run(2 * (kRunLast - kRunFirst + 1));
    for (size_t i = 0; i < run.size(); ++i) run[i] = -1.0f - i;
    return run;
  }

  // Record r reads back as it was, except for what the failed operation may
  // have left half done: the run's words of record 1 may hold the old or
  // the new values, and record 2 may be gone when it was being deleted.
  void ExpectSurvived(const StoredRecord& r, int n) {
    StoredRecord now;
    const int st = ReadStored(kUnit, r.number, now);
    if (GetParam().op == Operation::kDelete && r.number == 2 && st == -6) {
      return;
    }
    ASSERT_EQ(st, 0) << "record " << r.number << ", failing call " << n;
    if (GetParam().op != Operation::kWriteRun || r.number != 1) {
      EXPECT_TRUE(now == r) << "record " << r.number << ", failing call " << n;
      return;
    }
    EXPECT_EQ(now.header, r.header) << "failing call " << n;
    EXPECT_EQ(now.text, r.text) << "failing call " << n;
    ASSERT_EQ(now.values.size(), r.values.size());
    const std::vector<float> run = RunValues();
    const size_t first = 2 * (kRunFirst - 1);
    for (size_t i = 0; i < r.values.size(); ++i) {
      const bool in_run = i >= first && i < first + run.size();
      const bool ok = now.values[i] == r.values[i] ||
                      (in_run && now.values[i] == run[i - first]);
      ASSERT_TRUE(ok) << "record 1 word " << i + 1 << ", failing call " << n;
    }
  }

  // After the failure: on the same unit (or, when the file could not be
  // created, on a new one) a record is written and reads back; then, in a
  // fresh library, every record of before and that one read back.
  void ExpectUsableAndDurable(int n, bool succeeded) {
    const bool create = GetParam().op == Operation::kCreate && !succeeded;
    const std::string& path = create ? other_ : path_;
    if (create) {
      Close(path_);
      ASSERT_EQ(Open(other_), 0) << "failing call " << n;
    }
    StoredRecord after;
    int number = 0, written = 0;
    CallLog log(host::SystemRecordFiles());
    {
      host::ScopedRecordFiles scoped(log);
      written = WriteRecipe(kUnit, kAfterRecord, number);
    }
    ASSERT_EQ(written, 0) << "failing call " << n << "; the write after made "
                          << Joined(log.Calls());
    ASSERT_EQ(ReadStored(kUnit, number, after), 0);
    EXPECT_EQ(after.values, RecipeData(kAfterRecord));
    for (const StoredRecord& r : before_) ExpectSurvived(r, n);
    // Every record that the batch acknowledged is there, with its values.
    std::vector<StoredRecord> kept = before_;
    for (const auto& [acked, i] : many_acked_) {
      StoredRecord r;
      ASSERT_EQ(ReadStored(kUnit, acked, r), 0) << "failing call " << n;
      EXPECT_EQ(r.values, RecipeData(ManyRecipe(i))) << "failing call " << n;
      kept.push_back(r);
    }

    // A host that deletes what the failure left half written and writes
    // again (into the space just freed) still loses nothing.
    kept.push_back(after);
    DeleteAllBut(kept, number);
    StoredRecord later;
    int later_number = 0;
    ASSERT_EQ(WriteRecipe(kUnit, kNewRecord, later_number), 0);
    ASSERT_EQ(ReadStored(kUnit, later_number, later), 0);
    kept.push_back(later);
    for (const StoredRecord& r : kept) ExpectSurvived(r, n);
    Close(path);

    Fresh();
    ASSERT_TRUE(OpenedStatus(Open(path))) << "failing call " << n;
    for (const StoredRecord& r : kept) ExpectSurvived(r, n);
    Close(path);
  }

  // Deletes every record numbered up to highest + 2 that is not kept.
  void DeleteAllBut(const std::vector<StoredRecord>& kept, int highest) {
    for (int number = 1; number <= highest + 2; ++number) {
      const bool keep = std::any_of(
          kept.begin(), kept.end(),
          [number](const StoredRecord& r) { return r.number == number; });
      int st = 0;
      if (!keep && FirstBlockOf(kUnit, number, &st) != 0) {
        EXPECT_EQ(Delete(number), 0) << "record " << number;
      }
    }
  }

  std::string path_, other_;
  std::vector<uint8_t> pristine_;
  std::vector<StoredRecord> before_;
  std::vector<std::pair<int, int>> many_acked_;  // record number, shape number
};

TEST_P(FaultSweepTest, EveryFailingCallIsReportedAndLosesNothing) {
  // The calls the operation makes when nothing fails.
  Start();
  CallLog log(host::SystemRecordFiles());
  {
    host::ScopedRecordFiles scoped(log);
    ASSERT_EQ(Run(), 0);
  }
  const int calls = static_cast<int>(log.Calls().size());
  ASSERT_GT(calls, 0);
  SCOPED_TRACE("calls: " + Joined(log.Calls()));

  for (int n = 1; n <= calls; ++n) {
    Start();
    FaultRecordFiles faults(host::SystemRecordFiles());
    faults.FailNth(FaultRecordFiles::Op::kAny, n, kFailure);
    int status = 0;
    {
      host::ScopedRecordFiles scoped(faults);
      status = Run();
    }
    // Opening records a snapshot of the header by reading block 1 and, by
    // design, ignores that read's result: the new file is complete, and
    // must then take records like any other.
    const bool snapshot = GetParam().op == Operation::kCreate &&
                          n == calls && log.Calls()[n - 1] == "r1";
    if (!snapshot) {
      EXPECT_NE(status, 0) << "failing call " << n << " of " << calls
                           << " was reported as success";
    }
    ExpectUsableAndDurable(n, status == 0);
    if (HasFatalFailure()) return;
  }
}

const SweepCase kCases[] = {
    {"CreateNewFile", Operation::kCreate, 0, false, 0, false},
    {"CreateNewFileInMemoryMode", Operation::kCreate, 0, false, 1, false},
    {"WriteSecondRecord", Operation::kWriteRecord, 1, false, 0, false},
    {"WriteSecondRecordInMemoryMode", Operation::kWriteRecord, 1, false, 1,
     false},
    {"WriteRecordOpeningSecondDirectoryBlock", Operation::kWriteRecord, 15,
     false, 0, false},
    {"WriteRecordOpeningSecondDirectoryBlockInMemoryMode",
     Operation::kWriteRecord, 15, false, 1, false},
    {"WriteRecordOpeningSecondDirectoryBlockOtherOrder",
     Operation::kWriteRecord, 15, false, 0, true},
    {"WriteRecordIntoDeletedEntry", Operation::kWriteRecord, 4, true, 0,
     false},
    {"WriteRunOfValues", Operation::kWriteRun, 3, false, 0, false},
    {"WriteRunOfValuesInMemoryMode", Operation::kWriteRun, 3, false, 1, false},
    {"WriteRunOfValuesOtherOrder", Operation::kWriteRun, 3, false, 0, true},
    {"SetTitle", Operation::kSetTitle, 2, false, 0, false},
    {"SetLongText", Operation::kSetLongText, 2, false, 0, false},
    {"SetLongTextOtherOrder", Operation::kSetLongText, 2, false, 0, true},
    {"DeleteRecord", Operation::kDelete, 3, false, 0, false},
    {"DeleteRecordInMemoryMode", Operation::kDelete, 3, false, 1, false},
    {"DeleteRecordOtherOrder", Operation::kDelete, 3, false, 0, true},
    {"DeleteRecordOfSecondDirectoryBlockFile", Operation::kDelete, 17, false,
     0, false},
    {"WriteManyRecords", Operation::kWriteMany, 10, false, 0, false},
    {"WriteManyRecordsInMemoryMode", Operation::kWriteMany, 10, false, 1,
     false},
    {"WriteManyRecordsIntoDeletedEntry", Operation::kWriteMany, 4, true, 0,
     false},
    {"WriteManyRecordsOtherOrder", Operation::kWriteMany, 10, false, 0,
     true},
    {"WriteManyRecordsIntoNewFile", Operation::kWriteMany, 0, false, 0,
     false},
};

INSTANTIATE_TEST_SUITE_P(WritePath, FaultSweepTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace kvr::test
