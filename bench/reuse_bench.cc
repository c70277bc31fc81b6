// A writer that deletes and adds records of one size, round after round, on
// a file of 1 000 records: each round deletes the oldest record and adds a
// new one that fits in its blocks.  Records of 64 values (three blocks, all
// of a round's writes stores into the file's mapping, no system call) and
// of 1 024 values (ten blocks, written with one pwritev).  Without a reader the add takes the
// freed blocks (and asks once whether a reader holds the file); with a
// reader open beside it (another unit of this process, holding the reading
// lock) it extends the file instead.  The time is the writer's cost of a
// round; the counters say how the file grew: blocks added per round, and
// the file's blocks once the rounds are done.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "bench/record_workloads.h"
#include "kvrlib.h"

namespace {

using namespace kvr::bench;

constexpr int kReaderUnit = 42;
constexpr int kLiveRecords = 1000;

int WriteOne(int node, int values) {
  int header[128], text[128];
  kvrfud(header, text);
  int fields[3] = {60, 65, 66}, v[3] = {2, 1, values}, n = 3, st = 0;
  aptfui(&n, fields, header, v, &st);
  header[5] = node;  // the first coordinate's node
  std::vector<float> data(static_cast<size_t>(values),
                          static_cast<float>(node));
  int unit = kUnit, mode = 2, number = 0, key[5] = {}, range[2] = {0, 0};
  kvrfuw(&unit, &mode, &number, key, range, header, text, data.data(), &st);
  if (st != 0) std::abort();
  return number;
}

void DeleteOne(int number) {
  int ft = 1, unit = kUnit, kind = 1, op = 4, mode = 1, need = 0,
      n = number, key[5] = {}, loc[2] = {}, hdr[128] = {}, reserved = 0,
      st = 0;
  diracc(&ft, &unit, &kind, &op, &mode, &need, &n, key, loc, hdr, &reserved,
         &st);
  if (st != 0) std::abort();
}

long long FileBlocks(const std::string& path) {
  return static_cast<long long>(std::filesystem::file_size(path) / 512);
}

// The arguments: 1 with a reader beside the writer, 0 without; the values
// of a record.
void BM_DeleteAndAddRounds(benchmark::State& state) {
  const bool reader = state.range(0) != 0;
  const int values = static_cast<int>(state.range(1));
  kvrnci();
  TempDir dir;
  const std::string path = dir.Path("rounds.afu");
  Open(path);
  std::deque<int> live;
  for (int i = 1; i <= kLiveRecords; ++i) live.push_back(WriteOne(i, values));
  int ft = 1, r = kReaderUnit, st = 0;
  if (reader) {
    kvropo(&ft, &r, path.c_str(), &st);
    if (st != 0) std::abort();
  }
  const long long before = FileBlocks(path);
  int node = kLiveRecords;
  for (auto _ : state) {
    DeleteOne(live.front());
    live.pop_front();
    live.push_back(WriteOne(++node, values));
  }
  const long long after = FileBlocks(path);
  if (reader) kvrclo(&r, path.c_str(), &st);
  Close(path);
  state.counters["grown_blocks_a_round"] =
      static_cast<double>(after - before) /
      static_cast<double>(state.iterations());
  state.counters["file_blocks"] = static_cast<double>(after);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeleteAndAddRounds)
    ->ArgNames({"reader", "values"})
    ->ArgsProduct({{0, 1}, {64, 1024}})
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
