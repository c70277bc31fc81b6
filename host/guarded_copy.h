// Copies out of and into a file mapping that cannot kill the process.
//
// A shared mapping of a file faults (SIGBUS) when another process shortens
// the file and a page past its new end is touched.  GuardedCopy catches that
// fault for the duration of its own copy and reports it, so that the record
// file service can answer with a read status instead.  The handler it
// installs passes every other SIGBUS on to the handler that was there
// before (or to the default action), so a host's own handling is kept.
#ifndef KVR_HOST_GUARDED_COPY_H_
#define KVR_HOST_GUARDED_COPY_H_

#include <cstddef>

namespace kvr::host {

// True when the fault handler is in place (installed on the first call);
// without it, mappings must not be read.
bool GuardedCopyAvailable();

// Copies n bytes from a mapping to to, then reads the byte at probe (when
// not null) of the same mapping.  False when either faulted: some of the
// bytes are no longer in the file, and to holds an unknown part of them.
bool GuardedCopy(void* to, const void* from, size_t n,
                 const void* probe = nullptr);

// Stores n bytes of from into a writable mapping at to (word-aligned, n a
// multiple of four; else nothing is stored and the answer is false), then
// reads the byte at probe (when not null) of the same mapping.  The words are
// stored from the last to the first, each only when it differs from what the
// mapping holds, so that a process killed in the middle leaves a prefix of
// the range as it was and a suffix as asked: a block whose first word says
// that the rest is valid (a directory entry's record number, a count that
// precedes what it counts) never reads as valid before the rest is there.
// Two words that share eight bytes aligned to eight are stored in one store,
// so that they change together, for a killed writer and for readers in
// other processes alike.
// False when a store or the probe faulted: some of the bytes may be stored,
// and the range must be written again by other means.
bool GuardedStore(void* to, const void* from, size_t n,
                  const void* probe = nullptr);

}  // namespace kvr::host

#endif  // KVR_HOST_GUARDED_COPY_H_
