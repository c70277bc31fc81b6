// kvr salvage IN OUT: copies every sound record of a damaged or truncated
// function file into a new file, and says on stderr what it left out and
// why.  Exit status 0 when every record found and the header were copied,
// 1 when some were left out, the header could not be read, or nothing could
// be written.
#include <fmt/format.h>

#include <memory>
#include <string>

#include "commands.h"
#include "kvr_file.h"
#include "kvrsalvage.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kSomethingLeftOut = 1;

void NoteLeftOut(void* context, int number, int first_block, const char* why) {
  const std::string& path = *static_cast<const std::string*>(context);
  if (number > 0) {
    fmt::print(stderr, "kvr: {}: left out record {} at block {}: {}\n", path,
               number, first_block, why);
  } else {
    fmt::print(stderr, "kvr: {}: left out the record at block {}: {}\n", path,
               first_block, why);
  }
}

int RunSalvage(const std::string& in, const std::string& out) {
  kvrs_result r{};
  std::string context = in;
  const int st = kvrs_salvage(in.c_str(), out.c_str(), 0, &r, NoteLeftOut,
                              &context);
  switch (st) {
    case KVRS_OK:
      break;
    case KVRS_SOURCE_UNREADABLE:
    case KVRS_NOT_FUNCTION_FILE:
      throw Error(fmt::format("{}: {}", in, kvrs_strerror(st)));
    case KVRS_DESTINATION_EXISTS:
      throw Error(fmt::format("{}: {}", out, kvrs_strerror(st)));
    default:
      if (const std::string why = CreationProblem(out); !why.empty()) {
        throw Error(fmt::format("cannot create {}: {}", out, why));
      }
      Fail(out, r.library_status, StatusSource::kOpen);
  }
  if (!r.header_sound) {
    fmt::print(stderr, "kvr: {}: block 1 is not a readable KVR file header\n",
               in);
  } else if (r.truncated) {
    fmt::print(stderr, "kvr: {}: truncated at block {} of {}\n", in,
               r.file_blocks, r.header_last_block);
  }
  if (!r.chain_sound) {
    fmt::print(stderr, "kvr: {}: the directory is damaged; the blocks it no "
                       "longer claims were searched for records\n", in);
  }
  fmt::print("{}: {} record{} salvaged into {}, {} left out\n", in,
             r.recovered, r.recovered == 1 ? "" : "s", out, r.left_out);
  // A header that cannot be read loses the file's title, texts and
  // counters: that is something left out as well.
  return r.left_out > 0 || !r.header_sound ? kSomethingLeftOut : 0;
}

}  // namespace

void AddSalvageCommand(CLI::App& app, int& exit_status) {
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "salvage",
      "Copy every sound record of a damaged or truncated function file into "
      "a new file: number, coordinates, version, headers and values.  What "
      "is left out, and why, is said on stderr; the exit status is then 1, as "
      "it is when the file's header cannot be read.");
  cmd->add_option("IN", *in, "the damaged file")->required();
  cmd->add_option("OUT", *out, "the new file (must not exist)")->required();
  cmd->callback([in, out, &exit_status] {
    exit_status = RunSalvage(*in, *out);
  });
}

}  // namespace kvr::tool
