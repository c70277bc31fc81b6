// Coordinates: labels and codes, comparison, label completion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvrlib.h"
#include "measure/coordinates.h"
#include "state/status.h"

namespace {

// A label word holding text, padded with pad up to four characters.
int Label(const std::string& text, char pad = ' ') {
  // Text beyond four characters is cut, and shorter text leaves the pad in the remaining places.
  // Going through bytes keeps the characters in memory order, whatever the machine's byte order.
  char b[4] = {pad, pad, pad, pad};
  std::memcpy(b, text.data(), text.size() < 4 ? text.size() : 4);
  int w;
  std::memcpy(&w, b, 4);
  return w;
}

// The reverse of Label. The explicit length keeps NUL characters, so a test can tell a NUL pad
// from a blank one.
std::string Chars(int w) {
  char b[4];
  std::memcpy(b, &w, 4);
  return std::string(b, 4);
}

// The label comes from the size of the code and the sign character from its sign. Codes 1 to 6
// return 1; codes 7 to 9 still get their E label but return 0. Code 0 and codes beyond 9 give the
// word 0.
TEST(CrdbldTest, BuildsTheTableLabel) {
  struct Case {
    int code;
    std::string label;  // 4 characters, or empty for word 0
    unsigned result;
  };
  const Case cases[] = {
      {1, "X+  ", 1},  {-1, "X-  ", 1},  {3, "Z+  ", 1},  {-4, "RX- ", 1},
      {6, "RZ+ ", 1},  {7, "EX+ ", 0},   {8, "EY+ ", 0},  {-9, "EZ- ", 0},
      {0, "", 0},      {10, "", 0},      {-10, "", 0},
  };
  for (const Case& c : cases) {
    // Both words start at 99, so the test sees that the node is stored even when the code has no
    // label.
    int node = 12, code = c.code, coord[2] = {99, 99};
    EXPECT_EQ(crdbld(&node, &code, coord), c.result) << c.code;
    EXPECT_EQ(coord[0], 12);
    if (c.label.empty()) {
      EXPECT_EQ(coord[1], 0) << c.code;
    } else {
      EXPECT_EQ(Chars(coord[1]), c.label) << c.code;
    }
  }
}

// One row per label: what crdcod, autmcd and autacd make of it in mode 1.
TEST(CoordinateModeOneTest, ResultsForEachLabel) {
  // One label goes through three calls: the crd_ fields belong to crdcod, the main_ fields to
  // autmcd and the e_ fields to autacd. The two label fields hold the word after the call, as both
  // may complete it in place.
  struct Case {
    std::string label;
    unsigned crd_result;
    int crd_code;
    int crd_sign;  // 7 stands for "unchanged"
    int main_code;
    std::string main_label;
    int e_code;
    std::string e_label;
  };
  // Take "X": crdcod finds code 1 but returns 0 and leaves the sign alone, autmcd completes it to
  // "X+" with code 1, and autacd reports 1 without touching it. For "EZ" the roles change: autmcd
  // gives 0, and autacd reports 9 and completes it to "EZ+". In "X*" the third party to the label
  // is no sign, so autmcd gives 0 and completes nothing.
  const Case cases[] = {
      {"X+", 1, 1, 1, 1, "X+  ", 0, "X+  "},
      {"x-", 1, 1, -1, -1, "x-  ", 0, "x-  "},
      {"RZ-", 1, 6, -1, -6, "RZ- ", 0, "RZ- "},
      {"rz-", 1, 6, -1, -6, "rz- ", 0, "rz- "},
      {"X", 0, 1, 7, 1, "X+  ", 1, "X   "},
      {"Z", 0, 3, 7, 3, "Z+  ", 3, "Z   "},
      {"RY", 0, 5, 7, 5, "RY+ ", 5, "RY  "},
      {"X*", 0, 1, 7, 0, "X*  ", 1, "X*  "},
      {"EX+", 0, 7, 1, 0, "EX+ ", 0, "EX+ "},
      {"EZ", 0, 9, 7, 0, "EZ  ", 9, "EZ+ "},
      {"Q+", 0, 0, 7, 0, "Q+  ", 0, "Q+  "},
      {"RQ+", 0, 0, 7, 0, "RQ+ ", 0, "RQ+ "},
      {"", 0, 0, 7, 0, "    ", 0, "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int coord[2] = {5, Label(c.label)};
    // The starting values lie outside the expected results, so a value left unwritten shows up;
    // for the sign, 7 is itself the expected result where the label has none.
    int node = -3, code = 99, sign = 7;
    EXPECT_EQ(crdcod(coord, &node, &code, &sign), c.crd_result);
    EXPECT_EQ(node, 5);
    EXPECT_EQ(code, c.crd_code);
    EXPECT_EQ(sign, c.crd_sign);

    int mode = 1, status = 99;
    // Each call needs a fresh label. If autacd got the word that autmcd had completed, "X" would
    // arrive as "X+" and give code 0 instead of 1.
    int m[2] = {5, Label(c.label)};
    node = -3;
    code = 99;
    autmcd(&mode, m, &node, &code, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(node, 5);
    EXPECT_EQ(code, c.main_code);
    EXPECT_EQ(Chars(m[1]), c.main_label);

    int e[2] = {5, Label(c.label)};
    code = 99;
    autacd(&mode, e, &node, &code, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(code, c.e_code);
    EXPECT_EQ(Chars(e[1]), c.e_label);
  }
}

TEST(CoordinateModeOneTest, BareLabelPaddedWithNulIsCompleted) {
  // With NUL padding the sign goes right behind "RX", and the fourth character stays NUL instead
  // of becoming a blank.
  int coord[2] = {1, Label("RX", '\0')};
  int mode = 1, node = 0, code = 0, status = 9;
  autmcd(&mode, coord, &node, &code, &status);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(Chars(coord[1]), std::string("RX+\0", 4));
}

// The calls differ in what they leave behind: crdcod returns 0 and clears the code but keeps node
// and sign, while autmcd and autacd report kNegativeNode and keep the code.
TEST(CoordinateModeOneTest, NegativeNodeIsRefused) {
  int coord[2] = {-1, Label("X+")};
  int node = 44, code = 55, sign = 66;
  EXPECT_EQ(crdcod(coord, &node, &code, &sign), 0u);
  EXPECT_EQ(node, 44);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sign, 66);

  int mode = 1, status = 0;
  // crdcod has just set the code to 0, so it is set again to show that the next two calls leave it
  // alone.
  code = 55;
  autmcd(&mode, coord, &node, &code, &status);
  EXPECT_EQ(status, kvr::kNegativeNode);
  EXPECT_EQ(code, 55);
  status = 0;
  autacd(&mode, coord, &node, &code, &status);
  EXPECT_EQ(status, kvr::kNegativeNode);
  EXPECT_EQ(code, 55);
}

// Mode 2 runs the other way, from node and code to a coordinate. For code 2 autmcd builds "Y+" and
// autacd stores 0; for code 8 both build "EY+".
TEST(CoordinateModeTwoTest, MainKeepsEveryLabelEKeepsOnlyE) {
  struct Case {
    int node, code;
    std::string main_label, e_label;  // empty for word 0
  };
  const Case cases[] = {
      {4, 2, "Y+  ", ""},   {4, -6, "RZ- ", ""}, {4, -9, "EZ- ", "EZ- "},
      {4, 8, "EY+ ", "EY+ "}, {4, 0, "", ""},   {-1, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    int mode = 2, status = 9;
    for (int e = 0; e < 2; ++e) {
      // Old contents that the call has to replace, or, for the node word of a negative node, leave
      // in place.
      int coord[2] = {77, Label("JUNK")};
      int node = c.node, code = c.code;
      if (e == 0) {
        autmcd(&mode, coord, &node, &code, &status);
      } else {
        autacd(&mode, coord, &node, &code, &status);
      }
      EXPECT_EQ(status, 0);
      // A negative node is no error in this mode: the status is 0, the node word keeps its 77 and
      // the label word becomes 0.
      EXPECT_EQ(coord[0], c.node < 0 ? 77 : c.node);
      const std::string& want = e == 0 ? c.main_label : c.e_label;
      if (want.empty()) {
        EXPECT_EQ(coord[1], 0);
      } else {
        EXPECT_EQ(Chars(coord[1]), want);
      }
    }
  }
}

// Mode 3 still resets the status from 5 to 0, but node, code and label stay as they were; the bare
// "X" gets no sign.
TEST(CoordinateModeTest, OtherModesDoNothing) {
  int coord[2] = {3, Label("X")};
  int mode = 3, node = 8, code = 9, status = 5;
  autmcd(&mode, coord, &node, &code, &status);
  EXPECT_EQ(status, 0);
  autacd(&mode, coord, &node, &code, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(node, 8);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(Chars(coord[1]), "X   ");
}

// Two coordinates are the same when the nodes are equal and the labels match without regard to
// letter case, with blank and NUL padding counting alike.
TEST(CrdsamTest, EqualityRules) {
  struct Case {
    int node_a;
    int label_a;
    int node_b;
    int label_b;
    unsigned same;
  };
  // The last two rows guard the case rule: '@' is 0x40 and '`' 0x60, and 0x0b pairs with '+' at
  // 0x2b. A comparison that just ignored the bit of value 32 would call both pairs equal.
  const Case cases[] = {
      {5, Label("X+"), 5, Label("x+"), 1},
      {5, Label("x+"), 5, Label("X+"), 1},
      {5, Label("X+"), 6, Label("X+"), 0},
      {5, Label("X+"), 5, Label("X+", '\0'), 1},
      {5, Label("X+"), 5, Label("X-"), 0},
      {5, Label("RZ+"), 5, Label("rz+"), 1},
      // Differ by 32 but the higher one is no lower-case letter.
      {5, Label("@"), 5, Label("`"), 0},
      {5, Label("\x0b"), 5, Label("+"), 0},
  };
  for (const Case& c : cases) {
    int a[2] = {c.node_a, c.label_a};
    int b[2] = {c.node_b, c.label_b};
    EXPECT_EQ(crdsam(a, b), c.same) << Chars(c.label_a) << "|"
                                    << Chars(c.label_b);
  }
}

// Blanks are replaced wherever they stand, not just at the end: " R Z" has one in front and one in
// the middle.
TEST(AcdbtnTest, BlanksBecomeNul) {
  int w = Label("X+");
  acdbtn(&w);
  EXPECT_EQ(Chars(w), std::string("X+\0\0", 4));
  w = Label(" R Z");
  acdbtn(&w);
  EXPECT_EQ(Chars(w), std::string("\0R\0Z", 4));
}

}  // namespace
