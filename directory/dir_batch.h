// Batches of adds: several adds planned one after another in a file's
// memory image, and written together once they are all planned.  The adds
// themselves go through AccessDirectory with DirectoryAccess::batch set;
// these routines begin, finish and give up the batch.
#ifndef KVR_DIRECTORY_DIR_BATCH_H_
#define KVR_DIRECTORY_DIR_BATCH_H_

#include <vector>

namespace kvr {

// The changes of several adds planned one after another in a file's memory
// image, written together: the new directory blocks with the records'
// blocks, then every directory block of the chain that changed, once, then
// the file header, once.
struct DirectoryBatch {
  int file_type = 0;
  int unit = 0;
  int planned = 0;           // adds planned so far
  bool broken = false;       // the image was given up or marked not loaded
  int start_blocks = 0;      // directory_blocks when the batch began
  std::vector<int> changed;  // ordinals of changed blocks up to start_blocks
  int saved_row[3] = {0, 0, 0};  // the set renumbering row at the start
  // Whether another open held the reading lock when the batch first asked
  // (1 or 0), or -1 before.  A batch deletes nothing, so an answer of 0
  // holds for every deleted entry its adds meet; 1 is kept, which only
  // keeps blocks from being reused.
  int readers_elsewhere = -1;
  // The directory blocks appended by the planned adds: their numbers and,
  // from NewDirectoryBlocks, their words in the file's byte order.
  std::vector<int> new_blocks;
  std::vector<int> new_words;
};

// Starts a batch of adds on the unit's file.  false when the file has no
// memory image (each add must then be made on its own).
bool BeginDirectoryBatch(int file_type, int unit, DirectoryBatch& batch);

// Fills batch.new_blocks and batch.new_words for the planned adds.  Statuses:
// kOk; kNoImageMemory no memory; statuses of the image routines.
int NewDirectoryBlocks(DirectoryBatch& batch);

// Writes the changed directory blocks of the chain, each once, and then the
// file header.  Statuses: kOk; kDirectoryWriteFailed a write failed (the image
// is then marked not loaded, so that the next access reads the file again).
int CommitDirectoryBatch(DirectoryBatch& batch);

// Gives the planned adds up: the image is marked not loaded, and the set
// renumbering row is put back.
void AbandonDirectoryBatch(DirectoryBatch& batch);

}  // namespace kvr

#endif  // KVR_DIRECTORY_DIR_BATCH_H_
