// The directory index held against the scan: long seeded random sequences
// of adds, updates, deletes and finds (by number and by key, in every mode,
// with odd codes now and then), lookups and listings, reopening, reloading,
// damaged entries and failing transfers, run on two files at once, one
// served by the index and one by the scan.  Statuses, every output
// argument, the image and the files byte for byte must agree.
//
// The number of steps is bounded for every run of the suite; the
// environment variable KVR_INDEX_DIFF_STEPS raises it for a long run.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/images.h"
#include "blocks/words.h"
#include "directory/dir_index.h"
#include "directory/lookup.h"
#include "host/fault_record_files.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/directory_files.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

using Op = host::FaultRecordFiles::Op;

constexpr int kSteps = 20000;          // every run of the suite
constexpr int kScenarioSteps = 2000;   // then the next file type and mode
constexpr int kCheckEvery = 250;       // files and images compared
constexpr int kManyRecords = 120;      // above this, deletes are favoured

int64_t StepsToRun() {
  const char* text = std::getenv("KVR_INDEX_DIFF_STEPS");
  if (text == nullptr) return kSteps;
  const long long n = std::strtoll(text, nullptr, 10);
  return n > 0 ? n : kSteps;
}

// A label word from four bytes, so that blank and NUL padding and the case
// of letters can be told apart.
int LabelBytes(const char (&b)[5]) {
  int w;
  std::memcpy(&w, b, 4);
  return w;
}

// Labels that are equal, or not, under the coordinate comparison.
const int kLabels[] = {
    LabelBytes({'X', '+', ' ', ' ', 0}), LabelBytes({'X', '+', 0, 0, 0}),
    LabelBytes({'x', '+', ' ', 0, 0}),   LabelBytes({'Y', '-', ' ', ' ', 0}),
    LabelBytes({'y', '-', 0, ' ', 0}),   LabelBytes({'R', 'Z', '+', ' ', 0}),
};

struct Scenario {
  int file_type;
  bool fixed_sets;
  bool in_memory;
  uint64_t seed;

  std::string Name() const {
    std::ostringstream s;
    s << "file type " << file_type
      << (fixed_sets ? ", fixed set number" : ", renumbered sets")
      << (in_memory ? ", in-memory mode" : "") << ", seed " << seed;
    return s.str();
  }
};

// Everything a call hands back, and the state it leaves that a host sees.
struct Outcome {
  std::vector<int> words;

  bool operator==(const Outcome& o) const { return words == o.words; }
  std::string Text() const {
    std::ostringstream s;
    for (int w : words) s << w << ' ';
    return s.str();
  }
};

// One file and the state kept for it between calls: the file type's set
// renumbering row, which both files share in the library.
struct Side {
  int unit;
  std::string path;
  bool scan;
  int row[3] = {0, 0, 0};
};

// A diracc request.
struct Request {
  int op = 1, sk = 1, mode = 1, bn = 0, rn = 0;
  int key[5] = {0, 0, 0, 0, 0};
  int hdr[128] = {};
  bool fault = false;
  Op fault_op = Op::kWrite;
  int fault_nth = 1;

  std::string Text() const {
    std::ostringstream s;
    s << "diracc op " << op << " kind " << sk << " mode " << mode << " blocks "
      << bn << " number " << rn << " key " << key[0] << ',' << key[1] << ','
      << key[2] << ',' << key[3] << ',' << key[4] << " set " << hdr[124]
      << " measurement " << hdr[123];
    if (fault) s << " failing call " << fault_nth << " of kind "
                 << static_cast<int>(fault_op);
    return s.str();
  }
};

class IndexDifferentialTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host::SetFixedClock(1700000000);
  }
  void TearDown() override {
    ForceDirectoryScan(false);
    LibraryTest::TearDown();
  }

  // Runs one scenario; false after the first disagreement (reported).
  bool RunScenario(const Scenario& sc, int steps) {
    scenario_ = sc;
    rng_.seed(sc.seed);
    ft_ = sc.file_type;
    InMemoryMode() = sc.in_memory ? 1 : 0;
    KeepsSets(ft_) = 1;
    FixedSetFlag(ft_) = sc.fixed_sets ? 1 : 0;
    FixedSetNumber(ft_) = sc.fixed_sets ? 7 : 0;
    KeepsGivenMeasurement(ft_) = Pick(2);
    const std::string name = "s" + std::to_string(sc.seed);
    sides_[0] = Side{41, Path(name + "i.kvr"), false};
    sides_[1] = Side{42, Path(name + "s.kvr"), true};
    for (Side& s : sides_) {
      EXPECT_EQ(CreateKvrFile(s.unit, s.path, ft_), 0);
      const int* row = RenumberRow(ft_);
      std::memcpy(s.row, row, sizeof s.row);
    }
    records_ = 0;
    top_number_ = 0;
    for (step_ = 1; step_ <= steps; ++step_) {
      if (!Step()) return false;
      if (step_ % kCheckEvery == 0 && !SameFilesAndImages()) return false;
    }
    const bool same = SameFilesAndImages() && IndexIsKept();
    for (Side& s : sides_) CloseKvrFile(s.unit, s.path);
    return same;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Runs f on each side with its state in place, the scan forced for the
  // reference side, and compares what came back.
  template <typename F>
  bool Both(const std::string& what, F f) {
    Outcome out[2];
    for (int i = 0; i < 2; ++i) {
      Side& s = sides_[i];
      ForceDirectoryScan(s.scan);
      std::memcpy(RenumberRow(ft_), s.row, sizeof s.row);
      out[i] = f(s);
      std::memcpy(s.row, RenumberRow(ft_), sizeof s.row);
      // The row names the unit; the rest must agree.
      out[i].words.insert(out[i].words.end(), {s.row[0] == s.unit, s.row[1],
                                               s.row[2], ImageLoaded(s.unit, ft_)});
    }
    ForceDirectoryScan(false);
    if (out[0] == out[1]) return true;
    ADD_FAILURE() << scenario_.Name() << ", step " << step_ << ": " << what
                  << "\n  index: " << out[0].Text()
                  << "\n  scan:  " << out[1].Text();
    return false;
  }

  bool Step() {
    const int r = Pick(1000);
    if (r < 8) return Reopen();
    if (r < 16) return Reload();
    if (r < 20) return Damage();
    if (ft_ == 1 && r < 60) return Lookup();
    if (ft_ == 1 && r < 75) return List();
    return Access(MakeRequest());
  }

  int Number() {
    const int r = Pick(100);
    if (r < 10) return 0;
    if (r < 12) return -1 - Pick(3);
    if (r < 13) return INT_MAX - Pick(2);
    if (ft_ == 9 && r < 18) return 9999 + Pick(3);
    return 1 + Pick(top_number_ + 3);
  }

  int Version() {
    static const int kVersions[] = {-3, -2, -1, -1, 0, 1, 1, 2, 3, 4, 9};
    return kVersions[Pick(std::size(kVersions))];
  }

  void FillKey(int* key) {
    key[0] = 1 + Pick(3);
    key[1] = kLabels[Pick(std::size(kLabels))];
    key[2] = 1 + Pick(2);
    key[3] = kLabels[Pick(std::size(kLabels))];
    key[4] = Version();
  }

  Request MakeRequest() {
    Request q;
    const int o = Pick(100);
    const bool many = records_ > kManyRecords;
    if (o < 2) {
      q.op = Pick(2) == 0 ? 0 : 5;
    } else if (o < (many ? 20 : 42)) {
      q.op = kOpAdd;
    } else if (o < (many ? 32 : 57)) {
      q.op = kOpUpdate;
    } else if (o < (many ? 55 : 82)) {
      q.op = kOpFind;
    } else {
      q.op = kOpDelete;
    }
    const int k = Pick(100);
    q.sk = k < 2 ? 4 * Pick(2) : k < 52 ? kByNumber : k < 85 ? kByKey
                                                            : kByFirstCoordinate;
    const int m = Pick(100);
    q.mode = m < 2 ? 4 * Pick(2) : m < 47 ? kModeExact : m < 82 ? kModeHighest
                                                              : kModeLowest;
    q.bn = Chance(5) ? 0 : 1 + Pick(4);
    q.rn = Number();
    FillKey(q.key);
    q.hdr[123] = Pick(4);          // word 124, measurement number
    q.hdr[124] = Pick(5) - 1;      // word 125, set number
    if (Chance(3)) {
      q.fault = true;
      static const Op kOps[] = {Op::kRead, Op::kWrite, Op::kExtend};
      q.fault_op = kOps[Pick(3)];
      q.fault_nth = 1 + Pick(3);
    }
    return q;
  }

  bool Access(const Request& q) {
    const bool ok = Both(q.Text(), [&](Side& s) {
      Request c = q;
      int ft = ft_, unit = s.unit, reserved = 0, st = 99;
      int loc[2] = {-9, -9};
      if (q.fault) faults_.FailNth(q.fault_op, q.fault_nth, host::kRfIoError);
      diracc(&ft, &unit, &c.sk, &c.op, &c.mode, &c.bn, &c.rn, c.key, loc,
             c.hdr, &reserved, &st);
      faults_.Reset();
      Outcome out;
      out.words = {st,       c.op,     c.bn,     c.rn,     c.key[0],
                   c.key[1], c.key[2], c.key[3], c.key[4], loc[0],
                   loc[1],   c.hdr[123], c.hdr[124], LastBlockCount()};
      if (st == 0 && c.op == kOpAdd && c.rn > top_number_ && c.rn < 100000)
        top_number_ = c.rn;
      return out;
    });
    records_ = FileWord(sides_[0].path, 1, 126);
    return ok;
  }

  bool Lookup() {
    const int lookup = Pick(3);
    int number0 = Number();
    int key0[5];
    FillKey(key0);
    std::ostringstream what;
    what << "kvrloc " << lookup << " number " << number0 << " version "
         << key0[4];
    return Both(what.str(), [&](Side& s) {
      int number = number0;
      int key[5];
      std::memcpy(key, key0, sizeof key);
      int loc[2] = {-9, -9};
      const int st =
          LookupRecord(ft_, s.unit, lookup, number, std::span<int, 5>(key, 5),
                       std::span<int, 2>(loc, 2));
      Outcome out;
      out.words = {st, number, key[0], key[1], key[2], key[3], key[4],
                   loc[0], loc[1], LastBlockCount()};
      return out;
    });
  }

  bool List() {
    int range[2] = {0, 0};
    if (Chance(50)) {
      range[0] = 1 + Pick(top_number_ + 2);
      range[1] = range[0] + Pick(20);
    }
    std::ostringstream what;
    what << "kvrdir " << range[0] << ".." << range[1];
    return Both(what.str(), [&](Side& s) {
      std::vector<int> list(8 * 2000, -1);
      int ft = ft_, unit = s.unit, count = -1, words = -1, st = 99;
      kvrdir(&ft, &unit, range, &count, &words, list.data(), &st);
      Outcome out;
      out.words = {st, count, words};
      if (count > 0 && count <= 2000)
        out.words.insert(out.words.end(), list.begin(), list.begin() + 8 * count);
      return out;
    });
  }

  // Closes both files and opens them again: in in-memory mode each finds
  // its image, else each gets a new one.
  bool Reopen() {
    return Both("reopen", [&](Side& s) {
      int ft = ft_, unit = s.unit, st = 0;
      kvrclo(&unit, s.path.c_str(), &st);
      kvropn(&ft, &unit, s.path.c_str(), &st);
      Outcome out;
      out.words = {st};
      return out;
    });
  }

  // Marks both images as not loaded: the next access reads the directory.
  bool Reload() {
    return Both("reload", [&](Side& s) {
      int id[2] = {s.unit, 0}, op = 2, attr = 1, zero = 0, ft = ft_, st = 0;
      autmac(&op, &attr, &ft, id, &zero, &st);
      Outcome out;
      out.words = {st};
      return out;
    });
  }

  // Changes one word of one directory entry in both files, as a damaged
  // file would hold it, and makes both images read the directory again.
  bool Damage() {
    const std::string& p = sides_[0].path;
    const int nblocks = FileWord(p, 1, 128);
    int block = 3;
    for (int i = Pick(nblocks); i > 0 && FileWord(p, block, 128) != 0; --i)
      block = FileWord(p, block, 128);
    const int slot = 1 + Pick(15);
    int word = 1, value = 0;
    switch (Pick(6)) {
      case 0: word = 2; value = Pick(4); break;              // first_block 0 to 3
      case 1: word = 1; value = 0; break;                    // never used
      case 2: word = 1; value = 1 + Pick(top_number_ + 1); break;  // a number again
      case 3: word = 8; value = -1 - Pick(3); break;         // negative version
      case 4: word = 3; value = 0; break;                    // no blocks
      default: word = 1; value = -1 - Pick(top_number_ + 1); break;  // deleted
    }
    for (Side& s : sides_) SetFileWord(s.path, block, 8 * (slot - 1) + word, value);
    return Reload();
  }

  // The files on disk, and the images where both are loaded, agree.
  bool SameFilesAndImages() {
    if (ReadFileBytes(sides_[0].path) != ReadFileBytes(sides_[1].path)) {
      ADD_FAILURE() << scenario_.Name() << ", step " << step_
                    << ": the files differ";
      return false;
    }
    const int n = FileWord(sides_[0].path, 1, 128);
    if (ImageLoaded(sides_[0].unit, ft_) != 1 ||
        ImageLoaded(sides_[1].unit, ft_) != 1 ||
        ImageCapacity(sides_[0].unit, ft_) < n ||
        ImageCapacity(sides_[1].unit, ft_) < n)
      return true;
    const int* a = ImageChainBlock(sides_[0].unit, ft_, 1) - kBlockWords;
    const int* b = ImageChainBlock(sides_[1].unit, ft_, 1) - kBlockWords;
    if (std::memcmp(a, b, (int64_t{n} + 1) * kBlockBytes) != 0) {
      ADD_FAILURE() << scenario_.Name() << ", step " << step_
                    << ": the images differ";
      return false;
    }
    return true;
  }

  // A directory loaded into the image afresh gets its index.
  bool IndexIsKept() {
    Reload();
    const Side& s = sides_[0];
    DirCall find = FindNumber(s.unit, 1, ft_);
    const bool indexed = DirectoryIndexBytes(s.unit) > 0;
    if (find.st == 0 || find.st == kNoRecord) {
      EXPECT_TRUE(indexed || FileWord(s.path, 1, 126) == 0)
          << scenario_.Name() << ": no index after the directory was loaded"
          << " (status " << find.st << ", records " << FileWord(s.path, 1, 126)
          << ", last block " << FileWord(s.path, 1, 127) << ", blocks "
          << FileWord(s.path, 1, 128) << ")";
    }
    return true;
  }

  host::FaultRecordFiles faults_{host::CurrentRecordFiles()};
  host::ScopedRecordFiles scoped_{faults_};
  std::mt19937_64 rng_;
  Scenario scenario_{};
  Side sides_[2] = {{0, "", false}, {0, "", true}};
  int ft_ = 1;
  int64_t step_ = 0;
  int records_ = 0;
  int top_number_ = 0;
};

TEST_F(IndexDifferentialTest, IndexAnswersAsTheScan) {
  const int kTypes[] = {1, 4, 9};
  const int64_t total = StepsToRun();
  int64_t done = 0;
  for (uint64_t i = 0; done < total; ++i) {
    Scenario sc;
    sc.file_type = kTypes[i % 3];
    sc.fixed_sets = (i / 3) % 2 == 1;
    sc.in_memory = (i / 6) % 2 == 1;
    sc.seed = 1000 + i;
    const int steps =
        static_cast<int>(std::min<int64_t>(kScenarioSteps, total - done));
    if (!RunScenario(sc, steps)) return;
    done += steps;
  }
}

}  // namespace
}  // namespace kvr::test
