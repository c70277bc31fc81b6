// A plain text table: columns as wide as their widest cell (in characters
// of UTF-8 text), two blanks between them, numbers aligned to the right.
#ifndef KVR_TOOLS_KVR_TEXT_TABLE_H_
#define KVR_TOOLS_KVR_TEXT_TABLE_H_

#include <cstdio>
#include <string>
#include <vector>

namespace kvr::tool {

class TextTable {
 public:
  enum class Align { kLeft, kRight };
  struct Column {
    std::string title;
    Align align;
  };

  explicit TextTable(std::vector<Column> columns);
  // A row of one cell per column.
  void Add(std::vector<std::string> cells);
  // Prints the titles and the rows; the last column is never padded.
  void Print(std::FILE* out) const;

  // A table too long to hold: Measure widens the columns for a row that is
  // not kept, and once every row was measured, PrintTitles and PrintRow
  // print it row by row as Print would.
  void Measure(const std::vector<std::string>& cells);
  void PrintTitles(std::FILE* out) const;
  void PrintRow(std::FILE* out, const std::vector<std::string>& cells) const;

 private:
  std::vector<Column> columns_;
  std::vector<size_t> width_;  // of the titles and every row measured
  std::vector<std::vector<std::string>> rows_;
};

// Stored text as UTF-8 that a terminal shows as it is.  Text that is valid
// UTF-8 stays so; any other text is read as Latin-1, the files' own
// encoding.  Control characters and NULs become '?'.
std::string Printable(const std::string& text);

// The columns a UTF-8 text takes: its code points.
size_t DisplayWidth(const std::string& text);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_TEXT_TABLE_H_
