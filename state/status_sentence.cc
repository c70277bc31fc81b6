/*
 * Turns status numbers into fixed English sentences by searching three constant tables: the
 * library's own statuses, the record file service's results, and the rules of header fields.
 * StatusSentence tries the library table first, then the field rules, then the service table.
 * SentenceFrom uses the origin of a status to decide whether the service table should be asked
 * before that. The order matters because the same number can stand in more than one table. There
 * is no mutable state, so calls may come in any order.
 */
#include "state/status_sentence.h"

#include <array>

#include "kvrlib.h"

namespace kvr {
namespace {

// The text is a string literal, so a pointer handed out stays valid for the whole run and is not
// to be freed.
struct Sentence {
  int status;
  const char* text;
};

// The array's length is deduced from its rows, so adding one needs no count. Each row must spell
// out Sentence, since the deduction needs elements of one named type. This table is searched
// before the others in StatusSentence, so a row added here takes precedence over a field rule or
// service result with the same number.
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

// The numbers here are the service's own, without KVR_OPEN_STATUS_OFFSET. A status from an open
// routine must have the offset taken off before it is looked up, or it finds the wrong row or
// none.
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

// Uses the same formula as FieldStatus in state/status.h, and the two must stay equal. Higher
// field numbers give lower statuses: field 66 lies 66 below the base.
constexpr int Field(int f) { return KVR_FIELD_STATUS_BASE - f; }

// These are macros because adjacent string literals are joined at compile time, which a named
// constant would not allow. The text leaves out codes 4, 7, 10 and 14, and is shared by fields
// 701, 751, 801 and 851, so a change to it alters all four sentences.
#define KVR_QUANTITY_CODES \
  "its quantity code must be 0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 13 or 15 to 36"
#define KVR_VARIANTS "its variant must be 0 to 3"

// The rule each header field keeps, for the statuses of a value that
// breaks it.
constexpr std::array kFieldRules{
    Sentence{Field(2), "the version must not be negative"},
    Sentence{Field(5), "the set number must not be negative"},
    Sentence{Field(6), "the measurement number must not be negative"},
    Sentence{Field(51), "the function kind must be a code from 0 to 36"},
    Sentence{Field(52), "the node of the first coordinate must not be "
                        "negative"},
    Sentence{Field(53), "the direction of the first coordinate must be a "
                        "direction label"},
    Sentence{Field(55), "the node of the second coordinate must not be "
                        "negative"},
    Sentence{Field(56), "the direction of the second coordinate must be a "
                        "direction label"},
    Sentence{Field(59), "field 59 must be a code from 0 to 4"},
    Sentence{Field(60), "the data type must be 2 (real), 5 (complex) or 7 "
                        "(real pairs)"},
    Sentence{Field(61), "field 61 must be a code from 0 to 4"},
    Sentence{Field(62), "field 62 must be a code from 0 to 6"},
    Sentence{Field(63), "field 63 must be a code from 0 to 3"},
    Sentence{Field(64), "field 64 must be a code from 0 to 3"},
    Sentence{Field(65), "the spacing code must be 0, 1 or 2"},
    Sentence{Field(66), "the number of values must be at least 1"},
    Sentence{Field(67), "field 67 must not be negative"},
    Sentence{Field(68), "field 68 must be a code from 0 to 4"},
    Sentence{Field(701), "the abscissa characteristic: " KVR_QUANTITY_CODES},
    Sentence{Field(702), "the abscissa characteristic: " KVR_VARIANTS},
    Sentence{Field(751), "the ordinate characteristic: " KVR_QUANTITY_CODES},
    Sentence{Field(752), "the ordinate characteristic: " KVR_VARIANTS},
    Sentence{Field(801), "the ordinate's denominator characteristic: "
                         KVR_QUANTITY_CODES},
    Sentence{Field(802), "the ordinate's denominator characteristic: "
                         KVR_VARIANTS},
    Sentence{Field(851), "the z axis characteristic: " KVR_QUANTITY_CODES},
    Sentence{Field(852), "the z axis characteristic: " KVR_VARIANTS},
    Sentence{Field(2050), "a time stamp is DDD:HH:MM:SS with days 0 to 365, "
                          "hours up to 23, minutes and seconds up to 59 and a "
                          "fraction below 1"},
};
#undef KVR_QUANTITY_CODES
#undef KVR_VARIANTS

// The first matching row wins, so a second row with the same status would not be reached. The auto
// parameter lets one function serve arrays of different lengths, and null for no match lets
// callers go on to another table.
const char* Find(const auto& table, int status) {
  for (const Sentence& s : table) {
    if (s.status == status) return s.text;
  }
  return nullptr;
}

}  // namespace

const char* StatusSentence(int status) {
  // Some field statuses have a name of their own and are answered here. KVR_STEP_NOT_POSITIVE
  // equals the status of field 71, so that field gets its sentence about the step instead of the
  // general one below.
  if (const char* text = Find(kLibrary, status)) return text;
  // Accepts fields 1 to 9999: the base itself would be field 0 and is left out, while base - 9999
  // is still in.
  if (status < KVR_FIELD_STATUS_BASE &&
      status >= KVR_FIELD_STATUS_BASE - kLastField) {
    if (const char* rule = Find(kFieldRules, status)) return rule;
    return "a header field value breaks its rule";
  }
  // Reached only when the library table has no such number. Where both tables share one, the
  // library's meaning is given, so a caller who knows the source should use SentenceFrom.
  if (status > 0) return ServiceStatusSentence(status);
  return nullptr;
}

const char* ServiceStatusSentence(int status) {
  return Find(kService, status);
}

// The service table is tried first for opens and transfers, and whatever it does not answer falls
// through to StatusSentence.
const char* SentenceFrom(int status, StatusSource source) {
  const char* text = nullptr;
  // Statuses up to the offset, such as 0 or KVR_OPENED_FROM_DISK, skip this step. Open routines
  // also return library statuses above it: with an offset of 6, a status of 40 is looked up as 34,
  // and KVR_NO_FREE_SLOT gets its own sentence only as long as the service table has no 34.
  if (source == StatusSource::kOpen && status > KVR_OPEN_STATUS_OFFSET)
    text = ServiceStatusSentence(status - KVR_OPEN_STATUS_OFFSET);
  // A positive transfer result is looked up unchanged, ahead of the library table, which might
  // give the same number another meaning. Zero and negative values are left to StatusSentence.
  if (source == StatusSource::kTransfer && status > 0)
    text = ServiceStatusSentence(status);
  // The status goes in as it was given, with no offset removed, because the library's own statuses
  // carry none.
  if (text == nullptr) text = StatusSentence(status);
  return text != nullptr ? text : "the library reported an unexpected status";
}

}  // namespace kvr
