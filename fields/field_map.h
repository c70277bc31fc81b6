// The field word map: header word positions (1-based) of field numbers, for
// every record kind, with the second words of text fields (their character
// count words) and of file attributes.
#ifndef KVR_FIELDS_FIELD_MAP_H_
#define KVR_FIELDS_FIELD_MAP_H_

#include <span>

namespace kvr {

// Where this map and the function-record layout (records/layout.h) differ,
// and only there (pinned by a table test):
//   711-730    words 15 to 34 here, the characteristic words that 701-705,
//              751-755, 801-805 and 851-855 reach too; no field there.
//   901-938    901 has no word here, 902-912 and 924-938 do; the layout
//              has 901-904 at words 61 to 64 and nothing else.
//   1010-1013  1010-1012 have no word here and 1013 is word 109; the
//              layout has 1010-1012 at words 115 to 117 and no 1013.
//   2060-2062  text fields of matrix records, kept in the numeric header
//              block (kMatrixTextFields); the layout has none.
// Every other field of the layout has the same word (and count word) here.

// The text fields of matrix records (file type 7, sub-kinds 41 and 51) that
// lie in the numeric header block: first word and the word of the
// character count.
struct NumericTextField {
  int field;
  int first_word;
  int count_word;
};
inline constexpr NumericTextField kMatrixTextFields[] = {
    {2060, 61, 51}, {2061, 81, 52}, {2062, 101, 54}};

// Maps each of fields in order.  words[i] receives the word of fields[i];
// each text field (2001 to 2062) and file attribute (4001 to 4008) also
// puts its second word into the next entry of words2.  occ is a list of
// occurrence numbers ended by a 0 entry, used by the fields that repeat
// within a header; it is read no further than that 0.
//
// Returns kOk, or kBadArgument: a field number of 0 or less, or one outside
// every range, ends the mapping there; a field number without a word leaves
// its entry of words unwritten and the mapping goes on.
int MapFields(int kind, int subkind, std::span<const int> fields,
              const int* occ, int* words, int* words2);

// One field of record kind kind, without occurrence: its word and second
// word (0 for fields without one).  Returns the status of MapFields.
struct FieldWords {
  int word = 0;
  int second = 0;
};
int MapField(int kind, int subkind, int field, FieldWords& out);

// Records of file type 7 are matrix records when their sub-kind, the
// numeric header word of field 351, is 41 or 51, and spectral records
// otherwise.  SubKindOf7 reads that word; it returns the status of the
// field lookup.
inline constexpr int kMatrixSubKind41 = 41;
inline constexpr int kMatrixSubKind51 = 51;
int SubKindOf7(const int* ihdr, int& subkind);
inline bool IsMatrixSubKind(int subkind) {
  return subkind == kMatrixSubKind41 || subkind == kMatrixSubKind51;
}

}  // namespace kvr

#endif  // KVR_FIELDS_FIELD_MAP_H_
