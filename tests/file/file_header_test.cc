// The file header block: the first blocks of a new file, the header check
// and the date and time stamp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "blocks/images.h"
#include "format/words.h"
#include "testing/testing.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "format/header_words.h"
#include "file/file_header.h"
#include "state/state.h"
#include "state/status.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

namespace kvr {
namespace {

using host::FaultRecordFiles;
using host::ScopedRecordFiles;
using kvr::test::LibraryTest;
using kvr::test::ReadFileBytes;

constexpr int kUnit = 31;
// Value expected in header word 115: 1 on a big-endian machine, 0 otherwise. The tests write 1 -
// kMachine for a header from the other kind of machine.
const int kMachine = MachineIsBigEndian() ? 1 : 0;

// Copies exactly n bytes, zeros included, so a comparison also sees the padding after a stamp's
// text.
std::string Chars(const void* p, size_t n) {
  return std::string(static_cast<const char*>(p), n);
}

// Raw word w of block b, as stored.
int Raw(const std::vector<uint8_t>& file, int b, int w) {
  return static_cast<int>(kvr::test::RawWord(file, b, w));
}

// Sets the time zone to UTC for the life of the object.
class UtcZone {
 public:
  UtcZone() {
    const char* tz = std::getenv("TZ");
    // Tells an unset TZ from one set to an empty string, because old_ is empty in both cases and
    // the destructor must choose between them.
    had_ = tz != nullptr;
    // The text is copied because the pointer from getenv may no longer hold the old value once TZ
    // is set.
    if (had_) old_ = tz;
    kvr::test::SetEnv("TZ", "UTC");
  }
  ~UtcZone() {
    if (had_) {
      kvr::test::SetEnv("TZ", old_.c_str());
    } else {
      kvr::test::SetEnv("TZ", nullptr);
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Gives each test an empty file already open on kUnit, so filehd can be called directly without
// going through kvropn.
class FileHeaderTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("new.afu");
    ASSERT_EQ(kvr::test::OpenRaw(kUnit, path_, 0), 0);
  }

  // Returns filehd's status; 99 beforehand exposes a call that never sets it. The 15 and 8 passed
  // here come back in header words 120 and 121.
  int Filehd(int ftype, int nwords = 128) {
    int u = kUnit, t = ftype, n = nwords, nd = 15, ne = 8, st = 99;
    filehd(&u, &t, &n, &nd, &ne, hdr_.data(), txt_.data(), dir_.data(), &st);
    return st;
  }

  std::string path_;
  // The fill is neither zero nor a header value, so a test can tell a block that filehd cleared
  // from one it never touched.
  std::vector<int> hdr_ = std::vector<int>(128, 0x55555555);
  std::vector<int> txt_ = std::vector<int>(128, 0x55555555);
  std::vector<int> dir_ = std::vector<int>(128, 0x55555555);
};

// 2025-03-04 05:06:07 UTC.
constexpr int64_t kClock = 1741064767;

TEST_F(FileHeaderTest, DateAndTimeStamp) {
  UtcZone utc;
  host::SetFixedClock(kClock);
  // Three words hold 12 characters: the 9 of the date and 3 blanks, or the 8 of the time and 4
  // blanks. The -1 fill shows up if the padding is not written.
  int date[3] = {-1, -1, -1}, time[3] = {-1, -1, -1};
  dtget4(date, time);
  EXPECT_EQ(Chars(date, 12), "04-MAR-25   ");
  EXPECT_EQ(Chars(time, 12), "05:06:07    ");
}

TEST_F(FileHeaderTest, NewFileBlocks) {
  UtcZone utc;
  host::SetFixedClock(kClock);
  ASSERT_EQ(Filehd(4), 0);
  const std::vector<uint8_t> file = ReadFileBytes(path_);
  ASSERT_EQ(file.size(), 3u * 512);
  std::vector<int> disk(128);
  std::memcpy(disk.data(), file.data(), 512);
  EXPECT_EQ(disk, hdr_);  // the caller's block is what was written

  // Word numbers count from 1. Words 2, 3 and 6 carry version 4.0.7, word 4 the type passed to
  // Filehd, and word 127 agrees with the three blocks in the file.
  const struct {
    int word, value;
  } words[] = {{1, -1}, {2, 4},    {3, 0},   {4, 4},   {5, 1},   {6, 7},
               {7, 0},  {28, 0},   {45, 0},  {115, kMachine},   {116, 1},
               {117, 32}, {118, 0}, {120, 15}, {121, 8}, {124, 0}, {125, 0},
               {126, 0}, {127, 3},  {128, 1}};
  for (const auto& w : words) EXPECT_EQ(Raw(file, 1, w.word), w.value) << w.word;
  // Creation stamp in words 29 to 34: the time's third word lies on the
  // count word 34 and holds four blanks there.
  EXPECT_EQ(Chars(&file[28 * 4], 24), "04-MAR-25   05:06:07    ");
  // The last-change stamp: 9 and 8 characters, the rest of the words 0.
  EXPECT_EQ(Chars(&file[39 * 4], 20),
            std::string("04-MAR-25\0\0\0", 12) + "05:06:07");
  // Words 51 to 55 are zero only because in-memory mode is off here; with it on they hold another
  // stamp.
  for (int w = 51; w <= 114; ++w) EXPECT_EQ(Raw(file, 1, w), 0) << w;
  for (int b = 2; b <= 3; ++b) {
    // ASSERT stops at the first wrong word, where EXPECT could print a message for each of the
    // 256.
    for (int w = 1; w <= 128; ++w) ASSERT_EQ(Raw(file, b, w), 0) << b << " " << w;
  }
  EXPECT_EQ(txt_, std::vector<int>(128, 0));
  EXPECT_EQ(dir_, std::vector<int>(128, 0));
}

TEST_F(FileHeaderTest, InMemoryModeAlsoStampsWords51To55AndFillsTheImage) {
  UtcZone utc;
  host::SetFixedClock(kClock);
  InMemoryMode() = 1;
  // The unit's image is made before filehd runs, so that there is one for it to fill.
  int op = kImgMake, t = 1, id[2] = {kUnit, 0}, size = 10, st = 0;
  autmem(&op, &t, id, &size, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(Filehd(1), 0);
  const std::vector<uint8_t> file = ReadFileBytes(path_);
  // Word 51 starts at byte 50 * 4 = 200, and 20 bytes reach to the end of word 55: three words of
  // date, two of time.
  EXPECT_EQ(Chars(&file[50 * 4], 20),
            std::string("04-MAR-25\0\0\0", 12) + "05:06:07");
  int* image = nullptr;
  int* dirs = nullptr;
  autoff(&t, id, &image, &dirs, &st);
  EXPECT_EQ(st, 0);  // the directory is loaded
  EXPECT_EQ(std::vector<int>(image, image + 128), hdr_);
  EXPECT_EQ(std::vector<int>(dirs, dirs + 128), std::vector<int>(128, 0));
}

TEST_F(FileHeaderTest, RefusedRequests) {
  host::FailAllocation(1);  // the image table cannot be made
  EXPECT_EQ(Filehd(1), kImageTableFailed);
  host::FailAllocation(0);
  EXPECT_EQ(Filehd(0), kBadArgument);
  EXPECT_EQ(Filehd(-3), kBadArgument);
  EXPECT_EQ(Filehd(1, 64), kBadArgument);
  // The fill pattern is still there and the file is empty, so each refusal came before the header
  // was built or a block written.
  EXPECT_EQ(hdr_, std::vector<int>(128, 0x55555555));
  EXPECT_TRUE(ReadFileBytes(path_).empty());
}

TEST_F(FileHeaderTest, AFailedWriteEndsTheCall) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  // Declared after faults so that it is destroyed first, and the service is switched back while
  // faults still exists.
  ScopedRecordFiles scoped(faults);
  // A new file takes three writes, one for each block, so each in turn is made to fail with status
  // 4. A call count equal to nth shows that nothing is written after the failure.
  for (int nth = 1; nth <= 3; ++nth) {
    faults.Reset();
    faults.FailNth(FaultRecordFiles::Op::kWrite, nth, 4);
    EXPECT_EQ(Filehd(1), 4) << nth;
    EXPECT_EQ(faults.Calls(FaultRecordFiles::Op::kWrite), nth);
  }
}

// A header of the given version words, file type and order words.
std::vector<int> Header(int v, int r, int l, int ftype, int w115, int w116) {
  std::vector<int> h(128, 0);
  W(h.data(), kHdrVersion) = v;
  W(h.data(), kHdrRevision) = r;
  W(h.data(), kHdrLevel) = l;
  W(h.data(), kHdrFileType) = ftype;
  W(h.data(), kHdrOrderTest) = 1;
  W(h.data(), kHdrByteOrder) = w115;
  W(h.data(), kHdrNumberFormat) = w116;
  return h;
}

// Takes the header by value, so a caller can alter one copy step by step and check it again after
// each change.
int Check(int ftype, std::vector<int> h) {
  const std::vector<int> before = h;
  int t = ftype, st = 99;
  kvrvld(&t, h.data(), &st);
  EXPECT_EQ(h, before);  // the header is not changed
  return st;
}

TEST_F(FileHeaderTest, HeaderCheck) {
  const int other = 1 - kMachine;
  const int big = 0x7fffffff;
  // The cases also fix which status wins when several apply. A bad type argument comes before the
  // header's content, and a newer series before a type mismatch, but a type mismatch comes before
  // an older series or level. Series outranks level, so 3.9.9 is older than 4.0.7, while 4.0.9 is
  // accepted. The byte order flag counts from 4.0.2 on: with the other flag, 4.0.2 gives
  // kOtherByteOrder but 4.0.1 gives kOlderLevel.
  struct Case {
    const char* what;
    int ftype;
    std::vector<int> hdr;
    int status;
  } cases[] = {
      {"own", 3, Header(4, 0, 7, 3, kMachine, 1), 0},
      {"own, other type", 4, Header(4, 0, 7, 3, kMachine, 1), kOtherFileType},
      {"type 2", 2, Header(4, 0, 7, 2, kMachine, 1), kBadArgument},
      {"type 10", 10, std::vector<int>(128, 0), kBadArgument},
      {"type 0", 0, Header(4, 0, 7, 1, kMachine, 1), kBadArgument},
      {"zeros", 1, std::vector<int>(128, 0), kNotKvrHeader},
      {"older level", 1, Header(4, 0, 1, 1, kMachine, 1), kOlderLevel},
      {"older level, other type", 5, Header(4, 0, 1, 1, kMachine, 1), kOtherFileType},
      {"older series", 1, Header(3, 9, 9, 1, kMachine, 1), kOlderSeries},
      {"older series, other type", 6, Header(3, 9, 9, 1, kMachine, 1), kOtherFileType},
      {"newer series", 1, Header(5, 0, 0, 1, kMachine, 1), kNewerSeries},
      {"newer series, other type", 7, Header(5, 0, 0, 1, kMachine, 1), kNewerSeries},
      {"newer level", 1, Header(4, 0, 9, 1, kMachine, 1), 0},
      {"newer level, other type", 8, Header(4, 0, 9, 1, kMachine, 1), kOtherFileType},
      {"newer series, word 116 0", 1, Header(5, 0, 0, 1, kMachine, 0), kOtherByteOrder},
      {"own version, other flag", 1, Header(4, 0, 7, 1, other, 1), kOtherByteOrder},
      {"version 4.0.2, other flag", 1, Header(4, 0, 2, 1, other, 1), kOtherByteOrder},
      {"version 4.0.1, other flag", 1, Header(4, 0, 1, 1, other, 1), kOlderLevel},
      {"4.0.1, words 115 116 zero", 1, Header(4, 0, 1, 1, 0, 0), kOlderLevel},
      {"4.0.1, words 115 116 zero, other type", 9, Header(4, 0, 1, 1, 0, 0),
       kOtherFileType},
      {"3.0.0, other flag", 1, Header(3, 0, 0, 1, other, 1), kOlderSeries},
      {"largest versions", 1, Header(big, big, big, 1, kMachine, 1), kNewerSeries},
      {"smallest versions", 1, Header(-big - 1, -big - 1, -big - 1, 1, kMachine, 1),
       kOlderSeries},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.ftype, c.hdr), c.status) << c.what;

  // The order test looks at word 5 alone.
  std::vector<int> h = Header(4, 0, 7, 1, kMachine, 1);
  // A 1 with its bytes reversed marks a foreign header even though word 115 still names this
  // machine.
  W(h.data(), kHdrOrderTest) = SwapWord(1);
  EXPECT_EQ(Check(1, h), kOtherByteOrder);
  // 2 is neither 1 nor a reversed 1, so the block is no header at all, and setting the other
  // machine's flag below does not change that.
  W(h.data(), kHdrOrderTest) = 2;
  EXPECT_EQ(Check(1, h), kNotKvrHeader);
  W(h.data(), kHdrByteOrder) = other;
  EXPECT_EQ(Check(1, h), kNotKvrHeader);
}

TEST_F(FileHeaderTest, ForeignHeaderChecksAfterReversal) {
  ASSERT_EQ(Filehd(5), 0);
  std::vector<int> foreign = hdr_;
  SwapWords(foreign.data(), 128);
  // The other machine would store its own flag in its own byte order. On a little-endian machine
  // that is a 1 with its bytes reversed.
  W(foreign.data(), kHdrByteOrder) = SwapWord(1 - kMachine);
  EXPECT_EQ(Check(5, foreign), kOtherByteOrder);
  SwapWords(foreign.data(), 128);
  // Reversing the words back leaves the other machine's flag in word 115, which alone would still
  // give kOtherByteOrder, so it is set to this machine's value.
  W(foreign.data(), kHdrByteOrder) = kMachine;
  EXPECT_EQ(Check(5, foreign), 0);
}

TEST_F(FileHeaderTest, CheckBeforeInitialisationNeverCrashes) {
  // After the reset the library's own series compares as 0, so a 4.0.7 header counts as a newer
  // series and a 0.0.7 header passes.
  kvr::ResetLibraryForTests();
  EXPECT_EQ(Check(1, Header(4, 0, 7, 1, kMachine, 1)), kNewerSeries);
  EXPECT_EQ(Check(1, Header(0, 0, 7, 1, kMachine, 1)), 0);
}

}  // namespace
}  // namespace kvr
