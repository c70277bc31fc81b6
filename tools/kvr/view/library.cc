/*
 * Lists records, reads their headers and values and has them converted to UFF, with the library
 * work done under one mutex. The reading methods lock, open the file, find or list its rows, read
 * headers and perhaps values, and close it again. Envelope does so once for the header and again
 * for each part of the values, so other calls can run in between. ExportUff hands the path to the
 * converter instead of opening the file itself. Headers notes a failed header in that row's
 * summary, which Describe passes on and Read and Find turn into an Error.
 */
#include "library.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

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
constexpr int kFieldCreated = 2011;
constexpr int kFieldWritten = 2012;
constexpr int kHeaderWords = 128;
constexpr int kHeaderBlocks = 2;
// A record of 200000 values is thus read in four parts, the last holding 3392.
constexpr int kEnvelopePart = 1 << 16;  // values read under the lock at once

RecordSummary Summary(const DirectoryRow& row, const RecordHeader& h) {
  RecordSummary s;
  s.row = row;
  s.layout = tool::LayoutOf(h);
  tool::IntField(h, kFieldFunctionKind, s.function_kind);
  s.x = tool::AbscissaOf(h);
  s.y = tool::OrdinateOf(h);
  s.text = tool::FirstTextLine(h);
  // Handed to both TextField calls and then dropped: a date that fails to convert gives the record
  // no problem.
  int status = 0;
  tool::TextField(h, kFieldCreated, s.created, status);
  tool::TextField(h, kFieldWritten, s.written, status);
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
  // Each round asks for all rows still open. If the third of five rows fails, done is 2: rows 0
  // and 1 are summarised, row 2 gets a problem, and the next call asks for rows 3 and 4. The
  // summaries so stay in the order of the rows.
  while (from < n) {
    int unit = file.unit(), count = static_cast<int>(n - from), done = 0, status = 0;
    kvrfuhn(&unit, &count, &first_blocks[from], &numeric[from * kHeaderWords],
            &text[from * kHeaderWords], &done, &status);
    // Keeps the copies below inside the arrays whatever count comes back.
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
    // FailRead is called for its sentence: the Error is caught here so that one bad header does
    // not end the whole listing.
    try {
      file.FailRead(fmt::format("cannot read the header of record {} in {}",
                                rows[from].number, file.path()),
                    status);
    } catch (const Error& e) {
      failed.problem = e.what();
    }
    out.push_back(std::move(failed));
    // Steps over the failed row; without this a call with done at 0 would be repeated for ever.
    ++from;
  }
  return out;
}

}  // namespace

std::vector<DirectoryRow> Library::Directory(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  // Declared after the lock, so on a throw the file is destroyed first, while the lock is still
  // held. The other methods keep this order too.
  KvrFile file = KvrFile::OpenFunctionFile(path);
  std::vector<DirectoryRow> rows = tool::ListDirectory(file);
  file.Close();
  return rows;
}

FileSummary Library::Summarise(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  KvrFile file = KvrFile::OpenFunctionFile(path);
  FileSummary out{static_cast<int64_t>(tool::ListDirectory(file).size()), file.Truncation()};
  file.Close();
  return out;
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
  // Rows follow the order of the numbers, and a number given twice gives two entries.
  for (int number : numbers) rows.push_back(tool::FindRecord(file, number));
  std::vector<RecordSummary> headers = Headers(file, rows);
  int64_t words = 0;
  std::vector<int> first_blocks, offsets;
  for (const RecordSummary& s : headers) {
    if (!s.problem.empty()) throw Error(s.problem);
    tool::CheckValuesFit(file, s.row, s.layout);
    // The limit was tested after the previous record, so words is at most most_words here;
    // most_words must itself fit an int for this cast and for capacity.
    offsets.push_back(static_cast<int>(words));
    first_blocks.push_back(s.row.first_block);
    // A record's room, not its header's count, bounds what kvrfuvn may
    // write: another program may have rewritten the header since.
    words += (int64_t{s.row.block_count} - kHeaderBlocks) * tool::kBlockWords;
    // Tested before the buffer is allocated; only headers have been read by now.
    if (words > most_words) {
      throw TooLarge(fmt::format("the records asked for hold more than {} words of "
                                 "values together; ask for fewer at a time",
                                 most_words));
    }
  }
  std::vector<float> data(static_cast<size_t>(words));
  int unit = file.unit(), n = static_cast<int>(headers.size());
  int capacity = static_cast<int>(words), done = 0, status = 0;
  // With no records status stays 0, so the clamp below never sees an upper bound of -1.
  if (n > 0) {
    kvrfuvn(&unit, &n, first_blocks.data(), &capacity, data.data(), offsets.data(),
            nullptr, &done, &status);
  }
  if (status != 0) {
    // done counts the records read before the failure, so it is also the index of the failed one:
    // 2 means the third.
    const int at = std::clamp(done, 0, n - 1);
    file.FailRead(fmt::format("cannot read the values of record {} in {}",
                              headers[static_cast<size_t>(at)].row.number, file.path()),
                  status);
  }
  file.Close();
  std::vector<RecordValues> out;
  for (size_t i = 0; i < headers.size(); ++i) {
    const auto from = data.begin() + offsets[i];
    // The words in use, which may be fewer than the record's room, since that is counted in whole
    // blocks. Worked out before the header is moved from on the next line.
    const int64_t count = int64_t{headers[i].layout.count} * headers[i].layout.words_per_value();
    out.push_back({std::move(headers[i]), std::vector<float>(from, from + count)});
  }
  return out;
}

std::vector<RecordSummary> Library::Find(const std::string& path,
                                         std::span<const int> numbers) {
  std::lock_guard<std::mutex> hold(lock_);
  KvrFile file = KvrFile::OpenFunctionFile(path);
  std::vector<DirectoryRow> rows;
  for (int number : numbers) rows.push_back(tool::FindRecord(file, number));
  std::vector<RecordSummary> out = Headers(file, rows);
  // Unlike Describe, the first header that could not be read fails the whole call.
  for (const RecordSummary& s : out) {
    if (!s.problem.empty()) throw Error(s.problem);
  }
  file.Close();
  return out;
}

RecordEnvelope Library::Envelope(const std::string& path, int number, int runs) {
  RecordEnvelope out;
  {
    // This lock must end with the block: the loop below locks the same mutex again, and std::mutex
    // cannot be taken twice by one thread.
    std::lock_guard<std::mutex> hold(lock_);
    KvrFile file = KvrFile::OpenFunctionFile(path);
    const DirectoryRow row = tool::FindRecord(file, number);
    out.record = Summary(row, tool::ReadHeader(file, row));
    tool::CheckValuesFit(file, row, out.record.layout);
    file.Close();
  }
  const tool::ValueLayout& l = out.record.layout;
  const int64_t count = l.count;
  const bool two = l.ordinate_words == 2;
  // The run being gathered: its first value's number and the places and
  // magnitudes of its least and greatest values.
  int64_t run = -1;
  struct Pick {
    // Zero-based place in the record; -1 marks an empty pick.
    int64_t at = -1;
    float mag = 0, x = 0, re = 0, im = 0;
  } low, high;
  const auto flush = [&] {
    if (low.at < 0) return;
    // Written in the order of their places, not least first, so that the abscissas do not run
    // backwards within a run.
    const Pick* first = low.at <= high.at ? &low : &high;
    const Pick* second = low.at <= high.at ? &high : &low;
    for (const Pick* p : {first, second}) {
      // One point is enough when a single value is both least and greatest, as in a run of one
      // value or of equal magnitudes.
      if (p == second && second->at == first->at) break;
      out.x.push_back(p->x);
      out.re.push_back(p->re);
      if (two) out.im.push_back(p->im);
    }
    // Resetting the places is enough: the tests for at < 0 make the next value replace both picks.
    low.at = high.at = -1;
  };
  // Numbers are 1-based and both ends are read. A count of 0 skips the loop, and with it the
  // division by count.
  for (int64_t from = 1; from <= count; from += kEnvelopePart) {
    const int64_t to = std::min<int64_t>(count, from + kEnvelopePart - 1);
    std::lock_guard<std::mutex> hold(lock_);
    KvrFile file = KvrFile::OpenFunctionFile(path);
    tool::ReadValues(file, out.record.row, l,
                     {static_cast<int>(from), static_cast<int>(to)},
                     [&](int64_t first, std::span<const float> words) {
      const int wpv = l.words_per_value();
      for (size_t k = 0; k * static_cast<size_t>(wpv) < words.size(); ++k) {
        // first is a 1-based value number, i a zero-based place: first = 65537 with k = 0 gives
        // 65536.
        const int64_t i = first - 1 + static_cast<int64_t>(k);
        const float* v = words.data() + k * static_cast<size_t>(wpv);
        const float* y = v + (l.abscissa_word ? 1 : 0);
        Pick p{i, two ? std::hypot(y[0], y[1]) : std::fabs(y[0]),
               l.abscissa_word ? v[0] : static_cast<float>(l.start + l.step * double(i)),
               y[0], two ? y[1] : 0.0f};
        // Spreads the values evenly over the runs: with 100000 values and 16384 runs, places 0 to
        // 6 fall in run 0 and 7 to 12 in run 1. The run and its picks live outside the loop over
        // parts, so a run may cross from one part into the next.
        const int64_t r = i * runs / count;
        if (r != run) {
          flush();
          run = r;
        }
        // Strict comparisons keep the earliest of equal magnitudes.
        if (low.at < 0 || p.mag < low.mag) low = p;
        if (high.at < 0 || p.mag > high.mag) high = p;
      }
    });
    file.Close();
  }
  // A run is written when the next one begins; the last has no successor and is written here.
  flush();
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
  // The converter opens the path on its own, but the lock is still needed, as its calls must not
  // overlap with the other library calls.
  std::lock_guard<std::mutex> hold(lock_);
  kvruff_options options;
  // Sets the defaults, so it must come before the range is filled in.
  kvruff_options_init(&options);
  options.first_record = first;
  options.last_record = last;
  kvruff_result r{};
  const int status = kvruff_export(path.c_str(), out.c_str(), &options, &r);
  return status == KVRUFF_OK ? std::string() : std::string(r.message);
}

}  // namespace kvr::view
