// Reading function records: element data runs, header blocks in either
// byte order, the header pair, all or a run of a record's values, and the
// default header of a new record.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "blocks/transfer.h"
#include "format/words.h"
#include "kvrlib.h"
#include "measure/coordinates.h"
#include "records/fields.h"
#include "records/layout.h"
#include "records/record_io.h"
#include "state/access.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {

// Splits a run of element data words into a partial first block, whole blocks and a partial last
// block, without touching the file. With 128-word blocks, first_block 10, first_word 130 and 300
// words, it starts in block 13 at position 2: 127 words of head, block 14 whole, 45 words of tail
// from block 15. word_count must be positive, which ReadElementData checks first; run is filled
// only when the status is kOk.
int PlanElementRun(int first_block, int block_size, int first_word,
                   int word_count, ElementRun& run) {
  const int b = block_size;
  if (b <= 0 || first_word < 1) return kBadArgument;
  const int64_t d = (int64_t{first_word} - 1) / b + first_block + kHeaderBlocks;
  // Positions count from 1, so a remainder of 0 means the last word of a block: word 128 is
  // position 128, word 129 is position 1.
  const int p = first_word % b == 0 ? b : first_word % b;
  const int64_t g = std::min<int64_t>(word_count, int64_t{b} + 1 - p);
  // A run that starts at position 1 but is shorter than a block also counts as head, so a tail can
  // only follow a head or whole blocks.
  const bool partial_head = g < b;
  const int64_t next = partial_head ? d + 1 : d;
  const int64_t rest = partial_head ? word_count - g : word_count;
  const int64_t whole = rest / b;
  const int64_t tail = rest % b;
  // The last block touched. When the head takes the whole run, this comes out as d itself.
  const int64_t last = next + whole - 1 + (tail > 0 ? 1 : 0);
  if (d < kFirstRecordBlock) return kRefused;
  // Block numbers are worked out in 64 bits and checked here, so that the casts below cannot cut
  // them.
  if (std::max(d, last) > INT_MAX) return kBadArgument;
  run.first = static_cast<int>(d);
  run.position = p;
  run.head = partial_head ? static_cast<int>(g) : 0;
  run.whole_first = static_cast<int>(next);
  run.whole = static_cast<int>(whole);
  run.tail = static_cast<int>(tail);
  return kOk;
}

namespace {

void CopyWords(int* to, const int* from, int64_t n) {
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * 4);
}

}  // namespace

// Whole blocks go straight into data; only the head and the tail pass through work, which must
// hold block_size words. Data is filled front to back, so a failure part way leaves the parts
// already read in place.
int ReadElementData(int unit, int first_block, int block_size, int* work,
                    int first_word, int* data, int word_count) {
  if (word_count <= 0) return kOk;
  ElementRun run;
  int status = PlanElementRun(first_block, block_size, first_word, word_count,
                              run);
  if (status != kOk) return status;
  const int b = block_size;
  if (run.head > 0) {
    status = ReadBlock(unit, run.first, b, work);
    if (status != kOk) return status;
    CopyWords(data, &W(work, run.position), run.head);
  }
  int* rest = data + run.head;
  if (run.whole > 0) {
    status = ReadData(unit, run.whole_first, b, run.whole,
                      reinterpret_cast<float*>(rest));
    if (status != kOk) return status;
  }
  // The tail comes from the block after the last whole one; with no whole blocks that is
  // whole_first itself.
  if (run.tail > 0) {
    status = ReadBlock(unit, run.whole_first + run.whole, b, work);
    if (status != kOk) return status;
    CopyWords(rest + int64_t{run.whole} * b, work, run.tail);
  }
  return kOk;
}

namespace {

// The private work block of header kind 3.
int g_read_work[kBlockWords];

// The data blocks of the record whose header each unit slot read last.  A
// record's header is read together with that many blocks after its header
// pair, for the records of a file are mostly alike and the values are
// mostly read next: one transfer instead of two.  A wrong guess costs a
// second transfer, or bytes read for nothing; never a wrong value.
int g_data_blocks[kUnitSlots + 1] = {};
constexpr int kMostBlocksAhead = 512;
// The first block of the record whose header pair each unit slot read
// last (kvrfuh), until the next read of values; and whether that read was
// of the same record's values.  A host that reads headers alone (a listing)
// has no values read ahead with them.
int g_header_read[kUnitSlots + 1] = {};
bool g_values_follow[kUnitSlots + 1] = {};

bool Slotted(int slot) { return slot >= 1 && slot <= kUnitSlots; }

int DataBlocksAhead(int unit) {
  const int slot = SlotOf(unit);
  return Slotted(slot) ? g_data_blocks[slot] : 0;
}

// The blocks to read ahead with a header pair that kvrfuh reads.
int BlocksAheadOfHeaders(int unit, int first_block) {
  const int slot = SlotOf(unit);
  if (!Slotted(slot)) return 0;
  g_header_read[slot] = first_block;
  return g_values_follow[slot] ? g_data_blocks[slot] : 0;
}

void NoteValuesRead(int unit, int first_block) {
  const int slot = SlotOf(unit);
  if (!Slotted(slot)) return;
  g_values_follow[slot] = g_header_read[slot] == first_block;
  g_header_read[slot] = 0;
}

void NoteDataBlocks(int unit, const int* header) {
  const int slot = SlotOf(unit);
  if (!Slotted(slot)) return;
  const int64_t words = ElementDataWords(
      W(header, kRecDataType), W(header, kRecSpacing),
      W(header, kRecValueCount));
  g_data_blocks[slot] = static_cast<int>(std::clamp<int64_t>(
      (words + kBlockWords - 1) / kBlockWords, 0, kMostBlocksAhead));
}

// ReadHeader, with blocks after the header block read ahead.
int ReadHeaderAhead(int kind, int unit, int block, int block_size,
                    int* buffer, int ahead) {
  if (block < kFirstRecordBlock) return kRefused;
  const int slot = SlotOf(unit);
  const bool swapped = slot != 0 && SlotSwap(slot) == 1;
  const bool as_stored = kind == kHeaderKindText || kind == kHeaderKindRaw;
  int status = kOk;
  if (kind == kHeaderKindData) {
    status = ReadElementData(unit, block - kHeaderBlocks, kBlockWords,
                             g_read_work, 1, buffer, kBlockWords);
  } else if (as_stored) {
    status = ReadBlockAsStored(unit, block, block_size, buffer);
  } else {
    status = ReadBlockAhead(unit, block, block_size, buffer, ahead);
  }
  if (status == kOk && swapped && kind == kHeaderKindNumeric) {
    // The label words go back into character order; a protected file's
    // type is stored negated, its labels are text all the same.  Only the
    // words the block read holds are touched: a caller asking for fewer
    // words than the labels' gave an array of that many.
    const int file_type = std::abs(SlotFileType(slot));
    if (file_type >= 1 && file_type <= 4) {
      for (int w : kRecTextWords) {
        if (w <= block_size) W(buffer, w) = SwapWord(W(buffer, w));
      }
    }
  }
  return status;
}

}  // namespace

int ReadHeader(int kind, int unit, int block, int block_size, int* buffer) {
  return ReadHeaderAhead(kind, unit, block, block_size, buffer, 0);
}

// Mode 2 asks for write access; any other mode is checked as a read.
int FunctionFileAccess(int unit, int mode) {
  constexpr int kFunctionFile = 1;
  return CheckAccess(kFunctionFile, unit,
                     mode == 2 ? Access::kWrite : Access::kRead);
}

// Stops at the first failure, so header may already be filled when the text block fails. The
// INT_MAX test keeps first_block + 1 from overflowing.
int ReadHeaderPair(int unit, int first_block, int block_size, int* header,
                   int* text_header) {
  int status = ReadHeader(kHeaderKindNumeric, unit, first_block, block_size,
                          header);
  if (status != kOk) return status;
  if (first_block == INT_MAX) return kBadArgument;
  return ReadHeader(kHeaderKindText, unit, first_block + 1, block_size,
                    text_header);
}

namespace {

constexpr int kAccessRead = 1;

// The unit-conversion hook, called after a successful read when the host
// asked for it; its status is the reader's.
int ConvertUnits(int what, int* header, int count, float* values) {
  if (Xuntcfg == 0) return kOk;
  int two = 2;
  int status = kOk;
  autcfu(&two, &what, &Xuntsys, Xuntfac, header, &count, values, &status);
  return status;
}

// Tells the hook whether values come with the header. Header-only calls pass a count of 0 and a
// dummy float, so that the values pointer still points at something.
constexpr int kHookValues = 2;
constexpr int kHookHeader = 1;

}  // namespace

int ReadFunctionHeaders(int unit, int first_block, int* header,
                        int* text_header) {
  const int status = FunctionFileAccess(unit, kAccessRead);
  if (status != kOk) return status;
  return ReadFunctionHeaderPair(unit, first_block, header, text_header,
                                BlocksAheadOfHeaders(unit, first_block));
}

int HeaderPairRefused(int first_block) {
  if (first_block <= 0 || first_block == INT_MAX) return kBadArgument;
  if (first_block < kFirstRecordBlock) return kRefused;
  return kOk;
}

int ReadFunctionHeaderPair(int unit, int first_block, int* header,
                           int* text_header, int ahead) {
  if (int st = HeaderPairRefused(first_block); st != kOk) return st;
  int pair[2 * kBlockWords];
  int status = ReadBlocksAsStoredAhead(unit, first_block, kBlockWords, 2,
                                       pair, ahead);
  if (status != kOk) return status;
  HeaderPairAsRead(unit, pair, header, text_header, false);
  if (ahead > 0) NoteDataBlocks(unit, header);
  float dummy = 0.0f;
  return ConvertUnits(kHookHeader, header, 0, &dummy);
}

int HeaderPairAsRead(int unit, const int* pair, int* header, int* text_header,
                     bool convert) {
  std::memcpy(header, pair, kBlockBytes);
  std::memcpy(text_header, pair + kBlockWords, kBlockBytes);
  // The text block keeps its bytes as stored; the numeric one is turned
  // into this machine's order, its text words kept in character order.
  const int slot = SlotOf(unit);
  if (slot != 0 && SlotSwap(slot) == 1) {
    SwapWords(header, kBlockWords);
    ReverseHeaderTextWords(kHeaderKindNumeric, std::abs(SlotFileType(slot)),
                           std::span<int, 128>(header, kBlockWords));
  }
  if (!convert) return kOk;
  float dummy = 0.0f;
  return ConvertUnits(kHookHeader, header, 0, &dummy);
}

int ReadFunctionValues(int unit, int first_block, int first, int last,
                       float* data, int64_t capacity, int64_t* words_read) {
  int status = FunctionFileAccess(unit, kAccessRead);
  if (status != kOk) return status;
  if (first_block <= 0) return kBadArgument;
  const bool run = first != 0;
  if (run && (first < 0 || last < 0 || first > last)) return kBadArgument;
  NoteValuesRead(unit, first_block);
  int* header = BlockBuffer(1);
  // The text block and the data blocks are read ahead with the header, or
  // come from what the header pair's read read ahead.
  status = ReadHeaderAhead(kHeaderKindNumeric, unit, first_block, kBlockWords,
                           header, 1 + DataBlocksAhead(unit));
  if (status != kOk) return status;
  NoteDataBlocks(unit, header);
  const int dtype = W(header, kRecDataType);
  const int spacing = W(header, kRecSpacing);
  const int values = W(header, kRecValueCount);
  if (run && (first > values || last > values)) return kBadArgument;
  const int count = run ? last - first + 1 : values;
  // Sizes are taken in 64 bits and checked before any is narrowed.  A
  // damaged header whose size has no int count is refused as the writer
  // refuses it; a count of 0 or less declares no values and reads none.
  if (ElementDataWords(dtype, spacing, values) > INT_MAX) return FieldStatus(66);
  const int64_t words = ElementDataWords(dtype, spacing, count);
  if (words <= 0) {
    if (words_read != nullptr) *words_read = 0;
    return ConvertUnits(kHookValues, header, 0, data);
  }
  if (capacity >= 0 && words > capacity) return kBadArgument;
  const int64_t first_word =
      run ? ElementDataWords(dtype, spacing, first - 1) + 1 : 1;
  status = ReadElementData(unit, first_block, kBlockWords, BlockBuffer(5),
                           static_cast<int>(first_word),
                           reinterpret_cast<int*>(data),
                           static_cast<int>(words));
  if (status != kOk) return status;
  if (words_read != nullptr) *words_read = words;
  return ConvertUnits(kHookValues, header, count, data);
}

// Packs the records end to end in data: records of 100, 300 and 50 words get offsets 0, 100 and
// 400. It stops at the first failure, with done giving the number of records read completely.
int ReadManyFunctionValues(int unit, int n, const int* first_blocks,
                           int64_t capacity, float* data, int* offsets,
                           int* headers, int* done) {
  *done = 0;
  if (n < 0 || capacity < 0) return kBadArgument;
  int64_t at = 0;
  for (int i = 0; i < n; ++i) {
    if (at > INT_MAX) return kBadArgument;
    offsets[i] = static_cast<int>(at);
    int64_t words = 0;
    // Each read is held to capacity - at, so the remainder never drops below 0, which would lift
    // the limit.
    const int status = ReadFunctionValues(unit, first_blocks[i], 0, 0,
                                          data + at, capacity - at, &words);
    if (status != kOk) return status;
    if (headers != nullptr) {
      // Must come before the next read, which reuses the buffer. The copy includes whatever the
      // units hook changed in the header.
      std::memcpy(headers + int64_t{i} * kBlockWords, BlockBuffer(1),
                  kBlockBytes);
    }
    at += words;
    *done = i + 1;
  }
  return kOk;
}

// Both blocks are cleared first, so every word not set below is 0, the text character counts
// included.
void DefaultFunctionHeader(int* header, int* text_header) {
  std::memset(header, 0, kBlockBytes);
  std::memset(text_header, 0, kBlockBytes);
  const int fields[] = {2, 51, 52, 55, 60, 65, 66, 701};
  // Values pair with fields by index. Data type 2 with spacing 1 takes one word a value, so 1024
  // values fill 8 data blocks.
  const int values[] = {1, 1, 1, 1, 2, 1, 1024, 17};
  SetIntegerFields(fields, header, values);
  int node = 1, code = 1;
  int coord[2] = {0, 0};
  MainDirectionCode(kCodeToCrd, coord, node, code);
  for (int field : {53, 56}) {
    // Both labels take coord[1] and go through the setter, which stores them in normal form.
    SetIntegerFields(std::span<const int>(&field, 1), header,
                     std::span<const int>(&coord[1], 1));
  }
  const int reals[] = {1001, 1002, 1015, 1016, 1017, 1018, 1021};
  // Field 1002, the step, must be above 0 because the spacing code set above is 1.
  const float real_values[] = {1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
  SetRealFields(reals, header, real_values);
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void kvrfuv(int* unit, int* first_block, int* value_range, float* data,
            int* status) {
  *status = ReadFunctionValues(*unit, *first_block, value_range[0],
                               value_range[1], data);
}

void kvrfuvn(int* unit, int* n, int* first_blocks, int* capacity,
             float* data, int* offsets, int* headers, int* done,
             int* status) {
  *status = ReadManyFunctionValues(*unit, *n, first_blocks, *capacity, data,
                                   offsets, headers, done);
}

void kvrfuh(int* unit, int* first_block, int* header, int* text_header,
            int* status) {
  *status = ReadFunctionHeaders(*unit, *first_block, header, text_header);
}

void kvrfud(int* header, int* text_header) {
  DefaultFunctionHeader(header, text_header);
}

// Unlike kvrfuh, this entry makes no access check and does not call the units hook.
void rdhdrs(int* unit, int* first_block, int* block_size, int* header,
            int* text_header, int* status) {
  *status = ReadHeaderPair(*unit, *first_block, *block_size, header,
                           text_header);
}

void rdhdr(int* header_kind, int* unit, int* block, int* block_size,
           int* buffer, int* status) {
  *status = ReadHeader(*header_kind, *unit, *block, *block_size, buffer);
}

// The caller supplies work_block with room for block_size words. The words land in data bit for
// bit, with no units hook.
void rdeldt(int* unit, int* first_block, int* block_size, int* work_block,
            int* first_word, float* data, int* word_count, int* status) {
  *status = ReadElementData(*unit, *first_block, *block_size, work_block,
                            *first_word, reinterpret_cast<int*>(data),
                            *word_count);
}

}  // extern "C"
