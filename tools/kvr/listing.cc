/*
 * Turns the directory of a function file into table rows or JSON lines. The RecordListing
 * constructor keeps the directory rows that pass the filter, and Pass reads their headers in runs
 * and hands the resulting records to a callback. PrintTable and AddJsonRows supply such callbacks,
 * one to measure and print cells, the other to write lines. A header that fails becomes a record
 * with an error text, so one bad record does not end the listing. The file must stay open until
 * the last pass is over, and unreadable() covers header failures only after a pass.
 */
#include "listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "coord_text.h"
#include "json.h"
#include "kvrlib.h"
#include "progress.h"
#include "served.h"
#include "status_text.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

// Exit status carried by the Error that ParseFunctionKind throws; main returns it through
// exit_code().
constexpr int kUsageError = 2;
constexpr int kFieldFunctionKind = 51;
// Bounds both the numbers that ParseFunctionKind accepts and its search through the names.
constexpr int kHighestKind = 36;

// A criterion that is not set lets every row through. The function kind is missing here because a
// directory row does not hold it; Pass tests it once the header is read.
bool Passes(const DirectoryRow& r, const ListFilter& f) {
  if (f.numbers && !f.numbers->Contains(r.number)) return false;
  if (f.response && !SameCoordinate(r.node1, r.label1, *f.response)) return false;
  if (f.reference && !SameCoordinate(r.node2, r.label2, *f.reference)) return false;
  if (f.version && r.version != *f.version) return false;
  return true;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed: std::tolower is undefined for a negative char, which a
  // byte above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Json AxisJson(const AxisMeaning& a) {
  return Json{{"quantity", JsonTextOrNull(a.quantity)}, {"unit", JsonTextOrNull(a.unit)}};
}

// A listed record from its header pair.
ListedRecord Listed(const DirectoryRow& row, const RecordHeader& h) {
  ListedRecord r;
  r.row = row;
  r.layout = LayoutOf(h);
  IntField(h, kFieldFunctionKind, r.function_kind);
  r.x = AbscissaOf(h);
  r.y = OrdinateOf(h);
  r.text = FirstTextLine(h);
  return r;
}

}  // namespace

// Keeps a reference to `file`, so the file must outlive the listing. The filter is copied.
RecordListing::RecordListing(const KvrFile& file, const ListFilter& filter)
    : file_(file), filter_(filter), rows_(ListDirectory(file, Truncated::kServe)) {
  // A truncated file's listing lacks the records past the cut.
  if (const ServedRecords* served = TruncatedRecords(file))
    unreadable_ = served->unreadable > 0;
  // Filtering here, before any pass, spares reading the headers of rows that cannot be listed.
  std::erase_if(rows_, [&](const DirectoryRow& r) { return !Passes(r, filter_); });
  rows_.shrink_to_fit();
}

// Walks rows_ in steps of kListRun: 2500 rows make runs of 1024, 1024 and 452. The buffers are
// reused from run to run, so `run` must copy whatever it wants to keep from its span.
void RecordListing::Pass(const std::function<void(std::span<const ListedRecord>)>& run,
                         bool say_errors, bool progress) const {
  std::optional<Progress> bar;
  if (progress) bar.emplace("list", static_cast<int64_t>(rows_.size()));
  std::vector<int> firsts(kListRun);
  // One block of numbers and one of text for each record of a run, allocated once for the whole
  // pass.
  std::vector<int> numeric(kListRun * kBlockWords), text(kListRun * kBlockWords);
  std::vector<ListedRecord> out;
  out.reserve(kListRun);
  // Lists the record of `row` from the header that `header` gives, or with
  // the error that keeps it from being read or understood.
  const auto list = [&](const DirectoryRow& row, const auto& header) {
    ListedRecord r;
    try {
      r = Listed(row, header());
    } catch (const Error& e) {
      // The bar also writes to stderr, so it is finished before the message goes there.
      if (bar) bar->Finish();
      if (say_errors) fmt::print(stderr, "kvr: {}\n", e.what());
      unreadable_ = true;
      r = ListedRecord{};
      r.row = row;
      r.error = e.what();
    }
    // A record with an error has no known kind, so a kind filter drops it. unreadable_ is set by
    // then, and the caller still learns of the failure.
    if (filter_.function_kind && (!r.error.empty() || r.function_kind != *filter_.function_kind))
      return;
    out.push_back(std::move(r));
  };
  for (size_t at = 0; at < rows_.size(); at += kListRun) {
    const size_t n = std::min(kListRun, rows_.size() - at);
    for (size_t i = 0; i < n; ++i) firsts[i] = rows_[at + i].first_block;
    out.clear();
    size_t from = 0;
    // Each round starts at the first record not yet handled. If 1024 are asked for and the call
    // fails with done = 10, records 0 to 9 are listed, record 10 is read alone, and the next call
    // asks for 1013 from record 11.
    while (from < n) {
      // One call reads the header pairs of the run; after a failure the
      // pairs before it stand and the reading goes on after it.
      int unit = file_.unit(), count = static_cast<int>(n - from), done = 0, status = 0;
      const size_t word = from * kBlockWords;
      kvrfuhn(&unit, &count, firsts.data() + from, numeric.data() + word, text.data() + word,
              &done, &status);
      // On failure the count is held to at most count - 1, so that one record remains to be read
      // alone. This keeps rows_[at + from] inside the run and, with the ++from below, makes the
      // loop end.
      const size_t read = status == 0 ? static_cast<size_t>(count)
                                      : static_cast<size_t>(std::clamp(done, 0, count - 1));
      for (size_t k = from; k < from + read; ++k) {
        list(rows_[at + k], [&] {
          RecordHeader h;
          std::copy_n(numeric.begin() + static_cast<std::ptrdiff_t>(k * kBlockWords),
                      kBlockWords, h.numeric.begin());
          std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(k * kBlockWords), kBlockWords,
                      h.text.begin());
          return h;
        });
      }
      from += read;
      if (status == 0) break;
      // The record that failed is read once more alone, for the sentence
      // that says why.
      list(rows_[at + from], [&] { return ReadHeader(file_, rows_[at + from]); });
      ++from;
    }
    if (bar) bar->Update(static_cast<int64_t>(at + n));
    // The kind filter can empty a run, and the callback is then not called.
    if (!out.empty()) run(out);
  }
  if (bar) bar->Finish();
}

namespace {

constexpr size_t kTableColumns = 10;

// The cells of a record's row of the table, kTableColumns of them.
std::vector<std::string> TableCells(const ListedRecord& r) {
  // The cells stand in the order of the titles in PrintTable. An error row fills its last six with
  // dashes, since reading back from the temporary file expects kTableColumns cells in every row.
  std::vector<std::string> cells = {
      fmt::format("{}", r.row.number), CoordinateText(r.row.node1, r.row.label1),
      CoordinateText(r.row.node2, r.row.label2), fmt::format("{}", r.row.version)};
  if (!r.error.empty()) {
    cells.insert(cells.end(), {"-", "-", "-", "-", "-", "-"});
    return cells;
  }
  const std::string kind = FunctionKindName(r.function_kind);
  const std::string data = DataTypeName(r.layout.data_type);
  // A kind without a name is shown by its number, and so is a data type below.
  cells.push_back(kind.empty() ? fmt::format("kind {}", r.function_kind) : kind);
  cells.push_back(fmt::format("{}{}",
                              data.empty() ? fmt::format("type {}", r.layout.data_type) : data,
                              r.layout.abscissa_word ? ", uneven" : ""));
  cells.push_back(fmt::format("{}", r.layout.count));
  cells.push_back(r.x.Label("-"));
  cells.push_back(r.y.Label("-"));
  cells.push_back(Printable(r.text));
  return cells;
}

}  // namespace

// Measures every row before the first is printed, then prints from memory, from the temporary file
// or from a second pass.
int64_t PrintTable(const RecordListing& listing, bool titles_for_none) {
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
  // The widths come from every row.  The rows of a short listing wait in
  // memory; those of a long one wait, formatted, in an unnamed temporary
  // file, so that its memory stays that of one run.  Where no such file
  // can be had, the records are read a second time instead.
  int64_t rows = 0;
  std::vector<std::vector<std::string>> held;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill(nullptr, &std::fclose);
  bool spill_failed = false;
  std::string buffer;
  const auto spill_cells = [&](const std::vector<std::string>& cells) {
    // A row is its length and then each cell as its length and its bytes.
    buffer.assign(sizeof(uint32_t), '\0');
    for (const std::string& c : cells) {
      const auto n = static_cast<uint32_t>(c.size());
      buffer.append(reinterpret_cast<const char*>(&n), sizeof n);
      buffer.append(c);
    }
    // The row length leaves out its own four bytes: ten cells with 60 bytes of text give 10 * 4 +
    // 60 = 100, and 104 bytes are written.
    const auto length = static_cast<uint32_t>(buffer.size() - sizeof(uint32_t));
    std::memcpy(buffer.data(), &length, sizeof length);
    if (std::fwrite(buffer.data(), 1, buffer.size(), spill.get()) != buffer.size())
      spill_failed = true;
  };
  listing.Pass(
      [&](std::span<const ListedRecord> run) {
        for (const ListedRecord& r : run) {
          std::vector<std::string> cells = TableCells(r);
          table.Measure(cells);
          // Measuring goes on after a failed spill, because the second pass prints with these
          // widths.
          if (spill_failed) continue;
          // Row 1025 is the first that does not fit. The 1024 held rows go to the file ahead of
          // it, which keeps the order.
          if (!spill && held.size() + 1 > RecordListing::kListRun) {
            spill.reset(std::tmpfile());
            if (!spill) {
              spill_failed = true;
              held.clear();
              continue;
            }
            for (const auto& h : held) spill_cells(h);
            held.clear();
            held.shrink_to_fit();
          }
          if (spill) {
            spill_cells(cells);
          } else {
            held.push_back(std::move(cells));
          }
        }
        rows += static_cast<int64_t>(run.size());
      },
      true, true);
  if (rows == 0 && !titles_for_none) return 0;
  table.PrintTitles(stdout);
  // Buffered writes may fail only when flushed, so the flush is checked before the file is relied
  // on.
  if (spill_failed || (spill && std::fflush(spill.get()) != 0)) {
    // Errors and progress are off here, as the first pass has already shown them.
    listing.Pass(
        [&](std::span<const ListedRecord> run) {
          for (const ListedRecord& r : run) table.PrintRow(stdout, TableCells(r));
        },
        false, false);
    return rows;
  }
  // Empty when the rows went to the temporary file, so no row is printed twice.
  for (const auto& cells : held) table.PrintRow(stdout, cells);
  if (!spill) return rows;
  std::rewind(spill.get());
  const auto unreadable = [] {
    return Error("cannot read back the listing from its temporary file");
  };
  std::vector<std::string> cells(kTableColumns);
  for (int64_t i = 0; i < rows; ++i) {
    uint32_t length = 0;
    if (std::fread(&length, sizeof length, 1, spill.get()) != 1) throw unreadable();
    buffer.resize(length);
    if (length > 0 && std::fread(buffer.data(), 1, length, spill.get()) != length)
      throw unreadable();
    size_t at = 0;
    for (std::string& c : cells) {
      uint32_t n = 0;
      // Compares against what is left of the row before copying. `at` does not pass the buffer's
      // size, so the unsigned subtraction cannot wrap.
      if (buffer.size() - at < sizeof n) throw unreadable();
      std::memcpy(&n, buffer.data() + at, sizeof n);
      at += sizeof n;
      if (buffer.size() - at < n) throw unreadable();
      c.assign(buffer, at, n);
      at += n;
    }
    table.PrintRow(stdout, cells);
  }
  return rows;
}

// Errors are said on stderr and also stand in their rows; no bar is shown.
int64_t AddJsonRows(const RecordListing& listing, JsonRows& out) {
  int64_t rows = 0;
  listing.Pass(
      [&](std::span<const ListedRecord> run) {
        for (const ListedRecord& r : run) out.AddLine(RecordJsonLine(r));
        rows += static_cast<int64_t>(run.size());
      },
      true, false);
  return rows;
}

// The keys name what the Python package's Record attributes and catalogue
// columns name.  The keys of the previous release (record, function_kind,
// values, x_start, x_step, x, y, text) follow them for one more release.
std::string RecordJsonLine(const ListedRecord& r) {
  JsonLineBuilder o;
  o.Member("number", r.row.number)
      .Member("response", Json(CoordinateText(r.row.node1, r.row.label1)))
      .Member("reference", Json(CoordinateText(r.row.node2, r.row.label2)))
      .Member("version", r.row.version)
      .Member("first_block", r.row.first_block)
      .Member("blocks", r.row.block_count);
  // A row with an error ends here, so readers of the array must expect the header's keys to be
  // absent.
  if (!r.error.empty()) {
    o.Member("error", JsonText(r.error)).Member("record", r.row.number);
    return o.Finish();
  }
  // Unevenly spaced values have no single step, so start and step are both null for them.
  const Json start = r.layout.abscissa_word ? Json(nullptr) : JsonNumber(r.layout.start);
  const Json step = r.layout.abscissa_word ? Json(nullptr) : JsonNumber(r.layout.step);
  const Json text = JsonText(r.text);
  o.Member("function", JsonTextOrNull(FunctionKindName(r.function_kind)))
      .Member("function_code", r.function_kind)
      .Member("data_type", r.layout.data_type)
      .Member("spacing", r.layout.spacing)
      .Member("n_values", r.layout.count)
      .Member("start", start)
      .Member("step", step)
      .Member("x_quantity", JsonText(r.x.quantity.empty() ? "unknown" : r.x.quantity))
      .Member("x_unit", JsonText(r.x.unit))
      .Member("y_quantity", JsonText(r.y.quantity.empty() ? "unknown" : r.y.quantity))
      .Member("y_unit", JsonText(r.y.unit))
      .Member("text_1", text)
      .Member("record", r.row.number)
      .Member("function_kind", r.function_kind)
      .Member("values", r.layout.count)
      .Member("x_start", start)
      .Member("x_step", step)
      .Member("x", AxisJson(r.x))
      .Member("y", AxisJson(r.y))
      .Member("text", text);
  return o.Finish();
}

// Tries the text as a number first, then as FRF, then against each kind's name without regard to
// case.
int ParseFunctionKind(const std::string& text, const std::string& option) {
  const std::optional<int> n = [&]() -> std::optional<int> {
    // Digits alone, three at most, keep std::stoi from throwing. "007" gives 7, while "999" parses
    // but exceeds kHighestKind and ends in the error below.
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
    // Kinds without a name are skipped, or an empty text would match the first of them.
    if (!FunctionKindName(k).empty() && Lower(FunctionKindName(k)) == lower) return k;
  }
  throw Error(fmt::format("{} {}: not a function kind; give its number, 0 to {}, "
                          "or its name, such as \"time response\" or \"frequency "
                          "response function\" (FRF)",
                          option, text, kHighestKind),
              kUsageError);
}

}  // namespace kvr::tool
