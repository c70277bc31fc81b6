// kvr info FILE: what the file header and the text block say about a file.
#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "kvr_file.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

// Attribute codes of kvrrfc and kvrrfi.
constexpr int kTitle = 4001;
constexpr int kLongText = 4002;
constexpr int kShortText1 = 4005;
constexpr int kCreated = 4006;
constexpr int kShortText2 = 4007;
constexpr int kChanged = 4008;
constexpr int kProtection = 4051;
constexpr int kNextSet = 4055;
constexpr int kRecords = 4056;
constexpr int kNextMeasurement = 4057;

bool MachineIsBigEndian() {
  const uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

std::string ByteOrder(bool swapped) {
  const bool big = MachineIsBigEndian() != swapped;
  return fmt::format("{} ({})", swapped ? "the other" : "this machine's",
                     big ? "big-endian" : "little-endian");
}

void PrintLine(const char* name, const std::string& value) {
  std::string line = fmt::format("{:<18}{}", name, Printable(value));
  while (line.back() == ' ') line.pop_back();
  fmt::print("{}\n", line);
}

int RunInfo(const std::string& path) {
  KvrFile file = KvrFile::OpenExisting(path);
  const Block header = file.Header();
  const std::string ext = Extension(file.type());
  PrintLine("file", path);
  PrintLine("file type", fmt::format("{}{}", file.type(),
                                     ext.empty() ? "" : " (" + ext + ")"));
  PrintLine("byte order", ByteOrder(file.swapped()));
  PrintLine("writer version",
            fmt::format("{}.{}.{}", W(header, kHdrVersion),
                        W(header, kHdrRevision), W(header, kHdrLevel)));
  PrintLine("title", file.TextAttribute(kTitle));
  PrintLine("long text", file.TextAttribute(kLongText));
  PrintLine("short text 1", file.TextAttribute(kShortText1));
  PrintLine("short text 2", file.TextAttribute(kShortText2));
  PrintLine("created", file.TextAttribute(kCreated));
  PrintLine("last changed", file.TextAttribute(kChanged));
  const int protection = file.IntAttribute(kProtection);
  PrintLine("protection",
            protection == 1   ? "protected against writing"
            : protection == 0 ? "none"
                              : fmt::format("none (flag {})", protection));
  PrintLine("records", fmt::format("{}", file.IntAttribute(kRecords)));
  PrintLine("next set", fmt::format("{}", file.IntAttribute(kNextSet)));
  PrintLine("next measurement",
            fmt::format("{}", file.IntAttribute(kNextMeasurement)));
  file.Close();
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit_status) {
  auto path = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "info", "Show the file type, byte order, writer's version, texts, "
              "dates, protection and counters of a file");
  cmd->add_option("FILE", *path, "KVR file")->required();
  cmd->callback([path, &exit_status] { exit_status = RunInfo(*path); });
}

}  // namespace kvr::tool
