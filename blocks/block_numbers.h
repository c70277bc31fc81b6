// Block numbers and the record file service's records: block b of a file
// (counted from 1, as the format counts them) is record b - 1, at byte
// offset 512 * (b - 1).  Every transfer of blocks/ goes through RecordOf.
#ifndef KVR_BLOCKS_BLOCK_NUMBERS_H_
#define KVR_BLOCKS_BLOCK_NUMBERS_H_

namespace kvr {

// The 0-based record of block b.  A block number of 0 or less names no
// record; it becomes -1, which the record file service refuses, so that
// the lowest int does not overflow on the way.
inline int RecordOf(int block) { return block > 0 ? block - 1 : -1; }

}  // namespace kvr

#endif  // KVR_BLOCKS_BLOCK_NUMBERS_H_
