// The commit of one directory change.
//
// When the pending block is the first directory block of a file in this
// machine's byte order, blocks 1 to 3 go in one transfer (the text block as
// the file holds it), which lands whole or not at all when the process
// dies, as it lies within one page.  A transfer cut short in the middle
// would leave a header that counts an entry not written; that is harmless
// unless the block links a new directory block (the header would count a
// chain block that nothing links, and the chain would read as damaged), so
// such a block is written on its own.  So is the block of a delete: cut
// short after the header, the transfer would leave the count one short of
// the entries in use, and listings, which list up to the count, would leave
// a record out; the block first leaves the count one over, which hides
// nothing until the next change sets it right.
#include "directory/dir_commit.h"

#include "blocks/block_runs.h"
#include "blocks/transfer.h"
#include "directory/dir_blocks.h"
#include "format/header_words.h"
#include "format/words.h"
#include "state/state.h"
#include "state/status.h"
#include "time/date_text.h"

namespace kvr {

int CommitChange(int unit, const PendingBlock& p, int* header, bool deletes,
                 bool* entry_landed) {
  PackDateTime(&W(header, kHdrChangeDate), &W(header, kHdrChangeTime));
  if (p.buf != nullptr && p.block == kFirstDirectoryBlock && !p.links &&
      !deletes && !UnitSwapped(unit)) {
    return WriteFirstBlocksTogether(unit, header, p.buf, entry_landed);
  }
  if (p.buf != nullptr) {
    if (WriteDirectoryBlock(unit, p.block, kBlockWords, p.buf) != kOk)
      return kDirectoryWriteFailed;
    *entry_landed = true;
  }
  return WriteBlock(unit, kHeaderBlock, kBlockWords, header) == kOk
             ? kOk
             : kDirectoryWriteFailed;
}

int WriteFirstBlocksTogether(int unit, const int* header, const int* first_dir,
                             bool* entry_landed) {
  int text[kBlockWords];
  if (ReadBlockAsStored(unit, kTextBlock, kBlockWords, text) != 0)
    return kTransferFailed;
  const host::RecordRun runs[] = {{header, 1}, {text, 1}, {first_dir, 1}};
  int stored = 0;
  const int st = WriteBlockRunsAsStored(unit, kHeaderBlock, runs, &stored);
  if (stored >= 3) *entry_landed = true;
  return st == 0 ? kOk : kDirectoryWriteFailed;
}

}  // namespace kvr
