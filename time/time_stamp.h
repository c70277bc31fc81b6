// Time stamps: a day number 0 to 365 and a time of day with a fraction of a
// second, as separate fields, total seconds, a packed integer
// 1000000000 + DDD*1000000 + HH*10000 + MM*100 + SS with the fraction kept
// apart, or text DDD:HH:MM:SS[.f].
#ifndef KVR_TIME_TIME_STAMP_H_
#define KVR_TIME_TIME_STAMP_H_

namespace kvr {

inline constexpr int kPackedBase = 1000000000;
// The text of a time stamp: at most 19 characters and a NUL.
inline constexpr int kTimeStampText = 20;
inline constexpr int kMaxDecimals = 6;

// The caller's arguments of the time-stamp routines; `days` also carries
// the packed value.
struct TimeStampArgs {
  int& days;
  int& hours;
  int& minutes;
  int& seconds;
  float& fraction;
};

// auttsc: kind 1 fields to total, 2 fields to packed, 3 packed to total,
// -1 total to fields, -2 packed to fields, -3 total to packed.  wrap 1
// brings a total of one 366-day span below 0 or above it back into range.
// Returns kOk, kBadArgument (kind outside -3 to 3) or kTimeStampRange (kind
// 0, or a value out of range; the outputs then hold zeros).
int ConvertTimeStamp(int kind, const TimeStampArgs& t, double& total, int wrap);

// auttsif: kind 1 text to fields, 2 text to packed, -1 fields to text, -2
// packed to text, with decimals the fraction's digits in the text.  text
// holds kTimeStampText characters: it is read up to its first NUL within
// them, and written in full.  Returns kOk, kBadArgument or kTimeStampRange.
int TimeStampText(int kind, char* text, int& decimals, const TimeStampArgs& t);

// auttsi: TimeStampText, reading a text with its trailing blanks and NULs
// ignored and leaving the caller's text as it was.
int TimeStampTextTrimmed(int kind, char* text, int& decimals,
                         const TimeStampArgs& t);

// tdubtnc: replaces the trailing blanks and NULs of the count characters of
// text (up to its NUL when count is 0) by NULs.
void TrimTrailingBlanks(int count, char* text);

// tduvdtc: checks and normalises a date text DD-MMM-YY or DD-MMM-YYYY and
// the time after it.  Positions beyond length are read as blanks and never
// written.  Returns kOk or kBadArgument.
int CheckDateText(char* text, int length);

}  // namespace kvr

#endif  // KVR_TIME_TIME_STAMP_H_
