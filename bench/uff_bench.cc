// UFF import and export speed: a 40 MB ASCII file of 500 complex FRFs of
// 2 048 spectral lines each (ordinate type 6, 13 digits), and its 58b twin,
// imported into a function file and exported again.  Throughput is in
// bytes of the UFF file a second.  The parse-only runs show the reader
// alone, without the function file behind it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/reader.h"
#include "exchange/writer.h"
#include "kvrlib.h"
#include "kvruff.h"

namespace {

// One data set holds 2 048 complex lines, or 4 096 values, so 500 sets make 2 048 000 values a
// run. kFunctions is also the count that the import, export and parse runs compare their results
// with; a run that handles fewer sets is reported as an error, not as a speed.
constexpr int kFunctions = 500;
constexpr int kLines = 2048;

// Builds the input once: each data set is appended to the ASCII text and to the binary text, and
// both texts are then written to disk. The strings stay in memory because the parse runs read them
// directly and the import runs take the byte count for their throughput from them, while the
// import and export runs work on the files.
struct Files {
  std::string dir, ascii, binary, kvr, ascii_text, binary_text;
  Files() {
    // mkdtemp overwrites the six X in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvr_uff_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    ascii = dir + "/frf.uff";
    binary = dir + "/frf58b.uff";
    kvr = dir + "/frf.afu";
    kvr::uff::DataSet58 d;
    d.function_type = 4;
    d.ordinate_type = kvr::uff::kComplexDouble;
    d.spacing = kvr::uff::kEven;
    d.count = kLines;
    d.increment = 0.5;
    d.axes[0] = {18, 0, 0, 0, "Frequency", "Hz"};
    d.axes[1] = {12, 0, 0, 0, "Acceleration", "m/s^2"};
    d.axes[2] = {13, 0, 0, 0, "Force", "N"};
    d.words.resize(2 * kLines);
    kvr::uff::Rounding rounding;
    std::string reason;
    for (int f = 0; f < kFunctions; ++f) {
      d.id[0] = "FRF " + std::to_string(f + 1);
      d.response_node = f + 1;
      d.response_direction = 1 + f % 3;
      d.reference_node = 1;
      d.reference_direction = 3;
      for (int i = 0; i < kLines; ++i) {
        // The value is a decaying rotation, (cos w - j sin w) / (1 + w). w runs from 0.01 (first
        // line, f = 0) to 20.48 + 0.499 = 20.979 (last line, f = 499), so 1 + w stays above zero,
        // and the shift by f gives the functions different digits.
        const double w = 0.01 * (i + 1) + 0.001 * f;
        d.words[2 * static_cast<size_t>(i)] = static_cast<float>(std::cos(w) / (1 + w));
        d.words[2 * static_cast<size_t>(i) + 1] = static_cast<float>(-std::sin(w) / (1 + w));
      }
      kvr::uff::AppendDataSet(d, kvr::uff::Form::kAscii, ascii_text, rounding, reason);
      kvr::uff::AppendDataSet(d, kvr::uff::Form::kBinary, binary_text, rounding, reason);
    }
    // The stream is a temporary, destroyed at the end of the statement, which flushes and closes
    // the file before an import can open it.
    std::ofstream(ascii, std::ios::binary) << ascii_text;
    std::ofstream(binary, std::ios::binary) << binary_text;
    kvrnci();
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

// Built on the first call and kept until the process exits, when the destructor removes the
// directory. The benchmarks make their first call before their timing loop, so building the input
// is not counted, and repeated runs of a benchmark share it.
Files& TheFiles() {
  static Files files;
  return files;
}

// Each iteration has to create the function file anew, so the file left by the one before is
// removed with the clock stopped. The last iteration's file stays behind, which is why Export
// removes it before its own import.
void Import(benchmark::State& state, const std::string& uff, size_t bytes) {
  Files& f = TheFiles();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(f.kvr);
    state.ResumeTiming();
    const char* in = uff.c_str();
    kvruff_result r{};
    if (kvruff_import(1, &in, f.kvr.c_str(), nullptr, &r) != KVRUFF_OK ||
        r.converted != kFunctions) {
      state.SkipWithError(r.message);
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes));
}

void BM_ImportAscii(benchmark::State& state) {
  Import(state, TheFiles().ascii, TheFiles().ascii_text.size());
}
void BM_ImportBinary(benchmark::State& state) {
  Import(state, TheFiles().binary, TheFiles().binary_text.size());
}

void Export(benchmark::State& state, int form) {
  Files& f = TheFiles();
  std::filesystem::remove(f.kvr);
  const char* in = f.ascii.c_str();
  kvruff_result r{};
  kvruff_import(1, &in, f.kvr.c_str(), nullptr, &r);
  const std::string out = f.dir + "/out.uff";
  kvruff_options o;
  kvruff_options_init(&o);
  o.form = form;
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the old output at the start of an iteration, not at its end, leaves the last file
    // in place for the size taken after the loop.
    std::filesystem::remove(out);
    state.ResumeTiming();
    if (kvruff_export(f.kvr.c_str(), out.c_str(), &o, &r) != KVRUFF_OK ||
        r.converted != kFunctions) {
      state.SkipWithError(r.message);
      return;
    }
  }
  // In bytes written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(out)));
}

void BM_ExportAscii(benchmark::State& state) { Export(state, KVRUFF_ASCII_DOUBLE); }
// 58b of float32 values, half the size of the twin of doubles.
void BM_ExportBinary(benchmark::State& state) { Export(state, KVRUFF_BINARY); }

void Parse(benchmark::State& state, const std::string& text) {
  kvr::uff::DataSet58 d;
  for (auto _ : state) {
    // A new reader each time starts again at the beginning of the text, while d lives outside the
    // loop and is reused. The count ends at the first event that is not a data set, so an early
    // end or a refused set shows up as n below 500.
    kvr::uff::Reader reader(text);
    int n = 0;
    while (reader.Next(d).kind == kvr::uff::EventKind::kDataSet) ++n;
    if (n != kFunctions) {
      state.SkipWithError("the reader did not read every data set");
      return;
    }
    benchmark::DoNotOptimize(d.words.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_ParseAscii(benchmark::State& state) { Parse(state, TheFiles().ascii_text); }
void BM_ParseBinary(benchmark::State& state) { Parse(state, TheFiles().binary_text); }

void BM_WriteAsciiText(benchmark::State& state) {
  kvr::uff::Reader reader(TheFiles().binary_text);
  kvr::uff::DataSet58 d;
  // Only the first data set is read, outside the timing; the loop then formats that same set 500
  // times. As out is cleared at the start of an iteration, its size after the loop is that of one
  // iteration.
  reader.Next(d);
  std::string out;
  kvr::uff::Rounding rounding;
  std::string reason;
  for (auto _ : state) {
    out.clear();
    for (int f = 0; f < kFunctions; ++f) {
      kvr::uff::AppendDataSet(d, kvr::uff::Form::kAscii, out, rounding, reason);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(out.size()));
}

// The import and export runs work on files, where waiting does not show in CPU time, so their
// rates are taken from the wall clock over at least two seconds. The parse and text runs below
// stay in memory and keep the defaults.
BENCHMARK(BM_ImportAscii)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ImportBinary)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ExportAscii)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ExportBinary)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ParseAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAsciiText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
