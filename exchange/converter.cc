#include "exchange/converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>

#include <filesystem>
// Files move as bytes, and no program that the host starts inherits them.
#define O_CLOEXEC (O_BINARY | O_NOINHERIT)
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/mapping.h"
#include "exchange/sets.h"
#include "exchange/units.h"
#include "exchange/reader.h"
#include "exchange/writer.h"
#include "kvrh.h"
#include "kvrlib.h"

namespace kvr::uff {
namespace {

constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kUnitSlots = 100;
constexpr int kFirstUnit = 9001;
constexpr int kNewNumber = 2;  // kvrfuw: new record, number and version from the directory
constexpr int kBlockWords = KVRH_BLOCK_WORDS;
constexpr int kHeaderBlocks = KVRH_RECORD_HEADER_BLOCKS;
constexpr int kRowWords = KVRH_ENTRY_WORDS;
constexpr int kEntriesPerBlock = KVRH_ENTRIES_PER_BLOCK;
constexpr int kHdrRecordCount = KVRH_HDR_RECORD_COUNT;
constexpr int kHdrDirectoryBlocks = KVRH_HDR_DIRECTORY_BLOCKS;
constexpr int64_t kProgressBytes = 1 << 22;
constexpr size_t kFlushBytes = size_t{8} << 20;

// A unit number that no open file uses.
int FreeUnit() {
  for (int u = kFirstUnit;; ++u) {
    bool used = false;
    for (int s = 0; s < kUnitSlots; ++s) used = used || kvrlun[s] == u;
    if (!used) return u;
  }
}

// strerror's sentence in lower case, as part of a longer sentence.
std::string SystemError(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] + 32);
  return s;
}

// How grave a status is: a refusal of some data sets below one that
// touches the units of many, below an input that breaks off, below
// failures that stop the work.
int Rank(int status) {
  switch (status) {
    case KVRUFF_OK: return 0;
    case KVRUFF_REFUSED: return 1;
    case KVRUFF_UNITS_DIFFER: return 2;
    case KVRUFF_UNITS_REFUSED: return 3;
    default: return 3 + status;
  }
}

class Reporter {
 public:
  Reporter(const kvruff_options& o, kvruff_result& r) : o_(o), r_(r) {}
  void Send(int kind, const std::string& sentence) const {
    if (o_.message != nullptr) o_.message(o_.message_context, kind, sentence.c_str());
  }
  void Progress(int64_t done, int64_t total) const {
    if (o_.progress != nullptr) o_.progress(o_.progress_context, done, total);
  }
  // Keeps the gravest status and its sentence.
  void Status(int status, const std::string& sentence) {
    if (Rank(status) > Rank(status_)) {
      status_ = status;
      std::snprintf(r_.message, sizeof r_.message, "%s", sentence.c_str());
    }
  }
  int status() const { return status_; }

 private:
  const kvruff_options& o_;
  kvruff_result& r_;
  int status_ = KVRUFF_OK;
};

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A whole input file in memory, mapped read-only.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = SystemError(errno);
      return;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
      error_ = SystemError(errno);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      error_ = "it is not a regular file";
      return;
    }
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0) return;
#ifdef _WIN32
    // Read whole: a mapping would keep writers from changing the file's
    // length while it is converted.
    if (!ReadAll()) size_ = 0;
#else
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) {
      error_ = SystemError(errno);
      size_ = 0;
      return;
    }
    madvise(p, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(p);
#endif
  }
  ~MappedFile() {
#ifndef _WIN32
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
#endif
    if (fd_ >= 0) ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::string_view bytes() const { return {data_ == nullptr ? "" : data_, size_}; }

 private:
#ifdef _WIN32
  bool ReadAll() {
    try {
      copy_.resize(size_);
    } catch (const std::bad_alloc&) {
      error_ = "not enough memory to read it";
      return false;
    }
    for (size_t done = 0; done < size_;) {
      const size_t want = std::min<size_t>(size_ - done, size_t{1} << 30);
      const int n = ::read(fd_, copy_.data() + done, static_cast<unsigned>(want));
      if (n <= 0) {
        error_ = n < 0 ? SystemError(errno) : "it was shortened while read";
        return false;
      }
      done += static_cast<size_t>(n);
    }
    data_ = copy_.data();
    return true;
  }
  std::string copy_;
#endif
  int fd_ = -1;
  const char* data_ = nullptr;
  size_t size_ = 0;
  std::string error_;
};

std::string Where(const char* path, const Event& ev) {
  return std::string(path) + ": data set " + (ev.binary ? "58b" : "58") + " no. " +
         std::to_string(ev.ordinal) + " (byte offset " + std::to_string(ev.offset) + ")";
}

// The counts of one input file, reported once it is read.
struct FileCounts {
  Rounding rounding;
  int64_t rounded_sets = 0;
  int64_t formats_assumed = 0;
  ImportChanges changes;
  std::map<int64_t, int64_t> skipped;  // data sets passed over, by number
  int64_t unit_converted = 0;   // data sets converted to SI
  int64_t units_kept = 0;       // data sets kept in the file's units
  int64_t labels_kept = 0;      // axes whose unit labels kept their values
  Units164 last_units = SiUnits();  // the last system that governed a 58
};

void ReportImportChanges(const char* path, const FileCounts& c, Reporter& rep,
                         kvruff_result& r) {
  const std::string p = std::string(path) + ": ";
  if (c.rounding.values > 0) {
    rep.Send(KVRUFF_MESSAGE_CHANGED,
             p + Plural(c.rounding.values, "value", "values") + " of " +
                 Plural(c.rounded_sets, "data set", "data sets") +
                 " lost precision as float32 (largest relative change " +
                 Number(c.rounding.largest) + ")");
  }
  if (c.rounding.overflowed > 0) {
    rep.Send(KVRUFF_MESSAGE_CHANGED,
             p + Plural(c.rounding.overflowed, "value", "values") +
                 " beyond the float32 range became infinite");
  }
  const ImportChanges& k = c.changes;
  const struct {
    int64_t n;
    const char* one;
    const char* many;
    const char* what;
  } lines[] = {
      {k.function_types, "function type", "function types", " above 36 stored as 0"},
      {k.characteristics, "specific data type", "specific data types",
       " without a characteristic code (4, 7, 10, 14, above 36) stored as 0"},
      {k.texts_cut, "text", "texts", " cut to the length of their fields"},
      {k.labels_dropped, "axis text", "axis texts",
       " dropped: the denominator's label and the z axis's label and units have no field"},
      {k.write_dates, "ID line 3", "ID lines 3",
       " had their columns 61-80 replaced by the write date"},
  };
  for (const auto& l : lines) {
    if (l.n == 0) continue;
    rep.Send(KVRUFF_MESSAGE_CHANGED, p + Plural(l.n, l.one, l.many) + l.what);
    r.changed += l.n;
  }
  if (k.abscissas_added > 0) {
    rep.Send(KVRUFF_MESSAGE_NOTE,
             p + Plural(k.abscissas_added, "data set", "data sets") +
                 " of even spacing with an increment of 0 or less stored with "
                 "their abscissas (spacing code 0)");
  }
  if (c.unit_converted > 0) {
    rep.Send(KVRUFF_MESSAGE_NOTE, p + "converted from " + SystemDescription(c.last_units) +
                                      " to SI: " +
                                      Plural(c.unit_converted, "data set", "data sets"));
  }
  if (c.units_kept > 0) {
    rep.Send(KVRUFF_MESSAGE_NOTE, p + "kept in the file's units " +
                                      SystemDescription(c.last_units) + ": " +
                                      Plural(c.units_kept, "data set", "data sets"));
  }
  if (c.labels_kept > 0) {
    rep.Send(KVRUFF_MESSAGE_CHANGED,
             p + Plural(c.labels_kept, "axis", "axes") +
                 " kept their values as they are: their unit labels name other units than "
                 "the file's, which they are taken to be in");
  }
  if (!c.skipped.empty()) {
    // Every data set of the input is accounted for: those not converted
    // are named by their numbers (-1: no number could be read).
    int64_t all = 0;
    std::string which;
    for (const auto& [number, n] : c.skipped) {
      all += n;
      which += (which.empty() ? "" : ", ") + std::to_string(n) + " of data set " +
               (number < 0 ? std::string("without a number") : std::to_string(number));
    }
    rep.Send(KVRUFF_MESSAGE_NOTE,
             p + Plural(all, "data set", "data sets") + " of other numbers skipped: " + which);
  }
  if (c.formats_assumed > 0) {
    rep.Send(KVRUFF_MESSAGE_NOTE,
             p + Plural(c.formats_assumed, "data set", "data sets") +
                 " 58b without a floating-point format read as IEEE 754");
  }
}

class KvrUnit {
 public:
  KvrUnit(const char* path) : path_(path), unit_(FreeUnit()) {}
  ~KvrUnit() { Close(); }
  KvrUnit(const KvrUnit&) = delete;
  KvrUnit& operator=(const KvrUnit&) = delete;
  int OpenOrCreate() {
    int ftype = kFunctionFile, status = 0;
    kvropn(&ftype, &unit_, path_, &status);
    open_ = true;  // kvropn enters a new file even when its first writes failed
    return status == KVR_OPENED_FROM_DISK ? 0 : status;
  }
  int OpenExisting() {
    int ftype = kFunctionFile, status = 0;
    kvropo(&ftype, &unit_, path_, &status);
    open_ = status == 0;
    return status;
  }
  int Close() {
    if (!open_) return 0;
    open_ = false;
    int status = 0;
    kvrclo(&unit_, path_, &status);
    return status;
  }
  int unit() const { return unit_; }

 private:
  const char* path_;
  int unit_;
  bool open_ = false;
};

// What the statuses of opening and writing a function file say most often.
std::string LibrarySentence(const std::string& what, int status) {
  const char* why = nullptr;
  switch (status) {
    case KVR_OTHER_FILE_TYPE: why = "it is not a function file"; break;
    case KVR_NOT_KVR_HEADER: why = "it is not a KVR file"; break;
    case KVR_OLDER_SERIES: case KVR_OLDER_LEVEL: case KVR_NEWER_SERIES:
      why = "it was written by a version this one refuses";
      break;
    case KVR_PROTECTED: why = "it is protected against writing"; break;
    case KVR_OPEN_FOR_WRITING_ELSEWHERE: why = "another open of it holds it for writing"; break;
    case KVR_NO_FREE_SLOT: why = "no unit slot is free"; break;
    case KVR_RF_PAST_END: why = "it is shorter than its header says, or no KVR file"; break;
    default: break;
  }
  return what + ": " + (why ? std::string(why) + " (" : std::string("libkvrlib reported ")) +
         "status " + std::to_string(status) + (why ? ")" : "");
}

constexpr int kAttrTitle = KVRH_ATTR_TITLE;
constexpr int kAttrText = KVRH_ATTR_TEXT;
constexpr int kAttrShort1 = KVRH_ATTR_SHORT_TEXT_1;
constexpr int kAttrCreated = KVRH_ATTR_CREATED;
constexpr int kAttrShort2 = KVRH_ATTR_SHORT_TEXT_2;
constexpr int kAttrChanged = KVRH_ATTR_CHANGED;
constexpr int kAttrRecords = KVRH_ATTR_RECORDS;
constexpr int kTitleRoom = 80;
constexpr int kTextRoom = 1024;
constexpr int kShortRoom = 20;

std::string ReadAttribute(int unit, int code, int room) {
  std::vector<char> buf(static_cast<size_t>(room) + 1, ' ');
  int nch = 0, status = 0;
  kvrrfc(&code, &unit, &nch, buf.data(), room, &status);
  if (status != 0 || nch <= 0) return {};
  std::string t(buf.data(), static_cast<size_t>(std::min(nch, room)));
  std::replace(t.begin(), t.end(), '\0', ' ');
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The first bytes of text that fit room, never splitting a UTF-8
// character.
std::string Fitted(std::string_view text, size_t room) {
  if (text.size() <= room) return std::string(text);
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

// The output file, written a few megabytes at a time.
class Output {
 public:
  explicit Output(const char* path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = SystemError(errno);
  }
  ~Output() {
    if (fd_ >= 0) ::close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::string& buffer() { return buf_; }
  bool Flush(bool force) {
    if (!ok()) return false;
    if (!force && buf_.size() < kFlushBytes) return true;
    const char* p = buf_.data();
    size_t left = buf_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? SystemError(errno) : "nothing could be written";
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    buf_.clear();
    return true;
  }
  bool Close() {
    if (!Flush(true)) return false;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) error_ = SystemError(errno);
    return rc == 0;
  }

 private:
  int fd_ = -1;
  std::string buf_;
  std::string error_;
};

// Converts the data sets 58 that a units data set governs to SI as the
// reader reads them.
class UnitScaler : public Scaler {
 public:
  // The units to convert from; null converts nothing.
  void Govern(const Units164* units) {
    active_ = units != nullptr && !IsSi(*units);
    if (active_) units_ = *units;
  }
  bool Scale(DataSet58& d, std::string& reason, double& x, double& y) override {
    outcome = UnitOutcome{};
    if (!active_) return true;
    return PlanToSi(d, units_, outcome, x, y, reason);
  }
  UnitOutcome outcome;  // of the last data set

 private:
  bool active_ = false;
  Units164 units_;
};

// The KVR file's title and texts, and the units its records are in.
struct FileTexts {
  std::string title, text, short1, short2;
  std::optional<Units164> units;  // none: SI
  int64_t records = 0;
  bool changed = false;

  void Read(int unit) {
    title = ReadAttribute(unit, kAttrTitle, kTitleRoom);
    const std::string long_text = ReadAttribute(unit, kAttrText, kTextRoom);
    units = UnitsOfText(long_text);
    text = WithoutUnitsLine(long_text);
    short1 = ReadAttribute(unit, kAttrShort1, kShortRoom);
    short2 = ReadAttribute(unit, kAttrShort2, kShortRoom);
    int n = 1, code = kAttrRecords, value = 0, status = 0;
    kvrrfi(&n, &code, &unit, &value, &status);
    records = status == 0 ? value : 0;
  }
  // Stores what changed; the library's status, 0 when all went well.
  int Write(int unit) const {
    if (!changed) return 0;
    std::string long_text = text;
    if (units) long_text += (long_text.empty() ? "" : " ") + UnitsLine(*units);
    const struct {
      int code;
      std::string value;
    } attrs[] = {{kAttrTitle, Fitted(title, kTitleRoom)},
                 {kAttrText, long_text},
                 {kAttrShort1, Fitted(short1, kShortRoom)},
                 {kAttrShort2, Fitted(short2, kShortRoom)}};
    for (const auto& a : attrs) {
      int code = a.code, u = unit, len = static_cast<int>(a.value.size()), status = 0;
      kvrstc(&code, &u, a.value.c_str(), len, &status);
      if (status != 0) return status;
    }
    return 0;
  }
  // The header's fields where they hold something.
  void Take(const Header151& h) {
    auto take = [&](std::string& to, const std::string& utf8_or_latin1) {
      const std::string from = Latin1Text(utf8_or_latin1);
      if (!from.empty() && to != from) {
        to = from;
        changed = true;
      }
    };
    take(title, h.model_name);
    take(text, h.description);
    take(short1, h.db_app);
    std::string created = h.date_db_created;
    if (!h.time_db_created.empty()) created += (created.empty() ? "" : " ") + h.time_db_created;
    take(short2, created);
  }
};

}  // namespace

int ImportFiles(std::span<const char* const> uff_paths, const char* kvr_path,
                const kvruff_options& options, kvruff_result& r) {
  Reporter rep(options, r);
  // Every input is opened before the KVR file is touched: an import that
  // stopped at a mistyped name and is run again must not store the other
  // inputs' data sets twice.
  std::vector<std::unique_ptr<MappedFile>> files;
  std::vector<std::string> unreadable;
  for (const char* path : uff_paths) {
    files.push_back(std::make_unique<MappedFile>(path));
    if (!files.back()->ok()) {
      unreadable.push_back(std::string("cannot read ") + path + ": " + files.back()->error());
    }
  }
  if (unreadable.size() == 1) {
    rep.Status(KVRUFF_READ_FAILED, unreadable[0] + "; nothing was imported");
    return rep.status();
  }
  if (!unreadable.empty()) {
    for (const std::string& s : unreadable) rep.Send(KVRUFF_MESSAGE_REFUSED, s);
    rep.Status(KVRUFF_READ_FAILED, Plural(static_cast<int64_t>(unreadable.size()), "input",
                                          "inputs") +
                                       " cannot be read; nothing was imported");
    return rep.status();
  }
  kvrnci();
  KvrUnit kvr(kvr_path);
  int status = kvr.OpenOrCreate();
  if (status != 0) {
    r.kvr_status = status;
    rep.Status(KVRUFF_LIBRARY_FAILED,
               LibrarySentence(std::string("cannot open or create ") + kvr_path, status));
    return rep.status();
  }
  FileTexts texts;
  texts.Read(kvr.unit());
  const bool keep_units = options.keep_units != 0;
  std::unique_ptr<Output> others;
  int64_t kept_others = 0;
  if (options.others_path != nullptr) {
    others = std::make_unique<Output>(options.others_path);
    if (!others->ok()) {
      rep.Status(KVRUFF_WRITE_FAILED, std::string("cannot create ") + options.others_path +
                                          ": " + others->error());
      return rep.status();
    }
  }
  int64_t total = 0, done_before = 0;
  for (const char* p : uff_paths) {
    struct stat st;
    if (stat(p, &st) == 0) total += static_cast<int64_t>(st.st_size);
  }
  DataSet58 d;
  HeaderBlock header{}, text{};
  bool library_failed = false;
  for (size_t i = 0; i < uff_paths.size(); ++i) {
    const char* path = uff_paths[i];
    const MappedFile& file = *files[i];
    Reader reader(file.bytes());
    int64_t data_sets = 0;
    FileCounts counts;
    int64_t next_progress = kProgressBytes;
    // The units of the data sets 58 that follow; a file without 164 is SI.
    Units164 units = SiUnits();
    std::string units_refusal;  // why the 164 that governs was refused
    UnitScaler scaler;
    reader.set_scaler(&scaler);
    for (;;) {
      Event ev = reader.Next(d);
      if (ev.kind == EventKind::kEnd) break;
      ++data_sets;
      // What is not converted goes to the others' file as it stands.
      if (others && !ev.stops &&
          (ev.kind == EventKind::kSkipped || ev.kind == EventKind::kRefused)) {
        const std::string_view whole = file.bytes().substr(
            static_cast<size_t>(ev.offset), static_cast<size_t>(ev.end - ev.offset));
        others->buffer().append(whole);
        if (!whole.empty() && whole.back() != '\n') others->buffer() += '\n';
        ++kept_others;
        others->Flush(false);
      }
      const std::string at_offset = " (byte offset " + std::to_string(ev.offset) + ")";
      if (ev.kind == EventKind::kUnits) {
        units = reader.units();
        units_refusal.clear();
        scaler.Govern(keep_units ? nullptr : &units);
        continue;
      }
      if (ev.kind == EventKind::kHeader) {
        texts.Take(reader.header());
        continue;
      }
      if (ev.kind == EventKind::kRefused && ev.number == 164 && !ev.binary) {
        ++r.refused;
        units_refusal = "the units data set 164 at byte offset " + std::to_string(ev.offset) +
                        " that governs it was refused";
        scaler.Govern(nullptr);
        rep.Send(KVRUFF_MESSAGE_REFUSED, std::string(path) + ": data set 164" + at_offset +
                                             " refused: " + ev.reason +
                                             "; the data sets 58 it governs are refused with it");
        rep.Status(KVRUFF_UNITS_REFUSED, std::string(path) + ": a units data set 164 was refused (" +
                                             ev.reason + "), and the data sets 58 it governs");
        if (ev.stops) rep.Status(KVRUFF_DAMAGED, std::string(path) + " breaks off");
        continue;
      }
      if (ev.kind == EventKind::kRefused && ev.number == 151 && !ev.binary) {
        ++r.refused;
        rep.Send(KVRUFF_MESSAGE_REFUSED,
                 std::string(path) + ": data set 151" + at_offset + " refused: " + ev.reason);
        rep.Status(KVRUFF_REFUSED, "some data sets were refused");
        continue;
      }
      if (ev.kind == EventKind::kDataSet) {
        // The units of the data set against those of the KVR file.
        std::string why;
        const Units164 target = keep_units ? units : SiUnits();
        const Units164 held = texts.units.value_or(SiUnits());
        if (!units_refusal.empty()) {
          why = units_refusal;
        } else if (!SameSystem(target, held)) {
          if (texts.records == 0 && !texts.units && keep_units) {
            texts.units = target;
            texts.changed = true;
          } else {
            why = "its units, " + SystemDescription(target) +
                  ", are not those the records of " + kvr_path + " are in, " +
                  SystemDescription(held);
            rep.Status(KVRUFF_UNITS_DIFFER,
                       std::string("some data sets are in other units than the records of ") +
                           kvr_path + " (" + SystemDescription(held) + ")");
          }
        }
        const UnitOutcome outcome = scaler.outcome;
        if (!why.empty()) {
          ++r.refused;
          rep.Send(KVRUFF_MESSAGE_REFUSED, Where(path, ev) + " refused: " + why);
          if (!units_refusal.empty()) {
            rep.Status(KVRUFF_UNITS_REFUSED, "a units data set was refused, and the data "
                                             "sets it governs");
          }
          continue;
        }
        if (outcome.converted) ++counts.unit_converted;
        if (keep_units && !IsSi(units)) ++counts.units_kept;
        if (!IsSi(units)) counts.last_units = units;
        counts.labels_kept += outcome.labels_kept;
      }
      if (ev.kind == EventKind::kSkipped) {
        ++r.skipped;
        ++counts.skipped[ev.number];
      } else if (ev.kind == EventKind::kRefused) {
        ++r.refused;
        if (ev.number == 58) {
          rep.Send(KVRUFF_MESSAGE_REFUSED, Where(path, ev) + " refused: " + ev.reason);
        } else {
          rep.Send(KVRUFF_MESSAGE_REFUSED,
                   std::string(path) + ": data set " + std::to_string(ev.number) +
                       "b (byte offset " + std::to_string(ev.offset) +
                       ") cannot be skipped: " + ev.reason);
        }
        if (ev.stops) {
          rep.Status(KVRUFF_DAMAGED, std::string(path) +
                                         " breaks off: the data sets from byte offset " +
                                         std::to_string(ev.offset) + " on cannot be read");
        } else {
          rep.Status(KVRUFF_REFUSED, "some data sets were refused");
        }
      } else {
        std::string reason;
        if (!ToRecord(d, header, text, counts.changes, reason)) {
          ++r.refused;
          rep.Send(KVRUFF_MESSAGE_REFUSED, Where(path, ev) + " refused: " + reason);
          rep.Status(KVRUFF_REFUSED, "some data sets were refused");
          continue;
        }
        int unit = kvr.unit(), mode = kNewNumber, number = 0, key[5] = {0};
        int range[2] = {0, 0};
        kvrfuw(&unit, &mode, &number, key, range, header.data(), text.data(),
               d.words.data(), &status);
        if (status != 0 && (status <= KVR_FIELD_STATUS_BASE || status == KVR_BAD_ARGUMENT)) {
          ++r.refused;
          rep.Send(KVRUFF_MESSAGE_REFUSED,
                   Where(path, ev) + " refused: the record's header breaks a field rule "
                                     "(libkvrlib status " + std::to_string(status) + ")");
          rep.Status(KVRUFF_REFUSED, "some data sets were refused");
          continue;
        }
        if (status != 0) {
          r.kvr_status = status;
          rep.Status(KVRUFF_LIBRARY_FAILED,
                     LibrarySentence(Where(path, ev) + " cannot be written to " +
                                         kvr_path,
                                     status));
          library_failed = true;
          break;
        }
        ++r.converted;
        ++texts.records;
        for (const std::string& repair : ev.repairs) {
          rep.Send(KVRUFF_MESSAGE_NOTE, Where(path, ev) + " repaired: " + repair);
        }
        if (ev.rounding.values > 0) ++counts.rounded_sets;
        counts.rounding.Add(ev.rounding);
        if (ev.format_assumed) ++counts.formats_assumed;
      }
      if (reader.position() >= next_progress) {
        rep.Progress(done_before + reader.position(), total);
        next_progress = reader.position() + kProgressBytes;
      }
    }
    if (data_sets == 0 && !library_failed) {
      // A file without a single delimited data set is no UFF file (a KVR
      // file or a text named by mistake); saying nothing would read as
      // success.
      const std::string_view b = file.bytes();
      const bool cr_only = b.find('\r') != b.npos && b.find('\n') == b.npos;
      const std::string s =
          std::string(path) + " holds no UFF data set" +
          (cr_only ? " (its lines end in CR alone; UFF lines end in LF or CR LF)"
                   : " (no line -1 opens one)");
      rep.Status(KVRUFF_DAMAGED, s);
    }
    done_before += static_cast<int64_t>(file.bytes().size());
    rep.Progress(done_before, total);
    ReportImportChanges(path, counts, rep, r);
    r.rounded += counts.rounding.values;
    r.rounded_sets += counts.rounded_sets;
    r.overflowed += counts.rounding.overflowed;
    r.largest_change = std::max(r.largest_change, counts.rounding.largest);
    if (library_failed) break;
  }
  if (others) {
    if (!others->Close()) {
      rep.Status(KVRUFF_WRITE_FAILED, std::string("cannot write ") + options.others_path +
                                          ": " + others->error());
    } else {
      rep.Send(KVRUFF_MESSAGE_NOTE, std::string(options.others_path) + ": " +
                                        Plural(kept_others, "data set", "data sets") +
                                        " not converted kept as they are");
    }
  }
  if (!library_failed) {
    status = texts.Write(kvr.unit());
    if (status != 0) {
      r.kvr_status = status;
      rep.Status(KVRUFF_LIBRARY_FAILED,
                 LibrarySentence(std::string("cannot store the title and texts of ") + kvr_path,
                                 status));
    }
  }
  status = kvr.Close();
  if (status != 0 && !library_failed) {
    r.kvr_status = status;
    rep.Status(KVRUFF_LIBRARY_FAILED,
               LibrarySentence(std::string("cannot close ") + kvr_path, status));
  }
  return rep.status();
}

namespace {


// The data sets of a file that an import kept, sorted by where an export
// puts them, each its bytes as the file holds them.
struct KeptSets {
  std::vector<std::string> geometry, qualifiers, rest;

  void Take(std::string_view bytes) {
    Reader reader(bytes);
    DataSet58 d;
    for (;;) {
      const Event ev = reader.Next(d);
      if (ev.kind == EventKind::kEnd) break;
      if (ev.stops || ev.end <= ev.offset) continue;
      std::string whole(bytes.substr(static_cast<size_t>(ev.offset),
                                     static_cast<size_t>(ev.end - ev.offset)));
      if (whole.back() != '\n') whole += '\n';
      // The export writes its own header and units.
      if (ev.kind == EventKind::kHeader || ev.kind == EventKind::kUnits) continue;
      switch (ev.number) {
        case 15: case 18: case 82: case 2411: case 2412: case 2420:
          geometry.push_back(std::move(whole));
          break;
        case 1858:
          qualifiers.push_back(std::move(whole));
          break;
        default:
          rest.push_back(std::move(whole));
      }
    }
  }
};

// A KVR date text ("03-JAN-27   20:25:46") as the date and time of a data
// set 151.
void SplitDate(const std::string& text, std::string& date, std::string& time) {
  const size_t first_end = text.find(' ');
  date = text.substr(0, first_end);
  const size_t last = text.find_last_of(' ');
  time = first_end == std::string::npos || last == std::string::npos ? "" : text.substr(last + 1);
}

// The data set 151 of an export: the file's title, text and short texts,
// its dates, and this library as the program that wrote the file.
Header151 HeaderOf(const FileTexts& t, int unit) {
  Header151 h;
  h.model_name = t.title;
  h.description = t.text;
  h.db_app = t.short1.empty() ? "libkvrlib" : t.short1;
  if (!t.short2.empty()) {
    SplitDate(t.short2, h.date_db_created, h.time_db_created);
  } else {
    SplitDate(ReadAttribute(unit, kAttrCreated, kShortRoom), h.date_db_created,
              h.time_db_created);
  }
  SplitDate(ReadAttribute(unit, kAttrChanged, kShortRoom), h.date_db_saved, h.time_db_saved);
  h.program = "libkvrlib " + std::to_string(Xipver[0]) + "." + std::to_string(Xipver[1]) + "." +
              std::to_string(Xipver[2]);
  // The date of writing in the C locale's month names, whatever the
  // user's locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d-%s-%02d", tm.tm_mday, kMonths[tm.tm_mon % 12],
                tm.tm_year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  h.date_file_written = date;
  h.time_file_written = time;
  return h;
}

}  // namespace

int ExportFile(const char* kvr_path, const char* uff_path,
               const kvruff_options& options, kvruff_result& r) {
  Reporter rep(options, r);
  kvrnci();
  struct stat st;
  if (stat(kvr_path, &st) != 0) {
    rep.Status(KVRUFF_READ_FAILED, std::string("cannot open ") + kvr_path + ": " +
                                       SystemError(errno));
    return rep.status();
  }
  // Creating the output truncates it: when it is the input itself (the
  // same name, or a link to it) that would destroy the records to export.
#ifdef _WIN32
  // Windows gives no file numbers through stat; the system compares the
  // two files instead.
  const auto utf8 = [](const char* s) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s)));
  };
  std::error_code same_error;
  if (std::filesystem::equivalent(utf8(uff_path), utf8(kvr_path), same_error)) {
#else
  struct stat out_st;
  if (stat(uff_path, &out_st) == 0 && out_st.st_dev == st.st_dev &&
      out_st.st_ino == st.st_ino) {
#endif
    rep.Status(KVRUFF_BAD_ARGUMENT, std::string(uff_path) + " is the KVR file " + kvr_path +
                                        " itself; nothing was written");
    return rep.status();
  }
  KvrUnit kvr(kvr_path);
  int status = kvr.OpenExisting();
  if (status != 0) {
    r.kvr_status = status;
    rep.Status(KVRUFF_LIBRARY_FAILED,
               LibrarySentence(std::string("cannot open the function file ") + kvr_path,
                               status));
    return rep.status();
  }
  int unit = kvr.unit(), block = 1, words = kBlockWords;
  HeaderBlock file_header{};
  rdblk(&unit, &block, &words, file_header.data(), &status);
  if (status != 0) {
    r.kvr_status = status;
    rep.Status(KVRUFF_LIBRARY_FAILED,
               LibrarySentence(std::string("cannot read the header of ") + kvr_path, status));
    return rep.status();
  }
  // kvrdir lists no more rows than the header counts and the directory
  // blocks hold; the open refused a header counting more blocks than the
  // file has, so this stays within the file's size.
  int64_t rows = std::min<int64_t>(file_header[kHdrRecordCount - 1],
                                   int64_t{kEntriesPerBlock} *
                                       file_header[kHdrDirectoryBlocks - 1]);
  int range[2] = {options.first_record, options.last_record};
  if (range[0] > 0) rows = std::min<int64_t>(rows, int64_t{range[1]} - range[0] + 1);
  rows = std::max<int64_t>(rows, 1);
  std::vector<int> list(static_cast<size_t>(rows * kRowWords), 0);
  int ftype = kFunctionFile, count = 0, entry_words = 0;
  kvrdir(&ftype, &unit, range, &count, &entry_words, list.data(), &status);
  if (status != 0) {
    r.kvr_status = status;
    rep.Status(KVRUFF_LIBRARY_FAILED,
               LibrarySentence(std::string("cannot list the records of ") + kvr_path,
                               status));
    return rep.status();
  }
  count = static_cast<int>(std::clamp<int64_t>(count, 0, rows));
  if (count == 0 && range[0] > 0) {
    // A range that names no record is most likely a mistyped one: an empty
    // output would pass for a successful export.
    rep.Status(KVRUFF_REFUSED, std::string("no record of ") + kvr_path + " is numbered " +
                                   std::to_string(range[0]) + " to " +
                                   std::to_string(range[1]) + "; nothing was written");
    return rep.status();
  }
  // The data sets to write around the functions, read (and copied) before
  // the output is created, which may replace that very file.
  KeptSets kept;
  if (options.with_path != nullptr) {
    MappedFile with(options.with_path);
    if (!with.ok()) {
      rep.Status(KVRUFF_READ_FAILED,
                 std::string("cannot read ") + options.with_path + ": " + with.error());
      return rep.status();
    }
    kept.Take(with.bytes());
  }
  Output out(uff_path);
  if (!out.ok()) {
    rep.Status(KVRUFF_WRITE_FAILED,
               std::string("cannot create ") + uff_path + ": " + out.error());
    return rep.status();
  }
  // The file's header and units before its functions.
  FileTexts texts;
  texts.Read(unit);
  AppendHeader(HeaderOf(texts, unit), out.buffer());
  AppendUnits(texts.units.value_or(SiUnits()), out.buffer());
  for (const std::string& g : kept.geometry) out.buffer() += g;
  size_t next_qualifier = 0;
  const NumberForm form =
      options.form == KVRUFF_ASCII_DOUBLE ? NumberForm::kDouble : NumberForm::kSingle;
  const Form layout = options.form == KVRUFF_BINARY ? Form::kBinary : Form::kAscii;
  ExportChanges changes;
  DataSet58 d;
  HeaderBlock h{}, t{};
  for (int i = 0; i < count; ++i) {
    const int* row = &list[static_cast<size_t>(i) * kRowWords];
    const int number = row[0], first_block = row[1], block_count = row[2];
    const std::string what = std::string(kvr_path) + ": record " + std::to_string(number);
    int first = first_block;
    kvrfuh(&unit, &first, h.data(), t.data(), &status);
    if (status != 0) {
      r.kvr_status = status;
      rep.Status(KVRUFF_LIBRARY_FAILED,
                 LibrarySentence("cannot read the header of " + what, status));
      break;
    }
    std::string reason;
    const int64_t element_words = WordsOf(h);
    const int64_t room = (int64_t{block_count} - kHeaderBlocks) * kBlockWords;
    if (!FromRecord(h, t, form, d, changes, reason) ||
        (element_words > room && (reason = "its header counts more values than its "
                                           "blocks hold: the record is damaged",
                                  true))) {
      ++r.refused;
      rep.Send(KVRUFF_MESSAGE_REFUSED, what + " refused: " + reason);
      rep.Status(KVRUFF_REFUSED, "some records were refused");
      continue;
    }
    d.words.resize(static_cast<size_t>(element_words));
    int vr[2] = {0, 0};
    kvrfuv(&unit, &first, vr, d.words.data(), &status);
    if (status != 0) {
      r.kvr_status = status;
      rep.Status(KVRUFF_LIBRARY_FAILED,
                 LibrarySentence("cannot read the values of " + what, status));
      break;
    }
    Rounding rounding;
    const size_t before = out.buffer().size();
    if (next_qualifier < kept.qualifiers.size()) out.buffer() += kept.qualifiers[next_qualifier];
    if (!AppendDataSet(d, layout, out.buffer(), rounding, reason)) {
      out.buffer().resize(before);
      ++r.refused;
      rep.Send(KVRUFF_MESSAGE_REFUSED, what + " refused: " + reason);
      rep.Status(KVRUFF_REFUSED, "some records were refused");
      continue;
    }
    ++r.converted;
    if (next_qualifier < kept.qualifiers.size()) ++next_qualifier;
    r.rounded += rounding.values;
    r.overflowed += rounding.overflowed;
    if (rounding.values > 0) ++r.rounded_sets;
    r.largest_change = std::max(r.largest_change, rounding.largest);
    if (!out.Flush(false)) break;
    rep.Progress(i + 1, count);
  }
  for (; next_qualifier < kept.qualifiers.size(); ++next_qualifier) {
    out.buffer() += kept.qualifiers[next_qualifier];
  }
  for (const std::string& rest : kept.rest) out.buffer() += rest;
  if (!out.Close()) {
    rep.Status(KVRUFF_WRITE_FAILED, std::string("cannot write ") + uff_path + ": " + out.error());
  }
  const std::string p = std::string(uff_path) + ": ";
  if (r.rounded > 0) {
    rep.Send(KVRUFF_MESSAGE_CHANGED,
             p + Plural(r.rounded, "number", "numbers") + " of " +
                 Plural(r.rounded_sets, "record", "records") +
                 " written with 6 digits read back as other float32 values "
                 "(largest relative change " + Number(r.largest_change) + ")");
  }
  if (changes.directions > 0) {
    rep.Send(KVRUFF_MESSAGE_CHANGED,
             p + Plural(changes.directions, "direction label", "direction labels") +
                 " without a UFF code written as 0");
  }
  if (changes.texts_cut > 0) {
    rep.Send(KVRUFF_MESSAGE_CHANGED,
             p + Plural(changes.texts_cut, "response entity name", "response entity names") +
                 " cut to 10 characters");
  }
  r.changed += changes.directions + changes.texts_cut;
  return rep.status();
}

}  // namespace kvr::uff
