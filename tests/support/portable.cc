#include "tests/support/portable.h"

#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kvr::test {

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
  tzset();
}

long ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

struct tm LocalTimeOf(time_t t) {
  struct tm tm {};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

int ExitStatusOf(int system_result) {
#ifdef _WIN32
  return system_result;
#else
  return WIFEXITED(system_result) ? WEXITSTATUS(system_result) : -1;
#endif
}

const char* NullDevice() {
#ifdef _WIN32
  return "NUL";
#else
  return "/dev/null";
#endif
}

std::string CommandPath(const std::string& path) {
#ifdef _WIN32
  // A build machine's absolute path (a cross build run under Wine) is the
  // same folder on the drive that Wine gives the root.
  std::string p = path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
#else
  return path;
#endif
}

}  // namespace kvr::test
