/*
 * Sets library variables directly and installs callbacks in the host services to give tests a
 * known state. The gate and the clock read variables of this file, which are shared by the whole
 * process. ResetLibraryForTests leaves both callbacks as they are, so a test must turn them off
 * itself.
 */
#include <cstring>

#include "directory/dir_index.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "testing/testing.h"

namespace kvr {
namespace {

int g_fail_at = 0;      // allocation number that fails, 0 none
int g_alloc_calls = 0;  // allocations since FailAllocation
int64_t g_fixed_clock = 0;

bool AllowAllocation() {
  ++g_alloc_calls;
  // Exactly one allocation fails; the count goes on afterwards.
  return g_fail_at == 0 || g_alloc_calls != g_fail_at;
}

int64_t FixedClock() { return g_fixed_clock; }

}  // namespace

void ResetLibraryForTests() {
  // Done before the variables below are cleared, so that autmem still finds them as the library
  // left them.
  if (ImageTableWords() != 0) {
    int op = -1, ft = 1, size = 0, st = 0;
    int id[2] = {0, 0};
    autmem(&op, &ft, id, &size, &st);
  }
  Initialised() = false;
  for (int s = 0; s < kUnitSlots; ++s) {
    std::memset(SnapshotOfSlot(s), 0, 5 * sizeof(int));
  }
  Xkvrbsz = Xrecdir = Xkvrwrd = Xkvrssz = Xuntsys = 0;
  Xuntcfg = 0;
  std::memset(Xipver, 0, sizeof Xipver);
  std::memset(Xkvrswp, 0, sizeof Xkvrswp);
  std::memset(Xkvrflt, 0, sizeof Xkvrflt);
  std::memset(Xuntfac, 0, sizeof Xuntfac);
  std::memset(Xitdkvr, 0, sizeof Xitdkvr);
  std::memset(Xaplunt, 0, sizeof Xaplunt);
  std::memset(Xkvrcom, 0, sizeof Xkvrcom);
  idmflg = kvrmsz = trcsiz = shpupd = setflg = setrcn = kvrset = meaflg =
      kvrmea = wrttab = kvrlun = kvrfty = nullptr;
  kvrbf1 = kvrbf2 = kvrbf3 = kvrbf4 = kvrbf5 = kvrbf6 = kvrbf7 = kvrbf8 =
      nullptr;
  ipgver = ipgrev = ipgcc = nullptr;
  kvrmof = kvrhof = kvrdof = kvrent = Xkvrent = nullptr;
  kvrmofp = nullptr;
}

void ForceDirectoryScan(bool on) { SetDirectoryIndexing(!on); }

namespace host {

void FailAllocation(int nth) {
  g_alloc_calls = 0;
  g_fail_at = nth > 0 ? nth : 0;
  // Installed even when nth is 0, because the gate also does the counting.
  SetAllocationGate(AllowAllocation);
}

int AllocationCalls() { return g_alloc_calls; }

void SetFixedClock(int64_t epoch_seconds) {
  g_fixed_clock = epoch_seconds;
  // Zero is a valid time, so only negative values remove the fixed clock.
  SetClockSource(epoch_seconds >= 0 ? FixedClock : nullptr);
}

}  // namespace host
}  // namespace kvr
