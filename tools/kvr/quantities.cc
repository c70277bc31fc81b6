#include "quantities.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "kvrh.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

constexpr int kFieldFirstCharacteristic = 701;
constexpr int kCharacteristicStride = 50;
constexpr size_t kOrdinateWord = 20;  // characteristic 2 starts at word 20
constexpr int kUnknownQuantity = 0;
constexpr int kGeneralQuantity = 1;

// The record's own axis labels and unit texts, kept beside the codes.
constexpr int kFieldAbscissaLabel = 2018;
constexpr int kFieldAbscissaUnit = 2019;
constexpr int kFieldOrdinateLabel = 2025;
constexpr int kFieldOrdinateUnit = 2026;
constexpr int kFieldDenominatorUnit = 2039;

// A label or unit text of the record as UTF-8; "" for a blank one or NONE,
// the exchange format's word for an unused text.
std::string LabelText(const RecordHeader& h, int field) {
  std::string text;
  int status = 0;
  if (!TextField(h, field, text, status) || text == "NONE") return "";
  return Printable(text);
}

std::string Text(const char* text) { return text == nullptr ? "" : text; }

// A text the library writes into a buffer; "" unless it reports success.
template <typename Call>
std::string Filled(Call call) {
  std::array<char, KVRH_TEXT_MAX> buf{};
  return call(buf.data(), buf.size()) == KVRH_OK ? std::string(buf.data()) : "";
}

std::string AxisUnit(const RecordHeader& h, int axis) {
  return Filled([&](char* buf, size_t cap) {
    return kvrh_axis_unit(h.numeric.data(), axis, 0, buf, cap);
  });
}

// A unit as a divisor: in parentheses when it is a product or quotient.
std::string Divisor(const std::string& unit) {
  const bool compound = unit.find('/') != std::string::npos ||
                        unit.find("\u00b7") != std::string::npos;
  return compound ? fmt::format("({})", unit) : unit;
}

}  // namespace

std::string StatedUnit(const RecordHeader& h, int k) {
  switch (k) {
    case 1: return LabelText(h, kFieldAbscissaUnit);
    case 2: return LabelText(h, kFieldOrdinateUnit);
    case 3: return LabelText(h, kFieldDenominatorUnit);
    default: return "";
  }
}

std::string CharacteristicUnit(const RecordHeader& h, int k) {
  const std::string stated = StatedUnit(h, k);
  return stated.empty() ? UnitText(CharacteristicOf(h, k)) : stated;
}

namespace {

// The ordinate unit with the record's unit texts in place of the codes'
// units they state: the numerator's text (or its code's unit), over the
// denominator's text (or its code's unit) when the denominator has a code
// or a text.  "" when the record states neither.
std::string StatedOrdinateUnit(const RecordHeader& h) {
  const std::string num = StatedUnit(h, 2), den = StatedUnit(h, 3);
  if (num.empty() && den.empty()) return "";
  const std::string top = num.empty() ? UnitText(CharacteristicOf(h, 2)) : num;
  const bool has_denominator = !den.empty() || CharacteristicOf(h, 3)[0] != kUnknownQuantity;
  if (!has_denominator) return top;
  const std::string below = den.empty() ? UnitText(CharacteristicOf(h, 3)) : den;
  if (below.empty()) return top;
  return fmt::format("{}/{}", top.empty() ? "1" : top, Divisor(below));
}

}  // namespace

std::string FunctionKindName(int code) { return Text(kvrh_function_name(code)); }

std::string QuantityName(int code) { return Text(kvrh_quantity_name(code)); }

Characteristic CharacteristicOf(const RecordHeader& h, int k) {
  Characteristic c{};
  const int first = kFieldFirstCharacteristic + (k - 1) * kCharacteristicStride;
  for (int w = 0; w < 5; ++w) IntField(h, first + w, c[static_cast<size_t>(w)]);
  return c;
}

std::string UnitText(const Characteristic& c) {
  // The unit of one characteristic is the ordinate unit of a header that
  // holds it alone.
  RecordHeader h;
  for (size_t w = 0; w < c.size(); ++w) h.numeric[kOrdinateWord - 1 + w] = c[w];
  return AxisUnit(h, KVRH_AXIS_Y);
}

std::string AxisMeaning::Label(const std::string& fallback) const {
  if (quantity.empty()) return unit.empty() ? fallback : fmt::format("{} ({})", fallback, unit);
  return unit.empty() ? quantity : fmt::format("{} ({})", quantity, unit);
}

AxisMeaning AbscissaOf(const RecordHeader& h) {
  const int code = CharacteristicOf(h, 1)[0];
  AxisMeaning m;
  if (code != kUnknownQuantity) m = {QuantityName(code), AxisUnit(h, KVRH_AXIS_X)};
  if (code == kUnknownQuantity || code == kGeneralQuantity) {
    const std::string label = LabelText(h, kFieldAbscissaLabel);
    if (!label.empty()) m.quantity = label;
  }
  // The unit the record states is the one its values are in; the code's
  // SI unit only stands in for a missing one.
  const std::string stated = LabelText(h, kFieldAbscissaUnit);
  if (!stated.empty()) m.unit = stated;
  return m;
}

AxisMeaning OrdinateOf(const RecordHeader& h) {
  const int num = CharacteristicOf(h, 2)[0], den = CharacteristicOf(h, 3)[0];
  AxisMeaning m;
  if (num != kUnknownQuantity || den != kUnknownQuantity) {
    // An unnamed code is written "quantity 24" (and reported as unknown).
    std::array<char, KVRH_TEXT_MAX> name{};
    kvrh_axis_name(h.numeric.data(), KVRH_AXIS_Y, name.data(), name.size());
    m = {name.data(), AxisUnit(h, KVRH_AXIS_Y)};
  }
  if ((num == kUnknownQuantity || num == kGeneralQuantity) && den == kUnknownQuantity) {
    const std::string label = LabelText(h, kFieldOrdinateLabel);
    if (!label.empty()) m.quantity = label;
  }
  const std::string stated = StatedOrdinateUnit(h);
  if (!stated.empty()) m.unit = stated;
  return m;
}

std::string DataTypeName(int type) {
  switch (type) {
    case 2: case 4: return "real";
    case 5: case 6: return "complex";
    case 7: case 8: return "two reals";
    default: return "";
  }
}

std::string SpacingName(int code) {
  switch (code) {
    case 0: case 2: return "uneven, each value with its x";
    case 1: return "evenly spaced";
    default: return "";
  }
}

}  // namespace kvr::tool
