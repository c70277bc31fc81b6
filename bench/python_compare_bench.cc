// Reading every value of a function file of 10 000 records of 1 024 values,
// through the public interface alone: the C side of the comparison with the
// Python package (bench/python_compare.py runs both and reports the ratio).
//
// BM_ReadAllValues does what a host that knows nothing of the file does,
// and what the Python package does: list the directory (kvrdir), then for
// each record read its header pair (kvrfuh) to learn the size of its values
// and read the values (kvrfuv).  BM_ReadAllValuesKnownSize leaves out the
// header reads, for a host that knows every record's size beforehand.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kvrlib.h"

namespace {

constexpr int kUnit = 41;
constexpr int kRecords = 10000;
constexpr int kValues = 1024;

// Word n (from 1) of a header block or listing row.
int& Word(int* block, int n) { return block[n - 1]; }

void Check(int status, int expected = 0) {
  if (status != expected) std::abort();
}

// The file, written record by record with kvrfuw, and opened for reading.
class BenchFile {
 public:
  BenchFile() {
    char tmpl[] = "/tmp/kvrpycmp.XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/compare.afu";
    kvrnci();
    int ft = 1, unit = kUnit, st = 0;
    kvropn(&ft, &unit, path_.c_str(), &st);
    Check(st);
    std::vector<float> data(kValues);
    for (int r = 0; r < kRecords; ++r) {
      int header[128], text[128], key[5], range[2] = {0, 0};
      int mode = 2, number = 0;
      kvrfud(header, text);
      for (int i = 0; i < kValues; ++i) data[i] = static_cast<float>(r + i);
      kvrfuw(&unit, &mode, &number, key, range, header, text, data.data(), &st);
      Check(st);
    }
    kvrclo(&unit, path_.c_str(), &st);
    Check(st);
    kvropo(&ft, &unit, path_.c_str(), &st);
    Check(st);
  }
  ~BenchFile() {
    int unit = kUnit, st = 0;
    kvrclo(&unit, path_.c_str(), &st);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  std::string path_;
};

BenchFile& File() {
  static BenchFile file;
  return file;
}

// The directory listing of every record in use.
std::vector<int> List() {
  int ft = 1, unit = kUnit, st = 0, n = 1, code = 4056, count = 0;
  kvrrfi(&n, &code, &unit, &count, &st);
  Check(st);
  std::vector<int> rows(8 * static_cast<size_t>(count));
  int range[2] = {0, 0}, listed = 0, entry_words = 0;
  kvrdir(&ft, &unit, range, &listed, &entry_words, rows.data(), &st);
  Check(st);
  if (listed != kRecords) std::abort();
  return rows;
}

void BM_ReadAllValues(benchmark::State& state) {
  File();
  for (auto _ : state) {
    std::vector<int> rows = List();
    double sum = 0;
    for (int i = 0; i < kRecords; ++i) {
      int* row = &rows[8 * static_cast<size_t>(i)];
      int header[128], text[128], all[2] = {0, 0}, unit = kUnit, st = 0;
      kvrfuh(&unit, &Word(row, 2), header, text, &st);
      Check(st);
      const int words = ifmsiz(&Word(header, 12), &Word(header, 13),
                               &Word(header, 14));
      std::vector<float> values(static_cast<size_t>(words));
      kvrfuv(&unit, &Word(row, 2), all, values.data(), &st);
      Check(st);
      sum += values[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadAllValuesKnownSize(benchmark::State& state) {
  File();
  std::vector<float> values(kValues);
  for (auto _ : state) {
    std::vector<int> rows = List();
    double sum = 0;
    for (int i = 0; i < kRecords; ++i) {
      int* row = &rows[8 * static_cast<size_t>(i)];
      int all[2] = {0, 0}, unit = kUnit, st = 0;
      kvrfuv(&unit, &Word(row, 2), all, values.data(), &st);
      Check(st);
      sum += values[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_ReadAllValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllValuesKnownSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
