// Directory access on files of 1 000, 10 000 and 100 000 records held in
// their memory image: the time of one more add, and of a find by number
// and by key of the last record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/synthetic_directory.h"
#include "kvrlib.h"

namespace {

using kvr::bench::BuildSyntheticDirectory;
using kvr::bench::Label;

constexpr int kUnit = 31;
constexpr int kRecordBlocks = 2;

// A function file of n records, record i keyed (i, "X+", 2, "Y+", 1), built
// block by block and opened again so that the first directory access loads
// the image.  The directory blocks come first (3, 4, ...), the records'
// blocks after them, sparse on disk.
class BenchFile {
 public:
  explicit BenchFile(int n) {
    char tmpl[] = "/tmp/kvrbench.XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/bench.afu";
    const auto key_of = [](int i, int* key) {
      const int words[5] = {i, Label("X+"), 2, Label("Y+"), 1};
      std::memcpy(key, words, sizeof words);
    };
    BuildSyntheticDirectory(path_, kUnit, n, kRecordBlocks, key_of);
    int ft = 1, unit = kUnit, st = 0;
    kvropn(&ft, &unit, path_.c_str(), &st);
    if (st != -5) std::abort();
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

struct Call {
  int ft = 1, unit = kUnit, sk = 1, op = 1, mode = 1, bn = 0, rn = 0;
  int key[5] = {0, 0, 0, 0, 0};
  int loc[2] = {0, 0};
  int hdr[128] = {};
  int reserved = 0, st = 0;
  int Run() {
    diracc(&ft, &unit, &sk, &op, &mode, &bn, &rn, key, loc, hdr, &reserved,
           &st);
    return st;
  }
};

void Load() {
  Call c;
  c.rn = 1;
  if (c.Run() != 0) std::abort();
}

void BM_AddOneMore(benchmark::State& state) {
  BenchFile file(static_cast<int>(state.range(0)));
  Load();
  for (auto _ : state) {
    Call c;
    c.op = 2;
    c.mode = 2;
    c.bn = kRecordBlocks;
    c.key[0] = 7;
    c.key[1] = Label("Z+");
    c.key[4] = -1;
    if (c.Run() != 0) state.SkipWithError("add failed");
    benchmark::DoNotOptimize(c.loc[0]);
  }
}

void BM_FindByNumber(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchFile file(n);
  Load();
  for (auto _ : state) {
    Call c;
    c.rn = n;  // the last entry: the whole directory is scanned
    if (c.Run() != 0) state.SkipWithError("find failed");
    benchmark::DoNotOptimize(c.loc[0]);
  }
}

void BM_FindByKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchFile file(n);
  Load();
  for (auto _ : state) {
    Call c;
    c.sk = 2;
    c.key[0] = n;  // the last entry's key
    c.key[1] = Label("X+");
    c.key[2] = 2;
    c.key[3] = Label("Y+");
    c.key[4] = 1;
    if (c.Run() != 0) state.SkipWithError("find failed");
    benchmark::DoNotOptimize(c.loc[0]);
  }
}

BENCHMARK(BM_AddOneMore)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindByNumber)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindByKey)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
