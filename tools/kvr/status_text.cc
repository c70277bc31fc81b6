// The status table: one sentence per status value the library reports,
// keyed by the status names of kvrlib.h.
#include "status_text.h"

#include <fmt/format.h>

#include <array>

#include "kvrlib.h"

namespace kvr::tool {
namespace {

// One row of the tables below. The pair is constexpr data, so the tables need no set-up at run
// time and can be used at any moment.
struct Sentence {
  int status;
  // A string literal, so a pointer taken from a table stays valid for the whole run. The wording
  // is lower case without a final stop, because StatusMessage puts it between a colon and a
  // bracket.
  const char* text;
};

// Statuses of the library's own routines, whatever reported them.
constexpr std::array kLibrary{
    Sentence{KVR_OK, "success"},
    Sentence{KVR_TRANSFER_FAILED,
             "a data block or the directory could not be read"},
    Sentence{KVR_DIRECTORY_WRITE_FAILED,
             "a directory or header block could not be written, or the "
             "file could not be extended"},
    Sentence{KVR_NO_IMAGE_ENTRY, "the file has no memory image entry"},
    Sentence{KVR_OPEN_FOR_WRITING_ELSEWHERE,
             "the file is open for writing elsewhere"},
    Sentence{KVR_OTHER_BYTE_ORDER, "the header is in the other byte order"},
    Sentence{KVR_NEWER_SERIES,
             "the file was written by a newer version of another series "
             "of the library"},
    Sentence{KVR_STAMP_CHANGED,
             "the file header was changed by another program since the "
             "file was opened"},
    Sentence{KVR_NO_FREE_SLOT, "too many files are open at once"},
    Sentence{KVR_BAD_ARGUMENT, "an argument or a field number is out of range"},
    Sentence{KVR_OTHER_FILE_TYPE, "the file is of another file type"},
    Sentence{KVR_NOT_KVR_HEADER,
             "the file does not start with a KVR file header"},
    Sentence{KVR_OLDER_SERIES,
             "the file was written by an older version of another series "
             "of the library"},
    Sentence{KVR_OPENED_FROM_DISK, "the file exists already"},
    Sentence{KVR_NO_RECORD, "there is no such record"},
    Sentence{KVR_RECORD_EXISTS, "a record with that number exists already"},
    Sentence{KVR_UNIT_NOT_OPEN, "the file is not open"},
    Sentence{KVR_BAD_SETTINGS,
             "the library's block settings are not 128, 15 and 8"},
    Sentence{KVR_IMAGE_TOO_SMALL,
             "the directory is larger than the file's memory image"},
    Sentence{KVR_DIRECTORY_NOT_LOADED,
             "the file's memory image does not hold its directory"},
    Sentence{KVR_NO_IMAGE_MEMORY,
             "there is no memory for the file's image, or the header "
             "counts more directory blocks than the file holds"},
    Sentence{KVR_IMAGE_TABLE_FAILED,
             "the table of memory images could not be made"},
    Sentence{KVR_PROTECTED, "the file is protected against writing"},
    Sentence{KVR_NEGATIVE_NODE, "a coordinate has a negative node number"},
    Sentence{KVR_COORDINATE_TOO_LONG,
             "a coordinate's text is longer than its field"},
    Sentence{KVR_FREE_FORMAT_FAILED, "a number could not be read"},
    Sentence{KVR_FREE_FORMAT_FAILED_MODE1, "a number could not be read"},
    Sentence{KVR_REFUSED,
             "the record's stored header differs from the one given"},
    Sentence{KVR_NOT_MATRIX_RECORD, "the record is not a matrix record"},
    Sentence{KVR_NO_FIELD_2062,
             "field 2062 is not offered for this matrix record"},
    Sentence{KVR_OLDER_LEVEL,
             "the file was written by an older level of this "
             "library's series"},
    Sentence{KVR_STEP_NOT_POSITIVE,
             "evenly spaced values need a step greater than 0"},
    Sentence{KVR_TIME_STAMP_RANGE, "a time-stamp value is out of range"},
};

// Results of the record file service, as the block transfers pass them on
// and, offset by 6, as the open routines report them.
constexpr std::array kService{
    Sentence{KVR_RF_OK, "success"},
    Sentence{KVR_RF_NO_SUCH_FILE, "the file does not exist"},
    Sentence{KVR_RF_UNIT_IN_USE,
             "the unit number names a file that is open already"},
    Sentence{KVR_RF_UNIT_NOT_OPEN, "the file is not open"},
    Sentence{KVR_RF_IO_ERROR,
             "the operating system reported an input or output error"},
    Sentence{KVR_RF_READ_ONLY, "the file may only be read"},
    Sentence{KVR_RF_PAST_END, "a block lies beyond the end of the file"},
    Sentence{KVR_RF_EXISTS, "a file of that name exists already"},
    Sentence{KVR_RF_BAD_REQUEST, "a block number or count is out of range"},
    Sentence{KVR_RF_NO_ACCESS, "access to the file is denied"},
    Sentence{KVR_RF_OUT_OF_MEMORY, "there is no memory to keep the file open"},
    Sentence{KVR_RF_LOCKED, "the file is open for writing elsewhere"},
};

// Subtracted from an open routine's status to get back the service's own result number. It has to
// be the amount that the open routines add.
constexpr int kOpenOffset = KVR_OPEN_STATUS_OFFSET;
// Field statuses count downwards from this base: the status for field f is the base minus f, and
// the base minus the status gives f again.
constexpr int kFieldStatusBase = KVR_FIELD_STATUS_BASE;

// The status of a broken rule of header field f.
constexpr int FieldRule(int f) { return kFieldStatusBase - f; }

// Kept once because the quantity rules for fields 701, 751, 801 and 851 share it. StatusSentence
// appends it to a rule whose text ends in a blank.
constexpr const char* kQuantityCodes =
    "one of the quantity codes 0 to 3, 5, 6, 8, 9, 11 to 13 or 15 to 36";

// The rules of the header fields, named by the rule they break.
constexpr std::array kFieldRules{
    Sentence{FieldRule(2), "version must not be negative"},
    Sentence{FieldRule(6), "measurement number must not be negative"},
    Sentence{FieldRule(51), "function kind must be 0 to 36"},
    Sentence{FieldRule(52), "response node must not be negative"},
    Sentence{FieldRule(55), "reference node must not be negative"},
    Sentence{FieldRule(59), "code 59 must be 0 to 4"},
    Sentence{FieldRule(60), "data type must be 2, 5 or 7"},
    Sentence{FieldRule(61), "code 61 must be 0 to 4"},
    Sentence{FieldRule(62), "code 62 must be 0 to 6"},
    Sentence{FieldRule(63), "code 63 must be 0 to 3"},
    Sentence{FieldRule(64), "code 64 must be 0 to 3"},
    Sentence{FieldRule(65), "spacing code must be 0, 1 or 2"},
    Sentence{FieldRule(66), "number of values must be at least 1"},
    Sentence{FieldRule(67), "field 67 must not be negative"},
    Sentence{FieldRule(68), "code 68 must be 0 to 4"},
    Sentence{FieldRule(701), "abscissa quantity must be "},
    Sentence{FieldRule(751), "ordinate quantity must be "},
    Sentence{FieldRule(801), "ordinate denominator quantity must be "},
    Sentence{FieldRule(851), "z-axis quantity must be "},
    Sentence{FieldRule(702), "abscissa variant must be 0 to 3"},
    Sentence{FieldRule(752), "ordinate variant must be 0 to 3"},
    Sentence{FieldRule(802), "ordinate denominator variant must be 0 to 3"},
    Sentence{FieldRule(852), "z-axis variant must be 0 to 3"},
};

// Searches from the front, so the first row wins if a status value appears twice. The table is a
// template parameter because the arrays differ in length, and the length is part of a std::array's
// type.
const char* Find(const auto& table, int status) {
  for (const Sentence& s : table) {
    if (s.status == status) return s.text;
  }
  // The null result lets StatusSentence go on to the next table. It has to be tested before it is
  // made into a std::string.
  return nullptr;
}

}  // namespace

// Tries the tables from the most specific to the most general: first the one that the source
// selects, then the library's statuses, the service's plain results, the named field rules, any
// other field number, and last a fixed sentence. The order matters because the same number can
// stand in more than one table.
std::string StatusSentence(int status, StatusSource source) {
  const char* text = nullptr;
  switch (source) {
    // With an offset of 6, an open status of 6 + KVR_RF_LOCKED is looked up as KVR_RF_LOCKED. A
    // status not above the offset leaves text null and goes on to the general tables below.
    case StatusSource::kOpen:
      // Open results above 6 are the service's results offset by 6; a
      // failed read of block 1 is passed on unchanged and is told apart by
      // the caller, which checks the file's size first.
      if (status > kOpenOffset) text = Find(kService, status - kOpenOffset);
      break;
    case StatusSource::kTransfer:
      // A positive transfer status is looked up in the service's table before the library's, so
      // that the service's meaning wins where both use the number. Zero and negative values are
      // left to the library's table.
      if (status > 0) text = Find(kService, status);
      break;
    // Nothing is looked up here: for these routines the library's own table comes first.
    case StatusSource::kRoutine:
      break;
  }
  // Reached with text still null for kRoutine, and for the other sources when their own lookup was
  // skipped or found nothing. The status is used here as it was passed in, without the open offset
  // taken off.
  if (text == nullptr) text = Find(kLibrary, status);
  // Catches service results that arrive unchanged from a source that does not normally pass them
  // on, such as the failed read of block 1 during an open. It comes after the library's table,
  // whose meaning has precedence.
  if (text == nullptr && status > 0) text = Find(kService, status);
  if (text != nullptr) return text;
  if (const char* rule = Find(kFieldRules, status)) {
    const std::string s = rule;
    // The four quantity rules end in the list of allowed codes.
    return s.back() == ' ' ? s + kQuantityCodes : s;
  }
  // Accepts field numbers 1 to 9999 that have no sentence of their own. For example, base - 53
  // gives "header field 53 breaks its rule", since 53 is not in kFieldRules. The base itself is
  // not a field status.
  if (status < kFieldStatusBase && status > kFieldStatusBase - 10000) {
    return fmt::format("header field {} breaks its rule",
                       kFieldStatusBase - status);
  }
  return "the library reported an unexpected status";
}

// The number shown is the status as the caller got it, with the open offset still in it, so it can
// be compared directly with what the routine returned.
std::string StatusMessage(const std::string& what, int status,
                          StatusSource source) {
  return fmt::format("{}: {} (status {})", what, StatusSentence(status, source),
                     status);
}

void Fail(const std::string& what, int status, StatusSource source) {
  // Error is built without an exit code, so it carries its default of 1. A caller that needs
  // another code has to throw Error itself.
  throw Error(StatusMessage(what, status, source));
}

}  // namespace kvr::tool
