// Names and units of what a record measures, for C hosts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "api/guard.h"
#include "kvrh.h"
#include "measure/quantities.h"
#include "records/layout.h"

namespace kvr::api {
namespace {

// Turns the numeric codes of a record header into names and unit texts for a C caller. The axis
// calls pick the characteristic words of one axis with AxisOf, build a std::string from them, and
// hand it to CopyOut, which fills the caller's buffer and settles the status. Calls that build
// strings run inside Guarded, as these may allocate; the two plain name lookups return a pointer
// directly. Nothing is kept between calls.
UnitStyle StyleOf(int flags) {
  return (flags & KVRH_ASCII) != 0 ? UnitStyle::kAscii : UnitStyle::kUtf8;
}

// Copies text with its NUL into buf when it fits; otherwise leaves "" (when
// there is room for the NUL) and reports KVRH_TOO_SMALL.
int CopyOut(const std::string& text, char* buf, size_t cap) {
  // NULL with capacity 0 is answered like a buffer that is too short; NULL with a capacity above 0
  // is an argument error.
  if (buf == nullptr) return cap == 0 ? KVRH_TOO_SMALL : KVRH_NULL_ARGUMENT;
  // The NUL needs a byte too: a text of 3 characters is refused at cap 3 and fits at cap 4.
  if (text.size() >= cap) {
    if (cap > 0) buf[0] = '\0';
    return KVRH_TOO_SMALL;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return KVRH_OK;
}

// Copies text as CopyOut does; a successful copy reports `status`.
int CopyOut(const std::string& text, char* buf, size_t cap, int status) {
  const int copied = CopyOut(text, buf, cap);
  // A failed copy outranks the given status, so an unknown code with a short buffer reports
  // KVRH_TOO_SMALL.
  return copied == KVRH_OK ? status : copied;
}

// Word numbers count from 1, so word 1 is header[0]. The result points into the caller's header,
// which must outlive it and reach that far, as no length is checked.
const int* Characteristic(const int32_t* header, int first_word) {
  static_assert(sizeof(int32_t) == sizeof(int));
  return reinterpret_cast<const int*>(header) + (first_word - 1);
}

constexpr int kNoCode = 0;

struct Axis {
  const int* numerator = nullptr;
  const int* denominator = nullptr;  // nullptr: the axis is one quantity
};

// Only the Y axis gets a denominator. For an unknown axis, out stays as it was.
bool AxisOf(const int32_t* header, int axis, Axis* out) {
  switch (axis) {
    case KVRH_AXIS_X:
      *out = {Characteristic(header, kRecCharacteristic1), nullptr};
      return true;
    case KVRH_AXIS_Y:
      *out = {Characteristic(header, kRecCharacteristic2),
              Characteristic(header, kRecCharacteristic3)};
      return true;
    case KVRH_AXIS_Z:
      *out = {Characteristic(header, kRecCharacteristic4), nullptr};
      return true;
    default:
      return false;
  }
}

bool Divides(const Axis& a) {
  return a.denominator != nullptr && a.denominator[0] != kNoCode;
}

// The unit of one characteristic; false when its quantity has none.
bool UnitOf(const int* characteristic, UnitStyle style, std::string* out) {
  const Dimension d = CharacteristicDimension(characteristic);
  *out = UnitText(d, style);
  return HasUnit(d.quantity);
}

// Clears *known for a code without a name but never sets it, so callers start with true and can
// gather several names in one flag. An unnamed code 999 would give "quantity 999".
std::string NameOf(int code, bool* known) {
  const char* name = QuantityName(code);
  if (name != nullptr) return name;
  *known = false;
  std::string text("quantity ");
  text.append(std::to_string(code));
  return text;
}

int UnitTextOut(const Dimension& d, int flags, char* buf, size_t cap) {
  return CopyOut(UnitText(d, StyleOf(flags)), buf, cap,
                 HasUnit(d.quantity) ? KVRH_OK : KVRH_UNKNOWN_CODE);
}

int AxisUnitOut(const int32_t* header, int axis, int flags, char* buf,
                size_t cap) {
  if (header == nullptr) return KVRH_NULL_ARGUMENT;
  Axis a;
  if (!AxisOf(header, axis, &a)) return CopyOut("", buf, cap, KVRH_UNKNOWN_CODE);
  const UnitStyle style = StyleOf(flags);
  std::string top, bottom;
  bool known = UnitOf(a.numerator, style, &top);
  if (Divides(a)) known = UnitOf(a.denominator, style, &bottom) && known;
  // One half without a unit drops the whole ratio, whereas AxisNameOut still delivers its text
  // beside KVRH_UNKNOWN_CODE.
  if (!known) return CopyOut("", buf, cap, KVRH_UNKNOWN_CODE);
  return CopyOut(RatioUnitText(top, bottom), buf, cap);
}

int AxisNameOut(const int32_t* header, int axis, char* buf, size_t cap) {
  if (header == nullptr) return KVRH_NULL_ARGUMENT;
  Axis a;
  if (!AxisOf(header, axis, &a)) return CopyOut("", buf, cap, KVRH_UNKNOWN_CODE);
  bool known = true;
  std::string name = NameOf(a.numerator[0], &known);
  if (Divides(a)) {
    name.append(" / ");
    name.append(NameOf(a.denominator[0], &known));
  }
  return CopyOut(name, buf, cap, known ? KVRH_OK : KVRH_UNKNOWN_CODE);
}

}  // namespace
}  // namespace kvr::api

extern "C" {

// Returns NULL for a code without a name, the case NameOf replaces with a text.
const char* kvrh_quantity_name(int code) { return kvr::QuantityName(code); }

const char* kvrh_function_name(int code) { return kvr::FunctionName(code); }

int kvrh_unit_text(int length_exp, int force_exp, int temperature_exp,
                   int quantity, int flags, char* buf, size_t cap) {
  kvr::Dimension d;
  d.quantity = quantity;
  d.length = length_exp;
  d.force = force_exp;
  d.temperature = temperature_exp;
  return kvr::api::Guarded(
      [&] { return kvr::api::UnitTextOut(d, flags, buf, cap); });
}

int kvrh_axis_unit(const int32_t* header, int axis, int flags, char* buf,
                   size_t cap) {
  return kvr::api::Guarded(
      [&] { return kvr::api::AxisUnitOut(header, axis, flags, buf, cap); });
}

int kvrh_axis_name(const int32_t* header, int axis, char* buf, size_t cap) {
  return kvr::api::Guarded(
      [&] { return kvr::api::AxisNameOut(header, axis, buf, cap); });
}

}  // extern "C"
