// The C entry points of kvrh.h never let an exception out: an allocation
// that fails inside a call becomes the status KVRH_NO_MEMORY.
#ifndef KVR_API_GUARD_H_
#define KVR_API_GUARD_H_

#include <exception>
#include <new>

#include "kvrh.h"

namespace kvr::api {

// Runs call (returning a status) and turns any exception into a status.
template <typename Call>
int Guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return KVRH_NO_MEMORY;
  } catch (...) {
    // Only containers of the standard library throw here, when a size is
    // beyond what they can hold: memory that cannot be had as well.
    return KVRH_NO_MEMORY;
  }
}

}  // namespace kvr::api

#endif  // KVR_API_GUARD_H_
