// The C side of the catalogue benchmark (bench/catalogue_bench.py): opening
// every file of an archive and listing its directory through the public
// interface, the least a catalogue of the archive must do.
//
//   catalogue_bench --make-files DIR FILES RECORDS VALUES
//       writes DIR/f00000.afu ... : FILES files of RECORDS complex records
//       of VALUES values each (frequency response functions of responses
//       1X+ 1Y+ 1Z+ 2X+ ... to the reference 1Z+), and exits;
//   KVR_CATALOGUE_DIR=DIR catalogue_bench [benchmark flags]
//       BM_OpenAndList/N: kvropo, kvrdir and kvrclo of the first N files
//       of DIR (N = 100 and 1000); BM_OpenListAndReadHeaders/N the same
//       with one kvrfuhn a file; BM_ListFilesWithHeaders/N the same work
//       in one kvrfuhf a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvrlib.h"

namespace {

constexpr int kUnit = 42;

void Check(int status, const char* what) {
  if (status != 0) {
    std::fprintf(stderr, "%s: status %d\n", what, status);
    std::exit(1);
  }
}

std::string FileName(const std::string& dir, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/f%05d.afu", i);
  return dir + name;
}

void SetInts(int* header, std::initializer_list<std::pair<int, int>> fv) {
  for (const auto& [field, value] : fv) {
    int n = 1, f = field, v = value, st = 0;
    aptfui(&n, &f, header, &v, &st);
    Check(st, "aptfui");
  }
}

int MakeFiles(const std::string& dir, int files, int records, int values) {
  kvrnci();
  std::vector<float> data(2 * static_cast<size_t>(values));
  const char* directions[] = {"X+", "Y+", "Z+"};
  for (int i = 0; i < files; ++i) {
    const std::string path = FileName(dir, i);
    int ft = 1, unit = kUnit, st = 0;
    kvropn(&ft, &unit, path.c_str(), &st);
    Check(st, path.c_str());
    for (int r = 0; r < records; ++r) {
      int header[128], text[128], key[5] = {}, range[2] = {0, 0};
      kvrfud(header, text);
      int label = 0, reference = 0;
      std::memcpy(&label, directions[r % 3], 2);
      std::memset(reinterpret_cast<char*>(&label) + 2, ' ', 2);
      std::memcpy(&reference, "Z+  ", 4);
      SetInts(header, {{51, 4}, {52, 1 + r / 3}, {53, label}, {55, 1},
                       {56, reference},
                       {60, 5}, {65, 1}, {66, values}, {701, 18},
                       {751, 12}, {801, 13}});
      int f = 1002, n = 1;
      float step = 0.5f;
      aptfur(&n, &f, header, &step, &st);
      Check(st, "aptfur");
      char line[40];
      std::snprintf(line, sizeof line, "test %d run %d", i, r);
      int field = 2001, len = 0;
      aptfuc(&field, header, text, line, &len, &st);
      Check(st, "aptfuc");
      for (int k = 0; k < values; ++k) {
        data[2 * k] = static_cast<float>((k * 7 + r + i) % 1000) / 10.0f;
        data[2 * k + 1] = -static_cast<float>(k % 13);
      }
      int mode = 2, number = 0;
      kvrfuw(&unit, &mode, &number, key, range, header, text, data.data(),
             &st);
      Check(st, "kvrfuw");
    }
    kvrclo(&unit, path.c_str(), &st);
    Check(st, "kvrclo");
  }
  return 0;
}

// The first state.range(0) files of KVR_CATALOGUE_DIR, the library
// initialised; false, the benchmark skipped, when no directory is named.
bool CatalogueFiles(benchmark::State& state, std::vector<std::string>& paths) {
  const char* dir = std::getenv("KVR_CATALOGUE_DIR");
  if (dir == nullptr) {
    state.SkipWithError("KVR_CATALOGUE_DIR names no directory of files");
    return false;
  }
  kvrnci();
  const int files = static_cast<int>(state.range(0));
  for (int i = 0; i < files; ++i) paths.push_back(FileName(dir, i));
  return true;
}

// What a catalogue must do at least: open each file, list every record of
// its directory, close it.
void BM_OpenAndList(benchmark::State& state) {
  std::vector<std::string> paths;
  if (!CatalogueFiles(state, paths)) return;
  std::vector<int> rows;
  int64_t listed = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      int ft = 1, unit = kUnit, st = 0;
      kvropo(&ft, &unit, path.c_str(), &st);
      if (st != 0) {
        state.SkipWithError(("cannot open " + path).c_str());
        return;
      }
      int n = 1, code = 4056, count = 0;
      kvrrfi(&n, &code, &unit, &count, &st);
      rows.resize(8 * static_cast<size_t>(count > 0 ? count : 1));
      int range[2] = {0, 0}, got = 0, words = 0;
      kvrdir(&ft, &unit, range, &got, &words, rows.data(), &st);
      listed += got;
      benchmark::DoNotOptimize(rows.data());
      kvrclo(&unit, path.c_str(), &st);
    }
  }
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(listed) /
                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OpenAndList)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same, and every record's header pair in one kvrfuhn call a file: what
// the catalogue reads of each file, without the interpreter.
void BM_OpenListAndReadHeaders(benchmark::State& state) {
  std::vector<std::string> paths;
  if (!CatalogueFiles(state, paths)) return;
  std::vector<int> rows, firsts, headers, texts;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      int ft = 1, unit = kUnit, st = 0;
      kvropo(&ft, &unit, path.c_str(), &st);
      if (st != 0) {
        state.SkipWithError(("cannot open " + path).c_str());
        return;
      }
      int n = 1, code = 4056, count = 0;
      kvrrfi(&n, &code, &unit, &count, &st);
      const size_t room = static_cast<size_t>(count > 0 ? count : 1);
      rows.resize(8 * room);
      firsts.resize(room);
      headers.resize(128 * room);
      texts.resize(128 * room);
      int range[2] = {0, 0}, got = 0, words = 0;
      kvrdir(&ft, &unit, range, &got, &words, rows.data(), &st);
      for (int r = 0; r < got; ++r) firsts[r] = rows[8 * r + 1];
      int done = 0;
      kvrfuhn(&unit, &got, firsts.data(), headers.data(), texts.data(), &done,
              &st);
      benchmark::DoNotOptimize(headers.data());
      kvrclo(&unit, path.c_str(), &st);
    }
  }
}
BENCHMARK(BM_OpenListAndReadHeaders)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// The same in one kvrfuhf call a file, as the catalogue reads it.
void BM_ListFilesWithHeaders(benchmark::State& state) {
  std::vector<std::string> paths;
  if (!CatalogueFiles(state, paths)) return;
  int capacity = 4096;
  std::vector<int> rows(8 * static_cast<size_t>(capacity)),
      headers(128 * static_cast<size_t>(capacity)),
      texts(128 * static_cast<size_t>(capacity)),
      statuses(static_cast<size_t>(capacity));
  int64_t listed = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      int unit = kUnit, count = 0, blocks = 0, stage = 0, st = 0;
      kvrfuhf(&unit, path.c_str(), &capacity, rows.data(), headers.data(),
              texts.data(), statuses.data(), &count, &blocks, &stage, &st);
      if (st != 0) {
        state.SkipWithError(("cannot list " + path).c_str());
        return;
      }
      listed += count;
      benchmark::DoNotOptimize(headers.data());
    }
  }
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(listed) /
                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ListFilesWithHeaders)->Arg(100)->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--make-files") == 0) {
    return MakeFiles(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                     std::atoi(argv[5]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
