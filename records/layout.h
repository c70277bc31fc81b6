// The function-record layout: a numeric header block, a text header block
// and the element data, stored from the record's first block on.  Word
// positions count from 1, as the format tables do; reach them with W().
//
//   block b       numeric header block
//   block b + 1   text header block
//   block b + 2   element data, contiguous, 128 words a block
#ifndef KVR_RECORDS_LAYOUT_H_
#define KVR_RECORDS_LAYOUT_H_

#include "kvrh.h"

#include <cstdint>
#include <span>

#include "directory/dir_format.h"

namespace kvr {

// ---------------------------------------------------------------------------
// Numeric header block.  The field number that reaches a word is given in
// brackets; words without one are reached by word number only.
// ---------------------------------------------------------------------------

inline constexpr int kRecNumber = KVRH_REC_NUMBER;          // [1] record number
inline constexpr int kRecVersion = KVRH_REC_VERSION;         // [2] version, key word 5; >= 0
inline constexpr int kRecFree3 = 3;           // [3] free integer
inline constexpr int kRecFree4 = 4;           // [4] free integer
inline constexpr int kRecCode51 = KVRH_REC_FUNCTION;          // [51] code 0 to 36
inline constexpr int kRecNode1 = KVRH_REC_NODE1;           // [52] key word 1; >= 0
inline constexpr int kRecLabel1 = KVRH_REC_LABEL1;          // [53] key word 2; text
inline constexpr int kRecNode2 = KVRH_REC_NODE2;           // [55] key word 3; >= 0
inline constexpr int kRecLabel2 = KVRH_REC_LABEL2;         // [56] key word 4; text
inline constexpr int kRecDataType = KVRH_REC_DATA_TYPE;       // [60] 2, 5 or 7
inline constexpr int kRecSpacing = KVRH_REC_SPACING;        // [65] spacing code 0, 1 or 2
inline constexpr int kRecValueCount = KVRH_REC_VALUE_COUNT;     // [66] number of values; > 0
// Data characteristics 1 to 4, five words each: type code, variant and an
// exponent triple.  Characteristic c (1 to 4) starts at word
// kRecCharacteristic1 + 5 (c - 1); fields 701-705, 751-755, 801-805,
// 851-855.
inline constexpr int kRecCharacteristic1 = KVRH_REC_CHARACTERISTICS;
inline constexpr int kRecCharacteristic2 = 20;
inline constexpr int kRecCharacteristic3 = 25;
inline constexpr int kRecCharacteristic4 = 30;
inline constexpr int kRecCharacteristicWords = 5;
inline constexpr int kRecCode67 = 35;         // [67] >= 0
inline constexpr int kRecCode61 = 36;         // [61] code 0 to 4
inline constexpr int kRecCode62 = 37;         // [62] code 0 to 6
inline constexpr int kRecCode63 = 38;         // [63] code 0 to 3
inline constexpr int kRecCode64 = 39;         // [64] code 0 to 3
// Character counts of the text fields (no field number of their own).
inline constexpr int kRecCount2001 = 40;      // 40 to 44: fields 2001-2005
inline constexpr int kRecCount2018 = 45;
inline constexpr int kRecCount2019 = 46;
inline constexpr int kRecCount2025 = 47;
inline constexpr int kRecCount2026 = 48;
inline constexpr int kRecCount2032 = 49;
inline constexpr int kRecCount2039 = 50;
inline constexpr int kRecCount2045 = 51;
inline constexpr int kRecCode68 = 52;         // [68] code 0 to 4
// [2050] time stamp without its fraction: 1000000000 + DDD*1000000 +
// HH*10000 + MM*100 + SS; 0 means none.
inline constexpr int kRecTimeStamp = 53;
inline constexpr int kRecFreeInt901 = 61;     // 61 to 64: [901-904]
inline constexpr int kRecFreeReal3034 = 71;   // 71 to 90: [3034-3053], real
inline constexpr int kRecReal1001 = 97;       // [1001] real
inline constexpr int kRecStep = KVRH_REC_STEP;           // [1002] real; > 0 for spacing 1
inline constexpr int kRecReal1003 = KVRH_REC_START;       // [1003] real
inline constexpr int kRecReal1009 = 100;      // [1009] real
inline constexpr int kRecReal1015 = 101;      // 101 to 108: [1015-1022], real
inline constexpr int kRecReal1024 = 109;      // [1024] real
inline constexpr int kRecReal1030 = 111;      // 111 to 114: [1030-1033], real
inline constexpr int kRecReal1010 = 115;      // 115 to 117: [1010-1012], real
inline constexpr int kRecReal1025 = 118;      // [1025] real
inline constexpr int kRecReal1034 = 119;      // [1034] real
inline constexpr int kRecReal1035 = 120;      // [1035] real
inline constexpr int kRecTimeFraction = 121;  // [2050] fraction, 0 <= f < 1
inline constexpr int kRecCode59 = 123;        // [59] code 0 to 4
// Words 124 ([6] measurement number) and 125 ([5] set number), which the
// directory assigns, are kRecMeasurement and kRecSet of
// directory/dir_format.h.

// The two numeric header words that hold text (kept in character order in
// a file of the other byte order, file types 1 to 4).
inline constexpr int kRecTextWords[] = {kRecLabel1, kRecLabel2};

// ---------------------------------------------------------------------------
// Field numbers.
// ---------------------------------------------------------------------------

// A field and the header word that holds it.
struct FieldWord {
  int field;
  int word;
};

// Every integer field of the numeric header block with its word.  Integer
// field numbers 7 to 50, 54, 57, 58 and all others not listed are invalid.
inline constexpr FieldWord kIntegerFields[] = {
    {1, 1},     {2, 2},     {3, 3},     {4, 4},     {5, 125},   {6, 124},
    {51, 5},    {52, 6},    {53, 7},    {55, 9},    {56, 10},   {59, 123},
    {60, 12},   {61, 36},   {62, 37},   {63, 38},   {64, 39},   {65, 13},
    {66, 14},   {67, 35},   {68, 52},   {701, 15},  {702, 16},  {703, 17},
    {704, 18},  {705, 19},  {751, 20},  {752, 21},  {753, 22},  {754, 23},
    {755, 24},  {801, 25},  {802, 26},  {803, 27},  {804, 28},  {805, 29},
    {851, 30},  {852, 31},  {853, 32},  {854, 33},  {855, 34},  {901, 61},
    {902, 62},  {903, 63},  {904, 64},
};

// The real field ranges: a real field number outside both ranges ends a
// field list walk; one inside them without a word is only flagged.
inline constexpr int kFirstRealField = 1001;
inline constexpr int kLastRealField = 1035;
inline constexpr int kFirstFreeRealField = 3034;
inline constexpr int kLastFreeRealField = 3053;

// Every real field with its word.  Fields 1004-1008, 1013, 1014, 1023 and
// 1026-1029 have no word.
inline constexpr FieldWord kRealFields[] = {
    {1001, 97},  {1002, 98},  {1003, 99},  {1009, 100}, {1010, 115},
    {1011, 116}, {1012, 117}, {1015, 101}, {1016, 102}, {1017, 103},
    {1018, 104}, {1019, 105}, {1020, 106}, {1021, 107}, {1022, 108},
    {1024, 109}, {1025, 118}, {1030, 111}, {1031, 112}, {1032, 113},
    {1033, 114}, {1034, 119}, {1035, 120}, {3034, 71},  {3035, 72},
    {3036, 73},  {3037, 74},  {3038, 75},  {3039, 76},  {3040, 77},
    {3041, 78},  {3042, 79},  {3043, 80},  {3044, 81},  {3045, 82},
    {3046, 83},  {3047, 84},  {3048, 85},  {3049, 86},  {3050, 87},
    {3051, 88},  {3052, 89},  {3053, 90},
};

// The integer field list: the 31 fields that the record writer checks and
// compares against a stored record.
inline constexpr int kIntegerFieldList[] = {
    2,   3,   4,   51,  52,  53,  55,  56,  60,  65,  66,
    701, 702, 703, 704, 705, 751, 752, 753, 754, 755,
    801, 802, 803, 804, 805, 851, 852, 853, 854, 855,
};

// The real field list: the 37 fields that the record writer compares
// against a stored record.
inline constexpr int kRealFieldList[] = {
    1001, 1002, 1003, 1009, 1015, 1016, 1017, 1018, 1019, 1020,
    1021, 1022, 1024, 1030, 1031, 1032, 1033, 3034, 3035, 3036,
    3037, 3038, 3039, 3040, 3041, 3042, 3043, 3044, 3045, 3046,
    3047, 3048, 3049, 3050, 3051, 3052, 3053,
};

// The header word of an integer or real field, or 0 for a field number
// without a word.
int IntegerFieldWord(int field);
int RealFieldWord(int field);
// True for a number inside the real field ranges (with or without word).
bool InRealFieldRange(int field);

// ---------------------------------------------------------------------------
// Text header block: four-per-word packed text, blank padded.
// ---------------------------------------------------------------------------

// A text field: its first word in the text header block, its length in
// characters, and the numeric header word that keeps its character count
// (0 for the dates, which always hold 20 characters).
struct TextField {
  int field;
  int first_word;
  int chars;
  int count_word;
};

// The one table of the text fields' positions: the field map (fields/) and
// the renderers of every record kind take theirs from it.
inline constexpr TextField kTextFields[] = {
    {2001, 1, 80, 40},    {2002, 21, 80, 41},   {2003, 41, 80, 42},
    {2004, 61, 80, 43},   {2005, 81, 80, 44},   {2011, 51, 20, 0},
    {2012, 56, 20, 0},    {2018, 101, 20, 45},  {2019, 106, 20, 46},
    {2025, 111, 20, 47},  {2026, 116, 20, 48},  {2032, 121, 16, 49},
    {2039, 125, 8, 50},   {2045, 127, 8, 51},
};

// The creation date and the write date lie inside line 2003.
inline constexpr int kTxtCreationDate = 51;   // [2011] 5 words
inline constexpr int kTxtWriteDate = 56;      // [2012] 5 words
inline constexpr int kTxtDateWords = 5;
inline constexpr int kTxtDateChars = 20;

// Text fields rendered from the numeric header block, not stored in the
// text header block.
inline constexpr int kFieldCoordinate1 = 2040;  // words 6 and 7
inline constexpr int kFieldCoordinate2 = 2046;  // words 9 and 10
inline constexpr int kFieldTimeStamp = 2050;    // words 53 and 121

// The text field of a field number, or null for one not stored in the text
// header block.
const TextField* FindTextField(int field);

// The row of kTextFields for field, for tables built at compile time; a
// field without a row is a compile-time error where a constant is needed.
constexpr TextField TextFieldRow(int field) {
  for (const TextField& t : kTextFields) {
    if (t.field == field) return t;
  }
  throw "not a text field of the text header block";
}

// ---------------------------------------------------------------------------
// Element data.
// ---------------------------------------------------------------------------

// Blocks before the element data: the numeric and the text header block.
inline constexpr int kHeaderBlocks = KVRH_RECORD_HEADER_BLOCKS;

// Words of one value: the ordinate words of the data type (2 or 4: one;
// 5 to 8: two; others: none) plus one for spacing codes 0 and 2.
int WordsPerValue(int data_type, int spacing);
// Element data words of a record: words per value times number of values,
// without overflow.
int64_t ElementDataWords(int data_type, int spacing, int64_t values);
// Blocks a record reserves: the element data blocks plus the two header
// blocks.
int64_t RecordBlocks(int data_type, int spacing, int64_t values);
// Block and position (1 to 128) of element data word k (from 1) of the
// record whose first block is first_block.
int64_t ElementBlock(int first_block, int64_t k);
int ElementPosition(int64_t k);

// ---------------------------------------------------------------------------
// Byte order.
// ---------------------------------------------------------------------------

// Header kinds: the numeric and the text header block.
inline constexpr int kNumericHeader = 1;
inline constexpr int kTextHeader = 2;

// Reverses the bytes of the text words of a header block of file types 1
// to 4 (kind 1: words 7 and 10; kind 2: every word), so that a following
// whole-block reversal leaves the text in character order.  Other kinds and
// file types: nothing.  Applying it twice restores the block.
void ReverseHeaderTextWords(int kind, int file_type, std::span<int, 128> hdr);

}  // namespace kvr

#endif  // KVR_RECORDS_LAYOUT_H_
