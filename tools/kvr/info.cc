// kvr info FILE: what the file header and the text block say about a file.
#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "json.h"
#include "kvr_file.h"
#include "served.h"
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

// Looks at the byte stored first for the integer 1: it is 1 on a little-endian machine and 0 on a
// big-endian one.
bool MachineIsBigEndian() {
  const uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

std::string ByteOrder(bool swapped) {
  // A swapped file has the opposite order of this machine, hence the inequality: on a
  // little-endian machine, swapped gives false != true, so the file is big-endian.
  const bool big = MachineIsBigEndian() != swapped;
  return fmt::format("{} ({})", swapped ? "the other" : "this machine's",
                     big ? "big-endian" : "little-endian");
}

void PrintLine(const char* name, const std::string& value) {
  // Names are padded to 18 columns; the longest one used, "next measurement", has 16 characters,
  // so at least two blanks precede the value. For an empty value the padding is trimmed again and
  // the name stands alone.
  std::string line = fmt::format("{:<18}{}", name, Printable(value));
  while (line.back() == ' ') line.pop_back();
  fmt::print("{}\n", line);
}

struct InfoOptions {
  std::string path;
  bool json = false;
};

// Collects everything from the open file, closes it, and only then prints. A failed read or close
// therefore throws before any output, and a JSON reader never gets half an object.
int RunInfo(const InfoOptions& o) {
  // Accepts every file type that OpenExisting can open, not just function files, which is why the
  // type is tested again before the served records are asked for.
  KvrFile file = KvrFile::OpenExisting(o.path);
  const Block header = file.Header();
  const std::string ext = Extension(file.type());
  const std::string version =
      fmt::format("{}.{}.{}", W(header, kHdrVersion), W(header, kHdrRevision),
                  W(header, kHdrLevel));
  const std::string title = file.TextAttribute(kTitle);
  const std::string long_text = file.TextAttribute(kLongText);
  const std::string short1 = file.TextAttribute(kShortText1);
  const std::string short2 = file.TextAttribute(kShortText2);
  const std::string created = file.TextAttribute(kCreated);
  const std::string changed = file.TextAttribute(kChanged);
  const int protection = file.IntAttribute(kProtection);
  const int records = file.IntAttribute(kRecords);
  const int next_set = file.IntAttribute(kNextSet);
  const int next_measurement = file.IntAttribute(kNextMeasurement);
  // Has to be asked before Close, because it looks the unit up in the library's table of units.
  const bool swapped = file.swapped();
  // Empty unless the header names a last block beyond the file's size: a last block of 40 in a
  // file of 25 blocks gives "the file is truncated at block 25 of 40".
  const std::string truncation = file.Truncation();
  // What a cut function file still serves to kvr ls, show and cat.
  const ServedRecords* served = nullptr;
  // Stays null for a whole file, for other file types and when the call throws an Error; the
  // "readable" line is then left out.
  if (!truncation.empty() && file.type() == KVRH_FUNCTION_FILE) {
    try {
      served = TruncatedRecords(file);
    } catch (const Error&) {
      // The damage line says enough when no read handle can be had.
    }
  }
  file.Close();
  if (o.json) {
    // The members keep this order in the output. The raw protection flag goes out beside the
    // boolean, since only the value 1 counts as protected. The counts in served are not part of
    // this form.
    const Json j = {
        {"file", JsonText(o.path)},
        {"file_type", file.type()},
        {"extension", JsonTextOrNull(ext)},
        {"byte_order", MachineIsBigEndian() != swapped ? "big-endian" : "little-endian"},
        {"machine_byte_order", !swapped},
        {"writer_version", version},
        {"title", JsonText(title)},
        {"long_text", JsonText(long_text)},
        {"short_text_1", JsonText(short1)},
        {"short_text_2", JsonText(short2)},
        {"created", JsonText(created)},
        {"last_changed", JsonText(changed)},
        {"protected", protection == 1},
        {"protection_flag", protection},
        {"records", records},
        {"next_set", next_set},
        {"next_measurement", next_measurement},
        {"truncated", JsonTextOrNull(truncation)}};
    fmt::print("{}\n", JsonLine(j));
    return 0;
  }
  PrintLine("file", o.path);
  PrintLine("file type", fmt::format("{}{}", file.type(),
                                     ext.empty() ? "" : " (" + ext + ")"));
  PrintLine("byte order", ByteOrder(swapped));
  PrintLine("writer version", version);
  PrintLine("title", title);
  PrintLine("long text", long_text);
  PrintLine("short text 1", short1);
  PrintLine("short text 2", short2);
  PrintLine("created", created);
  PrintLine("last changed", changed);
  // A flag of 2, for example, prints "none (flag 2)", so an unusual value stays visible.
  PrintLine("protection",
            protection == 1   ? "protected against writing"
            : protection == 0 ? "none"
                              : fmt::format("none (flag {})", protection));
  PrintLine("records", fmt::format("{}", records));
  PrintLine("next set", fmt::format("{}", next_set));
  PrintLine("next measurement", fmt::format("{}", next_measurement));
  // The header alone reads as a sound file; a cut file must not.
  if (!truncation.empty()) {
    PrintLine("damage", truncation + "; kvr salvage copies the records it still holds");
  }
  if (served != nullptr) {
    PrintLine("readable", fmt::format("{} records (kvr ls lists them), {} cannot "
                                      "be read",
                                      served->rows.size(), served->unreadable));
  }
  // A truncated file also ends with status 0; the damage is reported in the text alone.
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit_status) {
  // The callback holds its own reference to the options, which the parser fills after this
  // function returns.
  auto o = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "info", "Show what a file's header holds: file type, byte order, "
              "writer's version, texts, dates, protection and counters");
  cmd->add_option("FILE", o->path, "KVR file")->required();
  cmd->add_flag("--json", o->json, "print the same as one JSON object");
  cmd->callback([o, &exit_status] { exit_status = RunInfo(*o); });
}

}  // namespace kvr::tool
