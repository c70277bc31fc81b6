// Block transfer between files and caller arrays, in either byte order.  Each
// function returns its status: kOk, a record file service result, or the
// status named at the function.
#ifndef KVR_BLOCKS_TRANSFER_H_
#define KVR_BLOCKS_TRANSFER_H_

namespace kvr {

// One block (nwords words) of unit.  When the unit's file is of the other
// byte order every word is reversed, and the header text runs of block 1
// and the line characters of block 2 keep their character order.  A
// block number of 0 or less names no record and is refused by the record
// file service.
int ReadBlock(int unit, int block, int nwords, int* buf);
// As ReadBlock, the other way.  A swapped block longer than 128 words is
// refused with kBadArgument before anything is written.
int WriteBlock(int unit, int block, int nwords, const int* buf);

// One block moved with its bytes as stored, whatever the unit's byte
// order: for blocks that the caller has converted itself, or whose words
// keep their order in every file.
int ReadBlockAsStored(int unit, int block, int nwords, int* buf);
int WriteBlockAsStored(int unit, int block, int nwords, const int* buf);
// nblk consecutive blocks of nwords words from block on, in one transfer,
// with their bytes as stored.
int ReadBlocksAsStored(int unit, int block, int nwords, int nblk, int* buf);
// As ReadBlocksAsStored and ReadBlock, and the record file service may keep
// the ahead blocks that follow for the reads that come next, so that a
// header and the data after it cost one transfer (recfile_read_ahead).
int ReadBlocksAsStoredAhead(int unit, int block, int nwords, int nblk,
                            int* buf, int ahead);
int ReadBlockAhead(int unit, int block, int nwords, int* buf, int ahead);

// Runs of nblk blocks of blksz words from block on, every word reversed in a
// file of the other byte order.  Blocks 1 to 3 are refused with kRefused.
// WriteBlocks leaves buf as given.
int ReadBlocks(int unit, int block, int blksz, int nblk, int* buf);
int WriteBlocks(int unit, int block, int blksz, int nblk, int* buf);

// ReadBlocks and WriteBlocks on a real array; any failure becomes
// kTransferFailed.
int ReadData(int unit, int block, int blksz, int nblk, float* data);
int WriteData(int unit, int block, int blksz, int nblk, float* data);

// One record (0-based rec0) without any byte handling.
int ReadRecord(int unit, int rec0, int nwords, int* buf);
int WriteRecord(int unit, int rec0, int nwords, const int* buf);

}  // namespace kvr

#endif  // KVR_BLOCKS_TRANSFER_H_
