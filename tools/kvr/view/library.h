// kvr view's only way into the library: every call it makes of libkvrlib
// and libkvruff goes through this class, which holds one lock for each of
// its calls, since the library's routines must never overlap.  Each call
// opens its file, does its reads and closes the file again before the lock
// is given up, so that a request that reads much (a heatmap, a listing of
// many records) is made of several calls and delays the others only by
// the reads of each.
#ifndef KVR_TOOLS_KVR_VIEW_LIBRARY_H_
#define KVR_TOOLS_KVR_VIEW_LIBRARY_H_

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "../quantities.h"
#include "../records.h"
#include "../show.h"

namespace kvr::view {

using tool::DirectoryRow;

// A record as the table lists it.
struct RecordSummary {
  DirectoryRow row;
  std::string problem;  // why its header cannot be read; "" when it can
  int function_kind = 0;
  tool::ValueLayout layout;
  tool::AxisMeaning x, y;
  std::string text;
  std::string created, written;  // the header's dates, as stored
};

// A record's values: words_per_value words a value, as the file holds them.
struct RecordValues {
  RecordSummary record;
  std::vector<float> words;
};

// A long record drawn at a lower resolution: its values in runs of equal
// length, each run given by its values of least and greatest magnitude, in
// their order, with their abscissas.
struct RecordEnvelope {
  RecordSummary record;
  std::vector<float> x, re, im;  // im only for two ordinate words a value
};

struct Inspection {
  std::string title;
  std::vector<tool::ShownField> fields;
};

// A request for more than a call may read at once.
class TooLarge : public tool::Error {
 public:
  using tool::Error::Error;
};

// What the file list shows of a file.
struct FileSummary {
  int64_t records = 0;
  std::string problem;  // "the file is truncated at block N of M", or ""
};

class Library {
 public:
  // The number of records, and the file's damage where its header counts
  // more blocks than it holds (the records before the cut still read);
  // throws tool::Error with the sentence of a file that cannot be opened
  // or listed.
  FileSummary Summarise(const std::string& path);

  // The records of the file in number order; throws tool::Error with the
  // sentence of a file that cannot be opened or listed.
  std::vector<DirectoryRow> Directory(const std::string& path);

  // What the headers of `rows` say, in their order.  A header that cannot
  // be read gives its row a problem, and the others are read all the same.
  std::vector<RecordSummary> Describe(const std::string& path,
                                      std::span<const DirectoryRow> rows);

  // The values of the records numbered `numbers`, in that order; a record
  // that is missing or damaged throws tool::Error.  No more than
  // `most_words` words are read in all: a request for more throws
  // TooLarge before anything is read.
  std::vector<RecordValues> Read(const std::string& path,
                                 std::span<const int> numbers, int64_t most_words);

  // What the headers of the records numbered `numbers` say, in that order;
  // a record that is missing or whose header cannot be read throws.
  std::vector<RecordSummary> Find(const std::string& path, std::span<const int> numbers);

  // The envelope of record `number` in `runs` runs (for a record of more
  // values than that).  The record is read a part at a time, each part
  // under the lock on its own.
  RecordEnvelope Envelope(const std::string& path, int number, int runs);

  // The record's header fields, every one, as kvr show --all gives them.
  Inspection Inspect(const std::string& path, int number);

  // Writes the records numbered first to last as UFF data sets 58 to
  // `out` (created or replaced); returns "" or the converter's sentence.
  std::string ExportUff(const std::string& path, int first, int last,
                        const std::string& out);

 private:
  std::mutex lock_;
};

}  // namespace kvr::view

#endif  // KVR_TOOLS_KVR_VIEW_LIBRARY_H_
