// Test support: puts the library back into its state at load, makes chosen
// allocations and record file calls fail, fixes the clock and serves the
// directory by the scan alone.  Tests, fuzz targets and benchmarks link it;
// the shipped library holds none of it and reaches it only through the
// seams of the host services, the record file service and the directory
// index.
#ifndef KVR_TESTING_TESTING_H_
#define KVR_TESTING_TESTING_H_

#include <cstdint>

#include "testing/fault_record_files.h"

namespace kvr {

// Returns the library to its state at load: every exported variable zero,
// the memory images released, kvrnci not yet run.  Record files stay open
// (host::CloseAllSystemFiles closes the machine's own service's).
void ResetLibraryForTests();

// While on, every directory request is served by the scan and no index is
// kept, so that a test can hold the index against the scan.
void ForceDirectoryScan(bool on);

namespace host {

// The nth allocation from now on (1 = the next) fails; 0 turns failures
// off.  Either way the count of allocations starts again from zero.
void FailAllocation(int nth);
// Allocations asked for since the last FailAllocation call.
int AllocationCalls();
// The clock reads epoch_seconds from now on; a negative value restores the
// system clock.
void SetFixedClock(int64_t epoch_seconds);

}  // namespace host
}  // namespace kvr

#endif  // KVR_TESTING_TESTING_H_
