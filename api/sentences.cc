// Sentences for the statuses that the handle-based calls report.
#include <array>

#include "kvrh.h"
#include "state/status.h"
#include "state/status_sentence.h"

namespace kvr::api {
namespace {

// Finds the English sentence for a status in three steps: the table here, then the library's own
// StatusSentence, then a fixed text. The caller of kvrh_strerror therefore gets a sentence for any
// number, never NULL. The table is constant and the lookup in it builds no strings.
struct Sentence {
  int status;
  const char* text;
};

// The array's size follows from its rows, so a new sentence needs only a new row, with a status
// known at compile time.
constexpr std::array kSentences{
    Sentence{KVRH_OK, "success"},
    Sentence{KVRH_TOO_SMALL, "a buffer is too small for what the call would "
                             "write into it"},
    Sentence{KVRH_UNKNOWN_CODE, "the code names nothing known"},
    Sentence{KVRH_NULL_ARGUMENT, "a required pointer argument is NULL"},
    Sentence{KVRH_BAD_HANDLE, "the handle names no open file"},
    Sentence{KVRH_BAD_MODE, "the mode is none of \"r\", \"r+\", \"x\" and "
                            "\"a\""},
    Sentence{KVRH_READ_ONLY, "the file was opened for reading only"},
    Sentence{KVRH_NO_SUCH_FILE, "the file does not exist"},
    Sentence{KVRH_EXISTS, "a file of that name exists already"},
    Sentence{KVRH_NO_ACCESS, "the file may not be opened as the mode asks"},
    Sentence{KVRH_NO_UNIT, "no unit number is free for the file"},
    Sentence{KVRH_BAD_COORDINATE, "a coordinate is not a node number followed "
                                  "by a direction label, such as 17Y+"},
    Sentence{KVRH_SHORT_FILE, "not a KVR file: it is shorter than one block"},
    Sentence{KVRH_NO_MEMORY, "there is no memory for the call's work"},
    // Field rules that a record written through a handle meets most.
    Sentence{FieldStatus(60), "the data type must be 2, 5 or 7"},
    Sentence{FieldStatus(65), "the spacing code must be 0, 1 or 2"},
    Sentence{FieldStatus(66), "the number of values must be at least 1"},
    Sentence{FieldStatus(51), "the function kind must be 0 to 36"},
    Sentence{FieldStatus(2), "the version must not be negative"},
};

}  // namespace

const char* Sentence(int status) {
  // The first matching row wins, and a row here takes precedence over StatusSentence for the same
  // status.
  for (const auto& s : kSentences) {
    if (s.status == status) return s.text;
  }
  if (const char* text = StatusSentence(status)) return text;
  return "the library reported a status without a sentence";
}

}  // namespace kvr::api

extern "C" const char* kvrh_strerror(int status) {
  // The qualified name finds the function, declared directly in kvr::api, ahead of the struct of
  // that name in the unnamed namespace.
  return kvr::api::Sentence(status);
}
