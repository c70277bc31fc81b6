// Header field access by field number.
#include "records/fields.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "format/words.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/status.h"
#include "text/coord_text.h"
#include "text/packed.h"
#include "time/time_stamp.h"

namespace kvr {
namespace {

// Reads and writes record header words by field number. A lookup turns the number into a word,
// with 0 for no such word, and integer values must pass a rule before they are stored.
// IntegerFieldCheck resolves words and rules once and then applies them to a header, matching a
// read followed by a write. Text fields go to a separate text header, with their length in the
// main one. An unmapped field is noted in the status while the walk goes on, but a broken rule
// ends it with earlier fields already written.
constexpr int kNoLimit = INT_MAX;

// Field numbers that reach a word but cannot be set.
constexpr int kRecordNumberField = 1;
constexpr int kSetNumberField = 5;
constexpr int kLabel1Field = 53;
constexpr int kLabel2Field = 56;
constexpr int kDataTypeField = 60;

// A range rule of an integer field: the value must lie in low..high.
struct RangeRule {
  int field;
  int low;
  int high;
};

// Both bounds are inclusive, and entries must stay in ascending field order for the search in
// RangeRuleOf. A field missing here accepts any value unless IntegerFieldRule treats it
// separately.
constexpr RangeRule kRangeRules[] = {
    {2, 0, kNoLimit},  {5, 0, kNoLimit},  {6, 0, kNoLimit},
    {51, 0, 36},       {52, 0, kNoLimit}, {55, 0, kNoLimit},
    {59, 0, 4},        {61, 0, 4},        {62, 0, 6},
    {63, 0, 3},        {64, 0, 3},        {65, 0, 2},
    {66, 1, kNoLimit}, {67, 0, kNoLimit}, {68, 0, 4},
    {702, 0, 3},       {752, 0, 3},       {802, 0, 3},
    {852, 0, 3},
};
static_assert(std::is_sorted(std::begin(kRangeRules), std::end(kRangeRules),
                             [](const RangeRule& a, const RangeRule& b) {
                               return a.field < b.field;
                             }),
              "the rules are found by halving");

// Type code fields of the four data characteristics.
constexpr int kCharacteristicCodeFields[] = {701, 751, 801, 851};

bool IsCharacteristicCodeField(int field) {
  return std::find(std::begin(kCharacteristicCodeFields),
                   std::end(kCharacteristicCodeFields),
                   field) != std::end(kCharacteristicCodeFields);
}

// The allowed characteristic type codes are 0 to 36 except 4, 7, 10, 14.
bool AllowedCharacteristicCode(int code) {
  // The upper limit is wider than the table of quantity names, so a code such as 30 is accepted
  // here although it has no name.
  if (code < 0 || code > 36) return false;
  return code != 4 && code != 7 && code != 10 && code != 14;
}

// The allowed data type codes.
bool AllowedDataType(int code) { return code == 2 || code == 5 || code == 7; }

// The range rule of field, or null when it has none.
const RangeRule* RangeRuleOf(int field) {
  const RangeRule* r = std::lower_bound(
      std::begin(kRangeRules), std::end(kRangeRules), field,
      [](const RangeRule& a, int f) { return a.field < f; });
  // The search returns the first rule not below the field, which may belong to another one: 53
  // lands on the rule of 55 and yields null. The end test must come first, as the end cannot be
  // dereferenced.
  return r == std::end(kRangeRules) || r->field != field ? nullptr : r;
}

bool Settable(int field) {
  // The record number can be read through its word but is refused for writing.
  return field != kRecordNumberField && IntegerFieldWord(field) != 0;
}

}  // namespace

int IntegerFieldRule(int field, int value) {
  // The data type and characteristic codes are tested first because they have no range rule;
  // falling through would accept any value.
  if (field == kDataTypeField) {
    return AllowedDataType(value) ? kOk : FieldStatus(field);
  }
  if (IsCharacteristicCodeField(field)) {
    return AllowedCharacteristicCode(value) ? kOk : FieldStatus(field);
  }
  const RangeRule* r = RangeRuleOf(field);
  if (r == nullptr) return kOk;
  if (value >= r->low && value <= r->high) return kOk;
  // The set number reports a general argument error where other fields report their own status.
  return field == kSetNumberField ? kBadArgument : FieldStatus(field);
}

int NormalisedLabel(int label) {
  // NormaliseCoordinate works on a whole coordinate, so the label is paired with a placeholder
  // node 1 that is dropped afterwards.
  int coord[2] = {1, label};
  NormaliseCoordinate(coord);
  return coord[1];
}

int GetIntegerFields(std::span<const int> fields, const int* header,
                     std::span<int> values) {
  int status = kOk;
  for (size_t i = 0; i < fields.size(); ++i) {
    const int field = fields[i];
    // A number of 0 or below ends the walk at once, and the remaining values are not filled in.
    if (field <= 0) return kBadArgument;
    const int word = IntegerFieldWord(field);
    if (word == 0) {
      // The slot in values keeps what the caller had there, and later fields are still read.
      status = kBadArgument;
      continue;
    }
    values[i] = W(header, word);
  }
  return status;
}

int SetIntegerFields(std::span<const int> fields, int* header,
                     std::span<const int> values) {
  int status = kOk;
  for (size_t i = 0; i < fields.size(); ++i) {
    const int field = fields[i];
    if (!Settable(field)) {
      status = kBadArgument;
      continue;
    }
    const int rule = IntegerFieldRule(field, values[i]);
    // The rule's status replaces a kBadArgument noted earlier. Fields before this one stay
    // written, so a failure can leave the header partly updated.
    if (rule != kOk) return rule;
    int value = values[i];
    // Labels are brought to one form before storing, so that the header holds the normalised word
    // and not the caller's spelling.
    if (field == kLabel1Field || field == kLabel2Field) {
      value = NormalisedLabel(value);
    }
    W(header, IntegerFieldWord(field)) = value;
  }
  return status;
}

IntegerFieldCheck::IntegerFieldCheck(std::span<const int> fields)
    : fields_(fields) {
  // The prepared path needs a list that fits steps_ and a word for every field. Otherwise no steps
  // are built and Apply uses the general routines.
  direct_ = fields.size() <= kMaxFields;
  for (int field : fields) {
    if (field <= 0 || IntegerFieldWord(field) == 0) direct_ = false;
  }
  if (!direct_) return;
  count_ = fields.size();
  for (size_t i = 0; i < count_; ++i) {
    const int field = fields[i];
    Step& s = steps_[i];
    s.word = IntegerFieldWord(field);
    s.settable = Settable(field);
    s.label = field == kLabel1Field || field == kLabel2Field;
    // Used only when a value breaks its rule; the set number overrides it below, in step with
    // IntegerFieldRule.
    s.fails = FieldStatus(field);
    if (field == kDataTypeField) {
      s.rule = Rule::kDataType;
      continue;
    }
    if (IsCharacteristicCodeField(field)) {
      s.rule = Rule::kCharacteristicCode;
      continue;
    }
    if (const RangeRule* r = RangeRuleOf(field)) {
      s.rule = Rule::kRange;
      s.low = r->low;
      s.high = r->high;
      if (field == kSetNumberField) s.fails = kBadArgument;
    }
  }
}

int IntegerFieldCheck::Apply(int* header) const {
  if (!direct_) {
    int values[kMaxFields] = {};
    // Must come before the calls below, since the buffer holds no more than kMaxFields values.
    if (fields_.size() > kMaxFields) return kBadArgument;
    GetIntegerFields(fields_, header, {values, fields_.size()});
    return SetIntegerFields(fields_, header, {values, fields_.size()});
  }
  // Every value is read before any is set back, as the two walks do.
  int values[kMaxFields];
  for (size_t i = 0; i < count_; ++i) values[i] = W(header, steps_[i].word);
  int status = kOk;
  for (size_t i = 0; i < count_; ++i) {
    const Step& s = steps_[i];
    if (!s.settable) {
      // Matches SetIntegerFields: a field that cannot be set marks the status, and the steps after
      // it still run.
      status = kBadArgument;
      continue;
    }
    int value = values[i];
    bool keeps = true;
    switch (s.rule) {
      case Rule::kNone:
        break;
      case Rule::kRange:
        keeps = value >= s.low && value <= s.high;
        break;
      case Rule::kDataType:
        keeps = AllowedDataType(value);
        break;
      case Rule::kCharacteristicCode:
        keeps = AllowedCharacteristicCode(value);
        break;
    }
    if (!keeps) return s.fails;
    // Each value returns to the word it was read from, so normalising a label is the only way this
    // loop changes the header.
    if (s.label) value = NormalisedLabel(value);
    W(header, s.word) = value;
  }
  return status;
}

float HeaderReal(const int* header, int word) {
  // Word numbers start at 1. One outside the block reads as 0, which the caller cannot tell from a
  // stored 0.
  if (word < 1 || word > kBlockWords) return 0.0f;
  float value;
  // The header is an int array whose word holds the bits of a float. Copying bytes reads them
  // without a numeric conversion and without breaking the aliasing rules.
  std::memcpy(&value, header + (word - 1), sizeof value);
  return value;
}

void SetHeaderReal(int* header, int word, float value) {
  // A word outside the block is ignored without any report, which matters to prhdv, as it passes
  // its caller's number straight through.
  if (word < 1 || word > kBlockWords) return;
  std::memcpy(header + (word - 1), &value, sizeof value);
}

int GetRealFields(std::span<const int> fields, const int* header,
                  std::span<float> values) {
  int status = kOk;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A number outside the real field range stops the walk, whereas one inside it without a word
    // is skipped and only marks the status.
    if (!InRealFieldRange(fields[i])) return kBadArgument;
    const int word = RealFieldWord(fields[i]);
    if (word == 0) {
      status = kBadArgument;
      continue;
    }
    values[i] = HeaderReal(header, word);
  }
  return status;
}

int SetRealFields(std::span<const int> fields, int* header,
                  std::span<const float> values) {
  int status = kOk;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!InRealFieldRange(fields[i])) return kBadArgument;
    const int word = RealFieldWord(fields[i]);
    if (word == 0) {
      status = kBadArgument;
      continue;
    }
    // Real values have no rules, so whatever the caller gives is stored.
    SetHeaderReal(header, word, values[i]);
  }
  return status;
}

namespace {

// The time stamp is read from the first kTimeStampText characters of its
// text.
int SetTimeStamp(int* header, const char* text, int len) {
  // The extra zeroed byte keeps the text terminated even when all kTimeStampText characters are
  // filled.
  char buf[kTimeStampText + 1] = {};
  std::memcpy(buf, text, static_cast<size_t>(std::min(len, kTimeStampText)));
  constexpr int kTextToPacked = 2;
  int decimals = 0, packed = 0, hours = 0, minutes = 0, seconds = 0;
  float fraction = 0.0f;
  const int status = TimeStampTextTrimmed(
      kTextToPacked, buf, decimals,
      TimeStampArgs{packed, hours, minutes, seconds, fraction});
  // On failure both words are still written, as zeros, so that no earlier stamp survives beside
  // the error status.
  if (status != kOk) {
    packed = 0;
    fraction = 0.0f;
  }
  W(header, kRecTimeStamp) = packed;
  SetHeaderReal(header, kRecTimeFraction, fraction);
  return status;
}

bool IsDate(int field) { return field == 2011 || field == 2012; }

}  // namespace

int SetTextField(int field, int* header, int* text_header, const char* text) {
  if (text == nullptr) text = "";
  const size_t full = std::strlen(text);
  // Held at INT_MAX so that the narrowing cannot turn a huge length negative.
  const int len = full > INT_MAX ? INT_MAX : static_cast<int>(full);
  // Branches off before the text field lookup because a time stamp is stored as numbers in the
  // main header, not as text.
  if (field == kFieldTimeStamp) return SetTimeStamp(header, text, len);
  const TextField* f = FindTextField(field);
  if (f == nullptr) return kBadArgument;
  // The length is passed in words of four characters, so a 20-character field takes 5 words.
  PackString(text, &W(text_header, f->first_word), f->chars / 4);
  // The count covers stored characters only: 25 characters given to a 20-character field are
  // recorded as 20.
  const int stored = std::min(len, f->chars);
  if (f->count_word != 0) W(header, f->count_word) = stored;
  // An empty date skips the check, which lets a caller clear the field.
  if (IsDate(field) && len > 0) {
    // The check sees only the field's own 20 characters, however long the
    // text was.
    if (CheckDateText(reinterpret_cast<char*>(&W(text_header, f->first_word)),
                      stored) != kOk) {
      // By now the text and its count are stored, so a refused date stays in the headers.
      return kBadArgument;
    }
  }
  return kOk;
}

}  // namespace kvr

using namespace kvr;

namespace {

std::span<const int> FieldList(const int* count, const int* fields) {
  // A negative count becomes an empty list instead of a huge unsigned size; the routines then
  // return kOk without touching anything.
  return {fields, *count > 0 ? static_cast<size_t>(*count) : 0u};
}

}  // namespace

extern "C" {

void agtfui(int* count, int* fields, int* header, int* values, int* status) {
  // values takes its length from the field list, so the caller must supply at least that many
  // elements.
  const std::span<const int> list = FieldList(count, fields);
  *status = GetIntegerFields(list, header, {values, list.size()});
}

void aptfui(int* count, int* fields, int* header, int* values, int* status) {
  const std::span<const int> list = FieldList(count, fields);
  *status = SetIntegerFields(list, header, {values, list.size()});
}

void agtfur(int* count, int* fields, int* header, float* values,
            int* status) {
  const std::span<const int> list = FieldList(count, fields);
  *status = GetRealFields(list, header, {values, list.size()});
}

void agttir(int* count, int* fields, int* header, float* values,
            int* status) {
  // Takes the same path as agtfur and gives identical results.
  const std::span<const int> list = FieldList(count, fields);
  *status = GetRealFields(list, header, {values, list.size()});
}

void aptfur(int* count, int* fields, int* header, float* values,
            int* status) {
  const std::span<const int> list = FieldList(count, fields);
  *status = SetRealFields(list, header, {values, list.size()});
}

void aptfuc(int* field, int* header, int* text_header, const char* text,
            int* /*textlen: not used*/, int* status) {
  *status = SetTextField(*field, header, text_header, text);
}

float grhdv(float* header, int* word) {
  // The cast is only to match the parameter type; HeaderReal copies the bytes back into a float,
  // so the value is unchanged.
  return HeaderReal(reinterpret_cast<const int*>(header), *word);
}

void prhdv(float* header, int* word, float* value) {
  SetHeaderReal(reinterpret_cast<int*>(header), *word, *value);
}

}  // extern "C"
