// Packed text: character data inside arrays of 32-bit words, four, two or
// one characters a word.  Every routine addresses the words as bytes in
// memory order, never by integer value, so that text keeps its character
// order on machines of either byte order.
#include "text/packed.h"

#include <cstdint>
#include <cstring>

#include "kvrlib.h"

namespace kvr {
namespace {

unsigned char* Bytes(void* p) { return static_cast<unsigned char*>(p); }
const unsigned char* Bytes(const void* p) {
  return static_cast<const unsigned char*>(p);
}

// Byte offset of position p (1-based) of two-per-word text.
int64_t TwoPerWordOffset(int64_t p) { return (p - 1) + 2 * ((p - 1) / 2); }

void FillBlanks(void* words, int nwords) {
  std::memset(words, ' ', static_cast<size_t>(nwords) * 4);
}

// Replaces trailing blanks of the n characters of str by NULs; stops at the
// first other byte (a NUL inside the text included).
void TrimTrailingBlanks(char* str, int64_t n) {
  for (int64_t i = n - 1; i >= 0 && str[i] == ' '; --i) str[i] = '\0';
}

// The unsigned byte at two-per-word position pos, 255 read as 0.
int TwoPerWordCode(const void* words, int64_t pos) {
  const int b = Bytes(words)[TwoPerWordOffset(pos)];
  return b == 255 ? 0 : b;
}

int TwoPerWordLength(const void* words, int64_t n) {
  for (int64_t p = n; p >= 1; --p) {
    const int c = TwoPerWordCode(words, p);
    if (c != 32 && c != 0) return static_cast<int>(p);
  }
  return 0;
}

}  // namespace

int SignificantLength(const char* text, int n) {
  for (int p = n; p >= 1; --p) {
    if (text[p - 1] != ' ' && text[p - 1] != '\0') return p;
  }
  return 0;
}

int PackText(const char* text, int len, void* words, int nwords) {
  if (nwords <= 0) return 0;
  FillBlanks(words, nwords);
  const int64_t room = int64_t{nwords} * 4;
  char* out = static_cast<char*>(words);
  for (int64_t i = 0; i < len && i < room && text[i] != '\0'; ++i) {
    out[i] = text[i];
  }
  return SignificantLength(out, static_cast<int>(room));
}

void PackString(const char* str, void* words, int nwords) {
  if (nwords <= 0) return;
  FillBlanks(words, nwords);
  const int64_t n = int64_t{nwords} * 4;
  for (int64_t i = 0; i < n && str[i] != '\0'; ++i) {
    Bytes(words)[i] = static_cast<unsigned char>(str[i]);
  }
}

void UnpackString(const void* words, int nwords, char* str) {
  if (nwords <= 0) {
    str[0] = '\0';
    return;
  }
  const int64_t n = int64_t{nwords} * 4;
  std::memcpy(str, words, static_cast<size_t>(n));
  str[n] = '\0';
  TrimTrailingBlanks(str, n);
}

int UnpackText(const void* words, int nwords, CharsPerWord per_word,
               int limit, char* text, int textlen) {
  if (nwords <= 0) return 0;
  const bool four = per_word == CharsPerWord::kFour;
  const int len = textlen > 0 ? textlen : 0;
  int c = limit;
  if (c > len || c < 0) c = len;
  const int64_t chars = int64_t{nwords} * (four ? 4 : 2);
  const int limit_chars =
      chars > 0x7fffffff ? 0x7fffffff : static_cast<int>(chars);
  int s = four ? SignificantLength(static_cast<const char*>(words), limit_chars)
               : TwoPerWordLength(words, chars);
  if (c != 0 && s > c) s = c;
  const int stored = s < len ? s : len;
  for (int i = 0; i < stored; ++i) {
    text[i] = four ? static_cast<const char*>(words)[i]
                   : static_cast<char>(Bytes(words)[TwoPerWordOffset(i + 1)]);
  }
  if (len > stored) {
    std::memset(text + stored, ' ', static_cast<size_t>(len - stored));
  }
  return s;
}

void CopyChars(int n, int from, const void* src, int to, void* dst) {
  if (from < 1 || to < 1) return;
  for (int64_t k = 0; k < n; ++k) {
    Bytes(dst)[to - 1 + k] = Bytes(src)[from - 1 + k];
  }
}

void UpperCase(int n, void* words) {
  for (int64_t i = 0; i < n; ++i) {
    unsigned char& c = Bytes(words)[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  }
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void ccvst1(const char* str, void* words, int nwords) {
  if (nwords <= 0) return;
  FillBlanks(words, nwords);
  for (int i = 0; i < nwords && str[i] != '\0'; ++i) {
    Bytes(words)[int64_t{i} * 4] = static_cast<unsigned char>(str[i]);
  }
}

void ccvst2(const char* str, void* words, int nwords) {
  if (nwords <= 0) return;
  FillBlanks(words, nwords);
  const int64_t n = int64_t{nwords} * 2;
  for (int64_t i = 0; i < n && str[i] != '\0'; ++i) {
    Bytes(words)[TwoPerWordOffset(i + 1)] = static_cast<unsigned char>(str[i]);
  }
}

void ccvstp(const char* str, void* words, int nwords) {
  PackString(str, words, nwords);
}

void ccv1ts(const void* words, int nwords, char* str) {
  if (nwords <= 0) {
    str[0] = '\0';
    return;
  }
  for (int i = 0; i < nwords; ++i) {
    str[i] = static_cast<char>(Bytes(words)[int64_t{i} * 4]);
  }
  str[nwords] = '\0';
  TrimTrailingBlanks(str, nwords);
}

void ccv2ts(const void* words, int nwords, char* str) {
  if (nwords <= 0) {
    str[0] = '\0';
    return;
  }
  const int64_t n = int64_t{nwords} * 2;
  for (int64_t i = 0; i < n; ++i) {
    str[i] = static_cast<char>(Bytes(words)[TwoPerWordOffset(i + 1)]);
  }
  str[n] = '\0';
  TrimTrailingBlanks(str, n);
}

void ccvl2ts(const void* words, int nchars, char* str) {
  if (nchars <= 0) {
    str[0] = '\0';
    return;
  }
  for (int64_t i = 0; i < nchars; ++i) {
    str[i] = static_cast<char>(Bytes(words)[TwoPerWordOffset(i + 1)]);
  }
  str[nchars] = '\0';
}

void ccvpts(const void* words, int nwords, char* str) {
  UnpackString(words, nwords, str);
}

void agchr(int* pos, void* words, int* code) {
  if (*pos < 1) return;
  *code = static_cast<signed char>(Bytes(words)[*pos - 1]);
}

// Stores the character of code: its low-order byte, which on this library's
// little-endian hosts is byte 0 of the word; taken by value so that a code
// from agchr or sygint stores the same character on machines of either byte
// order.
void apchr(int* pos, void* words, int* code) {
  if (*pos < 1) return;
  Bytes(words)[*pos - 1] = static_cast<unsigned char>(*code & 0xff);
}

void sgchr(int* pos, void* words, int* word1) {
  if (*pos < 1) return;
  unsigned char w[4] = {' ', ' ', ' ', ' '};
  w[0] = Bytes(words)[TwoPerWordOffset(*pos)];
  std::memcpy(word1, w, 4);
}

void sygint(void* words, int* pos, int* code) {
  if (*pos < 1) return;
  *code = TwoPerWordCode(words, *pos);
}

void cmov4(int* n, int* from, void* src, int* to, void* dst) {
  CopyChars(*n, *from, src, *to, dst);
}

void cmov24(int* n, int* from, void* src, int* to, void* dst) {
  if (*from < 1 || *to < 1) return;
  for (int64_t k = 0; k < *n; ++k) {
    Bytes(dst)[*to - 1 + k] =
        static_cast<unsigned char>(TwoPerWordCode(src, *from + k));
  }
}

void autltu(int* n, void* words) { UpperCase(*n, words); }

int nchr(void* words, int* n) { return TwoPerWordLength(words, *n); }

int nchr4(void* words, int* n) {
  return SignificantLength(static_cast<const char*>(words), *n);
}

int autnch(const char* text, int textlen) {
  return SignificantLength(text, textlen);
}

// Modes: -1 four-per-word words to text, 1 text to four-per-word words, -2
// two-per-word words to text.  Mode 2 would pack two characters a word into
// an array the interface does not give, so it changes nothing.
void uwcvst(int* mode, char* text, int textlen, int* nch, int* nwords,
            void* words) {
  const int nw = *nwords;
  if (nw <= 0) {
    *nch = 0;
    return;
  }
  switch (*mode) {
    case 1:
      *nch = PackText(text, textlen, words, nw);
      return;
    case -1:
      *nch = UnpackText(words, nw, CharsPerWord::kFour, *nch, text, textlen);
      return;
    case -2:
      *nch = UnpackText(words, nw, CharsPerWord::kTwo, *nch, text, textlen);
      return;
    default:
      return;
  }
}

}  // extern "C"
