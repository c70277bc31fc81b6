// The records of a function file as kvr ls and kvr find show them: the
// directory rows that pass a filter, each with what its header says, as a
// table or as JSON.
#ifndef KVR_TOOLS_KVR_LISTING_H_
#define KVR_TOOLS_KVR_LISTING_H_

#include <functional>
#include <optional>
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

struct Listing {
  std::vector<ListedRecord> records;
  bool unreadable = false;  // some header could not be read, or the file
                            // is truncated and some records are lost
};

// The records that pass `filter`, in number order.  A header that cannot be
// read is reported on stderr and listed with its error; a filter on the
// function kind leaves such records out.  With `each`, every record is
// handed to it as soon as it is read and none is kept in the listing.
// Throws Error when the directory cannot be listed.
Listing ListRecords(const KvrFile& file, const ListFilter& filter,
                    const std::function<void(const ListedRecord&)>& each = nullptr);

// The listing as a table on stdout, or as a JSON array.
void PrintTable(const Listing& listing);
void PrintJson(const Listing& listing);

// A record as a row of the JSON array.
Json RecordJson(const ListedRecord& r);

// The function kind that `text` names: its number, its name in any case,
// or FRF; throws Error with exit status 2 naming `option` otherwise.
int ParseFunctionKind(const std::string& text, const std::string& option);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_LISTING_H_
