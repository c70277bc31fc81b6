// Function records end to end on real files: the default header, writing
// whole records and runs of values in every write mode, reading them back,
// the comparison that guards runs into stored records, dates, numbering and
// files of the other byte order.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <filesystem>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "format/words.h"
#include "testing/testing.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

namespace {

using Block = std::array<int, 128>;
using kvr::test::ReadFileBytes;
using kvr::test::RawWord;

constexpr int kUnit = 31;

int LabelWord(const char* text) {
  char bytes[4] = {0, 0, 0, 0};
  std::memcpy(bytes, text, std::strlen(text));
  int w;
  std::memcpy(&w, bytes, 4);
  return w;
}

float Real(const Block& b, int word) {
  float f;
  std::memcpy(&f, &b[word - 1], 4);
  return f;
}

void SetReal(Block& b, int word, float f) { std::memcpy(&b[word - 1], &f, 4); }

std::string Chars(const Block& b, int first, int n) {
  return std::string(reinterpret_cast<const char*>(&b[first - 1]), n);
}

// The first 20 characters of the current date text, blank padded.
std::string DateNow() {
  char* t = nullptr;
  autdtm(&t);
  std::string s = t == nullptr ? "" : t;
  host_free(t);
  s.resize(20, ' ');
  return s;
}

class FunctionRecordTest : public kvr::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    kvr::host::SetFixedClock(1700000000);
    path_ = Path("data.afu");
    Open();
  }

  void Open(int type = 1) {
    int t = type, u = kUnit, st = 99;
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_TRUE(st == 0 || st == -5) << st;
  }
  void Close() {
    int u = kUnit, st = 99;
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }
  // Closes the file and opens a new one of that name.
  void Fresh(const std::string& name) {
    Close();
    path_ = Path(name);
    Open();
    number_ = 0;
    key_ = {};
  }

  // A default header for values of data type dtype and spacing code
  // spacing, with data 0.5, 1.5, ... for its element data words.
  void Make(int dtype, int spacing, int values) {
    kvrfud(header_.data(), text_.data());
    int fields[3] = {60, 65, 66}, v[3] = {dtype, spacing, values};
    int n = 3, st = 99;
    aptfui(&n, fields, header_.data(), v, &st);
    ASSERT_EQ(st, 0);
    int per = ifmsiz(&dtype, &spacing, &values);
    data_.resize(static_cast<size_t>(per));
    for (int i = 0; i < per; ++i) data_[i] = static_cast<float>(i) + 0.5f;
  }

  int Write(int mode, int first = 0, int last = 0) {
    int u = kUnit, m = mode, st = 99;
    int range[2] = {first, last};
    kvrfuw(&u, &m, &number_, key_.data(), range, header_.data(), text_.data(),
           data_.data(), &st);
    return st;
  }

  int FirstBlock(int record_number) {
    int ft = 1, u = kUnit, lookup = 1, number = record_number, st = 99;
    int key[5] = {0, 0, 0, 0, 0}, location[2] = {0, 0};
    kvrloc(&ft, &u, &lookup, &number, key, location, &st);
    EXPECT_EQ(st, 0);
    return location[0];
  }

  int ReadHeaders(int first_block, Block& h, Block& t) {
    int u = kUnit, fb = first_block, st = 99;
    kvrfuh(&u, &fb, h.data(), t.data(), &st);
    return st;
  }

  int ReadValues(int first_block, int first, int last, std::vector<float>& out) {
    int u = kUnit, fb = first_block, st = 99;
    int range[2] = {first, last};
    kvrfuv(&u, &fb, range, out.data(), &st);
    return st;
  }

  std::string path_;
  Block header_{};
  Block text_{};
  std::vector<float> data_;
  int number_ = 0;
  std::array<int, 5> key_{};
};

TEST_F(FunctionRecordTest, DefaultHeader) {
  header_.fill(-1);
  text_.fill(-1);
  kvrfud(header_.data(), text_.data());
  const int words[][2] = {{2, 1},  {5, 1},  {6, 1},  {9, 1},  {12, 2},
                          {13, 1}, {14, 1024}, {15, 17}};
  Block expected{};
  for (const auto& w : words) expected[w[0] - 1] = w[1];
  expected[6] = LabelWord("X+");
  expected[9] = LabelWord("X+");
  const float reals[][2] = {{97, 1.0f},   {98, 1.0f},   {101, 1.0f},
                            {102, 1.0f},  {103, -1.0f}, {104, -1.0f},
                            {107, 1.0f}};
  for (const auto& r : reals) SetReal(expected, static_cast<int>(r[0]), r[1]);
  EXPECT_EQ(header_, expected);
  EXPECT_EQ(text_, Block{});
}

TEST_F(FunctionRecordTest, DefaultRecordIsWrittenInTenBlocksAndReadsBack) {
  Make(2, 1, 1024);
  const std::vector<float> data = data_;
  header_[1] = 77;  // the version is assigned anew in write mode 2
  ASSERT_EQ(Write(2), 0);
  EXPECT_EQ(number_, 1);
  EXPECT_EQ(key_, (std::array<int, 5>{1, LabelWord("X+"), 1, LabelWord("X+"),
                                      1}));
  EXPECT_EQ(header_[1], 1);
  EXPECT_EQ(*trcsiz, 10);
  EXPECT_EQ(data_, data);
  const int fb = FirstBlock(1);
  EXPECT_EQ(fb, 4);
  const std::vector<uint8_t> file = ReadFileBytes(path_);
  EXPECT_EQ(file.size(), 13u * 512);
  // 4096 bytes of element data in blocks 6 to 13.
  EXPECT_EQ(std::memcmp(file.data() + 5 * 512, data.data(), 4096), 0);

  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(fb, h, t), 0);
  Block expected = header_;
  expected[0] = 1;  // the record number
  EXPECT_EQ(h, expected);
  EXPECT_EQ(t, text_);
  EXPECT_EQ(Chars(t, 51, 20), DateNow());
  EXPECT_EQ(Chars(t, 56, 20), DateNow());
  std::vector<float> back(1024, -1.0f);
  ASSERT_EQ(ReadValues(fb, 0, 0, back), 0);
  EXPECT_EQ(back, data);
  // A run of one value reads exactly its word.
  std::vector<float> one(2, -1.0f);
  ASSERT_EQ(ReadValues(fb, 5, 5, one), 0);
  EXPECT_EQ(one[0], 4.5f);
  EXPECT_EQ(one[1], -1.0f);
  // The unit-conversion hook is called and changes nothing.
  Xuntcfg = 1;
  ASSERT_EQ(ReadValues(fb, 0, 0, back), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadHeaders(fb, h, t), 0);
}

TEST_F(FunctionRecordTest, RunOfValuesWritesOnlyItsWords) {
  Make(5, 0, 100);  // three words a value: 300 words, 3 data blocks
  ASSERT_EQ(Write(2), 0);
  const int fb = FirstBlock(1);
  std::vector<float> whole = data_;
  // Values 11 to 20 are element data words 31 to 60.
  std::vector<float> run(30);
  for (int i = 0; i < 30; ++i) run[i] = -100.0f - static_cast<float>(i);
  data_ = run;
  ASSERT_EQ(Write(2, 11, 20), 0);
  EXPECT_EQ(number_, 1);
  EXPECT_EQ(header_[1], 1);
  for (int i = 0; i < 30; ++i) whole[30 + i] = run[i];
  std::vector<float> back(300, 0.0f);
  ASSERT_EQ(ReadValues(fb, 0, 0, back), 0);
  EXPECT_EQ(back, whole);
  std::vector<float> part(30, 0.0f);
  ASSERT_EQ(ReadValues(fb, 11, 20, part), 0);
  EXPECT_EQ(part, run);
  // Still one record.
  EXPECT_EQ(ReadFileBytes(path_).size(), (3u + 5u) * 512);
}

TEST_F(FunctionRecordTest, RunsAtBlockBoundariesReadNoDataBlock) {
  Make(2, 1, 512);  // one word a value, 4 data blocks
  ASSERT_EQ(Write(2), 0);
  kvr::host::FaultRecordFiles faults(kvr::host::SystemRecordFiles());
  kvr::host::ScopedRecordFiles scoped(faults);
  auto reads_for = [&](int first, int last) {
    faults.Reset();
    number_ = 1;
    data_.assign(static_cast<size_t>(last - first + 1), 9.0f);
    EXPECT_EQ(Write(2, first, last), 0) << first;
    return faults.Calls(kvr::host::FaultRecordFiles::Op::kRead);
  };
  const int aligned = reads_for(129, 384);
  EXPECT_EQ(reads_for(130, 384), aligned + 1);
  EXPECT_EQ(reads_for(129, 383), aligned + 1);
  EXPECT_EQ(reads_for(130, 383), aligned + 2);
  EXPECT_EQ(reads_for(200, 210), aligned + 1);
}

TEST_F(FunctionRecordTest, RunIntoDifferentStoredRecordChangesNothing) {
  struct Change {
    const char* what;
    int word;
    int value;      // integer words
    float real;     // real words (value ignored when word > 96)
  };
  const Change changes[] = {
      {"free integer field 3", 3, 5, 0},
      {"data characteristic", 16, 2, 0},
      {"exponent", 34, -1, 0},
      {"second node (a rewrite of the entry)", 9, 2, 0},
      {"version", 2, 4, 0},
      {"real field 1001", 97, 0, 1.001f},
      {"free real 3053", 90, 0, 1e-3f},
      {"step", 98, 0, 2.0f},
  };
  for (const Change& c : changes) {
    Fresh(c.what);
    Make(2, 1, 300);
    header_[1] = 3;
    ASSERT_EQ(Write(3), 0) << c.what;
    const std::vector<uint8_t> before = ReadFileBytes(path_);
    if (c.word >= 71 && c.word <= 120) {
      SetReal(header_, c.word, c.real);
    } else {
      header_[c.word - 1] = c.value;
    }
    const int version = header_[1];
    number_ = 1;
    data_.assign(10, -5.0f);
    EXPECT_EQ(Write(3, 1, 10), -29) << c.what;
    EXPECT_EQ(header_[1], version) << c.what;
    EXPECT_EQ(ReadFileBytes(path_), before) << c.what;
  }
}

TEST_F(FunctionRecordTest, RunIntoStoredRecordToleratesTinyRealDifferences) {
  Make(2, 1, 300);
  SetReal(header_, 71, 0.0f);
  ASSERT_EQ(Write(2), 0);
  SetReal(header_, 71, 1e-11f);  // field 3034
  header_[122] = 4;              // field 59 is not compared
  number_ = 1;
  data_.assign(10, -5.0f);
  ASSERT_EQ(Write(2, 1, 10), 0);
  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(FirstBlock(1), h, t), 0);
  EXPECT_EQ(h[122], 4);
  EXPECT_EQ(Real(h, 71), 1e-11f);
}

TEST_F(FunctionRecordTest, RunKeepsTheStoredSetAndMeasurementNumbers) {
  Make(2, 1, 200);
  header_[124] = 5;  // set 5 becomes the file's set 1
  header_[123] = 7;  // measurement numbers are cleared on placement
  ASSERT_EQ(Write(2), 0);
  const int fb = FirstBlock(1);
  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(fb, h, t), 0);
  ASSERT_EQ(h[124], 1);
  ASSERT_EQ(h[123], 0);
  // The caller's header still has set 5 and measurement 7.
  number_ = 1;
  data_.assign(20, 3.0f);
  ASSERT_EQ(Write(2, 1, 20), 0);
  ASSERT_EQ(ReadHeaders(fb, h, t), 0);
  EXPECT_EQ(h[124], 1);
  EXPECT_EQ(h[123], 0);
}

TEST_F(FunctionRecordTest, RunIntoNewRecordAddsTheWholeRecord) {
  Make(2, 1, 300);
  data_.assign(10, 8.0f);
  ASSERT_EQ(Write(2, 101, 110), 0);
  EXPECT_EQ(number_, 1);
  EXPECT_EQ(*trcsiz, 5);
  std::vector<float> part(10, 0.0f);
  ASSERT_EQ(ReadValues(FirstBlock(1), 101, 110, part), 0);
  EXPECT_EQ(part, data_);
}

TEST_F(FunctionRecordTest, WriteModesNumberAndVersionRecords) {
  Make(2, 1, 100);
  header_[1] = 4;
  ASSERT_EQ(Write(3), 0);
  EXPECT_EQ(number_, 1);
  EXPECT_EQ(key_[4], 4);
  // The same number again is refused, and the version word is back.
  header_[1] = 6;
  EXPECT_EQ(Write(3), -7);
  EXPECT_EQ(header_[1], 6);
  // Write mode 2 takes the next version of the coordinates.
  number_ = 0;
  ASSERT_EQ(Write(2), 0);
  EXPECT_EQ(number_, 2);
  EXPECT_EQ(header_[1], 5);
  // Write mode 5 takes the caller's key, normalised, into the header.
  struct Case {
    int version, number, stored_version;
  };
  for (const Case& c : {Case{-1, 3, 1}, Case{-1, 4, 2}, Case{7, 5, 7},
                        Case{0, 6, 0}}) {
    ccvstp("x", &key_[1], 1);
    ccvstp("rz-", &key_[3], 1);
    key_[0] = 12;
    key_[2] = 3;
    key_[4] = c.version;
    number_ = 99;
    ASSERT_EQ(Write(5), 0) << c.version;
    EXPECT_EQ(number_, c.number);
    EXPECT_EQ(key_, (std::array<int, 5>{12, LabelWord("X+"), 3,
                                        LabelWord("RZ-"), c.stored_version}));
    EXPECT_EQ(header_[5], 12);
    EXPECT_EQ(header_[6], LabelWord("X+"));
    EXPECT_EQ(header_[8], 3);
    EXPECT_EQ(header_[9], LabelWord("RZ-"));
    EXPECT_EQ(header_[1], c.stored_version);
    Block h{}, t{};
    ASSERT_EQ(ReadHeaders(FirstBlock(c.number), h, t), 0);
    EXPECT_EQ(h[1], c.stored_version);
    EXPECT_EQ(h[0], c.number);
  }
  // A run by key reaches the stored record of that exact version.
  key_[4] = 7;
  number_ = 0;
  data_.assign(10, 2.0f);
  header_[1] = 7;  // the header's version is compared too
  ASSERT_EQ(Write(5, 1, 10), 0);
  EXPECT_EQ(number_, 5);
  header_[2] = 1;
  key_[4] = 7;
  EXPECT_EQ(Write(5, 1, 10), -29);
}

TEST_F(FunctionRecordTest, DamagedEntriesNeverReachBlocksOneToThree) {
  Make(2, 1, 100);
  ASSERT_EQ(Write(2), 0);
  Close();
  for (int damaged : {1, 2, 3}) {
    // Record 1's entry damaged to start at block 1, 2 or 3.
    std::vector<uint8_t> file = ReadFileBytes(path_);
    std::memcpy(&file[2 * 512 + 4], &damaged, 4);
    kvr::test::WriteFileBytes(path_, file);
    Open();
    EXPECT_EQ(FirstBlock(1), damaged);
    number_ = 1;
    data_.assign(10, 6.0f);
    EXPECT_EQ(Write(2, 1, 10), -29) << damaged;
    EXPECT_EQ(ReadFileBytes(path_), file) << damaged;
    std::vector<float> out(100, 0.0f);
    EXPECT_EQ(ReadValues(damaged, 0, 0, out), -29) << damaged;
    Block h{}, t{};
    EXPECT_EQ(ReadHeaders(damaged, h, t), -29) << damaged;
    Close();
  }
  Open();
}

TEST_F(FunctionRecordTest, RefusedWritesWriteNothing) {
  struct Case {
    const char* what;
    int mode, number, first, last;
    int word, value;  // header word changed before the write (0: none)
    int status;
  };
  const Case cases[] = {
      {"write mode 4", 4, 0, 0, 0, 0, 0, -1},
      {"write mode 1", 1, 0, 0, 0, 0, 0, -1},
      {"negative record number", 2, -1, 0, 0, 0, 0, -1},
      {"range 3 to 2", 2, 0, 3, 2, 0, 0, -1},
      {"negative first", 3, 0, -1, 3, 0, 0, -1},
      {"last beyond the values", 2, 0, 1, 101, 0, 0, -1},
      {"first beyond the values", 2, 0, 101, 101, 0, 0, -1},
      {"data type 3", 2, 0, 0, 0, 12, 3, -10060},
      {"step 0", 2, 0, 0, 0, 98, 0, -10071},
      {"no values", 2, 0, 0, 0, 14, 0, -10066},
      {"negative node", 2, 0, 0, 0, 6, -1, -10052},
      {"negative second node", 3, 0, 0, 0, 9, -4, -10055},
      {"code 51 of 40", 2, 0, 0, 0, 5, 40, -10051},
      {"characteristic 14", 2, 0, 0, 0, 30, 14, -10851},
      {"negative version", 3, 0, 0, 0, 2, -1, -10002},
  };
  for (const Case& c : cases) {
    Make(2, 1, 100);
    if (c.word != 0) header_[c.word - 1] = c.value;
    header_[1] = c.word == 2 ? c.value : 9;
    const int version = header_[1];
    number_ = c.number;
    const std::vector<uint8_t> before = ReadFileBytes(path_);
    EXPECT_EQ(Write(c.mode, c.first, c.last), c.status) << c.what;
    EXPECT_EQ(header_[1], version) << c.what;
    EXPECT_EQ(ReadFileBytes(path_), before) << c.what;
  }
  // A negative step, and a size whose word count has no int.
  Make(2, 1, 100);
  SetReal(header_, 98, -1.0f);
  EXPECT_EQ(Write(2), -10071);
  Make(5, 0, 100);
  header_[13] = 800000000;  // 2 400 000 000 words
  EXPECT_EQ(Write(2), -10066);
  EXPECT_EQ(Write(2, 1, 10), -10066);
  // Versions are never negative: -2 is refused like everything below it.
  for (int version : {-2, -3, -1000}) {
    Make(2, 1, 100);
    key_ = {1, LabelWord("X+"), 1, LabelWord("X+"), version};
    EXPECT_EQ(Write(5), -1) << version;
  }
  // A key coordinate that has no text form ends the call.
  Make(2, 1, 100);
  key_ = {1, LabelWord("X+"), -3, LabelWord("Y+"), 1};
  EXPECT_EQ(Write(5), -25);
  EXPECT_EQ(ReadFileBytes(path_).size(), 3u * 512);
}

TEST_F(FunctionRecordTest, AccessIsChecked) {
  Make(2, 1, 10);
  Close();
  EXPECT_EQ(Write(2), -8);
  std::vector<float> out(10);
  EXPECT_EQ(ReadValues(4, 0, 0, out), -8);
  Block h{}, t{};
  EXPECT_EQ(ReadHeaders(4, h, t), -8);
  // A file of another type.
  path_ = Path("other.ahi");
  Open(3);
  EXPECT_EQ(Write(2), -2);
  EXPECT_EQ(ReadHeaders(4, h, t), -2);
  Close();
  // A protected function file is read but not written.
  path_ = Path("data.afu");
  Open();
  ASSERT_EQ(Write(2), 0);
  int n = 1, code = 4051, u = kUnit, one = 1, st = 99;
  kvrsti(&n, &code, &u, &one, &st);
  ASSERT_EQ(st, 0);
  Close();
  Open();
  EXPECT_EQ(Write(2), -22);
  EXPECT_EQ(ReadHeaders(4, h, t), 0);
  EXPECT_EQ(ReadValues(4, 0, 0, out), 0);
}

TEST_F(FunctionRecordTest, ReadingRefusesBadRequests) {
  Make(2, 1, 100);
  ASSERT_EQ(Write(2), 0);
  Block h{}, t{};
  h.fill(3);
  kvr::host::FaultRecordFiles faults(kvr::host::SystemRecordFiles());
  kvr::host::ScopedRecordFiles scoped(faults);
  EXPECT_EQ(ReadHeaders(0, h, t), -1);
  EXPECT_EQ(faults.Calls(kvr::host::FaultRecordFiles::Op::kRead), 0);
  EXPECT_EQ(h[0], 3);
  std::vector<float> out(100, -2.0f);
  const std::vector<float> untouched = out;
  struct Case {
    int first_block, first, last, status;
  };
  for (const Case& c : {Case{0, 0, 0, -1}, Case{-3, 0, 0, -1},
                        Case{4, 3, 2, -1}, Case{4, -1, 2, -1},
                        Case{4, 1, 101, -1}, Case{4, 101, 101, -1},
                        Case{1, 0, 0, -29}, Case{3, 0, 0, -29}}) {
    EXPECT_EQ(ReadValues(c.first_block, c.first, c.last, out), c.status)
        << c.first_block << " " << c.first << " " << c.last;
    EXPECT_EQ(out, untouched);
  }
  EXPECT_EQ(ReadHeaders(2, h, t), -29);
  // A range of (0, anything) reads every value.
  ASSERT_EQ(ReadValues(4, 0, 55, out), 0);
  EXPECT_EQ(out, data_);
}

TEST_F(FunctionRecordTest, ManyRecordsReadInOneCallAsOneByOne) {
  const int layouts[][3] = {{2, 1, 300}, {5, 0, 70}, {7, 2, 129}};
  std::vector<int> blocks;
  std::vector<float> expected;
  std::vector<int> expected_offsets;
  for (const auto& l : layouts) {
    Make(l[0], l[1], l[2]);
    number_ = 0;
    ASSERT_EQ(Write(2), 0);
    blocks.push_back(FirstBlock(number_));
    std::vector<float> one(data_.size(), -1.0f);
    ASSERT_EQ(ReadValues(blocks.back(), 0, 0, one), 0);
    expected_offsets.push_back(static_cast<int>(expected.size()));
    expected.insert(expected.end(), one.begin(), one.end());
  }
  int u = kUnit, n = 3, capacity = static_cast<int>(expected.size());
  int done = -1, st = 99, offsets[3] = {-1, -1, -1};
  std::vector<float> data(expected.size() + 1, -7.0f);
  std::vector<int> headers(3 * 128, -1);
  kvrfuvn(&u, &n, blocks.data(), &capacity, data.data(), offsets,
          headers.data(), &done, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(std::vector<int>(offsets, offsets + 3), expected_offsets);
  EXPECT_EQ(std::memcmp(data.data(), expected.data(), expected.size() * 4), 0);
  EXPECT_EQ(data.back(), -7.0f);  // nothing beyond capacity
  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(blocks[2], h, t), 0);
  EXPECT_TRUE(std::equal(h.begin(), h.end(), headers.begin() + 256));

  // A record that does not fit ends the call before it is read.
  capacity = expected_offsets[2] + 10;
  std::fill(data.begin(), data.end(), -7.0f);
  kvrfuvn(&u, &n, blocks.data(), &capacity, data.data(), offsets, nullptr,
          &done, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(data[static_cast<size_t>(expected_offsets[2])], -7.0f);
  // A failing record reports what kvrfuv reports for it.
  blocks[1] = 0;
  capacity = static_cast<int>(expected.size());
  kvrfuvn(&u, &n, blocks.data(), &capacity, data.data(), offsets, nullptr,
          &done, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(done, 1);
  // A stored header whose number of values is negative reads nothing and
  // takes no room from the records after it.
  blocks[1] = FirstBlock(2);
  Block h2{}, t2{};
  ASSERT_EQ(ReadHeaders(blocks[1], h2, t2), 0);
  h2[13] = -5;
  int hb = blocks[1], b128 = 128;
  wtblk(&u, &hb, &b128, h2.data(), &st);
  ASSERT_EQ(st, 0);
  kvrfuvn(&u, &n, blocks.data(), &capacity, data.data(), offsets, nullptr,
          &done, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(offsets[1], offsets[2]);
  int other = kUnit + 1;
  kvrfuvn(&other, &n, blocks.data(), &capacity, data.data(), offsets, nullptr,
          &done, &st);
  EXPECT_EQ(st, -8);
  EXPECT_EQ(done, 0);
}

// A stored count of values of 0 or less declares no values, however its
// product with the words a value lies outside the int range: nothing is
// read into the caller's array, by one record or by many.
TEST_F(FunctionRecordTest, NegativeValueCountsReadNothing) {
  Make(5, 0, 70);  // three words a value
  number_ = 0;
  ASSERT_EQ(Write(2), 0);
  Make(2, 1, 20);
  number_ = 0;
  ASSERT_EQ(Write(2), 0);
  const int first = FirstBlock(1);
  int blocks[2] = {first, FirstBlock(2)};
  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(first, h, t), 0);
  for (int count : {0, -5, -715827883, -1073741825, INT_MIN}) {
    SCOPED_TRACE(count);
    Block damaged = h;
    damaged[13] = count;
    int u = kUnit, hb = first, b128 = 128, st = 99;
    wtblk(&u, &hb, &b128, damaged.data(), &st);
    ASSERT_EQ(st, 0);
    std::vector<float> out(64, -2.0f);
    const std::vector<float> untouched = out;
    EXPECT_EQ(ReadValues(first, 0, 0, out), 0);
    EXPECT_EQ(out, untouched);
    int n = 2, capacity = 64, done = -1, offsets[2] = {-1, -1};
    std::vector<float> data(65, -7.0f);
    kvrfuvn(&u, &n, blocks, &capacity, data.data(), offsets, nullptr, &done,
            &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 0);
    EXPECT_EQ(data[20], -7.0f);  // record 2's 20 values, and nothing after
    EXPECT_EQ(data[64], -7.0f);
  }
}

// Another process cuts the file down to its first three blocks while it is
// open here: reading a record whose blocks are gone ends with the status of
// a read past the end of the file, never with a signal.
TEST_F(FunctionRecordTest, RecordsCutAwayByAnotherProcessReadAsPastTheEnd) {
  Make(2, 1, 100);
  std::vector<int> firsts;
  for (int i = 0; i < 300; ++i) {
    number_ = 0;
    ASSERT_EQ(Write(2), 0);
    firsts.push_back(FirstBlock(i + 1));
  }
  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(firsts.back(), h, t), 0);
#ifdef _WIN32
  // Nothing maps the file on Windows: cutting it through another open here
  // is what another process's cut is.
  std::error_code ec;
  std::filesystem::resize_file(path_, 3 * 512, ec);
  ASSERT_FALSE(ec) << ec.message();
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(path_.c_str(), 3 * 512) == 0 ? 0 : 1);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
#endif
  int past_end = 0;
  {
    int u = kUnit, block = 4, size = 128, st = 0;
    std::vector<int> b(128);
    rdblk(&u, &block, &size, b.data(), &st);
    past_end = st;
  }
  EXPECT_NE(past_end, 0);
  for (int fb : {firsts.back(), firsts[150], firsts.front()}) {
    EXPECT_EQ(ReadHeaders(fb, h, t), past_end) << fb;
    std::vector<float> out(100, -2.0f);
    EXPECT_EQ(ReadValues(fb, 0, 0, out), past_end) << fb;
  }
}

TEST_F(FunctionRecordTest, DatesStampCreationOnceAndWriteAlways) {
  Make(2, 1, 10);
  ASSERT_EQ(Write(2), 0);
  const std::string first = DateNow();
  EXPECT_EQ(Chars(text_, 51, 20), first);
  kvr::host::SetFixedClock(1700000000 + 3 * 86400 + 61);
  const std::string later = DateNow();
  ASSERT_NE(later, first);
  number_ = 0;
  ASSERT_EQ(Write(2), 0);
  EXPECT_EQ(Chars(text_, 51, 20), first);
  EXPECT_EQ(Chars(text_, 56, 20), later);
  // Setting line 2003 overwrites both; a write stamps the write date, and
  // the creation date only where its first word is 0.
  int field = 2003, len = 0, st = 99;
  aptfuc(&field, header_.data(), text_.data(), std::string(80, 'q').c_str(),
         &len, &st);
  number_ = 0;
  ASSERT_EQ(Write(2), 0);
  EXPECT_EQ(Chars(text_, 51, 20), std::string(20, 'q'));
  EXPECT_EQ(Chars(text_, 56, 20), later);
  std::memset(&text_[50], 0, 4);
  number_ = 0;
  ASSERT_EQ(Write(2), 0);
  EXPECT_EQ(Chars(text_, 51, 20), later);
}

TEST_F(FunctionRecordTest, OtherByteOrderOnDiskAndBack) {
  Close();
  kvr::test::ConvertKvrFile(path_, kvr::test::Order::kThisMachine);
  Open();
  ASSERT_EQ(kvr::SlotSwap(kvr::SlotOf(kUnit)), 1);
  Make(5, 0, 100);  // 300 words in three data blocks
  key_ = {};
  header_[5] = 1234;
  ccvstp("RZ-", &header_[9], 1);
  header_[8] = 5;
  acdbtn(&header_[9]);
  for (int w = 61; w <= 64; ++w) header_[w - 1] = 0x01020304 * w;
  const Block header = header_;
  const std::vector<float> data = data_;
  ASSERT_EQ(Write(2), 0);
  Block text = text_;
  EXPECT_EQ(header_, header) << "the caller's arrays are unchanged";
  EXPECT_EQ(data_, data);

  const int fb = FirstBlock(1);
  Block h{}, t{};
  ASSERT_EQ(ReadHeaders(fb, h, t), 0);
  Block stored = header;
  stored[0] = 1;
  EXPECT_EQ(h, stored);
  EXPECT_EQ(t, text);
  const std::vector<uint8_t> file = ReadFileBytes(path_);
  for (int w = 1; w <= 128; ++w) {
    const uint32_t v = static_cast<uint32_t>(stored[w - 1]);
    EXPECT_EQ(RawWord(file, fb, w), w == 7 || w == 10 ? v : kvr::Swap32(v))
        << w;
    EXPECT_EQ(RawWord(file, fb + 1, w), static_cast<uint32_t>(text[w - 1]));
  }
  for (int k = 1; k <= 300; ++k) {
    uint32_t v;
    std::memcpy(&v, &data[k - 1], 4);
    ASSERT_EQ(RawWord(file, fb + 2 + (k - 1) / 128, (k - 1) % 128 + 1),
              kvr::Swap32(v))
        << k;
  }
  std::vector<float> back(300, 0.0f);
  ASSERT_EQ(ReadValues(fb, 0, 0, back), 0);
  EXPECT_EQ(back, data);

  // A run into the foreign record, then the file in this machine's order.
  data_.assign(30, -1.0f);
  number_ = 1;
  ASSERT_EQ(Write(2, 11, 20), 0);
  std::vector<float> expected = data;
  for (int i = 30; i < 60; ++i) expected[i] = -1.0f;
  // Protected as well: the labels still come back as text.
  int n = 1, code = 4051, u = kUnit, one = 1, st = 99;
  kvrsti(&n, &code, &u, &one, &st);
  ASSERT_EQ(st, 0);
  Close();
  Open();
  ASSERT_LT(kvr::SlotFileType(kvr::SlotOf(kUnit)), 0);
  ASSERT_EQ(ReadHeaders(fb, h, t), 0);
  EXPECT_EQ(h[6], LabelWord("X+"));
  EXPECT_EQ(h[9], LabelWord("RZ-"));
  Close();
  kvr::test::ConvertKvrFile(path_, kvr::test::Order::kOther);
  Open();
  ASSERT_EQ(kvr::SlotSwap(kvr::SlotOf(kUnit)), 0);
  Block h2{}, t2{};
  ASSERT_EQ(ReadHeaders(fb, h2, t2), 0);
  EXPECT_EQ(h2, h);
  ASSERT_EQ(ReadValues(fb, 0, 0, back), 0);
  EXPECT_EQ(back, expected);
}

class FunctionRecordFaultTest : public FunctionRecordTest {
 protected:
  using Op = kvr::host::FaultRecordFiles::Op;

  // Writes a new default record of 1024 values into a fresh file with the
  // nth call of op failing; returns the status.
  int WriteFailing(int index, Op op, int nth, int status) {
    Fresh("f" + std::to_string(index) + ".afu");
    Make(2, 1, 1024);
    header_[1] = 77;
    faults_.Reset();
    if (nth > 0) faults_.FailNth(op, nth, status);
    const int st = Write(2);
    EXPECT_EQ(header_[1], st == 0 ? 1 : 77) << nth;
    return st;
  }

  kvr::host::FaultRecordFiles faults_{kvr::host::SystemRecordFiles()};
  kvr::host::ScopedRecordFiles scoped_{faults_};
};

TEST_F(FunctionRecordFaultTest, EveryFailedTransferEndsTheWrite) {
  ASSERT_EQ(WriteFailing(0, Op::kWrite, 0, 0), 0);
  const int writes = faults_.Calls(Op::kWrite);
  const int reads = faults_.Calls(Op::kRead);
  ASSERT_GE(writes, 4);
  // The record's blocks grow the file: no extension.
  EXPECT_EQ(faults_.Calls(Op::kExtend), 0);
  // First the record: numeric header, text header, element data; after
  // them the directory's own blocks.
  EXPECT_EQ(WriteFailing(1, Op::kWrite, 1, 4), 4);
  EXPECT_EQ(WriteFailing(2, Op::kWrite, 2, 4), 4);
  EXPECT_EQ(WriteFailing(3, Op::kWrite, 3, 4), 1);
  for (int n = 4; n <= writes; ++n) {
    EXPECT_EQ(WriteFailing(10 + n, Op::kWrite, n, 4), 2) << n;
  }
  for (int n = 1; n <= reads; ++n) {
    EXPECT_NE(WriteFailing(30 + n, Op::kRead, n, 7), 0) << n;
  }
}

TEST_F(FunctionRecordFaultTest, FailedRunsIntoStoredRecords) {
  Make(2, 0, 200);  // 400 words
  ASSERT_EQ(Write(2), 0);
  number_ = 1;
  data_.assign(20, 1.0f);
  // Count the reads of a run starting inside a block: the last one reads
  // the partly covered data block, those before it the stored headers.
  faults_.Reset();
  ASSERT_EQ(Write(2, 11, 20), 0);
  const int reads = faults_.Calls(Op::kRead);
  ASSERT_GE(reads, 3);
  // The stored numeric header, then the text header: nothing is written.
  for (int n : {reads - 2, reads - 1}) {
    faults_.Reset();
    faults_.FailNth(Op::kRead, n, 7);
    header_[1] = 42;
    EXPECT_EQ(Write(2, 11, 20), 7) << n;
    EXPECT_EQ(faults_.Calls(Op::kWrite), 0) << n;
    EXPECT_EQ(header_[1], 42);
    header_[1] = 1;
  }
  // The partly covered data block, read before any of the record's
  // blocks is written: the read's status.
  faults_.Reset();
  faults_.FailNth(Op::kRead, reads, 7);
  EXPECT_EQ(Write(2, 11, 20), 7);
  EXPECT_EQ(header_[1], 1);
}

struct GatherCase {
  const char* name;
  int dtype, spacing, values;
  int first, last;  // a run written into the stored record; 0: none
  bool foreign;     // a file of the other byte order
};

const GatherCase kGatherCases[] = {
    {"whole, ending inside a block", 2, 1, 1000, 0, 0, false},
    {"whole, shorter than a block", 5, 0, 30, 0, 0, false},
    {"run from inside the first data block to inside another", 2, 0, 600,
     50, 400, false},
    {"run inside the first data block", 5, 0, 100, 11, 20, false},
    {"run beginning in a later data block", 2, 0, 600, 100, 400, false},
    {"other order, whole, ending inside a block", 5, 0, 100, 0, 0, true},
    {"other order, run with partly covered blocks", 2, 0, 600, 50, 400,
     true},
};

// kvrfuw writes a record's header pair and data run as one gathered
// transfer where they lie one after another.  The reference is the same
// pair and run written with wthdr, wthdr and wteldt, one block write after
// another, into a copy of the file as it was before.
class GatheredWriteTest : public FunctionRecordTest {
 protected:
  using Op = kvr::host::FaultRecordFiles::Op;
  static constexpr int kCopyUnit = 32;

  // The file before the write of case c: new (of the other byte order
  // when c says so), holding the record whole when c writes a run into it.
  void Before(const GatherCase& c, const std::string& name) {
    Fresh(name);
    if (c.foreign) {
      Close();
      kvr::test::ConvertKvrFile(path_, kvr::test::Order::kThisMachine);
      Open();
    }
    Make(c.dtype, c.spacing, c.values);
    if (c.first > 0) {
      ASSERT_EQ(Write(2), 0);
      number_ = 1;
      int dtype = c.dtype, spacing = c.spacing;
      int count = c.last - c.first + 1;
      data_.resize(static_cast<size_t>(ifmsiz(&dtype, &spacing, &count)));
      for (size_t i = 0; i < data_.size(); ++i) {
        data_[i] = -1.0f - static_cast<float>(i);
      }
    }
  }

  // The element data word where case c begins to write.
  static int FirstWord(const GatherCase& c) {
    if (c.first == 0) return 1;
    int dtype = c.dtype, spacing = c.spacing, before = c.first - 1;
    return ifmsiz(&dtype, &spacing, &before) + 1;
  }

  // The header pair and data of case c written block after block into a
  // copy of the file at `before` grown with zeros to `blocks` blocks (as
  // far as the record's space reaches), with the nth of
  // those block writes failing (0: none); returns the first nonzero status,
  // and leaves the copy's bytes in `file` and the write count in `writes`.
  int Reference(const GatherCase& c, const std::vector<uint8_t>& before,
                int blocks, int first_block, Block header, Block text,
                std::vector<float> data, int nth, std::vector<uint8_t>& file,
                int& writes) {
    const std::string copy = Path("reference.afu");
    std::vector<uint8_t> bytes = before;
    bytes.resize(static_cast<size_t>(blocks) * 512, 0);
    kvr::test::WriteFileBytes(copy, bytes);
    int t = 1, u = kCopyUnit, st = 99;
    kvropn(&t, &u, copy.c_str(), &st);
    EXPECT_EQ(st, -5);
    int status = 0;
    {
      kvr::host::FaultRecordFiles faults(kvr::host::SystemRecordFiles());
      kvr::host::ScopedRecordFiles scoped(faults);
      if (nth > 0) faults.FailNth(Op::kWrite, nth, 4);
      int size = 128, fb = first_block, tb = first_block + 1;
      int kind = 1;
      wthdr(&kind, &u, &fb, &size, header.data(), &st);
      status = st;
      if (status == 0) {
        kind = 2;
        wthdr(&kind, &u, &tb, &size, text.data(), &st);
        status = st;
      }
      if (status == 0) {
        int fw = FirstWord(c), n = static_cast<int>(data.size());
        wteldt(&u, &fb, &fw, &n, &size, kvrbf5, data.data(), &st);
        status = st;
      }
      writes = faults.Calls(Op::kWrite);
    }
    kvrclo(&u, copy.c_str(), &st);
    file = ReadFileBytes(copy);
    return status;
  }
};

TEST_F(GatheredWriteTest, StoresAndFailsAsBlockWritesOneAfterAnother) {
  int index = 0;
  for (const GatherCase& c : kGatherCases) {
    // A first run, without failures, counts the writes of the record,
    // which come before the directory's, and finds its place.
    int record_writes = 0, fb = 0, blocks = 0;
    for (int nth = 0; nth <= record_writes; ++nth) {
      const std::string what =
          std::string(c.name) + ", failing write " + std::to_string(nth);
      Before(c, "g" + std::to_string(index++) + ".afu");
      Close();
      const std::vector<uint8_t> before = ReadFileBytes(path_);
      Open();
      const std::vector<float> data = data_;
      int status = 99;
      {
        kvr::host::FaultRecordFiles faults(kvr::host::SystemRecordFiles());
        kvr::host::ScopedRecordFiles scoped(faults);
        if (nth > 0) faults.FailNth(Op::kWrite, nth, 4);
        status = Write(2, c.first, c.last);
      }
      ASSERT_EQ(status == 0, nth == 0) << what;
      EXPECT_EQ(data_, data) << what;
      Block header{}, work{};
      std::memcpy(header.data(), kvrbf8, sizeof header);
      std::memcpy(work.data(), kvrbf5, sizeof work);
      if (nth == 0) fb = FirstBlock(1);
      Close();
      const std::vector<uint8_t> file = ReadFileBytes(path_);
      Open();
      std::vector<uint8_t> expected;
      int writes = 0;
      if (nth == 0) blocks = static_cast<int>(file.size() / 512);
      EXPECT_EQ(Reference(c, before, blocks, fb, header, text_, data, nth,
                          expected, writes),
                status)
          << what;
      if (nth == 0) record_writes = writes;
      EXPECT_EQ(std::memcmp(work.data(), kvrbf5, sizeof work), 0) << what;
      // The record's blocks as the block writes store them; the other
      // blocks, but for the header and directory block, as before.  A
      // write cut off leaves the file shorter by the new blocks it did not
      // reach, which the block writes did not reach either.
      ASSERT_LE(file.size(), expected.size()) << what;
      const std::vector<uint8_t> zero(512, 0);
      for (int b = 1; b <= blocks; ++b) {
        if (b == 1 || b == 3) continue;
        const bool held = static_cast<size_t>(b) * 512 <= file.size();
        EXPECT_TRUE((held ? kvr::test::BlockBytes(file, b) : zero) ==
                    kvr::test::BlockBytes(expected, b))
            << what << ", block " << b;
      }
    }
    EXPECT_GE(record_writes, 2) << c.name;
  }
}

TEST_F(GatheredWriteTest, AFailedBlockWriteReportsItsOwnStatus) {
  // A run with a partly covered first data block, whole blocks and a
  // partly covered last block; the record's writes come first: numeric
  // header, text header, head, whole blocks (1, the status of wtdata),
  // tail; then the file header (2).
  const GatherCase& c = kGatherCases[2];
  Before(c, "all.afu");
  kvr::host::FaultRecordFiles faults(kvr::host::SystemRecordFiles());
  kvr::host::ScopedRecordFiles scoped(faults);
  ASSERT_EQ(Write(2, c.first, c.last), 0);
  ASSERT_EQ(faults.Calls(Op::kWrite), 6);
  const int from_first[] = {4, 4, 4, 1, 4, 2};
  for (int k = 0; k < 6; ++k) {
    Before(c, "f" + std::to_string(k) + ".afu");
    faults.Reset();
    faults.FailNth(Op::kWrite, k + 1, 4);
    EXPECT_EQ(Write(2, c.first, c.last), from_first[k]) << k;
  }
}

}  // namespace
