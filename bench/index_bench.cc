// Directory cost against the size of the file, as ratios taken within one
// run:
//  - one more record written (kvrfuw, write mode 2, number assigned, 64
//    values), a find by number and a find by key with the highest version
//    (kvrloc), each in a file of 100 000 records over the same in a file
//    of 1 000 records;
//  - opening a file of 100 000 records and listing its whole directory
//    (kvropn, kvrdir, kvrclo) over reading its directory blocks with raw
//    pread along the chain;
//  - the memory held for the directory of 100 000 records: the image, the
//    directory's index beside it, and the process's peak resident size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "directory/dir_index.h"
#include "bench/synthetic_directory.h"
#include "kvrlib.h"

namespace {

using kvr::bench::BuildSyntheticDirectory;
using kvr::bench::Label;

constexpr int kUnit = 31;
constexpr int kRecordBlocks = 3;  // two header blocks and 64 values
constexpr int kValues = 64;

// A function file of n records, record i keyed (i % 997, "X+", i, "Y+", 1),
// built block by block (the directory blocks first, the records' blocks
// after them, sparse on disk) and opened again, so that the first
// directory access loads the image.
class BenchFile {
 public:
  explicit BenchFile(int n) : n_(n) {
    char tmpl[] = "/tmp/kvrbench.XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/bench.afu";
    const auto key_of = [](int i, int* key) {
      const int words[5] = {i % 997, Label("X+"), i, Label("Y+"), 1};
      std::memcpy(key, words, sizeof words);
    };
    BuildSyntheticDirectory(path_, kUnit, n, kRecordBlocks, key_of);
    Open();
  }
  ~BenchFile() {
    Close();
    std::filesystem::remove_all(dir_);
  }

  void Open() {
    int ft = 1, unit = kUnit, st = 0;
    kvropn(&ft, &unit, path_.c_str(), &st);
    if (st != -5) std::abort();
  }
  void Close() {
    int unit = kUnit, st = 0;
    kvrclo(&unit, path_.c_str(), &st);
  }
  // The first directory access: the image is loaded.
  void Load() {
    int ft = 1, unit = kUnit, lookup = 1, number = 1, st = 0;
    int key[5] = {}, loc[2] = {};
    kvrloc(&ft, &unit, &lookup, &number, key, loc, &st);
    if (st != 0) std::abort();
  }

  int records() const { return n_; }
  const std::string& path() const { return path_; }

 private:
  int n_;
  std::string dir_;
  std::string path_;
};

// The record numbers asked for, 1 to n: either the same 64 records spread
// evenly over the file, in turn, so that what is measured is the work of
// the directory; or any record, drawn at random, so that nearly every find
// meets memory that no cache holds.
struct Picks {
  explicit Picks(int records, bool anywhere) : n(records), random(anywhere) {}
  int Next() {
    x = x * 1664525u + 1013904223u;
    if (random)
      return static_cast<int>((x >> 8) % static_cast<uint32_t>(n)) + 1;
    i = (i + 1) % kSpread;
    return static_cast<int>(int64_t{n} * (2 * i + 1) / (2 * kSpread)) + 1;
  }
  static constexpr int kSpread = 64;
  int n;
  bool random;
  uint32_t x = 12345;
  int i = 0;
};

void BM_WriteRecord(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  file.Load();
  std::vector<int> header(128), text(128);
  kvrfud(header.data(), text.data());
  int fields[1] = {66}, values[1] = {kValues};
  int nf = 1, st = 0;
  aptfui(&nf, fields, header.data(), values, &st);
  if (st != 0) std::abort();
  std::vector<float> data(kValues, 0.5f);
  for (auto _ : state) {
    int unit = kUnit, mode = 2, number = 0, range[2] = {0, 0};
    int key[5] = {};
    kvrfuw(&unit, &mode, &number, key, range, header.data(), text.data(),
           data.data(), &st);
    if (st != 0) state.SkipWithError("write failed");
  }
}

// state.range(1): 0 the spread records in turn, 1 any record.
void BM_FindNumber(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  file.Load();
  Picks picks(file.records(), state.range(1) == 1);
  for (auto _ : state) {
    int ft = 1, unit = kUnit, lookup = 1, st = 0;
    int number = picks.Next();
    int key[5] = {}, loc[2] = {};
    kvrloc(&ft, &unit, &lookup, &number, key, loc, &st);
    if (st != 0) state.SkipWithError("find failed");
    benchmark::DoNotOptimize(loc[0]);
  }
}

void BM_FindKeyHighest(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  file.Load();
  Picks picks(file.records(), state.range(1) == 1);
  for (auto _ : state) {
    int ft = 1, unit = kUnit, lookup = 2, number = 0, st = 0;
    const int i = picks.Next();
    int key[5] = {i % 997, Label("X+"), i, Label("Y+"), -1};
    int loc[2] = {};
    kvrloc(&ft, &unit, &lookup, &number, key, loc, &st);
    if (st != 0 || number != i) state.SkipWithError("find failed");
    benchmark::DoNotOptimize(loc[0]);
  }
}

void BM_OpenList(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  file.Close();
  std::vector<int> list(static_cast<size_t>(file.records()) * 8);
  for (auto _ : state) {
    file.Open();
    int ft = 1, unit = kUnit, range[2] = {0, 0}, count = 0, words = 0, st = 0;
    kvrdir(&ft, &unit, range, &count, &words, list.data(), &st);
    if (st != 0 || count != file.records()) state.SkipWithError("list failed");
    file.Close();
  }
  file.Open();
}

// The reference: the directory blocks read with pread, one at a time along
// the chain, as any reader of the file must.
void BM_RawPread(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  file.Close();
  int block[128];
  for (auto _ : state) {
    const int fd = open(file.path().c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    int64_t b = 3;
    int read_blocks = 0;
    while (b != 0) {
      if (pread(fd, block, 512, (b - 1) * 512) != 512) std::abort();
      b = block[127];
      ++read_blocks;
    }
    close(fd);
    benchmark::DoNotOptimize(read_blocks);
  }
  file.Open();
}

// The memory held for a file's directory once it is in the image.
void BM_DirectoryMemory(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    file.Close();
    file.Open();
    file.Load();
  }
  int op = 5, ftype = 1, id[2] = {kUnit, 0}, words = 0, st = 0;
  autmem(&op, &ftype, id, &words, &st);
  const double n = file.records();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["image_bytes_per_record"] = 4.0 * words / n;
  state.counters["index_bytes_per_record"] =
      static_cast<double>(kvr::DirectoryIndexBytes(kUnit)) / n;
  state.counters["peak_rss_mib"] = usage.ru_maxrss / 1024.0;
}

// The file grows by one record an iteration: a fixed number of iterations
// keeps the small file near its size, repeated on a fresh file each time.
BENCHMARK(BM_WriteRecord)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(300)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FindNumber)->ArgsProduct({{1000, 100000}, {0, 1}});
BENCHMARK(BM_FindKeyHighest)->ArgsProduct({{1000, 100000}, {0, 1}});
BENCHMARK(BM_OpenList)->Arg(100000);
BENCHMARK(BM_RawPread)->Arg(100000);
BENCHMARK(BM_DirectoryMemory)->Arg(100000)->Iterations(3);

// Passes every run to the console and keeps its time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // A repeated benchmark counts by the median of its repetitions.
      std::string name = r.run_name.function_name + "/" + r.run_name.args;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
        continue;
      if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
      times_[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* what, const std::string& over,
                  const std::string& under, double target) const {
    const auto a = times_.find(over);
    const auto b = times_.find(under);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    const double ratio = a->second / b->second;
    std::printf("%-44s %8.2fx  (target at most %.1fx)\n", what, ratio, target);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios within this run:\n");
  reporter.PrintRatio("write one record, 100 000 over 1 000",
                      "BM_WriteRecord/100000", "BM_WriteRecord/1000", 1.5);
  reporter.PrintRatio("find by number, 100 000 over 1 000",
                      "BM_FindNumber/100000/0", "BM_FindNumber/1000/0", 1.5);
  reporter.PrintRatio("find by key (highest), 100 000 over 1 000",
                      "BM_FindKeyHighest/100000/0", "BM_FindKeyHighest/1000/0",
                      1.5);
  std::printf(
      "The same finds of records drawn at random from the whole file"
      " (memory bound):\n");
  reporter.PrintRatio("find by number, 100 000 over 1 000",
                      "BM_FindNumber/100000/1", "BM_FindNumber/1000/1", 1.5);
  reporter.PrintRatio("find by key (highest), 100 000 over 1 000",
                      "BM_FindKeyHighest/100000/1", "BM_FindKeyHighest/1000/1",
                      1.5);
  reporter.PrintRatio("open and list 100 000 over raw pread",
                      "BM_OpenList/100000", "BM_RawPread/100000", 2.0);
  benchmark::Shutdown();
  return 0;
}
