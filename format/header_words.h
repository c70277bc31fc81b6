// Words of the file header block (block 1), counted from 1, and the blocks
// that every file has.
#ifndef KVR_FORMAT_HEADER_WORDS_H_
#define KVR_FORMAT_HEADER_WORDS_H_

#include "kvrh.h"

namespace kvr {

inline constexpr int kHdrMarker = KVRH_HDR_MARKER;           // -1
inline constexpr int kHdrVersion = KVRH_HDR_VERSION;          // writer's format version
inline constexpr int kHdrRevision = KVRH_HDR_REVISION;         // writer's format revision
inline constexpr int kHdrFileType = KVRH_HDR_FILE_TYPE;
inline constexpr int kHdrOrderTest = KVRH_HDR_ORDER_TEST;        // 1 in the file's byte order
inline constexpr int kHdrLevel = KVRH_HDR_LEVEL;            // writer's format level
inline constexpr int kHdrTitleCount = KVRH_HDR_TITLE_COUNT;       // attribute 4001
inline constexpr int kHdrTitle = KVRH_HDR_TITLE;            // 20 words of text
inline constexpr int kHdrProtected = KVRH_HDR_PROTECTED;       // attribute 4051
inline constexpr int kHdrCreationDate = 29;    // 3 words of text
inline constexpr int kHdrCreationTime = 32;    // 2 words of text
inline constexpr int kHdrText4005Count = 34;
inline constexpr int kHdrText4005 = 35;        // 5 words of text
inline constexpr int kHdrChangeDate = 40;      // 3 words of text
inline constexpr int kHdrChangeTime = 43;      // 2 words of text
inline constexpr int kHdrText4007Count = 45;
inline constexpr int kHdrText4007 = 46;        // 5 words of text
inline constexpr int kHdrStampDate = 51;       // 3 words of text
inline constexpr int kHdrStampTime = 54;       // 2 words of text
inline constexpr int kHdrByteOrder = KVRH_HDR_BYTE_ORDER;      // 1: big-endian creator
inline constexpr int kHdrNumberFormat = 116;   // 1
inline constexpr int kHdrBitsPerWord = 117;    // 32
inline constexpr int kHdrDirEntries = KVRH_HDR_ENTRIES_PER_BLOCK;     // 15
inline constexpr int kHdrEntryWords = KVRH_HDR_ENTRY_WORDS;     // 8
inline constexpr int kHdrHighestMeasurement = KVRH_HDR_HIGHEST_MEASUREMENT;
inline constexpr int kHdrHighestSet = KVRH_HDR_HIGHEST_SET;
inline constexpr int kHdrRecordCount = KVRH_HDR_RECORD_COUNT;
inline constexpr int kHdrLastBlock = KVRH_HDR_LAST_BLOCK;
inline constexpr int kHdrDirectoryBlocks = KVRH_HDR_DIRECTORY_BLOCKS;
// A file's last block and its count of directory blocks must change
// together: a count that takes in a directory block the last block does not
// reach, or a last block past a chain that does not end there, is a broken
// chain.  They share the header's last eight bytes, which the record file
// service writes as one store when it stores into a mapping.
static_assert(kHdrDirectoryBlocks == kHdrLastBlock + 1 &&
                  (kHdrLastBlock - 1) * 4 % 8 == 0,
              "the last block and the directory block count share eight "
              "aligned bytes");

// The runs of header words that hold text: first word and word count.
struct WordRun {
  int first;
  int count;
};
inline constexpr WordRun kHeaderTextRuns[] = {
    {8, 20}, {29, 5}, {35, 10}, {46, 10}};

// Blocks of every file.
inline constexpr int kHeaderBlock = KVRH_HEADER_BLOCK;
inline constexpr int kTextBlock = KVRH_TEXT_BLOCK;
inline constexpr int kFirstDirectoryBlock = KVRH_FIRST_DIRECTORY_BLOCK;

}  // namespace kvr

#endif  // KVR_FORMAT_HEADER_WORDS_H_
