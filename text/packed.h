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

}  // namespace kvr

#endif  // KVR_TEXT_PACKED_H_
