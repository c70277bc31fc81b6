// kvr ls FILE [--range A-B]: the directory in number order, one record a
// line with its coordinates, size and first text line.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "coord_text.h"
#include "kvr_file.h"
#include "progress.h"
#include "records.h"
#include "status_text.h"
#include "text_table.h"
#include "value_range.h"

namespace kvr::tool {
namespace {

struct ListOptions {
  std::string path;
  std::string range;
};

constexpr int kUnreadableRecords = 1;

int RunList(const ListOptions& o) {
  std::optional<NumberRange> range;
  if (!o.range.empty()) {
    range = ParseRange(o.range);
    if (!range) throw Error(fmt::format("--range {}: give A-B with 1 <= A <= B", o.range), 2);
  }
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  using A = TextTable::Align;
  TextTable table({{"rec", A::kRight},
                   {"coord 1", A::kLeft},
                   {"coord 2", A::kLeft},
                   {"ver", A::kRight},
                   {"blocks", A::kRight},
                   {"type", A::kRight},
                   {"spacing", A::kRight},
                   {"values", A::kRight},
                   {"text", A::kLeft}});
  const std::vector<DirectoryRow> rows = ListDirectory(file);
  Progress progress("list", static_cast<int64_t>(rows.size()));
  int done = 0;
  bool unreadable = false;
  for (const DirectoryRow& row : rows) {
    progress.Update(++done);
    if (range && !range->Contains(row.number)) continue;
    std::vector<std::string> cells = {
        fmt::format("{}", row.number),      CoordinateText(row.node1, row.label1),
        CoordinateText(row.node2, row.label2), fmt::format("{}", row.version),
        fmt::format("{}", row.block_count)};
    try {
      const RecordHeader h = ReadHeader(file, row);
      const ValueLayout l = LayoutOf(h);
      cells.push_back(fmt::format("{}", l.data_type));
      cells.push_back(fmt::format("{}", l.spacing));
      cells.push_back(fmt::format("{}", l.count));
      cells.push_back(Printable(FirstTextLine(h)));
    } catch (const Error& e) {
      progress.Finish();
      fmt::print(stderr, "kvr: {}\n", e.what());
      unreadable = true;
      cells.insert(cells.end(), {"-", "-", "-", "-"});
    }
    table.Add(std::move(cells));
  }
  progress.Finish();
  table.Print(stdout);
  file.Close();
  return unreadable ? kUnreadableRecords : 0;
}

}  // namespace

void AddListCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<ListOptions>();
  CLI::App* cmd = app.add_subcommand(
      "ls", "List the records of a function file in number order");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("--range", o->range, "only the records numbered A to B")
      ->type_name("A-B");
  cmd->callback([o, &exit_status] { exit_status = RunList(*o); });
}

}  // namespace kvr::tool
