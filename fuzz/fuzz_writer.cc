// Fuzz target: the input's whole blocks are a KVR file (none: a new file is
// created) and the bytes after the last whole block choose what is written.
// The file is opened as a function file, given a title and a long text, a
// record is written, a run of its values rewritten, up to seven records
// written in one kvrfuwn call and a record deleted through diracc; then the file is closed, opened again and read through.
// On a file the target created itself, the record and the run must be
// written, and the record, unless deleted, must read back exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/words.h"
#include "fuzz/explore.h"
#include "fuzz/fuzz_support.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "state/status.h"

namespace {

using kvr::fuzz::Exact;
using kvr::fuzz::kFileBlockBytes;
using kvr::fuzz::kFileName;

constexpr int kUnit = 12;

// The choices, one byte each, 0 where the input has no byte for them.
struct Choices {
  explicit Choices(const uint8_t* p, size_t n) {
    std::memcpy(bytes, p, std::min(n, sizeof bytes));
  }
  int Pick(int i, int n) const { return bytes[i] % n; }
  uint8_t bytes[16] = {};
};

enum Choice {
  kInMemory, kWriteMode, kValues, kDataType, kSpacing, kNode1, kNode2,
  kNumber, kVersion, kRunFirst, kRunLength, kDeleteMode, kDeleteNumber,
  kReopen, kMany,
};

bool Opened(int status) {
  return status == kvr::kOk || status == kvr::kOpenedFromDisk;
}

void SetAttributes(int unit) {
  static const char kTitle[] = "A title written by the fuzz target";
  static const char kLong[] =
      "A long text of several lines, written in words so that it breaks at "
      "blanks into lines of at most sixty characters each, and then some";
  int code = 4001, status = 0;
  kvrstc(&code, &unit, kTitle, sizeof kTitle - 1, &status);
  code = 4002;
  kvrstc(&code, &unit, kLong, sizeof kLong - 1, &status);
}

struct Written {
  int status = -1;
  int number = 0;
  std::vector<float> values;  // what the record's values should be
};

// Writes one record chosen by c, then a run of its values.
Written WriteRecord(int unit, const Choices& c) {
  static const int kModes[] = {2, 3, 5};
  static const int kTypes[] = {2, 5, 7};
  int header[128], text_header[128];
  kvrfud(header, text_header);
  int n = 1 + c.bytes[kValues] + 4 * c.Pick(kValues, 4);
  kvr::W(header, kvr::kRecValueCount) = n;
  int dtype = kTypes[c.Pick(kDataType, 3)], spacing = c.Pick(kSpacing, 3);
  kvr::W(header, kvr::kRecDataType) = dtype;
  kvr::W(header, kvr::kRecSpacing) = spacing;
  kvr::W(header, kvr::kRecNode1) = c.bytes[kNode1];
  kvr::W(header, kvr::kRecNode2) = c.bytes[kNode2];
  const int words = ifmsiz(&dtype, &spacing, &n);
  Written w;
  w.values.resize(static_cast<size_t>(words));
  for (int i = 0; i < words; ++i) w.values[static_cast<size_t>(i)] = 0.5f * i;

  int mode = kModes[c.Pick(kWriteMode, 3)];
  int number = mode == 5 ? 0 : c.Pick(kNumber, 4);
  int key[5] = {c.bytes[kNode1], kvr::W(header, kvr::kRecLabel1),
                c.bytes[kNode2], kvr::W(header, kvr::kRecLabel2),
                c.Pick(kVersion, 3) - 1};
  int range[2] = {0, 0};
  auto data = Exact<float>(static_cast<size_t>(words));
  std::copy(w.values.begin(), w.values.end(), data.get());
  kvrfuw(&unit, &mode, &number, key, range, header, text_header, data.get(),
         &w.status);
  if (w.status != kvr::kOk) return w;
  w.number = number;

  // A run of values rewritten in the record just written.
  const int first = 1 + c.Pick(kRunFirst, n);
  const int last = std::min(n, first + c.bytes[kRunLength] % 40);
  int count = last - first + 1, before = first - 1;
  const int run_words = ifmsiz(&dtype, &spacing, &count);
  const int offset = ifmsiz(&dtype, &spacing, &before);
  auto run = Exact<float>(static_cast<size_t>(run_words));
  for (int i = 0; i < run_words; ++i) run[static_cast<size_t>(i)] = -1.0f - i;
  range[0] = first;
  range[1] = last;
  int run_status = 0;
  kvrfuw(&unit, &mode, &number, key, range, header, text_header, run.get(),
         &run_status);
  if (run_status == kvr::kOk) {
    std::copy_n(run.get(), run_words, w.values.begin() + offset);
  } else {
    w.status = run_status;
  }
  return w;
}

// Writes up to 7 more records of the choices' sizes in one kvrfuwn call
// (new numbers, next versions); returns the call's status.
int WriteMany(int unit, const Choices& c) {
  const int n = c.Pick(kMany, 8);
  std::vector<int> numbers(8, 0), keys(40, 0), headers(8 * 128),
      texts(8 * 128), offsets(8, 0), statuses(8, 0);
  std::vector<float> data;
  for (int i = 0; i < n; ++i) {
    int* h = &headers[128 * static_cast<size_t>(i)];
    kvrfud(h, &texts[128 * static_cast<size_t>(i)]);
    int values = 1 + (c.bytes[kValues] + 61 * i) % 300, dtype = 2,
        spacing = i % 2;
    kvr::W(h, kvr::kRecValueCount) = values;
    kvr::W(h, kvr::kRecSpacing) = spacing;
    kvr::W(h, kvr::kRecNode1) = c.bytes[kNode1] + i;
    offsets[static_cast<size_t>(i)] = static_cast<int>(data.size());
    data.resize(data.size() +
                static_cast<size_t>(ifmsiz(&dtype, &spacing, &values)), 0.25f);
  }
  data.resize(data.size() + 1);
  int count = n, mode = 2, written = 0, status = 0;
  kvrfuwn(&unit, &count, &mode, numbers.data(), keys.data(), headers.data(),
          texts.data(), data.data(), offsets.data(), statuses.data(),
          &written, &status);
  return status;
}

// Deletes a record through diracc; returns the number deleted, or 0.
int DeleteRecord(int unit, const Choices& c, int written) {
  int ftype = 1, search = 1, op = 4, mode = 1 + c.Pick(kDeleteMode, 3);
  int need = 0, number = c.bytes[kDeleteNumber] % 8;
  if (number == 0) number = written;
  int key[5] = {}, location[2] = {}, header[128] = {}, reserved = 0,
      status = 0;
  diracc(&ftype, &unit, &search, &op, &mode, &need, &number, key, location,
         header, &reserved, &status);
  return status == kvr::kOk ? number : 0;
}

// The record written reads back with the values it was given.
void CheckReadBack(int unit, const Written& w) {
  int ftype = 1, lookup = 1, number = w.number, key[5] = {},
      location[2] = {}, status = 0;
  kvrloc(&ftype, &unit, &lookup, &number, key, location, &status);
  if (status != kvr::kOk) __builtin_trap();
  auto data = Exact<float>(w.values.size());
  int range[2] = {0, 0};
  kvrfuv(&unit, &location[0], range, data.get(), &status);
  if (status != kvr::kOk ||
      std::memcmp(data.get(), w.values.data(),
                  w.values.size() * sizeof(float)) != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t file_bytes = size - size % kFileBlockBytes;
  const Choices c(data + file_bytes, size - file_bytes);
  kvr::fuzz::MemoryRecordFiles& files = kvr::fuzz::FreshLibrary();
  const bool fresh = file_bytes == 0;
  if (!fresh) files.SetFile(kFileName, data, file_bytes);
  *idmflg = c.Pick(kInMemory, 2);

  int ftype = 1, unit = kUnit, status = 0;
  kvropn(&ftype, &unit, kFileName, &status);
  if (!Opened(status)) return 0;
  SetAttributes(unit);
  const Written w = WriteRecord(unit, c);
  // Every choice makes a valid record, which a new file must take.
  if (fresh && w.status != kvr::kOk) __builtin_trap();
  if (WriteMany(unit, c) != kvr::kOk && fresh) __builtin_trap();
  const int deleted = DeleteRecord(unit, c, w.number);
  kvrclo(&unit, kFileName, &status);

  ftype = 1;
  if (c.Pick(kReopen, 2) == 0) {
    kvropo(&ftype, &unit, kFileName, &status);
  } else {
    kvropn(&ftype, &unit, kFileName, &status);
  }
  if (!Opened(status)) {
    if (fresh) __builtin_trap();  // a file the library made must open
    return 0;
  }
  const size_t blocks = files.File(kFileName).size() / kFileBlockBytes;
  kvr::fuzz::ExploreOpenFile(1, unit, blocks);
  if (fresh && deleted != w.number) {
    CheckReadBack(unit, w);
  }
  kvrclo(&unit, kFileName, &status);
  return 0;
}
