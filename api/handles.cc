// Files and records through handles, for C hosts: each call checks its
// handle and capacities, then works on the library's typed routines.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/guard.h"
#include "api/truncated_view.h"
#include "format/words.h"
#include "directory/diracc.h"
#include "directory/dir_format.h"
#include "directory/locate.h"
#include "directory/lookup.h"
#include "host/record_files.h"
#include "kvrh.h"
#include "records/layout.h"
#include "records/record_io.h"
#include "file/open_close.h"
#include "state/state.h"
#include "state/status.h"
#include "text/coord_text.h"

static_assert(sizeof(int32_t) == sizeof(int), "header words are ints");

struct kvrh_file {
  int unit;
  std::string path;
  bool writable;
  // Of a file opened for reading: what it holds when it is cut short.
  kvr::api::TruncatedView view;
};

namespace kvr::api {
namespace {

constexpr int kFunctionFile = 1;
constexpr int kWriteNewVersion = 2;  // key from the header, next version
// Units of handles start far above the small numbers hosts choose.
constexpr int kFirstHandleUnit = 1 << 30;
constexpr int kUnitTries = 1000;
constexpr int kCoordinateChars = 20;
constexpr size_t kHeaderWords = KVRH_HEADER_WORDS;

// The handles that are open.  A handle is looked up here before it is
// used, so that a stale or foreign pointer is reported, never followed.
std::vector<kvrh_file*>& OpenHandles() {
  static std::vector<kvrh_file*> handles;
  return handles;
}

bool IsOpen(const kvrh_file* f) {
  const auto& h = OpenHandles();
  return f != nullptr && std::find(h.begin(), h.end(), f) != h.end();
}

bool UnitTaken(int unit) {
  if (SlotOf(unit) != 0) return true;
  for (const kvrh_file* f : OpenHandles()) {
    if (f->unit == unit) return true;
  }
  return false;
}

int NextFreeUnit(int after) {
  for (int u = std::max(after, kFirstHandleUnit - 1) + 1; u < INT_MAX; ++u) {
    if (!UnitTaken(u)) return u;
  }
  return 0;
}

enum class Mode { kRead, kReadWrite, kCreate, kAppend, kBad };

Mode ModeOf(std::string_view m) {
  if (m == "r") return Mode::kRead;
  if (m == "r+") return Mode::kReadWrite;
  if (m == "x") return Mode::kCreate;
  if (m == "a") return Mode::kAppend;
  return Mode::kBad;
}

constexpr int kRetry = INT_MIN;

// The open statuses that carry a record file service result, as this
// header names them; kRetry for one to retry with another unit.
int OpenStatus(int status) {
  if (status <= kOk) return status;
  switch (status - kOpenStatusOffset) {
    case host::kRfNoSuchFile:
      return KVRH_NO_SUCH_FILE;
    case host::kRfExists:
      return KVRH_EXISTS;
    case host::kRfNoAccess:
      return KVRH_NO_ACCESS;
    case host::kRfUnitInUse:
      return kRetry;
    default:
      return status;
  }
}

// True when a file of that name exists, as the record file service sees it.
bool Exists(int unit, const char* path) {
  const int st = recfile_open(unit, path, host::kAccessReadWriteOrRead,
                              kBlockWords);
  if (st == host::kRfOk) recfile_close(unit);
  return st != host::kRfNoSuchFile;
}

// Opens the existing file path under unit; for writing, refused when the
// file can only be read or another writer holds it.
int OpenExisting(int unit, const char* path, bool for_writing) {
  int ftype = kFunctionFile;
  const int st = OpenExistingFile(ftype, unit, path);
  // The file exists: its first block is missing.
  if (st == host::kRfPastEnd) return KVRH_SHORT_FILE;
  if (st != kOk || !for_writing) return st;
  if (ftype < 0) {
    CloseFile(unit);
    return KVRH_NO_ACCESS;
  }
  const int locked = recfile_lock(unit, host::kLockWriting);
  if (locked != host::kRfOk) {
    CloseFile(unit);
    return locked + kOpenStatusOffset;
  }
  return kOk;
}

// Opens path under unit as the mode asks.
int OpenUnit(Mode mode, int unit, const char* path, bool* writable) {
  *writable = mode != Mode::kRead;
  if (mode == Mode::kCreate || (mode == Mode::kAppend && !Exists(unit, path))) {
    const int st = CreateNewFile(kFunctionFile, unit, path);
    // A file of that name that appeared meanwhile is opened after all.
    if (mode == Mode::kAppend && OpenStatus(st) == KVRH_EXISTS)
      return OpenExisting(unit, path, true);
    return st;
  }
  if (!Exists(unit, path)) return KVRH_NO_SUCH_FILE;
  return OpenExisting(unit, path, mode != Mode::kRead);
}

int Open(const char* path, const char* mode_text, kvrh_file** out) {
  if (out == nullptr) return KVRH_NULL_ARGUMENT;
  *out = nullptr;
  if (path == nullptr || mode_text == nullptr) return KVRH_NULL_ARGUMENT;
  const Mode mode = ModeOf(mode_text);
  if (mode == Mode::kBad) return KVRH_BAD_MODE;
  InitialiseLibrary();
  // Everything that may fail to allocate is had before the file is opened,
  // so that an open file always gets its handle.
  auto handle = std::make_unique<kvrh_file>(kvrh_file{0, path, false, {}});
  auto& handles = OpenHandles();
  handles.reserve(handles.size() + 1);
  int unit = 0;
  for (int tries = 0; tries < kUnitTries; ++tries) {
    unit = NextFreeUnit(unit);
    if (unit == 0) break;
    bool writable = false;
    const int st = OpenStatus(OpenUnit(mode, unit, path, &writable));
    if (st == kRetry) continue;  // the unit names a file of another host
    if (st != kOk) return st;
    handle->unit = unit;
    handle->writable = writable;
    // A file cut short is served as far as it reaches, to readers only: a
    // write would extend a directory whose chain is lost.
    if (!writable && ViewOf(unit, handle->view) != kOk)
      handle->view = TruncatedView{};
    handles.push_back(handle.get());
    *out = handle.release();
    return KVRH_OK;
  }
  return KVRH_NO_UNIT;
}

int Close(kvrh_file* f) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  auto& h = OpenHandles();
  h.erase(std::find(h.begin(), h.end(), f));
  const int st = CloseFile(f->unit);
  delete f;
  return st;
}

void CopyCoordinate(const int* words, char* out, size_t cap) {
  int coord[2] = {words[0], words[1]};
  char text[kCoordinateChars + 1] = {};
  std::string_view s;
  if (CoordinateToText(coord, text, kCoordinateChars) == kOk) {
    s = std::string_view(text, kCoordinateChars);
    const size_t end = s.find_last_not_of(std::string_view(" \0", 2));
    s = end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
  }
  const size_t n = std::min(s.size(), cap - 1);
  if (n > 0) std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

kvrh_entry EntryOf(const int* row) {
  kvrh_entry e{};
  e.number = W(row, kEntryRecordNumber);
  e.first_block = W(row, kEntryFirstBlock);
  e.block_count = W(row, kEntryBlockCount);
  e.version = W(row, kEntryVersion);
  CopyCoordinate(row + (kEntryNode1 - 1), e.response, sizeof e.response);
  CopyCoordinate(row + (kEntryNode2 - 1), e.reference, sizeof e.reference);
  return e;
}

// The rows of the listing (kEntryWords words each) into rows, and their
// number into *count; with a truncated file's view, the rows it serves.
int ListRows(kvrh_file* f, std::vector<int>& rows, size_t* count) {
  *count = 0;
  if (f->view.truncated) {
    rows = f->view.rows;
    *count = f->view.served();
    return KVRH_OK;
  }
  int records = 0, blocks = 0;
  int st = DirectorySize(kFunctionFile, f->unit, records, blocks);
  if (st != kOk) return st;
  // The listing writes no more rows than the header counts and the
  // directory blocks hold, and never more than made room for; the open
  // refused a directory larger than the file, so the list stays within the
  // file's size.
  const int64_t room = std::clamp<int64_t>(
      std::min<int64_t>(records, int64_t{kEntriesPerBlock} * blocks), 0,
      INT_MAX / kRowWords);
  if (room == 0) return KVRH_OK;
  rows.assign(static_cast<size_t>(room * kRowWords), 0);
  const int range[2] = {0, 0};
  int listed = 0, entry_words = 0;
  // A writer elsewhere may add records after the size was read: the list
  // is never written past its rows.
  st = ListDirectory(kFunctionFile, f->unit, range, listed, entry_words,
                     rows.data(), room);
  if (st != kOk) return st;
  *count = static_cast<size_t>(std::clamp<int64_t>(listed, 0, room));
  return KVRH_OK;
}

int List(kvrh_file* f, kvrh_entry* entries, size_t capacity, size_t* count) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (count == nullptr || (entries == nullptr && capacity > 0))
    return KVRH_NULL_ARGUMENT;
  std::vector<int> rows;
  const int st = ListRows(f, rows, count);
  if (st != KVRH_OK) return st;
  for (size_t i = 0; i < std::min(*count, capacity); ++i)
    entries[i] = EntryOf(&rows[i * kRowWords]);
  return *count > capacity ? KVRH_TOO_SMALL : KVRH_OK;
}

int ListEntries(kvrh_file* f, int32_t* words, size_t capacity, size_t* count) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (count == nullptr || (words == nullptr && capacity > 0))
    return KVRH_NULL_ARGUMENT;
  std::vector<int> rows;
  const int st = ListRows(f, rows, count);
  if (st != KVRH_OK) return st;
  const size_t n = std::min(*count, capacity);
  if (n > 0) std::copy_n(rows.data(), n * kRowWords, words);
  return *count > capacity ? KVRH_TOO_SMALL : KVRH_OK;
}

int Info(kvrh_file* f, kvrh_file_info* info) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (info == nullptr) return KVRH_NULL_ARGUMENT;
  *info = kvrh_file_info{};
  if (f->view.truncated) {
    info->records = static_cast<int64_t>(f->view.served());
    info->unreadable = f->view.unreadable();
    info->blocks = f->view.blocks;
    info->last_block = f->view.last_block;
    info->truncated = 1;
    return KVRH_OK;
  }
  TruncatedView sizes;
  int st = ViewOf(f->unit, sizes);
  if (st != kOk) return st;
  int records = 0, blocks = 0;
  st = DirectorySize(kFunctionFile, f->unit, records, blocks);
  if (st != kOk) return st;
  info->records = std::max(records, 0);
  info->blocks = sizes.blocks;
  info->last_block = sizes.last_block;
  info->truncated = sizes.truncated ? 1 : 0;
  return KVRH_OK;
}

int ListRange(kvrh_file* f, int32_t first, int32_t last, kvrh_entry* entries,
              size_t capacity, size_t* count) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (count == nullptr || (entries == nullptr && capacity > 0))
    return KVRH_NULL_ARGUMENT;
  *count = 0;
  if (first < 1 || last < first) return KVRH_UNKNOWN_CODE;
  const int64_t width = int64_t{last} - first + 1;
  if (f->view.truncated) {
    const std::vector<int>& rows = f->view.rows;
    size_t n = 0;
    for (size_t i = 0; i < f->view.served(); ++i) {
      const int number = rows[i * kEntryWords];
      if (number < first || number > last) continue;
      if (n < capacity) entries[n] = EntryOf(&rows[i * kEntryWords]);
      ++n;
    }
    *count = n;
    return n > capacity ? KVRH_TOO_SMALL : KVRH_OK;
  }
  int records = 0, blocks = 0;
  int st = DirectorySize(kFunctionFile, f->unit, records, blocks);
  if (st != kOk) return st;
  // The listing takes no more rows than the range is wide, the header
  // counts and the directory blocks hold.
  const int64_t rows = std::min<int64_t>(
      {width, std::max(records, 0), int64_t{kEntriesPerBlock} * std::max(blocks, 0)});
  if (rows == 0) return KVRH_OK;
  std::vector<int> list(static_cast<size_t>(rows * kRowWords));
  const int range[2] = {first, last};
  int listed = 0, entry_words = 0;
  st = ListDirectory(kFunctionFile, f->unit, range, listed, entry_words,
                     list.data(), rows);
  if (st != kOk) return st;
  const size_t n = static_cast<size_t>(std::clamp<int64_t>(listed, 0, rows));
  for (size_t i = 0; i < std::min(n, capacity); ++i)
    entries[i] = EntryOf(&list[i * kRowWords]);
  *count = n;
  return n > capacity ? KVRH_TOO_SMALL : KVRH_OK;
}

// Reads a coordinate text into (node, label); false when it is none.
bool ParseCoordinate(const char* text, int* coord) {
  std::string_view s(text);
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  if (s.size() > kCoordinateChars) return false;
  char buf[kCoordinateChars + 1] = {};
  std::memcpy(buf, s.data(), s.size());
  TextToCoordinate(buf, static_cast<int>(s.size()), coord);
  if (coord[0] < 0) return false;
  // Accepted when it reads back as the text given, up to the case of the
  // label's letters (a node 0 is written without its digit).
  char back[24];
  CopyCoordinate(coord, back, sizeof back);
  const std::string_view label = std::string_view(back).substr(
      std::string_view(back).find_first_not_of("0123456789") ==
              std::string_view::npos
          ? std::strlen(back)
          : std::string_view(back).find_first_not_of("0123456789"));
  const std::string expected = std::to_string(coord[0]) + std::string(label);
  if (expected.size() != s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != expected[i])
      return false;
  }
  return true;
}

int FirstBlock(kvrh_file* f, int32_t record, int* first_block) {
  if (f->view.truncated) {
    const int* row = RowOf(f->view, record);
    *first_block = row != nullptr ? W(row, kEntryFirstBlock) : 0;
    return row != nullptr ? kOk : kNoRecord;
  }
  int number = record, key[kKeyWords] = {}, location[2] = {};
  const int st = LookupRecord(kFunctionFile, f->unit, kLookupByNumber, number,
                              key, location);
  *first_block = location[0];
  return st;
}

// The record of key (coordinates and version: an exact one, -1 the
// highest, -2 the lowest) among the records a truncated file still holds.
int FindInView(const TruncatedView& view, const int* key, int32_t* record) {
  const int version = key[kKeyVersion - 1];
  const int* found = nullptr;
  for (size_t i = 0; i < view.served(); ++i) {
    const int* row = &view.rows[i * kEntryWords];
    if (W(row, kEntryNode1) != key[kKeyNode1 - 1] ||
        W(row, kEntryNode2) != key[kKeyNode2 - 1] ||
        std::memcmp(&row[kEntryLabel1 - 1], &key[kKeyLabel1 - 1], 4) != 0 ||
        std::memcmp(&row[kEntryLabel2 - 1], &key[kKeyLabel2 - 1], 4) != 0)
      continue;
    const int v = W(row, kEntryVersion);
    if (version >= 0 ? v == version
                     : found == nullptr ||
                           (version == -1 ? v > W(found, kEntryVersion)
                                          : v < W(found, kEntryVersion)))
      found = row;
    if (version >= 0 && found != nullptr) break;
  }
  if (found == nullptr) return kNoRecord;
  *record = W(found, kEntryRecordNumber);
  return kOk;
}

int Find(kvrh_file* f, const char* response, const char* reference,
         int32_t version, int32_t* record) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (response == nullptr || reference == nullptr || record == nullptr)
    return KVRH_NULL_ARGUMENT;
  int key[kKeyWords] = {};
  if (!ParseCoordinate(response, &key[0]) || !ParseCoordinate(reference, &key[2]))
    return KVRH_BAD_COORDINATE;
  key[kKeyVersion - 1] = version;
  if (f->view.truncated) return FindInView(f->view, key, record);
  int number = 0, location[2] = {};
  const int st = LookupRecord(kFunctionFile, f->unit, kLookupByKey, number, key,
                              location);
  if (st == kOk) *record = number;
  return st;
}

// A header argument: NULL with capacity 0 skips it, else it must hold a
// whole header block.
bool HeaderRoom(const int32_t* p, size_t cap) {
  return (p == nullptr && cap == 0) || (p != nullptr && cap >= kHeaderWords);
}

int ReadHeaders(kvrh_file* f, int32_t record, int32_t* header,
                size_t header_cap, int32_t* text, size_t text_cap) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (!HeaderRoom(header, header_cap) || !HeaderRoom(text, text_cap))
    return KVRH_TOO_SMALL;
  int first_block = 0;
  int st = FirstBlock(f, record, &first_block);
  if (st != kOk) return st;
  int numeric[kBlockWords], words[kBlockWords];
  st = ReadFunctionHeaders(f->unit, first_block, numeric, words);
  if (st != kOk) return st;
  if (header != nullptr) std::memcpy(header, numeric, sizeof numeric);
  if (text != nullptr) std::memcpy(text, words, sizeof words);
  return kOk;
}

// The element data words that a numeric header asks for; 0 for a number
// of values of 0 or less.
int64_t WordsOf(const int* header) {
  return std::max<int64_t>(
      ElementDataWords(W(header, kRecDataType), W(header, kRecSpacing),
                       W(header, kRecValueCount)),
      0);
}

namespace {

// What every read of a record's values begins with: the handle and the
// output arguments checked, the count cleared, the record's first block
// found and its numeric header read into numeric.
int BeginValueRead(kvrh_file* f, int32_t record, const float* values,
                   size_t capacity, size_t* count, int* first_block,
                   int* numeric) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (count == nullptr || (values == nullptr && capacity > 0))
    return KVRH_NULL_ARGUMENT;
  *count = 0;
  const int st = FirstBlock(f, record, first_block);
  if (st != kOk) return st;
  int text[kBlockWords];
  return ReadFunctionHeaders(f->unit, *first_block, numeric, text);
}

// Reads values first to last (0, 0: all) of the record at first_block,
// whose header gives them `words` words, into values.  count is that
// number of words, or what was read when the header changed between the
// two reads (another writer).
int ReadValueWords(kvrh_file* f, int first_block, int first, int last,
                   int64_t words, float* values, size_t capacity,
                   size_t* count) {
  *count = static_cast<size_t>(words);
  if (static_cast<uint64_t>(words) > capacity) return KVRH_TOO_SMALL;
  if (words == 0) return kOk;
  int64_t read = 0;
  const int st = ReadFunctionValues(f->unit, first_block, first, last, values,
                                    static_cast<int64_t>(capacity), &read);
  if (st == kOk && read != words) *count = static_cast<size_t>(read);
  return st;
}

}  // namespace

int ReadValues(kvrh_file* f, int32_t record, float* values, size_t capacity,
               size_t* count) {
  int first_block = 0, numeric[kBlockWords];
  const int st = BeginValueRead(f, record, values, capacity, count,
                                &first_block, numeric);
  if (st != kOk) return st;
  const int64_t words = WordsOf(numeric);
  if (words > INT_MAX) return FieldStatus(66);
  return ReadValueWords(f, first_block, 0, 0, words, values, capacity, count);
}

int EntryOf(kvrh_file* f, int32_t record, kvrh_entry* entry) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (entry == nullptr) return KVRH_NULL_ARGUMENT;
  if (f->view.truncated) {
    const int* row = RowOf(f->view, record);
    if (row == nullptr) return kNoRecord;
    *entry = EntryOf(row);
    return KVRH_OK;
  }
  int number = record, key[kKeyWords] = {}, location[2] = {};
  const int st = LookupRecord(kFunctionFile, f->unit, kLookupByNumber, number,
                              key, location);
  if (st != kOk) return st;
  int row[kEntryWords] = {};
  W(row, kEntryRecordNumber) = number;
  W(row, kEntryFirstBlock) = location[0];
  W(row, kEntryBlockCount) = location[1];
  std::copy_n(key, kKeyWords, row + (kEntryNode1 - 1));
  *entry = EntryOf(row);
  return KVRH_OK;
}

int ReadValueRange(kvrh_file* f, int32_t record, int64_t first, int64_t n,
                   float* values, size_t capacity, size_t* count) {
  int first_block = 0, numeric[kBlockWords];
  const int st = BeginValueRead(f, record, values, capacity, count,
                                &first_block, numeric);
  if (st != kOk) return st;
  const int64_t values_held = W(numeric, kRecValueCount);
  if (n < 1 || first < 1 || first > values_held || n > values_held - first + 1)
    return KVRH_UNKNOWN_CODE;
  const int64_t words = std::max<int64_t>(
      ElementDataWords(W(numeric, kRecDataType), W(numeric, kRecSpacing), n),
      0);
  return ReadValueWords(f, first_block, static_cast<int>(first),
                        static_cast<int>(first + n - 1), words, values,
                        capacity, count);
}

int Delete(kvrh_file* f, int32_t record) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (!f->writable) return KVRH_READ_ONLY;
  DirectoryAccess request;
  request.file_type = kFunctionFile;
  request.unit = f->unit;
  request.search_kind = kByNumber;
  request.operation = kOpDelete;
  request.mode = kModeExact;
  request.record_number = record;
  int header[kBlockWords] = {};
  request.record_header = header;
  return AccessDirectory(request);
}

int DefaultHeader(int32_t* header, size_t header_cap, int32_t* text,
                  size_t text_cap) {
  if (header == nullptr || text == nullptr) return KVRH_NULL_ARGUMENT;
  if (header_cap < kHeaderWords || text_cap < kHeaderWords)
    return KVRH_TOO_SMALL;
  DefaultFunctionHeader(header, text);
  return KVRH_OK;
}

int SetCoordinates(int32_t* header, size_t header_cap, const char* response,
                   const char* reference) {
  if (header == nullptr || response == nullptr || reference == nullptr)
    return KVRH_NULL_ARGUMENT;
  if (header_cap < kHeaderWords) return KVRH_TOO_SMALL;
  int first[2], second[2];
  if (!ParseCoordinate(response, first) || !ParseCoordinate(reference, second))
    return KVRH_BAD_COORDINATE;
  W(header, kRecNode1) = first[0];
  W(header, kRecLabel1) = first[1];
  W(header, kRecNode2) = second[0];
  W(header, kRecLabel2) = second[1];
  return KVRH_OK;
}

int CoordinateTexts(const int32_t* words, size_t n, char* texts, size_t cap) {
  if (n > 0 && (words == nullptr || texts == nullptr)) return KVRH_NULL_ARGUMENT;
  if (n > cap / KVRH_COORDINATE_ROOM) return KVRH_TOO_SMALL;
  for (size_t i = 0; i < n; ++i)
    CopyCoordinate(words + 2 * i, texts + i * KVRH_COORDINATE_ROOM,
                   KVRH_COORDINATE_ROOM);
  return KVRH_OK;
}

int Write(kvrh_file* f, int32_t* header, size_t header_cap, int32_t* text,
          size_t text_cap, const float* values, size_t count,
          int32_t* record) {
  if (!IsOpen(f)) return KVRH_BAD_HANDLE;
  if (header == nullptr || (values == nullptr && count > 0) ||
      (text == nullptr && text_cap > 0))
    return KVRH_NULL_ARGUMENT;
  if (header_cap < kHeaderWords || !HeaderRoom(text, text_cap))
    return KVRH_TOO_SMALL;
  if (!f->writable) return KVRH_READ_ONLY;
  const int64_t words = WordsOf(header);
  if (static_cast<uint64_t>(words) > count) return KVRH_TOO_SMALL;
  // The writer may reverse the words of a run in place for a file of the
  // other byte order: it gets a copy, never the caller's constant values.
  std::vector<float> data(static_cast<size_t>(std::max<int64_t>(words, 1)));
  if (words > 0) std::copy_n(values, words, data.begin());
  int empty_text[kBlockWords] = {};
  int number = 0, key[kKeyWords] = {};
  const int range[2] = {0, 0};
  FunctionWrite w;
  w.unit = f->unit;
  w.write_mode = kWriteNewVersion;
  w.record_number = &number;
  w.record_key = key;
  w.value_range = range;
  w.header = header;
  w.text_header = text != nullptr ? text : empty_text;
  w.data = data.data();
  const int st = WriteFunctionRecord(w);
  if (st == kOk && record != nullptr) *record = number;
  return st;
}

}  // namespace
}  // namespace kvr::api

extern "C" {

int kvrh_open(const char* path, const char* mode, kvrh_file** file) {
  return kvr::api::Guarded([&] { return kvr::api::Open(path, mode, file); });
}

int kvrh_close(kvrh_file* file) { return kvr::api::Close(file); }

int kvrh_info(kvrh_file* file, kvrh_file_info* info) {
  return kvr::api::Guarded([&] { return kvr::api::Info(file, info); });
}

int kvrh_list(kvrh_file* file, kvrh_entry* entries, size_t capacity,
              size_t* count) {
  return kvr::api::Guarded(
      [&] { return kvr::api::List(file, entries, capacity, count); });
}

int kvrh_find(kvrh_file* file, const char* response, const char* reference,
              int32_t version, int32_t* record) {
  return kvr::api::Guarded([&] {
    return kvr::api::Find(file, response, reference, version, record);
  });
}

int kvrh_read_header(kvrh_file* file, int32_t record, int32_t* header,
                     size_t header_cap, int32_t* text_header,
                     size_t text_cap) {
  return kvr::api::ReadHeaders(file, record, header, header_cap, text_header,
                               text_cap);
}

int kvrh_read_values(kvrh_file* file, int32_t record, float* values,
                     size_t capacity, size_t* count) {
  return kvr::api::ReadValues(file, record, values, capacity, count);
}

int kvrh_list_entries(kvrh_file* file, int32_t* words, size_t capacity,
                      size_t* count) {
  return kvr::api::Guarded(
      [&] { return kvr::api::ListEntries(file, words, capacity, count); });
}

int kvrh_list_range(kvrh_file* file, int32_t first, int32_t last,
                    kvrh_entry* entries, size_t capacity, size_t* count) {
  return kvr::api::Guarded([&] {
    return kvr::api::ListRange(file, first, last, entries, capacity, count);
  });
}

int kvrh_entry_of(kvrh_file* file, int32_t record, kvrh_entry* entry) {
  return kvr::api::Guarded(
      [&] { return kvr::api::EntryOf(file, record, entry); });
}

int kvrh_read_value_range(kvrh_file* file, int32_t record, int64_t first,
                          int64_t n, float* values, size_t capacity,
                          size_t* count) {
  return kvr::api::Guarded([&] {
    return kvr::api::ReadValueRange(file, record, first, n, values, capacity,
                                    count);
  });
}

int kvrh_delete(kvrh_file* file, int32_t record) {
  return kvr::api::Guarded([&] { return kvr::api::Delete(file, record); });
}

int kvrh_coordinate_texts(const int32_t* words, size_t n, char* texts,
                          size_t cap) {
  return kvr::api::Guarded(
      [&] { return kvr::api::CoordinateTexts(words, n, texts, cap); });
}

int kvrh_words_per_value(int data_type, int spacing) {
  return kvr::WordsPerValue(data_type, spacing);
}

int kvrh_default_header(int32_t* header, size_t header_cap,
                        int32_t* text_header, size_t text_cap) {
  return kvr::api::DefaultHeader(header, header_cap, text_header, text_cap);
}

int kvrh_set_coordinates(int32_t* header, size_t header_cap,
                         const char* response, const char* reference) {
  return kvr::api::Guarded([&] {
    return kvr::api::SetCoordinates(header, header_cap, response, reference);
  });
}

int kvrh_write(kvrh_file* file, int32_t* header, size_t header_cap,
               int32_t* text_header, size_t text_cap, const float* values,
               size_t count, int32_t* record) {
  return kvr::api::Guarded([&] {
    return kvr::api::Write(file, header, header_cap, text_header, text_cap,
                           values, count, record);
  });
}

}  // extern "C"
