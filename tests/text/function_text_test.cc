// Function-record header text: packed fields with their count words,
// invalid fields, the coordinate fields and the time stamp.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kvrlib.h"
#include "tests/support/fixture.h"
#include "tests/text/header_fixture.h"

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

}  // namespace
