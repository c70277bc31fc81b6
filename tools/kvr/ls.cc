// kvr ls FILE [--range A-B] [--response C] [--reference C] [--type KIND]
// [--json]: the directory in number order, one record a line with its
// coordinates, version, function kind, values, axes and first text line.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "json.h"
#include "kvr_file.h"
#include "listing.h"
#include "record_ref.h"
#include "status_text.h"
#include "value_range.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;
// Exit status of a listing that was printed but lacks some records or their headers.
constexpr int kUnreadableRecords = 1;

// An empty string means that the option was not given, and RunList then sets no filter for it.
struct ListOptions {
  std::string path;
  std::string range;
  std::string response, reference, type;
  bool json = false;
};

// Names the option in the message, since --response and --reference share this check.
Coordinate CoordinateOption(const std::string& option, const std::string& text) {
  const std::optional<Coordinate> c = ParseCoordinate(text);
  if (!c) {
    throw Error(fmt::format("{} {}: not a coordinate such as 17Y+", option, text),
                kUsageError);
  }
  return *c;
}

// Checks the options before opening the file, so a mistyped one is reported without the file being
// touched.
int RunList(const ListOptions& o) {
  ListFilter filter;
  if (!o.range.empty()) {
    filter.numbers = ParseRange(o.range);
    if (!filter.numbers) {
      throw Error(fmt::format("--range {}: give A-B with 1 <= A <= B <= 2147483647", o.range),
                  kUsageError);
    }
  }
  if (!o.response.empty()) filter.response = CoordinateOption("--response", o.response);
  if (!o.reference.empty()) {
    filter.reference = CoordinateOption("--reference", o.reference);
  }
  if (!o.type.empty()) filter.function_kind = ParseFunctionKind(o.type, "--type");
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  const RecordListing listing(file, filter);
  if (o.json) {
    // Rows go out as their records are read, so that a long listing
    // streams.
    JsonRows rows(stdout);
    // The listing reads through `file`, so the file is closed only after the rows are out. Close
    // throws when the library reports a failure, and Finish is then not reached.
    AddJsonRows(listing, rows);
    file.Close();
    rows.Finish();
  } else {
    // With true, the titles are printed even when no record passes the filter.
    PrintTable(listing, true);
    file.Close();
  }
  // Asked after the pass, because header failures are recorded while the records are read. A
  // truncated file may have set it already.
  return listing.unreadable() ? kUnreadableRecords : 0;
}

}  // namespace

// Registers the command; nothing is listed until main parses the arguments and CLI11 runs the
// callback.
void AddListCommand(CLI::App& app, int& exit_status) {
  // CLI11 keeps references to these fields and fills them during parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then.
  auto o = std::make_shared<ListOptions>();
  CLI::App* cmd = app.add_subcommand(
      "ls",
      "List the records of a function file in number order: coordinates,\n"
      "version, function kind, data, number of values, the quantities and\n"
      "units of x and y, and the first text line");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("--range", o->range, "only the records numbered A to B")
      ->type_name("A-B");
  cmd->add_option("--response", o->response,
                  "only the records of this response coordinate, such as 17Y+")
      ->type_name("COORD");
  cmd->add_option("--reference", o->reference,
                  "only the records of this reference coordinate, such as 1Z+")
      ->type_name("COORD");
  cmd->add_option("--type", o->type,
                  "only the records of this function kind: its number or its "
                  "name, such as \"time response\" or FRF")
      ->type_name("KIND");
  cmd->add_flag("--json", o->json, "print the listing as a JSON array");
  // exit_status is captured by reference, so the caller's variable must still exist when the
  // arguments are parsed. An Error from RunList leaves it unset and reaches main's handler.
  cmd->callback([o, &exit_status] { exit_status = RunList(*o); });
}

}  // namespace kvr::tool
