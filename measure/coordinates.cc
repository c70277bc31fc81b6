// Coordinates: direction labels and codes, comparison, label tidying.
#include "measure/coordinates.h"

#include <cstring>

#include "format/words.h"
#include "kvrlib.h"
#include "state/status.h"

namespace kvr {
namespace {

// Converts between signed direction codes and packed four-byte labels. Building runs from
// DirectionLabel through BuildCoordinate; reading runs through DecodeCoordinate, which can return
// false and still report the letters it recognised. MainDirectionCode and EDirectionCode sit on
// top, choose by mode and use that partial result. No state is kept: everything lives in the
// caller's two coordinate words, and the C entry points at the end only forward their pointers.
constexpr unsigned char kBlank = ' ';
constexpr unsigned char kNul = 0;

// The letters of the label of codes 1 to 9, without the sign.
constexpr const char* kDirectionLetters[kLastDirection] = {
    "X", "Y", "Z", "RX", "RY", "RZ", "EX", "EY", "EZ"};

struct LabelBytes {
  unsigned char c[4];
};

// Copying the bytes, instead of shifting the word, keeps c[0] the first character in memory on
// every byte order.
LabelBytes BytesOf(int word) {
  LabelBytes b;
  std::memcpy(b.c, &word, 4);
  return b;
}

int WordOf(const LabelBytes& b) {
  int word;
  std::memcpy(&word, b.c, 4);
  return word;
}

// A letter position accepts lower case: above code 96 counts 32 lower.
unsigned char Fold(unsigned char c) { return c > 96 ? c - 32 : c; }

int XyzIndex(unsigned char c) {
  switch (Fold(c)) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    default: return -1;
  }
}

// Last of the four positions holding neither blank nor NUL; 0 if none.
int LabelLength(const LabelBytes& b) {
  // Scanning from the end counts a gap inside the label: "X Y " has length 3, not 1.
  for (int p = 4; p >= 1; --p) {
    if (b.c[p - 1] != kBlank && b.c[p - 1] != kNul) return p;
  }
  return 0;
}

// Stores "+" at position n + 1 of the caller's label word.
void CompleteWithPlus(int* coord, int n) {
  // The length n is also the zero-based index just behind the letters, so n must be at most 3.
  LabelBytes b = BytesOf(W(coord, kCrdLabel));
  b.c[n] = '+';
  W(coord, kCrdLabel) = WordOf(b);
}

// Mode 2 of both code routines.  True when a main direction was built.
bool BuildForMode2(int* coord, int node, int code) {
  // Only the label is cleared here; the coordinate's node word keeps its old value.
  if (node < 0) {
    W(coord, kCrdLabel) = 0;
    return false;
  }
  return BuildCoordinate(node, code, coord);
}

}  // namespace

int DirectionLabel(int code) {
  const int mag = code < 0 ? -code : code;
  // This test must precede the table access, since code 0 would index entry -1.
  if (code == 0 || mag > kLastDirection) return 0;
  LabelBytes b = {{kBlank, kBlank, kBlank, kBlank}};
  const char* letters = kDirectionLetters[mag - 1];
  const size_t n = std::strlen(letters);
  std::memcpy(b.c, letters, n);
  // For code -6 the letters are "RZ", n is 2 and the label becomes "RZ-" plus one blank. Three
  // characters are the longest case, so the sign fits.
  b.c[n] = code > 0 ? '+' : '-';
  return WordOf(b);
}

bool BuildCoordinate(int node, int code, int* coord) {
  W(coord, kCrdNode) = node;
  W(coord, kCrdLabel) = DirectionLabel(code);
  const int mag = code < 0 ? -code : code;
  // False does not mean that nothing was built: codes 7 to 9 of either sign still get their label,
  // and other codes get label 0.
  return mag >= 1 && mag <= kLastMainDirection;
}

bool DecodeCoordinate(const int* coord, int& node, int& code, int& sign) {
  const int node_word = W(coord, kCrdNode);
  const LabelBytes b = BytesOf(W(coord, kCrdLabel));
  code = 0;
  if (node_word < 0) return false;
  node = node_word;
  int found = 0;
  int sign_pos = 0;
  const unsigned char first = Fold(b.c[0]);
  if (XyzIndex(first) >= 0) {
    found = 1 + XyzIndex(first);
    sign_pos = 2;
  } else if (first == 'R' || first == 'E') {
    // The second letter must name an axis, so "R+" fails here with code still 0.
    const int axis = XyzIndex(b.c[1]);
    if (axis < 0) return false;
    found = (first == 'R' ? 4 : 7) + axis;
    sign_pos = 3;
  } else {
    return false;
  }
  // Set before the sign is examined, so that a false result with a nonzero code tells callers that
  // the letters were good. "RY-" gives 5 and sign -1; a bare "RY" gives 5 and false.
  code = found;
  const unsigned char s = b.c[sign_pos - 1];
  if (s == '+') {
    sign = 1;
  } else if (s == '-') {
    sign = -1;
  } else {
    return false;
  }
  return found <= kLastMainDirection;
}

void BlanksToNul(int& label) {
  LabelBytes b = BytesOf(label);
  for (unsigned char& c : b.c) {
    if (c == kBlank) c = kNul;
  }
  label = WordOf(b);
}

int MainDirectionCode(int mode, int* coord, int& node, int& code) {
  if (mode == kCodeToCrd) {
    BuildForMode2(coord, node, code);
    return kOk;
  }
  if (mode != kCrdToCode) return kOk;
  // Tested before decoding, which would report a negative node just like an unreadable label. node
  // and code stay untouched.
  if (W(coord, kCrdNode) < 0) return kNegativeNode;
  int sign = 0;
  int found = 0;
  if (DecodeCoordinate(coord, node, found, sign)) {
    code = found * sign;
    return kOk;
  }
  code = 0;
  if (found < 1 || found > kLastMainDirection) return kOk;
  // Letters recognised, sign missing or wrong: a bare label is completed.
  const int n = LabelLength(BytesOf(W(coord, kCrdLabel)));
  // The length must equal the number of letters, which proves that the sign is absent and not
  // wrong: "X" becomes "X+" with code 1, while "X?" keeps its label and gives code 0.
  if ((n == 1 && found <= 3) || (n == 2 && found >= 4)) {
    CompleteWithPlus(coord, n);
    code = found;
  }
  return kOk;
}

int EDirectionCode(int mode, int* coord, int& node, int& code) {
  if (mode == kCodeToCrd) {
    // True means a main direction, whose label is erased again; the node word stays.
    if (BuildForMode2(coord, node, code)) W(coord, kCrdLabel) = 0;
    return kOk;
  }
  if (mode != kCrdToCode) return kOk;
  if (W(coord, kCrdNode) < 0) return kNegativeNode;
  int sign = 0;
  int found = 0;
  if (DecodeCoordinate(coord, node, found, sign)) {
    code = 0;
    return kOk;
  }
  code = 0;
  if (found >= 1 && found <= kLastMainDirection) {
    code = found;
  } else if (found > kLastMainDirection &&
             LabelLength(BytesOf(W(coord, kCrdLabel))) == 2) {
    CompleteWithPlus(coord, 2);
    code = found;
  }
  return kOk;
}

}  // namespace kvr

extern "C" {

// node and code are passed on by value, so node may point at the coordinate's own first word.
unsigned int crdbld(int* node, int* code, int* coord) {
  return kvr::BuildCoordinate(*node, *code, coord) ? 1u : 0u;
}

unsigned int crdcod(int* coord, int* node, int* code, int* sign) {
  return kvr::DecodeCoordinate(coord, *node, *code, *sign) ? 1u : 0u;
}

unsigned int crdsam(int* a, int* b) {
  return kvr::SameCoordinate(a, b) ? 1u : 0u;
}

void autmcd(int* mode, int* coord, int* node, int* code, int* status) {
  *status = kvr::MainDirectionCode(*mode, coord, *node, *code);
}

void autacd(int* mode, int* coord, int* node, int* code, int* status) {
  *status = kvr::EDirectionCode(*mode, coord, *node, *code);
}

void acdbtn(int* label) { kvr::BlanksToNul(*label); }

}  // extern "C"
