// File-level attributes: texts of the header and the text block, dates,
// the protection flag and the counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
using kvr::test::RawWord;
using kvr::test::ReadFileBytes;
using kvr::test::WriteFileBytes;
using Op = FaultRecordFiles::Op;

constexpr int kUnit = 23;
constexpr char kGuard = '#';

// A text buffer of len characters followed by guard bytes.
struct Buffer {
  // The text area and the 16 guard bytes get the same fill, so a stray write shows up as any other
  // character behind len.
  explicit Buffer(int n) : bytes(static_cast<size_t>(n) + 16, kGuard), len(n) {}
  char* data() { return bytes.data(); }
  std::string Text() const { return std::string(bytes.data(), static_cast<size_t>(len)); }
  bool GuardIntact() const {
    for (size_t i = static_cast<size_t>(len); i < bytes.size(); ++i) {
      if (bytes[i] != kGuard) return false;
    }
    return true;
  }
  std::vector<char> bytes;
  int len;
};

struct Read {
  int status;
  int nch;
  std::string text;
  bool guard_intact;
};

// The routine is told textlen, not the real size of the buffer, so that an overrun hits the guard.
// The count starts at -99 because -1 is a real answer, the one for a long text without lines.
Read ReadChars(int code, int textlen, int unit = kUnit) {
  Buffer b(textlen);
  int c = code, u = unit, nch = -99, st = 99;
  kvrrfc(&c, &u, &nch, b.data(), textlen, &st);
  return Read{st, nch, b.Text(), b.GuardIntact()};
}

// The length is passed along with the pointer, so a text with a NUL inside reaches the library
// whole.
int SetChars(int code, const std::string& text, int unit = kUnit) {
  int c = code, u = unit, st = 99;
  kvrstc(&c, &u, text.data(), static_cast<int>(text.size()), &st);
  return st;
}

int SetProtection(int value, int code = 4051, int unit = kUnit) {
  int n = 1, c = code, u = unit, v = value, st = 99;
  kvrsti(&n, &c, &u, &v, &st);
  return st;
}

// values needs room for one integer per code; the callers size it before the call. An empty list
// of codes passes a count of 0.
int ReadInts(std::vector<int> codes, std::vector<int>* values, int unit = kUnit) {
  int n = static_cast<int>(codes.size()), u = unit, st = 99;
  kvrrfi(&n, codes.data(), &u, values->data(), &st);
  return st;
}

std::string Pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// Sets the time zone to UTC for the life of the object.
class UtcZone {
 public:
  UtcZone() {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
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

// Each test starts with a new file of type 1 open on kUnit. Block reads the file on disk and
// ImageHeader points at the header in memory, so a test can tell which of the two a call changed.
class AttributesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    path_ = Path("attr.afu");
    int t = 1, u = kUnit, st = 0;
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
  }
  std::vector<uint8_t> Block(int b) {
    return kvr::test::BlockBytes(ReadFileBytes(path_), b);
  }
  // The pointer leads into the image itself, not to a copy, so writing through it changes what
  // later reads see.
  int* ImageHeader() {
    int t = 1, id[2] = {kUnit, 0}, st = 0;
    int* image = nullptr;
    int* dirs = nullptr;
    autoff(&t, id, &image, &dirs, &st);
    return image;
  }
  // Closing and opening again builds a new image from the file, and the status kOpenedFromDisk
  // tells this from the creation in SetUp, which gives 0.
  void Reopen() {
    int u = kUnit, t = 1, st = 0;
    kvrclo(&u, path_.c_str(), &st);
    ASSERT_EQ(st, 0);
    kvropn(&t, &u, path_.c_str(), &st);
    ASSERT_EQ(st, kOpenedFromDisk);
  }
  std::string path_;
};

TEST_F(AttributesTest, TitleAndShortTexts) {
  std::string title;
  for (int i = 0; i < 100; ++i) title += static_cast<char>('A' + i % 26);
  ASSERT_EQ(SetChars(4001, title), 0);
  const std::vector<uint8_t> hdr = Block(1);
  // Word 7 holds the number of characters stored, 80 of the 100 given, and the title follows from
  // word 8 on.
  EXPECT_EQ(RawWord(hdr, 1, 7), 80u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hdr[7 * 4]), 80),
            title.substr(0, 80));
  Read r = ReadChars(4001, 100);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.nch, 80);
  EXPECT_EQ(r.text, Pad(title.substr(0, 80), 100));
  // A buffer shorter than the title limits both the text and the count.
  r = ReadChars(4001, 30);
  EXPECT_EQ(r.nch, 30);
  EXPECT_EQ(r.text, title.substr(0, 30));
  EXPECT_TRUE(r.guard_intact);
  r = ReadChars(4001, 0);
  EXPECT_EQ(r.nch, 0);
  EXPECT_TRUE(r.guard_intact);

  // The stamp after 4007 leaves blanks in its count word 45, which read as
  // no limit.
  ASSERT_EQ(SetChars(4005, "FIVE"), 0);
  ASSERT_EQ(SetChars(4007, "SEVEN TEXT"), 0);
  EXPECT_EQ(RawWord(Block(1), 1, 45), 0x20202020u);
  r = ReadChars(4007, 40);
  EXPECT_EQ(r.nch, 10);
  EXPECT_EQ(r.text, Pad("SEVEN TEXT", 40));
  r = ReadChars(4005, 20);
  EXPECT_EQ(r.nch, 4);
  EXPECT_EQ(r.text, Pad("FIVE", 20));
  // A text stops at a NUL; one longer than the field is cut to it.
  ASSERT_EQ(SetChars(4005, std::string("AB\0CD", 5)), 0);
  EXPECT_EQ(ReadChars(4005, 20).text, Pad("AB", 20));
  ASSERT_EQ(SetChars(4007, "TWENTY-FIVE CHARACTERS..."), 0);
  EXPECT_EQ(ReadChars(4007, 30).text, Pad("TWENTY-FIVE CHARACTE", 30));
  // The count is an upper limit of what is read.
  W(ImageHeader(), kHdrTitleCount) = 5;
  // Only the count word in memory was changed, not the file, so getting five characters shows that
  // the header is taken from the image.
  EXPECT_EQ(ReadChars(4001, 100).text, Pad(title.substr(0, 5), 100));
}

TEST_F(AttributesTest, DatesAndTheStampAfterEveryChange) {
  // The stamps are compared as text, so the zone has to be fixed as well as the clock.
  UtcZone utc;
  host::SetFixedClock(1741064767);  // 2025-03-04 05:06:07
  ASSERT_EQ(SetChars(4001, "T"), 0);
  EXPECT_EQ(ReadChars(4008, 20).text, "04-MAR-25   05:06:07");
  // The stamp is 24 characters from word 40 on: 20 for date and time and four blanks, which fall
  // into word 45. That is why the count word of 4007 holds blanks after a change.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Block(1)[39 * 4]), 24),
            "04-MAR-25   05:06:07    ");
  // SetUp created the file before the clock was fixed here, so the creation date has no known
  // value and is only compared with itself later.
  const Read created = ReadChars(4006, 20);
  EXPECT_EQ(created.nch, 20);
  // One day, one minute and one second later, so every changed part of the stamp can be
  // recognized: 05-MAR-25 and 05:07:08.
  host::SetFixedClock(1741064767 + 86400 + 61);
  ASSERT_EQ(SetProtection(0), 0);
  EXPECT_EQ(ReadChars(4008, 24).text, "05-MAR-25   05:07:08    ");
  ASSERT_EQ(SetChars(4002, "LONG"), 0);
  host::SetFixedClock(1741064767 + 2 * 86400);
  ASSERT_EQ(SetChars(4005, "S"), 0);
  EXPECT_EQ(ReadChars(4008, 20).text, "06-MAR-25   05:06:07");
  EXPECT_EQ(ReadChars(4006, 20).text, created.text);  // never restamped
  Read r = ReadChars(4008, 7);
  EXPECT_EQ(r.text, "06-MAR-");
  EXPECT_EQ(r.nch, 7);
  EXPECT_TRUE(r.guard_intact);
}

// Raw word w of block 2 read as text.
std::string TextWords(const std::vector<uint8_t>& blk, int w, int n) {
  return std::string(reinterpret_cast<const char*>(&blk[4 * (w - 1)]),
                     static_cast<size_t>(4 * n));
}

// A line is a count word followed by its characters, blank padded to whole words, and a count of 0
// ends the list. Word 125 holds the total of characters, word 126 the words used before the end
// mark and word 127 the number of lines.
TEST_F(AttributesTest, LongTextLayout) {
  Read r = ReadChars(4002, 10);
  EXPECT_EQ(r.nch, -1);  // a new file has no line
  EXPECT_EQ(r.text, std::string(10, ' '));

  ASSERT_EQ(SetChars(4002, "SEVEN C"), 0);
  std::vector<uint8_t> blk = Block(2);
  EXPECT_EQ(RawWord(blk, 1, 1), 7u);
  EXPECT_EQ(TextWords(blk, 2, 2), "SEVEN C ");
  EXPECT_EQ(RawWord(blk, 1, 4), 0u);
  for (int w = 5; w <= 124; ++w) ASSERT_EQ(RawWord(blk, 1, w), 0x20202020u) << w;
  EXPECT_EQ(RawWord(blk, 1, 125), 7u);
  // One count word and two words of text, since seven characters need two words.
  EXPECT_EQ(RawWord(blk, 1, 126), 3u);
  EXPECT_EQ(RawWord(blk, 1, 127), 1u);
  EXPECT_EQ(RawWord(blk, 1, 128), 0x20202020u);

  ASSERT_EQ(SetChars(4002, ""), 0);
  blk = Block(2);
  // An empty text is stored as one line of length 0, whose count word makes one used word and one
  // line. A text that yields no line at all stores 0 in both places, as LongTextLines expects.
  // Both read back as -1.
  EXPECT_EQ(RawWord(blk, 1, 1), 0u);
  EXPECT_EQ(RawWord(blk, 1, 2), 0u);
  EXPECT_EQ(RawWord(blk, 1, 125), 0u);
  EXPECT_EQ(RawWord(blk, 1, 126), 1u);
  EXPECT_EQ(RawWord(blk, 1, 127), 1u);
  EXPECT_EQ(ReadChars(4002, 10).nch, -1);
}

TEST_F(AttributesTest, LongTextLines) {
  std::string groups;
  for (int i = 0; i < 13; ++i) groups += "ABCDEFGHI ";
  // Despite its name the string has 60 characters, 59 letters and a blank, so each repetition
  // makes exactly one line.
  std::string sixty_nine = std::string(59, 'L') + " ";
  std::string ten_lines;
  for (int i = 0; i < 10; ++i) ten_lines += sixty_nine;
  // Lines break at a blank, which is not stored but put back on reading. The 130 characters of
  // groups become 59, 59 and 9, read back as 129 with two joining blanks. A run of 70 without a
  // blank gives no line. Lines of 59 take 16 words each, so seven use 112 and an eighth would run
  // past word 124.
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> counts;  // the stored lines
    std::string joined;
  } cases[] = {
      {"short", "SEVEN C", {7}, "SEVEN C"},
      {"three lines", groups, {59, 59, 9}, groups.substr(0, 129)},
      {"no break in 60 characters", std::string(70, 'X'), {}, ""},
      {"break after 60 characters", std::string(60, 'Y') + " Z", {60, 1},
       std::string(60, 'Y') + " Z"},
      {"only lines that fit", ten_lines, {59, 59, 59, 59, 59, 59, 59},
       ten_lines.substr(0, 7 * 60 - 1)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetChars(4002, c.text), 0) << c.what;
    const std::vector<uint8_t> blk = Block(2);
    int w = 1, total = 0;
    for (int count : c.counts) {
      EXPECT_EQ(RawWord(blk, 1, w), static_cast<uint32_t>(count)) << c.what;
      // Moves to the next count word: the characters rounded up to whole words plus the count
      // itself, so 59 gives 15 + 1 = 16 and 9 gives 3 + 1 = 4.
      w += (count + 3) / 4 + 1;
      total += count;
    }
    EXPECT_EQ(RawWord(blk, 1, w), 0u) << c.what;
    // The stored total leaves out the joining blanks, so it is 127 for the three lines whose text
    // reads back as 129 characters.
    EXPECT_EQ(RawWord(blk, 1, 125), static_cast<uint32_t>(total)) << c.what;
    EXPECT_EQ(RawWord(blk, 1, 126), static_cast<uint32_t>(w - 1)) << c.what;
    EXPECT_EQ(RawWord(blk, 1, 127), c.counts.size()) << c.what;
    const Read r = ReadChars(4002, 600);
    EXPECT_EQ(r.nch, c.counts.empty() ? -1 : static_cast<int>(c.joined.size()))
        << c.what;
    EXPECT_EQ(r.text, Pad(c.joined, 600)) << c.what;
  }
}

TEST_F(AttributesTest, LongTextIsCutAtTheBufferLength) {
  std::string groups;
  for (int i = 0; i < 13; ++i) groups += "ABCDEFGHI ";
  ASSERT_EQ(SetChars(4002, groups), 0);
  // The lengths sit around the first line end: 59 stops at the last character of the line, 60
  // takes the joining blank and 61 the first character of the next line. 129 is the whole text.
  for (int len : {0, 1, 50, 59, 60, 61, 128, 129}) {
    const Read r = ReadChars(4002, len);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.nch, len) << len;
    EXPECT_EQ(r.text, groups.substr(0, static_cast<size_t>(len))) << len;
    EXPECT_TRUE(r.guard_intact) << len;
  }
}

// Counts that claim more than the block holds never make the reader leave
// block 2 or the caller's buffer.
TEST_F(AttributesTest, DamagedTextBlock) {
  // A count of 2 takes one word of text, so in the last case the counts are at words 1, 3 and 5
  // and the reader meets the huge one only after two good lines. In the other cases a word not set
  // reads as a large count too if taken for one.
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> words;  // word, value; rest 'AAAA'
  } cases[] = {
      {"count beyond the block", {{1, 400}}},
      {"largest count", {{1, 0x7fffffff}}},
      {"negative counts", {{1, -4}, {2, -0x7fffffff - 1}, {3, 3}}},
      {"count in the last word", {{1, 2}, {3, 2}, {5, 0x7fffffff}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = ReadFileBytes(path_);
    // Block 2 starts at byte 512, after the 128 words of block 1. The unit stays open, since the
    // long text is read from the file and not from the image.
    std::memset(&file[512], 'A', 512);
    for (const auto& [w, v] : c.words) std::memcpy(&file[512 + 4 * (w - 1)], &v, 4);
    WriteFileBytes(path_, file);
    // With 10 the caller's buffer ends first. With 700, more than the 512 bytes of the block, the
    // reader has to stop at the end of the block.
    for (int len : {10, 700}) {
      const Read r = ReadChars(4002, len);
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_TRUE(r.guard_intact) << c.what;
      EXPECT_LE(r.nch, len) << c.what;
    }
  }
}

TEST_F(AttributesTest, IntegerAttributes) {
  std::vector<int> v(5, -99);
  ASSERT_EQ(ReadInts({4051, 4054, 4055, 4056, 4057}, &v), 0);
  EXPECT_EQ(v, (std::vector<int>{0, 1, 1, 0, 1}));
  v.assign(3, -99);
  // Codes are handled in order and the first bad one ends the call: the value before it is stored,
  // the ones from there on stay as they were.
  EXPECT_EQ(ReadInts({4051, 4000, 4054}, &v), kBadArgument);
  EXPECT_EQ(v, (std::vector<int>{0, -99, -99}));
  v.assign(1, -99);
  EXPECT_EQ(ReadInts({}, &v), 0);
  EXPECT_EQ(v[0], -99);
}

// The counters as the header holds them, set by hand: type 9 counts one
// record less than word 126 says.
TEST_F(AttributesTest, CountersFromTheHeader) {
  // 4055 is word 125 plus one, 4056 is word 126 and 4057 is word 124 plus one, so type 9 with the
  // words 4, 6, 3 gives 7, 2, 5. A type 9 file with 0 in word 126 reads as 0, not -1. At the
  // integer limits the results wrap around.
  struct Case {
    int ftype, w124, w125, w126;
    std::vector<int> expected;  // 4054 to 4057
  } cases[] = {
      {9, 0, 0, 0, {9, 1, 0, 1}},
      {9, 4, 6, 3, {9, 7, 2, 5}},
      {1, 4, 6, 3, {1, 7, 3, 5}},
      {4, 0x7fffffff, 0x7fffffff, 0x7fffffff,
       {4, -0x7fffffff - 1, 0x7fffffff, -0x7fffffff - 1}},
      {9, 0, 0, -0x7fffffff - 1, {9, 1, 0x7fffffff, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string p = Path("c" + std::to_string(n++));
    int t = c.ftype, u = kUnit + 1, st = 0;
    kvropn(&t, &u, p.c_str(), &st);
    ASSERT_EQ(st, 0);
    kvrclo(&u, p.c_str(), &st);
    // The header is patched while the file is closed and then opened again, so the counters come
    // from the patched words. Word w starts at byte 4 * (w - 1), which puts word 124 at 4 * 123.
    std::vector<uint8_t> file = ReadFileBytes(p);
    std::memcpy(&file[4 * 123], &c.w124, 4);
    std::memcpy(&file[4 * 124], &c.w125, 4);
    std::memcpy(&file[4 * 125], &c.w126, 4);
    WriteFileBytes(p, file);
    kvropn(&t, &u, p.c_str(), &st);
    ASSERT_EQ(st, kOpenedFromDisk);
    std::vector<int> v(4, -99);
    EXPECT_EQ(ReadInts({4054, 4055, 4056, 4057}, &v, u), 0);
    EXPECT_EQ(v, c.expected) << c.ftype << " " << c.w126;
    // The unit has to be free again before the next case opens its own file on it.
    kvrclo(&u, p.c_str(), &st);
  }
}

TEST_F(AttributesTest, ProtectionFlag) {
  ASSERT_EQ(SetProtection(1), 0);
  EXPECT_EQ(RawWord(Block(1), 1, 28), 1u);
  EXPECT_EQ(SlotFileType(SlotOf(kUnit)), 1);  // the open unit keeps its entry
  std::vector<int> v(1, -99);
  ASSERT_EQ(ReadInts({4051}, &v), 0);
  EXPECT_EQ(v[0], 1);
  Reopen();
  // The flag takes effect on the unit's entry when the file is opened: the file type 1 is then
  // kept as -1. After the flag is cleared, the next opening gives 1 again.
  EXPECT_EQ(SlotFileType(SlotOf(kUnit)), -1);
  ASSERT_EQ(SetProtection(0), 0);  // the setters do not check the flag
  ASSERT_EQ(SetChars(4001, "STILL WRITABLE"), 0);
  Reopen();
  EXPECT_EQ(SlotFileType(SlotOf(kUnit)), 1);
  EXPECT_EQ(ReadChars(4001, 14).text, "STILL WRITABLE");
}

TEST_F(AttributesTest, CodesAndUnits) {
  for (int code : {4000, 4003, 4004, 4009, 4051}) {
    EXPECT_EQ(ReadChars(code, 10).status, kBadArgument) << code;
  }
  // 4006 and 4008 are dates that can be read but not set, and 4051 is an integer, which the text
  // setter refuses.
  for (int code : {4003, 4006, 4008, 4051}) {
    EXPECT_EQ(SetChars(code, "X"), kBadArgument) << code;
  }
  EXPECT_EQ(SetProtection(1, 4001), kBadArgument);
  // Codes are checked before the unit.
  EXPECT_EQ(ReadChars(4003, 10, 999).status, kBadArgument);
  EXPECT_EQ(ReadChars(4001, 10, 999).status, kUnitNotOpen);
  EXPECT_EQ(SetChars(4001, "X", 999), kUnitNotOpen);
  EXPECT_EQ(SetProtection(1, 4051, 999), kUnitNotOpen);
  std::vector<int> v(1);
  EXPECT_EQ(ReadInts({4051}, &v, 999), kUnitNotOpen);
  // A unit without an image entry.
  int op = kImgRelease, t = 1, id[2] = {kUnit, 0}, size = 0, st = 0;
  // Only the image is released and the unit stays open, so the calls below must report the absent
  // image and not kUnitNotOpen. They do not fall back to the file.
  autmem(&op, &t, id, &size, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ReadChars(4001, 10).status, kNoImageEntry);
  EXPECT_EQ(SetChars(4001, "X"), kNoImageEntry);
  EXPECT_EQ(SetProtection(1), kNoImageEntry);
  EXPECT_EQ(ReadInts({4051}, &v), kNoImageEntry);
}

// With the directory loaded the header comes from the image and the image
// follows every change; otherwise it comes from the file.
TEST_F(AttributesTest, HeaderFromTheImageOrTheFile) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  ASSERT_EQ(SetChars(4001, "IMAGE"), 0);
  EXPECT_EQ(faults.Calls(Op::kRead), 0);
  std::vector<int> disk(128);
  std::memcpy(disk.data(), Block(1).data(), 512);
  EXPECT_EQ(std::vector<int>(ImageHeader(), ImageHeader() + 128), disk);

  Reopen();  // the new image has no directory loaded
  faults.Reset();
  const std::vector<int> image_before(ImageHeader(), ImageHeader() + 128);
  ASSERT_EQ(SetChars(4001, "FILE"), 0);
  EXPECT_EQ(faults.Calls(Op::kRead), 1);
  EXPECT_EQ(std::vector<int>(ImageHeader(), ImageHeader() + 128), image_before);
  EXPECT_EQ(ReadChars(4001, 4).text, "FILE");

  faults.FailNth(Op::kRead, 1, 4);
  EXPECT_EQ(ReadChars(4001, 4).status, 4);
  faults.FailNth(Op::kRead, 1, 4);
  EXPECT_EQ(SetProtection(1), 4);
  std::vector<int> v(1);
  faults.FailNth(Op::kRead, 1, 4);
  EXPECT_EQ(ReadInts({4051}, &v), 4);
  faults.FailNth(Op::kRead, 2, 7);  // block 2
  EXPECT_EQ(ReadChars(4002, 4).status, 7);
}

TEST_F(AttributesTest, WriteFailures) {
  FaultRecordFiles faults(host::SystemRecordFiles());
  ScopedRecordFiles scoped(faults);
  ASSERT_EQ(SetChars(4001, "BEFORE"), 0);
  const std::vector<uint8_t> before = ReadFileBytes(path_);
  // Block 2 fails: the header is neither stamped nor written.
  faults.Reset();
  faults.FailNth(Op::kWrite, 1, 4);
  EXPECT_EQ(SetChars(4002, "TEXT"), 4);
  EXPECT_EQ(faults.Calls(Op::kWrite), 1);
  EXPECT_EQ(ReadFileBytes(path_), before);
  // Block 1 fails.
  faults.FailNth(Op::kWrite, 2, 5);
  EXPECT_EQ(SetChars(4002, "TEXT"), 5);
  faults.FailNth(Op::kWrite, 1, 5);
  EXPECT_EQ(SetChars(4001, "AFTER"), 5);
  faults.FailNth(Op::kWrite, 1, 5);
  EXPECT_EQ(SetProtection(1), 5);
}

}  // namespace
}  // namespace kvr
