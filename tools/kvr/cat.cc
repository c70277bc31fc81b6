// kvr cat FILE REC [--range A-B] [--format csv|tsv]: the values of a
// record, one line a value, for a spreadsheet or a plot program.  The
// columns are described in value_format.h and in the help text.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "kvr_file.h"
#include "record_ref.h"
#include "records.h"
#include "status_text.h"
#include "value_format.h"
#include "value_range.h"

namespace kvr::tool {
namespace {

// Prints one record of a function file as delimited text on standard output. Parsing fills a
// shared CatOptions, whose callback hands it to RunCat. That checks the range and the record
// reference before it opens the file, then finds the record, derives the value layout from its
// header and streams the values in batches through one text buffer. The layout must come first,
// since it sets the column titles, the words per value and the default range.
constexpr int kUsageError = 2;

struct CatOptions {
  std::string path;
  std::vector<std::string> record;
  std::string function;
  std::string range;
  std::string format = "csv";
  bool no_header = false;
};

// Cells are joined as they are, without quoting, so a cell must not contain the separator or a
// line break.
void PrintRow(fmt::memory_buffer& out, const std::vector<std::string>& cells,
              char separator) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out.append(cells[i]);
  }
  out.push_back('\n');
}

int RunCat(const CatOptions& o) {
  // Stays empty without --range; the whole record, 1 to layout.count, is then read.
  std::optional<NumberRange> range;
  if (!o.range.empty()) {
    range = ParseRange(o.range);
    if (!range) {
      throw Error(fmt::format("--range {}: give A-B with 1 <= A <= B <= 2147483647", o.range),
                  kUsageError);
    }
  }
  std::vector<RecordRef> refs = ParseRecordRefs(o.record);
  SetFunctionKind(refs, o.function);
  if (refs.size() != 1) {
    throw Error(fmt::format("REC: kvr cat prints one record, not {}", refs.size()),
                kUsageError);
  }
  const char separator = o.format == "tsv" ? '\t' : ',';
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  const DirectoryRow row = FindRecord(file, refs[0], Truncated::kServe);
  const ValueLayout layout = LayoutOf(ReadHeader(file, row));
  fmt::memory_buffer out;
  if (!o.no_header) PrintRow(out, ValueColumns(layout), separator);
  const int wpv = layout.words_per_value();
  // Each batch is cut into values of wpv words: with wpv 3, a span of 12 words gives 4 values, and
  // i = 2 starts at words[6] and is numbered first + 2.
  ReadValues(file, row, layout, range.value_or(NumberRange{1, layout.count}),
             [&](int64_t first, std::span<const float> words) {
               const int64_t n = static_cast<int64_t>(words.size()) / wpv;
               for (int64_t i = 0; i < n; ++i) {
                 const Value v = ValueAt(layout, first + i, &words[size_t(i * wpv)]);
                 PrintRow(out, ValueCells(layout, first + i, v), separator);
               }
               // Emptying the buffer after each batch keeps its size to one batch, not the whole
               // record; the title line leaves with the first.
               std::fwrite(out.data(), 1, out.size(), stdout);
               out.clear();
             });
  // Writes the title line if no batch came; otherwise the buffer is already empty.
  std::fwrite(out.data(), 1, out.size(), stdout);
  file.Close();
  return 0;
}

}  // namespace

void AddCatCommand(CLI::App& app, int& exit_status) {
  // Shared because the options are bound to its fields and the callback runs after this function
  // has returned; the callback's copy keeps it alive.
  auto o = std::make_shared<CatOptions>();
  CLI::App* cmd = app.add_subcommand(
      "cat",
      "Print a record's values, one line a value.\n"
      "Columns: value (its number, from 1), x, then y for one-word values\n"
      "(data types 2 and 4) or re and im for two-word values (data types 5\n"
      "to 8: the first and the second word).  With spacing code 1 the\n"
      "values are evenly spaced and x is start + (value - 1) * step (fields\n"
      "1003 and 1002); with spacing codes 0 and 2 each value stores its x in\n"
      "a word before its ordinate words.  Every word is shown as a\n"
      "single-precision real.");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("REC", o->record, kRecordHelp)->required();
  cmd->add_option("--function", o->function, kFunctionHelp)->type_name("KIND");
  cmd->add_option("--range", o->range, "only the values numbered A to B")
      ->type_name("A-B");
  cmd->add_option("--format", o->format, "csv (the default) or tsv")
      ->check(CLI::IsMember({"csv", "tsv"}));
  cmd->add_flag("--no-header", o->no_header, "leave out the line of titles");
  cmd->callback([o, &exit_status] { exit_status = RunCat(*o); });
}

}  // namespace kvr::tool
