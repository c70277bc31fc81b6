// Writing function records: element data runs, header blocks in either
// byte order, the header pair, and kvrfuw, which checks a header, places
// the record through the directory, stamps its dates and writes it whole or
// as a run of values.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "blocks/block_runs.h"
#include "blocks/transfer.h"
#include "format/words.h"
#include "directory/dir_batch.h"
#include "directory/diracc.h"
#include "directory/dir_format.h"
#include "kvrlib.h"
#include "records/fields.h"
#include "records/layout.h"
#include "records/record_io.h"
#include "state/state.h"
#include "text/packed.h"
#include "time/date_text.h"
#include "state/status.h"

namespace kvr {
namespace {

void CopyWords(int* to, const int* from, int64_t n) {
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * 4);
}

// Reads block `block` into work, replaces n words from position `at` by
// data, and writes it back: a block that a run covers only partly.
int PatchBlock(int unit, int block, int block_size, int* work, int at,
               const int* data, int n) {
  const int status = ReadBlock(unit, block, block_size, work);
  if (status != kOk) return status;
  CopyWords(&W(work, at), data, n);
  return WriteBlock(unit, block, block_size, work);
}

}  // namespace

int WriteElementData(int unit, int first_block, int first_word,
                     int word_count, int block_size, int* work, int* data) {
  if (word_count <= 0) return kOk;
  ElementRun run;
  int status = PlanElementRun(first_block, block_size, first_word, word_count,
                              run);
  if (status != kOk) return status;
  if (run.head > 0) {
    status = PatchBlock(unit, run.first, block_size, work, run.position, data,
                        run.head);
    if (status != kOk) return status;
  }
  int* rest = data + run.head;
  int b = block_size;
  if (run.whole > 0) {
    status = WriteData(unit, run.whole_first, b, run.whole,
                       reinterpret_cast<float*>(rest));
    if (status != kOk) return status;
  }
  if (run.tail > 0) {
    status = PatchBlock(unit, run.whole_first + run.whole, block_size, work, 1,
                        rest + int64_t{run.whole} * b, run.tail);
  }
  return status;
}

namespace {

// The words of a numeric header block of unit's file that hold text and
// keep their character order in a file of the other byte order: the labels
// of file types 1 to 4.  A protected file's type is stored negated; its
// labels are text all the same.
std::span<const int> HeaderTextWords(int unit) {
  const int slot = SlotOf(unit);
  const int file_type = slot != 0 ? std::abs(SlotFileType(slot)) : 0;
  if (file_type < 1 || file_type > 4) return {};
  return kRecTextWords;
}

// The scratch blocks of one gathered record write, on its own stack: the
// partly covered first data block of a write whose last data block is
// partly covered too (the caller's work block takes the last, as it would
// one block after the other), and the caller's work block as it was before
// the write.
struct WriteScratch {
  int head_work[kBlockWords];
  int work_before[kBlockWords];
};

}  // namespace

int WriteHeader(int kind, int unit, int block, int block_size, int* buffer) {
  if (block < kFirstRecordBlock) return kRefused;
  if (kind == kHeaderKindNumeric) {
    return WriteBlockKeeping(unit, block, block_size, buffer,
                             HeaderTextWords(unit));
  }
  if (kind == kHeaderKindData) {
    // Element data words, reversed in a file of the other byte order by
    // the block transfers as any element data.
    int work[kBlockWords];
    return WriteElementData(unit, block - kHeaderBlocks, 1, block_size,
                            kBlockWords, work, buffer);
  }
  return WriteBlockAsStored(unit, block, block_size, buffer);
}

namespace {

// Header word 1 takes the record number and, unless keep_set, word 125 the
// fixed set number in force for file types 1 and 4.
void CompleteHeader(int file_type, int record_number, int* header,
                    bool keep_set) {
  W(header, kRecNumber) = record_number;
  if (!keep_set && (file_type == 1 || file_type == 4) &&
      KeepsSets(file_type) == 1 && FixedSetNumber(file_type) > 0) {
    W(header, kRecSet) = FixedSetNumber(file_type);
  }
}

// Reads block `block` into buf and replaces n words from position `at` by
// data: a block that a run covers only partly, made ready to be written.
// A block from fresh_from on is not in the file yet and holds zeros.
int ReadPatched(int unit, int block, int* buf, int at, const int* data,
                int n, int fresh_from) {
  int status = kOk;
  if (block >= fresh_from) {
    std::memset(buf, 0, kBlockBytes);
  } else {
    status = ReadBlock(unit, block, kBlockWords, buf);
  }
  if (status == kOk) CopyWords(&W(buf, at), data, n);
  return status;
}

// The blocks of one record write that lie one after another from the
// numeric header block on: the header pair and, when run is given, a run of
// element data words that begins in the record's first data block.
struct RecordBlocks {
  int unit = 0;
  int first_block = 0;
  int* header = nullptr;
  int* text_header = nullptr;
  const ElementRun* run = nullptr;
  int* data = nullptr;
  int* work = nullptr;  // work block for a partly covered data block
  int fresh_from = INT_MAX;     // blocks not yet in the file, from here on
  const int* lead = nullptr;    // block first_block - 1, in file order
  int* last_written = nullptr;  // out: the last block written, when given
  int fresh_through = 0;        // the last block of the record's space
};

// The data blocks of a gathered write, in machine order: the partly
// covered head and tail blocks read and patched, and the whole blocks in
// the caller's data.
struct DataBlocks {
  int* head = nullptr;
  int* whole = nullptr;
  int64_t whole_words = 0;
  int* tail = nullptr;
};

// Reads and patches the partly covered blocks of r's run.  The tail takes
// the work block, as the last one patched; the head takes it when there is
// no tail.
int PrepareData(const RecordBlocks& r, WriteScratch& scratch, DataBlocks& d) {
  const ElementRun& run = *r.run;
  d.whole = r.data + run.head;
  d.whole_words = int64_t{run.whole} * kBlockWords;
  if (run.head > 0) {
    d.head = run.tail > 0 ? scratch.head_work : r.work;
    const int status = ReadPatched(r.unit, run.first, d.head, run.position,
                                   r.data, run.head, r.fresh_from);
    if (status != kOk) return status;
  }
  if (run.tail > 0) {
    d.tail = r.work;
    return ReadPatched(r.unit, run.whole_first + run.whole, d.tail, 1,
                       d.whole + d.whole_words, run.tail, r.fresh_from);
  }
  return kOk;
}


// The run that record `failed` (counted from 0) of the gathered runs
// belongs to.
int FailedRun(std::span<const BlockRun> runs, int failed) {
  int first = 0;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    first += runs[i].nrec;
    if (failed < first) return static_cast<int>(i);
  }
  return static_cast<int>(runs.size()) - 1;
}

// The partly covered blocks are read and patched before anything is
// written.  After a failure the work block is put back to what the block
// writes one after another would have left in it when that write failed:
// the patched tail when the tail failed, the patched head once the head
// was reached, else what it held before.
void WorkAfterFailure(const RecordBlocks& r, const WriteScratch& scratch,
                      const DataBlocks& d, int failed_run, int head_run,
                      int tail_run) {
  if (failed_run == tail_run) return;
  if (d.head != nullptr && failed_run >= head_run) {
    if (d.head != r.work) CopyWords(r.work, d.head, kBlockWords);
    return;
  }
  CopyWords(r.work, scratch.work_before, kBlockWords);
}

// Writes the blocks in one gathered transfer, with the words and byte
// order that the block writes one after another would have stored.  A
// failure of the transfer reports the status of the block write that the
// failing record belongs to (1 for the whole data blocks, the status of
// wtdata), and the blocks before it are in the file, as they would be.
// The caller's buffers are left as given.
int WriteGathered(const RecordBlocks& r) {
  WriteScratch scratch;
  DataBlocks d;
  if (r.run != nullptr) {
    CopyWords(scratch.work_before, r.work, kBlockWords);
    const int status = PrepareData(r, scratch, d);
    if (status != kOk) return status;
  }
  BlockRun runs[6];
  int n = 0, head_run = -1, whole_run = -1, tail_run = -1;
  const int lead_run = r.lead != nullptr ? n++ : -1;
  // The lead block is in the file's order already, and so never changed.
  if (lead_run >= 0) runs[lead_run] = {const_cast<int*>(r.lead), 1, true};
  runs[n++] = {r.header, 1, false, HeaderTextWords(r.unit)};
  runs[n++] = {r.text_header, 1, true};
  if (d.head != nullptr) runs[head_run = n++] = {d.head, 1};
  if (d.whole_words > 0) runs[whole_run = n++] = {d.whole, r.run->whole};
  if (d.tail != nullptr) runs[tail_run = n++] = {d.tail, 1};
  const std::span<const BlockRun> gathered(runs, n);
  int stored = 0;
  const int first = r.first_block - (lead_run >= 0 ? 1 : 0);
  const int status = WriteBlockRuns(r.unit, first, gathered, &stored);
  if (r.last_written != nullptr && stored > 0) {
    *r.last_written = first + stored - 1;
  }
  if (status == kOk) return kOk;
  const int failed = FailedRun(gathered, stored);
  if (r.run != nullptr) {
    WorkAfterFailure(r, scratch, d, failed, head_run, tail_run);
  }
  return failed == whole_run ? kTransferFailed : status;
}

// The header pair, written block after block where it cannot be gathered
// (a block size other than 128, or a pair that does not fit the file's
// block numbers or lies below block 4, which is refused).
int WriteHeaderBlocks(int unit, int block_size, int* header, int* text_header,
                      int first_block) {
  if (block_size == kBlockWords && first_block >= kFirstRecordBlock &&
      first_block < INT_MAX) {
    RecordBlocks r;
    r.unit = unit;
    r.first_block = first_block;
    r.header = header;
    r.text_header = text_header;
    return WriteGathered(r);
  }
  int status = WriteHeader(kHeaderKindNumeric, unit, first_block, block_size,
                           header);
  if (status != kOk) return status;
  if (first_block == INT_MAX) return kBadArgument;
  return WriteHeader(kHeaderKindText, unit, first_block + 1, block_size,
                     text_header);
}

// The header pair, then the run of element data words: one gathered
// transfer where the run begins in the record's first data block (or there
// is no run), else the pair and the run one after the other.  r holds the
// unit, the blocks and the place; r.run is set here.
int WriteRecordBlocks(RecordBlocks r, int first_word, int word_count) {
  const int first_block = r.first_block;
  ElementRun run;
  const bool gathers =
      first_block >= kFirstRecordBlock && first_block < INT_MAX &&
      (word_count <= 0 ||
       (PlanElementRun(first_block, kBlockWords, first_word, word_count,
                       run) == kOk &&
        run.first == int64_t{first_block} + kHeaderBlocks));
  if (gathers) {
    r.run = word_count > 0 ? &run : nullptr;
    return WriteGathered(r);
  }
  int status = kOk;
  if (r.fresh_from <= r.fresh_through) {
    // Partly covered blocks are read before they are patched: the new
    // blocks must exist first.
    static const int kZeros[kBlockWords] = {};
    if (ExtendBlocks(r.unit, r.fresh_from - 1,
                     r.fresh_through - r.fresh_from + 1, kZeros) != 0) {
      return kDirectoryWriteFailed;
    }
    if (r.last_written != nullptr) *r.last_written = r.fresh_through;
  }
  if (r.lead != nullptr) {
    status = WriteBlockAsStored(r.unit, first_block - 1, kBlockWords, r.lead);
    if (status != kOk) return status;
  }
  status = WriteHeaderBlocks(r.unit, kBlockWords, r.header, r.text_header,
                             first_block);
  if (status != kOk) return status;
  return WriteElementData(r.unit, first_block, first_word, word_count,
                          kBlockWords, r.work, r.data);
}

}  // namespace

int WriteHeaderPair(int file_type, int unit, int record_number,
                    int block_size, int* header, int* text_header,
                    int first_block, bool keep_set) {
  CompleteHeader(file_type, record_number, header, keep_set);
  return WriteHeaderBlocks(unit, block_size, header, text_header,
                           first_block);
}

// ---------------------------------------------------------------------------
// kvrfuw
// ---------------------------------------------------------------------------

namespace {

constexpr int kFunctionFile = 1;
constexpr int kAccessWrite = 2;

// Write modes.
constexpr int kModeNewVersion = 2;  // key from the header, version anew
constexpr int kModeHeaderKey = 3;   // key and version from the header
constexpr int kModeGivenKey = 5;    // key given by the caller

// For an add or update, the directory's highest mode asks for the next new
// number.
constexpr int kModeNextNew = kModeHighest;

// The coordinate fields, in the order of the key's words 1 to 4.
constexpr int kCoordinateFields[] = {52, 53, 55, 56};

// Real fields of a stored record may differ by this much.
constexpr double kRealTolerance = 1e-10;

// The key coordinates of write mode 5 go into both headers.
int TakeKeyCoordinates(int* key, int* header, int* work) {
  if (W(key, kKeyVersion) < kNextVersion) return kBadArgument;
  for (int* coord : {&W(key, kKeyNode1), &W(key, kKeyNode2)}) {
    const int status = NormaliseCoordinate(coord);
    if (status != kOk) return status;
  }
  const std::span<const int> coords(key, 4);
  const int status = SetIntegerFields(kCoordinateFields, header, coords);
  if (status != kOk) return status;
  return SetIntegerFields(kCoordinateFields, work, coords);
}

// The field check of the working copy: every field of the integer field
// list is set back through its rule.  A number of values whose element
// data size has no int count is refused as a broken field 66.
int CheckFields(int* work) {
  static const IntegerFieldCheck check(kIntegerFieldList);
  const int status = check.Apply(work);
  if (status != kOk) return status;
  const int64_t size =
      ElementDataWords(W(work, kRecDataType), W(work, kRecSpacing),
                       W(work, kRecValueCount));
  return size > INT_MAX ? FieldStatus(66) : kOk;
}

int NormaliseHeaderCoordinates(int* header) {
  for (int word : {kRecNode1, kRecNode2}) {
    const int status = NormaliseCoordinate(&W(header, word));
    if (status != kOk) return status;
  }
  return kOk;
}

// True when the stored numeric header agrees with the working copy in
// every field of the integer and the real field list.
bool SameFields(const int* work, const int* stored) {
  constexpr size_t kInts = std::size(kIntegerFieldList);
  int a[kInts], b[kInts];
  GetIntegerFields(kIntegerFieldList, work, a);
  GetIntegerFields(kIntegerFieldList, stored, b);
  for (size_t i = 0; i < kInts; ++i) {
    if (a[i] != b[i]) return false;
  }
  constexpr size_t kReals = std::size(kRealFieldList);
  float x[kReals], y[kReals];
  GetRealFields(kRealFieldList, work, x);
  GetRealFields(kRealFieldList, stored, y);
  for (size_t i = 0; i < kReals; ++i) {
    const float difference = x[i] - y[i];
    if (std::fabs(static_cast<double>(difference)) > kRealTolerance) {
      return false;
    }
  }
  return true;
}

// What kvrfuw decided before it asks the directory.
struct Plan {
  int operation = kOpAdd;
  int search_kind = kByNumber;
  int search_mode = kModeExact;
  int first_word = 1;
  int count = 0;           // values to write
  int record_words = 0;    // element data size of the whole record
  int run_words = 0;       // element data words to write
  int blocks_needed = 0;
};

// Reads the stored header pair at first_block into kvrbf6 and kvrbf7 and
// compares it with the working copy: kRefused when a field differs or the run
// would go beyond the record's element data.
int CompareStored(int unit, int first_block, const int* work,
                  const Plan& plan) {
  int* stored = BlockBuffer(6);
  const int status =
      ReadFunctionHeaders(unit, first_block, stored, BlockBuffer(7));
  if (status != kOk) return status;
  if (!SameFields(work, stored)) return kRefused;
  const int64_t last_word = int64_t{plan.run_words} + plan.first_word - 1;
  return last_word > plan.record_words ? kRefused : kOk;
}

// What the directory hands back to kvrfuw while it places the record.
struct WriteContext {
  const FunctionWrite* w = nullptr;
  int* work = nullptr;
  const Plan* plan = nullptr;
  bool placed = false;  // the directory handed the record's place over
};

// The stored record that a run of values would reach is compared before
// the directory changes anything, so that a refused run leaves the file as
// it was.
int CheckStored(void* context, const int location[2]) {
  const WriteContext& c = *static_cast<const WriteContext*>(context);
  return CompareStored(c.w->unit, location[0], c.work, *c.plan);
}

// Stamps the current date into the creation date (only when its first word
// is 0) and the write date of the text header block.
// The date text of the dates, blank-padded to their 20 characters.
struct DateText {
  char text[kTxtDateChars + 1];
};

DateText Today() {
  DateText d;
  std::memset(d.text, ' ', kTxtDateChars);
  d.text[kTxtDateChars] = '\0';
  char* now = CurrentDateText();
  if (now != nullptr) {
    std::memcpy(d.text, now, strnlen(now, kTxtDateChars));
    host_free(now);
  }
  return d;
}

void StampDates(int* text_header, const DateText& today) {
  const char* date = today.text;
  if (W(text_header, kTxtCreationDate) == 0) {
    PackString(date, &W(text_header, kTxtCreationDate), kTxtDateWords);
  }
  PackString(date, &W(text_header, kTxtWriteDate), kTxtDateWords);
}

// Steps 2 to 11: the checks that precede any write, and the plan.
// access_checked: the unit was found open for writing a function file
// already (by the call that writes many records).
int Prepare(const FunctionWrite& w, int* work, Plan& plan,
            bool access_checked = false) {
  const int mode = w.write_mode;
  if (mode == kModeNewVersion || mode == kModeHeaderKey) {
    if (*w.record_number < 0) return kBadArgument;
  } else if (mode != kModeGivenKey) {
    return kBadArgument;
  }
  const int first = w.value_range[0];
  const int last = w.value_range[1];
  const bool run = first != 0;
  const int values = W(work, kRecValueCount);
  if (run && (first < 0 || last < 0 || first > last || first > values ||
              last > values)) {
    return kBadArgument;
  }
  int status = access_checked ? kOk : FunctionFileAccess(w.unit, kAccessWrite);
  if (status != kOk) return status;
  if (mode == kModeGivenKey) {
    status = TakeKeyCoordinates(w.record_key, w.header, work);
    if (status != kOk) return status;
  }
  status = CheckFields(work);
  if (status != kOk) return status;
  status = NormaliseHeaderCoordinates(w.header);
  if (status != kOk) return status;
  status = NormaliseHeaderCoordinates(work);
  if (status != kOk) return status;
  const int dtype = W(work, kRecDataType);
  const int spacing = W(work, kRecSpacing);
  if (spacing == 1 && !(HeaderReal(work, kRecStep) > 0.0f)) {
    return kStepNotPositive;
  }
  const int per = WordsPerValue(dtype, spacing);
  plan.operation = run ? kOpUpdate : kOpAdd;
  plan.first_word = run ? (first - 1) * per + 1 : 1;
  plan.count = run ? last - first + 1 : W(work, kRecValueCount);
  plan.record_words = static_cast<int>(
      ElementDataWords(dtype, spacing, W(work, kRecValueCount)));
  plan.run_words =
      static_cast<int>(ElementDataWords(dtype, spacing, plan.count));
  plan.blocks_needed =
      static_cast<int>((int64_t{plan.record_words} + kBlockWords - 1) /
                       kBlockWords) +
      kHeaderBlocks;
  int* key = w.record_key;
  if (mode != kModeGivenKey) {
    W(key, kKeyNode1) = W(work, kRecNode1);
    W(key, kKeyLabel1) = W(work, kRecLabel1);
    W(key, kKeyNode2) = W(work, kRecNode2);
    W(key, kKeyLabel2) = W(work, kRecLabel2);
    W(key, kKeyVersion) =
        mode == kModeNewVersion ? kNextVersion : W(work, kRecVersion);
  }
  plan.search_kind = mode == kModeGivenKey ? kByKey : kByNumber;
  const bool next = mode == kModeGivenKey
                        ? W(key, kKeyVersion) == kNextVersion
                        : *w.record_number == 0;
  plan.search_mode = next ? kModeNextNew : kModeExact;
  return kOk;
}

// The record at the place the directory chose, written before the entry
// that points at it: steps 13 to 17 of a write.
int WritePlaced(void* context, RecordPlacement& p) {
  WriteContext& c = *static_cast<WriteContext*>(context);
  c.placed = true;
  const FunctionWrite& w = *c.w;
  int* work = c.work;
  int version = p.key[kKeyVersion - 1];
  if (p.stored) {
    if (w.write_mode == kModeNewVersion) version = W(work, kRecVersion);
    // The set and measurement numbers were given when the record was
    // placed; a run of values keeps them.
    W(work, kRecMeasurement) = W(BlockBuffer(6), kRecMeasurement);
    W(work, kRecSet) = W(BlockBuffer(6), kRecSet);
  }
  W(work, kRecVersion) = version;
  W(w.header, kRecVersion) = version;
  StampDates(w.text_header, Today());
  CompleteHeader(kFunctionFile, p.record_number, work, p.stored);
  RecordBlocks r;
  r.unit = w.unit;
  r.first_block = p.first_block;
  r.header = work;
  r.text_header = w.text_header;
  r.data = reinterpret_cast<int*>(w.data);
  r.work = BlockBuffer(5);
  r.fresh_from = p.fresh_from;
  r.fresh_through = p.first_block + p.block_count - 1;
  r.lead = p.lead_block;
  r.last_written = &p.last_written;
  return WriteRecordBlocks(r, c.plan->first_word, c.plan->run_words);
}

int WriteSteps(const FunctionWrite& w) {
  int* work = BlockBuffer(8);
  CopyWords(work, w.header, kBlockWords);
  Plan plan;
  int status = Prepare(w, work, plan);
  if (status != kOk) return status;
  WriteContext context;
  context.w = &w;
  context.work = work;
  context.plan = &plan;
  DirectoryAccess a;
  a.file_type = kFunctionFile;
  a.unit = w.unit;
  a.search_kind = plan.search_kind;
  a.mode = plan.search_mode;
  a.operation = plan.operation;
  a.blocks_needed = plan.blocks_needed;
  a.record_number = *w.record_number;
  CopyWords(a.key, w.record_key, kKeyWords);
  a.record_header = work;
  a.check_update = CheckStored;
  a.write_record = WritePlaced;
  a.check_context = a.write_context = &context;
  status = AccessDirectory(a);
  // Numbers and keys are handed back as the directory gave them, also when
  // a later step failed.
  *w.record_number = a.record_number;
  CopyWords(w.record_key, a.key, kKeyWords);
  if (context.placed && a.operation == kOpUpdate &&
      w.write_mode == kModeNewVersion) {
    W(w.record_key, kKeyVersion) = W(work, kRecVersion);
  }
  return status;
}

}  // namespace

int WriteFunctionRecord(const FunctionWrite& w) {
  const int entry_version = W(w.header, kRecVersion);
  const int status = WriteSteps(w);
  if (status != kOk) W(w.header, kRecVersion) = entry_version;
  return status;
}

// ---------------------------------------------------------------------------
// kvrfuwn
// ---------------------------------------------------------------------------

namespace {

// Records planned and written together; a longer call is served in parts
// of this many, so that the memory of a part stays bounded.
constexpr int kManyPart = 1024;

// Words of the text header that a write stamps.
constexpr int kStampedFirst = kTxtCreationDate;
constexpr int kStampedWords = kTxtWriteDate + kTxtDateWords - kTxtCreationDate;

// What record i's caller arrays held before it was planned, so that a part
// given up can be written again one record after another from the same
// arrays.
struct CallerWords {
  int number = 0;
  int key[kKeyWords] = {};
  int version = 0;
  int stamped[kStampedWords] = {};
};

// One record of a part, once the directory has placed it.
struct PlacedRecord {
  int index = 0;        // in the call
  int first_block = 0;
  int run_words = 0;    // element data words
};

// Blocks of a part's gathered write, at their block numbers.
struct BlockPiece {
  int block = 0;
  int nrec = 0;
  int* words = nullptr;
};

// The work memory of the parts, kept from call to call: it grows to the
// largest part met (at most kManyPart records, about 1.5 MiB) and is reused
// without being cleared, as every word of it is set before it is read.
struct ManyScratch {
  std::vector<int> pairs, tails;
  std::vector<CallerWords> kept;
  std::vector<BlockPiece> pieces;
  std::vector<host::RecordRun> runs;
  std::vector<PlacedRecord> placed;
};
ManyScratch g_many;

template <typename T>
void AtLeast(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

class ManyWriter {
 public:
  explicit ManyWriter(const ManyFunctionWrite& m) : m_(m) {}

  // Records first to last - 1 of the call.
  void Part(int first, int last) {
    first_ = first;
    placed_.clear();
    DirectoryBatch batch;
    // In a file of the other byte order the values are reversed where they
    // lie while they are written, which records sharing values must not
    // see at once: such a file takes its records one at a time.
    const int slot = SlotOf(m_.unit);
    const bool swapped = slot != 0 && SlotSwap(slot) == 1;
    if (swapped || !BeginDirectoryBatch(kFunctionFile, m_.unit, batch) ||
        !Allocate(last - first)) {
      OneByOne(first, last);
      return;
    }
    // One access check and one date serve the whole part, as nothing in
    // it can change them.
    const int access = FunctionFileAccess(m_.unit, kAccessWrite);
    if (access != kOk) {
      // The first record's call would have met the refusal; the others
      // make their own.
      const bool numbered = m_.write_mode != kModeGivenKey;
      m_.statuses[first] =
          numbered && m_.record_numbers[first] < 0 ? kBadArgument : access;
      AbandonDirectoryBatch(batch);
      OneByOne(first + 1, last);
      return;
    }
    access_checked_ = true;
    today_ = Today();
    for (int i = first; i < last; ++i) {
      Keep(i, first);
      const int status = Plan(i, first, batch);
      if (batch.broken) {
        // Nothing is written yet: the part goes one record at a time, but
        // for a record whose own placing failed, as its own call would.
        AbandonDirectoryBatch(batch);
        for (const PlacedRecord& r : placed_) Restore(r.index, first);
        placed_.clear();
        if (status == kOk) Restore(i, first);
        OneByOne(first, status == kOk ? i + 1 : i);
        if (status != kOk) m_.statuses[i] = status;
        OneByOne(i + 1, last);
        return;
      }
      m_.statuses[i] = status;
    }
    if (placed_.empty()) return;
    int status = NewDirectoryBlocks(batch);
    if (status == kOk) status = WriteBlocks(batch);
    if (status != kOk) {
      AbandonDirectoryBatch(batch);
    } else {
      status = CommitDirectoryBatch(batch);
    }
    for (const PlacedRecord& r : placed_) {
      m_.statuses[r.index] = status;
      if (status != kOk) {
        W(Header(r.index), kRecVersion) = kept_[r.index - first].version;
      }
    }
    placed_.clear();
  }

 private:
  int* Header(int i) const { return m_.headers + int64_t{i} * kBlockWords; }
  int* Text(int i) const { return m_.text_headers + int64_t{i} * kBlockWords; }
  int* Key(int i) const { return m_.record_keys + int64_t{i} * kKeyWords; }
  // Record i's working header is the first block of its header pair, so
  // that the pair goes to the file without another copy.
  int* Work(int i, int first) {
    return pairs_.data() + int64_t{i - first} * 2 * kBlockWords;
  }

  bool Allocate(int n) {
    try {
      AtLeast(pairs_, static_cast<size_t>(n) * 2 * kBlockWords);
      AtLeast(tails_, static_cast<size_t>(n) * kBlockWords);
      AtLeast(kept_, static_cast<size_t>(n));
      placed_.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  void Keep(int i, int first) {
    CallerWords& k = kept_[i - first];
    k.number = m_.record_numbers[i];
    CopyWords(k.key, Key(i), kKeyWords);
    k.version = W(Header(i), kRecVersion);
    CopyWords(k.stamped, &W(Text(i), kStampedFirst), kStampedWords);
  }

  void Restore(int i, int first) {
    const CallerWords& k = kept_[i - first];
    m_.record_numbers[i] = k.number;
    CopyWords(Key(i), k.key, kKeyWords);
    W(Header(i), kRecVersion) = k.version;
    CopyWords(&W(Text(i), kStampedFirst), k.stamped, kStampedWords);
  }

  FunctionWrite Single(int i) const {
    FunctionWrite w;
    w.unit = m_.unit;
    w.write_mode = m_.write_mode;
    w.record_number = &m_.record_numbers[i];
    w.record_key = Key(i);
    w.value_range = kWhole;
    w.header = Header(i);
    w.text_header = Text(i);
    w.data = m_.data + m_.offsets[i];
    return w;
  }

  void OneByOne(int first, int last) {
    for (int i = first; i < last; ++i) {
      m_.statuses[i] =
          m_.offsets[i] < 0 ? kBadArgument : WriteFunctionRecord(Single(i));
    }
  }

  // Steps 1 to 16 of a write for record i, with the directory's changes
  // kept in the image: the record is checked, placed, numbered and stamped.
  int Plan(int i, int first, DirectoryBatch& batch) {
    if (m_.offsets[i] < 0) return kBadArgument;
    const FunctionWrite w = Single(i);
    int* work = Work(i, first);
    CopyWords(work, w.header, kBlockWords);
    kvr::Plan plan;
    int status = Prepare(w, work, plan, access_checked_);
    if (status != kOk) return status;
    DirectoryAccess a;
    a.file_type = kFunctionFile;
    a.unit = w.unit;
    a.search_kind = plan.search_kind;
    a.mode = plan.search_mode;
    a.operation = kOpAdd;
    a.blocks_needed = plan.blocks_needed;
    a.record_number = *w.record_number;
    CopyWords(a.key, w.record_key, kKeyWords);
    a.record_header = work;
    a.batch = &batch;
    status = AccessDirectory(a);
    *w.record_number = a.record_number;
    CopyWords(w.record_key, a.key, kKeyWords);
    if (status != kOk) return status;
    W(work, kRecVersion) = a.key[kKeyVersion - 1];
    W(w.header, kRecVersion) = a.key[kKeyVersion - 1];
    StampDates(w.text_header, today_);
    CompleteHeader(kFunctionFile, a.record_number, work, false);
    placed_.push_back({i, a.location[0], plan.run_words});
    return kOk;
  }

  // The blocks of every placed record and the new directory blocks (the
  // file is in this machine's byte order), written run after run of
  // adjoining blocks.
  int WriteBlocks(const DirectoryBatch& batch) {
    long long held = 0;
    if (FileBlocks(m_.unit, &held) != 0) return kTransferFailed;
    std::vector<BlockPiece>& pieces = g_many.pieces;
    pieces.clear();
    try {
      pieces.reserve(placed_.size() * 3 + batch.new_blocks.size());
      for (size_t k = 0; k < placed_.size(); ++k) {
        const int status = AddRecord(placed_[k], k, held, pieces);
        if (status != kOk) return status;
      }
      for (size_t k = 0; k < batch.new_blocks.size(); ++k) {
        pieces.push_back({batch.new_blocks[k], 1,
                          const_cast<int*>(batch.new_words.data()) +
                              k * kBlockWords});
      }
    } catch (const std::bad_alloc&) {
      return kNoImageMemory;
    }
    // Records mostly take blocks one after another, and the directory
    // blocks appended come in chain order: two runs to merge.
    const auto by_block = [](const BlockPiece& a, const BlockPiece& b) {
      return a.block < b.block;
    };
    const auto appended = pieces.end() -
                          static_cast<std::ptrdiff_t>(batch.new_blocks.size());
    if (std::is_sorted(pieces.begin(), appended, by_block)) {
      std::inplace_merge(pieces.begin(), appended, pieces.end(), by_block);
    } else {
      std::sort(pieces.begin(), pieces.end(), by_block);
    }
    try {
      return WriteAdjoining(pieces);
    } catch (const std::bad_alloc&) {
      return kNoImageMemory;
    }
  }

  // The header pair (from the working copy), the whole data blocks (from
  // the caller's data) and the partly covered last data block (a copy of
  // the block the file holds, or of zeros past the file's end of `held`
  // blocks).
  int AddRecord(const PlacedRecord& r, size_t k, long long held,
                std::vector<BlockPiece>& pieces) {
    int* pair = Work(r.index, first_);
    CopyWords(pair + kBlockWords, Text(r.index), kBlockWords);
    pieces.push_back({r.first_block, 2, pair});
    int* data = reinterpret_cast<int*>(m_.data + m_.offsets[r.index]);
    const int whole = r.run_words / kBlockWords;
    const int rest = r.run_words % kBlockWords;
    if (whole > 0) pieces.push_back({r.first_block + 2, whole, data});
    if (rest > 0) {
      int* tail = tails_.data() + k * kBlockWords;
      const int block = r.first_block + 2 + whole;
      if (block <= held) {
        if (ReadBlockAsStored(m_.unit, block, kBlockWords, tail) != 0) {
          return kTransferFailed;
        }
      } else {
        std::memset(tail, 0, kBlockBytes);
      }
      CopyWords(tail, data + int64_t{whole} * kBlockWords, rest);
      pieces.push_back({block, 1, tail});
    }
    return kOk;
  }

  int WriteAdjoining(const std::vector<BlockPiece>& pieces) const {
    std::vector<host::RecordRun>& runs = g_many.runs;
    size_t k = 0;
    while (k < pieces.size()) {
      runs.clear();
      const int start = pieces[k].block;
      int64_t next = start;
      while (k < pieces.size() && pieces[k].block == next) {
        runs.push_back({pieces[k].words, pieces[k].nrec});
        next += pieces[k].nrec;
        ++k;
      }
      int stored = 0;
      if (WriteBlockRunsAsStored(m_.unit, start, runs, &stored) != 0) {
        return kTransferFailed;
      }
    }
    return kOk;
  }

  static constexpr int kWhole[2] = {0, 0};
  int first_ = 0;  // the first record of the part
  // The unit is open for writing a function file; the date of the part.
  bool access_checked_ = false;
  DateText today_;
  const ManyFunctionWrite& m_;
  std::vector<int>& pairs_ = g_many.pairs;
  std::vector<int>& tails_ = g_many.tails;
  std::vector<CallerWords>& kept_ = g_many.kept;
  std::vector<PlacedRecord>& placed_ = g_many.placed;
};

}  // namespace

int WriteManyFunctionRecords(const ManyFunctionWrite& m, int* written) {
  *written = 0;
  const bool arrays = m.record_numbers != nullptr && m.record_keys != nullptr &&
                      m.headers != nullptr && m.text_headers != nullptr &&
                      m.data != nullptr && m.offsets != nullptr &&
                      m.statuses != nullptr;
  if (m.n < 0 || (m.n > 0 && !arrays) ||
      (m.write_mode != kModeNewVersion &&
                  m.write_mode != kModeHeaderKey &&
                  m.write_mode != kModeGivenKey)) {
    return kBadArgument;
  }
  ManyWriter writer(m);
  for (int first = 0; first < m.n; first += kManyPart) {
    const int last = m.n - first > kManyPart ? first + kManyPart : m.n;
    writer.Part(first, last);
  }
  int status = kOk;
  for (int i = 0; i < m.n; ++i) {
    if (m.statuses[i] == kOk) {
      *written += 1;
    } else if (status == kOk) {
      status = m.statuses[i];
    }
  }
  return status;
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void kvrfuw(int* unit, int* write_mode, int* record_number, int* record_key,
            int* value_range, int* header, int* text_header, float* data,
            int* status) {
  FunctionWrite w;
  w.unit = *unit;
  w.write_mode = *write_mode;
  w.record_number = record_number;
  w.record_key = record_key;
  w.value_range = value_range;
  w.header = header;
  w.text_header = text_header;
  w.data = data;
  *status = WriteFunctionRecord(w);
}

void kvrfuwn(int* unit, int* n, int* write_mode, int* record_numbers,
             int* record_keys, int* headers, int* text_headers, float* data,
             int* offsets, int* statuses, int* written, int* status) {
  ManyFunctionWrite m;
  m.unit = *unit;
  m.n = *n;
  m.write_mode = *write_mode;
  m.record_numbers = record_numbers;
  m.record_keys = record_keys;
  m.headers = headers;
  m.text_headers = text_headers;
  m.data = data;
  m.offsets = offsets;
  m.statuses = statuses;
  *status = WriteManyFunctionRecords(m, written);
}

void wthdrs(int* file_type, int* unit, int* record_number, int* block_size,
            int* header, int* text_header, int* first_block, int* status) {
  *status = WriteHeaderPair(*file_type, *unit, *record_number, *block_size,
                            header, text_header, *first_block, false);
}

void wthdr(int* header_kind, int* unit, int* block, int* block_size,
           int* buffer, int* status) {
  *status = WriteHeader(*header_kind, *unit, *block, *block_size, buffer);
}

void wteldt(int* unit, int* first_block, int* first_word, int* word_count,
            int* block_size, int* work_block, float* data, int* status) {
  *status = WriteElementData(*unit, *first_block, *first_word, *word_count,
                             *block_size, work_block,
                             reinterpret_cast<int*>(data));
}

}  // extern "C"
