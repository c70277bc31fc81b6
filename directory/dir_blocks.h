// One directory block between a file and a buffer.  In a file of the other
// byte order every word of a directory block is stored reversed except the
// two label words of each entry, which hold text and keep their character
// order; for file types 6 to 10 the labels are integers like the rest.
#ifndef KVR_DIRECTORY_DIR_BLOCKS_H_
#define KVR_DIRECTORY_DIR_BLOCKS_H_

namespace kvr {

// Directory block `block` of unit (nwords words, normally 128) into buf, in
// this machine's order.  Returns the block transfer's status.
int ReadDirectoryBlock(int unit, int block, int nwords, int* buf);
// buf written as directory block `block`; buf is left as given.  A block of
// text labels in the other byte order longer than 128 words is refused with
// kBadArgument before anything is written.
int WriteDirectoryBlock(int unit, int block, int nwords, const int* buf);

// The 128 words of the directory block `in` as the file of unit stores them
// (in the file's byte order, label text in character order), into out.
void DirectoryBlockInFileOrder(int unit, const int* in, int* out);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_BLOCKS_H_
