// The status table: one sentence per status value the library reports.
#include "status_text.h"

#include <fmt/format.h>

#include <array>

namespace kvr::tool {
namespace {

struct Sentence {
  int status;
  const char* text;
};

// Statuses of the library's own routines, whatever reported them.
constexpr std::array kLibrary{
    Sentence{0, "success"},
    Sentence{1, "a data block or the directory could not be read"},
    Sentence{2, "a directory or header block could not be written, or the "
                "file could not be extended"},
    Sentence{5, "the file has no memory image entry"},
    Sentence{19, "the header is in the other byte order"},
    Sentence{20, "the file was written by a newer version of another series "
                 "of the library"},
    Sentence{26, "the file header was changed by another program since the "
                 "file was opened"},
    Sentence{40, "too many files are open at once"},
    Sentence{-1, "an argument or a field number is out of range"},
    Sentence{-2, "the file is of another file type"},
    Sentence{-3, "the file does not start with a KVR file header"},
    Sentence{-4, "the file was written by an older version of another series "
                 "of the library"},
    Sentence{-5, "the file exists already"},
    Sentence{-6, "there is no such record"},
    Sentence{-7, "a record with that number exists already"},
    Sentence{-8, "the file is not open"},
    Sentence{-10, "the library's block settings are not 128, 15 and 8"},
    Sentence{-11, "the directory is larger than the file's memory image"},
    Sentence{-12, "the file's memory image does not hold its directory"},
    Sentence{-13, "there is no memory for the file's image, or the header "
                  "counts more directory blocks than the file holds"},
    Sentence{-15, "the table of memory images could not be made"},
    Sentence{-22, "the file is protected against writing"},
    Sentence{-25, "a coordinate has a negative node number"},
    Sentence{-26, "a coordinate's text is longer than its field"},
    Sentence{-27, "a number could not be read"},
    Sentence{-28, "a number could not be read"},
    Sentence{-29, "the record's stored header differs from the one given"},
    Sentence{-30, "the record is not a matrix record"},
    Sentence{-31, "field 2062 is not offered for this matrix record"},
    Sentence{-1000, "the file was written by an older level of this "
                    "library's series"},
    Sentence{-10071, "evenly spaced values need a step greater than 0"},
    Sentence{-12050, "a time-stamp value is out of range"},
};

// Results of the record file service, as the block transfers pass them on
// and, offset by 6, as the open routines report them.
constexpr std::array kService{
    Sentence{1, "the file does not exist"},
    Sentence{2, "the unit number names a file that is open already"},
    Sentence{3, "the file is not open"},
    Sentence{4, "the operating system reported an input or output error"},
    Sentence{5, "the file may only be read"},
    Sentence{7, "a block lies beyond the end of the file"},
    Sentence{8, "a file of that name exists already"},
    Sentence{9, "a block number or count is out of range"},
    Sentence{10, "access to the file is denied"},
    Sentence{11, "there is no memory to keep the file open"},
};

// The rules of header fields, by the status that a broken rule gives: the
// field's number below -10000.
constexpr std::array kFieldRules{
    Sentence{-10002, "version must not be negative"},
    Sentence{-10006, "measurement number must not be negative"},
    Sentence{-10051, "function kind must be 0 to 36"},
    Sentence{-10052, "response node must not be negative"},
    Sentence{-10055, "reference node must not be negative"},
    Sentence{-10059, "code 59 must be 0 to 4"},
    Sentence{-10060, "data type must be 2, 5 or 7"},
    Sentence{-10061, "code 61 must be 0 to 4"},
    Sentence{-10062, "code 62 must be 0 to 6"},
    Sentence{-10063, "code 63 must be 0 to 3"},
    Sentence{-10064, "code 64 must be 0 to 3"},
    Sentence{-10065, "spacing code must be 0, 1 or 2"},
    Sentence{-10066, "number of values must be at least 1"},
    Sentence{-10067, "field 67 must not be negative"},
    Sentence{-10068, "code 68 must be 0 to 4"},
    Sentence{-10701, "abscissa quantity must be one of the quantity codes 0 to "
                     "3, 5, 6, 8, 9, 11 to 13 or 15 to 36"},
    Sentence{-10751, "ordinate quantity must be one of the quantity codes 0 to "
                     "3, 5, 6, 8, 9, 11 to 13 or 15 to 36"},
    Sentence{-10801, "ordinate denominator quantity must be one of the quantity "
                     "codes 0 to 3, 5, 6, 8, 9, 11 to 13 or 15 to 36"},
    Sentence{-10851, "z-axis quantity must be one of the quantity codes 0 to 3, "
                     "5, 6, 8, 9, 11 to 13 or 15 to 36"},
    Sentence{-10702, "abscissa variant must be 0 to 3"},
    Sentence{-10752, "ordinate variant must be 0 to 3"},
    Sentence{-10802, "ordinate denominator variant must be 0 to 3"},
    Sentence{-10852, "z-axis variant must be 0 to 3"},
};

constexpr int kOpenOffset = 6;
constexpr int kFieldStatusBase = -10000;

const char* Find(const auto& table, int status) {
  for (const Sentence& s : table) {
    if (s.status == status) return s.text;
  }
  return nullptr;
}

}  // namespace

std::string StatusSentence(int status, StatusSource source) {
  const char* text = nullptr;
  switch (source) {
    case StatusSource::kOpen:
      // Open results above 6 are the service's results offset by 6; a
      // failed read of block 1 is passed on unchanged and is told apart by
      // the caller, which checks the file's size first.
      if (status > kOpenOffset) text = Find(kService, status - kOpenOffset);
      break;
    case StatusSource::kTransfer:
      if (status > 0) text = Find(kService, status);
      break;
    case StatusSource::kRoutine:
      break;
  }
  if (text == nullptr) text = Find(kLibrary, status);
  if (text == nullptr) text = Find(kFieldRules, status);
  if (text == nullptr && status > 0) text = Find(kService, status);
  if (text != nullptr) return text;
  if (status < kFieldStatusBase && status > kFieldStatusBase - 10000) {
    return fmt::format("header field {} breaks its rule",
                       kFieldStatusBase - status);
  }
  return "the library reported an unexpected status";
}

std::string StatusMessage(const std::string& what, int status,
                          StatusSource source) {
  return fmt::format("{}: {} (status {})", what, StatusSentence(status, source),
                     status);
}

void Fail(const std::string& what, int status, StatusSource source) {
  throw Error(StatusMessage(what, status, source));
}

}  // namespace kvr::tool
