#include "exchange/mapping.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/reader.h"
#include "exchange/writer.h"
#include "kvrh.h"
#include "kvrlib.h"

namespace kvr::uff {
namespace {

// Header words, counted from 1 as in the record layout.
constexpr int kWordLabel1 = 7;
constexpr int kWordLabel2 = 10;
constexpr int kWordDataType = 12;
constexpr int kWordSpacing = 13;
constexpr int kWordCount = 14;
constexpr int kWordOrdinate = 20;  // characteristic 2, the ordinate's numerator

// Header fields.
constexpr int kFieldFunctionId = 3;
constexpr int kFieldVersion = 4;
constexpr int kFieldFunctionKind = 51;
constexpr int kFieldNode1 = 52;
constexpr int kFieldLabel1 = 53;
constexpr int kFieldNode2 = 55;
constexpr int kFieldLabel2 = 56;
constexpr int kFieldDataType = 60;
constexpr int kFieldSpacing = 65;
constexpr int kFieldCount = 66;
// Each entry is the first of five consecutive fields: type, rotational variant, then the length,
// force and temperature exponents. The order is that of DataSet58::axes, so the ordinate has 751
// to 755.
constexpr int kFieldCharacteristic[4] = {701, 751, 801, 851};
constexpr int kFieldLoadCase = 901;
// Keeps the ordinate type of the data set, double or single, which the record's own data type does
// not show. FromRecord does not read it: there the requested form decides the precision.
constexpr int kFieldUffType = 902;
constexpr int kFieldStep = 1002;
constexpr int kFieldStart = 1003;
constexpr int kFieldZValue = 3034;
constexpr int kFieldIdLine[5] = {2001, 2002, 2003, 2004, 2005};
constexpr int kFieldAbscissaLabel = 2018;
constexpr int kFieldAbscissaUnits = 2019;
constexpr int kFieldOrdinateLabel = 2025;
constexpr int kFieldOrdinateUnits = 2026;
constexpr int kFieldResponseEntity = 2032;
constexpr int kFieldDenominatorUnits = 2039;
constexpr int kFieldReferenceEntity = 2045;

constexpr int kMaxFunctionKind = 36;
constexpr int kRecordReal = 2;
constexpr int kRecordComplex = 5;
constexpr int kRecordComplexPair = 7;
constexpr int kRecordEven = 1;
constexpr int kRecordUneven = 0;
constexpr int kRecordUnevenStored = 2;
constexpr int kMainDirectionRotation = 4;
constexpr int kIdColumns = 80;
constexpr int kTextRoom = 80;
constexpr size_t kWriteDateFrom = 60;  // 0-based: columns 61 to 80

// The codes 4, 7, 10 and 14 are turned down although they lie inside the range. ToRecord stores 0
// for a code that fails here and counts the change.
bool CharacteristicCode(int64_t c) {
  return c == 0 || c == 1 || c == 2 || c == 3 || c == 5 || c == 6 || c == 8 ||
         c == 9 || c == 11 || c == 12 || c == 13 || (c >= 15 && c <= 36);
}

// Directions of magnitude 4 and above are rotations: -5 is one, 3 is not. Comparing on both sides
// avoids negating the code, which would overflow for the smallest int64_t.
bool IsRotation(int64_t code) {
  return code >= kMainDirectionRotation || code <= -kMainDirectionRotation;
}

bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// A text without its trailing blanks, which the library's renderers do not
// give back either; empty for NONE, the UFF word for "no text".
std::string_view Meaning(std::string_view s) {
  // Leading blanks stay, so "NONE  " becomes empty but " NONE" is kept as a text. The result is a
  // view into s and must not outlive it.
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
  const std::string_view t = s.substr(0, end);
  return t == "NONE" ? std::string_view() : t;
}

// The first n bytes of text, never splitting a UTF-8 character of a text
// that is UTF-8.
std::string_view FirstBytes(std::string_view text, size_t n) {
  if (text.size() <= n) return text;
  // With n at 20 and a two-byte character at offsets 19 and 20, text[20] is a continuation byte,
  // so the cut moves back to 19 and the character goes as a whole. The early return above
  // guarantees that text[cut] exists.
  size_t cut = n;
  if (CharacterCount(text) != text.size()) {  // UTF-8 with multi-byte characters
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  return text.substr(0, cut);
}

// Collects integers, reals and texts in separate lists because the library sets each kind through
// its own call. The blocks stay untouched until Apply. It holds references to them, so they must
// outlive it, while the texts are its own copies.
class FieldSetter {
 public:
  FieldSetter(HeaderBlock& h, HeaderBlock& t) : h_(h), t_(t) {}

  void Int(int field, int value) {
    fields_.push_back(field);
    values_.push_back(value);
  }
  void Real(int field, float value) {
    real_fields_.push_back(field);
    reals_.push_back(value);
  }
  // Stores at most room bytes of text; true when it had to cut.
  bool Text(int field, std::string_view text, size_t room) {
    const std::string_view kept = FirstBytes(text, room);
    std::string s(kept);
    // A NUL becomes a blank, which keeps the byte count and the text behind it. Such a replacement
    // does not count as a cut.
    std::replace(s.begin(), s.end(), '\0', ' ');
    texts_.emplace_back(field, std::move(s));
    return kept.size() < text.size();
  }

  // Stops at the first call that reports a status, when earlier fields may already be in the
  // blocks; after false they must not be used as a finished record.
  bool Apply(std::string& reason) {
    int n = static_cast<int>(fields_.size()), status = 0;
    aptfui(&n, fields_.data(), h_.data(), values_.data(), &status);
    if (status != 0) {
      reason = "a header field refuses its value (status " + std::to_string(status) + ")";
      return false;
    }
    n = static_cast<int>(real_fields_.size());
    aptfur(&n, real_fields_.data(), h_.data(), reals_.data(), &status);
    if (status != 0) {
      reason = "a real header field refuses its value (status " + std::to_string(status) + ")";
      return false;
    }
    // Texts go one per call, so the reason can name the field at fault, which the two calls for
    // whole lists above cannot.
    for (auto& [field, text] : texts_) {
      int f = field, len = static_cast<int>(text.size());
      aptfuc(&f, h_.data(), t_.data(), text.c_str(), &len, &status);
      if (status != 0) {
        reason = "text field " + std::to_string(field) + " refuses its text (status " +
                 std::to_string(status) + ")";
        return false;
      }
    }
    return true;
  }

 private:
  HeaderBlock& h_;
  HeaderBlock& t_;
  std::vector<int> fields_, values_, real_fields_;
  std::vector<float> reals_;
  std::vector<std::pair<int, std::string>> texts_;
};

bool FitsWord(int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// crdbld fills a pair of words, node and label. Just the label is returned, since the node number
// is set through a field of its own.
int LabelOf(int64_t node, int64_t code) {
  int n = static_cast<int>(node), c = static_cast<int>(code), coord[2] = {0, 0};
  crdbld(&n, &c, coord);
  return coord[1];
}

// The direction code of a coordinate: 0 for no label; false for a label
// that names no main direction.
bool CodeOf(int node, int label, int64_t& code) {
  unsigned char bytes[4];
  std::memcpy(bytes, &label, 4);
  code = 0;
  if (std::all_of(bytes, bytes + 4, [](unsigned char b) { return b == ' ' || b == 0; })) {
    return true;
  }
  // The library gives the code and its sign apart: 3 with sign -1 becomes -3. When it finds no
  // direction, code keeps the 0 set above, so the caller can count the loss and go on.
  int coord[2] = {node < 0 ? 0 : node, label}, n = 0, c = 0, sign = 0;
  if (crdcod(coord, &n, &c, &sign) != 1) return false;
  code = int64_t{c} * sign;
  return true;
}

std::string TextOf(const HeaderBlock& header, const HeaderBlock& text, int field) {
  // The renderers may touch the words they convert: they get copies.
  HeaderBlock h = header, t = text;
  char buf[kTextRoom + 1] = {0};
  int f = field, nch = 0, status = 0;
  agtfuc(&f, h.data(), t.data(), &nch, buf, kTextRoom, &status);
  // A field that cannot be read gives the same empty text as one that holds nothing, so it does
  // not stop the export.
  if (status != 0 || nch <= 0) return {};
  // The renderer ends the text with a NUL in place of its trailing blanks.
  std::string s(buf, strnlen(buf, static_cast<size_t>(std::min(nch, kTextRoom))));
  return Blank(s) ? std::string() : s;
}

// The quantity name and SI unit of one data characteristic (its five
// words), as the library names them: the unit follows from the code and
// variant, and from the exponents for the general quantity.  Either text is
// empty where the code names none (code 0, and the unnamed codes); the
// general quantity (code 1) gets its unit but no name, "general" telling a
// reader nothing.
void NamedAxis(const int* characteristic, std::string& label, std::string& units) {
  constexpr int kGeneral = 1;
  label.clear();
  units.clear();
  if (characteristic[0] == 0) return;
  const char* name = kvrh_quantity_name(characteristic[0]);
  if (name != nullptr && characteristic[0] != kGeneral) label = name;
  // The unit of a characteristic is the ordinate unit of a header that
  // holds it alone, over no denominator.
  int32_t h[kHeaderWords] = {0};
  for (int w = 0; w < 5; ++w) h[kWordOrdinate - 1 + w] = characteristic[w];
  char buf[KVRH_TEXT_MAX] = {0};
  if (kvrh_axis_unit(h, KVRH_AXIS_Y, 0, buf, sizeof buf) == KVRH_OK) units = buf;
}

}  // namespace

// Asks for the size of a single value and multiplies in 64 bits, because the product can exceed an
// int: 3 words for each of 1,000,000,000 values make 3,000,000,000.
int64_t WordsOf(const HeaderBlock& header) {
  int type = header[kWordDataType - 1], spacing = header[kWordSpacing - 1], one = 1;
  const int64_t per_value = ifmsiz(&type, &spacing, &one);
  return per_value * header[kWordCount - 1];
}

// May rewrite d.words and d.spacing, so the caller must take the element data from d after this
// call, not before. The count and the words must agree on entry.
bool ToRecord(DataSet58& d, HeaderBlock& header, HeaderBlock& text,
              ImportChanges& changes, std::string& reason) {
  kvrfud(header.data(), text.data());
  const struct {
    const char* name;
    int64_t value;
  } words[] = {{"function identification", d.function_id},
               {"version", d.version},
               {"load case", d.load_case}};
  // Checked before the casts further down, which would silently store another number: 3000000000
  // would turn into -1294967296.
  for (const auto& w : words) {
    if (!FitsWord(w.value)) {
      reason = std::string("its ") + w.name + " " + std::to_string(w.value) +
               " does not fit a 32-bit header word";
      return false;
    }
  }
  bool even = d.spacing == kEven;
  // Written as a negation so that a NaN step also lands here.
  if (even && !(d.increment > 0)) {
    // A step that is not positive cannot stand for the abscissas: they are
    // stored one by one.
    const size_t k = static_cast<size_t>(OrdinateWords(d.ordinate_type));
    const size_t n = static_cast<size_t>(d.count);
    std::vector<float> words_with_x(n * (k + 1));
    // Three real values a, b, c with minimum 10 and increment -2 become 10, a, 8, b, 6, c. Each
    // abscissa is computed from its index, not by repeated adding, so rounding errors do not build
    // up.
    for (size_t i = 0; i < n; ++i) {
      words_with_x[i * (k + 1)] =
          static_cast<float>(d.minimum + static_cast<double>(i) * d.increment);
      for (size_t j = 0; j < k; ++j) words_with_x[i * (k + 1) + 1 + j] = d.words[i * k + j];
    }
    d.words = std::move(words_with_x);
    // The spacing must change together with the words, or the abscissas would be read as
    // ordinates.
    d.spacing = kUneven;
    even = false;
    ++changes.abscissas_added;
  }
  int64_t kind = d.function_type;
  if (kind < 0 || kind > kMaxFunctionKind) {
    kind = 0;
    ++changes.function_types;
  }
  FieldSetter set(header, text);
  set.Int(kFieldFunctionKind, static_cast<int>(kind));
  set.Int(kFieldFunctionId, static_cast<int>(d.function_id));
  set.Int(kFieldVersion, static_cast<int>(d.version));
  set.Int(kFieldLoadCase, static_cast<int>(d.load_case));
  set.Int(kFieldNode1, static_cast<int>(d.response_node));
  set.Int(kFieldLabel1, LabelOf(d.response_node, d.response_direction));
  set.Int(kFieldNode2, static_cast<int>(d.reference_node));
  set.Int(kFieldLabel2, LabelOf(d.reference_node, d.reference_direction));
  // The words are float32 whatever the data set held, so types 2 and 4 both become 2, and 5 and 6
  // both become 5.
  set.Int(kFieldDataType, OrdinateWords(d.ordinate_type) == 1 ? kRecordReal : kRecordComplex);
  set.Int(kFieldUffType, static_cast<int>(d.ordinate_type));
  set.Int(kFieldSpacing, even ? kRecordEven : kRecordUneven);
  set.Int(kFieldCount, static_cast<int>(d.count));
  for (size_t a = 0; a < 4; ++a) {
    const Axis& x = d.axes[a];
    int64_t code = x.data_type;
    if (!CharacteristicCode(code)) {
      code = 0;
      ++changes.characteristics;
    }
    // The ordinate follows the response direction and the denominator the reference direction; the
    // abscissa and z axis are never marked. A response direction of 5, for example, puts 1 into
    // field 752.
    const bool rotational = (a == 1 && IsRotation(d.response_direction)) ||
                            (a == 2 && IsRotation(d.reference_direction));
    const int base = kFieldCharacteristic[a];
    set.Int(base, static_cast<int>(code));
    set.Int(base + 1, rotational ? 1 : 0);
    set.Int(base + 2, static_cast<int>(x.length));
    set.Int(base + 3, static_cast<int>(x.force));
    set.Int(base + 4, static_cast<int>(x.temperature));
  }
  set.Real(kFieldStart, static_cast<float>(d.minimum));
  set.Real(kFieldStep, static_cast<float>(d.increment));
  set.Real(kFieldZValue, static_cast<float>(d.z_value));
  for (size_t i = 0; i < 5; ++i) {
    const std::string_view line = Meaning(d.id[i]);
    if (set.Text(kFieldIdLine[i], line, kIdColumns)) ++changes.texts_cut;
    // Counts a third line with something in columns 61 to 80; the line itself is still stored. The
    // size test has to come first, because substr throws when its start lies beyond the end.
    if (i == 2 && line.size() > kWriteDateFrom &&
        !Blank(line.substr(kWriteDateFrom, 20))) {
      ++changes.write_dates;
    }
  }
  const struct {
    int field;
    const std::string* text;
    size_t room;
  } texts[] = {{kFieldResponseEntity, &d.response_entity, 16},
               {kFieldReferenceEntity, &d.reference_entity, 8},
               {kFieldAbscissaLabel, &d.axes[0].label, 20},
               {kFieldAbscissaUnits, &d.axes[0].units, 20},
               {kFieldOrdinateLabel, &d.axes[1].label, 20},
               {kFieldOrdinateUnits, &d.axes[1].units, 20},
               {kFieldDenominatorUnits, &d.axes[2].units, 8}};
  for (const auto& t : texts) {
    if (set.Text(t.field, Meaning(*t.text), t.room)) ++changes.texts_cut;
  }
  // These three texts are not stored. A blank text or NONE loses nothing and is not counted.
  for (const std::string* dropped : {&d.axes[2].label, &d.axes[3].label, &d.axes[3].units}) {
    if (!Meaning(*dropped).empty()) ++changes.labels_dropped;
  }
  // The counts in changes have already gone up by now, even if Apply refuses the record.
  return set.Apply(reason);
}

bool FromRecord(const HeaderBlock& header, const HeaderBlock& text,
                NumberForm form, DataSet58& d, ExportChanges& changes,
                std::string& reason) {
  HeaderBlock h = header;
  std::vector<int> fields = {kFieldFunctionKind, kFieldFunctionId, kFieldVersion,
                             kFieldLoadCase, kFieldNode1, kFieldNode2,
                             kFieldDataType, kFieldSpacing, kFieldCount};
  for (int base : kFieldCharacteristic) {
    for (int k = 0; k < 5; ++k) fields.push_back(base + k);
  }
  std::vector<int> v(fields.size(), 0);
  int n = static_cast<int>(fields.size()), status = 0;
  agtfui(&n, fields.data(), h.data(), v.data(), &status);
  if (status != 0) {
    reason = "its header fields cannot be read (status " + std::to_string(status) + ")";
    return false;
  }
  d.function_type = v[0];
  d.function_id = v[1];
  d.version = v[2];
  d.load_case = v[3];
  d.response_node = v[4];
  d.reference_node = v[5];
  const int type = v[6], spacing = v[7];
  d.count = v[8];
  if (type == kRecordComplexPair) {
    reason = "its data type 7 has no form in a data set 58";
    return false;
  }
  if (type != kRecordReal && type != kRecordComplex) {
    reason = "its data type " + std::to_string(type) + " is none of 2, 5 and 7";
    return false;
  }
  const bool dbl = form == NumberForm::kDouble;
  d.ordinate_type = type == kRecordReal ? (dbl ? kRealDouble : kRealSingle)
                                        : (dbl ? kComplexDouble : kComplexSingle);
  if (spacing != kRecordEven && spacing != kRecordUneven && spacing != kRecordUnevenStored) {
    reason = "its spacing code " + std::to_string(spacing) + " is none of 0, 1 and 2";
    return false;
  }
  d.spacing = spacing == kRecordEven ? kEven : kUneven;
  if (d.count < 1) {
    reason = "its number of values " + std::to_string(d.count) + " is not positive";
    return false;
  }
  if (d.response_node < 0 || d.reference_node < 0) {
    reason = "a node number is negative";
    return false;
  }
  if (!CodeOf(v[4], header[kWordLabel1 - 1], d.response_direction)) ++changes.directions;
  if (!CodeOf(v[5], header[kWordLabel2 - 1], d.reference_direction)) ++changes.directions;
  for (size_t a = 0; a < 4; ++a) {
    const int* c = &v[9 + 5 * a];
    d.axes[a].data_type = c[0];  // c[1], the variant, goes: the direction carries it
    d.axes[a].length = c[2];
    d.axes[a].force = c[3];
    d.axes[a].temperature = c[4];
  }
  int rf[3] = {kFieldStart, kFieldStep, kFieldZValue};
  float r[3] = {0, 0, 0};
  n = 3;
  agtfur(&n, rf, h.data(), r, &status);
  if (status != 0) {
    reason = "its real header fields cannot be read (status " + std::to_string(status) + ")";
    return false;
  }
  const bool even = d.spacing == kEven;
  d.minimum = even ? r[0] : 0.0;
  d.increment = even ? r[1] : 0.0;
  d.z_value = r[2];
  for (size_t i = 0; i < 5; ++i) {
    d.id[i] = TextOf(header, text, kFieldIdLine[i]);
    // Written as it is, such a line would end the data set for every reader.
    if (IsDelimiter(d.id[i])) {
      reason = "its text line " + std::to_string(i + 1) + " (field " +
               std::to_string(kFieldIdLine[i]) + ") would read as the delimiter -1";
      return false;
    }
  }
  d.response_entity = TextOf(header, text, kFieldResponseEntity);
  if (CharacterCount(d.response_entity) > 10) {
    d.response_entity = std::string(FirstCharacters(d.response_entity, 10));
    ++changes.texts_cut;
  }
  d.reference_entity = TextOf(header, text, kFieldReferenceEntity);
  d.axes[0].label = TextOf(header, text, kFieldAbscissaLabel);
  d.axes[0].units = TextOf(header, text, kFieldAbscissaUnits);
  d.axes[1].label = TextOf(header, text, kFieldOrdinateLabel);
  d.axes[1].units = TextOf(header, text, kFieldOrdinateUnits);
  d.axes[2].label.clear();
  d.axes[2].units = TextOf(header, text, kFieldDenominatorUnits);
  d.axes[3].label.clear();
  d.axes[3].units.clear();
  // A record whose quantities are known but whose label texts were never
  // set still tells a reader what its axes are: the labels and units that
  // its codes name stand where its own texts are empty.  The denominator
  // has a unit text only, and the z axis none, so that a file written here
  // reads back without dropped texts.
  for (size_t a = 0; a < 3; ++a) {
    std::string label, units;
    NamedAxis(&v[9 + 5 * a], label, units);
    if (a < 2 && d.axes[a].label.empty()) d.axes[a].label = label;
    if (d.axes[a].units.empty()) d.axes[a].units = units;
  }
  return true;
}

}  // namespace kvr::uff
