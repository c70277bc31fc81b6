// The commit of one directory change: the directory block it touched, then
// the file header with a fresh change stamp, in that order, so that a
// header never counts an entry before the entry is in the file.
#ifndef KVR_DIRECTORY_DIR_COMMIT_H_
#define KVR_DIRECTORY_DIR_COMMIT_H_

namespace kvr {

// The directory block a change touched, to be written at the commit.
struct PendingBlock {
  int block = 0;           // its block number, or 0 when there is none
  int* buf = nullptr;      // its words, in this machine's order
  int ordinal = 0;         // its chain ordinal in the memory image, or 0
  bool links = false;      // it links a new directory block
};

// Stamps header and writes p's block (when there is one), then header.
// deletes tells a delete's change.  entry_landed is set once p's block is
// known to be in the file.  Statuses: kOk; kTransferFailed the text block
// could not be read; kDirectoryWriteFailed a write failed.
int CommitChange(int unit, const PendingBlock& p, int* header, bool deletes,
                 bool* entry_landed);

// The file header, the text block as the file holds it and the first
// directory block (both in this machine's order, of a file in this
// machine's byte order) written in one transfer.  entry_landed is set when
// all three are known to be in the file.  Statuses as CommitChange.
int WriteFirstBlocksTogether(int unit, const int* header, const int* first_dir,
                             bool* entry_landed);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_COMMIT_H_
