// Packed text in word arrays, for the library's C++ callers.  Characters are
// addressed as bytes in memory order on every machine: four-per-word text
// is byte for byte a character string.
#ifndef KVR_TEXT_PACKED_H_
#define KVR_TEXT_PACKED_H_

namespace kvr {

inline constexpr char kBlank = ' ';

// Significant length of n characters: the highest position holding neither
// a blank nor a NUL, 0 if none.
int SignificantLength(const char* text, int n);

// Fills nwords words with blanks and packs text into them, four characters
// a word, stopping after len characters, at a NUL, or when the words are
// full.  Returns the significant length of the packed words.
int PackText(const char* text, int len, void* words, int nwords);

// Fills nwords words with blanks and packs str into them up to its NUL,
// four characters a word.
void PackString(const char* str, void* words, int nwords);

// The characters of nwords words (four a word) as a string in str, which
// holds 4 * nwords + 1 bytes, trailing blanks trimmed.
void UnpackString(const void* words, int nwords, char* str);

// How UnpackText reads its words.
enum class CharsPerWord { kFour = 4, kTwo = 2 };

// The significant characters of nwords words into text, blank padded to
// textlen characters.  limit, when 1 to textlen, caps the characters taken
// (any other value caps them at textlen).  Returns the significant length,
// capped by limit when it is 1 or more: it may exceed textlen when no
// limit is given.  Nothing is written when nwords is 0 or less (0).
int UnpackText(const void* words, int nwords, CharsPerWord per_word,
               int limit, char* text, int textlen);

// n characters from position `from` of src to position `to` of dst (both
// 1-based, four-per-word text).
void CopyChars(int n, int from, const void* src, int to, void* dst);

// The first n characters of words in upper case (ASCII letters only).
void UpperCase(int n, void* words);

}  // namespace kvr

#endif  // KVR_TEXT_PACKED_H_
