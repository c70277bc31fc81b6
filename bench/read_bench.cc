// Reading function records against the floor of the operating system's
// reads.  Two workloads on files of n records of v values (the arguments are
// v, n and 1 for a cold page cache): a pass over every record by number, and
// 10 000 lookups by key of records drawn at random, each with the record's
// header pair and values.  Every round opens the file, does the work and
// closes it again, all of it timed.
//
// Raw is what a program that knows the layout and nothing else does: at
// open it reads the file header and every directory block with pread into a
// table by record number and a hash map by key, then reads each record's
// header pair and values with one preadv straight into the caller's arrays.
//
// Cold rounds first write back and drop the file's pages (fdatasync, then
// posix_fadvise(POSIX_FADV_DONTNEED)), untimed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/record_workloads.h"
#include "kvrlib.h"

namespace {

using namespace kvr::bench;

constexpr int kLookups = 10000;
// Word positions of the format tables (1-based) that raw reading needs.
constexpr int kHeaderDirectoryBlocks = 128;  // file header
constexpr int kDirectoryNext = 128;          // directory block
constexpr int kEntryWordsRaw = 8;
constexpr int kEntriesRaw = 15;

// The file of n records of v values, written once per process.
const std::string& FileOf(int values, int records) {
  static TempDir dir;
  static std::map<std::pair<int, int>, std::string> files;
  auto [it, made] = files.try_emplace({values, records});
  if (made) {
    kvrnci();
    it->second = dir.Numbered(values == 1024 ? "read1024." : "read64.",
                              records);
    WriteRecordsOf(it->second, values, records, 1000);
    Close(it->second);
  }
  return it->second;
}

// Writes back and drops the page cache's copy of the file.
void DropCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// The node keys of the lookups, drawn once with a fixed seed.
const std::vector<int>& RandomNodes(int records) {
  static std::map<int, std::vector<int>> drawn;
  auto [it, made] = drawn.try_emplace(records);
  if (made) {
    std::mt19937 gen(20270103);
    std::uniform_int_distribution<int> pick(1, records);
    for (int i = 0; i < kLookups; ++i) it->second.push_back(pick(gen));
  }
  return it->second;
}

// A caller's arrays for one record of v values.
struct Arrays {
  explicit Arrays(int values) : data(static_cast<size_t>(values)) {}
  int header[128];
  int text[128];
  std::vector<float> data;
};

// The raw reader's view of the file: each record's byte offset by number
// (from 1) and the record number of each node key.
struct RawDirectory {
  int fd = -1;
  std::vector<off_t> offsets{0};
  std::unordered_map<int, int> by_node;
};

void ReadRawBlock(int fd, int block, int* words) {
  if (pread(fd, words, 512, static_cast<off_t>(block - 1) * 512) != 512) {
    std::abort();
  }
}

RawDirectory OpenRaw(const std::string& path, int records) {
  RawDirectory d;
  d.fd = open(path.c_str(), O_RDONLY);
  if (d.fd < 0) std::abort();
  int words[128];
  ReadRawBlock(d.fd, 1, words);
  const int blocks = words[kHeaderDirectoryBlocks - 1];
  d.offsets.resize(static_cast<size_t>(records) + 1);
  d.by_node.reserve(static_cast<size_t>(records));
  int block = 3;
  for (int b = 1; b <= blocks && block > 0; ++b) {
    ReadRawBlock(d.fd, block, words);
    for (int e = 0; e < kEntriesRaw; ++e) {
      const int* entry = words + e * kEntryWordsRaw;
      const int number = entry[0];
      if (number <= 0 || number > records) continue;
      d.offsets[static_cast<size_t>(number)] =
          static_cast<off_t>(entry[1] - 1) * 512;
      d.by_node.emplace(entry[3], number);
    }
    block = words[kDirectoryNext - 1];
  }
  return d;
}

void ReadRawRecord(const RawDirectory& d, int number, Arrays& a) {
  iovec iov[3] = {{a.header, 512},
                  {a.text, 512},
                  {a.data.data(), a.data.size() * 4}};
  const ssize_t want = static_cast<ssize_t>(1024 + a.data.size() * 4);
  if (preadv(d.fd, iov, 3, d.offsets[static_cast<size_t>(number)]) != want) {
    std::abort();
  }
  benchmark::DoNotOptimize(a.data.data());
}

// Runs work once a round on the file of the benchmark's arguments, with
// the page cache dropped before each round when asked.
template <typename Work>
void Rounds(benchmark::State& state, int items, Work work) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const bool cold = state.range(2) != 0;
  const std::string& path = FileOf(values, records);
  Arrays a(values);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      DropCache(path);
      state.ResumeTiming();
    }
    work(path, values, records, a);
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_RawPass(benchmark::State& state) {
  Rounds(state, static_cast<int>(state.range(1)),
         [](const std::string& path, int, int records, Arrays& a) {
           const RawDirectory d = OpenRaw(path, records);
           for (int i = 1; i <= records; ++i) ReadRawRecord(d, i, a);
           close(d.fd);
         });
}

void BM_RawLookups(benchmark::State& state) {
  const std::vector<int>& nodes = RandomNodes(static_cast<int>(state.range(1)));
  Rounds(state, kLookups,
         [&](const std::string& path, int, int records, Arrays& a) {
           const RawDirectory d = OpenRaw(path, records);
           for (int node : nodes) {
             ReadRawRecord(d, d.by_node.find(node)->second, a);
           }
           close(d.fd);
         });
}

// kvropn (reading and writing, holding the file's writing lock) or kvropo
// (reading only).
void OpenFor(bool writing, const std::string& path) {
  int ft = 1, unit = kUnit, st = 0;
  if (writing) {
    kvropn(&ft, &unit, path.c_str(), &st);
  } else {
    kvropo(&ft, &unit, path.c_str(), &st);
  }
  if (st != 0 && st != -5) std::abort();
}

void ReadAt(int first_block, Arrays& a) {
  int unit = kUnit, fb = first_block, st = 0, range[2] = {0, 0};
  kvrfuh(&unit, &fb, a.header, a.text, &st);
  if (st != 0) std::abort();
  kvrfuv(&unit, &fb, range, a.data.data(), &st);
  if (st != 0) std::abort();
  benchmark::DoNotOptimize(a.data.data());
}

// The label words of every record's key: those of the default header.
int Label() {
  Arrays a(1);
  kvrfud(a.header, a.text);
  return a.header[6];
}

template <bool kWriting>
void BM_Pass(benchmark::State& state) {
  Rounds(state, static_cast<int>(state.range(1)),
         [](const std::string& path, int, int records, Arrays& a) {
           OpenFor(kWriting, path);
           for (int i = 1; i <= records; ++i) ReadAt(FindByNumber(i), a);
           Close(path);
         });
}

template <bool kWriting>
void BM_Lookups(benchmark::State& state) {
  const std::vector<int>& nodes = RandomNodes(static_cast<int>(state.range(1)));
  Rounds(state, kLookups,
         [&](const std::string& path, int, int, Arrays& a) {
           const int label = Label();
           OpenFor(kWriting, path);
           for (int node : nodes) ReadAt(FindByKey(node, label), a);
           Close(path);
         });
}

void Workloads(benchmark::internal::Benchmark* b) {
  for (int cold : {0, 1}) {
    b->Args({1024, 10000, cold});
    b->Args({64, 100000, cold});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawPass)->Apply(Workloads);
BENCHMARK_TEMPLATE(BM_Pass, true)->Apply(Workloads);
BENCHMARK(BM_RawLookups)->Apply(Workloads);
BENCHMARK_TEMPLATE(BM_Lookups, true)->Apply(Workloads);
BENCHMARK_TEMPLATE(BM_Lookups, false)->Apply(Workloads);

}  // namespace

BENCHMARK_MAIN();
