// Function records of 1 024 values (10 blocks each) on a file of 10 000
// records: writing them all, reading them all back by number, and 10 000
// lookups by key with their reads, each beside plain pwrite/pread of the
// same bytes on the same kind of file in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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
constexpr int kRecordBytes = 10 * 512;  // two header blocks, 8 data blocks

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kvrbench.XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d == nullptr) std::abort();
    dir_ = d;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A new file name in the directory for each round.
  std::string Numbered(const char* stem, int round) const {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", stem, round);
    return Path(name);
  }

 private:
  std::string dir_;
};

void Open(const std::string& path) {
  int ft = 1, unit = kUnit, st = 0;
  kvropn(&ft, &unit, path.c_str(), &st);
  if (st != 0 && st != -5) std::abort();
}

void Close(const std::string& path) {
  int unit = kUnit, st = 0;
  kvrclo(&unit, path.c_str(), &st);
}

// A record of the default header, keyed by node i, and its values.
struct Record {
  Record() : data(kValues) {
    kvrfud(header, text);
    for (int i = 0; i < kValues; ++i) data[i] = static_cast<float>(i);
  }
  int header[128];
  int text[128];
  std::vector<float> data;
};

void WriteFile(const std::string& path) {
  Open(path);
  Record r;
  for (int i = 1; i <= kRecords; ++i) {
    r.header[5] = i;  // node_1
    int unit = kUnit, mode = 2, number = 0, st = 0;
    int key[5] = {0, 0, 0, 0, 0}, range[2] = {0, 0};
    kvrfuw(&unit, &mode, &number, key, range, r.header, r.text, r.data.data(),
           &st);
    if (st != 0) std::abort();
  }
}

// The file of kRecords records that the read benchmarks share.
const std::string& SharedFile() {
  static TempDir dir;
  static const std::string path = [] {
    kvrnci();
    const std::string p = dir.Path("shared.afu");
    WriteFile(p);
    Close(p);
    return p;
  }();
  return path;
}

void BM_WriteRecords(benchmark::State& state) {
  kvrnci();
  TempDir dir;
  int round = 0;
  for (auto _ : state) {
    const std::string path = dir.Numbered("w.afu.", round++);
    WriteFile(path);
    state.PauseTiming();
    Close(path);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

void BM_RawWrite(benchmark::State& state) {
  TempDir dir;
  std::vector<char> bytes(kRecordBytes, 'r');
  int round = 0;
  for (auto _ : state) {
    const std::string path = dir.Numbered("r.raw.", round++);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < kRecords; ++i) {
      const off_t at = 3 * 512 + static_cast<off_t>(i) * kRecordBytes;
      if (pwrite(fd, bytes.data(), bytes.size(), at) != kRecordBytes) {
        std::abort();
      }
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

void ReadRecord(int first_block, Record& r) {
  int unit = kUnit, fb = first_block, st = 0, range[2] = {0, 0};
  kvrfuh(&unit, &fb, r.header, r.text, &st);
  if (st != 0) std::abort();
  kvrfuv(&unit, &fb, range, r.data.data(), &st);
  if (st != 0) std::abort();
}

void BM_ReadAllByNumber(benchmark::State& state) {
  const std::string& path = SharedFile();
  Open(path);
  Record r;
  for (auto _ : state) {
    for (int i = 1; i <= kRecords; ++i) {
      int ft = 1, unit = kUnit, lookup = 1, number = i, st = 0;
      int key[5] = {0, 0, 0, 0, 0}, location[2] = {0, 0};
      kvrloc(&ft, &unit, &lookup, &number, key, location, &st);
      if (st != 0) std::abort();
      ReadRecord(location[0], r);
    }
  }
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
  for (auto _ : state) {
    for (int i = 1; i <= kRecords; ++i) {
      int ft = 1, unit = kUnit, lookup = 2, number = 0, st = 0;
      int key[5] = {i, label, 1, label, 1}, location[2] = {0, 0};
      kvrloc(&ft, &unit, &lookup, &number, key, location, &st);
      if (st != 0) std::abort();
      ReadRecord(location[0], r);
    }
  }
  Close(path);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_LookupByKeyWithRead)->Unit(benchmark::kMillisecond);

// The record layer alone: the header pair and the values of every record
// read at the first blocks that the directory gave, without the lookups.
void BM_ReadAllAtKnownBlocks(benchmark::State& state) {
  const std::string& path = SharedFile();
  Open(path);
  std::vector<int> first_blocks;
  for (int i = 1; i <= kRecords; ++i) {
    int ft = 1, unit = kUnit, lookup = 1, number = i, st = 0;
    int key[5] = {0, 0, 0, 0, 0}, location[2] = {0, 0};
    kvrloc(&ft, &unit, &lookup, &number, key, location, &st);
    if (st != 0) std::abort();
    first_blocks.push_back(location[0]);
  }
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
  const std::string& path = SharedFile();
  Open(path);
  std::vector<int> first_blocks;
  for (int i = 1; i <= kRecords; ++i) {
    int ft = 1, unit = kUnit, lookup = 1, number = i, st = 0;
    int key[5] = {0, 0, 0, 0, 0}, location[2] = {0, 0};
    kvrloc(&ft, &unit, &lookup, &number, key, location, &st);
    if (st != 0) std::abort();
    first_blocks.push_back(location[0]);
  }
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

// The same bytes read with one pread a record, from the same file.
void BM_RawRead(benchmark::State& state) {
  const std::string& path = SharedFile();
  const int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> bytes(kRecordBytes);
  const off_t directory = static_cast<off_t>((kRecords + 14) / 15) * 512;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      const off_t at = 3 * 512 + directory +
                       static_cast<off_t>(i) * kRecordBytes;
      if (pread(fd, bytes.data(), bytes.size(), at) < 0) std::abort();
      benchmark::DoNotOptimize(bytes.data());
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
