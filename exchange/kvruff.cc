// The C entry points of kvruff.h: argument checks, then the converter.  No
// exception leaves them.
#include "kvruff.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "exchange/converter.h"
#include "exchange/dataset.h"
#include "exchange/reader.h"

namespace {

// Checks arguments at the C boundary, copies the options so that null means defaults, and passes
// the work to the converter or the number reader. Import and export build their result in a local
// struct and copy it to the caller's once, at the end, through a shared helper that accepts a null
// result. That helper also gives a failure without its own message the general text of its status.
// The number reader has no result struct and reports through its output pointers instead.
int Finish(int status, kvruff_result* out, const kvruff_result& r) {
  if (out != nullptr) {
    *out = r;
    if (status != KVRUFF_OK && out->message[0] == '\0') {
      std::snprintf(out->message, sizeof out->message, "%s", kvruff_status_text(status));
    }
  }
  return status;
}

// Starts from a zeroed result, so a caller sees no counts beside the sentence, even where a
// conversion had already begun counting.
int Fail(int status, const char* sentence, kvruff_result* out) {
  kvruff_result r{};
  std::snprintf(r.message, sizeof r.message, "%s", sentence);
  return Finish(status, out, r);
}

}  // namespace

extern "C" {

KVRUFF_API void kvruff_options_init(kvruff_options* options) {
  // These are the same values that import and export use when their options pointer is null.
  if (options != nullptr) *options = kvruff_options{};
}

KVRUFF_API int kvruff_import(int n, const char* const* uff_paths,
                             const char* kvr_path, const kvruff_options* options,
                             kvruff_result* result) {
  // A null list is accepted when n is 0; the converter then gets an empty span.
  if (n < 0 || (n > 0 && uff_paths == nullptr) || kvr_path == nullptr) {
    return Fail(KVRUFF_BAD_ARGUMENT, "no UFF files or no KVR file named", result);
  }
  // All names are checked before the converter starts, so a null one late in the list leaves no
  // earlier file imported.
  for (int i = 0; i < n; ++i) {
    if (uff_paths[i] == nullptr) {
      return Fail(KVRUFF_BAD_ARGUMENT, "a UFF file name is null", result);
    }
  }
  kvruff_options o{};
  if (options != nullptr) o = *options;
  kvruff_result r{};
  try {
    const int status = kvr::uff::ImportFiles(
        std::span<const char* const>(uff_paths, static_cast<size_t>(n)), kvr_path, o, r);
    return Finish(status, result, r);
  } catch (const std::bad_alloc&) {
    return Fail(KVRUFF_NO_MEMORY, "there is not enough memory for the import", result);
  }
}

KVRUFF_API int kvruff_export(const char* kvr_path, const char* uff_path,
                             const kvruff_options* options, kvruff_result* result) {
  if (kvr_path == nullptr || uff_path == nullptr) {
    return Fail(KVRUFF_BAD_ARGUMENT, "no KVR file or no UFF file named", result);
  }
  kvruff_options o{};
  if (options != nullptr) o = *options;
  if (o.form != KVRUFF_ASCII_DOUBLE && o.form != KVRUFF_ASCII_SINGLE &&
      o.form != KVRUFF_BINARY) {
    return Fail(KVRUFF_BAD_ARGUMENT, "the export form is none of ASCII double, "
                                     "ASCII single and binary", result);
  }
  // Zero stands for "all" only when both ends are zero. So 0 to 0 and 5 to 5 pass, 3 to 0 and 0 to
  // 4 fail the middle test, and 7 to 3 fails the last.
  if (o.first_record < 0 || o.last_record < 0 ||
      (o.first_record == 0) != (o.last_record == 0) || o.first_record > o.last_record) {
    return Fail(KVRUFF_BAD_ARGUMENT, "the record range is not a range of record "
                                     "numbers from 1 (or 0 to 0 for all)", result);
  }
  kvruff_result r{};
  try {
    // Finish takes r by reference and runs after ExportFile has returned, so it sees the filled
    // result.
    return Finish(kvr::uff::ExportFile(kvr_path, uff_path, o, r), result, r);
  } catch (const std::bad_alloc&) {
    return Fail(KVRUFF_NO_MEMORY, "there is not enough memory for the export", result);
  }
}

KVRUFF_API int kvruff_read_numbers(const char* text, int64_t length, int ordinate_type,
                                   int spacing, double* numbers, int64_t capacity,
                                   int64_t* found, int64_t* consumed, char* reason,
                                   int reason_cap) {
  // A null reason or a capacity below 1 drops the sentence; a longer sentence is cut to reason_cap
  // - 1 bytes and a NUL. On success the buffer stays untouched.
  auto say = [&](const std::string& sentence) {
    if (reason != nullptr && reason_cap > 0) {
      std::snprintf(reason, static_cast<size_t>(reason_cap), "%s", sentence.c_str());
    }
  };
  // Zeroed ahead of the checks, so that a refused call also leaves defined counts wherever the
  // pointers allow it.
  if (found != nullptr) *found = 0;
  if (consumed != nullptr) *consumed = 0;
  // numbers may be null only with capacity 0. An ordinate type other than 2, 4, 5 and 6 has zero
  // words and is refused.
  if (text == nullptr || found == nullptr || consumed == nullptr ||
      (numbers == nullptr && capacity > 0) ||
      length < 0 || capacity < 0 || kvr::uff::OrdinateWords(ordinate_type) == 0 ||
      (spacing != 0 && spacing != 1)) {
    say("an argument is out of range");
    return KVRUFF_BAD_ARGUMENT;
  }
  try {
    std::string why;
    if (!kvr::uff::ReadNumbers(std::string_view(text, static_cast<size_t>(length)),
                               ordinate_type, spacing == 1, numbers, capacity, *found,
                               *consumed, why)) {
      say(why);
      return KVRUFF_DAMAGED;
    }
  } catch (const std::bad_alloc&) {
    say("there is not enough memory");
    return KVRUFF_NO_MEMORY;
  }
  return KVRUFF_OK;
}

// Returns string literals, which the caller must not free; an unknown status still gets a text,
// never null, as Finish needs for its "%s".
KVRUFF_API const char* kvruff_status_text(int status) {
  switch (status) {
    case KVRUFF_OK: return "everything was converted";
    case KVRUFF_REFUSED: return "some data sets or records were refused";
    case KVRUFF_DAMAGED: return "an input breaks off and its rest cannot be read";
    case KVRUFF_READ_FAILED: return "an input cannot be read";
    case KVRUFF_WRITE_FAILED: return "the output cannot be written";
    case KVRUFF_LIBRARY_FAILED: return "libkvrlib reported a failure";
    case KVRUFF_BAD_ARGUMENT: return "an argument is out of range";
    case KVRUFF_NO_MEMORY: return "there is not enough memory";
    case KVRUFF_UNITS_REFUSED: return "a units data set was refused, and the data sets it governs";
    case KVRUFF_UNITS_DIFFER: return "some data sets are in other units than the KVR file";
    default: return "unknown status";
  }
}

}  // extern "C"
