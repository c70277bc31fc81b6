// Coordinate text: writing with its read-back check, reading, and the dump
// line routines, byte for byte and within the given lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvrlib.h"
#include "state/status.h"

namespace {

// A label word holding text padded with pad to four characters.
int Label(const std::string& text, char pad = ' ') {
  char b[4] = {pad, pad, pad, pad};
  std::memcpy(b, text.data(), text.size() < 4 ? text.size() : 4);
  int w;
  std::memcpy(&w, b, 4);
  return w;
}

// A label as normalised: NUL padded.
int Norm(const std::string& text) { return Label(text, '\0'); }

constexpr char kGuard = '#';
constexpr int kGuardBytes = 8;

// A buffer of len characters filled with fill, with guard bytes after it.
struct Guarded {
  Guarded(int len, char fill) : n(len), bytes(static_cast<size_t>(len), fill) {
    bytes.append(kGuardBytes, kGuard);
  }
  char* data() { return bytes.data(); }
  std::string text() const { return bytes.substr(0, static_cast<size_t>(n)); }
  bool guard_intact() const {
    return bytes.substr(static_cast<size_t>(n)) == std::string(kGuardBytes, kGuard);
  }
  int n;
  std::string bytes;
};

std::string Blanks(size_t n) { return std::string(n, ' '); }
std::string Nuls(size_t n) { return std::string(n, '\0'); }

TEST(CoordinateText, TypeOneWritesTextAndReadsItBack) {
  struct Case {
    int node;
    int label;
    int textlen;
    std::string text;
    int status;
    int node_after;
    int label_after;
  };
  const Case cases[] = {
      {1234, Label("X+"), 20, "1234X+" + Nuls(3) + Blanks(11), 0, 1234, Norm("X+")},
      {1234, Label("X+"), 25, "1234X+" + Nuls(3) + Blanks(16), 0, 1234, Norm("X+")},
      {0, Label("RZ-"), 20, "RZ-" + Nuls(2) + Blanks(15), 0, 0, Norm("RZ-")},
      {2147483647, Label("RZ-"), 20, "2147483647RZ-" + Nuls(2) + Blanks(5), 0,
       2147483647, Norm("RZ-")},
      // The label is completed in place; the text shows it as given.
      {7, Label("x"), 20, "7x+" + Nuls(3) + Blanks(14), 0, 7, Norm("X+")},
      {9, Label("EY"), 20, "9EY+" + Nuls(2) + Blanks(14), 0, 9, Norm("EY+")},
      // The round trip checks the form, not the direction.
      {5, Label("XY+"), 20, "5XY+" + Nuls(2) + Blanks(14), 0, 5, Norm("XY+")},
      {12, Label("X1"), 20, Blanks(20), 0, 0, 0},  // does not read back
      {-1, Label("X+"), 20, Blanks(20), -25, -1, Label("X+")},
      {12345, Label("X+"), 4, Blanks(4), -26, 12345, Label("X+")},
      // Shorter than the scratch text: only textlen characters are written.
      {1234, Label("X+"), 8, "1234X+" + Nuls(2), 0, 1234, Norm("X+")},
      {1234, Label("X+"), 6, "1234X+", 0, 1234, Norm("X+")},
      {0, 0, 0, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    SCOPED_TRACE(c.textlen);
    Guarded text(c.textlen, '?');
    int type = 1, coord[2] = {c.node, c.label}, status = 99;
    autitc(&type, coord, text.data(), c.textlen, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text.text(), c.text);
    EXPECT_TRUE(text.guard_intact());
    EXPECT_EQ(coord[0], c.node_after);
    EXPECT_EQ(coord[1], c.label_after);
  }
}

TEST(CoordinateText, OtherTypesReadText) {
  struct Case {
    std::string text;
    int node;
    int label;
  };
  const Case cases[] = {
      {"17ry-", 17, Norm("RY-")},
      {"12", 12, 0},
      {"X+", 0, Norm("X+")},
      {"X", 0, Norm("X+")},  // completed
      {"5EZ", 5, Norm("EZ+")},
      {"5XY+", 5, Norm("XY+")},
      {"1234X+" + Nuls(3) + Blanks(5), 1234, Norm("X+")},
      {"+5X+", 5, Norm("X+")},
      {"12+", 0, 0},
      {"1X2", 0, 0},
      {"12ABCDE", 0, 0},
      {"12 X+", 0, 0},
      {"-5X+", 0, 0},
      {"99999999999X+", 0, 0},  // beyond the int range
      {"+", 0, 0},
      {"", 0, 0},
      {Blanks(6), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    int type = 2, coord[2] = {77, 77}, status = 99;
    autitc(&type, coord, t.data(), static_cast<int>(t.size()), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(coord[0], c.node);
    EXPECT_EQ(coord[1], c.label);
  }
}

TEST(DumpInteger, PlacesDigitsAtTheColumn) {
  struct Case {
    int value;
    int col;
    int just;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {42, 5, 1, 0, "....42...."},
      {42, 5, 2, 0, "...42....."},
      {-123, 1, 1, 0, "-123......"},
      {7, 10, 1, 0, ".........7"},
      {42, 1, 2, -1, ".........."},
      {42, 10, 1, -1, ".........."},
      {42, 11, 2, -1, ".........."},
      {42, 0, 1, -1, ".........."},
      {42, 5, 3, -1, ".........."},
      // Eleven characters: the runtime's mark for a number too wide.
      {-1000000000, 1, 1, 0, "**********"},
      {-2147483647 - 1, 1, 1, 0, "**********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Guarded line(10, '.');
    int col = c.col, value = c.value, just = c.just, status = 99;
    dmpfwi(line.data(), 10, &col, &value, &just, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(line.text(), c.line);
    EXPECT_TRUE(line.guard_intact());
  }
}

TEST(DumpCoordinate, PlacesTheTextInTheLine) {
  const std::string full = "ABCDEFGHIJKLMNOPQRST";
  struct Case {
    int col;
    int just;
    std::string line;
  };
  const Case cases[] = {
      {3, 1, "AB1234X+" + Nuls(12)},  // the rest blanked, then NULs
      {0, 1, "1234X+" + Nuls(14)},
      {18, 1, "ABCDEFGHIJKLMN1234X+"},  // does not fit: the last columns
      {10, 2, "ABCD1234X+KLMNOPQRST"},
      {3, 2, "1234X+" + Blanks(14)},
      {25, 2, "ABCDEFGHIJKLMN1234X+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    SCOPED_TRACE(c.just);
    std::string line = full;
    Guarded buf(30, '?');
    int coord[2] = {1234, Label("X+")}, status = 99;
    dmpcrd(line.data(), 20, c.col, coord, c.just, 1, buf.data(), 30, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(buf.text(), Blanks(30));
    EXPECT_EQ(coord[1], Norm("X+"));
  }
}

TEST(DumpCoordinate, InvalidCoordinateWritesTheDiagnostic) {
  const int x_plus = Label("X+");
  const std::string x_plus_value = std::to_string(x_plus);
  {
    // A line too full for the message: everything goes into buf.
    std::string line(20, 'A');
    Guarded buf(60, '?');
    int coord[2] = {-5, x_plus}, status = 99;
    dmpcrd(line.data(), 20, 1, coord, 1, 1, buf.data(), 60, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(line, std::string(20, 'A'));
    std::string expect = "*** INVALID COORD *** NODE = -5   DIR = " + x_plus_value;
    expect += Blanks(60 - expect.size());
    EXPECT_EQ(buf.text(), expect);
    EXPECT_TRUE(buf.guard_intact());
  }
  {
    // Room in the line: the message follows its text after one column.
    Guarded line(40, ' ');
    Guarded buf(40, '?');
    int coord[2] = {5, Label("EX+")}, status = 99;
    dmpcrd(line.data(), 40, 1, coord, 1, 2, buf.data(), 40, &status);
    EXPECT_EQ(status, -1);  // not a main direction
    std::string expect_line = "5EX+" + Nuls(1) + "*** INVALID COORD ***";
    expect_line += Blanks(40 - expect_line.size());
    EXPECT_EQ(line.text(), expect_line);
    std::string expect_buf = "NODE = 5   DIR = " + std::to_string(Norm("EX+"));
    expect_buf += Blanks(40 - expect_buf.size());
    EXPECT_EQ(buf.text(), expect_buf);
  }
  {
    // A label that does not read back: the text is blank and so is the
    // label read from it.
    Guarded line(30, ' ');
    Guarded buf(40, '?');
    int coord[2] = {12, Label("X1")}, status = 99;
    dmpcrd(line.data(), 30, 1, coord, 1, 1, buf.data(), 40, &status);
    EXPECT_EQ(status, 0);  // coord became 0, 0, which reads back
    EXPECT_EQ(coord[0], 0);
  }
}

TEST(DumpCoordinate, WritesNothingOutsideShortBuffers) {
  {
    // The text is longer than the line: only the line's columns change.
    std::string bytes = std::string(kGuardBytes, kGuard) + "...." +
                        std::string(kGuardBytes, kGuard);
    char* line = bytes.data() + kGuardBytes;
    Guarded buf(10, '?');
    int coord[2] = {1234, Label("X+")}, status = 99;
    dmpcrd(line, 4, 2, coord, 1, 1, buf.data(), 10, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes, std::string(kGuardBytes, kGuard) + "34X+" +
                         std::string(kGuardBytes, kGuard));
  }
  {
    // The message cut at the end of a short buf; the node no longer fits.
    Guarded line(5, 'A');
    Guarded buf(10, '?');
    int coord[2] = {-5, Label("X+")}, status = 99;
    dmpcrd(line.data(), 5, 1, coord, 1, 1, buf.data(), 10, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(buf.text(), "*** INVALI");
    EXPECT_TRUE(buf.guard_intact());
    EXPECT_TRUE(line.guard_intact());
  }
  {
    // The message cut at the end of the line.
    Guarded line(14, ' ');
    Guarded buf(4, '?');
    int coord[2] = {-5, Label("X+")}, status = 99;
    dmpcrd(line.data(), 14, 1, coord, 1, 1, buf.data(), 4, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(line.text(), " *** INVALID C");
    EXPECT_TRUE(line.guard_intact());
    EXPECT_EQ(buf.text(), "NODE");  // the node no longer fits
    EXPECT_TRUE(buf.guard_intact());
  }
}

}  // namespace
