// Sentences for the statuses that the handle-based calls report.
#include <array>

#include "kvrh.h"
#include "state/status.h"

namespace kvr::api {
namespace {

struct Sentence {
  int status;
  const char* text;
};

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
    // The library's statuses as the handle-based calls report them.
    Sentence{kTransferFailed, "a data block or the directory could not be "
                              "read, or the directory is damaged"},
    Sentence{kDirectoryWriteFailed, "a directory or header block could not be "
                                    "written, or the file could not be "
                                    "extended"},
    Sentence{7, "the file ends before the block that was asked for"},
    Sentence{10, "the operating system reported an input or output error"},
    Sentence{kOtherByteOrder, "the header is in the other byte order"},
    Sentence{kNewerSeries, "the file was written by a newer version of "
                           "another series of the library"},
    Sentence{kNoFreeSlot, "too many files are open at once"},
    Sentence{kBadArgument, "an argument is out of range"},
    Sentence{kOtherFileType, "the file is not a function file"},
    Sentence{kNotKvrHeader, "the file does not start with a KVR file header"},
    Sentence{kOlderSeries, "the file was written by an older version of "
                           "another series of the library"},
    Sentence{kNoRecord, "there is no such record"},
    Sentence{kRecordExists, "a record with that number exists already"},
    Sentence{kUnitNotOpen, "the file is not open"},
    Sentence{kNoImageMemory, "there is no memory for the file's image, or the "
                             "header counts more directory blocks than the "
                             "file holds"},
    Sentence{kProtected, "the file is protected against writing"},
    Sentence{kNegativeNode, "a coordinate has a negative node number"},
    Sentence{kRefused, "the record's stored header differs from the one "
                       "given"},
    Sentence{kOlderLevel, "the file was written by an older level of this "
                          "library's series"},
    Sentence{kStepNotPositive, "evenly spaced values need a step greater "
                               "than 0"},
    Sentence{FieldStatus(60), "the data type must be 2, 5 or 7"},
    Sentence{FieldStatus(65), "the spacing code must be 0, 1 or 2"},
    Sentence{FieldStatus(66), "the number of values must be at least 1"},
    Sentence{FieldStatus(51), "the function kind must be 0 to 36"},
    Sentence{FieldStatus(2), "the version must not be negative"},
};

}  // namespace

const char* Sentence(int status) {
  for (const auto& s : kSentences) {
    if (s.status == status) return s.text;
  }
  if (status <= FieldStatus(1) && status >= FieldStatus(9999)) {
    return "a header field value breaks the field's rule";
  }
  return "the library reported a status without a sentence";
}

}  // namespace kvr::api

extern "C" const char* kvrh_strerror(int status) {
  return kvr::api::Sentence(status);
}
