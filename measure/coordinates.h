// Coordinates: a node number word and a direction label word (up to four
// characters of packed text, four a word, in memory order), and the signed
// direction codes 1 to 9 whose sign is the label's sense.
#ifndef KVR_MEASURE_COORDINATES_H_
#define KVR_MEASURE_COORDINATES_H_

#include <cstring>

namespace kvr {

// Words of a coordinate, counted from 1.
inline constexpr int kCrdNode = 1;   // negative: the coordinate is invalid
inline constexpr int kCrdLabel = 2;  // packed text

// Direction codes: 1 to 6 the main directions, 7 to 9 the E directions.
inline constexpr int kLastMainDirection = 6;
inline constexpr int kLastDirection = 9;

// Modes of the code routines.
inline constexpr int kCrdToCode = 1;
inline constexpr int kCodeToCrd = 2;

// The label of a code of magnitude 1 to 9 ("X+", "RZ-", ...) as a packed
// word with blanks after it; 0 for any other code.
int DirectionLabel(int code);

// Builds (node, label of code).  True for a main direction.
bool BuildCoordinate(int node, int code, int* coord);

// Reads a coordinate.  code becomes 0 first; for a negative node word
// nothing else is set.  Otherwise node is set, code becomes the label's
// direction (positive) when its letters are recognised, and sign becomes 1
// or -1 when the sign character is "+" or "-" (else sign is untouched).
// True only for a recognised main direction with a valid sign.
bool DecodeCoordinate(const int* coord, int& node, int& code, int& sign);

// A label word in the form in which equal labels are equal words: every
// blank becomes NUL and every lower-case letter its upper case.  The bytes
// are taken in memory order, so the form is the same on every machine.
inline int NormalLabel(int label) {
  unsigned char b[4];
  std::memcpy(b, &label, 4);
  for (unsigned char& c : b) {
    if (c == ' ') c = 0;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  }
  int word;
  std::memcpy(&word, b, 4);
  return word;
}

// Equal nodes and labels, where blank equals NUL and a lower-case letter
// equals its upper case.  The common outcomes (other node, identical label
// word) are decided without looking at the characters.
inline bool SameCoordinate(const int* a, const int* b) {
  if (a[kCrdNode - 1] != b[kCrdNode - 1]) return false;
  const int la = a[kCrdLabel - 1], lb = b[kCrdLabel - 1];
  return la == lb || NormalLabel(la) == NormalLabel(lb);
}

// Replaces every blank of a label word by NUL.
void BlanksToNul(int& label);

// The code routines: mode 1 reads coord into node and code (and may
// complete the caller's label with a "+"), mode 2 builds coord from node
// and code.  Main keeps the main directions, E the E directions.  Both
// return kOk, or kNegativeNode for mode 1 with a negative node word.
int MainDirectionCode(int mode, int* coord, int& node, int& code);
int EDirectionCode(int mode, int* coord, int& node, int& code);

}  // namespace kvr

#endif  // KVR_MEASURE_COORDINATES_H_
