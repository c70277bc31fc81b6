// The library's exported variables and its initialisation.
#include <cstring>

#include "format/words.h"
#include "kvrlib.h"
#include "state/access.h"
#include "state/state.h"
#include "state/status.h"
#include "host/string_runtime.h"
#include "kvr_version.h"

extern "C" {

// Holds the storage behind the C interface and gives it its starting values. Xkvrcom is one array
// of words, and most of the lower-case pointers become views into it once InitialiseLibrary has
// run, while the Com helpers reach the same words at any time. Slot searches scan its unit
// entries, and the set-numbering routines work on its per-type rows. kvrnci has to run before a
// file is opened: a zeroed unit entry does not count as free, so FreeSlot finds nothing until
// then.
int Xkvrbsz = 0;
int Xrecdir = 0;
int Xkvrwrd = 0;
int Xkvrssz = 0;
int Xuntsys = 0;
unsigned int Xuntcfg = 0;
int Xipver[3] = {0, 0, 0};
int Xkvrswp[100] = {};
int Xkvrflt[100] = {};
double Xuntfac[4] = {};
int Xitdkvr[1] = {};
double Xaplunt[50] = {};
int Xkvrcom[KVR_COMMON_WORDS] = {};

int* idmflg = nullptr;
int* kvrmsz = nullptr;
int* trcsiz = nullptr;
int* shpupd = nullptr;
int* setflg = nullptr;
int* setrcn = nullptr;
int* kvrset = nullptr;
int* meaflg = nullptr;
int* kvrmea = nullptr;
int* wrttab = nullptr;
int* kvrlun = nullptr;
int* kvrfty = nullptr;
int* kvrbf1 = nullptr;
int* kvrbf2 = nullptr;
int* kvrbf3 = nullptr;
int* kvrbf4 = nullptr;
int* kvrbf5 = nullptr;
int* kvrbf6 = nullptr;
int* kvrbf7 = nullptr;
int* kvrbf8 = nullptr;
int* ipgver = nullptr;
int* ipgrev = nullptr;
int* ipgcc = nullptr;
int* kvrmof = nullptr;
int** kvrmofp = nullptr;
int* kvrhof = nullptr;
int* kvrdof = nullptr;
int* kvrent = nullptr;
int* Xkvrent = nullptr;

}  // extern "C"

namespace kvr {
namespace {

bool g_init_done = false;

// The header snapshot table: words 51 to 55 of each slot's file header as
// they were when the file was opened.
int g_snapshots[kUnitSlots][5] = {};

// Entry t - 1 belongs to file type t. Each text is blank-padded to five characters, because kvrext
// copies five whatever the length of the name.
constexpr char kExtensions[20][6] = {
    "afu  ", "     ", "ahi  ", "ati  ", "afa  ", "ama  ", "amx  ",
    "apa  ", "ash  ", "ate  ", "     ", "     ", "     ", "     ",
    "     ", "     ", "ash  ", "ash  ", "     ", "     "};

// Com counts words from 1, so word 90 makes kvrlun point at Xkvrcom[89], and kvrbf2 starts at word
// 290 + 128 = 418, which is Xkvrcom[417].
void PointAddressVariables() {
  idmflg = &Com(kComInMemoryFlag);
  kvrmsz = &Com(kComImageTableWords);
  trcsiz = &Com(kComTrcsiz);
  shpupd = &Com(kComShpupd);
  setflg = &Com(kComSetflg);
  setrcn = &Com(kComSetrcn);
  kvrset = &Com(kComKvrset);
  meaflg = &Com(kComMeaflg);
  kvrmea = &Com(kComKvrmea);
  wrttab = &Com(kComWrttab);
  kvrlun = &Com(kComKvrlun);
  kvrfty = &Com(kComKvrfty);
  kvrbf1 = BlockBuffer(1);
  kvrbf2 = BlockBuffer(2);
  kvrbf3 = BlockBuffer(3);
  kvrbf4 = BlockBuffer(4);
  kvrbf5 = BlockBuffer(5);
  kvrbf6 = BlockBuffer(6);
  kvrbf7 = BlockBuffer(7);
  kvrbf8 = BlockBuffer(8);
  ipgver = &Xipver[0];
  ipgrev = &Xipver[1];
  ipgcc = &Xipver[2];
}

}  // namespace

int SlotOf(int unit) {
  for (int s = 1; s <= kUnitSlots; ++s) {
    if (SlotUnit(s) == unit) return s;
  }
  return 0;
}

int FreeSlot() {
  for (int s = 1; s <= kUnitSlots; ++s) {
    if (SlotUnit(s) < 0) return s;
  }
  return 0;
}

// The test for slot 0 must come first: SlotSwap(0) would index Xkvrswp[-1].
bool UnitSwapped(int unit) {
  const int s = SlotOf(unit);
  return s != 0 && SlotSwap(s) == 1;
}

// SlotOf counts from 1, so its result needs 1 subtracted here. The index is not checked.
int* SnapshotOfSlot(int slot0) { return g_snapshots[slot0]; }

void ResetSetNumbering(int ftype, int unit) {
  const int t = ftype;
  if (t == 0) {
    for (int i = 1; i <= kFileTypes; ++i) {
      int* row = RenumberRow(i);
      row[0] = row[1] = row[2] = 0;
      FixedSetFlag(i) = 0;
      FixedSetNumber(i) = 0;
    }
    return;
  }
  if (t < 1 || t > kFileTypes) return;
  int* row = RenumberRow(t);
  // The unit must match, so that closing one file leaves the numbering of another file of the same
  // type alone.
  if (row[0] == unit) row[0] = row[1] = row[2] = 0;
}

bool& Initialised() { return g_init_done; }

void InitialiseLibrary() {
  if (g_init_done) return;
  g_init_done = true;
  PointAddressVariables();
  kvrmof = kvrhof = kvrdof = nullptr;
  Xipver[0] = KVR_VERSION;
  Xipver[1] = KVR_REVISION;
  Xipver[2] = KVR_LEVEL;
  Xkvrssz = 9;
  // SettingsValid compares these with exactly 128, 15 and 8, and the open routines return
  // kBadSettings on a difference.
  Xkvrbsz = 128;
  Xrecdir = 15;
  Xkvrwrd = 8;
  Xitdkvr[0] = 0;
  ImageTableWords() = 0;
  kvrmof = nullptr;
  kvrmofp = nullptr;
  kvrhof = kvrdof = nullptr;
  InMemoryMode() = 0;
  for (int t = 1; t <= kFileTypes; ++t) {
    KeepsMeasurements(t) = 0;
    KeepsGivenMeasurement(t) = 0;
  }
  KeepsMeasurements(4) = 1;
  KeepsMeasurements(1) = 1;
  ResetSetNumbering(0, 0);
  // With only type 1 switched on, kvrssr refuses the other types with kBadArgument until their
  // entry is set to 1.
  KeepsSets(1) = 1;
  for (int t = 2; t <= kFileTypes; ++t) KeepsSets(t) = 0;
  Xuntsys = 1;
  Xuntcfg = 0;
  for (double& f : Xuntfac) f = 0.0;
  for (int b = 1; b <= 8; ++b) std::memset(BlockBuffer(b), 0, kBlockBytes);
  // The unit entry becomes -1 because FreeSlot looks for a negative value; 0 would read as unit 0
  // being open. The loop closes no file, so units still open when the library is set up afresh are
  // merely forgotten by the table.
  for (int s = 1; s <= kUnitSlots; ++s) {
    SlotNumberFormat(s) = 0;
    SlotSwap(s) = 0;
    SlotFileType(s) = 0;
    SlotUnit(s) = -1;
  }
  ClearAllSnapshots();
  rt_init();
}

}  // namespace kvr

using namespace kvr;

extern "C" {

void kvrnci(void) { InitialiseLibrary(); }

void kvrins(int* ftype, int* unit) { ResetSetNumbering(*ftype, *unit); }

void kvrssr(int* ftype, int* onoff, int* recno, int* status) {
  const int t = *ftype;
  // The range is tested first so that KeepsSets is not indexed with a bad type.
  if (t < 1 || t > 9 || KeepsSets(t) != 1) {
    *status = kBadArgument;
    return;
  }
  *status = kOk;
  if (*onoff == 1) {
    FixedSetNumber(t) = *recno;
    FixedSetFlag(t) = 1;
  } else {
    FixedSetNumber(t) = 0;
    FixedSetFlag(t) = 0;
  }
}

void kvrext(int* ftype, char* ext) {
  const int t = *ftype;
  const char* e = t >= 1 && t <= 20 ? kExtensions[t - 1] : "     ";
  // Exactly five characters are written and no terminator, so ext needs room for five and the
  // caller ends the string itself.
  std::memcpy(ext, e, 5);
}

void afisfn(char* name, int namelen, int* a, int* b, int* c) {
  int one = 1;
  afisfg(name, namelen, a, &one, b, c);
}

void kvrlib_Do(void) {}
void afisfg(char*, int, int*, int*, int*, int*) {}
void aucini(void) {}
void autcfu(int*, int*, int*, double*, int*, int*, float*, int*) {}
void drsize(int*, int*, int*, int*) {}

}  // extern "C"
