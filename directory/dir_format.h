// The directory block format: 15 entries of 8 words, words 121 to 127
// reserved, word 128 the next directory block of the chain (0 in the last).
#ifndef KVR_DIRECTORY_DIR_FORMAT_H_
#define KVR_DIRECTORY_DIR_FORMAT_H_

#include "kvrh.h"

namespace kvr {

inline constexpr int kEntriesPerBlock = KVRH_ENTRIES_PER_BLOCK;
inline constexpr int kEntryWords = KVRH_ENTRY_WORDS;
inline constexpr int kDirNextBlock = KVRH_DIR_NEXT_BLOCK;

// Words of a directory entry, counted from 1.  Words 4 to 8 are the record
// key, which travels as a five-word array in the same order.
inline constexpr int kEntryRecordNumber = KVRH_ENTRY_RECORD_NUMBER;  // >0 in use, <0 deleted, 0 never used
inline constexpr int kEntryFirstBlock = KVRH_ENTRY_FIRST_BLOCK;
inline constexpr int kEntryBlockCount = KVRH_ENTRY_BLOCK_COUNT;
inline constexpr int kEntryNode1 = KVRH_ENTRY_NODE1;
inline constexpr int kEntryLabel1 = KVRH_ENTRY_LABEL1;        // text
inline constexpr int kEntryNode2 = KVRH_ENTRY_NODE2;
inline constexpr int kEntryLabel2 = KVRH_ENTRY_LABEL2;        // text
inline constexpr int kEntryVersion = KVRH_ENTRY_VERSION;

// Words of the five-word record key, counted from 1.
inline constexpr int kKeyNode1 = 1;
inline constexpr int kKeyLabel1 = 2;
inline constexpr int kKeyNode2 = 3;
inline constexpr int kKeyLabel2 = 4;
inline constexpr int kKeyVersion = 5;

// Words of a record's numeric header block that the directory assigns.
inline constexpr int kRecMeasurement = KVRH_REC_MEASUREMENT;   // [6] measurement number; >= 0
inline constexpr int kRecSet = KVRH_REC_SET;           // [5] set number; >= 0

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
