// Free-format number reading, character by character.  The reader keeps two
// counters for the whole call: `pending`, which is 0 exactly while a value
// is in progress, and `comma_state`, which tells whether a comma met with no
// value in progress separates values or stands for a null value.
#include "text/free_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kvrlib.h"
#include "state/status.h"
#include "text/packed.h"

namespace kvr {
namespace {

constexpr char kTab = 9;
// Past this many exponent digits' worth the power of ten is infinite or
// zero in any case; holding the value here keeps the arithmetic defined.
constexpr int64_t kExponentCap = 999999999;
// The integer range of integer mode, as single-precision bounds: a real of
// 2^31 or more, or below -2^31, has no integer to store.
constexpr float kIntegerLimit = 2147483648.0f;

// What the character just examined asks for.
enum class Step { kAdvance, kFinish, kNullFinish, kEnd, kOutOfPlace, kFail };

// The accumulators of one value.
struct Value {
  float mantissa = 0;    // m, in single precision
  int exact = 0;         // v, the integer of integer mode
  int64_t exponent = 0;  // e, the exponent digits
  int64_t decimals = 0;  // k, minus the mantissa digits after the point
  bool point = false;
  bool exponent_seen = false;
  bool in_exponent = false;
  bool negative = false;
  bool exponent_negative = false;
};

class Reader {
 public:
  Reader(char* text, int64_t ls, int mode) : text_(text), ls_(ls), mode_(mode) {}

  int Fail() const {
    return mode_ == kReadRealsMode1 ? kFreeFormatFailedMode1
                                    : kFreeFormatFailed;
  }

  // Reads one value from pos into *out; false on failure.
  bool ReadValue(int64_t& pos, int* out) {
    Value v;
    Step step = pos > ls_ ? Step::kEnd : Scan(pos, v);
    if (step == Step::kOutOfPlace) step = Step::kEnd;
    if (step == Step::kEnd) step = End(v);
    if (step == Step::kFail) return false;
    if (step == Step::kFinish) --pending_;
    if (!Store(v, out)) return false;
    ++pos;  // the terminator, or the place beyond the text, is consumed
    return true;
  }

 private:
  // Acts on characters from pos until one ends the value.
  Step Scan(int64_t& pos, Value& v) {
    for (;;) {
      const Step step = Act(static_cast<unsigned char>(text_[pos - 1]), v);
      if (step != Step::kAdvance) return step;
      if (++pos > ls_) return Step::kFinish;
    }
  }

  Step End(Value& v) {
    if (pending_ == 0) return Step::kFinish;
    if (v.exponent_seen) {
      v.exponent_seen = false;
      return Step::kFinish;
    }
    return Step::kFail;
  }

  Step Act(unsigned char c, Value& v) {
    if (c == ' ' || c == kTab) return pending_ == 0 ? Step::kFinish : Step::kAdvance;
    if (c >= '0' && c <= '9') return Digit(c - '0', v);
    switch (c) {
      case ',': return Comma();
      case '.':
        if (v.point) return Step::kOutOfPlace;
        v.point = true;  // a point alone does not start the value
        return Step::kAdvance;
      case 'E':
      case 'e':
        if (v.exponent_seen) return Step::kOutOfPlace;
        v.exponent_seen = true;
        v.in_exponent = true;
        --pending_;  // blanks between the E and its digits are skipped
        return Step::kAdvance;
      case '+':
        if (pending_ == 0) return Step::kFinish;  // the sign ends the value
        pending_ = 0;
        return Step::kAdvance;
      case '-': return Minus(v);
      default: return Step::kEnd;
    }
  }

  Step Digit(int d, Value& v) {
    if (v.in_exponent) {
      v.exponent = v.exponent < kExponentCap ? 10 * v.exponent + d : kExponentCap;
    } else {
      v.mantissa = 10.0f * v.mantissa + static_cast<float>(d);
      if (mode_ == kReadIntegers && !v.point) {
        if (v.exact > 214748364 || (v.exact == 214748364 && d > 7)) {
          return Step::kFail;
        }
        v.exact = 10 * v.exact + d;
      }
      if (v.point) --v.decimals;
    }
    comma_state_ = 0;
    pending_ = 0;
    return Step::kAdvance;
  }

  Step Comma() {
    if (pending_ == 0) {
      --comma_state_;
      return Step::kFinish;
    }
    if (comma_state_ == 0) {
      comma_state_ = -1;  // the comma after a blank-ended value is absorbed
      return Step::kAdvance;
    }
    return Step::kNullFinish;
  }

  Step Minus(Value& v) {
    if (pending_ == 0) return Step::kOutOfPlace;
    pending_ = 0;
    bool& flag = v.in_exponent ? v.exponent_negative : v.negative;
    if (flag) return Step::kOutOfPlace;
    flag = true;
    return Step::kAdvance;
  }

  // The value is complete: forms it and stores it.  False when integer mode
  // cannot hold it.
  bool Store(const Value& v, int* out) const {
    const int64_t power = (v.exponent_negative ? -v.exponent : v.exponent) +
                          v.decimals;
    const float scale = static_cast<float>(std::pow(10.0, static_cast<double>(power)));
    // A zero mantissa is zero whatever the exponent (0 times an infinite
    // power would be no number at all).
    float r = v.mantissa == 0.0f ? 0.0f : v.mantissa * scale;
    int exact = v.exact;
    if (v.negative) {
      r = -r;
      exact = -exact;
    }
    if (mode_ != kReadIntegers) {
      std::memcpy(out, &r, 4);
      return true;
    }
    if (!v.point && !v.exponent_seen) {
      *out = exact;
      return true;
    }
    if (!(r >= -kIntegerLimit && r < kIntegerLimit)) return false;
    *out = static_cast<int>(r);  // the whole part, fraction dropped
    return true;
  }

  char* text_;
  int64_t ls_;
  int mode_;
  int64_t pending_ = 1;
  int64_t comma_state_ = 1;
};

}  // namespace

int ReadFreeFormat(char* text, int textlen, int& pos, int mode, int count,
                   int* values) {
  const int ls = SignificantLength(text, textlen);
  Reader reader(text, ls, mode);
  if (ls == 0) return reader.Fail();
  if (pos <= 0) pos = 1;
  for (int i = 0; i < textlen; ++i) {
    if (text[i] == '\0') text[i] = ' ';
  }
  int64_t at = pos;
  for (int64_t i = 0;;) {
    const bool ok = reader.ReadValue(at, values + i);
    // The position never passes ls + 2, so it fits pos.
    pos = static_cast<int>(at);
    if (!ok) return reader.Fail();
    if (++i >= count) break;
  }
  if (at > ls) pos = 0;
  return kOk;
}

}  // namespace kvr

extern "C" {

void autffr(char* text, int textlen, int* pos, int* mode, int* count,
            int* values, int* status) {
  *status = kvr::ReadFreeFormat(text, textlen, *pos, *mode, *count, values);
}

void autfri(char* text, int textlen, int* pos, int* count, int* values,
            int* status) {
  *status = kvr::ReadFreeFormat(text, textlen, *pos, kvr::kReadIntegers,
                                *count, values);
}

}  // extern "C"
