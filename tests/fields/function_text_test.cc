// Function-record header text: packed fields with their count words,
// invalid fields, the coordinate fields and the time stamp.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>

#include "kvrlib.h"
#include "tests/support/fixture.h"
#include "tests/fields/header_fixture.h"

namespace {

using namespace std::string_literals;
using kvr::test::GuardedText;
using kvr::test::HeaderPair;

const std::string kLine1 =
    "ABCDEFGHIJK MNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz"
    ".,;:!?()[]{}<>+-*/";
const std::string kLine3 =
    "THIRD LINE                              "
    "01-JAN-25   10:11:12"
    "02-FEB-25   13:14:15";

HeaderPair FunctionHeader() {
  HeaderPair h;
  h.Text(1, 20, kLine1);
  h.Text(41, 20, kLine3);
  h.Text(121, 4, "ABCDEFGHIJKLMNOP");
  h.Text(125, 2, "QRSTUVWX");
  h.Text(127, 2, "YZ012345");
  return h;
}

struct PackedCase {
  int field;
  int count_word;  // 0: none set
  int count;
  int textlen;
  std::string want;  // the buffer's first characters; the rest untouched
  int want_nch;
};

TEST(FunctionText, PackedFieldsFollowTheirCountWords) {
  const PackedCase cases[] = {
      // The words that hold the count, so up to three characters past it,
      // with trailing blanks turned into NULs.
      {2001, 40, 10, 40, "ABCDEFGHIJK\0\0"s, 10},
      {2001, 40, 80, 30, kLine1.substr(0, 30), 30},
      {2001, 40, 0, 40, "\0"s, 0},
      {2001, 40, -5, 40, "\0"s, -5},
      {2001, 40, 10, 0, "", 0},
      {2003, 42, 80, 90, kLine3 + "\0"s, 80},
      {2011, 0, 0, 40, "01-JAN-25   10:11:12\0"s, 20},
      {2012, 0, 0, 10, "02-FEB-25\0"s, 10},
      {2039, 50, 5, 6, "QRSTUV", 5},
      {2045, 51, 8, 40, "YZ012345\0"s, 8},
      // A count larger than the field renders the field's characters only.
      {2032, 49, 1000, 80, "ABCDEFGHIJKLMNOP\0"s, 16},
      {2045, 51, INT_MAX, 80, "YZ012345\0"s, 8},
  };
  for (const PackedCase& c : cases) {
    HeaderPair h = FunctionHeader();
    for (int w = 40; w <= 51; ++w) h.N(w) = 77;  // counts of other fields
    if (c.count_word != 0) h.N(c.count_word) = c.count;
    GuardedText out(c.textlen);
    int field = c.field, nch = 555, status = 99;
    agtfuc(&field, h.ihdr.data(), h.chdr.data(), &nch, out.data(), out.len(),
           &status);
    const std::string want =
        c.want + std::string(static_cast<size_t>(c.textlen) - c.want.size(), '#');
    EXPECT_EQ(status, 0) << c.field << " count " << c.count;
    EXPECT_EQ(nch, c.want_nch) << c.field << " count " << c.count;
    EXPECT_EQ(out.Text(), want) << c.field << " count " << c.count;
    EXPECT_TRUE(out.GuardIntact()) << c.field << " count " << c.count;
  }
}

TEST(FunctionText, InvalidFieldsChangeNothing) {
  for (int field : {2006, 2047, 2049, 2051, 2000, 2010, 2044, 0, 1, -2040,
                    INT_MIN, INT_MAX}) {
    HeaderPair h = FunctionHeader();
    h.N(40) = 10;
    GuardedText out(20);
    int f = field, nch = 555, status = 99;
    agtfuc(&f, h.ihdr.data(), h.chdr.data(), &nch, out.data(), out.len(),
           &status);
    EXPECT_EQ(status, -1) << field;
    EXPECT_EQ(nch, 555) << field;
    EXPECT_EQ(out.Text(), std::string(20, '#')) << field;
  }
}

using Renderer = void (*)(int*, int*, int*, int*, char*, int, int*);

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

struct RenderedCase {
  int field;
  int node;           // with label: the coordinate of the field
  const char* label;
  int packed;         // with fraction: the time stamp
  float fraction;
  int textlen;
  int status;
  std::string want;   // the text's significant characters
  int want_nch;
};

// Fields rendered from the numeric header, the same in function records
// and in records of file type 4.
TEST(FunctionText, CoordinatesAndTimeStamp) {
  const RenderedCase cases[] = {
      {2040, 12, "X+", 0, 0, 20, 0, "12X+", 4},
      {2040, 12, "x+", 0, 0, 20, 0, "12X+", 4},  // the header keeps its case
      {2046, 1234, "RZ-", 0, 0, 20, 0, "1234RZ-", 7},
      {2040, -1, "X+", 0, 0, 20, -25, "", 0},
      {2046, 12345, "X+", 0, 0, 4, -26, "", 0},
      {2050, 0, "", 1012030405, 0.25f, 20, 0, "012:03:04:05.250000", 19},
      {2050, 0, "", 1365235959, 0.5f, 30, 0, "365:23:59:59.500000", 19},
      // A buffer shorter than the conversion's 20 characters gets what fits.
      {2050, 0, "", 1012030405, 0.25f, 10, 0, "012:03:04:", 10},
      {2050, 0, "", 1012030405, 0.25f, 1, 0, "0", 1},
  };
  for (Renderer render : {agtfuc, agttic}) {
    for (const RenderedCase& c : cases) {
      HeaderPair h;
      const int node_word = c.field == 2046 ? 9 : 6;
      h.N(node_word) = c.node;
      h.NumericText(node_word + 1, 1, c.label);
      h.N(53) = c.packed;
      h.Real(121, c.fraction);
      const HeaderPair before = h;
      GuardedText out(c.textlen, ' ');
      int field = c.field, nch = 555, status = 99;
      render(&field, h.ihdr.data(), h.chdr.data(), &nch, out.data(),
             out.len(), &status);
      EXPECT_EQ(status, c.status) << c.field << " " << c.want;
      EXPECT_EQ(nch, c.want_nch) << c.field << " " << c.want;
      EXPECT_EQ(Upper(out.Text().substr(0, c.want.size())), c.want) << c.field;
      EXPECT_EQ(autnch(out.data(), out.len()), static_cast<int>(c.want.size()))
          << c.field << " " << c.want;
      EXPECT_TRUE(out.GuardIntact()) << c.field << " " << c.want;
      EXPECT_EQ(h.ihdr, before.ihdr) << c.field << " " << c.want;
    }
  }
}

TEST(FunctionText, TimeStampOutOfRangeClearsTheFraction) {
  for (Renderer render : {agtfuc, agttic}) {
    HeaderPair h;
    h.N(53) = 1366000000;  // day 366
    h.Real(121, 0.5f);
    GuardedText out(20, ' ');
    int field = 2050, nch = 555, status = 99;
    render(&field, h.ihdr.data(), h.chdr.data(), &nch, out.data(), out.len(),
           &status);
    EXPECT_EQ(status, -12050);
    EXPECT_EQ(h.RealAt(121), 0.0f);
    EXPECT_TRUE(out.GuardIntact());
  }
}

// Without a time stamp agtfuc stores one blank and a NUL, touches nothing
// after them, and counts the significant characters of the whole buffer.
TEST(FunctionText, NoTimeStampIsOneBlank) {
  struct Case {
    int textlen;
    char fill;
    std::string want;
    int want_nch;
  };
  const Case cases[] = {
      {20, ' ', " \0"s + std::string(18, ' '), 0},
      {6, '#', " \0####"s, 6},
      {1, '#', "\0"s, 0},
      {0, '#', "", 0},
  };
  for (const Case& c : cases) {
    HeaderPair h;
    GuardedText out(c.textlen, c.fill);
    int field = 2050, nch = 555, status = 99;
    agtfuc(&field, h.ihdr.data(), h.chdr.data(), &nch, out.data(), out.len(),
           &status);
    EXPECT_EQ(status, 0) << c.textlen;
    EXPECT_EQ(out.Text(), c.want) << c.textlen;
    EXPECT_EQ(nch, c.want_nch) << c.textlen;
    EXPECT_TRUE(out.GuardIntact()) << c.textlen;
  }
}

}  // namespace
