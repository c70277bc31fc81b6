// Fuzz target: the input bytes are a KVR file, used through the
// handle-based calls as a new C program uses it.  Opened for reading, it is
// listed (whole and by ranges, and as far as it reaches when it is cut
// short), every record is found by its coordinates and its number and its
// headers, values, a range of them and axis names and units are read into
// buffers of exactly the capacity given; opened for writing, a record is added and the file listed again.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "kvrh.h"

namespace {

using kvr::fuzz::Exact;
using kvr::fuzz::kFileBlockBytes;
using kvr::fuzz::kFileName;

// Records looked at, and floats read, per input: enough to reach every
// path, few enough to keep an input fast.
constexpr size_t kMaxRecords = 64;
constexpr size_t kMaxFloats = size_t{1} << 20;

void Check(int status) {
  // Every status has a sentence.
  if (kvrh_strerror(status) == nullptr) __builtin_trap();
}

void ReadAxes(const int32_t* header) {
  auto text = Exact<char>(KVRH_TEXT_MAX);
  auto tiny = Exact<char>(4);
  for (int axis = 0; axis <= 4; ++axis) {
    Check(kvrh_axis_name(header, axis, text.get(), KVRH_TEXT_MAX));
    Check(kvrh_axis_name(header, axis, tiny.get(), 4));
    for (int flags : {0, KVRH_ASCII}) {
      Check(kvrh_axis_unit(header, axis, flags, text.get(), KVRH_TEXT_MAX));
      Check(kvrh_axis_unit(header, axis, flags, tiny.get(), 4));
    }
  }
}

void ReadRecord(kvrh_file* f, const kvrh_entry& e, size_t file_floats) {
  int32_t found = 0;
  Check(kvrh_find(f, e.response, e.reference, e.version, &found));
  auto header = Exact<int32_t>(KVRH_HEADER_WORDS);
  auto text = Exact<int32_t>(KVRH_HEADER_WORDS);
  int st = kvrh_read_header(f, e.number, header.get(), KVRH_HEADER_WORDS,
                            text.get(), KVRH_HEADER_WORDS);
  Check(st);
  const bool header_read = st == KVRH_OK;
  if (header_read) ReadAxes(header.get());
  size_t count = 0;
  st = kvrh_read_values(f, e.number, nullptr, 0, &count);
  Check(st);
  if (st != KVRH_TOO_SMALL) return;
  // A damaged header may ask for more than the file holds: read no more
  // than the file could hold, into exactly that much room.
  const size_t room = std::min({count, file_floats, kMaxFloats});
  auto values = Exact<float>(room);
  Check(kvrh_read_values(f, e.number, values.get(), room, &count));
  // The first and the last value alone, into exactly their room.
  int32_t per = 3;
  kvrh_entry again{};
  Check(kvrh_entry_of(f, e.number, &again));
  if (header_read && header[13] > 0) {
    per = std::max(kvrh_words_per_value(header[11], header[12]), 1);
    auto one = Exact<float>(static_cast<size_t>(per));
    Check(kvrh_read_value_range(f, e.number, 1, 1, one.get(),
                                static_cast<size_t>(per), &count));
    Check(kvrh_read_value_range(f, e.number, header[13], 1, one.get(),
                                static_cast<size_t>(per), &count));
  }
}

void ReadFile(size_t file_floats) {
  kvrh_file* f = nullptr;
  if (kvrh_open(kFileName, "r", &f) != KVRH_OK) return;
  size_t count = 0;
  Check(kvrh_list(f, nullptr, 0, &count));
  const size_t rows = std::min(count, kMaxRecords);
  auto entries = Exact<kvrh_entry>(rows);
  Check(kvrh_list(f, entries.get(), rows, &count));
  for (size_t i = 0; i < std::min(rows, count); ++i) {
    ReadRecord(f, entries[i], file_floats);
  }
  kvrh_file_info info{};
  Check(kvrh_info(f, &info));
  auto range = Exact<kvrh_entry>(8);
  Check(kvrh_list_range(f, 1, 8, range.get(), 8, &count));
  Check(kvrh_list_range(f, INT32_MAX - 7, INT32_MAX, range.get(), 8, &count));
  auto words = Exact<int32_t>(rows * KVRH_ENTRY_WORDS);
  Check(kvrh_list_entries(f, words.get(), rows, &count));
  if (kvrh_close(f) != KVRH_OK) return;
  if (kvrh_close(f) != KVRH_BAD_HANDLE) __builtin_trap();
}

void AddRecord() {
  kvrh_file* f = nullptr;
  if (kvrh_open(kFileName, "r+", &f) != KVRH_OK) return;
  auto header = Exact<int32_t>(KVRH_HEADER_WORDS);
  auto text = Exact<int32_t>(KVRH_HEADER_WORDS);
  kvrh_default_header(header.get(), KVRH_HEADER_WORDS, text.get(),
                      KVRH_HEADER_WORDS);
  kvrh_set_coordinates(header.get(), KVRH_HEADER_WORDS, "17Y+", "1Z+");
  header[13] = 16;  // values
  auto values = Exact<float>(16);
  int32_t record = 0;
  Check(kvrh_write(f, header.get(), KVRH_HEADER_WORDS, text.get(),
                   KVRH_HEADER_WORDS, values.get(), 16, &record));
  size_t count = 0;
  Check(kvrh_list(f, nullptr, 0, &count));
  Check(kvrh_close(f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::FreshLibrary().SetFile(kFileName, data, size);
  ReadFile(size / kFileBlockBytes * (kFileBlockBytes / 4));
  kvr::fuzz::FreshLibrary().SetFile(kFileName, data, size);
  AddRecord();
  return 0;
}
