// Words of the file header block (block 1), counted from 1, and the blocks
// that every file has.
#ifndef KVR_FORMAT_HEADER_WORDS_H_
#define KVR_FORMAT_HEADER_WORDS_H_

namespace kvr {

inline constexpr int kHdrMarker = 1;           // -1
inline constexpr int kHdrVersion = 2;          // writer's format version
inline constexpr int kHdrRevision = 3;         // writer's format revision
inline constexpr int kHdrFileType = 4;
inline constexpr int kHdrOrderTest = 5;        // 1 in the file's byte order
inline constexpr int kHdrLevel = 6;            // writer's format level
inline constexpr int kHdrTitleCount = 7;       // attribute 4001
inline constexpr int kHdrTitle = 8;            // 20 words of text
inline constexpr int kHdrProtected = 28;       // attribute 4051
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
inline constexpr int kHdrByteOrder = 115;      // 1: big-endian creator
inline constexpr int kHdrNumberFormat = 116;   // 1
inline constexpr int kHdrBitsPerWord = 117;    // 32
inline constexpr int kHdrDirEntries = 120;     // 15
inline constexpr int kHdrEntryWords = 121;     // 8
inline constexpr int kHdrHighestMeasurement = 124;
inline constexpr int kHdrHighestSet = 125;
inline constexpr int kHdrRecordCount = 126;
inline constexpr int kHdrLastBlock = 127;
inline constexpr int kHdrDirectoryBlocks = 128;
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
inline constexpr int kHeaderBlock = 1;
inline constexpr int kTextBlock = 2;
inline constexpr int kFirstDirectoryBlock = 3;

}  // namespace kvr

#endif  // KVR_FORMAT_HEADER_WORDS_H_
