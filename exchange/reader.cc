/*
 * Walks the bytes of a UFF file from delimiter to delimiter and reports each data set as an event:
 * set 58 is decoded to float32 words, sets 151 and 164 go to header_ and units_, and other numbers
 * are passed over. Next drives the walk and hands each set to a helper for its form; the helpers
 * share the cursor pos_, which NextLine advances. Records 1 to 11 must be read before the values,
 * because ordinate type, spacing and count fix the layout, and scale factors are fetched between
 * the two. Every way out of a set should leave pos_ where the search for the next opening
 * delimiter can go on, or end the walk through ev.stops or done_. ReadNumbers stands apart from
 * that state: it decodes a block of ASCII values to doubles.
 */
#include "exchange/reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "exchange/numbers.h"

namespace kvr::uff {
namespace {

constexpr int kHeaderLines = 11;  // records 1 to 11
constexpr int64_t kHeaderSet = 151;
constexpr int64_t kUnitsSet = 164;
constexpr int64_t kMaxNode = 2147483647;
constexpr int kMaxDirection = 6;
// A function record's element data are counted in int words.
constexpr int64_t kMaxWords = 2147483647;
// Header fields lie in the first 80 columns; a longer line is walked no
// further than this many characters.
constexpr int kColumnsWalked = 96;

constexpr int kLittleEndian = 1;
constexpr int kBigEndian = 2;
// Format 0 is accepted as IEEE with ev.format_assumed set, so that the caller can tell an
// assumption from a statement in the file.
constexpr int kFormatUnset = 0;
constexpr int kFormatIeee = 2;

// Makes file text fit for a one-line message: control bytes become '?', and text past 40 bytes
// gives way to "...". The unsigned cast keeps bytes above 127, which may be negative as char, from
// counting as control bytes.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 32 || u == 127) ? '?' : c;
  }
  if (s.size() > 40) out += "...";
  return out + "\"";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Length of the UTF-8 sequence that starts with byte b, 0 when b cannot
// start one.
int SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 upward would lie past U+10FFFF, so these
  // fall through to 0 like continuation bytes do.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// True when line (up to the walked columns) is UTF-8 and holds a
// multi-byte character.
bool IsUtf8Text(std::string_view line) {
  bool multi = false;
  size_t i = 0;
  for (int chars = 0; i < line.size() && chars < kColumnsWalked; ++chars) {
    const int n = SequenceLength(static_cast<unsigned char>(line[i]));
    // A sequence cut off by the line's end makes the whole line count as single-byte text, so its
    // columns are then bytes.
    if (n == 0 || i + static_cast<size_t>(n) > line.size()) return false;
    for (int k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(line[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    }
    multi = multi || n > 1;
    i += static_cast<size_t>(n);
  }
  // Pure ASCII gives false on purpose: bytes and columns agree there, and Columns can take the
  // direct byte path.
  return multi;
}

// Byte offset of column col (from 1) of a UTF-8 line.
size_t Utf8Offset(std::string_view line, int col) {
  // Steps over col - 1 characters. With a two-byte character in column 1, column 2 starts at
  // offset 2 rather than 1.
  size_t i = 0;
  for (int c = 1; c < col && i < line.size(); ++c) {
    const int n = SequenceLength(static_cast<unsigned char>(line[i]));
    // Text past the walked columns has not been checked as UTF-8, so a byte that starts no
    // sequence counts as one column; a step of 0 would loop forever.
    i += static_cast<size_t>(n == 0 ? 1 : n);
  }
  return i < line.size() ? i : line.size();
}

// Goes through memcpy because p points into the file's bytes at whatever offset the header lines
// left, with no promise of alignment.
uint32_t Load32(const char* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return swap ? __builtin_bswap32(v) : v;
}
uint64_t Load64(const char* p, bool swap) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return swap ? __builtin_bswap64(v) : v;
}

// Notes what the step from value to f lost. Exact results and NaN leave r alone; a finite value
// that became infinite, such as 1e39, adds to overflowed only; the rest add to values and may
// raise largest, the relative change. A value of 1e-60 becomes 0 and so counts as a change of 1.
void Count(double value, float f, Rounding& r) {
  const double back = f;
  if (back == value || std::isnan(value)) return;
  if (std::isinf(f) && !std::isinf(value)) {
    ++r.overflowed;
    return;
  }
  ++r.values;
  // The division does not meet a zero value: 0 converts to 0 exactly and has already returned
  // above.
  const double change = std::fabs(back - value) / std::fabs(value);
  if (change > r.largest) r.largest = change;
}

// Field widths of one line of record 12, by ordinate type and spacing.
struct LineFormat {
  int widths[6];
  int fields;
};

// Single precision takes six 13-column fields, 78 columns, whatever the spacing. Double ordinates
// take 20 columns each, but an abscissa beside them keeps 13, so an uneven real line is x, y, x, y
// in 66 columns. The zero widths only fill the array; fields ends the loops before them.
LineFormat FormatOf(int64_t type, bool even) {
  if (!IsDouble(type)) return {{13, 13, 13, 13, 13, 13}, 6};
  if (even) return {{20, 20, 20, 20, 0, 0}, 4};
  if (type == kRealDouble) return {{13, 20, 13, 20, 0, 0}, 4};
  return {{13, 20, 20, 0, 0, 0}, 3};
}

// Reads an integer field of a header record; false (with the reason in
// ev) for anything but blanks or an integer.  Blanks read as 0.
bool IntField(std::string_view line, int first, int last, const char* record,
              const char* what, int64_t& out, Event& ev) {
  const std::string_view f = Columns(line, first, last);
  out = 0;
  // A field past the end of a short line is empty and counts as blank, so records with their tail
  // cut off pass with zeros there.
  if (ReadInteger(f, out) != FieldRead::kBad) return true;
  ev.reason = std::string(record) + ", columns " + std::to_string(first) + "-" +
              std::to_string(last) + " (" + what + "), holds " + Quoted(f) +
              ", which is not an integer";
  return false;
}

bool RealField(std::string_view line, int first, int last, const char* what,
               double& out, Event& ev) {
  const std::string_view f = Columns(line, first, last);
  TextReal r;
  out = 0;
  const FieldRead got = ReadReal(f, r);
  if (got == FieldRead::kValue) out = r.value;
  if (got != FieldRead::kBad) return true;
  ev.reason = "record 7, columns " + std::to_string(first) + "-" +
              std::to_string(last) + " (" + what + "), holds " + Quoted(f) +
              ", which is not a number";
  return false;
}

// The refusals that follow from records 1 to 11 alone.
bool Storable(const DataSet58& d, Event& ev) {
  // The type is checked first because the limit on the count below is worked out from its word
  // count.
  if (OrdinateWords(d.ordinate_type) == 0) {
    ev.reason = "its ordinate data type " + std::to_string(d.ordinate_type) +
                " is none of 2, 4, 5 and 6";
    return false;
  }
  if (d.spacing != kUneven && d.spacing != kEven) {
    ev.reason = "its abscissa spacing " + std::to_string(d.spacing) +
                " is neither 0 (uneven) nor 1 (even)";
    return false;
  }
  if (d.count <= 0) {
    ev.reason = "record 7 gives " + std::to_string(d.count) +
                " values; a function record needs at least one";
    return false;
  }
  // One word is added for an abscissa even when the spacing is even, which makes the limit
  // slightly stricter there. Dividing the limit instead of multiplying the count avoids overflow:
  // with 2 words per ordinate, per_value is 3 and up to 715827882 values pass. The byte sizes
  // ReadBinary later multiplies out from an accepted count then fit in 64 bits.
  const int64_t per_value = OrdinateWords(d.ordinate_type) + 1;
  if (d.count > kMaxWords / per_value) {
    ev.reason = "its " + std::to_string(d.count) +
                " values are more than a function record holds";
    return false;
  }
  const struct {
    const char* name;
    int64_t node, direction;
  } points[] = {{"response", d.response_node, d.response_direction},
                {"reference", d.reference_node, d.reference_direction}};
  for (const auto& p : points) {
    if (p.node < 0 || p.node > kMaxNode) {
      ev.reason = std::string("its ") + p.name + " node " + std::to_string(p.node) +
                  " lies outside 0 to 2147483647";
      return false;
    }
    if (p.direction < -kMaxDirection || p.direction > kMaxDirection) {
      ev.reason = std::string("its ") + p.name + " direction " +
                  std::to_string(p.direction) + " lies outside -6 to 6";
      return false;
    }
  }
  return true;
}

}  // namespace

// Columns count from 1 and both ends are included, so 1 to 6 is the first six. The result is a
// view into line, shortened where the line ends and empty where it ends before first. In a line
// with multi-byte characters, columns are characters, not bytes.
std::string_view Columns(std::string_view line, int first, int last) {
  if (first < 1 || last < first) return {};
  if (!IsUtf8Text(line)) {
    const size_t a = static_cast<size_t>(first - 1);
    if (a >= line.size()) return {};
    return line.substr(a, static_cast<size_t>(last - first + 1));
  }
  const size_t a = Utf8Offset(line, first);
  const size_t b = Utf8Offset(line, last + 1);
  return line.substr(a, b - a);
}

bool IsDelimiter(std::string_view line) {
  // The "-1" must stand alone and start no later than column 5. A value of -1 right-justified in a
  // field of 10 or 13 columns starts further right and is therefore not taken for a delimiter.
  return line.size() >= 2 && Trim(line) == "-1" && line.find("-1") <= 4;
}

// Gives the next line without its LF or CR LF as a view into bytes_, and in start the offset of
// its first byte. A last line without a line end still counts; false means that no bytes are left.
bool Reader::NextLine(std::string_view& line, size_t* start) {
  if (pos_ >= bytes_.size()) return false;
  if (start != nullptr) *start = pos_;
  const char* base = bytes_.data() + pos_;
  const size_t left = bytes_.size() - pos_;
  const void* nl = std::memchr(base, '\n', left);
  size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : left;
  // pos_ moves by the full length before the CR is dropped from len; the other way round, the next
  // line would begin at the LF.
  pos_ += nl ? len + 1 : len;
  if (len > 0 && base[len - 1] == '\r') --len;
  line = std::string_view(base, len);
  return true;
}

// On true, pos_ stands after the delimiter line. On false the file is used up, which callers turn
// into ev.stops or done_.
bool Reader::SkipToDelimiter() {
  std::string_view line;
  while (NextLine(line)) {
    if (IsDelimiter(line)) return true;
  }
  return false;
}

// Finds the end of a binary set whose byte count did not lead to its closing delimiter. It judges
// a delimiter line by the next line that is not blank, and sets pos_ either behind that delimiter
// or back onto it, so that Next can read it as an opening one.
bool Reader::SkipToEndOfUnknownLength() {
  std::string_view line;
  size_t start = 0;
  while (NextLine(line, &start)) {
    if (!IsDelimiter(line)) continue;
    // The look-ahead below moves pos_, so the place behind this delimiter is kept to return to;
    // Next then meets the blank lines again itself.
    const size_t after = pos_;
    std::string_view next;
    bool more = false;
    while ((more = NextLine(next)) && Trim(next).empty()) {
    }
    // A closing delimiter is followed by an opening one or by the end;
    // before anything else it opens the next data set.
    pos_ = (more && !IsDelimiter(next)) ? start : after;
    return true;
  }
  return false;
}

// Each call yields one event, and out holds a usable function record only when its kind is
// kDataSet. Once done_ is set, this call and later ones return kEnd.
Event Reader::Next(DataSet58& out) {
  Event ev;
  while (!done_) {
    // The opening delimiter; anything before it is not a data set.
    std::string_view line;
    size_t start = 0;
    bool found = false;
    int64_t blank_lines = 0;
    while (NextLine(line, &start)) {
      if (IsDelimiter(line)) {
        found = true;
        break;
      }
      if (Trim(line).empty()) ++blank_lines;
    }
    if (!found) break;
    std::string_view id;
    size_t id_start = 0;
    if (!NextLine(id, &id_start)) break;
    if (IsDelimiter(id)) {
      // Two delimiters in a row: the second one opens.
      pos_ = id_start;
      continue;
    }
    ev = Event{};
    ev.offset = static_cast<int64_t>(start);
    int64_t number = -1;
    // An identification line without a readable number keeps -1, so its set is passed over like
    // one of an unknown number.
    if (ReadInteger(Columns(id, 1, 6), number) != FieldRead::kValue) number = -1;
    const std::string_view mark = Columns(id, 7, 7);
    ev.binary = mark == "b" || mark == "B";
    ev.number = number;
    if (number != 58) ++skipped_before_;
    if ((number == kHeaderSet || number == kUnitsSet) && !ev.binary) {
      ReadSmallSet(ev);
      ev.end = position();
      return ev;
    }
    if (number != 58) {
      if (ev.binary) {
        // Binary sets are jumped by their byte count, because a search by lines could stop at
        // value bytes that happen to read like a delimiter.
        SkipBinary(ev, id);
        if (ev.stops) {
          done_ = true;
          ev.kind = EventKind::kRefused;
          return ev;
        }
      } else if (!SkipToDelimiter()) {
        done_ = true;
      }
      ev.kind = EventKind::kSkipped;
      ev.end = position();
      return ev;
    }
    ev.ordinal = ++ordinal_;
    // The event starts out refused and turns into kDataSet only at the very end of a complete
    // read, so an early return in a helper needs only to give its reason.
    ev.kind = EventKind::kRefused;
    // ordinal_ already counts this set, so the sum is 1 when it is the first in the file; blank
    // lines at the top of the file are then not reported as lying between data sets.
    if (blank_lines > 0 && ordinal_ + skipped_before_ > 1) {
      ev.repairs.push_back(std::to_string(blank_lines) + " blank line" +
                           (blank_lines == 1 ? "" : "s") +
                           " between the data set before it and its opening delimiter "
                           "passed over");
    }
    NoteDelimiter(line, start, ev, "opening");
    // Factors from the data set before must not carry over when no scaler sets new ones.
    sx_ = sy_ = 1;
    if (ev.binary) {
      ReadBinary(out, ev, id);
    } else if (ReadHeaderRecords(out, ev)) {
      // Scaling is settled before the values because the factors are applied while the numbers are
      // read. If the scaler refuses, the values still have to be passed over to reach the next
      // set.
      if (Scaled(out, ev)) {
        ReadAsciiValues(out, ev);
      } else if (!SkipToDelimiter()) {
        ev.stops = true;
      }
    }
    if (ev.stops) done_ = true;
    ev.end = position();
    return ev;
  }
  done_ = true;
  ev = Event{};
  ev.kind = EventKind::kEnd;
  return ev;
}

// Without a scaler the record is accepted with both factors left at 1. A refusal leaves its reason
// to the scaler.
bool Reader::Scaled(DataSet58& out, Event& ev) {
  if (scaler_ == nullptr) return true;
  if (scaler_->Scale(out, ev.reason, sx_, sy_)) return true;
  ev.kind = EventKind::kRefused;
  return false;
}

// A data set 151 or 164: its lines up to the closing delimiter (those
// past the few its records take are passed over), read into header_ or
// units_.
void Reader::ReadSmallSet(Event& ev) {
  constexpr size_t kLinesKept = 8;
  std::vector<std::string_view> lines;
  std::string_view line;
  bool closed = false;
  // The lines are gathered up to the delimiter first and parsed afterwards, so a set with
  // unreadable fields still leaves the reader behind its end.
  while (NextLine(line)) {
    if (IsDelimiter(line)) {
      closed = true;
      break;
    }
    if (lines.size() < kLinesKept) lines.push_back(line);
  }
  if (!closed) {
    ev.kind = EventKind::kRefused;
    ev.reason = "the file ends before its closing delimiter";
    ev.stops = true;
    done_ = true;
    return;
  }
  const bool ok = ev.number == kUnitsSet ? ParseUnits(lines, units_, ev.reason)
                                         : ParseHeader(lines, header_, ev.reason);
  ev.kind = !ok ? EventKind::kRefused
                : ev.number == kUnitsSet ? EventKind::kUnits : EventKind::kHeader;
}

// Records 1 to 11.  On false, ev holds the reason; the reader stands after
// the data set's closing delimiter, or ev.stops when the file ended.
bool Reader::ReadHeaderRecords(DataSet58& out, Event& ev) {
  // Tells ReadBinary that a delimiter was met among the header lines. That delimiter is already
  // consumed, so no values may be looked for after it.
  closed_early_ = false;
  std::string_view lines[kHeaderLines];
  for (int i = 0; i < kHeaderLines; ++i) {
    if (!NextLine(lines[i])) {
      ev.reason = "the file ends after " + std::to_string(i) +
                  " of its 11 header lines";
      ev.stops = true;
      return false;
    }
    if (IsDelimiter(lines[i])) {
      ev.reason = "it ends after " + std::to_string(i) + " of its 11 header lines";
      closed_early_ = true;
      return false;
    }
  }
  for (int i = 0; i < 5; ++i) {
    out.id[static_cast<size_t>(i)].assign(lines[i].substr(0, 81));
  }
  const std::string_view r6 = lines[5], r7 = lines[6];
  const char* k6 = "record 6";
  const char* k7 = "record 7";
  // The chain stops at the first bad field, so ev.reason names that one. The fields after it keep
  // whatever out held before, which is why the numbers of a refused record must not be used.
  bool ok = IntField(r6, 1, 5, k6, "function type", out.function_type, ev) &&
            IntField(r6, 6, 15, k6, "function identification", out.function_id, ev) &&
            IntField(r6, 16, 20, k6, "version", out.version, ev) &&
            IntField(r6, 21, 30, k6, "load case", out.load_case, ev) &&
            IntField(r6, 42, 51, k6, "response node", out.response_node, ev) &&
            IntField(r6, 52, 55, k6, "response direction", out.response_direction, ev) &&
            IntField(r6, 67, 76, k6, "reference node", out.reference_node, ev) &&
            IntField(r6, 77, 80, k6, "reference direction", out.reference_direction, ev) &&
            IntField(r7, 1, 10, k7, "ordinate data type", out.ordinate_type, ev) &&
            IntField(r7, 11, 20, k7, "number of values", out.count, ev) &&
            IntField(r7, 21, 30, k7, "abscissa spacing", out.spacing, ev) &&
            RealField(r7, 31, 43, "abscissa minimum", out.minimum, ev) &&
            RealField(r7, 44, 56, "abscissa increment", out.increment, ev) &&
            RealField(r7, 57, 69, "z-axis value", out.z_value, ev);
  out.response_entity.assign(Trim(Columns(r6, 32, 41)));
  out.reference_entity.assign(Trim(Columns(r6, 57, 66)));
  static const char* const kAxisRecords[] = {"record 8", "record 9", "record 10",
                                             "record 11"};
  for (size_t a = 0; ok && a < 4; ++a) {
    const std::string_view r = lines[7 + a];
    Axis& axis = out.axes[a];
    ok = IntField(r, 1, 10, kAxisRecords[a], "specific data type", axis.data_type, ev) &&
         IntField(r, 11, 15, kAxisRecords[a], "length exponent", axis.length, ev) &&
         IntField(r, 16, 20, kAxisRecords[a], "force exponent", axis.force, ev) &&
         IntField(r, 21, 25, kAxisRecords[a], "temperature exponent", axis.temperature, ev);
    // Going through Columns matters for labels and units: a two-byte character in the label would
    // shift the units by one byte if bytes were counted.
    axis.label.assign(Trim(Columns(r, 27, 46)));
    axis.units.assign(Trim(Columns(r, 48, 67)));
  }
  if (ok) ok = Storable(out, ev);
  // A text set is passed over here. A binary one is left to ReadBinary, which still needs pos_ at
  // the first value byte in order to jump by the byte count.
  if (!ok && !ev.binary && !SkipToDelimiter()) ev.stops = true;
  return ok;
}

// Fills out.words with one flat run of numbers, each value's abscissa (when uneven) followed by
// its ordinate words. Success comes only at a closing delimiter reached with exactly the announced
// count; the other exits leave the event refused.
void Reader::ReadAsciiValues(DataSet58& out, Event& ev) {
  const bool even = out.spacing == kEven;
  const int64_t per_value = OrdinateWords(out.ordinate_type) + (even ? 0 : 1);
  const int64_t numbers = out.count * per_value;
  // Every number takes at least one byte of what follows.
  const int64_t left = static_cast<int64_t>(bytes_.size() - pos_);
  // Tested before the resize, so that a false count in a short file cannot ask for a huge buffer:
  // at most one float is allotted per byte left.
  if (numbers > left) {
    ev.reason = "record 7 gives " + std::to_string(out.count) +
                " values, more than the " + std::to_string(left) +
                " bytes left in the file can hold";
    if (!SkipToDelimiter()) ev.stops = true;
    return;
  }
  out.words.resize(static_cast<size_t>(numbers));
  float* words = out.words.data();
  const bool scaled = sx_ != 1 || sy_ != 1;
  const LineFormat fmt = FormatOf(out.ordinate_type, even);
  int64_t n = 0;
  Rounding rounding;
  std::string_view line;
  size_t line_start = 0;
  while (NextLine(line, &line_start)) {
    if (IsDelimiter(line)) {
      NoteDelimiter(line, line_start, ev, "closing");
      // The closing delimiter has just been consumed, so unlike the refusals below this one must
      // not skip further, or it would run on into the next set.
      if (n < numbers) {
        ev.reason = "record 12 holds " + std::to_string(n) +
                    " numbers where record 7 asks for " + std::to_string(numbers) +
                    " (" + std::to_string(out.count) + " values)";
        return;
      }
      ev.kind = EventKind::kDataSet;
      ev.rounding = rounding;
      return;
    }
    size_t col = 0;
    // Fields are cut by column, not by blanks, so neighbouring numbers may touch.
    for (int f = 0; f < fmt.fields && col < line.size(); ++f) {
      const size_t w = static_cast<size_t>(fmt.widths[f]);
      const std::string_view field = line.substr(col, w);
      TextReal r;
      const FieldRead got = ReadReal(field, r);
      if (got == FieldRead::kValue) {
        // words has room for exactly numbers entries, so this test has to come before the store.
        if (n == numbers) {
          ev.reason = "record 12 holds more than the " + std::to_string(numbers) +
                      " numbers that record 7 asks for";
          if (!SkipToDelimiter()) ev.stops = true;
          return;
        }
        if (scaled) {
          // n counts numbers, not values. With an abscissa and two ordinate words, per_value is 3,
          // so numbers 0, 3 and 6 take sx_ and the others sy_.
          const double factor = (!even && n % per_value == 0) ? sx_ : sy_;
          r.value *= factor;
          // The half unit must follow the value into the new unit, or SaysTheSame would compare
          // against the wrong tolerance; it stays positive under a negative factor.
          r.half_unit *= std::fabs(factor);
        }
        const float v = static_cast<float>(r.value);
        words[n++] = v;
        // Only a float that no longer says what the text says counts as rounded. The text 0.1 is
        // not exact in float32 but passes within its half unit of 0.05; 16777217 becomes 16777216,
        // off by a whole unit, and is counted.
        if (!SaysTheSame(r, v)) Count(r.value, v, rounding);
      } else if (got == FieldRead::kBad ||
                 Trim(line.substr(col)).size() != 0) {
        ev.reason = "record 12, byte offset " + std::to_string(line_start + col) +
                    ", holds " + Quoted(field) + ", which is not a number";
        if (!SkipToDelimiter()) ev.stops = true;
        return;
      }
      col += w;
    }
    // A blank field is accepted only when the rest of the line is blank too, since a gap would
    // shift abscissas against ordinates. This test covers text past the last field, such as column
    // 79 of a line of six 13-column fields.
    if (col < line.size() && !Trim(line.substr(col)).empty()) {
      ev.reason = "record 12, byte offset " + std::to_string(line_start + col) +
                  ", holds " + Quoted(line.substr(col)) +
                  " past the line's last number field";
      if (!SkipToDelimiter()) ev.stops = true;
      return;
    }
  }
  ev.reason = "the file ends inside its values, after " + std::to_string(n) +
              " of " + std::to_string(numbers) + " numbers";
  // Leaving the loop means the lines ran out with no closing delimiter, even if all the numbers
  // were found.
  ev.stops = true;
}

// After binary values: line ends are allowed, then the closing delimiter.
bool Reader::ClosingDelimiterAt(size_t at) const {
  while (at < bytes_.size() && (bytes_[at] == '\r' || bytes_[at] == '\n')) ++at;
  if (at >= bytes_.size()) return false;
  const size_t left = bytes_.size() - at;
  // Only a short window is searched, because at may point into binary data with no LF for a long
  // way. A line running past the window is no delimiter; one cut off by the end of the file may
  // still be.
  const void* nl = std::memchr(bytes_.data() + at, '\n', std::min<size_t>(left, kColumnsWalked));
  size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - (bytes_.data() + at))
                  : std::min<size_t>(left, kColumnsWalked);
  if (nl == nullptr && left > kColumnsWalked) return false;
  if (len > 0 && bytes_[at + len - 1] == '\r') --len;
  return IsDelimiter(bytes_.substr(at, len));
}

// Unlike ClosingDelimiterAt this moves pos_, behind the delimiter on true and past the line it
// tested on false, from where SkipToEndOfUnknownLength carries on. Callers that only skip pass no
// event, so nothing is noted for them.
bool Reader::AtClosingDelimiter(Event* ev) {
  const size_t values_end = pos_;
  while (pos_ < bytes_.size() && (bytes_[pos_] == '\r' || bytes_[pos_] == '\n')) ++pos_;
  std::string_view line;
  size_t start = 0;
  if (!NextLine(line, &start) || !IsDelimiter(line)) return false;
  if (ev != nullptr) {
    if (start > values_end) {
      ev->repairs.push_back("a line end between its binary values and its closing "
                            "delimiter passed over");
    }
    NoteDelimiter(line, start, *ev, "closing");
  }
  return true;
}

// Delimiter lines that writers vary: padded past column 6, or ending in
// CR LF in a file of LF lines (or the other way round).
void Reader::NoteDelimiter(std::string_view line, size_t start, Event& ev, const char* which) {
  // A plain delimiter is four blanks and "-1", six columns. These notes change nothing in how the
  // line is read.
  if (line.size() > 6) {
    ev.repairs.push_back(std::string("its ") + which + " delimiter padded with blanks to column " +
                         std::to_string(line.size()) + " read as one");
  }
  // line has lost its CR, so the byte at end is the CR or the LF itself. At the end of the file
  // there is neither, and no line-end note is made.
  const size_t end = start + line.size();
  const bool crlf = end < bytes_.size() && bytes_[end] == '\r';
  if (crlf != crlf_file_ && end < bytes_.size()) {
    ev.repairs.push_back(std::string("its ") + which + " delimiter line ends in " +
                         (crlf ? "CR LF in a file of LF lines" : "LF in a file of CR LF lines") +
                         ", read as a line end");
  }
}

// The byte count and line count of a binary header line; false when the
// line gives none (it was cut short or holds something else).
static bool BinaryCounts(std::string_view id, int64_t& lines, int64_t& bytes) {
  // Blank fields are not enough here, unlike in IntField: without both counts the end of the
  // values cannot be found. Negative counts are refused because the byte count is later cast to
  // size_t and added to pos_.
  return ReadInteger(Columns(id, 20, 31), lines) == FieldRead::kValue &&
         ReadInteger(Columns(id, 32, 43), bytes) == FieldRead::kValue &&
         lines >= 0 && bytes >= 0;
}

// Passes over the announced header lines, then the announced bytes. Where the counts are missing
// or reach past the file, the next set cannot be located and ev.stops ends the walk.
void Reader::SkipBinary(Event& ev, std::string_view id) {
  int64_t lines = 0, bytes = 0;
  if (!BinaryCounts(id, lines, bytes)) {
    ev.reason = "its header line " + Quoted(Trim(id)) +
                " gives no line and byte counts in columns 20-43";
    ev.stops = true;
    return;
  }
  std::string_view line;
  for (int64_t i = 0; i < lines; ++i) {
    if (!NextLine(line)) {
      ev.reason = "the file ends inside its header lines";
      ev.stops = true;
      return;
    }
  }
  const int64_t left = static_cast<int64_t>(bytes_.size() - pos_);
  if (bytes > left) {
    ev.reason = "its byte count " + std::to_string(bytes) +
                " reaches past the end of the file (" + std::to_string(left) +
                " bytes follow)";
    ev.stops = true;
    return;
  }
  pos_ += static_cast<size_t>(bytes);
  // If no delimiter follows the counted bytes, one is searched for from there; only when that
  // fails too does the walk end.
  if (!AtClosingDelimiter() && !SkipToEndOfUnknownLength()) done_ = true;
}

// Works in three stages: the identification line and records 1 to 11 give the counts and layout,
// then pos_ is moved behind the values and their delimiter, and only then are the remaining
// refusals made and the values decoded. Refusals in the last stage therefore leave the reader
// ready for the next set.
void Reader::ReadBinary(DataSet58& out, Event& ev, std::string_view id) {
  int64_t lines = 0, bytes = 0, order = 0, format = 0;
  if (!BinaryCounts(id, lines, bytes)) {
    ev.reason = "its header line " + Quoted(Trim(id)) +
                " gives no line and byte counts in columns 20-43";
    ev.stops = true;
    return;
  }
  // An unreadable byte order or format becomes -1, which matches none of the accepted codes and is
  // refused further down with its reason.
  if (ReadInteger(Columns(id, 8, 13), order) == FieldRead::kBad) order = -1;
  const FieldRead fr = ReadInteger(Columns(id, 14, 19), format);
  if (fr == FieldRead::kBad) format = -1;
  if (lines != kHeaderLines) {
    ev.reason = "its header line announces " + std::to_string(lines) +
                " ASCII lines where records 1 to 11 are 11";
    SkipBinary(ev, id);
    ev.kind = EventKind::kRefused;
    return;
  }
  const bool header_ok = ReadHeaderRecords(out, ev);
  if (ev.stops || closed_early_) return;
  const int64_t left = static_cast<int64_t>(bytes_.size() - pos_);
  const bool even = out.spacing == kEven;
  const int64_t k = OrdinateWords(out.ordinate_type);
  const int64_t n = out.count;
  const bool dbl = IsDouble(out.ordinate_type);
  // The byte counts that the layout allows: one, or for double ordinates
  // beside abscissas the two abscissa sizes that writers use.
  struct Layout {
    int64_t bytes;
    int abscissa_bytes;
  } layouts[2] = {};
  int layout_count = 0;
  if (header_ok) {
    // For 100 values with k = 2 in double precision, even spacing gives 100 * 2 * 8 = 1600 bytes;
    // uneven spacing gives 2400 with 8-byte abscissas or 2000 with 4-byte ones. The two uneven
    // sizes differ by 4 bytes per value, so a byte count can match only one of them.
    if (even) {
      layouts[layout_count++] = {n * k * (dbl ? 8 : 4), 0};
    } else if (!dbl) {
      layouts[layout_count++] = {n * (1 + k) * 4, 4};
    } else {
      layouts[layout_count++] = {n * (8 + 8 * k), 8};
      layouts[layout_count++] = {n * (4 + 8 * k), 4};
    }
  }
  int chosen = -1;
  for (int i = 0; i < layout_count; ++i) {
    if (layouts[i].bytes == bytes) chosen = i;
  }
  // A writer that counts complex double values at 8 bytes each gives a
  // count the layout contradicts.  The layout wins where the closing
  // delimiter stands exactly at the end of the values it implies; nowhere
  // else is looked for one, so that a byte of the values that reads like
  // a delimiter is never taken for it.
  for (int i = 0; chosen < 0 && i < layout_count; ++i) {
    // For example, 100 even complex doubles announced as 800 bytes are read as 1600 if the
    // delimiter stands there. The comparison with left comes first so that the position looked at
    // lies within the file.
    if (layouts[i].bytes <= left &&
        ClosingDelimiterAt(pos_ + static_cast<size_t>(layouts[i].bytes))) {
      chosen = i;
      ev.repairs.push_back("its byte count " + std::to_string(bytes) + " does not fit its " +
                           std::to_string(n) + " values of ordinate data type " +
                           std::to_string(out.ordinate_type) +
                           (even ? "" : " with abscissas") + " (" +
                           std::to_string(layouts[i].bytes) +
                           " bytes), and the closing delimiter stands where they end: "
                           "read as " + std::to_string(layouts[i].bytes) + " bytes");
    }
  }
  // From here on bytes is the size that the layout implies, which the memcpy and the decoding
  // loops below rely on.
  if (chosen >= 0) bytes = layouts[chosen].bytes;
  if (bytes > left) {
    ev.reason = "its byte count " + std::to_string(bytes) +
                " reaches past the end of the file (" + std::to_string(left) +
                " bytes follow)";
    ev.stops = true;
    return;
  }
  const char* data = bytes_.data() + pos_;
  pos_ += static_cast<size_t>(bytes);
  const bool closed = AtClosingDelimiter(&ev);
  // Used by each refusal below: when the delimiter was not met right behind the values, it looks
  // for the end of the set before returning.
  auto finish = [&] {
    if (!closed && !SkipToEndOfUnknownLength()) done_ = true;
  };
  if (!header_ok) return finish();
  if (!Scaled(out, ev)) return finish();
  if (order != kLittleEndian && order != kBigEndian) {
    ev.reason = "its byte order " + std::to_string(order) +
                " is neither 1 (little endian) nor 2 (big endian)";
    return finish();
  }
  if (format == kFormatUnset) {
    ev.format_assumed = true;
  } else if (format != kFormatIeee) {
    ev.reason = "its floating-point format " + std::to_string(format) +
                " is not 2 (IEEE 754)";
    return finish();
  }
  if (chosen < 0) {
    std::string sizes = std::to_string(layouts[0].bytes);
    if (layout_count == 2) sizes += " or " + std::to_string(layouts[1].bytes);
    ev.reason = "its byte count " + std::to_string(bytes) + " does not fit " +
                std::to_string(n) + " values of ordinate data type " +
                std::to_string(out.ordinate_type) +
                (even ? "" : " with abscissas") + " (" + sizes + " bytes)";
    return finish();
  }
  const int abscissa_bytes = layouts[chosen].abscissa_bytes;
  if (!closed) {
    ev.reason = "no closing delimiter follows its " + std::to_string(bytes) +
                " bytes of values";
    return finish();
  }
  // Swaps when the order of the file and of the machine differ: on a little-endian machine order 1
  // gives true != true, no swap, and order 2 gives false != true, a swap.
  const bool swap = (order == kLittleEndian) != (std::endian::native == std::endian::little);
  const int64_t per_value = k + (even ? 0 : 1);
  out.words.resize(static_cast<size_t>(n * per_value));
  float* w = out.words.data();
  Rounding rounding;
  const bool scaled = sx_ != 1 || sy_ != 1;
  // i is the running index of the number, used as in ReadAsciiValues to pick the factor. The
  // product is formed in double and rounded to float once.
  auto scale = [&](double v, int64_t i) {
    const double f = (!even && i % per_value == 0) ? sx_ : sy_;
    const double s = v * f;
    const float r = static_cast<float>(s);
    Count(s, r, rounding);
    return r;
  };
  if (!dbl) {
    const size_t count = static_cast<size_t>(n * per_value);
    // count * 4 equals the chosen layout's bytes, which were checked against the bytes left, so
    // the copy stays inside the file.
    std::memcpy(w, data, count * sizeof(float));
    if (swap) {
      for (size_t i = 0; i < count; ++i) {
        w[i] = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(w[i])));
      }
    }
    if (scaled) {
      // A float32 times a factor is no longer exactly a float32: rounding
      // then counts as the float32 form of the SI value.
      for (size_t i = 0; i < count; ++i) {
        const float before = w[i];
        w[i] = scale(before, static_cast<int64_t>(i));
      }
      // overflowed is kept, because a float32 pushed to infinity by its factor is a real loss.
      rounding.values = 0;
      rounding.largest = 0;
    }
  } else if (scaled) {
    const char* p = data;
    int64_t i = 0;
    for (int64_t v = 0; v < n; ++v) {
      if (!even) {
        const double x = abscissa_bytes == 4
                             ? double{std::bit_cast<float>(Load32(p, swap))}
                             : std::bit_cast<double>(Load64(p, swap));
        *w++ = scale(x, i++);
        p += abscissa_bytes;
      }
      for (int64_t j = 0; j < k; ++j) {
        *w++ = scale(std::bit_cast<double>(Load64(p, swap)), i++);
        p += 8;
      }
    }
  } else {
    const char* p = data;
    for (int64_t i = 0; i < n; ++i) {
      if (!even) {
        // A 4-byte abscissa is a float32 already and loses nothing, so it is not passed to Count;
        // the 8-byte form is narrowed and is.
        if (abscissa_bytes == 4) {
          *w++ = std::bit_cast<float>(Load32(p, swap));
          p += 4;
        } else {
          const double x = std::bit_cast<double>(Load64(p, swap));
          const float f = static_cast<float>(x);
          Count(x, f, rounding);
          *w++ = f;
          p += 8;
        }
      }
      for (int64_t j = 0; j < k; ++j) {
        const double y = std::bit_cast<double>(Load64(p, swap));
        const float f = static_cast<float>(y);
        Count(y, f, rounding);
        *w++ = f;
        p += 8;
      }
    }
  }
  ev.kind = EventKind::kDataSet;
  ev.rounding = rounding;
}

// Stores at most capacity numbers in out as doubles, unscaled and without rounding notes. True
// means only that a closing delimiter was met; fewer numbers than capacity also give true, so the
// caller must compare found. On false, reason is set, consumed stays 0 and found tells how many
// were stored.
bool ReadNumbers(std::string_view block, int64_t ordinate_type, bool even, double* out,
                 int64_t capacity, int64_t& found, int64_t& consumed, std::string& reason) {
  found = 0;
  consumed = 0;
  const LineFormat fmt = FormatOf(ordinate_type, even);
  size_t pos = 0;
  while (pos < block.size()) {
    const size_t nl = block.find('\n', pos);
    size_t end = nl == std::string_view::npos ? block.size() : nl;
    const size_t line_start = pos;
    pos = nl == std::string_view::npos ? block.size() : nl + 1;
    if (end > line_start && block[end - 1] == '\r') --end;
    const std::string_view line = block.substr(line_start, end - line_start);
    if (IsDelimiter(line)) {
      // consumed includes the delimiter line and its line end: for "1.0", LF, "    -1", LF it is 4
      // + 7 = 11, with found at 1.
      consumed = static_cast<int64_t>(pos);
      return true;
    }
    size_t col = 0;
    for (int f = 0; f < fmt.fields && col < line.size(); ++f) {
      const size_t w = static_cast<size_t>(fmt.widths[f]);
      const std::string_view field = line.substr(col, w);
      TextReal r;
      const FieldRead got = ReadReal(field, r);
      if (got == FieldRead::kValue) {
        if (found == capacity) {
          reason = "its values hold more than the " + std::to_string(capacity) +
                   " numbers that record 7 asks for";
          return false;
        }
        out[found++] = r.value;
      } else if (got == FieldRead::kBad || !Trim(line.substr(col)).empty()) {
        reason = "its values, byte " + std::to_string(line_start + col) + ", hold " +
                 Quoted(field) + ", which is not a number";
        return false;
      }
      col += w;
    }
    if (col < line.size() && !Trim(line.substr(col)).empty()) {
      reason = "its values, byte " + std::to_string(line_start + col) + ", hold " +
               Quoted(line.substr(col)) + " past the line's last number field";
      return false;
    }
  }
  // A block without a closing delimiter fails even when it held all the numbers asked for.
  reason = "the file ends inside its values";
  return false;
}

}  // namespace kvr::uff
