// Free-format number reading: integers or single-precision reals written
// with optional signs, a decimal point and an E exponent, separated by
// blanks, tabs or commas, with empty comma fields as null values.
#ifndef KVR_TEXT_FREE_FORMAT_H_
#define KVR_TEXT_FREE_FORMAT_H_

namespace kvr {

// Reading modes: 0 reads integers, any other value reads reals.
inline constexpr int kReadIntegers = 0;
// The mode whose failures are reported as kFreeFormatFailedMode1 rather than
// kFreeFormatFailed.
inline constexpr int kReadRealsMode1 = 1;

// Reads count values (at least one) from the significant part of the
// textlen characters of text, starting at position pos (1-based; 0 or less
// means 1).  Every NUL of the text is turned into a blank.  On return pos
// is the position after the terminator of the last value read, or 0 when
// the text is used up.  values receives one word per value: the integer,
// or the bit pattern of the real.  Returns kOk, or kFreeFormatFailed
// (kFreeFormatFailedMode1 for mode 1) on failure; values already stored stay, and pos is where reading stopped.
// An empty text fails without touching pos, values or text.
int ReadFreeFormat(char* text, int textlen, int& pos, int mode, int count,
                   int* values);

}  // namespace kvr

#endif  // KVR_TEXT_FREE_FORMAT_H_
