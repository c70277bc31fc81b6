// Packed text: byte layouts, trimming, positions and the text-buffer
// converter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvrlib.h"

namespace {

// Runs the packed-text routines on small int arrays and compares the resulting bytes, blanks and
// NULs included. Text is held four, two or one character to a 4-byte word, with blanks filling the
// rest. The cases cover conversion in both directions, access by character position, copying,
// measuring, and the converter uwcvst, whose mode picks direction and layout. Bytes takes an
// explicit length because packed words carry no terminator.
std::string Bytes(const void* p, size_t n) {
  return std::string(static_cast<const char*>(p), n);
}

TEST(PackedText, StringToWordsInEachLayout) {
  int w[3];
  ccvst2("RZ-", w, 2);
  EXPECT_EQ(Bytes(w, 8), std::string("RZ  -   "));
  ccvstp("", w, 3);
  EXPECT_EQ(Bytes(w, 12), std::string(12, ' '));
  ccvst1("ABCD", w, 3);
  EXPECT_EQ(Bytes(w, 12), std::string("A   B   C   "));
  // Sixteen characters meet room for twelve, so MNOP is dropped and no terminator is stored.
  ccvstp("ABCDEFGHIJKLMNOP", w, 3);
  EXPECT_EQ(Bytes(w, 12), std::string("ABCDEFGHIJKL"));
  w[0] = 0x11111111;
  ccvstp("X", w, 0);  // a word count of 0 writes nothing
  EXPECT_EQ(w[0], 0x11111111);
}

TEST(PackedText, WordsToStringTrimsTrailingBlanksOnly) {
  int w[3];
  std::memcpy(w, "AB          ", 12);
  char s[16];
  ccvpts(w, 3, s);
  EXPECT_STREQ(s, "AB");
  std::memcpy(w, "            ", 12);
  ccvpts(w, 3, s);
  EXPECT_STREQ(s, "");
  std::memcpy(w, "A\0          ", 12);  // a NUL stops the trimming
  ccvpts(w, 3, s);
  EXPECT_EQ(s[0], 'A');
  EXPECT_EQ(s[1], '\0');
  std::memcpy(w, "A   B   C   ", 12);
  ccv1ts(w, 3, s);
  EXPECT_STREQ(s, "ABC");
  ccv2ts(w, 3, s);
  EXPECT_STREQ(s, "A B C");
  ccvpts(w, -1, s);
  EXPECT_STREQ(s, "");
}

// The count is in characters, not words: 3 takes A and B from the first word and C from the
// second. The xx bytes show that the unused half of a word is skipped.
TEST(PackedText, TwoPerWordByCountKeepsBlanks) {
  int w[2];
  std::memcpy(w, "AB  C   ", 8);
  char s[8];
  ccvl2ts(w, 3, s);
  EXPECT_STREQ(s, "ABC");
  std::memcpy(w, "ABxxC xx", 8);
  ccvl2ts(w, 4, s);
  EXPECT_STREQ(s, "ABC ");
  ccvl2ts(w, 0, s);
  EXPECT_STREQ(s, "");
}

TEST(PackedText, CharacterCodes) {
  unsigned char b[8] = {200, 'A', ' ', ' ', 255, 'Z', ' ', ' '};
  int code = 0, pos = 1;
  agchr(&pos, b, &code);
  // agchr reads the byte as signed, 200 - 256 = -56; sygint returns the same byte as 200.
  EXPECT_EQ(code, -56);
  sygint(b, &pos, &code);
  EXPECT_EQ(code, 200);
  pos = 3;  // two-per-word position 3 is byte 4
  sygint(b, &pos, &code);
  // Byte 4 holds 255, which sygint reports as 0, while sgchr below hands the same byte on
  // unchanged.
  EXPECT_EQ(code, 0);
  int word = 0;
  sgchr(&pos, b, &word);
  EXPECT_EQ(Bytes(&word, 4), std::string("\xff   ", 4));
  pos = 2;
  code = -56;  // a code from agchr stores its byte
  apchr(&pos, b, &code);
  EXPECT_EQ(b[1], 200);
  EXPECT_EQ(b[0], 200);
  EXPECT_EQ(b[2], ' ');
}

TEST(PackedText, MovesRunForwardsOneCharacterAtATime) {
  char a[9] = "ABCDEFGH";
  int n = 3, from = 1, to = 2;
  // The A goes to position 2, is read from there for 3 and again for 4; a copy through a buffer
  // would give AABCEFGH.
  cmov4(&n, &from, a, &to, a);  // overlapping: characters are read again
  EXPECT_STREQ(a, "AAAAEFGH");
  char two[8];
  std::memcpy(two, "XY  Z   ", 8);
  char dst[5] = "....";
  n = 3, from = 1, to = 1;
  cmov24(&n, &from, two, &to, dst);
  EXPECT_STREQ(dst, "XYZ.");
}

TEST(PackedText, UpperCaseAndSignificantLength) {
  char t[9] = "az09AZ\xe9x";
  int n = 8;
  autltu(&n, t);
  EXPECT_STREQ(t, "AZ09AZ\xe9X");
  char ab[4] = {'A', 'B', ' ', ' '};
  n = 4;
  EXPECT_EQ(nchr4(ab, &n), 2);
  char nuls[4] = {0, 0, 0, 0};
  EXPECT_EQ(nchr4(nuls, &n), 0);
  EXPECT_EQ(autnch("A B ", 4), 3);
  EXPECT_EQ(autnch("A", 0), 0);
  // With two characters per word, n = 4 covers A, B, 255 and a blank, and the x bytes are passed
  // over.
  unsigned char two[8] = {'A', 'B', 'x', 'x', 255, ' ', 'x', 'x'};
  EXPECT_EQ(nchr(two, &n), 2);  // 255 counts as padding
}

struct UnpackCase {
  int count_in;
  int textlen;
  const char* expect_text;
  int expect_nch;
};

TEST(PackedText, UwcvstUnpacksWithTheRequestedCount) {
  int words[4];
  std::memcpy(words, "HELLO WORLD!    ", 16);  // significant length 12
  const UnpackCase cases[] = {
      {0, 16, "HELLO WORLD!    ", 12},
      {5, 16, "HELLO           ", 5},
      {-3, 8, "HELLO WO", 8},   // a count below 0 is taken as textlen
      {40, 4, "HELL", 4},       // a count above textlen likewise
      {0, 4, "HELL", 12},       // no limit: the significant length
  };
  for (const UnpackCase& c : cases) {
    char text[17];
    std::memset(text, '#', sizeof text);
    int mode = -1, nch = c.count_in, nw = 4;
    // nch goes in as the requested count and comes back as the resulting length. The longest
    // textlen is 16, so the 17-byte buffer keeps at least one # to check.
    uwcvst(&mode, text, c.textlen, &nch, &nw, words);
    EXPECT_EQ(std::string(text, static_cast<size_t>(c.textlen)), c.expect_text)
        << "count " << c.count_in;
    EXPECT_EQ(nch, c.expect_nch) << "count " << c.count_in;
    EXPECT_EQ(text[c.textlen], '#') << "wrote past textlen";
  }
}

TEST(PackedText, UwcvstPacksAndHandlesOtherModes) {
  int words[4];
  char text[] = "ABCDE     ";
  int mode = 1, nch = 99, nw = 4;
  uwcvst(&mode, text, 10, &nch, &nw, words);
  EXPECT_EQ(Bytes(words, 16), std::string("ABCDE           "));
  EXPECT_EQ(nch, 5);

  char two[8];
  std::memcpy(two, "ABxxC xx", 8);
  char out[6];
  // A, B, C and a blank come from the two words; the blank does not count, hence 3, and the text
  // is blank-filled to 6.
  mode = -2, nch = 0, nw = 2;
  uwcvst(&mode, out, 6, &nch, &nw, two);
  EXPECT_EQ(std::string(out, 6), "ABC   ");
  EXPECT_EQ(nch, 3);

  mode = 2, nch = 7;  // no target for its result: nothing changes
  uwcvst(&mode, out, 6, &nch, &nw, two);
  EXPECT_EQ(nch, 7);
  EXPECT_EQ(std::string(out, 6), "ABC   ");

  nw = 0;
  mode = -1;
  uwcvst(&mode, out, 6, &nch, &nw, two);
  EXPECT_EQ(nch, 0);
}

}  // namespace
