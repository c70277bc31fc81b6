// Function records of 1 024 values (10 blocks each) on a file of 10 000
// records: writing them all, reading them all back by number, and 10 000
// lookups by key with their reads, each beside plain pwrite/pread of the
// same blocks on the same kind of file in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/record_workloads.h"
#include "kvrlib.h"

namespace {

using namespace kvr::bench;

void BM_WriteRecords(benchmark::State& state) {
  kvrnci();
  TimeNewFiles(state, "w.afu.", true,
               [&](const std::string& path) { WriteFile(path); });
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

// The same blocks with plain pwrite in the library's layout: one pwrite of
// a record's ten blocks, and one of each directory block the record
// changes (its entry's block, and the block before when a new directory
// block is linked to it every 15 records).
void BM_RawWrite(benchmark::State& state) {
  TempDir dir;
  std::vector<char> bytes(kRecordBytes, 'r');
  std::vector<char> directory(512, 'd');
  int round = 0;
  for (auto _ : state) {
    const std::string path = dir.Numbered("r.raw.", round++);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    off_t end = 3 * 512;          // after the header, text and first directory
    off_t dir_block = 2 * 512;    // the directory block of the entry
    for (int i = 0; i < kRecords; ++i) {
      if (i > 0 && i % kEntriesPerBlock == 0) {
        if (pwrite(fd, directory.data(), 512, dir_block) != 512) std::abort();
        dir_block = end;
        end += 512;
      }
      if (pwrite(fd, directory.data(), 512, dir_block) != 512) std::abort();
      if (pwrite(fd, bytes.data(), bytes.size(), end) != kRecordBytes) {
        std::abort();
      }
      end += kRecordBytes;
    }
    state.PauseTiming();
    close(fd);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);

// Writes of n records of v values to a new file, one record a call (the
// arguments are v and n), beside the same bytes written raw: one pwritev of
// each record's blocks and one pwrite of the directory block holding its
// entry (and of the block before, when a new directory block is linked to
// it every 15 records); the file header is written at create and close.
// kvr::bench::WriteRecordsOf and RawWriteOf are shared with the comparison
// against other formats.
void BM_WriteOneByOne(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  kvrnci();
  TimeNewFiles(state, "one.afu.", true, [&](const std::string& path) {
    WriteRecordsOf(path, values, records, 1);
  });
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_WriteOneByOne)
    ->Args({1024, 10000})
    ->Args({64, 100000})
    ->Unit(benchmark::kMillisecond);

// The same writes, many records a call (kvrfuwn); the third argument is
// the number of records a call.
void BM_WriteMany(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const int batch = static_cast<int>(state.range(2));
  kvrnci();
  TimeNewFiles(state, "many.afu.", true, [&](const std::string& path) {
    WriteRecordsOf(path, values, records, batch);
  });
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_WriteMany)
    ->Args({1024, 10000, 100})
    ->Args({1024, 10000, 1000})
    ->Args({64, 100000, 100})
    ->Args({64, 100000, 1000})
    ->Unit(benchmark::kMillisecond);

void BM_RawWritev(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  TimeNewFiles(state, "raw.", false, [&](const std::string& path) {
    RawWriteOf(path, values, records);
  });
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_RawWritev)
    ->Args({1024, 10000})
    ->Args({64, 100000})
    ->Unit(benchmark::kMillisecond);

// The floor under the writes of many records a call: the same bytes with
// plain system calls in the library's layout, a call's records (header
// pair, data, and a new directory block before every 15th) in gathered
// writes of at most IOV_MAX runs, then the directory block that held the
// last entry before and the file header; the arguments are as BM_WriteMany's.
void RawWriteManyOf(const std::string& path, int values, int n, int batch) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  std::vector<char> record(static_cast<size_t>(RecordBlocksOf(values)) * 512,
                           'r');
  std::vector<char> start(3 * 512, 's'), directory(512, 'd');
  if (pwrite(fd, start.data(), start.size(), 0) != 3 * 512) std::abort();
  off_t end = 3 * 512;
  int entries = 0;  // in the last directory block
  std::vector<iovec> runs;
  for (int i = 0; i < n; i += batch) {
    runs.clear();
    const off_t first = end;
    for (int k = 0; k < batch && i + k < n; ++k) {
      if (++entries > kEntriesPerBlock) {
        entries = 1;
        runs.push_back({directory.data(), directory.size()});
        end += 512;
      }
      runs.push_back({record.data(), record.size()});
      end += static_cast<off_t>(record.size());
    }
    off_t at = first;
    for (size_t k = 0; k < runs.size(); k += IOV_MAX) {
      const int m = static_cast<int>(std::min<size_t>(IOV_MAX, runs.size() - k));
      const ssize_t stored = pwritev(fd, runs.data() + k, m, at);
      if (stored <= 0) std::abort();
      at += stored;
    }
    if (at != end) std::abort();
    if (pwrite(fd, directory.data(), 512, 2 * 512) != 512) std::abort();
    if (pwrite(fd, start.data(), 512, 0) != 512) std::abort();
  }
  close(fd);
}

void BM_RawWritevMany(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const int batch = static_cast<int>(state.range(2));
  TimeNewFiles(state, "rawmany.", false, [&](const std::string& path) {
    RawWriteManyOf(path, values, records, batch);
  });
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_RawWritevMany)
    ->Args({1024, 10000, 100})
    ->Args({1024, 10000, 1000})
    ->Args({64, 100000, 100})
    ->Args({64, 100000, 1000})
    ->Unit(benchmark::kMillisecond);

void BM_ReadAllByNumber(benchmark::State& state) {
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  for (auto _ : state) ReadAllByNumber(r);
  Close(path);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_ReadAllByNumber)->Unit(benchmark::kMillisecond);

void BM_LookupByKeyWithRead(benchmark::State& state) {
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  const int label = r.header[6];
  for (auto _ : state) ReadAllByKey(r, label);
  Close(path);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_LookupByKeyWithRead)->Unit(benchmark::kMillisecond);

// The first blocks of the shared file's records, in record number order.
std::vector<int> FirstBlocks() {
  const std::string& path = SharedFile();
  Open(path);
  std::vector<int> first_blocks;
  for (int i = 1; i <= kRecords; ++i) first_blocks.push_back(FindByNumber(i));
  Close(path);
  return first_blocks;
}

// The record layer alone: the header pair and the values of every record
// read at the first blocks that the directory gave, without the lookups.
void BM_ReadAllAtKnownBlocks(benchmark::State& state) {
  const std::vector<int> first_blocks = FirstBlocks();
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  for (auto _ : state) {
    for (int fb : first_blocks) ReadRecord(fb, r);
  }
  Close(path);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_ReadAllAtKnownBlocks)->Unit(benchmark::kMillisecond);

// The record layer alone: the header pair and the values of every record
// written at its place in the shared file, without the directory.
void BM_WriteAllAtKnownBlocks(benchmark::State& state) {
  const std::vector<int> first_blocks = FirstBlocks();
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  for (auto _ : state) {
    int number = 1;
    for (int fb : first_blocks) {
      int ft = 1, unit = kUnit, bsize = 128, first_word = 1, st = 0;
      int words = kValues;
      wthdrs(&ft, &unit, &number, &bsize, r.header, r.text, &fb, &st);
      wteldt(&unit, &fb, &first_word, &words, &bsize, kvrbf5, r.data.data(),
             &st);
      if (st != 0) std::abort();
      ++number;
    }
  }
  Close(path);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_WriteAllAtKnownBlocks)->Unit(benchmark::kMillisecond);

// The same blocks with one pread a record, from the same file.
void BM_RawRead(benchmark::State& state) {
  const std::vector<int> first_blocks = FirstBlocks();
  const int fd = open(SharedFile().c_str(), O_RDONLY);
  std::vector<char> bytes(kRecordBytes);
  for (auto _ : state) {
    for (int fb : first_blocks) {
      const off_t at = static_cast<off_t>(fb - 1) * 512;
      if (pread(fd, bytes.data(), bytes.size(), at) != kRecordBytes) {
        std::abort();
      }
      benchmark::DoNotOptimize(bytes.data());
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

// The lookups by key as plain preads behind an in-memory hash map from the
// key's node to the record's offset.
void BM_RawLookupRead(benchmark::State& state) {
  const std::vector<int> first_blocks = FirstBlocks();
  std::unordered_map<int, off_t> offsets;
  for (int i = 1; i <= kRecords; ++i) {
    offsets[i] = static_cast<off_t>(first_blocks[i - 1] - 1) * 512;
  }
  const int fd = open(SharedFile().c_str(), O_RDONLY);
  std::vector<char> bytes(kRecordBytes);
  for (auto _ : state) {
    for (int i = 1; i <= kRecords; ++i) {
      const off_t at = offsets.find(i)->second;
      if (pread(fd, bytes.data(), bytes.size(), at) != kRecordBytes) {
        std::abort();
      }
      benchmark::DoNotOptimize(bytes.data());
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_RawLookupRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
