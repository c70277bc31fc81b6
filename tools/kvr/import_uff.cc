// kvr import-uff IN.uff... OUT.afu: every data set 58 and 58b of the UFF
// files becomes a function record of OUT.afu, created when missing and
// extended otherwise, through libkvruff.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kvruff.h"
#include "progress.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;

struct ImportOptions {
  // The UFF inputs in command line order, with the KVR file as the last element.
  std::vector<std::string> files;
  bool keep_units = false;
  std::string others;
};

void PrintMessage(void*, int, const char* sentence) {
  // Pending summary text has to leave the stdout buffer before the unbuffered stderr line, or the
  // two could appear out of order.
  std::fflush(stdout);
  fmt::print(stderr, "kvr: {}\n", sentence);
}

// The library's total goes unused, since RunImport sizes the bar before the call; here context is
// the Progress itself.
void ShowProgress(void* context, int64_t done, int64_t) {
  static_cast<Progress*>(context)->Update(done);
}

// Splits the file list into inputs and output, runs the import and prints the counts. Unlike the
// export, it prints the summary line for a failed status too, before throwing.
int RunImport(const ImportOptions& o) {
  if (o.files.size() < 2) {
    throw Error("import-uff needs one or more UFF files and then the KVR file",
                kUsageError);
  }
  std::vector<const char*> inputs;
  int64_t total = 0;
  // Stops one short of the end because the last name is the output. Writing i + 1 on the left
  // avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < o.files.size(); ++i) {
    // These pointers borrow from the strings in o.files, which is const here and outlives the
    // call.
    inputs.push_back(o.files[i].c_str());
    std::error_code ec;
    const auto size = std::filesystem::file_size(o.files[i], ec);
    // The bar's total is in bytes: inputs of 300 and 200 bytes give 500. A file whose size cannot
    // be read adds nothing and is still passed on, so that the library reports on it.
    if (!ec) total += static_cast<int64_t>(size);
  }
  const std::string& out = o.files.back();
  Progress progress("import-uff", total);
  kvruff_options options;
  kvruff_options_init(&options);
  options.message = PrintMessage;
  options.progress = ShowProgress;
  options.progress_context = &progress;
  options.keep_units = o.keep_units ? 1 : 0;
  if (!o.others.empty()) options.others_path = o.others.c_str();
  kvruff_result r{};
  const int status = kvruff_import(static_cast<int>(inputs.size()), inputs.data(),
                                   out.c_str(), &options, &r);
  progress.Finish();
  fmt::print("{}: {} data set{} imported", out, r.converted, r.converted == 1 ? "" : "s");
  if (r.skipped > 0) fmt::print(", {} other data set{} skipped", r.skipped, r.skipped == 1 ? "" : "s");
  if (r.refused > 0) fmt::print(", {} refused", r.refused);
  // The change is printed with three significant digits, so 0.0000000298 reads 2.98e-08.
  if (r.rounded > 0) {
    fmt::print(", {} value{} rounded to float32 (largest relative change {:.3g})",
               r.rounded, r.rounded == 1 ? "" : "s", r.largest_change);
  }
  fmt::print("\n");
  // Thrown only after the line is complete, so the counts of what was imported are still shown.
  if (status != KVRUFF_OK) throw Error(r.message);
  return 0;
}

}  // namespace

void AddImportUffCommand(CLI::App& app, int& exit_status) {
  // Shared with the callback because parsing writes to these fields after this function has
  // returned. When RunImport throws, exit_status is left unassigned.
  auto o = std::make_shared<ImportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "import-uff",
      "Import the data sets 58 and 58b of UFF files into a function file,\n"
      "created when missing and extended otherwise: one record a data set,\n"
      "in file order, numbered and versioned by the directory.  Values are\n"
      "stored as float32; the import reports the values that lost\n"
      "precision.  Values in other units (data set 164) are converted to\n"
      "SI, unless --keep-units keeps them and records their system in the\n"
      "KVR file.  The header (151) gives the file's title, text and short\n"
      "texts.  Other data sets are skipped and counted by number.  A data\n"
      "set that no record can hold is refused with the reason and the rest\n"
      "is imported; the exit status is then 1.");
  // At least two names, with no upper limit (-1); a single positional list takes them all, and
  // RunImport separates the last one.
  cmd->add_option("FILES", o->files, "UFF files, then the KVR file (IN.uff... OUT.afu)")
      ->required()
      ->expected(2, -1);
  cmd->add_flag("--keep-units", o->keep_units,
                "keep values in the file's units (data set 164) and record the system "
                "in the KVR file, which then refuses data sets in other units");
  cmd->add_option("--others", o->others,
                  "write every data set that is not converted (geometry, shapes, "
                  "refused ones) into this UFF file, byte for byte and in order")
      ->type_name("KEEP.uff");
  cmd->callback([o, &exit_status] { exit_status = RunImport(*o); });
}

}  // namespace kvr::tool
