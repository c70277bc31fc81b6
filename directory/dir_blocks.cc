// One directory block between a file and a buffer.
#include "directory/dir_blocks.h"

#include <cstring>
#include <initializer_list>

#include "blocks/transfer.h"
#include "format/words.h"
#include "directory/dir_format.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// True when the unit is open in the other byte order and its directory
// labels are text.  The type is taken without its sign: a protected file
// (negative entry) is treated as its type says.
bool LabelsAsText(int unit) {
  const int s = SlotOf(unit);
  if (s == 0 || SlotSwap(s) != 1) return false;
  const int t = SlotFileType(s);
  return (t < 0 ? -t : t) <= 5;
}

// Reverses the label words of the 15 entries that lie within the first
// nwords words of buf.
void ReverseLabels(int* buf, int nwords) {
  for (int k = 1; k <= kEntriesPerBlock; ++k) {
    for (int w : {kEntryLabel1, kEntryLabel2}) {
      const int word = EntryWord(k, w);
      if (word <= nwords) W(buf, word) = SwapWord(W(buf, word));
    }
  }
}

}  // namespace

int ReadDirectoryBlock(int unit, int block, int nwords, int* buf) {
  const int status = ReadBlock(unit, block, nwords, buf);
  if (status == kOk && LabelsAsText(unit)) ReverseLabels(buf, nwords);
  return status;
}

// For labels kept as text the block is converted in a copy, which is
// written as it stands.
int WriteDirectoryBlock(int unit, int block, int nwords, const int* buf) {
  if (!LabelsAsText(unit)) return WriteBlock(unit, block, nwords, buf);
  if (nwords > kBlockWords) return kBadArgument;
  int converted[kBlockWords];
  if (nwords > 0) {
    std::memcpy(converted, buf, static_cast<size_t>(nwords) * 4);
    SwapWords(converted, nwords);
  }
  ReverseLabels(converted, nwords);
  return WriteBlockAsStored(unit, block, nwords, converted);
}

void DirectoryBlockInFileOrder(int unit, const int* in, int* out) {
  std::memcpy(out, in, kBlockBytes);
  if (!UnitSwapped(unit)) return;
  SwapWords(out, kBlockWords);
  if (LabelsAsText(unit)) ReverseLabels(out, kBlockWords);
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void rddir(int* unit, int* block, int* word_count, int* buffer, int* status) {
  *status = ReadDirectoryBlock(*unit, *block, *word_count, buffer);
}

void wtdir(int* unit, int* block, int* word_count, int* buffer, int* status) {
  *status = WriteDirectoryBlock(*unit, *block, *word_count, buffer);
}

}  // extern "C"
