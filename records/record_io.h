// Moving function records between files and caller arrays: header blocks
// with their byte-order handling, runs of element data words, and the
// record-level reads and writes.  Each function returns its status.
#ifndef KVR_RECORDS_RECORD_IO_H_
#define KVR_RECORDS_RECORD_IO_H_

#include <cstdint>

#include "state/state.h"

namespace kvr {

// The first block that may hold a record: blocks 1 to 3 are the file
// header, the text block and the first directory block.
inline constexpr int kFirstRecordBlock = 4;

// Header kinds of the block routines.  Kind 1 is the numeric header block
// (its label words keep their character order), kind 2 the text header
// block (no word reversed), kind 3 a block moved like element data (every
// word reversed), kind 4 a block moved as stored.
inline constexpr int kHeaderKindNumeric = 1;
inline constexpr int kHeaderKindText = 2;
inline constexpr int kHeaderKindData = 3;
inline constexpr int kHeaderKindRaw = 4;

// The blocks that a run of element data words touches: n words from word f
// (1-based) of the record whose numeric header block is first_block, with
// B-word blocks.  A run that starts inside a block, or is shorter than a
// block, begins with that partly covered head block; then come `whole`
// whole blocks and a partly covered tail block of `tail` words.
struct ElementRun {
  int first = 0;          // d: the first block moved
  int position = 0;       // p: position of word f in block d, 1 to B
  int head = 0;           // words of the partly covered head block, or 0
  int whole_first = 0;    // first of the whole blocks
  int whole = 0;          // number of whole blocks
  int tail = 0;           // words of the partly covered tail block, or 0
};

// Plans a run of n >= 1 words.  kBadArgument for B <= 0, f < 1 or a run beyond
// the last block number a file can have; kRefused when a block below 4 would
// be moved.
int PlanElementRun(int first_block, int block_size, int first_word,
                   int word_count, ElementRun& run);

// Element data runs (work is a caller block of block_size words).  Blocks
// are read only where the run covers them partly.  Nothing is moved for a
// word count of 0 or less.
int ReadElementData(int unit, int first_block, int block_size, int* work,
                    int first_word, int* data, int word_count);
int WriteElementData(int unit, int first_block, int first_word,
                     int word_count, int block_size, int* work, int* data);

// The access check of the function-file routines (kvrsta with file type 1):
// mode 1 reading, 2 writing.
int FunctionFileAccess(int unit, int mode);

// One header block of the given kind.  Blocks below 4 are refused with
// kRefused.  The unit's swap flag is left alone; a written buffer is left as
// the caller gave it.
int ReadHeader(int kind, int unit, int block, int block_size, int* buffer);
int WriteHeader(int kind, int unit, int block, int block_size, int* buffer);

// The header pair at first_block and first_block + 1.  Writing sets header
// word 1 to record_number and, when keep_set is false and a fixed set
// number is in force for file types 1 and 4, word 125 to that number; the
// two blocks go to the file in one gathered transfer where they can, with
// the statuses and the file contents of one write after the other.
int ReadHeaderPair(int unit, int first_block, int block_size, int* header,
                   int* text_header);
int WriteHeaderPair(int file_type, int unit, int record_number,
                    int block_size, int* header, int* text_header,
                    int first_block, bool keep_set);

// kvrfuh: the header pair of the function record at first_block.
int ReadFunctionHeaders(int unit, int first_block, int* header,
                        int* text_header);

// The header pair of the function record at first_block as
// ReadFunctionHeaders reads it once its access check has passed (statuses
// and unit-conversion hook included), both blocks moved in one transfer.
// With ahead above 0, the record file service may keep that many blocks
// after the pair for the reads of the record's values that come next; a
// caller that reads headers alone passes 0.
int ReadFunctionHeaderPair(int unit, int first_block, int* header,
                           int* text_header, int ahead = 0);

// The status of a header pair at first_block before anything is read:
// kBadArgument for a block of 0 or less (or the last block number), kRefused
// below block 4, else kOk.
int HeaderPairRefused(int first_block);

// The header pair of unit's file as read with its bytes as stored (pair,
// 256 words) into header and text_header as ReadFunctionHeaderPair turns
// them back, the unit-conversion hook called when convert is true.
int HeaderPairAsRead(int unit, const int* pair, int* header, int* text_header,
                     bool convert = true);

// The default header pair of a new function record.
void DefaultFunctionHeader(int* header, int* text_header);

// kvrfuw's arguments.
struct FunctionWrite {
  int unit = 0;
  int write_mode = 0;
  int* record_number = nullptr;
  int* record_key = nullptr;   // 5 words
  const int* value_range = nullptr;  // 2 words
  int* header = nullptr;       // 128 words
  int* text_header = nullptr;  // 128 words
  float* data = nullptr;
};
// The header pair and a run of values that begins in the record's first
// data block are written in one gathered transfer; its partly covered data
// blocks are read before any of the record's blocks is written.  A failed
// transfer reports the status of the block write that failed (1 for whole
// data blocks), and the blocks before it are in the file.
int WriteFunctionRecord(const FunctionWrite& w);

// kvrfuwn's arguments: n records, record i with its number, its key (5
// words from 5i), its header pair (128 words from 128i) and its values
// from word offsets[i] of data; statuses receives n statuses.
struct ManyFunctionWrite {
  int unit = 0;
  int n = 0;
  int write_mode = 0;
  int* record_numbers = nullptr;
  int* record_keys = nullptr;
  int* headers = nullptr;
  int* text_headers = nullptr;
  float* data = nullptr;
  const int* offsets = nullptr;
  int* statuses = nullptr;
};
// Writes the records whole, as one kvrfuw a record would (statuses, numbers,
// versions, renumbering, and the file's bytes), with the blocks of all of them
// in one gathered write of adjoining runs, then each changed directory block
// once, then the file header once.  A record refused by its checks or by the
// directory is skipped with its status.  A failed write leaves every record of
// the part it belongs to unacknowledged: their statuses are the failure's, and
// no entry of theirs was written unless the failure came after the directory
// blocks.  written receives the number of records whose status is kOk; returns
// the first other status, or kBadArgument for n < 0, a null array with n above
// 0, or a write mode other than 2, 3 and 5.  A record with a negative offset
// is refused with kBadArgument.
int WriteManyFunctionRecords(const ManyFunctionWrite& m, int* written);

// kvrfuv: all values (first 0) or values first to last of the record.  data
// holds capacity words (negative: as many as the record asks for); a record
// that asks for more is refused with kBadArgument before anything is read.
// words receives the number of words read.
int ReadFunctionValues(int unit, int first_block, int first, int last,
                       float* data, int64_t capacity = -1,
                       int64_t* words = nullptr);

// kvrfuvn: all values of n records one after another into data (capacity
// words); offsets[i] receives where record i starts, done how many were
// read.  headers (128 words a record) may be null.
int ReadManyFunctionValues(int unit, int n, const int* first_blocks,
                           int64_t capacity, float* data, int* offsets,
                           int* headers, int* done);

// kvrfuhn: the header pairs of n records, as n kvrfuh calls would read
// them, into headers and text_headers (128 words a record each); done
// receives how many were read.  The first failure ends the call with that
// record's status, nothing written for it or after it.  The pairs are read
// a bounded chunk at a time, each chunk's reads made together
// (recfile_read_many), so that pairs lying near one another in the file
// cost one transfer between them.
int ReadManyFunctionHeaders(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* done);

// The header pairs of n records as ReadManyFunctionHeaders reads them, but
// every record is read whatever became of the ones before: statuses[i]
// receives record i's status.  Returns the access check's status (nothing
// read when it fails), or kBadArgument, nothing read, for a negative n or
// a null array with n above 0.
int ReadEveryFunctionHeader(int unit, int n, const int* first_blocks,
                            int* headers, int* text_headers, int* statuses);

}  // namespace kvr

#endif  // KVR_RECORDS_RECORD_IO_H_
