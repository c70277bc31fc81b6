/*
 * Wraps the library's status-returning calls in functions that return values and throw Error. A
 * command gets a DirectoryRow from ListDirectory or FindRecord, passes it to ReadHeader, turns the
 * header into a ValueLayout with LayoutOf, and hands row and layout to ReadValues. The later reads
 * locate the record by the block numbers in the row, so a row belongs with the file it came from.
 * With Truncated::kServe both lookups first ask TruncatedRecords for a view of the file, and use
 * the library's directory calls only when there is none.
 */
#include "records.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "coord_text.h"
#include "kvrlib.h"
#include "progress.h"
#include "served.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kEntriesPerBlock = KVRH_ENTRIES_PER_BLOCK;
constexpr int kRowWords = KVRH_ENTRY_WORDS;
constexpr int kByNumber = 1;
// The status with which kvrloc answers for a number that has no record; FindRecord turns it into a
// plain "no record" message.
constexpr int kNoRecord = -6;
constexpr int kTransferFailed = 1;
constexpr int kHeaderBlocks = KVRH_RECORD_HEADER_BLOCKS;
constexpr int kTextRoom = 80;
constexpr int kChunkValues = 1 << 16;

// Field numbers of the function-record header.
constexpr int kFieldDataType = 60;
constexpr int kFieldSpacing = 65;
constexpr int kFieldValues = 66;
constexpr int kFieldStep = 1002;
constexpr int kFieldStart = 1003;
constexpr int kFieldFirstLine = 2001;
constexpr int kEvenSpacing = 1;

}  // namespace

std::vector<DirectoryRow> ListDirectory(const KvrFile& file,
                                        Truncated truncated) {
  // A file that is not truncated gives nullptr here and is listed by kvrdir below, so kServe
  // changes nothing for it.
  if (truncated == Truncated::kServe) {
    if (const ServedRecords* served = TruncatedRecords(file)) {
      SayWhatIsServed(file, *served);
      return served->rows;
    }
  }
  const Block header = file.Header();
  // kvrdir lists at most the header's record count, and never more entries
  // than the directory blocks it walks can hold.
  // The open routines refuse a header that counts more directory blocks
  // than the file holds, so this stays within the file's size.
  const int64_t rows = std::max<int64_t>(
      std::min<int64_t>(W(header, kHdrRecordCount),
                        int64_t{kEntriesPerBlock} *
                            W(header, kHdrDirectoryBlocks)),
      1);
  // kvrdir writes its rows of 8 words straight into the rows returned,
  // whose members are those words in their order, so that a long
  // directory is held once.
  static_assert(sizeof(DirectoryRow) == kRowWords * sizeof(int) &&
                std::is_standard_layout_v<DirectoryRow> &&
                std::is_trivially_copyable_v<DirectoryRow>);
  // The lower bound of 1 above keeps data() pointing at real storage when the header counts no
  // records; the resize at the end then makes the list empty.
  std::vector<DirectoryRow> out(static_cast<size_t>(rows));
  int ftype = kFunctionFile, unit = file.unit(), range[2] = {0, 0};
  int count = 0, entry_words = 0, status = 0;
  kvrdir(&ftype, &unit, range, &count, &entry_words, reinterpret_cast<int*>(out.data()),
         &status);
  // Truncation is looked into only after a failure, and takes precedence over the status, since it
  // is the more useful explanation.
  const std::string truncation = status != 0 ? file.Truncation() : "";
  if (!truncation.empty()) {
    throw Error(fmt::format("cannot list the directory of {}: {} (status {})",
                            file.path(), truncation, status));
  }
  if (status == kTransferFailed) {
    throw Error(fmt::format(
        "cannot list the directory of {}: the directory chain is damaged or "
        "cannot be read (status {}); kvr check {} tells more",
        file.path(), status, file.path()));
  }
  if (status != 0) {
    Fail(fmt::format("cannot list the directory of {}", file.path()), status);
  }
  // Keeps the resize a pure shrink: a negative count gives an empty list, and one above rows is
  // cut to what the buffer holds.
  out.resize(static_cast<size_t>(std::clamp<int64_t>(count, 0, rows)));
  return out;
}

void NotServed(const KvrFile& file, const ServedRecords& served,
               const std::string& record) {
  throw Error(fmt::format(
      "no record {} among the {} that {} still holds: {}; kvr salvage copies "
      "them into a sound file",
      record, served.rows.size(), file.path(), served.truncation));
}

DirectoryRow FindRecord(const KvrFile& file, int number, Truncated truncated) {
  if (truncated == Truncated::kServe) {
    if (const ServedRecords* served = TruncatedRecords(file)) {
      const DirectoryRow* row = ServedRow(*served, number);
      // NotServed does not return, so row is non-null from here on. The notice comes after this
      // test, so that a failed lookup prints only its Error.
      if (row == nullptr) NotServed(file, *served, std::to_string(number));
      SayWhatIsServed(file, *served);
      return *row;
    }
  }
  int ftype = kFunctionFile, unit = file.unit(), lookup = kByNumber;
  // n is passed by address and read back as the row's number. key receives both coordinates and
  // the version, location the first block and the block count.
  int n = number, key[5] = {0}, location[2] = {0}, status = 0;
  kvrloc(&ftype, &unit, &lookup, &n, key, location, &status);
  if (status == kNoRecord) {
    throw Error(fmt::format("no record {} in {} (status {})", number,
                            file.path(), status));
  }
  if (status != 0) {
    file.FailRead(fmt::format("cannot find record {} in {}", number, file.path()),
                  status);
  }
  return DirectoryRow{n,      location[0], location[1], key[0],
                      key[1], key[2],      key[3],      key[4]};
}

// Only first_block locates the header; the row's number serves the error message.
RecordHeader ReadHeader(const KvrFile& file, const DirectoryRow& row) {
  RecordHeader h;
  int unit = file.unit(), first = row.first_block, status = 0;
  kvrfuh(&unit, &first, h.numeric.data(), h.text.data(), &status);
  if (status != 0) {
    file.FailRead(fmt::format("cannot read the header of record {} in {}",
                              row.number, file.path()),
                  status);
  }
  return h;
}

// On failure value keeps what the caller put there, which LayoutOf and ShownFields use to supply a
// default of 0. The call takes a pointer to mutable words, hence the copy of the const header.
bool IntField(const RecordHeader& h, int field, int& value) {
  Block copy = h.numeric;
  int n = 1, f = field, v = 0, status = 0;
  agtfui(&n, &f, copy.data(), &v, &status);
  if (status != 0) return false;
  value = v;
  return true;
}

bool RealField(const RecordHeader& h, int field, float& value) {
  Block copy = h.numeric;
  int n = 1, f = field, status = 0;
  float v = 0;
  agtfur(&n, &f, copy.data(), &v, &status);
  if (status != 0) return false;
  value = v;
  return true;
}

bool TextField(const RecordHeader& h, int field, std::string& text,
               int& status) {
  // The renderers may change the header words they convert: copies go.
  RecordHeader copy = h;
  // One byte more than the length passed to kvrgtc, so a text that fills all 80 characters is
  // still followed by a NUL.
  char buf[kTextRoom + 1] = {0};
  int ftype = kFunctionFile, f = field, nch = 0;
  status = 0;
  kvrgtc(&ftype, &f, copy.numeric.data(), copy.text.data(), &nch, buf, &status,
         kTextRoom);
  if (status != 0) return false;
  text = TrimmedText(buf, kTextRoom, nch);
  return true;
}

// A field the header does not offer leaves its member at 0; a count of 0 is then refused by
// CheckValuesFit.
ValueLayout LayoutOf(const RecordHeader& h) {
  ValueLayout l;
  IntField(h, kFieldDataType, l.data_type);
  IntField(h, kFieldSpacing, l.spacing);
  IntField(h, kFieldValues, l.count);
  float step = 0, start = 0;
  RealField(h, kFieldStep, step);
  RealField(h, kFieldStart, start);
  // Going through decimal text drops the digits that widening a float would add: 0.001 stored as a
  // float widens to about 0.0010000000475, but prints as 0.001 and is read back as the double
  // nearest to that.
  l.step = std::strtod(fmt::format("{}", step).c_str(), nullptr);
  l.start = std::strtod(fmt::format("{}", start).c_str(), nullptr);
  int type = l.data_type, even = kEvenSpacing, spacing = l.spacing, one = 1;
  // The size is asked for twice, with even spacing for the ordinate alone and with the record's
  // own spacing. Sizes of 2 and 3, for example, give two ordinate words plus an abscissa word, so
  // three words per value.
  l.ordinate_words = ifmsiz(&type, &even, &one);
  l.abscissa_word = ifmsiz(&type, &spacing, &one) > l.ordinate_words;
  return l;
}

void CheckValuesFit(const KvrFile& file, const DirectoryRow& row,
                    const ValueLayout& layout) {
  const int wpv = layout.words_per_value();
  if (layout.ordinate_words == 0) {
    throw Error(fmt::format("record {} in {} holds no values: data type {} "
                            "has no value words",
                            row.number, file.path(), layout.data_type));
  }
  // Computed in 64 bits: three words for each of 1,000,000,000 values would overflow an int. A
  // block count smaller than the header's makes room negative, which any count fails; the message
  // then shows 0.
  const int64_t room = (int64_t{row.block_count} - kHeaderBlocks) * kBlockWords;
  if (layout.count < 1 || int64_t{wpv} * layout.count > room) {
    throw Error(fmt::format(
        "record {} in {} is damaged: its header counts {} values of {} "
        "words, its {} blocks hold {} words; kvr check {} tells more",
        row.number, file.path(), layout.count, wpv, row.block_count,
        std::max<int64_t>(room, 0), file.path()));
  }
}

void ReadValues(const KvrFile& file, const DirectoryRow& row,
                const ValueLayout& layout, NumberRange range,
                const std::function<void(int64_t, std::span<const float>)>& sink) {
  CheckValuesFit(file, row, layout);
  const int wpv = layout.words_per_value();
  // Both ends are 1-based and inclusive. A first above last passes if both are within the count,
  // and the loop then reads nothing.
  if (range.first > layout.count || range.last > layout.count) {
    throw Error(fmt::format("values {} to {} are outside record {}'s values "
                            "1 to {}",
                            range.first, range.last, row.number, layout.count));
  }
  // Room for the most words a value can take (two ordinate words and an
  // abscissa), not the header's: another program writing the file meanwhile
  // may have given the record's blocks to a record of wider values, and
  // kvrfuv sizes its run by the header it reads itself.
  constexpr int kMostWordsPerValue = 3;
  std::vector<float> data(static_cast<size_t>(kChunkValues) * kMostWordsPerValue);
  Progress progress("read values", int64_t{range.last} - range.first + 1);
  // Values 1 to 150000 are read as 1 to 65536, 65537 to 131072 and 131073 to 150000. The 64-bit
  // counter keeps the step past the last chunk from overflowing near the int limit.
  for (int64_t first = range.first; first <= range.last; first += kChunkValues) {
    const int64_t last = std::min<int64_t>(first + kChunkValues - 1, range.last);
    int unit = file.unit(), block = row.first_block, status = 0;
    int vr[2] = {static_cast<int>(first), static_cast<int>(last)};
    kvrfuv(&unit, &block, vr, data.data(), &status);
    if (status != 0) {
      file.FailRead(fmt::format("cannot read values {} to {} of record {} in {}",
                                first, last, row.number, file.path()),
                    status);
    }
    // The span views the buffer that the next chunk overwrites, so sink must copy whatever it
    // keeps. Its length follows the layout: a last chunk of 18928 values at three words each is
    // 56784 words.
    sink(first, std::span<const float>(data.data(),
                                       static_cast<size_t>((last - first + 1) * wpv)));
    progress.Update(last - range.first + 1);
  }
}

// The status is dropped, so a line that cannot be rendered and an empty one look the same to the
// caller.
std::string FirstTextLine(const RecordHeader& h) {
  std::string text;
  int status = 0;
  return TextField(h, kFieldFirstLine, text, status) ? text : "";
}

}  // namespace kvr::tool
