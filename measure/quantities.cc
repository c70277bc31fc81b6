// Names of quantity codes and function kinds, and unit texts.
#include "measure/quantities.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "format/words.h"
#include "measure/exponents.h"

namespace kvr {
namespace {

// Names quantity and function codes and writes SI unit texts. CharacteristicDimension turns the
// raw words of a characteristic into a Dimension, UnitText adds the power of time from the
// quantity table and spells out the factors, and RatioUnitText joins two finished texts. The
// constant tables are indexed directly by code, so the position of an entry is its meaning.
constexpr int kUnknown = 0;
constexpr int kDisplacement = 8;
constexpr int kVelocity = 11;
constexpr int kAcceleration = 12;
constexpr int kMass = 16;
constexpr int kFrequency = 18;
constexpr int kRpm = 19;

struct Quantity {
  const char* name;
  int time;  // power of time that the exponents leave out
};

// Quantity codes 0 to 23; codes without a name are unused by the format.
constexpr std::array<Quantity, 24> kQuantities{{
    /* 0 */ {"unknown", 0},
    /* 1 */ {"general", 0},
    /* 2 */ {"stress", 0},
    /* 3 */ {"strain", 0},
    /* 4 */ {nullptr, 0},
    /* 5 */ {"temperature", 0},
    /* 6 */ {"heat flux", -1},  // N·m per second
    /* 7 */ {nullptr, 0},
    /* 8 */ {"displacement", 0},
    /* 9 */ {"reaction force", 0},
    /* 10 */ {nullptr, 0},
    /* 11 */ {"velocity", -1},
    /* 12 */ {"acceleration", -2},
    /* 13 */ {"excitation force", 0},
    /* 14 */ {nullptr, 0},
    /* 15 */ {"pressure", 0},
    /* 16 */ {"mass", 2},  // N·s²/m, written kg
    /* 17 */ {"time", 1},
    /* 18 */ {"frequency", -1},  // written Hz
    /* 19 */ {"rpm", 0},         // written rpm
    /* 20 */ {"order", 0},
    /* 21 */ {"sound pressure", 0},
    /* 22 */ {"sound intensity", -1},
    /* 23 */ {"sound power", -1},
}};

constexpr std::array<const char*, 29> kFunctions{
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

// A code out of range and a code without a name both come back as null, so callers need a single
// test.
const Quantity* Find(int code) {
  if (code < 0 || code >= static_cast<int>(kQuantities.size())) return nullptr;
  const Quantity& q = kQuantities[static_cast<size_t>(code)];
  return q.name != nullptr ? &q : nullptr;
}

// e must be positive: the superscript lookup handles digits only, and a minus sign would index
// outside the array. UnitText negates divisor exponents before the call.
void AppendPower(std::string& out, int64_t e, UnitStyle style) {
  if (e == 1) return;
  const std::string digits = std::to_string(e);
  if (style == UnitStyle::kAscii) {
    out += '^';
    out += digits;
    return;
  }
  // Each superscript digit takes several bytes in UTF-8, hence strings and not single characters.
  // 12 is written as "¹²".
  static constexpr std::array<std::string_view, 10> kSuperscript{
      "\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
      "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  for (char c : digits) out += kSuperscript[static_cast<size_t>(c - '0')];
}

struct Factor {
  const char* symbol;
  // Wide enough for sums of int exponents and for negating the lowest int.
  int64_t exponent;
};

}  // namespace

const char* QuantityName(int code) {
  const Quantity* q = Find(code);
  return q != nullptr ? q->name : nullptr;
}

const char* FunctionName(int code) {
  if (code < 0 || code >= static_cast<int>(kFunctions.size())) return nullptr;
  return kFunctions[static_cast<size_t>(code)];
}

bool HasUnit(int quantity) {
  // Code 0 needs its own test because it does have a name, "unknown".
  return quantity != kUnknown && Find(quantity) != nullptr;
}

std::string UnitText(const Dimension& d, UnitStyle style) {
  const Quantity* q = Find(d.quantity);
  if (q == nullptr || d.quantity == kUnknown) return {};
  const int64_t p = d.power;
  int64_t kg = 0;
  int64_t force = d.force;
  int64_t length = d.length;
  // The table holds the time power of the plain quantity, so a squared one scales it: acceleration
  // with power 2 gives -4, and with length 2 the text is "m²/s⁴".
  int64_t time = p * q->time;
  int64_t rad = 0;
  int64_t rpm = 0;
  // Variant 0 of mass has length -1, force 1 and time 2, which turns into kg 1, length 0 and time
  // 0, so just "kg". Variant 1 has length 1 and gives "kg·m²".
  if (d.quantity == kMass) {
    // One newton is kg·m/s²: a mass's N·s²/m is kg.
    kg = force;
    length += force;
    time -= 2 * force;
    // Cleared last, because the lines above still need the force exponent.
    force = 0;
  }
  const bool motion = d.quantity == kDisplacement || d.quantity == kVelocity ||
                      d.quantity == kAcceleration;
  // A rotational velocity has no exponents in the table, so the angle supplies the numerator:
  // "rad/s".
  if (motion && d.length == 0 && d.force == 0 && d.temperature == 0) rad = p;
  if (d.quantity == kRpm) rpm = p;
  const bool hertz = d.quantity == kFrequency;
  // The order here is the order in the text. For a frequency, time is -1 and the sign is flipped,
  // so "Hz" appears as a numerator and not as "1/s".
  const std::array<Factor, 7> factors{{
      {"kg", kg},
      {"N", force},
      {"m", length},
      {"K", d.temperature},
      {"rad", rad},
      {"rpm", rpm},
      {hertz ? "Hz" : "s", hertz ? -time : time},
  }};
  const char* times = style == UnitStyle::kAscii ? "*" : "\u00b7";
  std::string up, down;
  // Numerators and divisors are gathered apart, so a divisor listed early still lands behind the
  // numerators. An exponent of 0 adds nothing.
  for (const Factor& f : factors) {
    if (f.exponent > 0) {
      if (!up.empty()) up += times;
      up += f.symbol;
      AppendPower(up, f.exponent, style);
    } else if (f.exponent < 0) {
      down += '/';
      down += f.symbol;
      AppendPower(down, -f.exponent, style);
    }
  }
  // With divisors alone the text needs a leading 1, as in "1/m". With neither it stays empty.
  if (up.empty() && !down.empty()) up.assign(1, '1');
  up.append(down);
  return up;
}

std::string RatioUnitText(const std::string& numerator,
                          const std::string& denominator) {
  if (denominator.empty()) return numerator;
  // Both product signs are looked for because the text does not tell its style. Without
  // parentheses, "N" over "m/s²" would read as a division by s² too.
  const bool compound =
      denominator.find_first_of("/*") != std::string::npos ||
      denominator.find("\u00b7") != std::string::npos;
  std::string out = numerator.empty() ? std::string(1, '1') : numerator;
  out.append(compound ? "/(" : "/");
  out.append(denominator);
  if (compound) out.append(1, ')');
  return out;
}

Dimension CharacteristicDimension(const int* characteristic) {
  Dimension d;
  d.quantity = W(characteristic, kDcType);
  const int variant = W(characteristic, kDcVariant);
  // For codes other than 1 the table exponents are already doubled for these variants; power
  // carries the same squaring to time, rad and rpm. Code 12 with variant 3 ends as "rad²/s⁴".
  d.power = variant == 2 || variant == 3 ? 2 : 1;
  int e[3] = {W(characteristic, kDcExponents), W(characteristic, kDcExponents + 1),
              W(characteristic, kDcExponents + 2)};
  if (d.quantity != kTypeGivenExponents) {
    // Cleared because UnitExponents writes nothing for a code or variant it does not know, which
    // would leave the words of the characteristic in place.
    e[0] = e[1] = e[2] = 0;
    UnitExponents(d.quantity, variant, e);
  }
  d.length = W(e, kExpLength);
  d.force = W(e, kExpForce);
  d.temperature = W(e, kExpTemperature);
  return d;
}

}  // namespace kvr
