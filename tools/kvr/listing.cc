#include "listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "coord_text.h"
#include "json.h"
#include "progress.h"
#include "served.h"
#include "status_text.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;
constexpr int kFieldFunctionKind = 51;
constexpr int kHighestKind = 36;

bool Passes(const DirectoryRow& r, const ListFilter& f) {
  if (f.numbers && !f.numbers->Contains(r.number)) return false;
  if (f.response && !SameCoordinate(r.node1, r.label1, *f.response)) return false;
  if (f.reference && !SameCoordinate(r.node2, r.label2, *f.reference)) return false;
  if (f.version && r.version != *f.version) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Json AxisJson(const AxisMeaning& a) {
  return Json{{"quantity", JsonTextOrNull(a.quantity)}, {"unit", JsonTextOrNull(a.unit)}};
}

}  // namespace

Listing ListRecords(const KvrFile& file, const ListFilter& filter,
                    const std::function<void(const ListedRecord&)>& each) {
  Listing out;
  const std::vector<DirectoryRow> rows = ListDirectory(file, Truncated::kServe);
  // A truncated file's listing lacks the records past the cut.
  if (const ServedRecords* served = TruncatedRecords(file))
    out.unreadable = served->unreadable > 0;
  // Records handed on as they are read show the progress themselves.
  std::optional<Progress> progress;
  if (!each) progress.emplace("list", static_cast<int64_t>(rows.size()));
  int done = 0;
  for (const DirectoryRow& row : rows) {
    ++done;
    if (progress) progress->Update(done);
    if (!Passes(row, filter)) continue;
    ListedRecord r;
    r.row = row;
    try {
      const RecordHeader h = ReadHeader(file, row);
      r.layout = LayoutOf(h);
      IntField(h, kFieldFunctionKind, r.function_kind);
      r.x = AbscissaOf(h);
      r.y = OrdinateOf(h);
      r.text = FirstTextLine(h);
    } catch (const Error& e) {
      if (progress) progress->Finish();
      fmt::print(stderr, "kvr: {}\n", e.what());
      out.unreadable = true;
      r.error = e.what();
      if (filter.function_kind) continue;
    }
    if (filter.function_kind && r.function_kind != *filter.function_kind) continue;
    if (each) {
      each(r);
    } else {
      out.records.push_back(std::move(r));
    }
  }
  if (progress) progress->Finish();
  return out;
}

void PrintTable(const Listing& listing) {
  using A = TextTable::Align;
  TextTable table({{"rec", A::kRight},
                   {"response", A::kLeft},
                   {"reference", A::kLeft},
                   {"ver", A::kRight},
                   {"function", A::kLeft},
                   {"data", A::kLeft},
                   {"values", A::kRight},
                   {"x", A::kLeft},
                   {"y", A::kLeft},
                   {"text", A::kLeft}});
  for (const ListedRecord& r : listing.records) {
    std::vector<std::string> cells = {
        fmt::format("{}", r.row.number), CoordinateText(r.row.node1, r.row.label1),
        CoordinateText(r.row.node2, r.row.label2), fmt::format("{}", r.row.version)};
    if (!r.error.empty()) {
      cells.insert(cells.end(), {"-", "-", "-", "-", "-", "-"});
    } else {
      const std::string kind = FunctionKindName(r.function_kind);
      const std::string data = DataTypeName(r.layout.data_type);
      cells.push_back(kind.empty() ? fmt::format("kind {}", r.function_kind) : kind);
      cells.push_back(fmt::format("{}{}",
                                  data.empty() ? fmt::format("type {}", r.layout.data_type) : data,
                                  r.layout.abscissa_word ? ", uneven" : ""));
      cells.push_back(fmt::format("{}", r.layout.count));
      cells.push_back(r.x.Label("-"));
      cells.push_back(r.y.Label("-"));
      cells.push_back(Printable(r.text));
    }
    table.Add(std::move(cells));
  }
  table.Print(stdout);
}

// The keys name what the Python package's Record attributes and catalogue
// columns name.  The keys of the previous release (record, function_kind,
// values, x_start, x_step, x, y, text) follow them for one more release.
Json RecordJson(const ListedRecord& r) {
  Json o = {{"number", r.row.number},
            {"response", CoordinateText(r.row.node1, r.row.label1)},
            {"reference", CoordinateText(r.row.node2, r.row.label2)},
            {"version", r.row.version},
            {"first_block", r.row.first_block},
            {"blocks", r.row.block_count}};
  if (!r.error.empty()) {
    o["error"] = JsonText(r.error);
    o["record"] = r.row.number;
    return o;
  }
  const Json start = r.layout.abscissa_word ? Json(nullptr) : JsonNumber(r.layout.start);
  const Json step = r.layout.abscissa_word ? Json(nullptr) : JsonNumber(r.layout.step);
  o["function"] = JsonTextOrNull(FunctionKindName(r.function_kind));
  o["function_code"] = r.function_kind;
  o["data_type"] = r.layout.data_type;
  o["spacing"] = r.layout.spacing;
  o["n_values"] = r.layout.count;
  o["start"] = start;
  o["step"] = step;
  o["x_quantity"] = JsonText(r.x.quantity.empty() ? "unknown" : r.x.quantity);
  o["x_unit"] = JsonText(r.x.unit);
  o["y_quantity"] = JsonText(r.y.quantity.empty() ? "unknown" : r.y.quantity);
  o["y_unit"] = JsonText(r.y.unit);
  o["text_1"] = JsonText(r.text);
  o["record"] = r.row.number;
  o["function_kind"] = r.function_kind;
  o["values"] = r.layout.count;
  o["x_start"] = start;
  o["x_step"] = step;
  o["x"] = AxisJson(r.x);
  o["y"] = AxisJson(r.y);
  o["text"] = JsonText(r.text);
  return o;
}

void PrintJson(const Listing& listing) {
  JsonRows rows(stdout);
  for (const ListedRecord& r : listing.records) rows.Add(RecordJson(r));
  rows.Finish();
}

int ParseFunctionKind(const std::string& text, const std::string& option) {
  const std::optional<int> n = [&]() -> std::optional<int> {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 3) {
      return std::nullopt;
    }
    return std::stoi(text);
  }();
  if (n && *n <= kHighestKind) return *n;
  const std::string lower = Lower(text);
  if (lower == "frf") return 4;
  for (int k = 0; k <= kHighestKind; ++k) {
    if (!FunctionKindName(k).empty() && Lower(FunctionKindName(k)) == lower) return k;
  }
  throw Error(fmt::format("{} {}: not a function kind; give its number, 0 to {}, "
                          "or its name, such as \"time response\" or \"frequency "
                          "response function\" (FRF)",
                          option, text, kHighestKind),
              kUsageError);
}

}  // namespace kvr::tool
