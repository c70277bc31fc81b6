// A data set 58 as a function record and back, through the header field
// routines of the library's public interface.
#ifndef KVR_EXCHANGE_MAPPING_H_
#define KVR_EXCHANGE_MAPPING_H_

#include <array>
#include <cstdint>
#include <string>

#include "exchange/dataset.h"

namespace kvr::uff {

inline constexpr int kHeaderWords = 128;
using HeaderBlock = std::array<int, kHeaderWords>;

// What an import kept, but changed, counted over the data sets of a file.
struct ImportChanges {
  int64_t function_types = 0;    // above 36 (or negative): stored as 0
  int64_t characteristics = 0;   // specific data types without a code: 0
  int64_t texts_cut = 0;         // names and units cut to their fields
  int64_t labels_dropped = 0;    // axis texts that no field holds
  int64_t write_dates = 0;       // ID line 3 columns 61-80 overwritten
  int64_t abscissas_added = 0;   // even spacing without a positive step
};

// What an export kept, but changed, counted over the records.
struct ExportChanges {
  int64_t directions = 0;  // labels without a UFF code: written as 0
  int64_t texts_cut = 0;   // response entity names cut to 10 characters
};

// Fills the header pair of a new function record from d.  d.words may be
// rebuilt: an even spacing whose step is not positive is stored with its
// abscissas (spacing code 0), and d then says so (uneven spacing).  Returns false when a header field refuses
// its value (reason says which); d has then been checked by the reader for
// everything a record cannot hold, so this is rare.
bool ToRecord(DataSet58& d, HeaderBlock& header, HeaderBlock& text,
              ImportChanges& changes, std::string& reason);

enum class NumberForm { kSingle, kDouble };

// Fills d from a function record's header pair (its values are the
// caller's to place in d.words).  The ordinate type is 2 or 5 with
// kSingle, 4 or 6 with kDouble.  Returns false for a record that no data
// set 58 can hold (reason says why): data type 7, or a header damaged
// beyond the field rules.
bool FromRecord(const HeaderBlock& header, const HeaderBlock& text,
                NumberForm form, DataSet58& d, ExportChanges& changes,
                std::string& reason);

// Element data words of the record whose header is given; 0 when its data
// type or spacing code has no layout.
int64_t WordsOf(const HeaderBlock& header);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_MAPPING_H_
