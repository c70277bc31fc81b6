// Listing a whole file in one call.  A catalogue of an archive reads a few
// blocks of each of thousands of files, so the cost that counts is the
// opening and the reading of scattered blocks: the file is read by system
// calls block by block (no mapping, whose faults would map whole runs of
// pages that are never read), and each header pair in one transfer.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "blocks/images.h"
#include "directory/lookup.h"
#include "format/header_words.h"
#include "format/words.h"
#include "file/listing.h"
#include "file/open_close.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "records/record_io.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

constexpr int kFunctionFile = 1;
constexpr int kEntriesPerBlock = 15;
constexpr int kFirstBlockWord = 2;  // of a directory entry

bool Refused(const FileListing& l) {
  return l.capacity < 0 ||
         (l.capacity > 0 && (l.entries == nullptr || l.headers == nullptr ||
                             l.text_headers == nullptr ||
                             l.statuses == nullptr));
}

// The listing of the open file of unit, its header pairs read.
int ListOpenFile(int unit, FileListing& l) {
  long long records = 0;
  if (recfile_size(unit, kBlockWords, &records) == kOk) {
    l.blocks = static_cast<int>(std::min<long long>(records, INT_MAX));
  }
  // The room asked for follows the header the open has just read; the
  // listing reads it again itself and never writes more rows than that.
  const int* header = BlockBuffer(1);
  const int count = W(header, kHdrRecordCount);
  const int directory_blocks = W(header, kHdrDirectoryBlocks);
  l.stage = kListingDirectory;
  // A listing writes no more rows than the directory blocks can hold.
  const int64_t rows = std::clamp<int64_t>(
      count, 0, int64_t{kEntriesPerBlock} * std::max(directory_blocks, 0));
  if (rows > l.capacity) {
    l.stage = kListingRoom;
    l.count = static_cast<int>(std::min<int64_t>(rows, INT_MAX));
    return kBadArgument;
  }
  const int range[2] = {0, 0};
  int listed = 0, entry_words = 0;
  // Never more rows than were made room for, also when a writer elsewhere
  // added records after the size was read.
  if (int st = ListDirectory(kFunctionFile, unit, range, listed, entry_words,
                             l.entries, rows);
      st != kOk) {
    return st;
  }
  listed = std::clamp(listed, 0, static_cast<int>(rows));
  std::vector<int> firsts;
  try {
    firsts.resize(static_cast<size_t>(listed));
  } catch (const std::bad_alloc&) {
    return kNoImageMemory;
  }
  for (int i = 0; i < listed; ++i) {
    firsts[static_cast<size_t>(i)] =
        l.entries[int64_t{i} * kRowWords + kFirstBlockWord - 1];
  }
  l.count = listed;
  l.stage = kListed;
  return ReadEveryFunctionHeader(unit, listed, firsts.data(), l.headers,
                                 l.text_headers, l.statuses);
}

}  // namespace

int ListFileWithHeaders(int unit, const char* name, FileListing& l) {
  l.count = 0;
  l.blocks = 0;
  l.stage = kListed;
  if (Refused(l) || name == nullptr) return kBadArgument;
  int ftype = kFunctionFile;
  l.stage = kListingOpen;
  // In in-memory mode images outlive the close and an open takes the header
  // from the unit's image: a listing of one file after another under one
  // unit would read the first file's header for the second.  A listing
  // therefore neither uses an image a free unit holds nor leaves one
  // behind; the image of a unit open for another file is that file's, and
  // the open refuses the unit anyway.
  const ImageId id{unit, 0};
  const bool own_images = InMemoryMode() != 0 && SlotOf(unit) == 0;
  if (own_images) ReleaseImage(ftype, id);  // none: nothing to do
  // A failed open leaves nothing open.
  if (int st = OpenExistingFile(ftype, unit, name,
                                host::kAdviseScatteredReads);
      st != kOk) {
    if (own_images) ReleaseImage(ftype, id);
    return st;
  }
  const int status = ListOpenFile(unit, l);
  CloseFile(unit);  // read only: its result changes nothing listed
  if (own_images) ReleaseImage(ftype, id);
  return status;
}

}  // namespace kvr

extern "C" void kvrfuhf(int* unit, const char* name, int* capacity,
                        int* entries, int* headers, int* text_headers,
                        int* record_statuses, int* count, int* blocks,
                        int* stage, int* status) {
  kvr::FileListing l;
  l.capacity = *capacity;
  l.entries = entries;
  l.headers = headers;
  l.text_headers = text_headers;
  l.statuses = record_statuses;
  *status = kvr::ListFileWithHeaders(*unit, name, l);
  *count = l.count;
  *blocks = l.blocks;
  *stage = l.stage;
}
