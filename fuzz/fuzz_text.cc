// Fuzz target: the input as text for the readers of free-format numbers,
// coordinate text, time-stamp text and date text.  Each reader gets a copy
// of exactly the input's length, so a read or write past the text shows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "kvrlib.h"

namespace {

using kvr::fuzz::Exact;

// The input in a buffer of exactly its length (at least one byte).
std::unique_ptr<char[]> Copy(const uint8_t* data, size_t size) {
  auto text = Exact<char>(size);
  if (size != 0) std::memcpy(text.get(), data, size);
  return text;
}

// Reads the text value by value from position 1, count values a call, as a
// host reads a line, until the text is used up or a read fails.
void ReadFreeFormat(const uint8_t* data, size_t size, int mode, int count) {
  auto text = Copy(data, size);
  auto values = Exact<int>(static_cast<size_t>(count));
  const int len = static_cast<int>(size);
  int pos = 1;
  // Every successful call consumes at least one character, so the text
  // ends within len + 1 calls.
  for (int call = 0; call <= len + 1; ++call) {
    int status = 0;
    autffr(text.get(), len, &pos, &mode, &count, values.get(), &status);
    if (status != 0 || pos == 0) return;
  }
  __builtin_trap();  // the reader did not advance
}

void ReadIntegers(const uint8_t* data, size_t size) {
  auto text = Copy(data, size);
  int pos = 1, count = 2, status = 0;
  int values[2];
  autfri(text.get(), static_cast<int>(size), &pos, &count, values, &status);
}

// Text to coordinate, and the coordinate read back to text in a buffer of
// the full width and in a short one.
void Coordinates(const uint8_t* data, size_t size) {
  auto text = Copy(data, size);
  int coord[2] = {0, 0};
  int read = 2, render = 1, status = 0;
  autitc(&read, coord, text.get(), static_cast<int>(size), &status);
  for (int len : {20, 3}) {
    auto out = Exact<char>(static_cast<size_t>(len));
    int copy[2] = {coord[0], coord[1]};
    autitc(&render, copy, out.get(), len, &status);
  }
  // The first eight bytes as a coordinate given by a host.
  int given[2] = {0, 0};
  std::memcpy(given, data, size < 8 ? size : 8);
  char out[20];
  autitc(&render, given, out, sizeof out, &status);
}

// Time-stamp text of both kinds into values and back into text.
void TimeStamps(const uint8_t* data, size_t size) {
  constexpr size_t kTextChars = 20;  // auttsi's text holds 20 characters
  for (int kind : {1, 2}) {
    char text[kTextChars];
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, data, size < kTextChars ? size : kTextChars);
    int decimals = 0, days = 0, hours = 0, minutes = 0, seconds = 0,
        status = 0;
    float fraction = 0;
    auttsi(&kind, text, &decimals, &days, &hours, &minutes, &seconds,
           &fraction, &status);
    if (status != 0) continue;
    int back = -kind;
    char out[kTextChars];
    auttsi(&back, out, &decimals, &days, &hours, &minutes, &seconds,
           &fraction, &status);
  }
}

void DateText(const uint8_t* data, size_t size) {
  auto text = Copy(data, size);
  int len = static_cast<int>(size), status = 0;
  tduvdtc(text.get(), &len, &status);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvr::fuzz::FreshLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;  // longer texts teach the readers nothing new
  for (int mode : {0, 1}) {
    for (int count : {1, 3}) ReadFreeFormat(data, size, mode, count);
  }
  ReadIntegers(data, size);
  Coordinates(data, size);
  TimeStamps(data, size);
  DateText(data, size);
  return 0;
}
