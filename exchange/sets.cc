/*
 * Turns the lines of data sets 151 and 164 into Header151 and Units164, and writes both back as
 * text in the same columns. ParseUnits and ParseHeader reset their result, cut fields out of the
 * lines by column and stop at the first field they cannot accept, leaving the cause in reason.
 * AppendUnits and AppendHeader add to the caller's string, delimiter lines included. The constant
 * table of unit systems serves the name lookups, the check of a units code and the default
 * description alike.
 */
#include "exchange/sets.h"

#include <cinttypes>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "exchange/numbers.h"
#include "exchange/reader.h"
#include "exchange/writer.h"

namespace kvr::uff {
namespace {

constexpr int64_t kFirstCode = 1;
constexpr int64_t kLastCode = 10;
// Factors outside this range are no unit system's: the largest real one
// (millimetres, 1000; poundals, 7.2) is far inside it, and a value divided
// by a power of one outside it would leave the float32 range.
constexpr double kSmallestFactor = 1e-6;
constexpr double kLargestFactor = 1e6;

struct System {
  const char* name;
  const char* length;
  const char* force;
};
// A row's position is its code: MM at index 4 is code 5, so rows cannot be reordered, and
// kLastCode has to equal their number. Code 9 has empty unit names, which callers take as a system
// that names no units.
constexpr System kSystems[] = {
    {"SI", "m", "N"},    {"BG", "ft", "lbf"}, {"MG", "m", "kgf"}, {"BA", "ft", "pdl"},
    {"MM", "mm", "mN"},  {"CM", "cm", "cN"},  {"IN", "in", "lbf"}, {"GM", "mm", "kgf"},
    {"US", "", ""},      {"MN", "mm", "N"},
};

const System* SystemOf(int64_t code) {
  if (code < kFirstCode || code > kLastCode) return nullptr;
  return &kSystems[code - kFirstCode];
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A line past the end reads as empty, so a data set with fewer records gives blank fields instead
// of an access out of range.
std::string_view Line(const std::vector<std::string_view>& lines, size_t i) {
  return i < lines.size() ? lines[i] : std::string_view();
}

// A text field as it stands, without the blanks around it; "" for NONE.
std::string TextField(std::string_view line, int first, int last) {
  const std::string_view t = Trim(Columns(line, first, last));
  return t == "NONE" ? std::string() : std::string(t);
}

bool IntegerAt(std::string_view line, int first, int last, const char* what, int64_t& out,
               std::string& reason) {
  out = 0;
  const std::string_view f = Columns(line, first, last);
  if (ReadInteger(f, out) != FieldRead::kBad) return true;
  reason = std::string(what) + " (columns " + std::to_string(first) + "-" +
           std::to_string(last) + ") is not an integer";
  return false;
}

// True when a reader counts the columns of a line holding these texts in
// characters: all of them UTF-8, one with a multi-byte character.  Else
// the line's columns are bytes.
bool CountsCharacters(std::initializer_list<std::string_view> texts) {
  bool multi = false;
  for (std::string_view t : texts) {
    // CharacterCount falls back to the byte count for text that is not UTF-8, so an equal size
    // does not tell ASCII from invalid bytes; the scan below does. A two-byte "é" counts 1 against
    // a size of 2 and sets multi.
    const size_t chars = CharacterCount(t);
    if (chars == t.size()) {
      // ASCII, or not UTF-8: the latter makes the line one of bytes.
      for (char c : t) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
      }
      continue;
    }
    multi = true;
  }
  return multi;
}

// Appends text cut and padded to width columns (characters or bytes, as
// the line counts them), line ends and NULs as blanks.
void PutField(std::string& out, std::string_view text, size_t width, bool characters = true) {
  // t holds at most width columns, so the subtraction below cannot wrap. With width 20 in
  // characters, a two-byte "é" gets 19 blanks and takes 21 bytes.
  const std::string_view t = characters ? FirstCharacters(text, width) : text.substr(0, width);
  for (char c : t) out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
  out.append(width - (characters ? CharacterCount(t) : t.size()), ' ');
}

// Two fields of 10 columns, a date and a time.
void PutDateTime(std::string& out, std::string_view date, std::string_view time) {
  const bool characters = CountsCharacters({date, time});
  PutField(out, date, 10, characters);
  PutField(out, time, 10, characters);
}

void PutLine(std::string& out, std::string_view text) {
  std::string t(FirstCharacters(text.empty() ? std::string_view("NONE") : text, 80));
  // Done before the delimiter test, since it can create a delimiter: a line end, three blanks and
  // -1 become four blanks and -1.
  for (char& c : t) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  // A text that reads as a delimiter would end the data set.
  if (IsDelimiter(t)) t = "NONE";
  out += t;
  out += '\n';
}

// Eighteen significant digits bring a double back exactly, and the longest finite result, a
// negative one with a three-digit exponent, just fills the 25 columns. 1000 becomes two blanks and
// 1.00000000000000000D+03.
void PutD25(std::string& out, double v) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%25.17E", v);
  if (n <= 0) return;
  // The layout's exponent letter is D.  Only the characters written are
  // looked at: the rest of the buffer was never set.
  std::string_view written(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
  for (char c : written) out += c == 'E' ? 'D' : c;
}

}  // namespace

Units164 SiUnits() {
  Units164 u;
  u.description = "SI";
  return u;
}

// The factors alone decide, by exact comparison; a units code other than 1 with factors of 1
// counts as SI too.
bool IsSi(const Units164& u) {
  return u.length == 1 && u.force == 1 && u.temperature == 1;
}

// Two sets of factors 1 match whatever their codes. Otherwise code and factors must be equal,
// while description, temperature mode and offset play no part.
bool SameSystem(const Units164& a, const Units164& b) {
  if (IsSi(a) && IsSi(b)) return true;
  return a.code == b.code && a.length == b.length && a.force == b.force &&
         a.temperature == b.temperature;
}

std::string_view SystemName(int64_t code) {
  const System* s = SystemOf(code);
  return s == nullptr ? std::string_view() : s->name;
}
std::string_view LengthName(int64_t code) {
  const System* s = SystemOf(code);
  return s == nullptr ? std::string_view() : s->length;
}
std::string_view ForceName(int64_t code) {
  const System* s = SystemOf(code);
  return s == nullptr ? std::string_view() : s->force;
}

bool ParseUnits(const std::vector<std::string_view>& lines, Units164& out,
                std::string& reason) {
  out = Units164{};
  if (lines.size() < 2) {
    reason = "it holds " + std::to_string(lines.size()) +
             " of the 2 records that give its units code and factors";
    return false;
  }
  const std::string_view r1 = lines[0];
  if (!IntegerAt(r1, 1, 10, "its units code", out.code, reason) ||
      !IntegerAt(r1, 31, 40, "its temperature mode", out.temperature_mode, reason)) {
    return false;
  }
  if (SystemOf(out.code) == nullptr) {
    reason = "its units code " + std::to_string(out.code) + " is none of 1 to 10";
    return false;
  }
  out.description = TextField(r1, 11, 30);
  const char* names[] = {"length", "force", "temperature"};
  double* factors[] = {&out.length, &out.force, &out.temperature};
  for (int i = 0; i < 3; ++i) {
    TextReal r;
    const FieldRead got = ReadReal(Columns(lines[1], 1 + 25 * i, 25 + 25 * i), r);
    if (got != FieldRead::kValue) {
      reason = std::string("its ") + names[i] + " factor (record 2, columns " +
               std::to_string(1 + 25 * i) + "-" + std::to_string(25 + 25 * i) +
               ") is " + (got == FieldRead::kBlank ? "blank" : "not a number");
      return false;
    }
    const double f = r.value;
    // Negated so that a NaN, for which both comparisons are false, is refused along with zero,
    // negative and infinite factors.
    if (!(f >= kSmallestFactor && f <= kLargestFactor)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", f);
      reason = std::string("its ") + names[i] + " factor " + buf +
               " is no unit system's (a factor lies between 1e-06 and 1e+06)";
      return false;
    }
    *factors[i] = f;
  }
  // The offset is optional: a missing, blank or unreadable third record leaves the default 0, and
  // the data set is still accepted.
  TextReal offset;
  if (ReadReal(Columns(Line(lines, 2), 1, 25), offset) == FieldRead::kValue &&
      std::isfinite(offset.value)) {
    out.temperature_offset = offset.value;
  }
  return true;
}

bool ParseHeader(const std::vector<std::string_view>& lines, Header151& out,
                 std::string& reason) {
  out = Header151{};
  auto line = [&](size_t i) { return TextField(Line(lines, i), 1, 80); };
  out.model_name = line(0);
  out.description = line(1);
  out.db_app = line(2);
  // Record 4 holds a date, a time and three integers in 10 columns each. Only these integers can
  // make the parse fail, and the records after it are then left empty.
  const std::string_view r4 = Line(lines, 3);
  out.date_db_created = TextField(r4, 1, 10);
  out.time_db_created = TextField(r4, 11, 20);
  if (!IntegerAt(r4, 21, 30, "record 4's first version", out.version_db1, reason) ||
      !IntegerAt(r4, 31, 40, "record 4's second version", out.version_db2, reason) ||
      !IntegerAt(r4, 41, 50, "record 4's file type", out.file_type, reason)) {
    return false;
  }
  out.date_db_saved = TextField(Line(lines, 4), 1, 10);
  out.time_db_saved = TextField(Line(lines, 4), 11, 20);
  out.program = line(5);
  out.date_file_written = TextField(Line(lines, 6), 1, 10);
  out.time_file_written = TextField(Line(lines, 6), 11, 20);
  return true;
}

void AppendUnits(const Units164& u, std::string& out) {
  char buf[64];
  out += "    -1\n   164\n";
  std::snprintf(buf, sizeof buf, "%10" PRId64, u.code);
  out += buf;
  // An empty description is replaced by the system's short name, MM for code 5; a code outside the
  // table leaves 20 blanks.
  const std::string_view description =
      u.description.empty() ? SystemName(u.code) : std::string_view(u.description);
  PutField(out, description, 20, CountsCharacters({description}));
  std::snprintf(buf, sizeof buf, "%10" PRId64 "\n", u.temperature_mode);
  out += buf;
  PutD25(out, u.length);
  PutD25(out, u.force);
  PutD25(out, u.temperature);
  out += '\n';
  PutD25(out, u.temperature_offset);
  out += "\n    -1\n";
}

void AppendHeader(const Header151& h, std::string& out) {
  char buf[64];
  out += "    -1\n   151\n";
  PutLine(out, h.model_name);
  PutLine(out, h.description);
  PutLine(out, h.db_app);
  // No line end here: the three integers follow on the same record, in columns 21 to 50.
  PutDateTime(out, h.date_db_created, h.time_db_created);
  std::snprintf(buf, sizeof buf, "%10" PRId64 "%10" PRId64 "%10" PRId64 "\n", h.version_db1,
                h.version_db2, h.file_type);
  out += buf;
  PutDateTime(out, h.date_db_saved, h.time_db_saved);
  out += '\n';
  PutLine(out, h.program);
  PutDateTime(out, h.date_file_written, h.time_file_written);
  out += "\n    -1\n";
}

}  // namespace kvr::uff
