// The record workloads that the benchmarks time: 10 000 function records of
// 1 024 values (10 blocks each) written to a new file, read back by number,
// and found by key and read.  Shared by the benchmarks of the library
// against the operating system's transfers and against other formats.
#ifndef KVR_BENCH_RECORD_WORKLOADS_H_
#define KVR_BENCH_RECORD_WORKLOADS_H_

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kvrlib.h"

namespace kvr::bench {

inline constexpr int kUnit = 41;
inline constexpr int kRecords = 10000;
inline constexpr int kValues = 1024;
inline constexpr int kRecordBytes = 10 * 512;  // two header blocks, 8 data
// Directory entries in a directory block.
inline constexpr int kEntriesPerBlock = 15;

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
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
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

inline void Open(const std::string& path) {
  int ft = 1, unit = kUnit, st = 0;
  kvropn(&ft, &unit, path.c_str(), &st);
  if (st != 0 && st != -5) std::abort();
}

inline void Close(const std::string& path) {
  int unit = kUnit, st = 0;
  kvrclo(&unit, path.c_str(), &st);
}

// Times write(path) once a round, on a new file each round; outside the
// timing, the file is then closed through the library (when library_file)
// and removed.
template <typename Write>
void TimeNewFiles(benchmark::State& state, const char* stem, bool library_file,
                  Write write) {
  TempDir dir;
  int round = 0;
  for (auto _ : state) {
    const std::string path = dir.Numbered(stem, round++);
    write(path);
    state.PauseTiming();
    if (library_file) Close(path);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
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

// Writes records 1 to kRecords, record i with node_1 = i, to a new file.
inline void WriteFile(const std::string& path) {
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

// Writes records 1 to n of v values each, record i keyed by node i, to a
// new file, batch records a call (1: kvrfuw, a record a call).
inline void WriteRecordsOf(const std::string& path, int values, int n,
                           int batch) {
  Open(path);
  int header[128], text[128];
  kvrfud(header, text);
  header[13] = values;  // number of values
  std::vector<float> data(static_cast<size_t>(values));
  for (int i = 0; i < values; ++i) data[i] = static_cast<float>(i);
  if (batch <= 1) {
    for (int i = 1; i <= n; ++i) {
      header[5] = i;  // node_1
      int unit = kUnit, mode = 2, number = 0, st = 0;
      int key[5] = {0, 0, 0, 0, 0}, range[2] = {0, 0};
      kvrfuw(&unit, &mode, &number, key, range, header, text, data.data(),
             &st);
      if (st != 0) std::abort();
    }
    return;
  }
  // The arrays of one call, made ready once; every record's values are
  // the same words.
  const size_t b = static_cast<size_t>(batch);
  std::vector<int> numbers(b), keys(5 * b), headers(128 * b), texts(128 * b);
  std::vector<int> offsets(b, 0), statuses(b);
  for (size_t k = 0; k < b; ++k) {
    std::copy(header, header + 128, headers.begin() + 128 * k);
    std::copy(text, text + 128, texts.begin() + 128 * k);
  }
  for (int i = 1; i <= n; i += batch) {
    int count = std::min(batch, n - i + 1);
    for (int k = 0; k < count; ++k) {
      headers[128 * k + 5] = i + k;  // node_1
      numbers[k] = 0;
    }
    int unit = kUnit, mode = 2, written = 0, st = 0;
    kvrfuwn(&unit, &count, &mode, numbers.data(), keys.data(),
            headers.data(), texts.data(), data.data(), offsets.data(),
            statuses.data(), &written, &st);
    if (st != 0 || written != count) std::abort();
  }
}

// The blocks of a record of v values.
inline int RecordBlocksOf(int values) { return 2 + (values + 127) / 128; }

// The same bytes as WriteRecordsOf with plain system calls in the
// library's layout: the header, text and first directory blocks at create,
// then per record one pwritev of its blocks (header pair, data) and one
// pwrite of the directory block holding its entry, and of the block before
// when a new directory block is linked to it every 15 records; the file
// header again at the end.
inline void RawWriteOf(const std::string& path, int values, int n) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  const int blocks = RecordBlocksOf(values);
  std::vector<char> head(1024, 'h');
  std::vector<char> body(static_cast<size_t>(blocks - 2) * 512, 'v');
  std::vector<char> start(3 * 512, 's');
  std::vector<char> directory(512, 'd');
  if (pwrite(fd, start.data(), start.size(), 0) != 3 * 512) std::abort();
  off_t end = 3 * 512;
  off_t dir_block = 2 * 512;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % kEntriesPerBlock == 0) {
      if (pwrite(fd, directory.data(), 512, dir_block) != 512) std::abort();
      dir_block = end;
      end += 512;
    }
    iovec iov[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
    const ssize_t len = static_cast<ssize_t>(head.size() + body.size());
    if (pwritev(fd, iov, 2, end) != len) std::abort();
    end += len;
    if (pwrite(fd, directory.data(), 512, dir_block) != 512) std::abort();
  }
  if (pwrite(fd, start.data(), 512, 0) != 512) std::abort();
  close(fd);
}

// The file of kRecords records that the read benchmarks share.
inline const std::string& SharedFile() {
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

// The header pair and the values of the record at first_block.
inline void ReadRecord(int first_block, Record& r) {
  int unit = kUnit, fb = first_block, st = 0, range[2] = {0, 0};
  kvrfuh(&unit, &fb, r.header, r.text, &st);
  if (st != 0) std::abort();
  kvrfuv(&unit, &fb, range, r.data.data(), &st);
  if (st != 0) std::abort();
}

// The first block of record number i, or of the record keyed by node i.
inline int FindByNumber(int i) {
  int ft = 1, unit = kUnit, lookup = 1, number = i, st = 0;
  int key[5] = {0, 0, 0, 0, 0}, location[2] = {0, 0};
  kvrloc(&ft, &unit, &lookup, &number, key, location, &st);
  if (st != 0) std::abort();
  return location[0];
}

inline int FindByKey(int i, int label) {
  int ft = 1, unit = kUnit, lookup = 2, number = 0, st = 0;
  int key[5] = {i, label, 1, label, 1}, location[2] = {0, 0};
  kvrloc(&ft, &unit, &lookup, &number, key, location, &st);
  if (st != 0) std::abort();
  return location[0];
}

// Every record of the open shared file read by number; by key.
inline void ReadAllByNumber(Record& r) {
  for (int i = 1; i <= kRecords; ++i) ReadRecord(FindByNumber(i), r);
}

inline void ReadAllByKey(Record& r, int label) {
  for (int i = 1; i <= kRecords; ++i) ReadRecord(FindByKey(i, label), r);
}

}  // namespace kvr::bench

#endif  // KVR_BENCH_RECORD_WORKLOADS_H_
