// Header text by file type: the renderer chosen for each type, matrix and
// spectral records of type 7, and the packed form with its word counts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "tests/support/fixture.h"
#include "tests/fields/header_fixture.h"

namespace {

using kvr::test::GuardedText;
using kvr::test::HeaderPair;
using kvr::test::MarkedWords;

using Renderer = void (*)(int*, int*, int*, int*, char*, int, int*);

// Word w of either block holds its own number as text, so that every field
// renders something of its own; every count word says 80.
HeaderPair MarkedHeader(int word5) {
  HeaderPair h;
  kvr::test::MarkBlocks(h);
  // The marks in the numeric header start at word 55, so these count words overwrite none of them.
  // A count of 80 characters is 20 words, the longest field tested here, so no count shortens a
  // field.
  for (int w = 40; w <= 54; ++w) h.N(w) = 80;
  h.N(5) = word5;
  return h;
}

// The defaults 99 and 555 show afterwards whether a call stored a status or a count at all. The
// defaulted comparison includes the guard flag, so one assertion compares everything a call left
// behind.
struct Result {
  int status = 99;
  int nch = 555;
  std::string text;
  bool guard = false;
  bool operator==(const Result&) const = default;
};

Result ViaKvrgtc(int ftype, int field, HeaderPair& h, int textlen) {
  GuardedText out(textlen);
  Result r;
  // kvrgtc takes the text length as its last argument, after the status, while the renderers
  // called in ViaRenderer take it right after the buffer.
  kvrgtc(&ftype, &field, h.ihdr.data(), h.chdr.data(), &r.nch, out.data(),
         &r.status, out.len());
  r.text = out.Text();
  r.guard = out.GuardIntact();
  return r;
}

Result ViaRenderer(Renderer render, int field, HeaderPair& h, int textlen) {
  GuardedText out(textlen);
  Result r;
  render(&field, h.ihdr.data(), h.chdr.data(), &r.nch, out.data(), out.len(),
         &r.status);
  r.text = out.Text();
  r.guard = out.GuardIntact();
  return r;
}

// For file type 7, word 5 of the numeric header picks the renderer: 41 and 51 lead to agtmxc, 40
// and 0 to agtspc.
struct Dispatch {
  int ftype;
  int word5;
  Renderer render;
};

TEST(HeaderText, EachFileTypeRendersThroughItsRecordKind) {
  const Dispatch cases[] = {
      {1, 0, agtfuc},  {3, 0, agthic},  {4, 0, agttic},  {5, 0, agtfac},
      {7, 41, agtmxc}, {7, 51, agtmxc}, {7, 40, agtspc}, {7, 0, agtspc},
      {8, 0, agtpac},  {9, 0, agtshc},
  };
  for (const Dispatch& d : cases) {
    for (int field = 1999; field <= 2063; ++field) {
      // Each side gets a header of its own because a renderer may write to it: a time stamp out of
      // range, for one, clears the fraction word.
      HeaderPair a = MarkedHeader(d.word5);
      HeaderPair b = MarkedHeader(d.word5);
      const Result got = ViaKvrgtc(d.ftype, field, a, 40);
      EXPECT_EQ(got, ViaRenderer(d.render, field, b, 40))
          << "type " << d.ftype << " word 5 " << d.word5 << " field " << field;
      EXPECT_TRUE(got.guard);
    }
  }
}

TEST(HeaderText, FileTypesWithoutRendererWriteNothing) {
  for (int ftype : {2, 6, 10, 0, -1, 11, INT_MIN, INT_MAX}) {
    // With type 7 a word 5 of 41 would select the matrix renderer; for these types it must have no
    // effect.
    HeaderPair h = MarkedHeader(41);
    const Result got = ViaKvrgtc(ftype, 2001, h, 20);
    EXPECT_EQ(got.status, 0) << ftype;
    EXPECT_EQ(got.nch, 555) << ftype;
    EXPECT_EQ(got.text, std::string(20, '#')) << ftype;
  }
}

// The length of want has to be a multiple of four, since ExpectPacked derives the number of
// written words from it by an integer division.
struct PackCase {
  int ftype;
  int word5;
  int field;
  std::string want;  // the packed words' characters
  int want_nch;
};

constexpr int kSentinel = 0x5a5a5a5a;

// tdfgtc packs the characters of c.want into as many words, leaving the
// words after them alone.
void ExpectPacked(const PackCase& c, HeaderPair& h) {
  // The buffer is four words longer than the longest field of 20 words, so a write past the end of
  // a field lands in words that are checked below.
  std::vector<int> words(24, kSentinel);
  int ftype = c.ftype, field = c.field, nch = 555, status = 99;
  tdfgtc(&ftype, &field, h.ihdr.data(), h.chdr.data(), &nch, words.data(),
         &status);
  const size_t n = c.want.size() / 4;
  EXPECT_EQ(status, 0) << c.ftype << " " << c.field;
  EXPECT_EQ(nch, c.want_nch) << c.ftype << " " << c.field;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(words.data()), 4 * n),
            c.want)
      << c.ftype << " " << c.field;
  for (size_t i = n; i < words.size(); ++i) {
    EXPECT_EQ(words[i], kSentinel) << c.ftype << " " << c.field << " word " << i;
  }
}

TEST(HeaderText, PackedTextTakesTheWordsOfItsTable) {
  const std::string blank(8, ' ');
  // The count words all say 80, yet field 2003 gives 40, its ten words at four characters each.
  // The width also depends on the type: 2005 takes 20 words for type 6 but 10 for type 5. Types 2
  // and 6 are packed although kvrgtc writes nothing for them.
  const PackCase cases[] = {
      {1, 0, 2001, MarkedWords('T', 1, 20), 80},
      {1, 0, 2003, MarkedWords('T', 41, 10), 40},
      {1, 0, 2011, MarkedWords('T', 51, 5), 20},
      {2, 0, 2032, MarkedWords('T', 121, 4), 16},
      {1, 0, 2039, MarkedWords('T', 125, 2), 8},
      {6, 0, 2003, MarkedWords('T', 41, 10), 40},
      {6, 0, 2005, MarkedWords('T', 81, 20), 80},
      {5, 0, 2005, MarkedWords('T', 81, 10), 40},
      {5, 0, 2002, MarkedWords('T', 21, 20), 80},
      {3, 0, 2055, MarkedWords('T', 125, 4), 16},
      {3, 0, 2051, MarkedWords('T', 101, 5), 20},
      {4, 0, 2045, MarkedWords('T', 127, 2), 8},
      {7, 41, 2060, MarkedWords('N', 61, 20), 80},
      {7, 41, 2062, MarkedWords('N', 101, 20), 80},
      {7, 40, 2026, MarkedWords('T', 116, 5), 20},
      {9, 0, 2039, blank, 0},  // renders nothing: blanks packed
  };
  for (const PackCase& c : cases) {
    HeaderPair h = MarkedHeader(c.word5);
    ExpectPacked(c, h);
  }
}

TEST(HeaderText, PackedTextOfRenderedFields) {
  // A coordinate fills four words, here four characters and twelve blanks, and the time stamp
  // fills five, 19 characters and one blank. The count leaves the padding out.
  const PackCase cases[] = {
      {1, 0, 2040, "12X+" + std::string(12, ' '), 4},
      {2, 0, 2046, "7RY-" + std::string(12, ' '), 4},
      {4, 0, 2050, "012:03:04:05.250000 ", 19},
      {9, 0, 2047, "12X+" + std::string(12, ' '), 4},
  };
  for (const PackCase& c : cases) {
    HeaderPair h;
    h.N(6) = 12;
    h.NumericText(7, 1, "X+");
    h.N(9) = 7;
    h.NumericText(10, 1, "RY-");
    // After the leading 1 the digits are day 012 and the time 03, 04, 05; the fraction in word 121
    // supplies the .250000.
    h.N(53) = 1012030405;
    h.Real(121, 0.25f);
    h.N(13) = 1;  // one coordinate entry, entry 1 at words 51 and 52
    h.N(14) = 1;
    h.N(51) = 12;
    h.NumericText(52, 1, "X+");
    ExpectPacked(c, h);
  }
}

TEST(HeaderText, PackedTextThatIsNotRenderedWritesNothing) {
  struct Case {
    int ftype;
    int word5;
    int field;
    int status;
    int nch;
  };
  // Status 0 with the count still 555 means nothing was rendered and no error reported. A field
  // the renderer refuses gives -1, also without a count, whereas the matrix status -31 comes with
  // a count of 0.
  const Case cases[] = {
      {6, 0, 2032, 0, 555},   {6, 0, 2011, 0, 555},  {10, 0, 2001, 0, 555},
      {0, 0, 2001, 0, 555},   {1, 0, 2006, -1, 555}, {5, 0, 2011, -1, 555},
      {3, 0, 2018, -1, 555},  {7, 51, 2062, -31, 0}, {7, 40, 2060, -1, 555},
  };
  for (const Case& c : cases) {
    HeaderPair h = MarkedHeader(c.word5);
    std::vector<int> words(24, kSentinel);
    int ftype = c.ftype, field = c.field, nch = 555, status = 99;
    tdfgtc(&ftype, &field, h.ihdr.data(), h.chdr.data(), &nch, words.data(),
           &status);
    EXPECT_EQ(status, c.status) << c.ftype << " " << c.field;
    EXPECT_EQ(nch, c.nch) << c.ftype << " " << c.field;
    EXPECT_EQ(words, std::vector<int>(24, kSentinel)) << c.ftype << " " << c.field;
  }
}

}  // namespace
