// The records of a function file as kvr ls and kvr find show them: the
// directory rows that pass a filter, each with what its header says, as a
// table or as JSON.
#ifndef KVR_TOOLS_KVR_LISTING_H_
#define KVR_TOOLS_KVR_LISTING_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "kvr_file.h"
#include "quantities.h"
#include "record_ref.h"
#include "records.h"
#include "value_range.h"

namespace kvr::tool {

struct ListFilter {
  std::optional<NumberRange> numbers;
  std::optional<Coordinate> response;
  std::optional<Coordinate> reference;
  std::optional<int> version;
  std::optional<int> function_kind;
};

struct ListedRecord {
  DirectoryRow row;
  std::string error;  // why the header cannot be read; "" when it can
  int function_kind = 0;
  ValueLayout layout;
  AxisMeaning x, y;
  std::string text;
};

// The records that pass a filter, listed from the directory once and read
// in runs: every pass reads the headers of at most kListRun records at a
// time, with one library call, hands the run on and keeps nothing of it,
// so that the memory a listing takes stays bounded by the run, not by the
// file (beyond the directory rows themselves).
class RecordListing {
 public:
  static constexpr size_t kListRun = 1024;

  // Lists the directory (a truncated file: what it still serves) and keeps
  // the rows that pass the filter's number range, coordinates and version.
  // Throws Error when the directory cannot be listed.
  RecordListing(const KvrFile& file, const ListFilter& filter);

  // Reads the listed records in number order and hands them to `run` a
  // run at a time; a filter on the function kind leaves out the records
  // of other kinds and those whose header cannot be read.  A header that
  // cannot be read is listed with its error, and said on stderr when
  // `say_errors`.  With `progress`, a bar counts the records on stderr.
  void Pass(const std::function<void(std::span<const ListedRecord>)>& run,
            bool say_errors, bool progress) const;

  // True when some header could not be read in a pass, or the file is
  // truncated and some records are lost.
  bool unreadable() const { return unreadable_; }

 private:
  const KvrFile& file_;
  ListFilter filter_;
  std::vector<DirectoryRow> rows_;
  mutable bool unreadable_ = false;
};

// Prints the records of `listing` as a table on stdout: a first pass finds
// the columns' widths, a second prints the rows.  Returns the number of
// rows; a listing of none prints nothing when `titles_for_none` is false.
int64_t PrintTable(const RecordListing& listing, bool titles_for_none);

// Adds the records to a JSON array, a row as each run is read.  Returns
// the number of rows.
int64_t AddJsonRows(const RecordListing& listing, JsonRows& out);

// A record as a row of the JSON array, as its line.
std::string RecordJsonLine(const ListedRecord& r);

// The function kind that `text` names: its number, its name in any case,
// or FRF; throws Error with exit status 2 naming `option` otherwise.
int ParseFunctionKind(const std::string& text, const std::string& option);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_LISTING_H_
