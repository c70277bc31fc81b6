// The image table and the image operations.
#include "blocks/images.h"

#include <cstdint>
#include <new>
#include <vector>

#include "blocks/words.h"
#include "host/array_memory.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"

namespace kvr {
namespace {

int Entries() { return ImageTableWords() / kImgEntryWords; }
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
  c = ImageCompanion{};
  if (data != nullptr && drop != nullptr) drop(data);
}

void DropAllCompanions() {
  for (size_t e = 1; e <= g_companions.size(); ++e)
    DropCompanion(static_cast<int>(e));
}

void MarkNeverUsed(int first, int last) {
  for (int e = first; e <= last; ++e) {
    int* en = Entry(e);
    for (int w = 1; w <= kImgEntryWords; ++w) W(en, w) = 0;
    W(en, kImgUnit) = -1;
    kvrmofp[e - 1] = nullptr;
  }
}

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
int Find(const int* id) {
  const int n = Entries();
  for (int e = 1; e <= n; ++e) {
    const int* en = Entry(e);
    if (W(en, kImgUnit) == -1) return 0;
    if (W(en, kImgFileType) > 0 && W(en, kImgUnit) == id[0] &&
        W(en, kImgId2) == id[1]) {
      return e;
    }
  }
  return 0;
}

int FirstReusable() {
  const int n = Entries();
  for (int e = 1; e <= n; ++e) {
    if (W(Entry(e), kImgFileType) <= 0) return e;
  }
  return 0;
}

// Grows the table by 10 entries.  On failure the table is made afresh,
// empty (the images it held are forgotten), and -15 is returned.
int GrowTable() {
  const int old_entries = Entries();
  const int new_entries = old_entries + kImgGrowEntries;
  int* table = nullptr;
  int** ptrs = nullptr;
  int st = 0;
  amem_realloc(kvrmof, ImageTableWords(), new_entries * kImgEntryWords, &table,
               &st);
  if (st == 0) {
    kvrmof = table;
    amem_realloc_ptrs(kvrmofp, old_entries, new_entries, &ptrs, &st);
  }
  if (st != 0) {
    for (int e = 1; e <= old_entries; ++e) host_free(kvrmofp[e - 1]);
    FreeTable();
    CreateTable();
    return kImageTableFailed;
  }
  host_free(kvrmofp);
  kvrmofp = ptrs;
  ImageTableWords() = new_entries * kImgEntryWords;
  MarkNeverUsed(old_entries + 1, new_entries);
  return kOk;
}

int64_t ImageWords(int capacity) { return (int64_t{capacity} + 1) * kBlockWords; }

int Make(int ftype, const int* id, int size) {
  if (size < 1 || ftype <= 0) return kBadArgument;
  if (size > kMaxImageCapacity) return kNoImageMemory;
  if (int e = Find(id); e != 0 && W(Entry(e), kImgSize) != 0) {
    DropCompanion(e);
    amem_free(&kvrmofp[e - 1]);
    W(Entry(e), kImgFileType) = -W(Entry(e), kImgFileType);
    W(Entry(e), kImgSize) = 0;
  }
  int* image = nullptr;
  int st = 0;
  amem_alloc(static_cast<int>(ImageWords(size)), &image, &st);
  if (st != 0) return kNoImageMemory;
  int e = FirstReusable();
  if (e == 0) {
    if (GrowTable() != kOk) {
      host_free(image);
      return kImageTableFailed;
    }
    e = FirstReusable();
  }
  DropCompanion(e);
  int* en = Entry(e);
  W(en, kImgUnit) = id[0];
  W(en, kImgId2) = id[1];
  W(en, kImgFileType) = ftype;
  W(en, kImgLoaded) = 0;
  W(en, kImgSize) = static_cast<int>(ImageWords(size));
  for (int w = 6; w <= kImgEntryWords; ++w) W(en, w) = 0;
  kvrmofp[e - 1] = image;
  return kOk;
}

int Resize(int ftype, const int* id, int size) {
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
  if (ImageWords(size) < W(en, kImgSize)) DropCompanion(e);
  kvrmofp[e - 1] = image;
  W(en, kImgSize) = static_cast<int>(ImageWords(size));
  for (int w = 7; w <= kImgEntryWords; ++w) W(en, w) = 0;
  return kOk;
}

int Release(int ftype, const int* id) {
  if (ftype <= 0) return kBadArgument;
  const int e = Find(id);
  if (e == 0) return kNoImageEntry;
  int* en = Entry(e);
  if (W(en, kImgSize) == 0) return kImageTooSmall;
  DropCompanion(e);
  host_free(kvrmofp[e - 1]);
  kvrmofp[e - 1] = nullptr;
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

ImageCompanion* CompanionOf(const int id[2]) {
  if (ImageTableWords() == 0 || kvrmof == nullptr) return nullptr;
  const int e = Find(id);
  if (e == 0 || W(Entry(e), kImgSize) == 0) return nullptr;
  if (static_cast<size_t>(e) > g_companions.size()) {
    try {
      g_companions.resize(static_cast<size_t>(e));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return &g_companions[e - 1];
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void autmem(int* op, int* ftype, int* id, int* size, int* status) {
  *status = kOk;
  const int o = *op;
  if (o == kImgReleaseAll) {
    ReleaseAll();
    return;
  }
  if (o < kImgCreateTable || o > kImgTotal) {
    *status = kBadArgument;
    return;
  }
  if (o == kImgCreateTable) {
    // A table that exists already is kept: making a new one would lose the
    // images it holds.
    *status = EnsureTable();
    return;
  }
  if (int st = EnsureTable(); st != kOk) {
    *status = st;
    return;
  }
  switch (o) {
    case kImgMake:
      *status = Make(*ftype, id, *size);
      return;
    case kImgResize:
      *status = Resize(*ftype, id, *size);
      return;
    case kImgRelease:
      *status = Release(*ftype, id);
      return;
    case kImgCapacity: {
      if (*ftype <= 0) {
        *status = kBadArgument;
        return;
      }
      const int e = Find(id);
      if (e == 0) {
        *status = kNoImageEntry;
        return;
      }
      *size = W(Entry(e), kImgSize) / kBlockWords - 1;
      return;
    }
    case kImgTotal: {
      int64_t total = ImageTableWords();
      const int n = Entries();
      for (int e = 1; e <= n; ++e) {
        const int* en = Entry(e);
        if (W(en, kImgUnit) == -1) break;
        if (W(en, kImgFileType) > 0) total += W(en, kImgSize);
      }
      *size = total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
      return;
    }
  }
}

void autoff(int* ftype, int* id, int** image, int** dirs, int* status) {
  *status = kOk;
  if (*ftype == 0) {
    if (int st = EnsureTable(); st != kOk) {
      *status = st;
      return;
    }
    *image = kvrhof;
    *dirs = kvrdof;
    return;
  }
  if (int st = EnsureTable(); st != kOk) {
    *status = st;
    return;
  }
  const int e = Find(id);
  if (e == 0) {
    *status = kNoImageEntry;
    return;
  }
  const int* en = Entry(e);
  if (W(en, kImgSize) == 0) {
    *status = kImageTooSmall;
    return;
  }
  *image = kvrmofp[e - 1];
  *dirs = kvrmofp[e - 1] + kBlockWords;
  *status = W(en, kImgLoaded) != 0 ? kOk : kDirectoryNotLoaded;
}

void autgid(int* ftype, int* unit, int* id, int* status) {
  *status = kOk;
  if (int st = EnsureTable(); st != kOk) {
    *status = st;
    return;
  }
  if (*ftype <= 0) {
    *status = kBadArgument;
    return;
  }
  id[0] = *unit;
  id[1] = 0;
}

void autmac(int* op, int* attr, int* ftype, int* id, int* value, int* status) {
  *status = kOk;
  if (int st = EnsureTable(); st != kOk) {
    *status = st;
    return;
  }
  const int o = *op, a = *attr;
  if ((o != 1 && o != 2) || a < 1 || a > 6 || *ftype <= 0 ||
      (o == 2 && (a == 2 || a == 3))) {
    *status = kBadArgument;
    return;
  }
  const int e = Find(id);
  if (e == 0) {
    *status = kNoImageEntry;
    return;
  }
  int& word = W(Entry(e), a + 3);
  if (o == 2 && a == kImgLoaded - 3) DropCompanion(e);
  if (o == 1) {
    *value = word;
  } else {
    word = *value;
  }
}

unsigned int autcid(int* id1, int* id2) {
  return id1[0] == id2[0] && id1[1] == id2[1] ? 1u : 0u;
}

}  // extern "C"
