// kvr rm FILE REC...: deletes records through the library's directory.  A
// deleted record's blocks are kept for later records that fit in them;
// kvr compact writes a copy without them.
#include <fmt/format.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "coord_text.h"
#include "kvr_file.h"
#include "kvrlib.h"
#include "record_ref.h"
#include "records.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kByNumber = 1;
constexpr int kDelete = 4;
constexpr int kExact = 1;

struct RemoveOptions {
  std::string path;
  std::vector<std::string> records;
  std::string function;
};

void Delete(const KvrFile& file, const DirectoryRow& row) {
  int ftype = kFunctionFile, unit = file.unit(), kind = kByNumber;
  int operation = kDelete, mode = kExact, blocks = 0, number = row.number;
  int key[5] = {0}, location[2] = {0, 0}, reserved = 0, status = 0;
  Block header{};
  diracc(&ftype, &unit, &kind, &operation, &mode, &blocks, &number, key,
         location, header.data(), &reserved, &status);
  if (status != 0) {
    Fail(fmt::format("cannot delete record {} from {}", row.number, file.path()),
         status);
  }
}

int RunRemove(const RemoveOptions& o) {
  std::vector<RecordRef> refs = ParseRecordRefs(o.records);
  SetFunctionKind(refs, o.function);
  KvrFile file = KvrFile::OpenForChange(o.path);
  // Every record is found before any is deleted, so that a mistyped one
  // leaves the file as it was.
  std::vector<DirectoryRow> rows;
  std::set<int> numbers;
  for (const RecordRef& ref : refs) {
    const DirectoryRow row = FindRecord(file, ref);
    if (numbers.insert(row.number).second) rows.push_back(row);
  }
  for (const DirectoryRow& row : rows) {
    Delete(file, row);
    fmt::print("deleted record {} ({} {} version {}) from {}\n", row.number,
               CoordinateText(row.node1, row.label1),
               CoordinateText(row.node2, row.label2), row.version, o.path);
  }
  file.Close();
  return 0;
}

}  // namespace

void AddRemoveCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<RemoveOptions>();
  CLI::App* cmd = app.add_subcommand(
      "rm",
      "Delete records from a function file.  Their blocks stay in the file\n"
      "and are used again by later records that fit in them; kvr compact\n"
      "writes a copy without them.  Every record named must exist: then all\n"
      "are deleted, else none.");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("REC", o->records, kRecordHelp)->required();
  cmd->add_option("--function", o->function, kFunctionHelp)->type_name("KIND");
  cmd->callback([o, &exit_status] { exit_status = RunRemove(*o); });
}

}  // namespace kvr::tool
