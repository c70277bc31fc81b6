// The directory index held against the scan: long seeded random sequences
// of adds, updates, deletes and finds (by number and by key, in every mode,
// with odd codes now and then), lookups and listings, reopening, reloading,
// damaged entries and failing transfers, run on two files at once, one
// served by the index and one by the scan; and a table of directories in
// the edge states that random sequences seldom reach.  Statuses, every
// output argument, the image and the files byte for byte must agree.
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
#include "format/words.h"
#include "directory/dir_index.h"
#include "directory/lookup.h"
#include "testing/testing.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/directory_files.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

using Op = host::FaultRecordFiles::Op;

constexpr int kSteps = 20000;         // every run of the suite
constexpr int kScenarioSteps = 1000;  // then the next file type and mode
constexpr int kCheckEvery = 250;      // files and images compared
// Above this many records, deletes are favoured.
constexpr int kManyRecords = 120;
constexpr int kFewRecords = 12;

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
  bool few_keys;  // few coordinates: many records share them
  bool small;     // a dozen records or so: edge states come up often
  uint64_t seed;

  std::string Name() const {
    std::ostringstream s;
    s << "file type " << file_type
      << (fixed_sets ? ", fixed set number" : ", renumbered sets")
      << (in_memory ? ", in-memory mode" : "")
      << (few_keys ? ", few coordinates" : "")
      << (small ? ", small directory" : "") << ", seed " << seed;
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
    if (fault)
      s << " failing call " << fault_nth << " of kind "
        << static_cast<int>(fault_op);
    return s.str();
  }
};

// Two files of one type, one served by the index and one by the scan, and
// the requests run on both.
class IndexAgainstScanTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host::SetFixedClock(1700000000);
  }
  void TearDown() override {
    ForceDirectoryScan(false);
    LibraryTest::TearDown();
  }

  // Creates the two files, named after name.
  void CreatePair(int file_type, const std::string& name) {
    ft_ = file_type;
    sides_[0] = Side{41, Path(name + "i.kvr"), false};
    sides_[1] = Side{42, Path(name + "s.kvr"), true};
    for (Side& s : sides_) {
      EXPECT_EQ(CreateKvrFile(s.unit, s.path, ft_), 0);
      std::memcpy(s.row, RenumberRow(ft_), sizeof s.row);
    }
  }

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
      out[i].words.insert(
          out[i].words.end(),
          {s.row[0] == s.unit, s.row[1], s.row[2], ImageLoaded(s.unit, ft_)});
    }
    ForceDirectoryScan(false);
    if (out[0] == out[1]) return true;
    ADD_FAILURE() << Where() << ": " << what << "\n  index: " << out[0].Text()
                  << "\n  scan:  " << out[1].Text();
    return false;
  }

  // The request on both files.
  bool Access(const Request& q) {
    return Both(q.Text(), [&](Side& s) {
      Request c = q;
      int ft = ft_, unit = s.unit, reserved = 0, st = 99;
      int loc[2] = {-9, -9};
      if (q.fault) faults_.FailNth(q.fault_op, q.fault_nth, host::kRfIoError);
      diracc(&ft, &unit, &c.sk, &c.op, &c.mode, &c.bn, &c.rn, c.key, loc, c.hdr,
             &reserved, &st);
      faults_.Reset();
      Outcome out;
      out.words = {st, c.op, c.bn, c.rn};
      out.words.insert(out.words.end(), c.key, c.key + 5);
      out.words.insert(out.words.end(), {loc[0], loc[1], c.hdr[123], c.hdr[124],
                                         LastBlockCount()});
      Done(st, c);
      return out;
    });
  }

  // Told of every request served, on each side.
  virtual void Done(int /*status*/, const Request& /*request*/) {}
  // Where a disagreement was found, for the message.
  virtual std::string Where() const {
    return "file type " + std::to_string(ft_);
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

  // The files on disk, and the images where both are loaded, agree.
  bool SameFilesAndImages() {
    if (ReadFileBytes(sides_[0].path) != ReadFileBytes(sides_[1].path)) {
      ADD_FAILURE() << Where() << ": the files differ";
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
      ADD_FAILURE() << Where() << ": the images differ";
      return false;
    }
    return true;
  }

  host::FaultRecordFiles faults_{host::CurrentRecordFiles()};
  host::ScopedRecordFiles scoped_{faults_};
  Side sides_[2] = {{0, "", false}, {0, "", true}};
  int ft_ = 1;
};

class IndexDifferentialTest : public IndexAgainstScanTest {
 protected:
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
    CreatePair(ft_, "s" + std::to_string(sc.seed));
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
  int Pick(int n) {
    return static_cast<int>(rng_() % static_cast<uint64_t>(n));
  }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Where() const override {
    return scenario_.Name() + ", step " + std::to_string(step_);
  }

  bool Step() {
    const int r = Pick(1000);
    if (r < 8) return Reopen();
    if (r < 16) return Reload();
    if (r < 28) return Damage();
    if (ft_ == 1 && r < 60) return Lookup();
    if (ft_ == 1 && r < 75) return List();
    return RunRequest(MakeRequest());
  }

  int Number() {
    const int r = Pick(1000);
    if (r < 100) return 0;
    if (r < 120) return -1 - Pick(3);
    if (r < 123) return INT_MAX - Pick(2);
    if (ft_ == 9 && r < 323) return 9998 + Pick(4);
    return 1 + Pick(top_number_ + 3);
  }

  int Version() {
    static const int kVersions[] = {-3, -2, -1, -1, -1, 0, 1, 1, 2, 3, 4, 9};
    return kVersions[Pick(std::size(kVersions))];
  }

  void FillKey(int* key) {
    const bool few = scenario_.few_keys;
    key[0] = 1 + Pick(few ? 1 : 3);
    key[1] = kLabels[Pick(few ? 4 : std::size(kLabels))];
    key[2] = 1 + Pick(2);
    key[3] = kLabels[Pick(few ? 4 : std::size(kLabels))];
    key[4] = Version();
  }

  // Often a request names a stored record: its number and key, with one
  // word of the key changed now and then.
  void TakeStoredKey(Request& q) {
    const int* dirs = ImageChainBlock(sides_[1].unit, ft_, 1);
    const int n = FileWord(sides_[1].path, 1, 128);
    if (dirs == nullptr || ImageLoaded(sides_[1].unit, ft_) != 1 ||
        ImageCapacity(sides_[1].unit, ft_) < n || n < 1)
      return;
    const int pos = Pick(15 * n);
    const int* e = dirs + (pos / 15) * kBlockWords + (pos % 15) * 8;
    if (e[0] == 0) return;
    q.rn = e[0] < 0 && Chance(70) ? -e[0] : e[0];
    std::memcpy(q.key, e + 3, sizeof q.key);
    if (Chance(30)) {
      const int w = Pick(5);
      q.key[w] = w == 4 ? Version() : q.key[w] + 1;
    }
  }

  Request MakeRequest() {
    Request q;
    const int o = Pick(100);
    const bool many = records_ > (scenario_.small ? kFewRecords : kManyRecords);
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
    q.sk = k < 2    ? 4 * Pick(2)
           : k < 52 ? kByNumber
           : k < 85 ? kByKey
                    : kByFirstCoordinate;
    const int m = Pick(100);
    q.mode = m < 2    ? 4 * Pick(2)
             : m < 47 ? kModeExact
             : m < 82 ? kModeHighest
                      : kModeLowest;
    q.bn = Chance(5) ? 0 : 1 + Pick(4);
    q.rn = Number();
    FillKey(q.key);
    if (Chance(45)) TakeStoredKey(q);
    q.hdr[123] = Pick(4);      // word 124, measurement number
    q.hdr[124] = Pick(5) - 1;  // word 125, set number
    if (Chance(3)) {
      q.fault = true;
      static const Op kOps[] = {Op::kRead, Op::kWrite, Op::kExtend};
      q.fault_op = kOps[Pick(3)];
      q.fault_nth = 1 + Pick(3);
    }
    return q;
  }

  void Done(int status, const Request& c) override {
    // The numbers asked for stay near those in use; those about 10000 are
    // asked for in file type 9 on purpose.
    if (status == 0 && c.op == kOpAdd && c.rn > top_number_ && c.rn < 9999)
      top_number_ = c.rn;
  }

  bool RunRequest(const Request& q) {
    const bool ok = Access(q);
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
      out.words = {st,     number, key[0], key[1], key[2],
                   key[3], key[4], loc[0], loc[1], LastBlockCount()};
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
        out.words.insert(out.words.end(), list.begin(),
                         list.begin() + 8 * count);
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
      case 0:
        word = 2;
        value = Pick(4);
        break;  // first_block 0 to 3
      case 1:
        word = 1;
        value = 0;
        break;  // never used
      case 2:
        word = 1;
        value = 1 + Pick(top_number_ + 1);
        break;  // a number again
      case 3:
        word = 8;
        value = Pick(3) == 0 ? -2 : -1;
        break;  // negative version
      case 4:
        word = 3;
        value = 0;
        break;  // no blocks
      default:
        word = 1;
        value = -1 - Pick(top_number_ + 1);
        break;  // deleted
    }
    for (Side& s : sides_)
      SetFileWord(s.path, block, 8 * (slot - 1) + word, value);
    return Reload();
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

  std::mt19937_64 rng_;
  Scenario scenario_{};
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
    sc.few_keys = i % 2 == 1;
    sc.small = (i / 2) % 2 == 1;
    sc.seed = 1000 + i;
    const int steps =
        static_cast<int>(std::min<int64_t>(kScenarioSteps, total - done));
    if (!RunScenario(sc, steps)) return;
    done += steps;
  }
}

// A directory entry as written into a file, and a request to run on it.
struct StoredEntry {
  int words[8];
};

struct EdgeCase {
  const char* name;
  int file_type;
  std::vector<StoredEntry> entries;  // slot 1 on, in block 3
  std::vector<Request> requests;
  int next_block = 0;  // block 3's next-block word
};

Request Ask(int op, int sk, int mode, int bn, int rn,
            std::initializer_list<int> key) {
  Request q;
  q.op = op;
  q.sk = sk;
  q.mode = mode;
  q.bn = bn;
  q.rn = rn;
  std::copy(key.begin(), key.end(), q.key);
  return q;
}

class IndexEdgeTest : public IndexAgainstScanTest {
 protected:
  // Writes the entries into block 3 of both files, with a header that
  // counts the records in use, and has both images read them.
  void WriteDirectory(const std::vector<StoredEntry>& entries, int next_block) {
    int records = 0;
    for (const Side& s : sides_) {
      for (size_t i = 0; i < entries.size(); ++i) {
        for (int w = 1; w <= 8; ++w)
          SetFileWord(s.path, 3, static_cast<int>(8 * i) + w,
                      entries[i].words[w - 1]);
      }
    }
    for (const StoredEntry& e : entries) records += e.words[0] > 0 ? 1 : 0;
    for (const Side& s : sides_) {
      SetFileWord(s.path, 1, 126, records);
      SetFileWord(s.path, 1, 127, 60);
      SetFileWord(s.path, 3, 128, next_block);
    }
    Reload();
  }
  std::string Where() const override { return name_; }
  std::string name_;
};

TEST_F(IndexEdgeTest, DirectoriesInEdgeStates) {
  const int x = Label("X+"), y = Label("Y-"), z = Label("RZ+");
  const int x_nul = LabelBytes({'X', '+', 0, 0, 0});
  const int x_low = LabelBytes({'x', '+', ' ', 0, 0});
  const EdgeCase cases[] = {
      {"lowest number below the largest int",
       1,
       {{{INT_MAX, 10, 2, 1, x, 2, y, 1}}},
       {Ask(1, 1, 3, 0, 0, {}), Ask(4, 1, 3, 0, 0, {})}},
      {"only the largest int and a lower number",
       1,
       {{{INT_MAX, 10, 2, 1, x, 2, y, 1}}, {{7, 12, 2, 1, x, 2, y, 2}}},
       {Ask(1, 1, 3, 0, 0, {}), Ask(1, 1, 2, 0, 0, {})}},
      {"highest version when the only ones are -1 and below",
       1,
       {{{1, 10, 2, 1, x, 2, y, -1}}, {{2, 12, 2, 1, x, 2, y, -2}}},
       {Ask(1, 2, 2, 0, 0, {1, x, 2, y, 0}),
        Ask(4, 3, 2, 0, 0, {1, x, 0, 0, 0}),
        Ask(2, 2, 2, 2, 0, {1, x, 2, y, -1})}},
      {"lowest version when the only one is the largest int",
       1,
       {{{1, 10, 2, 1, x, 2, y, INT_MAX}}},
       {Ask(1, 2, 3, 0, 0, {1, x, 2, y, 0}),
        Ask(2, 2, 2, 2, 0, {1, x, 2, y, -1})}},
      {"file type 9 never takes 10000 as the highest or lowest number",
       9,
       {{{5, 10, 2, 1, x, 2, y, 1}},
        {{10000, 12, 2, 1, x, 2, y, 1}},
        {{-20, 14, 2, 1, x, 2, y, 1}}},
       {Ask(1, 1, 2, 0, 0, {}), Ask(1, 1, 3, 0, 0, {}), Ask(2, 1, 2, 2, 0, {}),
        Ask(4, 1, 3, 0, 0, {}), Ask(1, 1, 3, 0, 0, {})}},
      {"deleted entries of block count 0 and a request for none",
       1,
       {{{-1, 10, 0, 1, x, 2, y, 1}},
        {{-2, 11, 0, 1, x, 2, y, 1}},
        {{-3, 12, 3, 1, x, 2, y, 1}}},
       {Ask(2, 1, 2, 0, 0, {1, x, 2, y, -1}),
        Ask(2, 1, 2, 0, 0, {1, x, 2, y, -1}),
        Ask(2, 1, 2, 2, 0, {1, x, 2, y, -1})}},
      {"equal block counts: the first in chain order",
       1,
       {{{-1, 10, 3, 1, x, 2, y, 1}},
        {{-2, 13, 2, 1, x, 2, y, 1}},
        {{-3, 15, 2, 1, x, 2, y, 1}},
        {{-4, 17, 5, 1, x, 2, y, 1}}},
       {Ask(2, 1, 2, 2, 0, {3, z, 1, x, -1}),
        Ask(2, 2, 1, 1, 0, {3, z, 1, x, 4}),
        Ask(2, 3, 2, 2, 0, {3, z, 1, x, -1})}},
      {"a damaged deleted entry at block 3 is not reused",
       1,
       {{{-1, 3, 5, 1, x, 2, y, 1}}, {{-2, 20, 5, 1, x, 2, y, 1}}},
       {Ask(2, 1, 2, 2, 0, {1, x, 2, y, -1}),
        Ask(2, 1, 2, 2, 0, {1, x, 2, y, -1})}},
      {"one number in two entries",
       1,
       {{{4, 10, 2, 1, x, 2, y, 1}}, {{4, 12, 2, 1, x, 2, y, 2}}},
       {Ask(3, 1, 1, 2, 4, {1, x, 2, y, 2}), Ask(1, 1, 1, 0, 4, {}),
        Ask(4, 1, 1, 0, 4, {}), Ask(1, 1, 1, 0, 4, {}),
        Ask(2, 1, 1, 2, 4, {1, x, 2, y, 1})}},
      {"a never-used entry between entries in use",
       1,
       {{{1, 10, 2, 1, x, 2, y, 1}},
        {{0, 0, 0, 0, 0, 0, 0, 0}},
        {{2, 12, 2, 1, x, 2, y, 2}}},
       {Ask(1, 1, 1, 0, 2, {}), Ask(2, 1, 2, 2, 0, {1, x, 2, y, -1}),
        Ask(1, 1, 1, 0, 2, {}), Ask(1, 2, 2, 0, 0, {1, x, 2, y, 0}),
        Ask(2, 1, 2, 2, 0, {1, x, 2, y, -1})}},
      {"the rewritten record holds the highest version",
       1,
       {{{1, 10, 2, 1, x, 2, y, 5}}, {{2, 12, 2, 1, x, 2, y, 3}}},
       {Ask(3, 1, 1, 2, 1, {1, x, 2, y, 3})}},
      {"labels equal under the coordinate comparison",
       1,
       {{{1, 10, 2, 1, x_nul, 2, y, 1}}},
       {Ask(1, 2, 1, 0, 0, {1, x_low, 2, y, 1}),
        Ask(1, 3, 2, 0, 0, {1, x, 0, 0, 0}),
        Ask(2, 2, 1, 2, 0, {1, x, 2, y, 1})}},
      {"the first coordinate alone in file type 4",
       4,
       {{{1, 10, 2, 1, x, 2, y, 1}}, {{2, 12, 2, 1, x_low, 5, z, 4}}},
       {Ask(2, 1, 1, 2, 3, {1, x_nul, 3, y, 1}),
        Ask(2, 1, 2, 2, 0, {1, x, 9, z, 0}),
        Ask(3, 1, 1, 2, 2, {1, x, 7, y, 4})}},
      {"a stored record starting at block 0",
       1,
       {{{-2, 12, 4, 1, x, 2, y, 1}}, {{1, 0, 2, 1, x, 2, y, 1}}},
       {Ask(3, 1, 1, 2, 1, {1, x, 2, y, 1}),
        Ask(3, 2, 1, 2, 0, {1, x, 2, y, 1})}},
      {"file type 9 rewrites a key that differs in its words alone",
       9,
       {{{3, 10, 2, 1, x, 2, y, 1}}},
       {Ask(3, 1, 1, 2, 3, {1, x_low, 2, y, 1}),
        Ask(3, 1, 1, 2, 3, {1, x_low, 2, y, 1})}},
  };
  // The last directory block may link past last_block, as a failed append
  // leaves it, until last_block reaches that block.
  std::vector<Request> fill;
  for (int i = 0; i < 14; ++i)
    fill.push_back(Ask(2, 1, 2, 20, 0, {1, x, 2, y, -1}));
  fill.push_back(Ask(1, 1, 1, 0, 1, {}));
  const EdgeCase link_past_end = {
      "a link past last_block", 1, {{{1, 10, 2, 1, x, 2, y, 1}}}, fill, 100};
  std::vector<const EdgeCase*> all;
  for (const EdgeCase& c : cases) all.push_back(&c);
  all.push_back(&link_past_end);
  for (size_t i = 0; i < all.size(); ++i) {
    const EdgeCase& c = *all[i];
    name_ = c.name;
    CreatePair(c.file_type, "e" + std::to_string(i));
    WriteDirectory(c.entries, c.next_block);
    for (const Request& q : c.requests) {
      if (!Access(q)) break;
    }
    SameFilesAndImages();
    for (Side& s : sides_) CloseKvrFile(s.unit, s.path);
  }
}

}  // namespace
}  // namespace kvr::test
