/*
 * Lays out tables in two steps, measuring and then padding. The widths start from the titles and
 * grow with each row measured, and PrintRow pads to the widths as they stand, so all rows must be
 * measured before the first line is printed. Add measures the rows it keeps; a caller that prints
 * row by row does so itself. Cells are written as given, and columns line up only if they hold
 * UTF-8, which Printable produces from stored bytes.
 */
#include "text_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kvr::tool {

TextTable::TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {
  for (const Column& c : columns_) width_.push_back(DisplayWidth(c.title));
}

void TextTable::Add(std::vector<std::string> cells) {
  // A short row is filled up with empty cells, and surplus cells are dropped.
  cells.resize(columns_.size());
  Measure(cells);
  rows_.push_back(std::move(cells));
}

void TextTable::Measure(const std::vector<std::string>& cells) {
  for (size_t c = 0; c < columns_.size() && c < cells.size(); ++c) {
    width_[c] = std::max(width_[c], DisplayWidth(cells[c]));
  }
}

void TextTable::Print(std::FILE* out) const {
  PrintTitles(out);
  for (const auto& row : rows_) PrintRow(out, row);
}

void TextTable::PrintTitles(std::FILE* out) const {
  std::vector<std::string> titles;
  for (const Column& c : columns_) titles.push_back(c.title);
  PrintRow(out, titles);
}

void TextTable::PrintRow(std::FILE* out, const std::vector<std::string>& cells) const {
  static const std::string kNone;
  std::string line;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const std::string& cell = c < cells.size() ? cells[c] : kNone;
    if (c > 0) line += "  ";
    const size_t shown = DisplayWidth(cell);
    // A cell wider than its column, as an unmeasured row may have, gets no padding; the plain
    // difference would wrap around, being unsigned.
    const size_t pad = shown >= width_[c] ? 0 : width_[c] - shown;
    if (columns_[c].align == Align::kRight) {
      line.append(pad, ' ');
      line += cell;
    } else {
      line += cell;
      if (c + 1 < columns_.size()) line.append(pad, ' ');
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out);
}

namespace {

// The length of the UTF-8 sequence at text[i] (2 to 4), or 0 when none
// starts there: overlong forms, surrogates and code points above U+10FFFF
// count as none.
size_t Utf8Sequence(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut short is
    // rejected.
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned lead = byte(i);
  size_t n = 0;
  unsigned cp = 0;
  // 0xc0 and 0xc1 could only start overlong forms, which is why two-byte sequences need no range
  // check below.
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
    cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    cp = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    // Each further byte adds six bits: c3 a9 gives (3 << 6) | 0x29 = 0xe9.
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) {
    return 0;
  }
  return n;
}

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8Sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string Printable(const std::string& text) {
  // Decided once for the whole text: one invalid byte makes all of it Latin-1.
  const bool utf8 = ValidUtf8(text);
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u <= 0x7e) {
      s += text[i];
    } else if (utf8 && u >= 0x80) {
      // n is never 0 here, since the text is valid and i stands at the start of a sequence; so
      // text[i + 1] exists too.
      const size_t n = Utf8Sequence(text, i);
      // The control characters U+0080 to U+009F are encoded as c2 80 to c2 9f.
      const bool control = u == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
      s += control ? std::string("?") : text.substr(i, n);
      i += n - 1;
    } else if (!utf8 && u >= 0xa0) {
      // Latin-1 codes equal the code points, so two bytes suffice: 0xe9 becomes c3 a9.
      s += static_cast<char>(0xc0 | (u >> 6));
      s += static_cast<char>(0x80 | (u & 0x3f));
    } else {
      s += '?';
    }
  }
  return s;
}

size_t DisplayWidth(const std::string& text) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes (binary 10xxxxxx), one per code point.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

}  // namespace kvr::tool
