#include "quantities.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "kvrh.h"

namespace kvr::tool {
namespace {

constexpr int kFieldFirstCharacteristic = 701;
constexpr int kCharacteristicStride = 50;
constexpr size_t kOrdinateWord = 20;  // characteristic 2 starts at word 20
constexpr int kUnknownQuantity = 0;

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
  const Characteristic c = CharacteristicOf(h, 1);
  if (c[0] == kUnknownQuantity) return {};
  return AxisMeaning{QuantityName(c[0]), AxisUnit(h, KVRH_AXIS_X)};
}

AxisMeaning OrdinateOf(const RecordHeader& h) {
  if (CharacteristicOf(h, 2)[0] == kUnknownQuantity &&
      CharacteristicOf(h, 3)[0] == kUnknownQuantity) {
    return {};
  }
  // An unnamed code is written "quantity 24" (and reported as unknown).
  std::array<char, KVRH_TEXT_MAX> name{};
  kvrh_axis_name(h.numeric.data(), KVRH_AXIS_Y, name.data(), name.size());
  return AxisMeaning{name.data(), AxisUnit(h, KVRH_AXIS_Y)};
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
