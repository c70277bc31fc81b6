/*
 * Appends one data set 58 or 58b to a string: the opening delimiter, the header records, the
 * values and the closing delimiter. AppendDataSet goes through the records in order while the
 * helpers add their fields to the same string; the first field that does not fit makes it cut the
 * string back to its old length and return the reason. Text columns are counted in characters or
 * bytes as a reader would count them. Numbers written with 6 digits are read back, and those that
 * changed are tallied in a Rounding.
 */
#include "exchange/writer.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "exchange/numbers.h"
#include "exchange/reader.h"

namespace kvr::uff {
namespace {

constexpr int kHeaderLines = 11;
constexpr int kIdColumns = 80;

// Checks the lead bytes and the number of continuation bytes. The length test comes before the
// continuation bytes are read, so a sequence cut off at the end fails without reading past s.
// After false, multi has no meaning.
bool Utf8Valid(std::string_view s, bool& multi) {
  multi = false;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
             : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    multi = multi || n > 1;
    i += n;
  }
  return true;
}

// Appends text cut and padded to width columns, which count characters
// when the line does (LineCountsCharacters), else bytes.
void PutText(std::string& out, std::string_view text, size_t width, bool characters) {
  if (!characters) {
    const std::string_view t = text.substr(0, width);
    out.append(t);
    out.append(width - t.size(), ' ');
    return;
  }
  const std::string_view t = FirstCharacters(text, width);
  out.append(t);
  out.append(width - CharacterCount(t), ' ');
}

// A reader counts a line's columns in characters when the whole line is
// UTF-8 with a multi-byte character, else in bytes; the texts of a line
// (its numbers are ASCII) decide it the same way here.
bool LineCountsCharacters(std::initializer_list<std::string_view> texts) {
  // One text that is not UTF-8 makes the whole line count in bytes, even beside a text with valid
  // multi-byte characters.
  bool any_multi = false;
  for (std::string_view t : texts) {
    bool multi = false;
    if (!Utf8Valid(t, multi)) return false;
    any_multi = any_multi || multi;
  }
  return any_multi;
}

// The text to write: NONE for an empty one, and no line end or NUL inside,
// which would break the data set's lines.
std::string OrNone(const std::string& s) {
  if (s.empty()) return "NONE";
  std::string t = s;
  for (char& c : t) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  return t;
}

// Appends v right-justified in width columns; false when it needs more.
bool PutInt(std::string& out, int64_t v, int width, const char* what,
            const char* record, std::string& reason) {
  // The width given to snprintf is a minimum, so a longer result shows that v does not fit: 99999
  // fills 5 columns, while 100000 gives n = 6 and is refused before anything is appended.
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%*" PRId64, width, v);
  if (n > width) {
    reason = std::string("its ") + what + " " + std::to_string(v) +
             " does not fit the " + std::to_string(width) + " columns of " + record;
    return false;
  }
  out.append(buf, static_cast<size_t>(n));
  return true;
}

// An E13.5 number of record 7 or an abscissa: rounding counts it when its
// text reads back as another float32 than f.
void PutE13(std::string& out, double v, Rounding& rounding) {
  char buf[13];
  WriteE13_5(v, buf);
  out.append(buf, 13);
  TextReal r;
  if (ReadReal(std::string_view(buf, 13), r) == FieldRead::kValue) {
    // Compared as float32, so a change too small for that form does not count. One third is
    // written as 3.33333E-01 and reads back as another float32, a relative change of about 1e-6;
    // 0.5 comes back unchanged.
    const float f = static_cast<float>(v);
    const float back = static_cast<float>(r.value);
    if (back != f && !std::isnan(f)) {
      ++rounding.values;
      const double change = std::fabs(double(back) - double(f)) / std::fabs(double(f));
      if (change > rounding.largest) rounding.largest = change;
    }
  }
}

void CountE13(const char* text, float f, Rounding& rounding) {
  TextReal r;
  if (ReadReal(std::string_view(text, 13), r) != FieldRead::kValue) return;
  const float back = static_cast<float>(r.value);
  if (back == f || std::isnan(f)) return;
  // Counted apart from the other changes, since the relative change would be infinite and hide the
  // largest finite one.
  if (std::isinf(back)) {
    ++rounding.overflowed;
    return;
  }
  ++rounding.values;
  const double change = std::fabs(double(back) - double(f)) / std::fabs(double(f));
  if (change > rounding.largest) rounding.largest = change;
}

void PutAsciiValues(const DataSet58& d, std::string& out, Rounding& rounding) {
  const bool even = d.spacing == kEven;
  const bool dbl = IsDouble(d.ordinate_type);
  const size_t per_value = static_cast<size_t>(OrdinateWords(d.ordinate_type) + (even ? 0 : 1));
  // Column widths of one line, repeated line by line. In the uneven double layouts an abscissa
  // takes 13 columns and an ordinate word 20, and a full line holds whole values: two for
  // kRealDouble, one otherwise.
  int widths[6];
  int fields;
  if (!dbl) {
    fields = 6;
    for (int& w : widths) w = 13;
  } else if (even) {
    fields = 4;
    for (int i = 0; i < 4; ++i) widths[i] = 20;
  } else if (d.ordinate_type == kRealDouble) {
    fields = 4;
    widths[0] = 13; widths[1] = 20; widths[2] = 13; widths[3] = 20;
  } else {
    fields = 3;
    widths[0] = 13; widths[1] = 20; widths[2] = 20;
  }
  const size_t n = d.words.size();
  const size_t lines = (n + static_cast<size_t>(fields) - 1) / static_cast<size_t>(fields);
  const size_t at = out.size();
  // Grown once, with room for 20 columns a word in the double types, then cut at the end to what
  // was written. p is taken after the resize, which may move the string's bytes.
  out.resize(at + n * (dbl ? 20 : 13) + lines);
  char* p = out.data() + at;
  const float* w = d.words.data();
  int f = 0;
  for (size_t i = 0; i < n; ++i) {
    if (widths[f] == 20) {
      p += WriteE20_12(w[i], p);
    } else {
      // p stays on this field until CountE13 has read the text back from it.
      WriteE13_5(w[i], p);
      // Ordinates of types 2 and 5 keep 6 digits; so do all abscissas.
      if (!dbl || (!even && i % per_value == 0)) CountE13(p, w[i], rounding);
      p += 13;
    }
    if (++f == fields) {
      *p++ = '\n';
      f = 0;
    }
  }
  // Closes a line that is only partly filled; a full one got its line end in the loop, so no blank
  // line comes before the closing delimiter.
  if (f != 0) *p++ = '\n';
  out.resize(static_cast<size_t>(p - out.data()));
}

// Copies the words in the machine's own byte order, which AppendDataSet names in the 58b line. For
// double types each word, abscissas included, is widened without loss to 8 bytes, which is what
// value_bytes counts.
void PutBinaryValues(const DataSet58& d, std::string& out) {
  const size_t n = d.words.size();
  if (!IsDouble(d.ordinate_type)) {
    const size_t at = out.size();
    out.resize(at + n * 4);
    std::memcpy(out.data() + at, d.words.data(), n * 4);
    return;
  }
  const size_t at = out.size();
  out.resize(at + n * 8);
  char* p = out.data() + at;
  for (size_t i = 0; i < n; ++i) {
    const double v = d.words[i];
    std::memcpy(p, &v, 8);
    p += 8;
  }
}

}  // namespace

// All or nothing: text that is not UTF-8, or has a character above U+00FF, comes back unchanged.
// The bytes C3 A9 become E9: the low two bits of the first move up by six, giving 0xC0, and join
// 0x29 from the second.
std::string Latin1Text(std::string_view text) {
  bool multi = false;
  if (!Utf8Valid(text, multi) || !multi) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == 0xC2 || c == 0xC3) {  // U+0080 to U+00FF; valid, so a byte follows
      const auto n = static_cast<unsigned char>(text[++i]);
      out += static_cast<char>(((c & 0x03) << 6) | (n & 0x3F));
    } else {
      return std::string(text);
    }
  }
  return out;
}

size_t CharacterCount(std::string_view text) {
  bool multi = false;
  if (!Utf8Valid(text, multi) || !multi) return text.size();
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string_view FirstCharacters(std::string_view text, size_t n) {
  bool multi = false;
  if (!Utf8Valid(text, multi) || !multi) return text.substr(0, n);
  size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    // Stops at the lead byte after the n-th character, so that character keeps its continuation
    // bytes and is not cut in half: one character of "éa" is 2 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
  }
  return text.substr(0, i);
}

bool AppendDataSet(const DataSet58& d, Form form, std::string& out,
                   Rounding& rounding, std::string& reason) {
  const size_t start = out.size();
  // Held back until the end, because a field of records 8 to 11 can still fail; the caller's
  // rounding is then untouched.
  Rounding r7;
  auto fail = [&] {
    out.resize(start);
    return false;
  };
  const bool binary = form == Form::kBinary;
  const bool dbl = IsDouble(d.ordinate_type);
  const int64_t value_bytes = static_cast<int64_t>(d.words.size()) * (dbl ? 8 : 4);
  out += "    -1\n";
  if (binary) {
    char buf[96];
    const int order = std::endian::native == std::endian::little ? 1 : 2;
    std::snprintf(buf, sizeof buf, "%6d%c%6d%6d%12d%12" PRId64 "%6d%6d%12d%12d\n", 58,
                  'b', order, 2, kHeaderLines, value_bytes, 0, 0, 0, 0);
    out += buf;
  } else {
    out += "    58\n";
  }
  for (size_t i = 0; i < d.id.size(); ++i) {
    const std::string text = OrNone(d.id[i]);
    const std::string_view line = FirstCharacters(text, kIdColumns);
    // Written as it is, such a line would end the data set for every reader.
    if (IsDelimiter(line)) {
      reason = "its text line " + std::to_string(i + 1) + " would read as the delimiter -1";
      return fail();
    }
    out.append(line);
    out += '\n';
  }
  const char* r6 = "record 6";
  if (!PutInt(out, d.function_type, 5, "function type", r6, reason) ||
      !PutInt(out, d.function_id, 10, "function identification", r6, reason) ||
      !PutInt(out, d.version, 5, "version", r6, reason) ||
      !PutInt(out, d.load_case, 10, "load case", r6, reason)) {
    return fail();
  }
  // The two names share record 6, so they choose its way of counting together. The record adds up
  // to 80 columns: 30 for the four integers above and 25 each for the response and reference
  // parts.
  const std::string response = OrNone(d.response_entity), reference = OrNone(d.reference_entity);
  const bool r6_characters = LineCountsCharacters({response, reference});
  out += ' ';
  PutText(out, response, 10, r6_characters);
  if (!PutInt(out, d.response_node, 10, "response node", r6, reason) ||
      !PutInt(out, d.response_direction, 4, "response direction", r6, reason)) {
    return fail();
  }
  out += ' ';
  PutText(out, reference, 10, r6_characters);
  if (!PutInt(out, d.reference_node, 10, "reference node", r6, reason) ||
      !PutInt(out, d.reference_direction, 4, "reference direction", r6, reason)) {
    return fail();
  }
  out += '\n';
  const char* r7n = "record 7";
  if (!PutInt(out, d.ordinate_type, 10, "ordinate data type", r7n, reason) ||
      !PutInt(out, d.count, 10, "number of values", r7n, reason) ||
      !PutInt(out, d.spacing, 10, "abscissa spacing", r7n, reason)) {
    return fail();
  }
  PutE13(out, d.minimum, r7);
  PutE13(out, d.increment, r7);
  PutE13(out, d.z_value, r7);
  out += '\n';
  static const char* const kAxisRecords[] = {"record 8", "record 9", "record 10",
                                             "record 11"};
  for (size_t a = 0; a < 4; ++a) {
    const Axis& x = d.axes[a];
    if (!PutInt(out, x.data_type, 10, "specific data type", kAxisRecords[a], reason) ||
        !PutInt(out, x.length, 5, "length exponent", kAxisRecords[a], reason) ||
        !PutInt(out, x.force, 5, "force exponent", kAxisRecords[a], reason) ||
        !PutInt(out, x.temperature, 5, "temperature exponent", kAxisRecords[a], reason)) {
      return fail();
    }
    const std::string label = OrNone(x.label), units = OrNone(x.units);
    const bool characters = LineCountsCharacters({label, units});
    out += ' ';
    PutText(out, label, 20, characters);
    out += ' ';
    PutText(out, units, 20, characters);
    out += '\n';
  }
  // Binary values run right up to the closing delimiter, with no line end added, since value_bytes
  // tells a reader where they stop; PutAsciiValues ends its own last line.
  if (binary) {
    PutBinaryValues(d, out);
  } else {
    PutAsciiValues(d, out, rounding);
  }
  out += "    -1\n";
  rounding.Add(r7);
  return true;
}

}  // namespace kvr::uff
