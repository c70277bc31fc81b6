#include "library.h"

#include <fmt/format.h>

#include <algorithm>

#include "../kvr_file.h"
#include "../status_text.h"
#include "kvrlib.h"
#include "kvruff.h"

namespace kvr::view {
namespace {

using tool::Error;
using tool::KvrFile;
using tool::RecordHeader;

constexpr int kFieldFunctionKind = 51;
constexpr int kHeaderWords = 128;
constexpr int kHeaderBlocks = 2;

RecordSummary Summary(const DirectoryRow& row, const RecordHeader& h) {
  RecordSummary s;
  s.row = row;
  s.layout = tool::LayoutOf(h);
  tool::IntField(h, kFieldFunctionKind, s.function_kind);
  s.x = tool::AbscissaOf(h);
  s.y = tool::OrdinateOf(h);
  s.text = tool::FirstTextLine(h);
  return s;
}

// The header pairs of rows, read with one kvrfuhn call and again from the
// record after each failed one.
std::vector<RecordSummary> Headers(const KvrFile& file,
                                   std::span<const DirectoryRow> rows) {
  const size_t n = rows.size();
  std::vector<int> first_blocks(n);
  for (size_t i = 0; i < n; ++i) first_blocks[i] = rows[i].first_block;
  std::vector<int> numeric(n * kHeaderWords), text(n * kHeaderWords);
  std::vector<RecordSummary> out;
  out.reserve(n);
  size_t from = 0;
  while (from < n) {
    int unit = file.unit(), count = static_cast<int>(n - from), done = 0, status = 0;
    kvrfuhn(&unit, &count, &first_blocks[from], &numeric[from * kHeaderWords],
            &text[from * kHeaderWords], &done, &status);
    done = std::clamp(done, 0, count);
    for (size_t i = from; i < from + static_cast<size_t>(done); ++i) {
      RecordHeader h;
      std::copy_n(&numeric[i * kHeaderWords], kHeaderWords, h.numeric.begin());
      std::copy_n(&text[i * kHeaderWords], kHeaderWords, h.text.begin());
      out.push_back(Summary(rows[i], h));
    }
    from += static_cast<size_t>(done);
    if (status == 0 || from >= n) break;
    RecordSummary failed;
    failed.row = rows[from];
    try {
      file.FailRead(fmt::format("cannot read the header of record {} in {}",
                                rows[from].number, file.path()),
                    status);
    } catch (const Error& e) {
      failed.problem = e.what();
    }
    out.push_back(std::move(failed));
    ++from;
  }
  return out;
}

}  // namespace

std::vector<DirectoryRow> Library::Directory(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  KvrFile file = KvrFile::OpenFunctionFile(path);
  std::vector<DirectoryRow> rows = tool::ListDirectory(file);
  file.Close();
  return rows;
}

std::vector<RecordSummary> Library::Describe(const std::string& path,
                                             std::span<const DirectoryRow> rows) {
  std::lock_guard<std::mutex> hold(lock_);
  KvrFile file = KvrFile::OpenFunctionFile(path);
  std::vector<RecordSummary> out = Headers(file, rows);
  file.Close();
  return out;
}

std::vector<RecordValues> Library::Read(const std::string& path,
                                        std::span<const int> numbers,
                                        int64_t most_words) {
  std::lock_guard<std::mutex> hold(lock_);
  KvrFile file = KvrFile::OpenFunctionFile(path);
  std::vector<DirectoryRow> rows;
  for (int number : numbers) rows.push_back(tool::FindRecord(file, number));
  std::vector<RecordSummary> headers = Headers(file, rows);
  int64_t words = 0;
  std::vector<int> first_blocks, offsets;
  for (const RecordSummary& s : headers) {
    if (!s.problem.empty()) throw Error(s.problem);
    tool::CheckValuesFit(file, s.row, s.layout);
    offsets.push_back(static_cast<int>(words));
    first_blocks.push_back(s.row.first_block);
    // A record's room, not its header's count, bounds what kvrfuvn may
    // write: another program may have rewritten the header since.
    words += (int64_t{s.row.block_count} - kHeaderBlocks) * tool::kBlockWords;
    if (words > most_words) {
      throw Error(fmt::format("the records asked for hold more than {} values; "
                              "ask for fewer at a time",
                              most_words));
    }
  }
  std::vector<float> data(static_cast<size_t>(words));
  int unit = file.unit(), n = static_cast<int>(headers.size());
  int capacity = static_cast<int>(words), done = 0, status = 0;
  if (n > 0) {
    kvrfuvn(&unit, &n, first_blocks.data(), &capacity, data.data(), offsets.data(),
            nullptr, &done, &status);
  }
  if (status != 0) {
    const int at = std::clamp(done, 0, n - 1);
    file.FailRead(fmt::format("cannot read the values of record {} in {}",
                              headers[static_cast<size_t>(at)].row.number, file.path()),
                  status);
  }
  file.Close();
  std::vector<RecordValues> out;
  for (size_t i = 0; i < headers.size(); ++i) {
    const auto from = data.begin() + offsets[i];
    const int64_t count = int64_t{headers[i].layout.count} * headers[i].layout.words_per_value();
    out.push_back({std::move(headers[i]), std::vector<float>(from, from + count)});
  }
  return out;
}

Inspection Library::Inspect(const std::string& path, int number) {
  std::lock_guard<std::mutex> hold(lock_);
  KvrFile file = KvrFile::OpenFunctionFile(path);
  const DirectoryRow row = tool::FindRecord(file, number);
  const RecordHeader h = tool::ReadHeader(file, row);
  Inspection out{tool::ShownTitle(path, row), tool::ShownFields(h, true)};
  file.Close();
  return out;
}

std::string Library::ExportUff(const std::string& path, int first, int last,
                               const std::string& out) {
  std::lock_guard<std::mutex> hold(lock_);
  kvruff_options options;
  kvruff_options_init(&options);
  options.first_record = first;
  options.last_record = last;
  kvruff_result r{};
  const int status = kvruff_export(path.c_str(), out.c_str(), &options, &r);
  return status == KVRUFF_OK ? std::string() : std::string(r.message);
}

}  // namespace kvr::view
