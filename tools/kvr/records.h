// Function records through the library: the directory listing, lookup by
// number, the header pair, header fields and the values.
#ifndef KVR_TOOLS_KVR_RECORDS_H_
#define KVR_TOOLS_KVR_RECORDS_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kvr_file.h"
#include "value_range.h"

namespace kvr::tool {

// One directory entry in use, as kvrdir and kvrloc give it.
struct DirectoryRow {
  int number = 0;
  int first_block = 0;
  int block_count = 0;
  int node1 = 0, label1 = 0, node2 = 0, label2 = 0;
  int version = 0;
};

// Readers that take what a truncated file still holds (served.h) ask for
// it; a command that changes or copies a file never does, so that it
// refuses a truncated one as the fixed calls do.
enum class Truncated { kRefuse, kServe };

// The records in use, in number order (kvrdir; for a truncated file with
// kServe, the records it still serves).  Throws Error.
std::vector<DirectoryRow> ListDirectory(const KvrFile& file,
                                        Truncated truncated = Truncated::kRefuse);

// The record numbered `number` (kvrloc, or as ListDirectory); throws Error
// "no record N in FILE (status -6)" when there is none.
DirectoryRow FindRecord(const KvrFile& file, int number,
                        Truncated truncated = Truncated::kRefuse);

// The Error for a record that a truncated file does not serve.
struct ServedRecords;
[[noreturn]] void NotServed(const KvrFile& file, const ServedRecords& served,
                            const std::string& record);

struct RecordHeader {
  Block numeric{};
  Block text{};
};

// The header pair of a record (kvrfuh).  Throws Error.
RecordHeader ReadHeader(const KvrFile& file, const DirectoryRow& row);

// Single fields: integer (agtfui), real (agtfur) and text (kvrgtc).  They
// return false for a field the header does not offer.
bool IntField(const RecordHeader& h, int field, int& value);
bool RealField(const RecordHeader& h, int field, float& value);
bool TextField(const RecordHeader& h, int field, std::string& text,
               int& status);

// How the values of a record lie in its element data.
struct ValueLayout {
  int data_type = 0;
  int spacing = 0;      // spacing code: 1 evenly spaced by step
  int count = 0;        // number of values
  // The abscissa start (field 1003) and step (field 1002) of evenly spaced
  // values, each taken as the shortest decimal that reads back as the
  // stored real, so that 0.001 steps by 0.001.
  double start = 0;
  double step = 0;
  int ordinate_words = 0;  // 1 or 2 words (data types 2, 4 and 5 to 8)
  bool abscissa_word = false;  // spacing codes 0 and 2: one more word
  int words_per_value() const { return ordinate_words + (abscissa_word ? 1 : 0); }
};

ValueLayout LayoutOf(const RecordHeader& h);

// Throws Error unless the header declares at least one value of a known
// data type and the record's blocks hold all of them, so that a damaged
// count never sizes an array.
void CheckValuesFit(const KvrFile& file, const DirectoryRow& row,
                    const ValueLayout& layout);

// Reads the values range.first to range.last (1-based) with kvrfuv, a
// chunk at a time; each chunk goes to sink with the number of its first
// value and its words.  Throws Error when the header asks for more words
// than the record's blocks hold or a read fails.
void ReadValues(const KvrFile& file, const DirectoryRow& row,
                const ValueLayout& layout, NumberRange range,
                const std::function<void(int64_t first_value,
                                         std::span<const float> words)>& sink);

// The record's first text line (field 2001), "" when it has none, for
// titles and listings.
std::string FirstTextLine(const RecordHeader& h);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_RECORDS_H_
