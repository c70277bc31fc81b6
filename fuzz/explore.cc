/*
 * Drives the library's calls over one file, whatever it holds. For a function file the directory
 * is listed once, and the record numbers, keys and first blocks of those entries then feed the
 * lookups and the reads of headers and values. WalkDirectory takes a second route, following the
 * chain of directory blocks itself, and so also serves the other file types. A failed status is an
 * ordinary result here, since the file may be damaged; what stops the run is a returned count
 * outside its range or a unit still in use after a whole-file listing.
 */
#include "fuzz/explore.h"

#include <algorithm>

#include "format/words.h"
#include "directory/dir_format.h"
#include "fuzz/fuzz_support.h"
#include "kvrlib.h"
#include "records/layout.h"
#include "format/header_words.h"

namespace kvr::fuzz {
namespace {

constexpr int kFunctionFile = 1;
// Records read per file: enough to reach every kind of damage a small file
// can hold, few enough to keep an input fast.
constexpr size_t kMaxRecords = 12;
constexpr int kRecordCountCode = 4056;

// A failed read counts as no records, so the listing that is sized from this gets no rows.
int RecordCount(int unit) {
  int n = 1, code = kRecordCountCode, value = 0, status = 0;
  kvrrfi(&n, &code, &unit, &value, &status);
  return status == 0 ? value : 0;
}

// kvrdir of number_range into a list of room for exactly `rows` rows.
std::vector<Entry> List(int unit, int first, int last, size_t rows) {
  auto list = Exact<int>(rows * kEntryWords);
  int ftype = kFunctionFile, range[2] = {first, last};
  int count = 0, words = 0, status = 0;
  kvrdir(&ftype, &unit, range, &count, &words, list.get(), &status);
  // kvrdir is not told how many rows the list has, so its count is checked before it sizes the
  // copy below. The status is not looked at: the count alone says how many rows are taken.
  if (count < 0 || static_cast<size_t>(count) > rows) __builtin_trap();
  std::vector<Entry> entries(static_cast<size_t>(count));
  for (size_t i = 0; i < entries.size(); ++i) {
    std::copy_n(list.get() + i * kEntryWords, kEntryWords, entries[i].begin());
  }
  return entries;
}

void FindByNumber(int unit, int number) {
  int ftype = kFunctionFile, lookup = 1, key[5] = {}, location[2] = {},
      status = 0;
  kvrloc(&ftype, &unit, &lookup, &number, key, location, &status);
}

// The key is copied out of the entry because its version word is replaced, while the caller goes
// on using the entry for other versions.
void FindByKey(int unit, const Entry& e, int version) {
  int ftype = kFunctionFile, lookup = 2, number = 0, location[2] = {},
      status = 0;
  int key[5];
  std::copy_n(e.begin() + kEntryNode1 - 1, 5, key);
  key[kKeyVersion - 1] = version;
  kvrloc(&ftype, &unit, &lookup, &number, key, location, &status);
}

// Every value of the record, when its size is one the file can hold, and
// runs of values at its start, middle and end.
void ReadValues(int unit, int first_block, int* header, size_t file_blocks) {
  int dtype = W(header, kRecDataType), spacing = W(header, kRecSpacing);
  const int n = W(header, kRecValueCount);
  if (n <= 0) return;
  int all = n;
  const long long words = ifmsiz(&dtype, &spacing, &all);
  const long long file_words = static_cast<long long>(file_blocks) * 128;
  int status = 0;
  // The value count comes from the record's header and may be damaged, so the array is made only
  // when the file could hold that many words. In a file of 10 blocks the limit is 1280 words; a
  // header asking for more skips this read but still gets the short runs below.
  if (words > 0 && words <= file_words) {
    auto data = Exact<float>(static_cast<size_t>(words));
    int range[2] = {0, 0};
    kvrfuv(&unit, &first_block, range, data.get(), &status);
  }
  // With n = 100 the middle run is 51 to 58; with n = 10 it is cut at the end to 6 to 10; with n =
  // 1 all three runs are value 1. No run is longer than 8 values, however large n is.
  const int mid = n / 2 + 1;
  const int runs[][2] = {{1, 1}, {n, n}, {mid, std::min(n, mid + 7)}};
  for (const auto& run : runs) {
    int count = run[1] - run[0] + 1;
    // A negative size would turn into a huge one in the cast to size_t, so it is raised to 0
    // first.
    auto data = Exact<float>(static_cast<size_t>(
        std::max(0, ifmsiz(&dtype, &spacing, &count))));
    int range[2] = {run[0], run[1]};
    kvrfuv(&unit, &first_block, range, data.get(), &status);
  }
}

}  // namespace

void ReadAttributes(int unit) {
  for (int code : {4001, 4002, 4005, 4006, 4007, 4008}) {
    // The long buffer exceeds the 80 bytes of the title, and the short one is less than the 20
    // bytes of text 4005, so both the padded and the cut result are exercised.
    for (int len : {400, 7}) {
      auto text = Exact<char>(static_cast<size_t>(len));
      int nch = 0, status = 0;
      kvrrfc(&code, &unit, &nch, text.get(), len, &status);
    }
  }
  int codes[] = {4051, 4054, 4055, 4056, 4057};
  int n = 5, values[5] = {}, status = 0;
  kvrrfi(&n, codes, &unit, values, &status);
}

std::vector<Entry> ListFunctionFile(int unit, size_t file_blocks) {
  const size_t most = file_blocks * kEntriesPerBlock;
  // The count is the file's own word and may be negative or far too large. For 10 blocks, a count
  // of 1000000 gives 150 rows and a count of -5 gives none.
  const size_t rows = std::min(
      static_cast<size_t>(std::max(0, RecordCount(unit))), most);
  std::vector<Entry> entries = List(unit, 0, 0, rows);
  // Four record numbers can give at most four rows, so a number listed twice too often runs into
  // the check in List. The entries themselves are not used.
  List(unit, 1, 4, 4);
  if (!entries.empty()) {
    const int first = entries.front()[kEntryRecordNumber - 1];
    // The upper test keeps first + 2 within an int.
    if (first > 0 && first <= 0x7fffffff - 2) List(unit, first, first + 2, 3);
  }
  return entries;
}

void LookUp(int unit, const std::vector<Entry>& entries) {
  int ftype = kFunctionFile, lookup = 0, number = 0, key[5] = {},
      location[2] = {}, status = 0;
  kvrloc(&ftype, &unit, &lookup, &number, key, location, &status);
  // The largest number an int can hold, tried whether or not the directory lists it.
  FindByNumber(unit, 0x7fffffff);
  const size_t n = std::min(entries.size(), kMaxRecords);
  for (size_t i = 0; i < n; ++i) {
    FindByNumber(unit, entries[i][kEntryRecordNumber - 1]);
    for (int version : {entries[i][kEntryVersion - 1], -1, -2}) {
      FindByKey(unit, entries[i], version);
    }
  }
}

void RenderFields(int ftype, int* header, int* text_header) {
  for (int field = 2000; field <= 2063; ++field) {
    for (int len : {80, 9}) {
      auto text = Exact<char>(static_cast<size_t>(len));
      int nch = 0, status = 0;
      kvrgtc(&ftype, &field, header, text_header, &nch, text.get(), &status,
             len);
    }
    // tdfgtc takes no length, so its array must hold the longest text: 20 words are 80 bytes, as
    // wide as the full buffer above.
    constexpr size_t kMostPackedWords = 20;
    auto words = Exact<int>(kMostPackedWords);
    int nch = 0, status = 0;
    tdfgtc(&ftype, &field, header, text_header, &nch, words.get(), &status);
  }
}

void ReadRecords(int unit, const std::vector<Entry>& entries,
                 size_t file_blocks) {
  const size_t n = std::min(entries.size(), kMaxRecords);
  for (size_t i = 0; i < n; ++i) {
    int first_block = entries[i][kEntryFirstBlock - 1];
    int header[128] = {}, text_header[128] = {}, status = 0;
    kvrfuh(&unit, &first_block, header, text_header, &status);
    // Without a good header pair there is no data type, spacing or value count to go by, so the
    // record is passed over and the next one tried.
    if (status != 0) continue;
    RenderFields(kFunctionFile, header, text_header);
    ReadValues(unit, first_block, header, file_blocks);
  }
}

// The values of all listed records in one call, into an array the size of
// the file (so that a damaged header cannot make it unbounded), and again
// into one too small for the last record.
void ReadManyValues(int unit, const std::vector<Entry>& entries,
                    size_t file_blocks) {
  const size_t n = std::min(entries.size(), kMaxRecords);
  if (n == 0) return;
  std::vector<int> firsts(n);
  for (size_t i = 0; i < n; ++i) firsts[i] = entries[i][kEntryFirstBlock - 1];
  const size_t room = file_blocks * 128;
  // The array has at least one element even for an empty file, while the capacity passed stays 0.
  auto data = Exact<float>(std::max<size_t>(room, 1));
  auto offsets = Exact<int>(n);
  auto headers = Exact<int>(n * 128);
  int count = static_cast<int>(n), capacity = static_cast<int>(room);
  int done = 0, status = 0;
  kvrfuvn(&unit, &count, firsts.data(), &capacity, data.get(), offsets.get(),
          headers.get(), &done, &status);
  if (done < 0 || done > count) __builtin_trap();
  // Same arrays, but half the room is declared: 640 words instead of 1280 for 10 blocks. This call
  // also passes null for the headers.
  capacity = static_cast<int>(room / 2);
  kvrfuvn(&unit, &count, firsts.data(), &capacity, data.get(), offsets.get(),
          nullptr, &done, &status);
}

// The header pairs of all listed records in one call, into arrays of exactly
// their size, as a catalogue reads them.
void ReadManyHeaders(int unit, const std::vector<Entry>& entries) {
  const size_t n = std::min(entries.size(), kMaxRecords);
  if (n == 0) return;
  std::vector<int> firsts(n);
  for (size_t i = 0; i < n; ++i) firsts[i] = entries[i][kEntryFirstBlock - 1];
  auto headers = Exact<int>(n * 128);
  auto texts = Exact<int>(n * 128);
  int count = static_cast<int>(n), done = 0, status = 0;
  kvrfuhn(&unit, &count, firsts.data(), headers.get(), texts.get(), &done,
          &status);
  // A failure may leave done short of count, but success must account for every record.
  if (done < 0 || done > count || (status == 0 && done != count)) {
    __builtin_trap();
  }
}

void WalkDirectory(int ftype, int unit, size_t file_blocks) {
  int hdr[128] = {}, block = kHeaderBlock, words = 128, status = 0;
  rdblk(&unit, &block, &words, hdr, &status);
  if (status != 0) return;
  const int blocks = W(hdr, kHdrDirectoryBlocks);
  size_t records = 0;
  block = kFirstDirectoryBlock;
  // Three things end the walk: the header's block count, the size of the file and a next block of
  // 0. The size matters when a damaged chain loops: a block that names itself as next, under a
  // count of 1000000, is read at most 10 times in a file of 10 blocks.
  for (int b = 1; b <= blocks && static_cast<size_t>(b) <= file_blocks &&
                  block != 0;
       ++b) {
    int dir[128] = {};
    rddir(&unit, &block, &words, dir, &status);
    if (status != 0) return;
    // The record limit runs over the whole walk, not per block. Once it is reached the remaining
    // blocks are still read, but their entries are not.
    for (int k = 1; k <= kEntriesPerBlock && records < kMaxRecords; ++k) {
      int number = W(dir, EntryWord(k, kEntryRecordNumber));
      if (number <= 0) continue;
      ++records;
      for (int search : {1, 2, 3}) {
        int op = 1, mode = 1, need = 0, location[2] = {}, reserved = 0;
        // Number and key are set afresh for each search, so nothing one diracc call leaves in them
        // reaches the next.
        int key[5], rec[128] = {}, num = number;
        std::copy_n(dir + EntryWord(k, kEntryNode1) - 1, 5, key);
        diracc(&ftype, &unit, &search, &op, &mode, &need, &num, key,
               location, rec, &reserved, &status);
      }
      // Function records are rendered when they are read (ReadRecords).
      if (ftype == kFunctionFile) continue;
      int first = W(dir, EntryWord(k, kEntryFirstBlock));
      // The text header is read from the block after the numeric one, so first block 4 gives 5. At
      // the largest int the number stays as it is, since adding 1 would overflow.
      int second = first + (first < 0x7fffffff ? 1 : 0);
      int header[128] = {}, text_header[128] = {}, kind1 = 1, kind2 = 2;
      rdhdr(&kind1, &unit, &first, &words, header, &status);
      if (status != 0) continue;
      rdhdr(&kind2, &unit, &second, &words, text_header, &status);
      if (status != 0) continue;
      RenderFields(ftype, header, text_header);
    }
    block = W(dir, kDirNextBlock);
  }
}

void ListWholeFile(const char* name, int unit) {
  int capacity = 0, count = 0, blocks = 0, stage = 0, status = 0;
  int none = 0;
  // With capacity 0 no row can be stored, so one word stands in for all four arrays. A file with
  // records then stops at the room stage with the rows needed in count; any other outcome ends
  // here.
  kvrfuhf(&unit, name, &capacity, &none, &none, &none, &none, &count,
          &blocks, &stage, &status);
  if (stage != KVR_LISTING_ROOM || count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  auto entries = Exact<int>(n * kEntryWords);
  auto headers = Exact<int>(n * 128);
  auto texts = Exact<int>(n * 128);
  auto statuses = Exact<int>(n);
  capacity = count;
  kvrfuhf(&unit, name, &capacity, entries.get(), headers.get(), texts.get(),
          statuses.get(), &count, &blocks, &stage, &status);
  if (count < 0 || count > capacity) __builtin_trap();
  // Nothing stays open under the unit.
  int ftype = kFunctionFile;
  // Opening the file again shows whether the listing gave the unit back. Other failures of this
  // open are accepted, and ftype is a local copy because kvropo may negate it.
  kvropo(&ftype, &unit, name, &status);
  if (status == KVR_RF_UNIT_IN_USE + KVR_OPEN_STATUS_OFFSET) __builtin_trap();
  kvrclo(&unit, name, &status);
}

void ExploreOpenFile(int ftype, int unit, size_t file_blocks) {
  ReadAttributes(unit);
  // The listing, lookups and record reads all pass the function file type, so other types get only
  // their attributes and the directory walk, which renders their headers itself.
  if (ftype == kFunctionFile) {
    const std::vector<Entry> entries = ListFunctionFile(unit, file_blocks);
    LookUp(unit, entries);
    ReadRecords(unit, entries, file_blocks);
    ReadManyValues(unit, entries, file_blocks);
    ReadManyHeaders(unit, entries);
  }
  WalkDirectory(ftype, unit, file_blocks);
}

}  // namespace kvr::fuzz
