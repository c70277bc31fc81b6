#include "listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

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

JsonObject AxisJson(const AxisMeaning& a) {
  JsonObject o;
  if (a.quantity.empty()) o.AddNull("quantity"); else o.Add("quantity", a.quantity);
  if (a.unit.empty()) o.AddNull("unit"); else o.Add("unit", a.unit);
  return o;
}

}  // namespace

Listing ListRecords(const KvrFile& file, const ListFilter& filter) {
  Listing out;
  const std::vector<DirectoryRow> rows = ListDirectory(file, Truncated::kServe);
  // A truncated file's listing lacks the records past the cut.
  if (const ServedRecords* served = TruncatedRecords(file))
    out.unreadable = served->unreadable > 0;
  Progress progress("list", static_cast<int64_t>(rows.size()));
  int done = 0;
  for (const DirectoryRow& row : rows) {
    progress.Update(++done);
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
      progress.Finish();
      fmt::print(stderr, "kvr: {}\n", e.what());
      out.unreadable = true;
      r.error = e.what();
      if (filter.function_kind) continue;
    }
    if (filter.function_kind && r.function_kind != *filter.function_kind) continue;
    out.records.push_back(std::move(r));
  }
  progress.Finish();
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

void PrintJson(const Listing& listing) {
  std::vector<std::string> items;
  for (const ListedRecord& r : listing.records) {
    JsonObject o;
    o.Add("record", r.row.number)
        .Add("response", CoordinateText(r.row.node1, r.row.label1))
        .Add("reference", CoordinateText(r.row.node2, r.row.label2))
        .Add("version", r.row.version)
        .Add("first_block", r.row.first_block)
        .Add("blocks", r.row.block_count);
    if (!r.error.empty()) {
      o.Add("error", r.error);
    } else {
      const std::string kind = FunctionKindName(r.function_kind);
      o.Add("function_kind", r.function_kind);
      if (kind.empty()) o.AddNull("function"); else o.Add("function", kind);
      o.Add("data_type", r.layout.data_type)
          .Add("spacing", r.layout.spacing)
          .Add("values", r.layout.count);
      if (r.layout.abscissa_word) {
        o.AddNull("x_start").AddNull("x_step");
      } else {
        o.AddRaw("x_start", JsonNumber(r.layout.start))
            .AddRaw("x_step", JsonNumber(r.layout.step));
      }
      o.Add("x", AxisJson(r.x)).Add("y", AxisJson(r.y)).Add("text", r.text);
    }
    items.push_back(o.str());
  }
  fmt::print("{}\n", JsonArray(items));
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
