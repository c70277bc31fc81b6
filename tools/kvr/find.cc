// kvr find FILE RESPONSE REFERENCE [vN] [--json]: the records of two
// coordinates, every version or the one asked for, listed as kvr ls lists
// them.  Exit status 1 when there is none.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "json.h"
#include "kvr_file.h"
#include "listing.h"
#include "record_ref.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;
constexpr int kNoneFound = 1;

struct FindOptions {
  std::string path;
  std::vector<std::string> key;
  std::string function;
  bool json = false;
};

int RunFind(const FindOptions& o) {
  // Two coordinates and a version at most: more is a wrong command line as
  // a whole, whatever the parse of the extra words would say.
  const bool too_many = o.key.size() > 3 || (o.key.size() == 3 && o.key[2].size() > 0 &&
                                              o.key[2][0] != 'v' && o.key[2][0] != 'V');
  const std::vector<RecordRef> refs =
      too_many ? std::vector<RecordRef>{} : ParseRecordRefs(o.key, "COORD");
  if (refs.size() != 1 || refs[0].number > 0) {
    throw Error("COORD: kvr find takes a response and a reference coordinate, "
                "such as 17Y+ 1Z+, and optionally a version such as v2",
                kUsageError);
  }
  ListFilter filter;
  filter.response = refs[0].response;
  filter.reference = refs[0].reference;
  if (refs[0].version >= 0) filter.version = refs[0].version;
  if (!o.function.empty()) filter.function_kind = ParseFunctionKind(o.function, "--function");
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  const RecordListing listing(file, filter);
  int64_t found = 0;
  if (o.json) {
    JsonRows rows(stdout);
    found = AddJsonRows(listing, rows);
    file.Close();
    rows.Finish();
  } else {
    found = PrintTable(listing, false);
    file.Close();
  }
  if (found == 0) {
    fmt::print(stderr, "kvr: no record {} in {}\n", refs[0].Describe(), o.path);
    return kNoneFound;
  }
  return listing.unreadable() ? kNoneFound : 0;
}

}  // namespace

void AddFindCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<FindOptions>();
  CLI::App* cmd = app.add_subcommand(
      "find",
      "List the records of a response and a reference coordinate.\n"
      "Coordinates such as 17Y+ 1Z+ take directions in any case; every\n"
      "version is listed or, with v2 after them, that version; exit status\n"
      "1 when there is none");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("COORD", o->key, "response and reference coordinate [version]")
      ->required();
  cmd->add_option("--function", o->function,
                  "only the records of this function kind: its number or its name, such "
                  "as FRF, coherence or \"time response\"")
      ->type_name("KIND");
  cmd->add_flag("--json", o->json, "print the records found as a JSON array");
  cmd->callback([o, &exit_status] { exit_status = RunFind(*o); });
}

}  // namespace kvr::tool
