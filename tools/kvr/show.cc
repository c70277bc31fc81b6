// kvr show FILE REC [--all]: the fields of a record's header, by field
// number, with their names, and codes shown with what they mean.  Fields
// that still hold what a fresh default header holds are unset and left
// out, unless --all asks for every field.
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "coord_text.h"
#include "kvr_file.h"
#include "kvrlib.h"
#include "quantities.h"
#include "record_ref.h"
#include "records.h"
#include "show.h"
#include "status_text.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

constexpr int kFunctionKind = 51;
constexpr int kLabel1 = 53;
constexpr int kLabel2 = 56;
constexpr int kDataType = 60;
constexpr int kSpacing = 65;
// A value of the spacing field, not a field number like its neighbours.
constexpr int kEvenSpacing = 1;
constexpr int kFieldStep = 1002;
constexpr int kFieldStart = 1003;

struct Field {
  int number;
  std::string name;
  bool always = false;  // shown even when unset
};

// The characteristic fields 701 + 50 (k - 1) to 705 + 50 (k - 1).
void AddCharacteristic(std::vector<Field>& f, int k, const char* role,
                       bool always) {
  // k = 1 starts at 701 and k = 3 at 801. Only the quantity takes always; the variant and the
  // exponents appear when they differ from a fresh header or with --all.
  const int base = 701 + 50 * (k - 1);
  f.push_back({base, fmt::format("{} quantity", role), always});
  f.push_back({base + 1, fmt::format("{} variant", role)});
  f.push_back({base + 2, fmt::format("{} length exponent", role)});
  f.push_back({base + 3, fmt::format("{} force exponent", role)});
  f.push_back({base + 4, fmt::format("{} temperature exponent", role)});
}

// The order of this list is the order of the printed rows.
std::vector<Field> IntFields() {
  std::vector<Field> f = {
      {1, "record number", true},   {2, "version", true},
      {3, "identification number"}, {4, "sequence number"},
      {5, "set number"},            {6, "measurement number"},
      {kFunctionKind, "function kind", true},
      {52, "response node", true},  {kLabel1, "response direction", true},
      {55, "reference node", true}, {kLabel2, "reference direction", true},
      {59, "code 59"},              {kDataType, "data type", true},
      {61, "code 61"},              {62, "code 62"},
      {63, "code 63"},              {64, "code 64"},
      {kSpacing, "spacing", true},  {66, "number of values", true},
      {67, "field 67"},             {68, "code 68"},
  };
  // These k values must agree with the field numbers from which IntValue works k out again.
  AddCharacteristic(f, 1, "abscissa", true);
  AddCharacteristic(f, 2, "ordinate", true);
  AddCharacteristic(f, 3, "ordinate denominator", false);
  AddCharacteristic(f, 4, "z axis", false);
  f.insert(f.end(), {{901, "load case"}, {902, "source data type"},
                     {903, "free integer 3"}, {904, "free integer 4"}});
  return f;
}

// The real fields: 1001 to 1035 where they have a word, and 3034 to 3053.
std::vector<Field> RealFields() {
  std::vector<Field> f;
  auto add = [&](int n) { f.push_back({n, fmt::format("real {}", n)}); };
  f.push_back({1001, "real 1001"});
  f.push_back({kFieldStep, "step"});
  f.push_back({kFieldStart, "abscissa start"});
  for (int n : {1009, 1010, 1011, 1012}) add(n);
  for (int n = 1015; n <= 1022; ++n) add(n);
  for (int n : {1024, 1025}) add(n);
  for (int n = 1030; n <= 1035; ++n) add(n);
  f.push_back({3034, "z-axis value"});
  for (int n = 3035; n <= 3053; ++n) {
    // Numbered on from 3034, the first of the group: 3035 becomes "free real 2" and 3053 "free
    // real 20".
    f.push_back({n, fmt::format("free real {}", n - 3033)});
  }
  return f;
}

// Printed in this order, which is not strictly numeric: 2045 comes before 2040.
const std::vector<Field> kTextFields = {
    {2001, "text line 1", true}, {2002, "text line 2"},
    {2003, "text line 3"},       {2004, "text line 4"},
    {2005, "text line 5"},       {2011, "creation date", true},
    {2012, "write date", true},  {2018, "abscissa label"},
    {2019, "abscissa unit"},     {2025, "ordinate label"},
    {2026, "ordinate unit"},     {2032, "response entity"},
    {2039, "denominator unit"},  {2045, "reference entity"},
    {2040, "response"},          {2046, "reference"},
    {2050, "time stamp"},
};

// Fields 2040 and 2046 repeat the coordinates of fields 52 to 56.
bool Derived(int field) { return field == 2040 || field == 2046; }

// A label word as its characters in memory order, up to the first NUL.
std::string LabelText(int word) {
  // The fifth byte stays 0 and ends the string when all four characters are in use.
  char c[5] = {0};
  std::memcpy(c, &word, 4);
  return Printable(std::string(c));
}

// A code without a name is shown bare, as 9; with a name it follows in parentheses, as "unknown
// (0)".
std::string Named(const std::string& name, int code) {
  return name.empty() ? fmt::format("{}", code) : fmt::format("{} ({})", name, code);
}

// The value of integer field `f` as people read it.
std::string IntValue(const RecordHeader& h, int f, int v) {
  if (f == kLabel1 || f == kLabel2) {
    // The word is packed text, its number differs between byte orders: it
    // is shown only when its characters are none a label can hold.
    if (v == 0) return "none";
    const std::string text = LabelText(v);
    // An empty text or one with a '?' counts as unreadable, and the number is then added so that
    // the word can still be identified.
    const bool readable = !text.empty() && text.find('?') == std::string::npos;
    return readable ? text : fmt::format("{} ({})", text, v);
  }
  if (f == kFunctionKind) return Named(FunctionKindName(v), v);
  if (f == kDataType) return Named(DataTypeName(v), v);
  if (f == kSpacing) return Named(SpacingName(v), v);
  // Picks the quantity field of each characteristic, 701, 751, 801 and 851; 801 gives k = 3. The
  // upper bound matters: 901 is also a multiple of 50 away, but is the load case.
  if (f >= 701 && f <= 855 && (f - 701) % 50 == 0) {
    const int k = (f - 701) / 50 + 1;
    const std::string unit = CharacteristicUnit(h, k);
    // Code 0 is named here without asking QuantityName. The unit is worked out from the header and
    // k, and its suffix is left off when there is none.
    return Named(v == 0 ? "unknown" : QuantityName(v), v) +
           (unit.empty() ? "" : ", in " + unit);
  }
  return fmt::format("{}", v);
}

struct ShowOptions {
  std::string path;
  // Several tokens may name one record: 17Y+ 1Z+ v2 arrives as three.
  std::vector<std::string> record;
  std::string function;
  bool all = false;
};

int RunShow(const ShowOptions& o) {
  std::vector<RecordRef> refs = ParseRecordRefs(o.record);
  SetFunctionKind(refs, o.function);
  // Counts references, not tokens: "17Y+ 1Z+" is one, while "7 8" is two and ends with exit status
  // 2. This is settled before the file is opened.
  if (refs.size() != 1) {
    throw Error(fmt::format("REC: kvr show shows one record, not {}", refs.size()), 2);
  }
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  // kServe lets a record that lies wholly inside a truncated file still be shown.
  const DirectoryRow row = FindRecord(file, refs[0], Truncated::kServe);
  const RecordHeader h = ReadHeader(file, row);
  fmt::print("{}\n", ShownTitle(o.path, row));
  using A = TextTable::Align;
  TextTable table({{"field", A::kRight}, {"name", A::kLeft}, {"value", A::kLeft}});
  for (const ShownField& f : ShownFields(h, o.all)) {
    table.Add({fmt::format("{}", f.number), f.name, f.value});
  }
  table.Print(stdout);
  file.Close();
  return 0;
}

}  // namespace

// The last block is inclusive: 4 blocks from block 10 are 10 to 13. The sum is 64-bit, so large
// numbers from a damaged directory do not overflow.
std::string ShownTitle(const std::string& path, const DirectoryRow& row) {
  return fmt::format("record {} in {}: blocks {} to {} ({} blocks)", row.number, path,
                     row.first_block, int64_t{row.first_block} + row.block_count - 1,
                     row.block_count);
}

// Walks the integer, real and text lists in turn and keeps the fields that are set. Integers and
// reals count as unset when they equal the same field of a fresh header from kvrfud; texts count
// as unset when they are empty.
std::vector<ShownField> ShownFields(const RecordHeader& h, bool all) {
  RecordHeader fresh;
  kvrfud(fresh.numeric.data(), fresh.text.data());
  // Read ahead of the loops because the real fields depend on it; it stays 0, which is not even
  // spacing, when the header does not offer the field.
  int spacing = 0;
  IntField(h, kSpacing, spacing);
  std::vector<ShownField> out;
  for (const Field& f : IntFields()) {
    int v = 0, d = 0;
    // A field the header does not offer is skipped even with --all.
    if (!IntField(h, f.number, v)) continue;
    IntField(fresh, f.number, d);
    if (!all && !f.always && v == d) continue;
    out.push_back({f.number, f.name, IntValue(h, f.number, v)});
  }
  for (const Field& f : RealFields()) {
    float v = 0, d = 0;
    if (!RealField(h, f.number, v)) continue;
    RealField(fresh, f.number, d);
    // With even spacing, step and start define the axis, so they are shown even when they happen
    // to equal the defaults.
    const bool even_axis = spacing == kEvenSpacing &&
                           (f.number == kFieldStep || f.number == kFieldStart);
    // Compares bits rather than values: a NaN equal to the default's NaN counts as unset, where !=
    // would always report a difference, and -0 is told apart from 0.
    if (!all && !even_axis && std::memcmp(&v, &d, sizeof v) == 0) continue;
    out.push_back({f.number, f.name, fmt::format("{}", v)});
  }
  for (const Field& f : kTextFields) {
    if (!all && Derived(f.number)) continue;
    std::string text;
    int status = 0;
    const bool ok = TextField(h, f.number, text, status);
    // A text that cannot be rendered is not skipped as an integer would be: it gets a row with its
    // status, so that the failure is visible. Fields marked always appear even when blank.
    if (!all && !f.always && ok && text.empty()) continue;
    out.push_back({f.number, f.name,
                   ok ? Printable(text)
                      : fmt::format("({}, status {})",
                                    StatusSentence(status, StatusSource::kRoutine),
                                    status)});
  }
  return out;
}

void AddShowCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* cmd = app.add_subcommand(
      "show",
      "Show the fields of a record's header with their names; codes are\n"
      "shown with their meaning, and quantities with their SI units.  Fields\n"
      "that hold what a fresh default header holds are unset and left out;\n"
      "the record's key, kind, layout and axes are always shown.");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("REC", o->record, kRecordHelp)->required();
  cmd->add_option("--function", o->function, kFunctionHelp)->type_name("KIND");
  cmd->add_flag("--all", o->all, "show every field, the unset ones too");
  // The callback holds its own share of the options, since it runs after this function has
  // returned. exit_status is held by reference and must outlive the parse.
  cmd->callback([o, &exit_status] { exit_status = RunShow(*o); });
}

}  // namespace kvr::tool
