// Header text of the other record kinds: each renderer's fields, the words
// and count words they read, the text-buffer form, the matrix statuses and
// the coordinate entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "kvrlib.h"
#include "tests/support/fixture.h"
#include "tests/fields/header_fixture.h"

namespace {

using kvr::test::GuardedText;
using kvr::test::HeaderPair;
using kvr::test::MarkedWords;

using Renderer = void (*)(int*, int*, int*, int*, char*, int, int*);

// The offered fields must answer status 0 and the others -1, so a field added to a renderer has to
// be entered in one of the two sets. The elsewhere fields are skipped by the sweep because their
// result depends on header values that the marks do not provide.
struct Kind {
  const char* name;
  Renderer render;
  std::set<int> offered;    // packed fields
  std::set<int> elsewhere = {};  // fields tested apart
};

const Kind kKinds[] = {
    {"agthic", agthic,
     {2001, 2002, 2003, 2004, 2005, 2011, 2012, 2032, 2051, 2052, 2053, 2054,
      2055}},
    {"agttic", agttic,
     {2001, 2002, 2004, 2005, 2011, 2012, 2018, 2019, 2025, 2026, 2032, 2039,
      2045},
     {2040, 2046, 2050}},
    {"agtfac", agtfac, {2001, 2002, 2004, 2005}},
    {"agtmxc", agtmxc,
     {2001, 2002, 2003, 2004, 2005, 2011, 2012, 2032, 2060, 2061, 2062}},
    {"agtspc", agtspc,
     {2001, 2002, 2003, 2004, 2005, 2011, 2012, 2018, 2019, 2025, 2026,
      2032}},
    {"agtpac", agtpac, {2001, 2002, 2003, 2004, 2005, 2011, 2012, 2032}},
    {"agtshc", agtshc,
     {2001, 2002, 2003, 2004, 2005, 2011, 2012, 2018, 2019, 2025, 2026,
      2032},
     {2039, 2045, 2047}},
};

// Every word marked; word 5 says matrix record of sub-kind 41.
HeaderPair MarkedHeader() {
  HeaderPair h;
  kvr::test::MarkBlocks(h);
  // Without an accepted word 5 agtmxc answers -30 whatever the field. 41 is used rather than 51
  // because 51 refuses field 2062. The other renderers in the table get the same header.
  h.N(5) = 41;
  return h;
}

struct Rendered {
  int status = 99;
  int nch = 555;
  std::string text;
  bool guard = false;
};

// The fill matters to the caller: '#' reveals whether blanks were written by the renderer or the
// buffer was left alone.
Rendered Render(Renderer r, int field, HeaderPair& h, int textlen,
                char fill = '#') {
  GuardedText out(textlen, fill);
  Rendered got;
  r(&field, h.ihdr.data(), h.chdr.data(), &got.nch, out.data(), out.len(),
    &got.status);
  got.text = out.Text();
  got.guard = out.GuardIntact();
  return got;
}

TEST(RecordText, EachRendererOffersItsFields) {
  for (const Kind& k : kKinds) {
    for (int field = 1990; field <= 2070; ++field) {
      if (k.elsewhere.count(field) != 0) continue;
      HeaderPair h = MarkedHeader();
      // 90 characters leave room behind the longest field, which has 80, so a text is not cut by
      // the buffer.
      const Rendered got = Render(k.render, field, h, 90);
      const bool offered = k.offered.count(field) != 0;
      EXPECT_EQ(got.status, offered ? 0 : -1) << k.name << " " << field;
      EXPECT_TRUE(got.guard) << k.name << " " << field;
      // A refused field must leave the whole buffer as it was, not just report the status.
      if (!offered) {
        EXPECT_EQ(got.text, std::string(90, '#')) << k.name << " " << field;
      }
    }
    // Far from the valid range, a negated field number and the integer limits must be refused like
    // any near miss.
    for (int field : {0, -2001, 1, 351, INT_MIN, INT_MAX}) {
      HeaderPair h = MarkedHeader();
      EXPECT_EQ(Render(k.render, field, h, 20).status, -1)
          << k.name << " " << field;
    }
  }
}

// A count_word of 0 marks the fields of fixed length, five words or 20 characters, which keep that
// length whatever the count words hold. For the other fields a count applies.
struct WordsCase {
  Renderer render;
  int field;
  char block;  // 'T' text header block, 'N' numeric header block
  int first;
  int nwords;
  int count_word;  // 0: always 20 characters
};

// With every count word 0 a field renders all its words; with its count
// word 3, three characters.
TEST(RecordText, FieldsReadTheirWordsWithTheirCountWord) {
  const WordsCase cases[] = {
      {agthic, 2003, 'T', 41, 10, 42}, {agthic, 2051, 'T', 101, 5, 45},
      {agthic, 2054, 'T', 116, 5, 48}, {agthic, 2055, 'T', 125, 4, 50},
      {agttic, 2039, 'T', 125, 2, 50}, {agttic, 2045, 'T', 127, 2, 51},
      {agttic, 2019, 'T', 106, 5, 46}, {agtfac, 2005, 'T', 81, 10, 44},
      {agtfac, 2002, 'T', 21, 20, 41}, {agtmxc, 2005, 'T', 81, 20, 44},
      {agtmxc, 2011, 'T', 51, 5, 0},   {agtmxc, 2060, 'N', 61, 20, 51},
      {agtmxc, 2061, 'N', 81, 20, 52}, {agtmxc, 2062, 'N', 101, 20, 54},
      {agtspc, 2026, 'T', 116, 5, 48}, {agtspc, 2032, 'T', 121, 4, 49},
      {agtpac, 2012, 'T', 56, 5, 0},   {agtpac, 2004, 'T', 61, 20, 43},
      {agtshc, 2025, 'T', 111, 5, 47}, {agtshc, 2001, 'T', 1, 20, 40},
  };
  for (const WordsCase& c : cases) {
    HeaderPair h = MarkedHeader();
    for (int w = 40; w <= 54; ++w) h.N(w) = 0;
    // Since each word carries its own block letter and number, a field that starts at a wrong word
    // or in the wrong block gives a different text. Field 2003 of agthic, for example, must read
    // T041 to T050.
    const std::string all = MarkedWords(c.block, c.first, c.nwords);
    const std::string padded = all + std::string(90 - all.size(), ' ');
    const int all_nch = c.count_word == 0 ? 20 : 4 * c.nwords;
    Rendered got = Render(c.render, c.field, h, 90);
    EXPECT_EQ(got.status, 0) << c.field;
    EXPECT_EQ(got.nch, all_nch) << c.field;
    EXPECT_EQ(got.text, c.count_word == 0 ? all + std::string(70, ' ') : padded)
        << c.field;

    // The count words all become 3 now: a counted field shrinks to three characters, such as T04
    // for field 2003, and the rest of the buffer must turn blank. The fixed fields still give 20.
    for (int w = 40; w <= 54; ++w) h.N(w) = 3;
    got = Render(c.render, c.field, h, 90);
    EXPECT_EQ(got.nch, c.count_word == 0 ? 20 : 3) << c.field;
    EXPECT_EQ(got.text.substr(0, static_cast<size_t>(got.nch)),
              all.substr(0, static_cast<size_t>(got.nch)))
        << c.field;
    EXPECT_EQ(got.text.substr(static_cast<size_t>(got.nch)),
              std::string(90 - static_cast<size_t>(got.nch), ' '))
        << c.field;
    EXPECT_TRUE(got.guard) << c.field;
  }
}

struct CountCase {
  int count;
  int textlen;
  int want_nch;  // the text: that many characters of the line, then blanks
};

TEST(RecordText, CountWordLimitsTheText) {
  // The line is shorter than its field of 80 characters, so without a limit the count is 30: the
  // blanks behind the text are not counted.
  const std::string line = "THE FIRST LINE HAS THIRTY CHRS";  // 30
  // The smaller of count, buffer length and line length wins: 50 with a buffer of 20 gives 20, and
  // 12 with a buffer of 5 gives 5. A zero or negative count sets no limit, so -4 gives 30 in a
  // buffer of 80.
  const CountCase cases[] = {
      {12, 80, 12}, {0, 80, 30},   {50, 20, 20}, {-4, 20, 20},
      {-4, 80, 30}, {1000, 80, 30}, {12, 5, 5},
      {12, 0, 30},  // no room: the count becomes 0, which sets no limit
  };
  for (const CountCase& c : cases) {
    HeaderPair h;
    h.Text(1, 20, line);
    h.N(40) = c.count;
    const Rendered got = Render(agthic, 2001, h, c.textlen);
    EXPECT_EQ(got.status, 0) << c.count;
    EXPECT_EQ(got.nch, c.want_nch) << c.count << " " << c.textlen;
    // The count can exceed the buffer: in the last case it is 30 while the buffer has no
    // characters, so the expected text needs its own bound.
    const size_t shown = static_cast<size_t>(std::min(c.want_nch, c.textlen));
    EXPECT_EQ(got.text, line.substr(0, shown) +
                            std::string(static_cast<size_t>(c.textlen) - shown, ' '))
        << c.count << " " << c.textlen;
    EXPECT_TRUE(got.guard) << c.count << " " << c.textlen;
  }
}

TEST(RecordText, MatrixRecordStatuses) {
  HeaderPair h = MarkedHeader();
  for (int word5 : {40, 0, 42, -41}) {
    h.N(5) = word5;
    // Word 5 is checked before the field, so even 0 and INT_MAX, which no record kind offers, give
    // -30 here and not -1.
    for (int field : {2001, 2060, 2062, 2018, 0, INT_MAX}) {
      const Rendered got = Render(agtmxc, field, h, 30);
      EXPECT_EQ(got.status, -30) << word5 << " " << field;
      EXPECT_EQ(got.nch, 0);
      EXPECT_EQ(got.text, std::string(30, '#'));
    }
  }
  // Word 5 of 51 is a valid matrix record, but it has no field 2062, which gets a status of its
  // own. Field 2060 still renders below.
  h.N(5) = 51;
  Rendered got = Render(agtmxc, 2062, h, 30);
  EXPECT_EQ(got.status, -31);
  EXPECT_EQ(got.nch, 0);
  EXPECT_EQ(got.text, std::string(30, '#'));
  h.N(51) = 0;
  got = Render(agtmxc, 2060, h, 90);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.nch, 80);
  EXPECT_EQ(got.text, MarkedWords('N', 61, 20) + std::string(10, ' '));
  // agtmxc sets the count to 0 even for a field it does not know, where agtfuc leaves the caller's
  // value.
  got = Render(agtmxc, 2018, h, 30);
  EXPECT_EQ(got.status, -1);
  EXPECT_EQ(got.nch, 0);
}

TEST(RecordText, CoordinateEntryByNumber) {
  struct EntryCase {
    int entries;  // word 13
    int k;        // word 14
    int node_word;
    int textlen;
    int status;
    std::string want;
  };
  // Entry k has its number at word 48 + 3k and its label in the word after: entry 2 is at 54,
  // entry 20 at 108. In the last case the four characters 77Y- do not fit a buffer of three, which
  // gives -26 and no text.
  const EntryCase cases[] = {
      {3, 2, 54, 20, 0, "77Y-"},  {1, 1, 51, 20, 0, "77Y-"},
      {20, 20, 108, 20, 0, "77Y-"}, {3, 3, 57, 3, -26, ""},
  };
  for (const EntryCase& c : cases) {
    HeaderPair h = MarkedHeader();
    h.N(13) = c.entries;
    h.N(14) = c.k;
    h.N(c.node_word) = 77;
    h.NumericText(c.node_word + 1, 1, "Y-");
    const HeaderPair before = h;
    const Rendered got = Render(agtshc, 2047, h, c.textlen, ' ');
    EXPECT_EQ(got.status, c.status) << c.k;
    EXPECT_EQ(got.nch, static_cast<int>(c.want.size())) << c.k;
    EXPECT_EQ(got.text.substr(0, c.want.size()), c.want) << c.k;
    EXPECT_TRUE(got.guard) << c.k;
    // Rendering must not alter the header, neither the number nor the label.
    EXPECT_EQ(h.ihdr, before.ihdr) << c.k;
  }
}

TEST(RecordText, CoordinateEntriesOutOfRangeGiveNothing) {
  struct EntryCase {
    int entries;  // word 13
    int k;        // word 14
  };
  // An entry must lie between 1 and the smaller of word 13 and 20. Entry 21 of 30 is refused
  // although it would start at word 111, still inside the block. The pair of INT_MAX values would
  // overflow if the word were computed before the check.
  for (const EntryCase c : {EntryCase{3, 4}, {3, 0}, {30, 21}, {3, -1},
                            {INT_MAX, INT_MAX}, {0, 1}}) {
    HeaderPair h = MarkedHeader();
    h.N(13) = c.entries;
    h.N(14) = c.k;
    const Rendered got = Render(agtshc, 2047, h, 20);
    EXPECT_EQ(got.status, 0) << c.entries << " " << c.k;
    EXPECT_EQ(got.nch, 0) << c.entries << " " << c.k;
    EXPECT_EQ(got.text, std::string(20, '#')) << c.entries << " " << c.k;
  }
  // agtshc accepts these two fields with status 0 but renders nothing, so a caller can tell them
  // from a refused field only by the status.
  for (int field : {2039, 2045}) {
    HeaderPair h = MarkedHeader();
    const Rendered got = Render(agtshc, field, h, 20);
    EXPECT_EQ(got.status, 0) << field;
    EXPECT_EQ(got.nch, 0) << field;
    EXPECT_EQ(got.text, std::string(20, '#')) << field;
  }
}

TEST(RecordText, NoTimeStampIsBlank) {
  HeaderPair h;
  // agttic blanks the whole buffer when word 53 is 0, where agtfuc stores one blank and a NUL and
  // leaves the rest. The buffer starts filled with '#', so the blanks must come from the renderer.
  for (int textlen : {30, 1, 0}) {
    const Rendered got = Render(agttic, 2050, h, textlen);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.nch, 0);
    EXPECT_EQ(got.text, std::string(static_cast<size_t>(textlen), ' '));
    EXPECT_TRUE(got.guard);
  }
}

}  // namespace
