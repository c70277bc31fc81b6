// Fuzz target: the input as a UFF file for the converter's reader.  Every
// data set 58 read is converted from the units of the 164 before it, mapped
// to a function record's header pair, written again as ASCII and 58b and
// read back: the 58b copy must give the same values bit for bit.  Data sets
// 151 and 164 are written again and read back as themselves.  The input lies in a buffer of exactly its length,
// so a read past its end shows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "exchange/mapping.h"
#include "exchange/reader.h"
#include "exchange/sets.h"
#include "exchange/units.h"
#include "exchange/writer.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kvr::uff;

void WriteAndReadBack(const DataSet58& d) {
  for (Form form : {Form::kAscii, Form::kBinary}) {
    std::string text;
    Rounding rounding;
    std::string reason;
    if (!AppendDataSet(d, form, text, rounding, reason)) continue;
    Reader again(text);
    DataSet58 back;
    const Event ev = again.Next(back);
    if (ev.kind != EventKind::kDataSet) __builtin_trap();  // the writer's own output
    if (form == Form::kBinary &&
        (back.words.size() != d.words.size() ||
         std::memcmp(back.words.data(), d.words.data(), d.words.size() * sizeof(float)) != 0)) {
      __builtin_trap();
    }
  }
}

// In ASCII with 13 digits every float32 ordinate reads back as itself.
void DoubleTextIsExact(DataSet58 d) {
  d.ordinate_type = OrdinateWords(d.ordinate_type) == 1 ? kRealDouble : kComplexDouble;
  std::string text;
  Rounding rounding;
  std::string reason;
  if (!AppendDataSet(d, Form::kAscii, text, rounding, reason)) return;
  Reader again(text);
  DataSet58 back;
  if (again.Next(back).kind != EventKind::kDataSet) __builtin_trap();
  if (back.words.size() != d.words.size()) __builtin_trap();
  const size_t per_value = static_cast<size_t>(OrdinateWords(d.ordinate_type)) +
                           (d.spacing == kEven ? 0 : 1);
  for (size_t i = 0; i < d.words.size(); ++i) {
    if (d.spacing != kEven && i % per_value == 0) continue;  // E13.5 abscissas
    if (std::memcmp(&back.words[i], &d.words[i], sizeof(float)) != 0 &&
        !(d.words[i] != d.words[i])) {  // NaN payloads are not kept
      __builtin_trap();
    }
  }
}

// Converts the data sets after a units data set as the import does; the
// factors it gives the reader are finite and positive whatever the file's
// factors and exponents, so that no damaged 164 puts infinities into a
// record.
class FuzzScaler : public Scaler {
 public:
  Units164 units = SiUnits();
  bool Scale(DataSet58& d, std::string& reason, double& x, double& y) override {
    UnitOutcome outcome;
    if (!PlanToSi(d, units, outcome, x, y, reason)) return false;
    if (!(std::isfinite(x) && x > 0 && std::isfinite(y) && y > 0)) __builtin_trap();
    return true;
  }
};

// The header and units data sets read back as what was written.
void SmallSetsRoundTrip(const Reader& reader, EventKind kind) {
  std::string text;
  if (kind == EventKind::kUnits) {
    AppendUnits(reader.units(), text);
  } else {
    AppendHeader(reader.header(), text);
  }
  Reader again(text);
  DataSet58 unused;
  if (again.Next(unused).kind != kind) __builtin_trap();
  if (kind == EventKind::kUnits) {
    const Units164& a = reader.units();
    const Units164& b = again.units();
    if (a.code != b.code || a.length != b.length || a.force != b.force ||
        a.temperature != b.temperature) {
      __builtin_trap();
    }
  } else if (again.header().version_db1 != reader.header().version_db1 ||
             again.header().file_type != reader.header().file_type) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::FreshLibrary();
  auto copy = kvr::fuzz::Exact<char>(size);
  if (size != 0) std::memcpy(copy.get(), data, size);
  {
    // The number reader of the Python package's data sets, over the whole
    // input in every layout.
    constexpr int64_t kRoom = 4096;
    auto numbers = kvr::fuzz::Exact<double>(kRoom);
    for (int64_t type : {kRealSingle, kRealDouble, kComplexSingle, kComplexDouble}) {
      for (bool even : {true, false}) {
        int64_t found = 0, consumed = 0;
        std::string reason;
        ReadNumbers(std::string_view(copy.get(), size), type, even, numbers.get(), kRoom, found,
                    consumed, reason);
        if (found > kRoom || consumed > static_cast<int64_t>(size)) __builtin_trap();
      }
    }
  }
  Reader reader(std::string_view(copy.get(), size));
  FuzzScaler scaler;
  reader.set_scaler(&scaler);
  DataSet58 d;
  // Every event consumes at least a line, so the events end within size + 1.
  for (size_t events = 0; events <= size + 1; ++events) {
    const Event ev = reader.Next(d);
    if (ev.kind == EventKind::kEnd) return 0;
    if (ev.kind == EventKind::kUnits || ev.kind == EventKind::kHeader) {
      if (ev.kind == EventKind::kUnits) scaler.units = reader.units();
      SmallSetsRoundTrip(reader, ev.kind);
      continue;
    }
    if (ev.kind != EventKind::kDataSet) continue;
    HeaderBlock header{}, text{};
    ImportChanges changes;
    std::string reason;
    ToRecord(d, header, text, changes, reason);
    if (d.words.size() < (size_t{1} << 20)) {
      WriteAndReadBack(d);
      DoubleTextIsExact(d);
    }
  }
  __builtin_trap();  // the reader did not advance
}
