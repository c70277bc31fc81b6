// Reading the data sets 58 and 58b of a UFF file held in memory.  The
// reader walks the file once, data set by data set; it reads fields by
// column, never searches for a delimiter inside binary values (it skips
// them by their byte count), checks every count against the bytes that
// follow before it allocates, and never reads outside the bytes it was
// given, whatever they hold.
#ifndef KVR_EXCHANGE_READER_H_
#define KVR_EXCHANGE_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/dataset.h"
#include "exchange/sets.h"

namespace kvr::uff {

// Values whose float32 form says something else than the file does.
struct Rounding {
  int64_t values = 0;      // changed by more than the file's own precision
  double largest = 0;      // the largest relative change among them
  int64_t overflowed = 0;  // finite in the file, infinite as float32
  void Add(const Rounding& o) {
    values += o.values;
    overflowed += o.overflowed;
    if (o.largest > largest) largest = o.largest;
  }
};

enum class EventKind {
  kDataSet,  // a data set 58 or 58b was read into the caller's DataSet58
  kHeader,   // a data set 151 was read: Reader::header() holds it
  kUnits,    // a data set 164 was read: Reader::units() holds it
  kSkipped,  // a data set of another number was passed over
  kRefused,  // a data set 58 that no function record can hold, or damaged
  kEnd,      // no more data sets
};

struct Event {
  EventKind kind = EventKind::kEnd;
  int64_t ordinal = 0;  // the how-manieth data set 58 of the file (from 1)
  int64_t offset = 0;   // byte offset of its opening delimiter line
  int64_t end = 0;      // byte offset just past it (its closing delimiter
                        // line, or where the next data set opens)
  int64_t number = 0;   // the data set number (58 for kDataSet, kRefused)
  bool binary = false;  // 58b
  // kRefused: why, as a sentence fragment ("its response direction 7 lies
  // outside -6 to 6").
  std::string reason;
  // kRefused: the rest of the file cannot be found (a truncated file, a
  // byte count past its end); the next event is kEnd.
  bool stops = false;
  // kDataSet: values changed by the float32 form.
  Rounding rounding;
  // kDataSet: a 58b format field of 0 or blanks, taken as IEEE 754.
  bool format_assumed = false;
  // kDataSet: the writers' faults that were read as their writers meant,
  // each a sentence fragment ("its byte count 80 does not fit ...", "a
  // line end between its binary values and its closing delimiter passed
  // over", delimiters padded or of the other line end, blank lines
  // before it).
  std::vector<std::string> repairs;
};

// Told of each data set 58 once its records 1 to 11 are read, before its
// values: it may change their fields (units, labels, record 7's reals) and
// gives the factors that the abscissas (x) and the ordinate values (y) are
// multiplied by as they are read, before they are rounded to float32.
class Scaler {
 public:
  virtual ~Scaler() = default;
  // False refuses the data set, reason saying why.
  virtual bool Scale(DataSet58& d, std::string& reason, double& x, double& y) = 0;
};

class Reader {
 public:
  // A UTF-8 byte order mark before the first line, as editors of some
  // systems write one, is passed over; offsets still count it.
  explicit Reader(std::string_view bytes)
      : bytes_(bytes), pos_(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0) {
    // The line end of the first line is the file's.
    const size_t nl = bytes_.find('\n', pos_);
    crlf_file_ = nl != std::string_view::npos && nl > 0 && bytes_[nl - 1] == '\r';
  }

  // The next data set.  For kDataSet, out holds it; otherwise out is left
  // in an unspecified state.
  Event Next(DataSet58& out);

  // A scaler for the data sets that follow (null: none); not owned.
  void set_scaler(Scaler* scaler) { scaler_ = scaler; }

  // The last data set 151 or 164 read (kHeader, kUnits).
  const Header151& header() const { return header_; }
  const Units164& units() const { return units_; }

  // Bytes of the file passed so far.
  int64_t position() const { return static_cast<int64_t>(pos_); }

 private:
  bool NextLine(std::string_view& line, size_t* start = nullptr);
  bool SkipToDelimiter();
  // After binary values that their count did not end at a delimiter: the
  // next delimiter line closes the data set, or, when a line other than a
  // delimiter follows it, opens the next one (the reader then stands
  // before it), so that a miscounted data set takes no other with it.
  bool SkipToEndOfUnknownLength();
  bool ReadHeaderRecords(DataSet58& out, Event& ev);
  void ReadAsciiValues(DataSet58& out, Event& ev);
  void ReadSmallSet(Event& ev);
  bool Scaled(DataSet58& out, Event& ev);
  void ReadBinary(DataSet58& out, Event& ev, std::string_view id_line);
  void SkipBinary(Event& ev, std::string_view id_line);
  bool AtClosingDelimiter(Event* ev = nullptr);
  void NoteDelimiter(std::string_view line, size_t start, Event& ev, const char* which);
  bool ClosingDelimiterAt(size_t at) const;

  std::string_view bytes_;
  size_t pos_;
  int64_t ordinal_ = 0;
  bool done_ = false;
  bool closed_early_ = false;  // the header lines met a closing delimiter
  Header151 header_;
  Units164 units_;
  Scaler* scaler_ = nullptr;
  double sx_ = 1, sy_ = 1;  // the scaler's factors for the data set at hand
  bool crlf_file_ = false;  // the file's lines end in CR LF
  int64_t skipped_before_ = 0;  // data sets of other numbers so far
};

// Columns first to last (from 1) of a line, counted in characters: the
// bytes of a line that is valid UTF-8 with non-ASCII characters are
// grouped into its characters, any other line counts one byte a column.
// Columns past the line's end are empty.
std::string_view Columns(std::string_view line, int first, int last);

// Reads the numbers of record 12 from the lines of block (the bytes after
// record 11) up to the closing delimiter line, by the columns of the
// ordinate type and spacing, into out[0..capacity) as doubles; found says
// how many, consumed the bytes up to and with the delimiter line.  False
// with a reason for a field that holds no number, more numbers than
// capacity, or no delimiter.
bool ReadNumbers(std::string_view block, int64_t ordinate_type, bool even, double* out,
                 int64_t capacity, int64_t& found, int64_t& consumed, std::string& reason);

// True for a delimiter line: -1 right-justified in columns 1 to 6, blanks
// after it allowed.
bool IsDelimiter(std::string_view line);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_READER_H_
