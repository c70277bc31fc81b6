// Time stamps between fields, total seconds, packed values and text.
#include "time/time_stamp.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/host_services.h"
#include "kvrlib.h"
#include "state/status.h"

namespace kvr {
namespace {

// Conversion kinds of ConvertTimeStamp. A kind and its negative are inverse conversions, so 1 and
// -1 pair fields with total seconds, 2 and -2 pair fields with the packed value, and 3 and -3 pair
// the packed value with total seconds.
constexpr int kFieldsToTotal = 1;
constexpr int kFieldsToPacked = 2;
constexpr int kPackedToTotal = 3;
constexpr int kTotalToFields = -1;
constexpr int kPackedToFields = -2;
constexpr int kTotalToPacked = -3;

// Text kinds of TimeStampText, numbered apart from the kinds above: positive kinds read the text,
// negative kinds write it.
constexpr int kTextToFields = 1;
constexpr int kTextToPacked = 2;
constexpr int kFieldsToText = -1;
constexpr int kPackedToText = -2;

// Day numbers start at 0, so 365 is the 366th day and the wrap span is 366 * 86400 = 31622400
// seconds.
constexpr int kLastDay = 365;
constexpr int kSecondsPerDay = 86400;
// The span of the wrap flag: 366 days.
constexpr double kWrapSpan = 31622400.0;
// The largest fraction that total seconds keep; above it the total is
// taken half a microsecond later.
constexpr float kMaxFraction = 0.999999f;
constexpr double kHalfMicrosecond = 5e-7;
// Totals beyond this are out of range in any case; the bound keeps their
// conversion to whole seconds defined.
constexpr double kTotalBound = 1e15;

// Whole fields are 64-bit, so that sums taken before a range check cannot overflow. A
// default-constructed value is the all-zero stamp used to clear outputs.
struct Fields {
  int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
  float fraction = 0;
};

// Both ends of every range are tested. A NaN fraction fails too, because its comparisons are
// false.
bool InRange(const Fields& f) {
  return f.days >= 0 && f.days <= kLastDay && f.hours >= 0 && f.hours <= 23 &&
         f.minutes >= 0 && f.minutes <= 59 && f.seconds >= 0 &&
         f.seconds <= 59 && f.fraction >= 0.0f && f.fraction < 1.0f;
}

// Takes a copy by value. TimeStampArgs refers to the caller's variables, so a conversion whose
// input and output share one must copy before it clears.
Fields FieldsOf(const TimeStampArgs& t) {
  return Fields{t.days, t.hours, t.minutes, t.seconds, t.fraction};
}

// The whole seconds are summed in integers and the fraction is added last. Day 1, 02:03:04 with
// fraction 0.5 gives ((1 * 24 + 2) * 60 + 3) * 60 + 4 = 93784, so 93784.5.
double TotalOf(const Fields& f) {
  const int64_t whole = ((f.days * 24 + f.hours) * 60 + f.minutes) * 60 + f.seconds;
  return static_cast<double>(whole) + static_cast<double>(f.fraction);
}

// Expects fields that passed InRange. The largest result, day 365 at 23:59:59, is 1365235959 and
// fits an int. Day 12 at 03:04:05 gives 1012030405.
int PackedOf(const Fields& f) {
  return static_cast<int>(kPackedBase + f.days * 1000000 + f.hours * 10000 +
                          f.minutes * 100 + f.seconds);
}

// Splits a packed value.  A value below the base has a negative day and is
// out of range, whatever its remainders say.
bool SplitPacked(int packed, float fraction, Fields& f) {
  const int64_t p = packed;
  // Integer division truncates toward zero, so the day alone would not reveal a value below the
  // base: 999235959 would split into day 0, 23:59:59 and pass InRange.
  if (p < kPackedBase) return false;
  f.days = (p - kPackedBase) / 1000000;
  // Remainders can be taken from p itself, because the base is a multiple of 1000000 and adds
  // nothing to them.
  f.hours = (p % 1000000) / 10000;
  f.minutes = (p % 10000) / 100;
  f.seconds = p % 100;
  f.fraction = fraction;
  return InRange(f);
}

// The struct is const but its members are references, so this writes into the caller's variables.
void SetFields(const TimeStampArgs& t, const Fields& f) {
  t.days = static_cast<int>(f.days);
  t.hours = static_cast<int>(f.hours);
  t.minutes = static_cast<int>(f.minutes);
  t.seconds = static_cast<int>(f.seconds);
  t.fraction = f.fraction;
}

// Kinds -1 and -3.
int FromTotal(int kind, const TimeStampArgs& t, double total, int wrap) {
  // Kind -3 leaves hours, minutes and seconds as they were. Days and fraction are cleared for both
  // kinds before any test, so a failed conversion leaves zeros.
  if (kind == kTotalToFields) SetFields(t, Fields{});
  t.days = 0;
  t.fraction = 0;
  double x = total;
  // The wrap moves the total by 366 days and the correction then shifts the day by one. A total of
  // -1 becomes 31622399, which is day 365, and ends as day 364 at 23:59:59. A total of 31622400
  // becomes 0 and ends as day 1 at 00:00:00.
  int64_t correction = 0;
  if (wrap == 1 && x < 0) {
    x += kWrapSpan;
    correction = -1;
  } else if (wrap == 1 && x >= kWrapSpan) {
    x -= kWrapSpan;
    correction = 1;
  }
  // Written as a negated test so that NaN is refused as well; converting NaN or a huge double to
  // an integer is undefined.
  if (!(x > -kTotalBound && x < kTotalBound)) return kTimeStampRange;
  int64_t s = static_cast<int64_t>(x);
  float fraction = static_cast<float>(x - static_cast<double>(s));
  // A fraction this close to 1 would show as a full second. 59.9999999 moves to 60.0000004, so the
  // whole seconds are taken again and the result is 1 minute, 0 seconds.
  if (fraction > kMaxFraction) {
    x += kHalfMicrosecond;
    s = static_cast<int64_t>(x);
    fraction = static_cast<float>(x - static_cast<double>(s));
  }
  Fields f{s / kSecondsPerDay + correction, (s % kSecondsPerDay) / 3600,
           (s % 3600) / 60, s % 60, 0.0f};
  // The fraction needs its own sign test, because f still holds 0 there and the cast truncates
  // toward zero: a total of -0.5 gives 0 whole seconds and fraction -0.5.
  if (!InRange(f) || fraction < 0.0f) return kTimeStampRange;
  // The limit depends on the kind: -1 refuses a fraction above kMaxFraction, while -3 accepts one
  // below 1. The cast to float can itself round up to 1.
  if (kind == kTotalToFields ? fraction > kMaxFraction : fraction >= 1.0f) {
    return kTimeStampRange;
  }
  f.fraction = fraction;
  if (kind == kTotalToFields) {
    SetFields(t, f);
  } else {
    t.days = PackedOf(f);
    t.fraction = fraction;
  }
  return kOk;
}

// Plain ASCII ranges, so the answer does not depend on the locale or on whether char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text of a caller's buffer up to its first NUL within the first
// kTimeStampText characters, NUL-terminated.
struct BoundedText {
  char c[kTimeStampText + 1];
};

// A copy of at most the first 20 characters of text, the rest of the
// buffer zero, so that a trim over the full width reads only written bytes.
BoundedText Bounded(const char* text) {
  BoundedText b{};
  int n = 0;
  // The count is tested before the character, so a full 20-character buffer without a NUL is not
  // read past its end.
  while (n < kTimeStampText && text[n] != '\0') {
    b.c[n] = text[n];
    ++n;
  }
  b.c[n] = '\0';
  return b;
}

// Characters after the last point, not counting trailing blanks, at most 6.
int DecimalsOf(const char* text) {
  const char* point = std::strrchr(text, '.');
  if (point == nullptr) return 0;
  int64_t end = static_cast<int64_t>(std::strlen(text));
  while (end > 0 && text[end - 1] == ' ') --end;
  // In "012:03:04:05.250" the point is at offset 12 and the text ends at 16, giving 16 - 12 - 1 =
  // 3 decimals. A point with nothing after it gives 0.
  const int64_t n = end - (point - text) - 1;
  if (n <= 0) return 0;
  return n > kMaxDecimals ? kMaxDecimals : static_cast<int>(n);
}

int FromText(int kind, const char* given, int& decimals, const TimeStampArgs& t) {
  const BoundedText text = Bounded(given);
  decimals = 0;
  t.days = 0;
  t.fraction = 0;
  if (kind == kTextToFields) t.hours = t.minutes = t.seconds = 0;
  // An empty text is accepted as the zero stamp, with the outputs already cleared.
  if (text.c[0] == '\0') return kOk;
  int days = 0, hours = 0, minutes = 0, seconds = 0;
  float fraction = 0;
  // The number of matches is not looked at, so fields the text does not reach stay 0: "012:05" is
  // day 12 at 05:00:00. The fraction is read from the point on, so "04.25" gives 4 seconds and
  // 0.25.
  std::sscanf(text.c, "%3d:%2d:%2d:%2d%f", &days, &hours, &minutes, &seconds,
              &fraction);
  const Fields f{days, hours, minutes, seconds, fraction};
  if (!InRange(f)) return kTimeStampRange;
  if (kind == kTextToFields) {
    SetFields(t, f);
  } else {
    t.days = PackedOf(f);
    t.fraction = fraction;
  }
  // Set last, so a text that is out of range leaves decimals at 0.
  decimals = DecimalsOf(text.c);
  return kOk;
}

// The fraction rounded to the decimals shown; a fraction that would round
// up to the next minute is cut instead.
float RoundedFraction(const Fields& f, int decimals) {
  float p = 1.0f;
  for (int i = 0; i < decimals; ++i) p *= 10.0f;
  // Adding 0.5 and truncating rounds half up: 0.256 with 2 decimals gives 25.6 + 0.5, cut to 26,
  // then 0.26. The result can reach 1, which carries into the seconds shown: 12.96 with 1 decimal
  // prints as 13.0.
  float r = static_cast<float>(static_cast<int>(p * f.fraction + 0.5f)) / p;
  // At 59 seconds that carry would print 60, which InRange refuses when the text is read back.
  // 59.96 with 1 decimal is therefore cut to 59.9.
  if (r >= 1.0f && f.seconds == 59) {
    r = static_cast<float>(static_cast<int>(p * f.fraction)) / p;
  }
  return r;
}

// Formats checked fields into text; kBadArgument when the host cannot supply
// the texts (the text stays empty).
int FormatFields(const Fields& f, int decimals, char* text) {
  const int d = static_cast<int>(f.days), h = static_cast<int>(f.hours);
  const int m = static_cast<int>(f.minutes), s = static_cast<int>(f.seconds);
  // The format is itself built by a first call, since width and precision depend on decimals. With
  // 2 decimals it is "%.3d:%.2d:%.2d:%#5.2f", the width 5 being two digits, the point and two
  // decimals. Without decimals the whole second is printed and the fraction is dropped.
  char* format = decimals == 0
                     ? host_sprintf("%%.3d:%%.2d:%%.2d:%%.2d")
                     : host_sprintf("%%.3d:%%.2d:%%.2d:%%#%d.%df", decimals + 3, decimals);
  if (format == nullptr) return kBadArgument;
  const double second = static_cast<double>(s) +
                        static_cast<double>(RoundedFraction(f, decimals));
  char* out = decimals == 0 ? host_sprintf(format, d, h, m, s)
                            : host_sprintf(format, d, h, m, second);
  // Both host texts belong to this function. The format is released before the result is tested,
  // so the failing path frees it too.
  host_free(format);
  if (out == nullptr) return kBadArgument;
  // The longest text, with 6 decimals, has exactly 19 characters and leaves room for the NUL.
  std::strncpy(text, out, kTimeStampText - 1);
  host_free(out);
  char* blank = std::strchr(text, ' ');
  if (blank != nullptr) *blank = '0';  // zero-pads seconds below 10
  text[kTimeStampText - 1] = '\0';
  return kOk;
}

int ToText(int kind, char* text, int decimals, const TimeStampArgs& t) {
  // Cleared first, so that the error returns below leave an empty text.
  std::memset(text, 0, kTimeStampText);
  Fields f;
  if (kind == kPackedToText) {
    if (t.days == 0 && decimals == 0) return kOk;  // no time stamp
    // Bad decimals give kBadArgument here but kTimeStampRange for kind -1 below.
    if (decimals < 0 || decimals > kMaxDecimals) return kBadArgument;
    // Only the caller's fraction is an output here: a failed split sets it
    // to 0.
    int days = t.days, hours = 0, minutes = 0, seconds = 0;
    double unused = 0;
    const TimeStampArgs split{days, hours, minutes, seconds, t.fraction};
    // The split works on local copies of the whole fields, so the caller's packed value and its
    // hours, minutes and seconds are kept.
    if (ConvertTimeStamp(kPackedToFields, split, unused, 0) != kOk) {
      return kTimeStampRange;
    }
    f = Fields{days, hours, minutes, seconds, t.fraction};
  } else {
    f = FieldsOf(t);
    if (decimals < 0 || decimals > kMaxDecimals || !InRange(f)) {
      return kTimeStampRange;
    }
  }
  return FormatFields(f, decimals, text);
}

}  // namespace

int ConvertTimeStamp(int kind, const TimeStampArgs& t, double& total, int wrap) {
  if (kind < kTotalToPacked || kind > kPackedToTotal) return kBadArgument;
  switch (kind) {
    case kFieldsToTotal: {
      // Zeroed before the range test, so a refused stamp leaves a total of 0; the input fields are
      // not changed.
      total = 0;
      const Fields f = FieldsOf(t);
      if (!InRange(f)) return kTimeStampRange;
      total = TotalOf(f);
      return kOk;
    }
    case kFieldsToPacked: {
      // The fields are copied before the clearing, because days is the day number on input and the
      // packed value on output.
      const Fields f = FieldsOf(t);
      t.days = 0;
      t.fraction = 0;
      if (!InRange(f)) return kTimeStampRange;
      t.days = PackedOf(f);
      t.fraction = f.fraction;
      return kOk;
    }
    case kPackedToTotal: {
      total = 0;
      Fields f;
      if (!SplitPacked(t.days, t.fraction, f)) return kTimeStampRange;
      total = TotalOf(f);
      return kOk;
    }
    case kPackedToFields: {
      // Saved first, since clearing the fields overwrites the packed value held in days.
      const int packed = t.days;
      const float fraction = t.fraction;
      SetFields(t, Fields{});
      Fields f;
      if (!SplitPacked(packed, fraction, f)) return kTimeStampRange;
      SetFields(t, f);
      return kOk;
    }
    case kTotalToFields:
    case kTotalToPacked:
      return FromTotal(kind, t, total, wrap);
    default:
      return kTimeStampRange;  // kind 0
  }
}

// decimals is an output for the kinds that read text and an input for those that write it.
int TimeStampText(int kind, char* text, int& decimals, const TimeStampArgs& t) {
  switch (kind) {
    case kTextToFields:
    case kTextToPacked:
      return FromText(kind, text, decimals, t);
    case kFieldsToText:
    case kPackedToText:
      return ToText(kind, text, decimals, t);
    default:
      return kBadArgument;
  }
}

int TimeStampTextTrimmed(int kind, char* text, int& decimals,
                         const TimeStampArgs& t) {
  if (kind != kTextToFields && kind != kTextToPacked) {
    return TimeStampText(kind, text, decimals, t);
  }
  // The trim runs over the full width of the copy, back through its zero tail to the blanks before
  // it.
  BoundedText work = Bounded(text);
  TrimTrailingBlanks(kTimeStampText, work.c);
  return TimeStampText(kind, work.c, decimals, t);
}

void TrimTrailingBlanks(int count, char* text) {
  // A count of 0 needs a NUL-terminated text. A negative count changes nothing, because the loop
  // does not start.
  const int64_t n = count == 0 ? static_cast<int64_t>(std::strlen(text)) : count;
  // Stops at the first other character from the end, so inner blanks stay. Text made up of blanks
  // becomes NULs throughout, and p >= 1 keeps the walk from passing the start.
  for (int64_t p = n; p >= 1 && (text[p - 1] == ' ' || text[p - 1] == '\0'); --p) {
    text[p - 1] = '\0';
  }
}

// Edits the text as it goes, so a text refused late may already have its first blank or its
// separators replaced. The month needs three letters but is not compared with a list, and the day
// is held to 1 to 31 whatever the month.
int CheckDateText(char* text, int length) {
  if (length <= 8) return kBadArgument;
  // Positions count from 1. The length test above guarantees positions 1 to 9; later ones may lie
  // beyond the text.
  auto at = [&](int p) { return p <= length ? text[p - 1] : ' '; };
  auto put = [&](int p, char c) {
    if (p <= length) text[p - 1] = c;
  };
  auto alnum = [](char c) { return IsDigit(c) || IsLetter(c); };
  // " 5/JAN/24" becomes "05-JAN-24": a separator may be any character that is not a letter or
  // digit.
  if (at(1) == ' ') put(1, '0');
  if (!IsDigit(at(1)) || !IsDigit(at(2)) || alnum(at(3))) return kBadArgument;
  const int day = (at(1) - '0') * 10 + (at(2) - '0');
  if (day < 1 || day > 31) return kBadArgument;
  put(3, '-');
  if (!IsLetter(at(4)) || !IsLetter(at(5)) || !IsLetter(at(6)) || alnum(at(7))) {
    return kBadArgument;
  }
  put(7, '-');
  if (!IsDigit(at(8)) || !IsDigit(at(9))) return kBadArgument;
  // Positions 10 and 11 hold either the last two digits of a four-digit year or two blanks after a
  // two-digit one. A 9-character text passes as blanks.
  const bool digits = IsDigit(at(10)) && IsDigit(at(11));
  const bool blanks = at(10) == ' ' && at(11) == ' ';
  if (!digits && !blanks) return kBadArgument;
  // Position 12 separates the date from the time, and what stands there is overwritten.
  if (at(12) != ' ') put(12, ' ');
  return kOk;
}

}  // namespace kvr

extern "C" {

// The C entry points take every argument by address and dereference it, so none may be null. The
// struct binds to the caller's variables, and results are written straight into them.
void auttsc(int* kind, int* days, int* hours, int* minutes, int* seconds,
            float* fraction, double* total, int* wrap, int* status) {
  const kvr::TimeStampArgs t{*days, *hours, *minutes, *seconds, *fraction};
  *status = kvr::ConvertTimeStamp(*kind, t, *total, *wrap);
}

void auttsi(int* kind, char* text, int* decimals, int* days, int* hours,
            int* minutes, int* seconds, float* fraction, int* status) {
  const kvr::TimeStampArgs t{*days, *hours, *minutes, *seconds, *fraction};
  *status = kvr::TimeStampTextTrimmed(*kind, text, *decimals, t);
}

void auttsif(int* kind, char* text, int* decimals, int* days, int* hours,
             int* minutes, int* seconds, float* fraction, int* status) {
  const kvr::TimeStampArgs t{*days, *hours, *minutes, *seconds, *fraction};
  *status = kvr::TimeStampText(*kind, text, *decimals, t);
}

void tdubtnc(int* count, char* text) { kvr::TrimTrailingBlanks(*count, text); }

void tduvdtc(char* text, int* length, int* status) {
  *status = kvr::CheckDateText(text, *length);
}

}  // extern "C"
