// The fault handler behind GuardedCopy.  A copy announces itself in a
// thread-local landing pad; a SIGBUS raised while the pad is set is the
// copy's own (a bus error is delivered to the thread that faulted), and the
// handler jumps back to the copy, which reports the fault.  The signal is
// not blocked while the handler runs (SA_NODEFER), so that the jump needs
// no signal mask restored and the copy no system call.
#include "host/guarded_copy.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace kvr::host {
namespace {

// Initial-exec TLS: touching it in the handler allocates nothing.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* volatile
    t_landing = nullptr;

__attribute__((tls_model("initial-exec"))) thread_local volatile char t_probed =
    0;

struct sigaction g_previous;
bool g_installed = false;

void OnBusError(int sig, siginfo_t* info, void* context) {
  sigjmp_buf* landing = t_landing;
  if (landing != nullptr) {
    t_landing = nullptr;
    siglongjmp(*landing, 1);
  }
  // Not a fault of a guarded copy: as if this handler were not there.
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    if (g_previous.sa_sigaction != nullptr) {
      g_previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL &&
             g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action.  After a fault the faulting access runs again on
  // return and the kernel ends the process as it would have without this
  // handler; a signal sent by a process is sent again.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGBUS, &dfl, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void Install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  g_installed = sigaction(SIGBUS, &action, &g_previous) == 0;
}

// Moves n bytes from from to to; one of the two is the mapping.
using Transfer = void (*)(void* to, const void* from, size_t n);

void CopyForwards(void* to, const void* from, size_t n) {
  std::memcpy(to, from, n);
}

// Stores the words of from into the mapping at to (n a multiple of four, to
// word-aligned) from the last word to the first, each only where it
// differs.  Two words that share an aligned eight bytes are stored as one,
// so that neither a process killed between two stores nor a reader in
// another process can see one of them changed without the other.  Every
// store is a release, so that a reader on another processor that sees a
// unit changed also sees the units that follow it in the range changed.
// Runs of 64 bytes that already hold what is asked are passed over with one
// comparison, so that a block rewritten for one changed entry stores that
// entry.  The last unit is stored without looking first: a fresh page's
// first touch is then a write, one fault where a read and then a write
// would take two.
void StoreBackwards(void* to, const void* from, size_t n) {
  char* map = static_cast<char*>(to);
  const char* src = static_cast<const char*>(from);
  // Stores the unit that ends at end (exclusive) and returns where it
  // starts: eight bytes when they are aligned and in the range, else four.
  const auto store = [map, src](size_t end, bool always) -> size_t {
    if (end >= 8 && reinterpret_cast<uintptr_t>(map + end) % 8 == 0) {
      uint64_t want;
      std::memcpy(&want, src + end - 8, 8);
      auto* unit = reinterpret_cast<uint64_t*>(map + end - 8);
      if (always || __atomic_load_n(unit, __ATOMIC_RELAXED) != want)
        __atomic_store_n(unit, want, __ATOMIC_RELEASE);
      return end - 8;
    }
    uint32_t want;
    std::memcpy(&want, src + end - 4, 4);
    auto* word = reinterpret_cast<uint32_t*>(map + end - 4);
    if (always || __atomic_load_n(word, __ATOMIC_RELAXED) != want)
      __atomic_store_n(word, want, __ATOMIC_RELEASE);
    return end - 4;
  };
  constexpr size_t kRun = 64;
  size_t i = n;
  if (i >= 4) i = store(i, true);
  while (i > 0) {
    if (i >= kRun && std::memcmp(map + i - kRun, src + i - kRun, kRun) == 0) {
      i -= kRun;
      continue;
    }
    const size_t stop = i >= kRun ? i - kRun : 0;
    while (i > stop) i = store(i, false);
  }
}

// Runs transfer under the landing pad, then reads the byte at probe (when
// not null); false when either faulted.
[[gnu::noinline]] bool WithLanding(Transfer transfer, void* to,
                                   const void* from, size_t n,
                                   const void* probe) {
  sigjmp_buf landing;
  if (sigsetjmp(landing, 0) != 0) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_landing = nullptr;
    return false;
  }
  t_landing = &landing;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  transfer(to, from, n);
  // The probed byte is stored, so that no translation of the code (a
  // dynamic binary instrumenter's included) drops the read as dead.
  if (probe != nullptr) t_probed = *static_cast<const volatile char*>(probe);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_landing = nullptr;
  return true;
}

}  // namespace

bool GuardedCopyAvailable() {
  static std::once_flag once;
  std::call_once(once, Install);
  return g_installed;
}

bool GuardedCopy(void* to, const void* from, size_t n, const void* probe) {
  return WithLanding(CopyForwards, to, from, n, probe);
}

bool GuardedStore(void* to, const void* from, size_t n, const void* probe) {
  if (reinterpret_cast<uintptr_t>(to) % 4 != 0 || n % 4 != 0) return false;
  return WithLanding(StoreBackwards, to, from, n, probe);
}

}  // namespace kvr::host
