/*
 * Turns a status number into a fixed English sentence by searching one of two constant tables from
 * the top. One table holds the statuses that the library names itself, the other the results of
 * the record file service. A library status is sought by name first, then in the numeric range of
 * field statuses, and only then, if positive, in the service's table, so the order of the steps
 * decides which sentence wins. The result points to a string literal or is null; callers must not
 * free it, and must test for null before printing it.
 */
#include "state/status_sentence.h"

#include <array>

#include "kvrlib.h"

namespace kvr {
namespace {

struct Sentence {
  int status;
  const char* text;
};

// The array takes its length from the rows, so a new status needs only a row here. The field
// statuses that have names, such as KVR_STEP_NOT_POSITIVE (field 71), need their rows: without one
// the lookup falls through to the sentence shared by all field statuses.
constexpr std::array kLibrary{
    Sentence{KVR_OK, "success"},
    Sentence{KVR_TRANSFER_FAILED,
             "a data block or a header or directory block could not be read"},
    Sentence{KVR_DIRECTORY_WRITE_FAILED,
             "a directory or header block could not be written, or the file "
             "could not be extended"},
    Sentence{KVR_NO_IMAGE_ENTRY, "the file has no memory image entry"},
    Sentence{KVR_OPEN_FOR_WRITING_ELSEWHERE,
             "the file is open for writing elsewhere"},
    Sentence{KVR_OTHER_BYTE_ORDER, "the header is in the other byte order"},
    Sentence{KVR_NEWER_SERIES,
             "the file was written by a newer version of another series of "
             "the library"},
    Sentence{KVR_STAMP_CHANGED,
             "the file header was changed by another program since the file "
             "was opened"},
    Sentence{KVR_NO_FREE_SLOT, "too many files are open at once"},
    Sentence{KVR_BAD_ARGUMENT,
             "an argument or a field number is out of range"},
    Sentence{KVR_OTHER_FILE_TYPE, "the file is of another file type"},
    Sentence{KVR_NOT_KVR_HEADER,
             "the file does not start with a KVR file header"},
    Sentence{KVR_OLDER_SERIES,
             "the file was written by an older version of another series of "
             "the library"},
    Sentence{KVR_OPENED_FROM_DISK, "an existing file was opened from disk"},
    Sentence{KVR_NO_RECORD, "there is no such record"},
    Sentence{KVR_RECORD_EXISTS, "a record with that number exists already"},
    Sentence{KVR_UNIT_NOT_OPEN, "the file is not open"},
    Sentence{KVR_BAD_SETTINGS,
             "the library's block settings are not 128, 15 and 8"},
    Sentence{KVR_IMAGE_TOO_SMALL,
             "the file's memory image is missing or smaller than its "
             "directory"},
    Sentence{KVR_DIRECTORY_NOT_LOADED,
             "the file's memory image does not hold its directory"},
    Sentence{KVR_NO_IMAGE_MEMORY,
             "there is no memory for the file's image, or the header counts "
             "more directory blocks than the file holds"},
    Sentence{KVR_IMAGE_TABLE_FAILED,
             "the table of memory images could not be made or grown"},
    Sentence{KVR_PROTECTED, "the file is protected against writing"},
    Sentence{KVR_NEGATIVE_NODE, "a coordinate has a negative node number"},
    Sentence{KVR_COORDINATE_TOO_LONG,
             "a coordinate's text is longer than its field"},
    Sentence{KVR_FREE_FORMAT_FAILED, "a number could not be read"},
    Sentence{KVR_FREE_FORMAT_FAILED_MODE1, "a number could not be read"},
    Sentence{KVR_REFUSED,
             "the blocks asked for hold the file's own structures, or the "
             "record's stored header differs from the one given"},
    Sentence{KVR_NOT_MATRIX_RECORD, "the record is not a matrix record"},
    Sentence{KVR_NO_FIELD_2062,
             "field 2062 is not offered for this matrix record"},
    Sentence{KVR_OLDER_LEVEL,
             "the file was written by an older level of this library's "
             "series"},
    Sentence{KVR_STEP_NOT_POSITIVE,
             "evenly spaced values need a step greater than 0"},
    Sentence{KVR_TIME_STAMP_RANGE, "a time-stamp value is out of range"},
};

// Kept apart from the library's table so that the service's numbers are looked up by themselves in
// ServiceStatusSentence. In StatusSentence a number present in both tables gets the library's
// sentence.
constexpr std::array kService{
    Sentence{KVR_RF_OK, "success"},
    Sentence{KVR_RF_NO_SUCH_FILE, "the file does not exist"},
    Sentence{KVR_RF_UNIT_IN_USE,
             "the unit number names a file that is open already"},
    Sentence{KVR_RF_UNIT_NOT_OPEN, "the unit number names no open file"},
    Sentence{KVR_RF_IO_ERROR,
             "the operating system reported an input or output error"},
    Sentence{KVR_RF_READ_ONLY, "the file may only be read"},
    Sentence{KVR_RF_PAST_END, "a block lies beyond the end of the file"},
    Sentence{KVR_RF_EXISTS, "a file of that name exists already"},
    Sentence{KVR_RF_BAD_REQUEST, "a block number or count is out of range"},
    Sentence{KVR_RF_NO_ACCESS, "access to the file is denied"},
    Sentence{KVR_RF_OUT_OF_MEMORY,
             "there is no memory to keep the file open"},
    Sentence{KVR_RF_LOCKED, "the file is open for writing elsewhere"},
};

// Field statuses span the field numbers 1 to 9999.
constexpr int kLastField = 9999;

// The auto parameter makes this a template, since the two tables have different lengths and so
// different types. Null means no row matched, which StatusSentence uses to go on to its next rule.
const char* Find(const auto& table, int status) {
  for (const Sentence& s : table) {
    if (s.status == status) return s.text;
  }
  return nullptr;
}

}  // namespace

const char* StatusSentence(int status) {
  if (const char* text = Find(kLibrary, status)) return text;
  // The base itself is excluded because field numbers start at 1: field 1 gives base - 1 and field
  // 9999 gives base - 9999, the last value accepted.
  if (status < KVR_FIELD_STATUS_BASE &&
      status >= KVR_FIELD_STATUS_BASE - kLastField) {
    return "a header field value breaks its rule";
  }
  // Negative values stop here and yield null, even if the service's table should hold such a
  // number.
  if (status > 0) return ServiceStatusSentence(status);
  return nullptr;
}

// No offset is taken off here, so a status from an open routine must have KVR_OPEN_STATUS_OFFSET
// removed by the caller first.
const char* ServiceStatusSentence(int status) {
  return Find(kService, status);
}

}  // namespace kvr
