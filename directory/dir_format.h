// The directory block format: 15 entries of 8 words, words 121 to 127
// reserved, word 128 the next directory block of the chain (0 in the last).
#ifndef KVR_DIRECTORY_DIR_FORMAT_H_
#define KVR_DIRECTORY_DIR_FORMAT_H_

namespace kvr {

inline constexpr int kEntriesPerBlock = 15;
inline constexpr int kEntryWords = 8;
inline constexpr int kDirNextBlock = 128;

// Words of a directory entry, counted from 1.  Words 4 to 8 are the record
// key, which travels as a five-word array in the same order.
inline constexpr int kEntryRecordNumber = 1;  // >0 in use, <0 deleted, 0 never used
inline constexpr int kEntryFirstBlock = 2;
inline constexpr int kEntryBlockCount = 3;
inline constexpr int kEntryNode1 = 4;
inline constexpr int kEntryLabel1 = 5;        // text
inline constexpr int kEntryNode2 = 6;
inline constexpr int kEntryLabel2 = 7;        // text
inline constexpr int kEntryVersion = 8;

// Words of the five-word record key, counted from 1.
inline constexpr int kKeyNode1 = 1;
inline constexpr int kKeyLabel1 = 2;
inline constexpr int kKeyNode2 = 3;
inline constexpr int kKeyLabel2 = 4;
inline constexpr int kKeyVersion = 5;

// Words of a record's numeric header block that the directory assigns.
inline constexpr int kRecMeasurement = 124;   // [6] measurement number; >= 0
inline constexpr int kRecSet = 125;           // [5] set number; >= 0

// The next-block word of the last directory block that the header counts:
// 0 in a sound chain.  A block past last_block is what appending a
// directory block leaves when the header that counts the new block could
// not be written; that block is not part of the chain, and the next append
// writes it anew.
constexpr bool ChainEndSound(int next, int last_block) {
  return next == 0 || next > last_block;
}

// Block word of word w of entry k (both 1-based).
constexpr int EntryWord(int k, int w) { return kEntryWords * (k - 1) + w; }

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_FORMAT_H_
