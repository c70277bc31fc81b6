#include "quantities.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "kvrlib.h"

namespace kvr::tool {
namespace {

constexpr int kFieldFirstCharacteristic = 701;
constexpr int kCharacteristicStride = 50;

constexpr const char* kFunctionKinds[] = {
    "general",
    "time response",
    "auto spectrum",
    "cross spectrum",
    "frequency response function",
    "transmissibility",
    "coherence",
    "auto correlation",
    "cross correlation",
    "power spectral density",
    "energy spectral density",
    "probability density function",
    "spectrum",
    "cumulative frequency distribution",
    "peaks valley",
    "stress/cycles",
    "strain/cycles",
    "orbit",
    "mode indicator function",
    "force pattern",
    "partial power",
    "partial coherence",
    "eigenvalue",
    "eigenvector",
    "shock response spectrum",
    "finite impulse response filter",
    "multiple coherence",
    "order function",
    "phase compensation",
};

// Quantity codes 0 to 23; "" where a code names nothing.
constexpr const char* kQuantities[] = {
    "",          "general",           "stress",          "strain",
    "",          "temperature",       "heat flux",       "",
    "displacement", "reaction force", "",                "velocity",
    "acceleration", "excitation force", "",              "pressure",
    "mass",      "time",              "frequency",       "rpm",
    "order",     "sound pressure",    "sound intensity", "sound power",
};

constexpr int kGeneral = 1;
constexpr int kVelocity = 11;
constexpr int kAcceleration = 12;
constexpr int kMass = 16;
constexpr int kTime = 17;
constexpr int kFrequency = 18;
constexpr int kRpm = 19;
constexpr int kSoundIntensity = 22;
constexpr int kSoundPower = 23;

std::string Superscript(int power) {
  static constexpr const char* kDigits[] = {"⁰", "¹", "²", "³", "⁴",
                                            "⁵", "⁶", "⁷", "⁸", "⁹"};
  if (power == 1) return "";
  std::string s = power < 0 ? "⁻" : "";
  for (char d : std::to_string(std::abs(power))) s.append(kDigits[d - '0']);
  return s;
}

// Base units and their powers as "m/s²" or "N·m": the positive powers
// first, the negative ones after one slash, in parentheses when several.
std::string Compose(const std::vector<std::pair<const char*, int>>& powers) {
  std::vector<std::string> up, down;
  for (const auto& [unit, power] : powers) {
    if (power > 0) up.push_back(fmt::format("{}{}", unit, Superscript(power)));
    if (power < 0) down.push_back(fmt::format("{}{}", unit, Superscript(-power)));
  }
  auto join = [](const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) {
      if (!s.empty()) s.append("·");
      s.append(p);
    }
    return s;
  };
  if (down.empty()) return join(up);
  const std::string below =
      down.size() > 1 ? fmt::format("({})", join(down)) : join(down);
  return fmt::format("{}/{}", up.empty() ? "1" : join(up), below);
}

}  // namespace

std::string FunctionKindName(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kFunctionKinds))) return "";
  return kFunctionKinds[code];
}

std::string QuantityName(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kQuantities))) return "";
  return kQuantities[code];
}

Characteristic CharacteristicOf(const RecordHeader& h, int k) {
  Characteristic c{};
  const int first = kFieldFirstCharacteristic + (k - 1) * kCharacteristicStride;
  for (int w = 0; w < 5; ++w) IntField(h, first + w, c[static_cast<size_t>(w)]);
  return c;
}

std::string UnitText(const Characteristic& c) {
  const int code = c[0];
  int variant = c[1];
  const bool squared = variant >= 2;
  const int times = squared ? 2 : 1;
  if (code <= 0) return "";
  if (code == kTime) return Compose({{"s", times}});
  if (code == kFrequency) return Compose({{"Hz", times}});
  if (code == kRpm) return squared ? "rpm²" : "rpm";
  if (code == kMass) return Compose({{"kg", times}});
  int e[3] = {0, 0, 0};
  if (code == kGeneral) {
    e[0] = c[2];
    e[1] = c[3];
    e[2] = c[4];
  } else {
    int type = code;
    ungexp(&type, &variant, e);
  }
  const bool rotational = code != kGeneral && (variant == 1 || variant == 3);
  int seconds = 0;
  if (code == kVelocity) seconds = -1;
  if (code == kAcceleration) seconds = -2;
  if (code == kSoundIntensity || code == kSoundPower) {
    // Force times length per second is a watt.
    return Compose({{"W", times}, {"m", e[0] - times}, {"K", e[2]}});
  }
  std::vector<std::pair<const char*, int>> powers = {
      {"N", e[1]}, {"m", e[0]}, {"K", e[2]}, {"s", seconds * times}};
  if (rotational && e[0] == 0 && e[1] == 0 && e[2] == 0) {
    powers.insert(powers.begin(), {"rad", times});
  }
  return Compose(powers);
}

std::string AxisMeaning::Label(const std::string& fallback) const {
  if (quantity.empty()) return unit.empty() ? fallback : fmt::format("{} ({})", fallback, unit);
  return unit.empty() ? quantity : fmt::format("{} ({})", quantity, unit);
}

AxisMeaning AbscissaOf(const RecordHeader& h) {
  const Characteristic c = CharacteristicOf(h, 1);
  return AxisMeaning{QuantityName(c[0]), UnitText(c)};
}

AxisMeaning OrdinateOf(const RecordHeader& h) {
  const Characteristic num = CharacteristicOf(h, 2);
  const Characteristic den = CharacteristicOf(h, 3);
  AxisMeaning m{QuantityName(num[0]), UnitText(num)};
  if (den[0] > 0) {
    const std::string dq = QuantityName(den[0]);
    const std::string du = UnitText(den);
    m.quantity = fmt::format("{} / {}", m.quantity.empty() ? "?" : m.quantity,
                             dq.empty() ? "?" : dq);
    if (!du.empty()) m.unit = fmt::format("{}/{}", m.unit.empty() ? "1" : m.unit, du);
  }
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

bool IsSpectrumKind(int code) {
  switch (code) {
    case 2: case 3: case 4: case 5: case 9: case 10: case 12: case 18:
      return true;
    default:
      return false;
  }
}

}  // namespace kvr::tool
