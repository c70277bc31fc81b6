// kvr show FILE REC: every field of a record's header, numeric fields by
// field number with their values and text fields as kvrgtc renders them.
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kvr_file.h"
#include "records.h"
#include "status_text.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

struct Field {
  int number;
  const char* name;
};

constexpr int kLabel1 = 53;
constexpr int kLabel2 = 56;

// The integer fields of a function-record header, in number order.
const std::vector<Field> kIntFields = {
    {1, "record number"}, {2, "version"}, {3, "free integer"},
    {4, "free integer"}, {5, "set number"}, {6, "measurement number"},
    {51, "code"}, {52, "node 1"}, {53, "direction 1"}, {55, "node 2"},
    {56, "direction 2"}, {59, "code"}, {60, "data type"}, {61, "code"},
    {62, "code"}, {63, "code"}, {64, "code"}, {65, "spacing code"},
    {66, "number of values"}, {67, ""}, {68, "code"},
    {701, "characteristic 1 type"}, {702, "characteristic 1 variant"},
    {703, "characteristic 1 exponent"}, {704, "characteristic 1 exponent"},
    {705, "characteristic 1 exponent"}, {751, "characteristic 2 type"},
    {752, "characteristic 2 variant"}, {753, "characteristic 2 exponent"},
    {754, "characteristic 2 exponent"}, {755, "characteristic 2 exponent"},
    {801, "characteristic 3 type"}, {802, "characteristic 3 variant"},
    {803, "characteristic 3 exponent"}, {804, "characteristic 3 exponent"},
    {805, "characteristic 3 exponent"}, {851, "characteristic 4 type"},
    {852, "characteristic 4 variant"}, {853, "characteristic 4 exponent"},
    {854, "characteristic 4 exponent"}, {855, "characteristic 4 exponent"},
    {901, "free integer"}, {902, "free integer"}, {903, "free integer"},
    {904, "free integer"},
};

// The real fields: 1001 to 1035 where they have a word, and 3034 to 3053.
std::vector<Field> RealFields() {
  std::vector<Field> f = {{1001, ""}, {1002, "step"}, {1003, ""}, {1009, ""},
                          {1010, ""}, {1011, ""},     {1012, ""}};
  for (int n = 1015; n <= 1022; ++n) f.push_back({n, ""});
  f.insert(f.end(), {{1024, ""}, {1025, ""}});
  for (int n = 1030; n <= 1035; ++n) f.push_back({n, ""});
  for (int n = 3034; n <= 3053; ++n) f.push_back({n, "free real"});
  return f;
}

const std::vector<Field> kTextFields = {
    {2001, "text line 1"},  {2002, "text line 2"},  {2003, "text line 3"},
    {2004, "text line 4"},  {2005, "text line 5"},  {2011, "creation date"},
    {2012, "write date"},   {2018, "short text"},   {2019, "short text"},
    {2025, "short text"},   {2026, "short text"},   {2032, "short text"},
    {2039, "short text"},   {2040, "coordinate 1"}, {2045, "short text"},
    {2046, "coordinate 2"}, {2050, "time stamp"},
};

// A label word as its characters in memory order, up to the first NUL.
std::string LabelText(int word) {
  char c[5] = {0};
  std::memcpy(c, &word, 4);
  return Printable(std::string(c));
}

struct ShowOptions {
  std::string path;
  int record = 0;
};

int RunShow(const ShowOptions& o) {
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  const DirectoryRow row = FindRecord(file, o.record);
  const RecordHeader h = ReadHeader(file, row);
  fmt::print("record {} in {}: blocks {} to {} ({} blocks)\n", row.number,
             o.path, row.first_block,
             int64_t{row.first_block} + row.block_count - 1, row.block_count);
  using A = TextTable::Align;
  TextTable table({{"field", A::kRight}, {"name", A::kLeft}, {"value", A::kLeft}});
  for (const Field& f : kIntFields) {
    int v = 0;
    if (!IntField(h, f.number, v)) continue;
    const bool label = f.number == kLabel1 || f.number == kLabel2;
    table.Add({fmt::format("{}", f.number), f.name,
               label ? fmt::format("\"{}\" ({})", LabelText(v), v)
                     : fmt::format("{}", v)});
  }
  for (const Field& f : RealFields()) {
    float v = 0;
    if (!RealField(h, f.number, v)) continue;
    table.Add({fmt::format("{}", f.number), f.name, fmt::format("{}", v)});
  }
  for (const Field& f : kTextFields) {
    std::string text;
    int status = 0;
    table.Add({fmt::format("{}", f.number), f.name,
               TextField(h, f.number, text, status)
                   ? Printable(text)
                   : fmt::format("({}, status {})",
                                 StatusSentence(status, StatusSource::kRoutine),
                                 status)});
  }
  table.Print(stdout);
  file.Close();
  return 0;
}

}  // namespace

void AddShowCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* cmd = app.add_subcommand(
      "show", "Show every field of a record's header");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("REC", o->record, "record number")
      ->required()
      ->check(CLI::PositiveNumber);
  cmd->callback([o, &exit_status] { exit_status = RunShow(*o); });
}

}  // namespace kvr::tool
