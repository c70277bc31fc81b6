// Sentences for the statuses that the handle-based calls report.
#include <array>

#include "kvrh.h"
#include "state/status.h"
#include "state/status_sentence.h"

namespace kvr::api {
namespace {

// One row of the table below: a status and its sentence, a string literal that lives as long as
// the program.
struct Sentence {
  int status;
  const char* text;
};

// The array takes its length from this list, so a new row needs no count changed. The search takes
// the first match, so a second row for the same status would never be reached.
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
};

// The table is searched before the source is looked at, so a status listed there reads the same
// whatever its source. The source matters only for the statuses handed on to SentenceFrom.
const char* SentenceOf(int status, StatusSource source) {
  for (const auto& s : kSentences) {
    if (s.status == status) return s.text;
  }
  return SentenceFrom(status, source);
}

// A number that is neither of the two named sources counts as a routine's status instead of being
// refused.
StatusSource SourceOf(int source) {
  switch (source) {
    case KVRH_FROM_OPEN:
      return StatusSource::kOpen;
    case KVRH_FROM_TRANSFER:
      return StatusSource::kTransfer;
    default:
      return StatusSource::kRoutine;
  }
}

}  // namespace

}  // namespace kvr::api

// Gives the same sentence as kvrh_status_sentence with a source that is neither open nor transfer.
extern "C" const char* kvrh_strerror(int status) {
  return kvr::api::SentenceOf(status, kvr::StatusSource::kRoutine);
}

extern "C" const char* kvrh_status_sentence(int status, int source) {
  return kvr::api::SentenceOf(status, kvr::api::SourceOf(source));
}
