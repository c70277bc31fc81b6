// kvr check FILE: reports every problem the checker finds; exit status 0
// only for a sound file.
#include <fmt/format.h>

#include <memory>
#include <string>

#include "checker.h"
#include "commands.h"
#include "kvr_file.h"

namespace kvr::tool {
namespace {

constexpr int kProblemsFound = 1;

// The printed lines and the exit status both follow from the list of problems: an empty list is
// what makes a file sound.
int RunCheck(const std::string& path) {
  KvrFile file = KvrFile::OpenExisting(path);
  const CheckReport report = CheckFile(file);
  // The report holds its own texts and counts, so the file can be closed before anything is
  // printed.
  file.Close();
  for (const std::string& problem : report.problems) {
    fmt::print("{}: {}\n", path, problem);
  }
  if (!report.problems.empty()) {
    fmt::print("{}: {} problem{} found\n", path, report.problems.size(),
               report.problems.size() == 1 ? "" : "s");
    return kProblemsFound;
  }
  fmt::print("{}: sound ({} record{} in use, {} deleted, {} directory "
             "block{})\n",
             path, report.records_in_use, report.records_in_use == 1 ? "" : "s",
             report.deleted_records, report.directory_blocks,
             report.directory_blocks == 1 ? "" : "s");
  return 0;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exit_status) {
  // Shared with the callback, which runs during parsing, after this function has returned. The
  // option writes into the same string that the callback reads.
  auto path = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "check",
      "Verify a file without changing it: header, directory chain, record "
      "count, the blocks of every entry and every record's header");
  cmd->add_option("FILE", *path, "KVR file")->required();
  cmd->callback([path, &exit_status] { exit_status = RunCheck(*path); });
}

}  // namespace kvr::tool
