// The image table and the image operations.
#include "blocks/images.h"

#include <cstdint>
#include <new>
#include <vector>

#include "format/words.h"
#include "host/array_memory.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

// Keeps copies of file blocks in memory and finds each by a two-word identifier. The state is
// shared through globals: kvrmof holds the entries, kvrmofp the image pointers and g_companions
// the attached data, all indexed by the same entry number, so they must change together. An entry
// goes from never used (unit -1, file type 0) to in use (file type above 0) to released (file type
// negated), and a released entry may be taken again. The public functions create a missing table
// before calling the helpers, except ReleaseAllImages and CompanionOf. The extern "C" routines,
// autcid apart, unpack pointer arguments and call the public functions.
int Entries() { return ImageTableWords() / kImgEntryWords; }
// Entries count from 1, so entry 2 starts 9 words into kvrmof. The pointer is good only until the
// table is grown or freed.
int* Entry(int e) { return kvrmof + int64_t{e - 1} * kImgEntryWords; }

// The companions, by table entry (entry e at index e - 1); as long as the
// highest entry that was ever given one.  Never destroyed, so that what
// they hold stays reachable to the end of the process.
std::vector<ImageCompanion>& g_companions = *new std::vector<ImageCompanion>;

void DropCompanion(int e) {
  if (e < 1 || static_cast<size_t>(e) > g_companions.size()) return;
  ImageCompanion& c = g_companions[e - 1];
  void* data = c.data;
  void (*drop)(void*) = c.drop;
  // The slot is emptied before drop runs, so a drop function that looks at the slot again finds
  // nothing to drop twice.
  c = ImageCompanion{};
  if (data != nullptr && drop != nullptr) drop(data);
}

void DropAllCompanions() {
  for (size_t e = 1; e <= g_companions.size(); ++e)
    DropCompanion(static_cast<int>(e));
}

// The zeroed file type makes an entry reusable, and the unit of -1 makes it the end of the table
// for a search.
void MarkNeverUsed(int first, int last) {
  for (int e = first; e <= last; ++e) {
    int* en = Entry(e);
    for (int w = 1; w <= kImgEntryWords; ++w) W(en, w) = 0;
    W(en, kImgUnit) = -1;
    kvrmofp[e - 1] = nullptr;
  }
}

// Frees the arrays but not the images that kvrmofp points to; a caller with live images must free
// those first or their addresses are lost. The word count of 0 is what makes EnsureTable build a
// new table next time.
void FreeTable() {
  DropAllCompanions();
  amem_free(&kvrmof);
  amem_free_ptrs(&kvrmofp);
  amem_free(&kvrhof);
  amem_free(&kvrdof);
  ImageTableWords() = 0;
}

// Creates an empty table of 20 entries and the two scratch blocks.
int CreateTable() {
  int st = 0;
  ImageTableWords() = kImgFirstEntries * kImgEntryWords;
  amem_alloc(ImageTableWords(), &kvrmof, &st);
  if (st == 0) amem_alloc_ptrs(kImgFirstEntries, &kvrmofp, &st);
  if (st == 0) amem_alloc(kBlockWords, &kvrhof, &st);
  if (st == 0) amem_alloc(kBlockWords, &kvrdof, &st);
  if (st != 0) {
    FreeTable();
    return kImageTableFailed;
  }
  DropAllCompanions();
  MarkNeverUsed(1, kImgFirstEntries);
  return kOk;
}

int EnsureTable() { return ImageTableWords() == 0 ? CreateTable() : kOk; }

// The entry in use for id, or 0.
int Find(ImageId id) {
  const int n = Entries();
  for (int e = 1; e <= n; ++e) {
    const int* en = Entry(e);
    // Entries are taken lowest first and a released one keeps its unit, so no entry in use
    // normally lies beyond the first never used one. The caller's file type plays no part in the
    // match.
    if (W(en, kImgUnit) == -1) return 0;
    if (W(en, kImgFileType) > 0 && W(en, kImgUnit) == id.unit &&
        W(en, kImgId2) == id.second) {
      return e;
    }
  }
  return 0;
}

// Accepts both never used entries (file type 0) and released ones (negative). A result of 0 means
// that every entry is in use and the table must grow.
int FirstReusable() {
  const int n = Entries();
  for (int e = 1; e <= n; ++e) {
    if (W(Entry(e), kImgFileType) <= 0) return e;
  }
  return 0;
}

// Grows the table by 10 entries.  On failure the table is made afresh, empty
// (the images it held are forgotten), and kImageTableFailed is returned.
int GrowTable() {
  // A first growth goes from 20 entries to 30, that is from 180 words to 270.
  const int old_entries = Entries();
  const int new_entries = old_entries + kImgGrowEntries;
  int* table = nullptr;
  int** ptrs = nullptr;
  int st = 0;
  amem_realloc(kvrmof, ImageTableWords(), new_entries * kImgEntryWords, &table,
               &st);
  if (st == 0) {
    // The new block is adopted at once, so that FreeTable frees the right one if growing the
    // pointer array then fails.
    kvrmof = table;
    amem_realloc_ptrs(kvrmofp, old_entries, new_entries, &ptrs, &st);
  }
  if (st != 0) {
    for (int e = 1; e <= old_entries; ++e) host_free(kvrmofp[e - 1]);
    FreeTable();
    // The result is not needed: the caller gets kImageTableFailed either way, and if this fails
    // too the word count stays 0 and the next operation tries again.
    CreateTable();
    return kImageTableFailed;
  }
  // Until here kvrmofp stays on the old array, because the failure path above frees the images
  // through it.
  host_free(kvrmofp);
  kvrmofp = ptrs;
  ImageTableWords() = new_entries * kImgEntryWords;
  MarkNeverUsed(old_entries + 1, new_entries);
  return kOk;
}

// One block is added for the header: capacity 3 gives 4 * 128 = 512 words. The largest capacity,
// 16777214, gives 2147483520, which still fits the int that callers cast to.
int64_t ImageWords(int capacity) { return (int64_t{capacity} + 1) * kBlockWords; }

int Make(int ftype, ImageId id, int size) {
  if (size < 1 || ftype <= 0) return kBadArgument;
  if (size > kMaxImageCapacity) return kNoImageMemory;
  // The old image goes before the new one is allocated, so when that allocation fails id is left
  // with no image at all.
  if (int e = Find(id); e != 0 && W(Entry(e), kImgSize) != 0) {
    DropCompanion(e);
    amem_free(&kvrmofp[e - 1]);
    // Negating the type frees the entry for reuse while its unit stays. Setting the unit to -1
    // instead would hide every later entry from Find.
    W(Entry(e), kImgFileType) = -W(Entry(e), kImgFileType);
    W(Entry(e), kImgSize) = 0;
  }
  int* image = nullptr;
  int st = 0;
  amem_alloc(static_cast<int>(ImageWords(size)), &image, &st);
  if (st != 0) return kNoImageMemory;
  int e = FirstReusable();
  if (e == 0) {
    // A failed growth loses all the images, not just this one. The new image is in no entry yet,
    // so it has to be freed here.
    if (GrowTable() != kOk) {
      host_free(image);
      return kImageTableFailed;
    }
    e = FirstReusable();
  }
  DropCompanion(e);
  // The entry is addressed only now, since growing may have moved the table.
  int* en = Entry(e);
  W(en, kImgUnit) = id.unit;
  W(en, kImgId2) = id.second;
  W(en, kImgFileType) = ftype;
  // FindImage reports kDirectoryNotLoaded until attribute 1 is set to a nonzero value.
  W(en, kImgLoaded) = 0;
  W(en, kImgSize) = static_cast<int>(ImageWords(size));
  for (int w = 6; w <= kImgEntryWords; ++w) W(en, w) = 0;
  kvrmofp[e - 1] = image;
  return kOk;
}

int Resize(int ftype, ImageId id, int size) {
  if (size < 1 || ftype <= 0) return kBadArgument;
  const int e = Find(id);
  if (e == 0) return kNoImageEntry;
  int* en = Entry(e);
  if (W(en, kImgSize) == 0) return kImageTooSmall;
  if (size > kMaxImageCapacity) return kNoImageMemory;
  int* image = nullptr;
  int st = 0;
  amem_realloc(kvrmofp[e - 1], W(en, kImgSize),
               static_cast<int>(ImageWords(size)), &image, &st);
  if (st != 0) return kNoImageMemory;
  // This must compare with the old size, before it is overwritten below. Going from 10 blocks to 5
  // compares 768 with 1408 words and drops the companion.
  if (ImageWords(size) < W(en, kImgSize)) DropCompanion(e);
  kvrmofp[e - 1] = image;
  W(en, kImgSize) = static_cast<int>(ImageWords(size));
  // Clearing starts at word 7, not at 6 as in Make, so a resize keeps the loaded flag and
  // attribute 3 and resets attributes 4 to 6.
  for (int w = 7; w <= kImgEntryWords; ++w) W(en, w) = 0;
  return kOk;
}

int Release(int ftype, ImageId id) {
  if (ftype <= 0) return kBadArgument;
  const int e = Find(id);
  if (e == 0) return kNoImageEntry;
  int* en = Entry(e);
  if (W(en, kImgSize) == 0) return kImageTooSmall;
  DropCompanion(e);
  host_free(kvrmofp[e - 1]);
  kvrmofp[e - 1] = nullptr;
  // From here on Find passes over the entry, so a second release of the same id gives
  // kNoImageEntry.
  W(en, kImgFileType) = -W(en, kImgFileType);
  W(en, kImgSize) = 0;
  return kOk;
}

// Every entry is visited, not only those a search reaches: an image made
// for the unit number -1 looks like the end of the table to a search, and
// must be released all the same.
void ReleaseAll() {
  DropAllCompanions();
  if (ImageTableWords() == 0) return;
  const int n = Entries();
  for (int e = 1; e <= n; ++e) {
    int* en = Entry(e);
    if (W(en, kImgFileType) > 0) W(en, kImgFileType) = -W(en, kImgFileType);
    host_free(kvrmofp[e - 1]);
    kvrmofp[e - 1] = nullptr;
  }
  FreeTable();
  kvrmof = nullptr;
  kvrmofp = nullptr;
  kvrhof = kvrdof = nullptr;
}

}  // namespace

ImageCompanion* CompanionOf(ImageId id) {
  if (ImageTableWords() == 0 || kvrmof == nullptr) return nullptr;
  const int e = Find(id);
  if (e == 0 || W(Entry(e), kImgSize) == 0) return nullptr;
  if (static_cast<size_t>(e) > g_companions.size()) {
    try {
      // Resizing may move the vector, so a slot pointer obtained earlier must not be used after a
      // call for a higher entry.
      g_companions.resize(static_cast<size_t>(e));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return &g_companions[e - 1];
}

ImageCompanion* CompanionOf(const int id[2]) {
  return CompanionOf(ImageId{id[0], id[1]});
}

int ImageIdOf(int ftype, int unit, ImageId& id) {
  if (int st = EnsureTable(); st != kOk) return st;
  if (ftype <= 0) return kBadArgument;
  id = ImageId{unit, 0};
  return kOk;
}

int EnsureImageTable() { return EnsureTable(); }

int MakeImage(int ftype, ImageId id, int capacity) {
  if (int st = EnsureTable(); st != kOk) return st;
  return Make(ftype, id, capacity);
}

int ResizeImage(int ftype, ImageId id, int capacity) {
  if (int st = EnsureTable(); st != kOk) return st;
  return Resize(ftype, id, capacity);
}

int ReleaseImage(int ftype, ImageId id) {
  if (int st = EnsureTable(); st != kOk) return st;
  return Release(ftype, id);
}

void ReleaseAllImages() { ReleaseAll(); }

int ImageCapacity(int ftype, ImageId id, int& capacity) {
  if (int st = EnsureTable(); st != kOk) return st;
  if (ftype <= 0) return kBadArgument;
  const int e = Find(id);
  if (e == 0) return kNoImageEntry;
  // Undoes ImageWords: 512 words / 128 - 1 = 3 directory blocks.
  capacity = W(Entry(e), kImgSize) / kBlockWords - 1;
  return kOk;
}

int ImagesTotalWords(int& total) {
  if (int st = EnsureTable(); st != kOk) return st;
  // Summed in 64 bits so that the cap below sees the true total. A first table with one image of
  // capacity 3 gives 180 + 512 = 692; the scratch blocks are not counted.
  int64_t sum = ImageTableWords();
  const int n = Entries();
  for (int e = 1; e <= n; ++e) {
    const int* en = Entry(e);
    if (W(en, kImgUnit) == -1) break;
    if (W(en, kImgFileType) > 0) sum += W(en, kImgSize);
  }
  total = sum > 0x7fffffff ? 0x7fffffff : static_cast<int>(sum);
  return kOk;
}

int FindImage(int ftype, ImageId id, ImageView& view) {
  if (int st = EnsureTable(); st != kOk) return st;
  if (ftype == 0) {
    view = ImageView{kvrhof, kvrdof};
    return kOk;
  }
  const int e = Find(id);
  if (e == 0) return kNoImageEntry;
  const int* en = Entry(e);
  if (W(en, kImgSize) == 0) return kImageTooSmall;
  // The directory blocks start one block after the header. The view is filled even when the
  // directory is not loaded, so the caller can reach the memory to load it.
  view = ImageView{kvrmofp[e - 1], kvrmofp[e - 1] + kBlockWords};
  return W(en, kImgLoaded) != 0 ? kOk : kDirectoryNotLoaded;
}

namespace {

// Attributes 2 and 3 (entry words 5 and 6) may only be read.
bool ReadOnlyAttribute(int attr) { return attr == 2 || attr == 3; }

// The entry word of attribute attr of id's image, or null with status.
int* AttributeWord(int ftype, ImageId id, int attr, bool set, int& status) {
  status = EnsureTable();
  if (status != kOk) return nullptr;
  // Attributes 1 to 6 map to words 4 to 9, so the unit, second word and file type cannot be
  // reached this way.
  if (attr < kImgAttrFirst || attr > kImgAttrLast || ftype <= 0 ||
      (set && ReadOnlyAttribute(attr))) {
    status = kBadArgument;
    return nullptr;
  }
  const int e = Find(id);
  if (e == 0) {
    status = kNoImageEntry;
    return nullptr;
  }
  // Dropped before the caller stores the value, and without comparing old and new, so setting the
  // flag to what it already holds drops it too.
  if (set && attr == kImgAttrLoaded) DropCompanion(e);
  return &W(Entry(e), attr + 3);
}

}  // namespace

int ImageAttribute(int ftype, ImageId id, int attr, int& value) {
  int status = kOk;
  if (const int* word = AttributeWord(ftype, id, attr, false, status)) {
    value = *word;
  }
  return status;
}

int SetImageAttribute(int ftype, ImageId id, int attr, int value) {
  int status = kOk;
  if (int* word = AttributeWord(ftype, id, attr, true, status)) *word = value;
  return status;
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void autmem(int* op, int* ftype, int* id, int* size, int* status) {
  // Both words are read before the operation is looked at, so id must point to two ints even for
  // operations that ignore it.
  const ImageId i{id[0], id[1]};
  switch (*op) {
    case kImgReleaseAll:
      ReleaseAllImages();
      *status = kOk;
      return;
    case kImgCreateTable:
      *status = EnsureImageTable();
      return;
    case kImgMake:
      *status = MakeImage(*ftype, i, *size);
      return;
    case kImgResize:
      *status = ResizeImage(*ftype, i, *size);
      return;
    case kImgRelease:
      *status = ReleaseImage(*ftype, i);
      return;
    // Here and for kImgTotal size is an output; for kImgMake and kImgResize it is the capacity
    // asked for.
    case kImgCapacity:
      *status = ImageCapacity(*ftype, i, *size);
      return;
    case kImgTotal:
      *status = ImagesTotalWords(*size);
      return;
    default:
      *status = kBadArgument;
  }
}

void autoff(int* ftype, int* id, int** image, int** dirs, int* status) {
  // Starting from the caller's pointers leaves them unchanged when no image is found.
  ImageView view{*image, *dirs};
  *status = FindImage(*ftype, ImageId{id[0], id[1]}, view);
  *image = view.header;
  *dirs = view.dirs;
}

void autgid(int* ftype, int* unit, int* id, int* status) {
  // Loaded from the caller first, so that a failure writes back the same two words.
  ImageId i{id[0], id[1]};
  *status = ImageIdOf(*ftype, *unit, i);
  id[0] = i.unit;
  id[1] = i.second;
}

void autmac(int* op, int* attr, int* ftype, int* id, int* value, int* status) {
  const ImageId i{id[0], id[1]};
  if (*op == 1) {
    *status = ImageAttribute(*ftype, i, *attr, *value);
  } else if (*op == 2) {
    *status = SetImageAttribute(*ftype, i, *attr, *value);
  } else {
    // The table is made first, as for every operation; then the operation
    // is refused.
    *status = EnsureImageTable();
    // A failure to make the table is reported in preference to the bad operation.
    if (*status == kOk) *status = kBadArgument;
  }
}

unsigned int autcid(int* id1, int* id2) {
  return id1[0] == id2[0] && id1[1] == id2[1] ? 1u : 0u;
}

}  // extern "C"
