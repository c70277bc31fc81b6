#include "exchange/units.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kvrh.h"
#include "kvrlib.h"

namespace kvr::uff {
namespace {

constexpr int kAxes = 4;  // records 8 to 11
constexpr int kWordOrdinate = 20;  // characteristic 2 in a numeric header
constexpr int kHeaderWordCount = 128;
constexpr std::string_view kMarker = "units: ";
// A scale beyond these cannot be a unit conversion's: it would carry any
// measured value out of the float32 range.
constexpr double kSmallestScale = 1e-30;
constexpr double kLargestScale = 1e30;

bool IsRotation(int64_t code) { return code >= 4 || code <= -4; }

bool FitsInt(int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// The unit exponents that govern axis a: those the specific data type
// implies, or the file's own for the general type, the unknown type and
// types the library's table does not know.
void Exponents(const DataSet58& d, size_t a, int64_t e[3]) {
  const Axis& x = d.axes[a];
  e[0] = x.length;
  e[1] = x.force;
  e[2] = x.temperature;
  if (x.data_type == 0 || !FitsInt(x.data_type)) return;
  int type = static_cast<int>(x.data_type);
  int variant = (a == 1 && IsRotation(d.response_direction)) ||
                        (a == 2 && IsRotation(d.reference_direction))
                    ? 1
                    : 0;
  int exps[3] = {FitsInt(e[0]) ? static_cast<int>(e[0]) : 0,
                 FitsInt(e[1]) ? static_cast<int>(e[1]) : 0,
                 FitsInt(e[2]) ? static_cast<int>(e[2]) : 0};
  const int before[3] = {exps[0], exps[1], exps[2]};
  ungexp(&type, &variant, exps);
  // A type that the table left alone keeps the file's (possibly wide)
  // exponents.
  if (exps[0] == before[0] && exps[1] == before[1] && exps[2] == before[2]) return;
  for (int i = 0; i < 3; ++i) e[i] = exps[i];
}

// The SI unit of axis a with the given exponents (ASCII or not); "" where
// its type names none.
std::string SiUnit(const DataSet58& d, size_t a, const int64_t e[3], int flags) {
  int32_t h[kHeaderWordCount] = {0};
  const bool rotational = (a == 1 && IsRotation(d.response_direction)) ||
                          (a == 2 && IsRotation(d.reference_direction));
  if (!FitsInt(d.axes[a].data_type)) return "";
  h[kWordOrdinate - 1] = static_cast<int32_t>(d.axes[a].data_type == 0 ? 1 : d.axes[a].data_type);
  h[kWordOrdinate] = rotational ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    if (!FitsInt(e[i])) return "";
    h[kWordOrdinate + 1 + i] = static_cast<int32_t>(e[i]);
  }
  char buf[KVRH_TEXT_MAX] = {0};
  if (kvrh_axis_unit(h, KVRH_AXIS_Y, flags, buf, sizeof buf) != KVRH_OK) return "";
  return buf;
}

// A unit text reduced to what tells units apart: no blanks, parentheses
// or power signs, superscripts (UTF-8 or Latin-1) as digits, every
// product sign as "*".
std::string Normal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '(' || c == ')' || c == '^' || c == '\t') continue;
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n == 0xB2 || n == 0xB3 || n == 0xB7) {
        out += n == 0xB2 ? '2' : n == 0xB3 ? '3' : '*';
        ++i;
        continue;
      }
    }
    if (c == 0xB2) { out += '2'; continue; }
    if (c == 0xB3) { out += '3'; continue; }
    if (c == 0xB7 || c == '.') { out += '*'; continue; }
    if (c == '*' && i + 1 < s.size() && s[i + 1] == '*') continue;
    out += static_cast<char>(c);
  }
  return out;
}

// The SI unit text with its length and force units replaced by the
// system's: "m/s^2" in MM is "mm/s^2".  "" for a system without names.
std::string InSystem(const std::string& si_ascii, const Units164& u) {
  const std::string_view length = LengthName(u.code), force = ForceName(u.code);
  if (length.empty() || force.empty()) return "";
  std::string out;
  for (size_t i = 0; i < si_ascii.size();) {
    if (!std::isalpha(static_cast<unsigned char>(si_ascii[i]))) {
      out += si_ascii[i++];
      continue;
    }
    size_t j = i;
    while (j < si_ascii.size() && std::isalpha(static_cast<unsigned char>(si_ascii[j]))) ++j;
    const std::string_view word(si_ascii.data() + i, j - i);
    out += word == "m" ? length : word == "N" ? force : word;
    i = j;
  }
  return out;
}

// A UTF-8 text as the Latin-1 bytes a record's texts are kept in, where
// every character has one ("m/s²" and "N·m" do); otherwise as it is.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const auto n = static_cast<unsigned char>(utf8[++i]);
      out += static_cast<char>(((c & 0x03) << 6) | (n & 0x3F));
    } else {
      return utf8;
    }
  }
  return out;
}

bool Labelled(std::string_view units) { return !units.empty() && units != "NONE"; }

}  // namespace

bool PlanToSi(DataSet58& d, const Units164& u, UnitOutcome& out, double& x_factor,
              double& y_factor, std::string& reason) {
  out = UnitOutcome{};
  x_factor = y_factor = 1;
  if (IsSi(u)) return true;
  double scale[kAxes];
  bool convert[kAxes];
  std::string si[kAxes];
  static const char* const kNames[kAxes] = {"abscissa", "ordinate", "ordinate denominator",
                                            "z axis"};
  for (size_t a = 0; a < kAxes; ++a) {
    int64_t e[3];
    Exponents(d, a, e);
    const double s = std::pow(u.length, static_cast<double>(e[0])) *
                     std::pow(u.force, static_cast<double>(e[1])) *
                     std::pow(u.temperature, static_cast<double>(e[2]));
    if (!(s >= kSmallestScale && s <= kLargestScale)) {
      reason = std::string("its ") + kNames[a] + "'s unit exponents " + std::to_string(e[0]) +
               " " + std::to_string(e[1]) + " " + std::to_string(e[2]) +
               " with the file's factors give no conversion to SI";
      return false;
    }
    scale[a] = s;
    convert[a] = false;
    if (s == 1) continue;
    const std::string& label = d.axes[a].units;
    const std::string ascii = SiUnit(d, a, e, KVRH_ASCII);
    const std::string mine = InSystem(ascii, u);
    if (!Labelled(label) || (!mine.empty() && Normal(label) == Normal(mine))) {
      convert[a] = true;
      si[a] = Latin1(SiUnit(d, a, e, 0));
    } else {
      ++out.labels_kept;
    }
  }
  // The ordinate's numerator label may name the whole quotient
  // ("mm/s^2/mN"): numerator and denominator then go together.
  if (!convert[1] && scale[1] != 1 && d.axes[2].data_type != 0) {
    int64_t e1[3], e2[3];
    Exponents(d, 1, e1);
    Exponents(d, 2, e2);
    const std::string whole = InSystem(SiUnit(d, 1, e1, KVRH_ASCII), u) + "/" +
                              InSystem(SiUnit(d, 2, e2, KVRH_ASCII), u);
    if (whole.size() > 1 && Normal(d.axes[1].units) == Normal(whole)) {
      --out.labels_kept;
      convert[1] = true;
      si[1] = Latin1(SiUnit(d, 1, e1, 0));
      if (scale[2] != 1 && !convert[2]) {
        --out.labels_kept;
        convert[2] = true;
        si[2] = Latin1(SiUnit(d, 2, e2, 0));
      }
    }
  }
  const double x = convert[0] ? 1 / scale[0] : 1;
  const double y = (convert[1] ? 1 / scale[1] : 1) * (convert[2] ? scale[2] : 1);
  const double z = convert[3] ? 1 / scale[3] : 1;
  for (size_t a = 0; a < kAxes; ++a) {
    if (convert[a]) {
      d.axes[a].units = si[a];
      out.converted = true;
    }
  }
  if (!out.converted) return true;
  x_factor = x;
  y_factor = y;
  d.minimum *= x;
  d.increment *= x;
  d.z_value *= z;
  return true;
}

std::string UnitsLine(const Units164& u) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.*s %.17g %.17g %.17g %.17g",
                static_cast<int>(SystemName(u.code).size()), SystemName(u.code).data(),
                u.length, u.force, u.temperature, u.temperature_offset);
  return std::string(kMarker) + buf;
}

std::optional<Units164> UnitsOfText(std::string_view text) {
  const size_t at = text.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string rest(text.substr(at + kMarker.size()));
  char name[8] = {0};
  Units164 u;
  if (std::sscanf(rest.c_str(), "%7s %lf %lf %lf %lf", name, &u.length, &u.force,
                  &u.temperature, &u.temperature_offset) != 5) {
    return std::nullopt;
  }
  u.code = 0;
  for (int64_t c = 1; c <= 10; ++c) {
    if (SystemName(c) == name) u.code = c;
  }
  if (u.code == 0) return std::nullopt;
  for (double f : {u.length, u.force, u.temperature}) {
    if (!(f > 0) || !std::isfinite(f)) return std::nullopt;
  }
  u.description = name;
  return u;
}

std::string WithoutUnitsLine(std::string_view text) {
  const size_t at = text.rfind(kMarker);
  std::string_view t = at == std::string_view::npos ? text : text.substr(0, at);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.remove_suffix(1);
  return std::string(t);
}

std::string SystemDescription(const Units164& u) {
  const std::string name(SystemName(u.code));
  const std::string_view length = LengthName(u.code), force = ForceName(u.code);
  if (length.empty()) return name.empty() ? "user-defined units" : name;
  return name + " (" + std::string(length) + ", " + std::string(force) + ")";
}

}  // namespace kvr::uff
