// One directory block between a file and a buffer.  In a file of the other
// byte order every word of a directory block is stored reversed except the
// two label words of each entry, which hold text and keep their character
// order; for file types 6 to 10 the labels are integers like the rest.
#include <cstring>
#include <initializer_list>

#include "blocks/words.h"
#include "directory/dir_format.h"
#include "host/array_memory.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// The caller's block while wtdir writes a converted copy of it.
int g_dirsave[kBlockWords];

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

void CopyWords(int n, const int* from, int* to) {
  scopy(n, reinterpret_cast<const float*>(from), 1, reinterpret_cast<float*>(to),
        1);
}

}  // namespace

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
  rdblk(unit, block, word_count, buffer, status);
  if (*status == kOk && LabelsAsText(*unit)) ReverseLabels(buffer, *word_count);
}

// For labels kept as text the block is converted here and written with the
// unit's swap flag cleared, so that the block transfer moves it as it is.
// The flag and the caller's buffer are restored whatever the write reports.
void wtdir(int* unit, int* block, int* word_count, int* buffer, int* status) {
  if (!LabelsAsText(*unit)) {
    wtblk(unit, block, word_count, buffer, status);
    return;
  }
  const int n = *word_count;
  if (n > kBlockWords) {
    // The saved copy holds one block; a longer block is refused rather than
    // written in the wrong byte order.
    *status = kBadArgument;
    return;
  }
  const int s = SlotOf(*unit);
  SlotSwap(s) = 0;
  CopyWords(n, buffer, g_dirsave);
  if (n > 0) SwapWords(buffer, n);
  ReverseLabels(buffer, n);
  wtblk(unit, block, word_count, buffer, status);
  SlotSwap(s) = 1;
  CopyWords(n, g_dirsave, buffer);
}

}  // extern "C"
