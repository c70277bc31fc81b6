// The handle-based calls: modes of opening, a write-list-find-read round
// trip, capacities that are never written past, damaged files and handles
// that name no open file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kvrh.h"
#include "kvrlib.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

using Header = std::array<int32_t, KVRH_HEADER_WORDS>;

// Fixture for the handle tests. Its helpers keep the calls short: Open yields a handle, RealRecord
// builds a record in memory, Write stores it and Count asks the library how many records are
// listed. Write returns its status unchecked, so that tests can also expect refusals.
class HandleTest : public LibraryTest {
 protected:
  // Opens path, failing the test on any status but KVRH_OK.
  kvrh_file* Open(const std::string& path, const char* mode) {
    // EXPECT does not end the test, so a failed open comes back to the caller as whatever
    // kvrh_open left here; tests that go on to use the handle assert that it is not null.
    kvrh_file* f = nullptr;
    EXPECT_EQ(kvrh_open(path.c_str(), mode, &f), KVRH_OK)
        << path << " " << mode;
    return f;
  }

  // A record of n real, evenly spaced values i / 4.
  struct Record {
    // Both blocks start as zeros and are filled by kvrh_default_header. Writing may change them:
    // the library puts the version it gave the record into header[1].
    Header header{}, text{};
    std::vector<float> values;
  };
  static Record RealRecord(const char* response, const char* reference, int n) {
    Record r;
    EXPECT_EQ(kvrh_default_header(r.header.data(), r.header.size(),
                                  r.text.data(), r.text.size()),
              KVRH_OK);
    EXPECT_EQ(kvrh_set_coordinates(r.header.data(), r.header.size(), response,
                                   reference),
              KVRH_OK);
    r.header[13] = n;  // word 14: number of values
    // Quarters are exact in a float at these sizes, so values read back can be compared with ==.
    for (int i = 0; i < n; ++i) r.values.push_back(static_cast<float>(i) / 4);
    return r;
  }

  // The record is not const because kvrh_write updates its header. The sizes of the vectors go
  // along as capacities, so a header word 14 larger than values.size() is refused.
  static int Write(kvrh_file* f, Record& r, int32_t* number = nullptr) {
    return kvrh_write(f, r.header.data(), r.header.size(), r.text.data(),
                      r.text.size(), r.values.data(), r.values.size(), number);
  }

  static size_t Count(kvrh_file* f) {
    // The 99 is a value the call must replace. Asking with no rows and capacity 0 is the way to
    // get the count alone: an empty file gives KVRH_OK, since zero rows do fit, and any other
    // gives KVRH_TOO_SMALL with the count set.
    size_t n = 99;
    const int st = kvrh_list(f, nullptr, 0, &n);
    EXPECT_EQ(st, n == 0 ? KVRH_OK : KVRH_TOO_SMALL);
    return n;
  }
};

// Writes three records through one handle, closes it and checks them through a second one, so that
// what is compared comes from the file and not from the state of the writer.
TEST_F(HandleTest, WrittenRecordsAreListedFoundAndReadBack) {
  const std::string path = Path("run.kvr");
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  Record a = RealRecord("17y+", "1Z+", 300);
  // The same coordinates as the first record but for the case of the letters, which the library
  // ignores; so this becomes version 2 of the same key and not a new key.
  Record b = RealRecord("17Y+", "1z+", 5);
  Record c = RealRecord("3X-", "1Z+", 1);
  int32_t na = 0, nb = 0, nc = 0;
  ASSERT_EQ(Write(f, a, &na), KVRH_OK);
  ASSERT_EQ(Write(f, b, &nb), KVRH_OK);
  ASSERT_EQ(Write(f, c, &nc), KVRH_OK);
  EXPECT_EQ(na, 1);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(b.header[1], 2);  // the second version of 17Y+ 1Z+
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  std::array<kvrh_entry, 4> rows{};
  size_t count = 0;
  ASSERT_EQ(kvrh_list(f, rows.data(), rows.size(), &count), KVRH_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_STREQ(rows[0].response, "17Y+");
  EXPECT_STREQ(rows[0].reference, "1Z+");
  EXPECT_EQ(rows[0].version, 1);
  EXPECT_EQ(rows[1].version, 2);
  EXPECT_STREQ(rows[2].response, "3X-");
  // The first three blocks are not records: block 1 is the file's header and block 3 holds
  // directory entries.
  EXPECT_GE(rows[0].first_block, 4);
  // A block is 512 bytes or 128 words, so 300 values need 3 blocks (128 + 128 + 44); the other 2
  // are the record's header and text blocks.
  EXPECT_EQ(rows[0].block_count, 2 + 3);  // 300 words: 3 data blocks

  int32_t found = 0;
  // Negative versions count back from the newest: with versions 1 and 2 in the file, -1 gives
  // record 2 and -2 gives record 1. Case and surrounding blanks in the texts do not matter.
  EXPECT_EQ(kvrh_find(f, "17Y+", "1Z+", -1, &found), KVRH_OK);
  EXPECT_EQ(found, 2);
  EXPECT_EQ(kvrh_find(f, " 17y+ ", "1z+", -2, &found), KVRH_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(kvrh_find(f, "17Y+", "2Z+", -1, &found), -6);
  EXPECT_STREQ(kvrh_strerror(-6), "there is no such record");

  Header h{}, t{};
  ASSERT_EQ(kvrh_read_header(f, 1, h.data(), h.size(), t.data(), t.size()),
            KVRH_OK);
  EXPECT_EQ(h[13], 300);
  EXPECT_EQ(h[0], 1);
  EXPECT_NE(t[50], 0);  // the creation date was stamped
  ASSERT_EQ(kvrh_read_header(f, 3, h.data(), h.size(), nullptr, 0), KVRH_OK);
  EXPECT_EQ(h[13], 1);

  // There is more room than values, so v[300], the first place past the record, shows whether the
  // read stopped where it should.
  std::vector<float> v(400, -1.0f);
  size_t got = 0;
  ASSERT_EQ(kvrh_read_values(f, 1, v.data(), v.size(), &got), KVRH_OK);
  ASSERT_EQ(got, 300u);
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 300), a.values);
  EXPECT_EQ(v[300], -1.0f);

  // "r" reads only.
  EXPECT_EQ(Write(f, c), KVRH_READ_ONLY);
  EXPECT_EQ(kvrh_close(f), KVRH_OK);

  f = Open(path, "a");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Write(f, c), KVRH_OK);
  EXPECT_EQ(Count(f), 4u);
  EXPECT_EQ(kvrh_close(f), KVRH_OK);
}

// Covers what each mode does with a missing file, an existing one and one without write
// permission, and that wrong arguments are told apart by status.
TEST_F(HandleTest, ModesOfOpening) {
  const std::string path = Path("one.kvr");
  kvrh_file* f = nullptr;
  EXPECT_EQ(kvrh_open(path.c_str(), "r", &f), KVRH_NO_SUCH_FILE);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(kvrh_open(path.c_str(), "r+", &f), KVRH_NO_SUCH_FILE);
  f = Open(path, "a");  // creates
  Record r = RealRecord("1X+", "1X+", 10);
  ASSERT_EQ(Write(f, r), KVRH_OK);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
  // A copy of the whole file, to show that the refused "x" below changes no byte.
  const std::vector<uint8_t> before = ReadFileBytes(path);

  // "x" never opens or changes a file that exists.
  EXPECT_EQ(kvrh_open(path.c_str(), "x", &f), KVRH_EXISTS);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(ReadFileBytes(path), before);

  // The file exists and is sound, so only the mode can be the cause of the refusal. The mode is
  // compared whole: a trailing blank or a capital letter is enough to spoil it.
  for (const char* bad : {"", "w", "rw", "R", "r+ ", "xx"}) {
    EXPECT_EQ(kvrh_open(path.c_str(), bad, &f), KVRH_BAD_MODE) << bad;
  }
  EXPECT_EQ(kvrh_open(nullptr, "r", &f), KVRH_NULL_ARGUMENT);
  EXPECT_EQ(kvrh_open(path.c_str(), nullptr, &f), KVRH_NULL_ARGUMENT);
  EXPECT_EQ(kvrh_open(path.c_str(), "r", nullptr), KVRH_NULL_ARGUMENT);

  f = Open(path, "r+");
  ASSERT_EQ(Write(f, r), KVRH_OK);
  EXPECT_EQ(Count(f), 2u);
  EXPECT_EQ(kvrh_close(f), KVRH_OK);

  // A file that cannot be written is refused for "r+" and read with "r".
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Permission bits do not hold back root, so the checks run as another user. The codes 2, 3 and 4
  // tell which step went wrong, and 0 means that all of them passed.
  const int checks = AsUnprivilegedUser(dir_, [&] {
    kvrh_file* g = nullptr;
    if (kvrh_open(path.c_str(), "r+", &g) != KVRH_NO_ACCESS) return 2;
    if (kvrh_open(path.c_str(), "r", &g) != KVRH_OK) return 3;
    return kvrh_close(g) == KVRH_OK ? 0 : 4;
  });
  // Without such a user on the machine this part is skipped and not failed.
  if (checks != kNoUnprivilegedUser) {
    EXPECT_EQ(checks, 0);
  }
}

// A second handle for writing is refused while the first is open, a reader is let in beside the
// writer, and closing the writer makes room for the next one.
TEST_F(HandleTest, OneWriterAtATime) {
  const std::string path = Path("shared.kvr");
  kvrh_file* writer = Open(path, "x");
  ASSERT_NE(writer, nullptr);
  kvrh_file* other = nullptr;
  // "a" is tried as well because it may create a file: on one that exists it must respect the
  // writer just as "r+" does.
  for (const char* mode : {"r+", "a"}) {
    EXPECT_EQ(kvrh_open(path.c_str(), mode, &other),
              KVR_OPEN_FOR_WRITING_ELSEWHERE)
        << mode;
    EXPECT_EQ(other, nullptr);
  }
  kvrh_file* reader = Open(path, "r");
  EXPECT_NE(reader, nullptr);
  EXPECT_EQ(kvrh_close(reader), KVRH_OK);
  EXPECT_EQ(kvrh_close(writer), KVRH_OK);
  other = Open(path, "r+");
  EXPECT_EQ(kvrh_close(other), KVRH_OK);
}

// True when no unit slot holds a file.
bool NoUnitOpen() {
  for (int s = 0; s < 100; ++s) {
    // A slot holds the unit number of its open file, and a negative number marks it as free.
    if (kvrlun[s] >= 0) return false;
  }
  return true;
}

// Makes creation fail at different steps and checks that each time the caller gets a null handle,
// no unit slot stays taken and every file created was closed again.
TEST_F(HandleTest, AFailedCreateLeavesNothingOpen) {
  host::FaultRecordFiles faults(host::CurrentRecordFiles());
  // Declared after faults so that it is destroyed first: the earlier service is back in place
  // before faults goes away.
  host::ScopedRecordFiles use(faults);
  struct Case {
    const char* name;
    host::FaultRecordFiles::Op op;
    int status;
  };
  for (const Case& c :
       {Case{"header write", host::FaultRecordFiles::Op::kWrite, host::kRfIoError},
        Case{"lock", host::FaultRecordFiles::Op::kLock, host::kRfLocked}}) {
    // Clears the plan and the counts of the previous case; the call counts expected below are
    // those of this one open.
    faults.Reset();
    // Sticky, so that a second attempt at the same operation fails as well and cannot hide the
    // failure.
    faults.FailNth(c.op, 1, c.status, true);
    const std::string path = Path(std::string(c.name) + ".kvr");
    kvrh_file* f = nullptr;
    const int st = kvrh_open(path.c_str(), "x", &f);
    EXPECT_NE(st, KVRH_OK) << c.name;
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(NoUnitOpen()) << c.name;
    EXPECT_EQ(faults.Calls(host::FaultRecordFiles::Op::kCreate), 1) << c.name;
    EXPECT_EQ(faults.Calls(host::FaultRecordFiles::Op::kClose), 1) << c.name;
  }
  faults.Reset();
  // An image that cannot be made: the new file is closed all the same.
  host::FailAllocation(1);
  kvrh_file* f = nullptr;
  const int st = kvrh_open(Path("no-memory.kvr").c_str(), "x", &f);
  // Turned off at once, before the checks and the rest of the test allocate through the library.
  host::FailAllocation(0);
  EXPECT_NE(st, KVRH_OK);
  EXPECT_EQ(f, nullptr);
  EXPECT_TRUE(NoUnitOpen());
  // The two counts are compared with each other and not with 1, because the allocation may fail
  // before any file is created; then both are 0.
  EXPECT_EQ(faults.Calls(host::FaultRecordFiles::Op::kClose),
            faults.Calls(host::FaultRecordFiles::Op::kCreate));
}

// The first two files are shorter than one block of 512 bytes and are refused for their length.
// The third has four whole blocks, so it gets past that check and is refused for its content with
// -3.
TEST_F(HandleTest, FilesThatAreNoKvrFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
  };
  const Case cases[] = {
      {"empty", {}, KVRH_SHORT_FILE},
      {"short", std::vector<uint8_t>(100, 7), KVRH_SHORT_FILE},
      {"garbage", std::vector<uint8_t>(4 * 512, 0x5a), -3},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    WriteFileBytes(path, c.bytes);
    for (const char* mode : {"r", "r+", "a"}) {
      // Starts as a non-null pointer, so that the check for nullptr proves that the failed open
      // cleared it.
      kvrh_file* f = reinterpret_cast<kvrh_file*>(&f);
      EXPECT_EQ(kvrh_open(path.c_str(), mode, &f), c.status) << c.name << mode;
      EXPECT_EQ(f, nullptr);
    }
    // Even the modes for writing must leave a file they refuse as it was; "a" in particular must
    // not turn an empty file into a new KVR file.
    EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.name;
  }
  EXPECT_STREQ(kvrh_strerror(KVRH_SHORT_FILE),
               "not a KVR file: it is shorter than one block");
}

// Each call that takes a capacity is given one that is a single element short, and guard values
// show that nothing was written where it should not be.
TEST_F(HandleTest, CapacitiesAreNeverWrittenPast) {
  const std::string path = Path("cap.kvr");
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  Record r = RealRecord("2Y+", "1X+", 50);
  // Values fewer than the header asks for: nothing is written.
  EXPECT_EQ(kvrh_write(f, r.header.data(), r.header.size(), r.text.data(),
                       r.text.size(), r.values.data(), 49, nullptr),
            KVRH_TOO_SMALL);
  // The values suffice here, but the header is one word short of its block of 128.
  EXPECT_EQ(kvrh_write(f, r.header.data(), 127, r.text.data(), r.text.size(),
                       r.values.data(), 50, nullptr),
            KVRH_TOO_SMALL);
  EXPECT_EQ(Count(f), 0u);
  // The same record twice gives two versions of one key, so the file holds two records.
  ASSERT_EQ(Write(f, r), KVRH_OK);
  ASSERT_EQ(Write(f, r), KVRH_OK);

  // A listing of two records into room for one.
  std::array<kvrh_entry, 2> rows{};
  // A pattern of 0x77 bytes in the second row makes its number read 0x77777777 for as long as
  // nobody writes there.
  std::memset(&rows[1], 0x77, sizeof rows[1]);
  size_t count = 0;
  // Too little room is not a plain refusal for a listing: the rows that fit are filled, and count
  // tells the full number needed.
  EXPECT_EQ(kvrh_list(f, rows.data(), 1, &count), KVRH_TOO_SMALL);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[1].number, 0x77777777);
  // A null array is accepted only with capacity 0; a capacity above that promises room that is not
  // there.
  EXPECT_EQ(kvrh_list(f, nullptr, 1, &count), KVRH_NULL_ARGUMENT);
  EXPECT_EQ(kvrh_list(f, rows.data(), 2, nullptr), KVRH_NULL_ARGUMENT);

  // Values: the count is told, nothing is read into too small a buffer.
  std::vector<float> v(50, -1.0f);
  size_t got = 0;
  EXPECT_EQ(kvrh_read_values(f, 1, v.data(), 49, &got), KVRH_TOO_SMALL);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(v[0], -1.0f);
  EXPECT_EQ(kvrh_read_values(f, 1, nullptr, 0, &got), KVRH_TOO_SMALL);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(kvrh_read_values(f, 1, nullptr, 50, &got), KVRH_NULL_ARGUMENT);
  EXPECT_EQ(kvrh_read_values(f, 9, v.data(), v.size(), &got), -6);

  // Headers need room for a whole block, or NULL with 0 to skip.
  Header h;
  // No word of a real answer is expected to be -5 here, so h[0] still being -5 shows that the
  // refused calls wrote nothing.
  h.fill(-5);
  EXPECT_EQ(kvrh_read_header(f, 1, h.data(), 127, nullptr, 0), KVRH_TOO_SMALL);
  // Unlike a null array of values, a null header with a capacity of 128 is answered with
  // KVRH_TOO_SMALL.
  EXPECT_EQ(kvrh_read_header(f, 1, nullptr, 128, nullptr, 0), KVRH_TOO_SMALL);
  EXPECT_EQ(h[0], -5);
  // Record numbers start at 1, so 0 names no record.
  EXPECT_EQ(kvrh_read_header(f, 0, h.data(), h.size(), nullptr, 0), -6);
  // The same array serves as header and text, which is harmless only because the call must be
  // refused before it writes.
  EXPECT_EQ(kvrh_default_header(h.data(), 127, h.data(), 128), KVRH_TOO_SMALL);
  EXPECT_EQ(kvrh_set_coordinates(h.data(), 127, "1X+", "1X+"), KVRH_TOO_SMALL);
  EXPECT_EQ(h[0], -5);
  EXPECT_EQ(kvrh_close(f), KVRH_OK);
}

// Checks the way from text to header words and back. The two are not mirror images: node 0 is
// printed without a digit, while a text without a digit is refused.
TEST_F(HandleTest, CoordinateTexts) {
  Header h{}, t{};
  ASSERT_EQ(kvrh_default_header(h.data(), h.size(), t.data(), t.size()), KVRH_OK);
  const Header before = h;
  // In turn: nothing, no node number, the parts in the wrong order, a sign in front, text after
  // the end, a leading zero, and more digits than a node number can have.
  for (const char* bad : {"", "Y+", "X+1", "-3X+", "17Y+ junk", "017X+",
                          "123456789012345678901X+"}) {
    EXPECT_EQ(kvrh_set_coordinates(h.data(), h.size(), bad, "1X+"),
              KVRH_BAD_COORDINATE)
        << bad;
    // Each bad text is tried in the second place too, beside a good first one; the header must
    // then stay unchanged as a whole, so the first coordinate may not be stored before the second
    // is checked.
    EXPECT_EQ(kvrh_set_coordinates(h.data(), h.size(), "1X+", bad),
              KVRH_BAD_COORDINATE)
        << bad;
  }
  EXPECT_EQ(h, before);
  EXPECT_EQ(kvrh_set_coordinates(h.data(), h.size(), "1234rz-", "0x+"), KVRH_OK);
  // The response has its node in word 6 and its label in word 7, the reference in words 9 and 10,
  // hence the indexes 5, 6, 8 and 9.
  EXPECT_EQ(h[5], 1234);
  EXPECT_EQ(h[8], 0);
  char label[5] = {};
  // The label is four characters packed into one word; the fifth element of the array stays zero
  // and ends the string.
  std::memcpy(label, &h[6], 4);
  EXPECT_EQ(std::string(label).substr(0, 3), "RZ-");

  // The words back as texts, many in one call, never past the room given.
  const int32_t words[] = {h[5], h[6], h[8], h[9], -3, h[6]};
  // Each coordinate is a pair of words, node then label, so six words make three texts. Each text
  // has a fixed place of KVRH_COORDINATE_ROOM characters, and the one '#' beyond them is the
  // guard.
  std::vector<char> texts(3 * KVRH_COORDINATE_ROOM + 1, '#');
  ASSERT_EQ(kvrh_coordinate_texts(words, 3, texts.data(),
                                  3 * KVRH_COORDINATE_ROOM),
            KVRH_OK);
  EXPECT_STREQ(texts.data(), "1234RZ-");
  EXPECT_STREQ(texts.data() + KVRH_COORDINATE_ROOM, "X+");  // node 0: no digit
  // The label in this pair is valid, but the negative node alone makes the text empty.
  EXPECT_STREQ(texts.data() + 2 * KVRH_COORDINATE_ROOM, "");  // no coordinate
  EXPECT_EQ(texts.back(), '#');
  EXPECT_EQ(kvrh_coordinate_texts(words, 3, texts.data(),
                                  3 * KVRH_COORDINATE_ROOM - 1),
            KVRH_TOO_SMALL);
  EXPECT_EQ(kvrh_coordinate_texts(nullptr, 1, texts.data(), texts.size()),
            KVRH_NULL_ARGUMENT);
  EXPECT_EQ(kvrh_coordinate_texts(nullptr, 0, nullptr, 0), KVRH_OK);
}

// Word w (1-based) of block b, in this machine's order (the order of files
// it writes).
void PatchWord(const std::string& path, int block, int w, int32_t value) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Both numbers count from 1: word 128 of block 3 is at byte 2 * 512 + 127 * 4 = 1532, the last
  // word of that block. The word must lie inside the file, as the offset is not checked.
  std::memcpy(&bytes[size_t(block - 1) * 512 + size_t(w - 1) * 4], &value, 4);
  WriteFileBytes(path, bytes);
}

// Each part spoils a few words of a sound file and checks that the library answers with a status
// or a limited result instead of trusting the damaged count or link.
TEST_F(HandleTest, DamagedFilesAreReportedNotFollowed) {
  const std::string path = Path("damaged.kvr");
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  Record r = RealRecord("5Z+", "1X+", 200);
  ASSERT_EQ(Write(f, r), KVRH_OK);
  std::array<kvrh_entry, 1> row{};
  size_t count = 0;
  ASSERT_EQ(kvrh_list(f, row.data(), 1, &count), KVRH_OK);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
  // The undamaged bytes, written back before a new kind of damage so that the effects do not mix.
  const std::vector<uint8_t> sound = ReadFileBytes(path);
  const int first = row[0].first_block;

  // A number of values beyond the file's end: the read stops at the end,
  // inside the caller's buffer.
  PatchWord(path, first, 14, 100000);
  f = Open(path, "r");
  // The capacity passed below equals the patched count, so the call is not refused for want of
  // room and only the end of the file can stop it. The one element more is the guard.
  std::vector<float> v(100000 + 1, -1.0f);
  size_t got = 0;
  EXPECT_EQ(kvrh_read_values(f, 1, v.data(), 100000, &got), 1);
  EXPECT_EQ(v[100000], -1.0f);
  // Complex values of a count that no int can hold.
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
  // Word 12 set to 5 marks the values as complex, two words each, so INT_MAX of them would need
  // about twice the largest int.
  PatchWord(path, first, 12, 5);
  PatchWord(path, first, 14, INT_MAX);
  f = Open(path, "r");
  EXPECT_EQ(kvrh_read_values(f, 1, v.data(), v.size(), &got), -10066);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  // A header that counts far more records than the directory holds.
  WriteFileBytes(path, sound);
  PatchWord(path, 1, 126, INT_MAX);
  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  std::array<kvrh_entry, 3> rows{};
  EXPECT_EQ(kvrh_list(f, rows.data(), rows.size(), &count), KVRH_OK);
  // The entries present in the directory decide the result, not the count in word 126 of the
  // file's header.
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  // A directory chain that points back to itself.
  WriteFileBytes(path, sound);
  PatchWord(path, 1, 128, 2);  // two directory blocks counted
  // Word 128 of a directory block is the number of the next one. Block 3 now names itself, and as
  // the file's header counts two directory blocks, the walk goes on to follow that link.
  PatchWord(path, 3, 128, 3);
  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(kvrh_list(f, rows.data(), rows.size(), &count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(kvrh_close(f), KVRH_OK);
}

// A record's row by its number, and a range of its values read alone: the
// range is checked against the record before anything is read.
TEST_F(HandleTest, ARecordsRowAndARangeOfItsValues) {
  const std::string path = Path("range.kvr");
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  Record a = RealRecord("4Y-", "1Z+", 1000);  // values i / 4
  ASSERT_EQ(Write(f, a), KVRH_OK);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  kvrh_entry e{};
  ASSERT_EQ(kvrh_entry_of(f, 1, &e), KVRH_OK);
  EXPECT_EQ(e.number, 1);
  EXPECT_STREQ(e.response, "4Y-");
  EXPECT_STREQ(e.reference, "1Z+");
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.block_count, 2 + 8);  // 1000 words: 8 data blocks
  // The file has one record, so number 2 is the nearest one that does not exist.
  EXPECT_EQ(kvrh_entry_of(f, 2, &e), -6);
  EXPECT_EQ(kvrh_entry_of(f, 1, nullptr), KVRH_NULL_ARGUMENT);

  // The first value counts from 1. A range must hold at least one value and end inside the record:
  // first 1000 with n 2 would end at 1001 and is refused. A valid range without enough room
  // reports the count needed, an invalid one reports 0.
  struct Case {
    int64_t first, n;
    size_t capacity;
    int status;
    size_t count;
  } cases[] = {
      {1, 1000, 1000, KVRH_OK, 1000},
      {129, 130, 200, KVRH_OK, 130},  // across a block boundary
      {1000, 1, 1, KVRH_OK, 1},
      {1, 10, 9, KVRH_TOO_SMALL, 10},
      {0, 1, 10, KVRH_UNKNOWN_CODE, 0},
      {1, 0, 10, KVRH_UNKNOWN_CODE, 0},
      {1000, 2, 10, KVRH_UNKNOWN_CODE, 0},
      {1001, 1, 10, KVRH_UNKNOWN_CODE, 0},
  };
  for (const Case& c : cases) {
    // One element beyond the capacity passed on; it must keep its -1 in every case, including the
    // refused ones.
    std::vector<float> v(c.capacity + 1, -1.0f);
    size_t count = 99;
    EXPECT_EQ(kvrh_read_value_range(f, 1, c.first, c.n, v.data(), c.capacity,
                                    &count),
              c.status)
        << c.first << " " << c.n;
    EXPECT_EQ(count, c.count) << c.first << " " << c.n;
    EXPECT_EQ(v[c.capacity], -1.0f);
    if (c.status != KVRH_OK) continue;
    // Value first of the record is a.values[first - 1]: the case starting at 129 begins with
    // a.values[128], which is 32.
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(v[i], a.values[size_t(c.first - 1) + i]) << c.first << " " << i;
  }
  size_t count = 0;
  // A missing record is reported as such, even though the buffer is null and has no room.
  EXPECT_EQ(kvrh_read_value_range(f, 7, 1, 1, nullptr, 0, &count), -6);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
}

// Deleting does not renumber: after record 2 is gone the others are still 1 and 3, and a second
// deletion of 2 is answered like that of a number never used.
TEST_F(HandleTest, DeletedRecordsAreGoneFromListingAndLookups) {
  const std::string path = Path("delete.kvr");
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  for (const char* node : {"1X+", "2X+", "3X+"}) {
    Record r = RealRecord(node, "1Z+", 10);
    ASSERT_EQ(Write(f, r), KVRH_OK);
  }
  ASSERT_EQ(kvrh_delete(f, 2), KVRH_OK);
  EXPECT_EQ(kvrh_delete(f, 2), -6);
  EXPECT_EQ(kvrh_delete(f, 9), -6);
  std::array<kvrh_entry, 3> rows{};
  size_t count = 0;
  ASSERT_EQ(kvrh_list(f, rows.data(), rows.size(), &count), KVRH_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[1].number, 3);
  int32_t found = 0;
  EXPECT_EQ(kvrh_find(f, "2X+", "1Z+", -1, &found), -6);
  kvrh_file_info info{};
  ASSERT_EQ(kvrh_info(f, &info), KVRH_OK);
  EXPECT_EQ(info.records, 2);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(kvrh_delete(f, 1), KVRH_READ_ONLY);
  EXPECT_EQ(Count(f), 2u);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
  // A handle that was closed is recognised as such and not used again.
  EXPECT_EQ(kvrh_delete(f, 1), KVRH_BAD_HANDLE);
}

// A large file walked range by range: the ranges give every record once,
// each in no more rows than the range is wide.
TEST_F(HandleTest, AListingByRangesGivesEveryRecordOnce) {
  const std::string path = Path("ranges.kvr");
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  for (int i = 1; i <= 40; ++i) {
    Record r = RealRecord((std::to_string(i) + "X+").c_str(), "1Z+", 3);
    ASSERT_EQ(Write(f, r), KVRH_OK);
  }
  for (int gone : {3, 7, 8, 40}) ASSERT_EQ(kvrh_delete(f, gone), KVRH_OK);
  std::vector<int32_t> numbers;
  // Six ranges of 7 numbers start at 1, 8, 15, 22, 29 and 36. The last one ends at 42, past the
  // highest record number, which is allowed.
  for (int32_t first = 1; first <= 42; first += 7) {
    std::array<kvrh_entry, 7> rows{};
    size_t count = 0;
    ASSERT_EQ(kvrh_list_range(f, first, first + 6, rows.data(), rows.size(),
                              &count),
              KVRH_OK);
    ASSERT_LE(count, 7u);
    for (size_t i = 0; i < count; ++i) numbers.push_back(rows[i].number);
  }
  std::vector<int32_t> expected;
  // The bound of 39 leaves out record 40, the fourth one deleted.
  for (int32_t i = 1; i <= 39; ++i)
    if (i != 3 && i != 7 && i != 8) expected.push_back(i);
  EXPECT_EQ(numbers, expected);
  std::array<kvrh_entry, 2> two{};
  size_t count = 0;
  // Of the numbers 1 to 10 the records 3, 7 and 8 are gone, so 7 are needed; the first two are
  // delivered all the same.
  EXPECT_EQ(kvrh_list_range(f, 1, 10, two.data(), two.size(), &count),
            KVRH_TOO_SMALL);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(two[1].number, 2);
  EXPECT_EQ(kvrh_list_range(f, 5, 4, two.data(), two.size(), &count),
            KVRH_UNKNOWN_CODE);
  EXPECT_EQ(kvrh_list_range(f, 0, 4, two.data(), two.size(), &count),
            KVRH_UNKNOWN_CODE);
  // A range that lies wholly above the last record is empty and not an error, and an end of
  // INT32_MAX must not overflow.
  EXPECT_EQ(kvrh_list_range(f, 100, INT32_MAX, two.data(), two.size(), &count),
            KVRH_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
}

// A file cut inside a record near its middle, with directory blocks past
// the cut: opened for reading, it serves the records that lie wholly
// inside it and counts those it cannot; the fixed calls still report the
// cut, and a handle for writing is not served so.
TEST_F(HandleTest, ATruncatedFileServesTheRecordsInsideIt) {
  const std::string path = Path("cut.kvr");
  constexpr int kRecords = 60;  // four directory blocks of 15 entries
  kvrh_file* f = Open(path, "x");
  ASSERT_NE(f, nullptr);
  for (int i = 1; i <= kRecords; ++i) {
    Record r = RealRecord((std::to_string(i) + "X+").c_str(), "1Z+", 100);
    // The first value is the record's own number, so that a later read shows which record it
    // really came from.
    r.values[0] = static_cast<float>(i);
    ASSERT_EQ(Write(f, r), KVRH_OK);
  }
  std::vector<kvrh_entry> rows(kRecords);
  size_t count = 0;
  ASSERT_EQ(kvrh_list(f, rows.data(), rows.size(), &count), KVRH_OK);
  kvrh_file_info info{};
  ASSERT_EQ(kvrh_info(f, &info), KVRH_OK);
  EXPECT_EQ(info.records, kRecords);
  EXPECT_EQ(info.unreadable, 0);
  EXPECT_EQ(info.truncated, 0);
  EXPECT_EQ(info.blocks, info.last_block);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  // Cut 100 bytes into the second block of record 31.
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Blocks count from 1, so first_block * 512 is the byte just after the record's first block, and
  // 100 more bytes reach into its second.
  const size_t cut = size_t(rows[30].first_block) * 512 + 100;
  ASSERT_LT(cut, bytes.size());
  bytes.resize(cut);
  WriteFileBytes(path, bytes);

  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(kvrh_info(f, &info), KVRH_OK);
  EXPECT_EQ(info.truncated, 1);
  EXPECT_EQ(info.records, 30);
  // Record 31 is cut and the 29 after it lie past the cut, so 30 records are served and 30 are
  // counted as unreadable.
  EXPECT_EQ(info.unreadable, 30);
  // The cut leaves the first block of record 31 whole, and only whole blocks are counted.
  EXPECT_EQ(info.blocks, rows[30].first_block);
  EXPECT_GT(info.last_block, info.blocks);
  std::vector<kvrh_entry> served(kRecords);
  ASSERT_EQ(kvrh_list(f, served.data(), served.size(), &count), KVRH_OK);
  ASSERT_EQ(count, 30u);
  // The same rows as the directory's own words.
  std::vector<int32_t> entry_words(size_t(kRecords) * KVRH_ENTRY_WORDS + 1, -7);
  ASSERT_EQ(kvrh_list_entries(f, entry_words.data(), 30, &count), KVRH_OK);
  ASSERT_EQ(count, 30u);
  // The positions within an entry count from 1, hence the - 1; the entry at index 9 is that of
  // record 10.
  EXPECT_EQ(entry_words[KVRH_ENTRY_WORDS * 9 + KVRH_ENTRY_RECORD_NUMBER - 1], 10);
  EXPECT_EQ(entry_words[KVRH_ENTRY_WORDS * 9 + KVRH_ENTRY_NODE1 - 1], 10);
  EXPECT_EQ(entry_words[KVRH_ENTRY_WORDS * 9 + KVRH_ENTRY_FIRST_BLOCK - 1],
            rows[9].first_block);
  EXPECT_EQ(entry_words[30 * KVRH_ENTRY_WORDS], -7);
  std::fill(entry_words.begin(), entry_words.end(), -7);
  EXPECT_EQ(kvrh_list_entries(f, entry_words.data(), 29, &count), KVRH_TOO_SMALL);
  // With room for 29 entries the thirtieth place must keep its fill value.
  EXPECT_EQ(entry_words[29 * KVRH_ENTRY_WORDS], -7);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(served[i].number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(served[i].first_block, rows[i].first_block);
    EXPECT_STREQ(served[i].response, rows[i].response);
  }
  int32_t found = 0;
  EXPECT_EQ(kvrh_find(f, "10x+", "1Z+", -1, &found), KVRH_OK);
  EXPECT_EQ(found, 10);
  EXPECT_EQ(kvrh_find(f, "31X+", "1Z+", -1, &found), -6);
  EXPECT_EQ(kvrh_find(f, "50X+", "1Z+", 1, &found), -6);
  std::vector<float> v(100);
  size_t got = 0;
  ASSERT_EQ(kvrh_read_values(f, 10, v.data(), v.size(), &got), KVRH_OK);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(v[0], 10.0f);
  Header h{};
  EXPECT_EQ(kvrh_read_header(f, 30, h.data(), h.size(), nullptr, 0), KVRH_OK);
  // Record 31 is the one cut and 32 the first wholly lost. With 15 entries to a directory block,
  // 45 ends the third block and 46 starts the fourth; 60 is the last record.
  for (int lost : {31, 32, 45, 46, 60}) {
    EXPECT_EQ(kvrh_read_header(f, lost, h.data(), h.size(), nullptr, 0), -6)
        << lost;
    EXPECT_EQ(kvrh_read_values(f, lost, v.data(), v.size(), &got), -6) << lost;
  }
  Record extra = RealRecord("1X+", "1Z+", 1);
  EXPECT_EQ(Write(f, extra), KVRH_READ_ONLY);

  // The fixed listing reports the cut as it always has.
  int ftype = 1, unit = 31, status = 0;
  // Opens the same file through the fixed interface while the handle is still open, so both views
  // of the cut file are compared side by side.
  kvropo(&ftype, &unit, path.c_str(), &status);
  ASSERT_EQ(status, 0);
  int range[2] = {0, 0}, listed = 0, words = 0;
  std::vector<int> list(size_t(kRecords) * 8);
  kvrdir(&ftype, &unit, range, &listed, &words, list.data(), &status);
  EXPECT_EQ(status, 7);
  kvrclo(&unit, path.c_str(), &status);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  // For writing, the file is what the fixed calls make of it.
  f = Open(path, "r+");
  ASSERT_NE(f, nullptr);
  // Opening for writing succeeds, but neither a partial listing nor a new record is given on a
  // file that is cut.
  EXPECT_NE(kvrh_list(f, served.data(), served.size(), &count), KVRH_OK);
  EXPECT_NE(Write(f, extra), KVRH_OK);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);

  // A directory block inside the file that links back to itself ends the
  // walk: each entry is served once.
  const int dir_block = rows[30].first_block - 1;  // opened for record 31
  // Record 31 is the first entry of the third directory block (2 * 15 + 1), which stands right
  // before it and so lies inside the cut file. Its entries are all unreadable, so the count stays
  // at 30.
  PatchWord(path, dir_block, 128, dir_block);
  f = Open(path, "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(kvrh_list(f, served.data(), served.size(), &count), KVRH_OK);
  EXPECT_EQ(count, 30u);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
}

// A null pointer, a handle already closed and an address that never came from kvrh_open are all
// answered with KVRH_BAD_HANDLE, whatever the other arguments are.
TEST_F(HandleTest, HandlesThatNameNoOpenFile) {
  kvrh_file* f = Open(Path("h.kvr"), "x");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(kvrh_close(f), KVRH_OK);
  int not_a_handle = 0;
  Header h{};
  float v[1];
  size_t n = 0;
  int32_t rec = 0;
  for (kvrh_file* bad : {static_cast<kvrh_file*>(nullptr), f,
                         reinterpret_cast<kvrh_file*>(&not_a_handle)}) {
    EXPECT_EQ(kvrh_close(bad), KVRH_BAD_HANDLE);
    EXPECT_EQ(kvrh_list(bad, nullptr, 0, &n), KVRH_BAD_HANDLE);
    EXPECT_EQ(kvrh_find(bad, "1X+", "1X+", -1, &rec), KVRH_BAD_HANDLE);
    EXPECT_EQ(kvrh_read_header(bad, 1, h.data(), h.size(), nullptr, 0),
              KVRH_BAD_HANDLE);
    EXPECT_EQ(kvrh_read_values(bad, 1, v, 1, &n), KVRH_BAD_HANDLE);
    EXPECT_EQ(kvrh_write(bad, h.data(), h.size(), nullptr, 0, v, 1, &rec),
              KVRH_BAD_HANDLE);
  }
}

// Keeps a unit of the fixed interface open while three handles are opened, written, read and
// closed, and checks that neither side disturbs the other.
TEST_F(HandleTest, UnitsAreChosenBesideThoseOfOtherHosts) {
  // A host of the fixed interface holds a unit that a handle might choose.
  const std::string host_path = Path("host.kvr");
  int ftype = 1, unit = 1 << 30, status = 0;
  kvropn(&ftype, &unit, host_path.c_str(), &status);
  ASSERT_EQ(status, 0);
  std::vector<kvrh_file*> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(Open(Path("f" + std::to_string(i)), "x"));
    ASSERT_NE(files.back(), nullptr);
    // Each file gets a record of a different length, 1, 2 or 3 values, so that h[13] below shows
    // whether a handle reached another one's file.
    Record r = RealRecord("1X+", "1X+", i + 1);
    ASSERT_EQ(Write(files.back(), r), KVRH_OK);
  }
  for (int i = 0; i < 3; ++i) {
    std::array<kvrh_entry, 1> row{};
    size_t count = 0;
    ASSERT_EQ(kvrh_list(files[size_t(i)], row.data(), 1, &count), KVRH_OK);
    Header h{};
    ASSERT_EQ(kvrh_read_header(files[size_t(i)], 1, h.data(), h.size(), nullptr, 0),
              KVRH_OK);
    EXPECT_EQ(h[13], i + 1);
    EXPECT_EQ(kvrh_close(files[size_t(i)]), KVRH_OK);
  }
  // The host's file is still its own.
  int lookup = 0, number = 0, key[5] = {}, location[2] = {};
  // Asked after all three handles are closed: closing them must not have closed the host's unit.
  kvrloc(&ftype, &unit, &lookup, &number, key, location, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(number, 1);
  kvrclo(&unit, host_path.c_str(), &status);
  EXPECT_EQ(status, 0);
}

TEST_F(HandleTest, EveryStatusOfTheHeaderHasItsOwnSentence) {
  // The list is kept by hand, so a status added to the header is covered only once it is added
  // here too.
  const int statuses[] = {
      KVRH_OK,         KVRH_TOO_SMALL,    KVRH_UNKNOWN_CODE, KVRH_NULL_ARGUMENT,
      KVRH_BAD_HANDLE, KVRH_BAD_MODE,     KVRH_READ_ONLY,    KVRH_NO_SUCH_FILE,
      KVRH_EXISTS,     KVRH_NO_ACCESS,    KVRH_NO_UNIT,      KVRH_BAD_COORDINATE,
      KVRH_SHORT_FILE, KVRH_NO_MEMORY,
  };
  std::set<std::string> seen;
  // INT_MIN is taken as a status with no sentence of its own, which yields the general text that
  // the known ones must not fall back to.
  const std::string fallback = kvrh_strerror(INT_MIN);
  for (int s : statuses) {
    const std::string text = kvrh_strerror(s);
    EXPECT_NE(text, fallback) << s;
    // The second member of insert's result is false when the text is already in the set, which
    // means that two statuses share a sentence.
    EXPECT_TRUE(seen.insert(text).second) << s << ": " << text;
  }
  EXPECT_STREQ(kvrh_strerror(-10066), "the number of values must be at least 1");
}

}  // namespace
}  // namespace kvr::test
