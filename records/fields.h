// Header fields of function records by field number: integer, real and
// text fields of the numeric and text header blocks (word layout in
// records/layout.h).  The setters enforce each field's value rule.  These
// routines work on header arrays in memory and never touch a file.
#ifndef KVR_RECORDS_FIELDS_H_
#define KVR_RECORDS_FIELDS_H_

#include <span>

#include "text/coord_text.h"

namespace kvr {

// The status of setting integer field `field` to value: kOk when the value
// keeps the field's rule (or the field has none), else the field's status
// (FieldStatus(field); kBadArgument for field 5).
int IntegerFieldRule(int field, int value);

// Reads integer fields into values (value i for field i).  A field number
// of 0 or less gives kBadArgument and ends the walk; another number without
// a word gives kBadArgument, leaves its value as it was, and the walk goes
// on.
int GetIntegerFields(std::span<const int> fields, const int* header,
                     std::span<int> values);

// Sets integer fields from values.  A value that breaks its field's rule ends
// the walk with that field's status (fields before it stay set); a field that
// cannot be set (1, 7 to 50, 54, 57, 58, numbers without a word) gives
// kBadArgument and the walk goes on.  Labels of fields 53 and 56 are stored in
// the normal form that the coordinate text round trip gives them.
int SetIntegerFields(std::span<const int> fields, int* header,
                     std::span<const int> values);

// The check of a fixed list of integer fields, worked out once: Apply gives
// the status and the header words that GetIntegerFields followed by
// SetIntegerFields of the values read would give, for lists of up to
// kMaxFields fields (a longer list gives kBadArgument and changes nothing).
// A record writer checks the same list for every record it writes.
class IntegerFieldCheck {
 public:
  static constexpr size_t kMaxFields = 64;

  explicit IntegerFieldCheck(std::span<const int> fields);
  int Apply(int* header) const;

 private:
  enum class Rule { kNone, kRange, kDataType, kCharacteristicCode };
  struct Step {
    int word = 0;
    bool settable = false;
    bool label = false;
    Rule rule = Rule::kNone;
    int low = 0, high = 0;
    int fails = 0;  // the status when the rule is broken
  };
  std::span<const int> fields_;
  bool direct_ = false;  // every field reaches a word: the steps serve
  size_t count_ = 0;
  Step steps_[kMaxFields];
};

// Reads or sets real fields.  A number outside 1001-1035 and 3034-3053
// gives kBadArgument and ends the walk; a number inside them without a word
// gives kBadArgument and the walk goes on.  Real fields have no value rules.
int GetRealFields(std::span<const int> fields, const int* header,
                  std::span<float> values);
int SetRealFields(std::span<const int> fields, int* header,
                  std::span<const float> values);

// Sets one text field from the NUL-terminated text (null counts as empty): the
// packed fields with their character counts, the two dates with the date check
// (kBadArgument when it fails, the text stays stored), the time stamp of field
// 2050 (its status; both words 0 on failure).  Any other field gives
// kBadArgument and changes nothing.  Nothing is read or written outside the
// field's words and its count word.
int SetTextField(int field, int* header, int* text_header, const char* text);

// Header word `word` (1 to 128) as a real, bit for bit; 0 for a word
// outside the header.
float HeaderReal(const int* header, int word);
// Stores value bit for bit in header word `word`; nothing for a word
// outside 1 to 128.
void SetHeaderReal(int* header, int word, float value);

// NormaliseCoordinate, the coordinate passed through its text form, is
// declared in text/coord_text.h.

// The label word in the normal form of the coordinate text round trip
// (blanks as NULs, upper case, completed by the direction rules), as the
// setters of fields 53 and 56 store it.
int NormalisedLabel(int label);

}  // namespace kvr

#endif  // KVR_RECORDS_FIELDS_H_
