// kvr export-uff IN.afu OUT.uff [--binary | --single] [--records A-B]:
// every function record becomes a data set 58, through libkvruff.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "kvruff.h"
#include "progress.h"
#include "status_text.h"
#include "value_range.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;

// in and out are required by the command; records and with stay empty when their options are
// absent, and RunExport tests for that.
struct ExportOptions {
  std::string in, out, records, with;
  bool binary = false, single = false;
};

void PrintMessage(void*, int, const char* sentence) {
  // Flushing stdout first keeps earlier normal output ahead of this sentence when both streams go
  // to the same terminal or file.
  std::fflush(stdout);
  fmt::print(stderr, "kvr: {}\n", sentence);
}

// The bar is made at the first report, which brings the number of records.
void ShowProgress(void* context, int64_t done, int64_t total) {
  // context is the address of RunExport's unique_ptr, not of a Progress, because no bar exists
  // before the first report. Later calls reuse the bar and ignore total.
  auto& bar = *static_cast<std::unique_ptr<Progress>*>(context);
  if (!bar) bar = std::make_unique<Progress>("export-uff", total);
  bar->Update(done);
}

// Fills a kvruff_options from the command line, runs the export and turns its result into a
// summary line or an Error. The options hold raw pointers into o and to the local progress
// pointer, so both must stay alive until kvruff_export returns.
int RunExport(const ExportOptions& o) {
  kvruff_options options;
  kvruff_options_init(&options);
  // Without --records the limits stay as kvruff_options_init left them.
  if (!o.records.empty()) {
    const std::optional<NumberRange> range = ParseRange(o.records);
    if (!range) {
      throw Error(fmt::format("--records {}: give A-B with 1 <= A <= B", o.records),
                  kUsageError);
    }
    options.first_record = range->first;
    options.last_record = range->last;
  }
  options.form = o.binary ? KVRUFF_BINARY : o.single ? KVRUFF_ASCII_SINGLE
                                                     : KVRUFF_ASCII_DOUBLE;
  if (!o.with.empty()) options.with_path = o.with.c_str();
  std::unique_ptr<Progress> progress;
  options.message = PrintMessage;
  options.progress = ShowProgress;
  options.progress_context = &progress;
  kvruff_result r{};
  const int status = kvruff_export(o.in.c_str(), o.out.c_str(), &options, &r);
  // The pointer is still null when the library never reported progress.
  if (progress) progress->Finish();
  // The order of these checks decides what the user sees: a bad argument ends as a usage error,
  // and a failure before any record was converted or refused gives only the message. Other
  // failures get the summary first and throw after it.
  if (status == KVRUFF_BAD_ARGUMENT) throw Error(r.message, kUsageError);
  if (status != KVRUFF_OK && r.converted == 0 && r.refused == 0) {
    throw Error(r.message);
  }
  // With --binary, 3 records read "3 records exported as data sets 58b"; a single one drops both
  // plural endings.
  fmt::print("{}: {} record{} exported as data set{} {}", o.out, r.converted,
             r.converted == 1 ? "" : "s", r.converted == 1 ? "" : "s",
             o.binary ? "58b" : "58");
  if (r.refused > 0) fmt::print(", {} refused", r.refused);
  fmt::print("\n");
  if (status != KVRUFF_OK) throw Error(r.message);
  return 0;
}

}  // namespace

void AddExportUffCommand(CLI::App& app, int& exit_status) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned; the callback's copy of the shared_ptr keeps them alive until then.
  auto o = std::make_shared<ExportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "export-uff",
      "Export the function records of a KVR file as UFF data sets 58, in\n"
      "record number order.  By default the values are written in ASCII\n"
      "with 13 digits (ordinate types 4 and 6), so that every float32 value\n"
      "reads back exactly; --binary writes 58b in this machine's byte order\n"
      "(exact and smaller), --single ASCII with 6 digits (types 2 and 5,\n"
      "rounded).  Record 7's start, step and z value keep 6 digits in every\n"
      "form, and so do the abscissas of unevenly spaced records in ASCII\n"
      "(58b keeps them exactly).  The file's title, text and short texts\n"
      "are written as a header (data set 151), its units as data set 164.\n"
      "UFF has no place for a record's number and version, its set and\n"
      "measurement numbers, its time stamp and most real fields: they are\n"
      "not written.  Records of data type 7 are refused.");
  cmd->add_option("IN", o->in, "function file")->required();
  cmd->add_option("OUT", o->out, "UFF file, created or replaced")->required();
  auto* binary = cmd->add_flag("--binary", o->binary, "write data sets 58b (float32, exact)");
  // Giving both flags is a parse error, so the order of the tests on form in RunExport never has
  // to settle a conflict.
  cmd->add_flag("--single", o->single, "write ASCII with 6 digits (types 2 and 5)")
      ->excludes(binary);
  cmd->add_option("--records", o->records, "only the records numbered A to B")
      ->type_name("A-B");
  cmd->add_option("--with", o->with,
                  "write the data sets of this file (as import-uff --others wrote them) "
                  "around the functions: geometry first, qualifiers (1858) before the "
                  "functions in order, the rest after")
      ->type_name("KEEP.uff");
  cmd->callback([o, &exit_status] { exit_status = RunExport(*o); });
}

}  // namespace kvr::tool
