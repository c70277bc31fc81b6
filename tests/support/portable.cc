/*
 * Gives the tests one set of calls for things that Windows and POSIX do differently, with the
 * variant chosen at compile time. The larger part is ChildTest, for Windows alone. Start makes a
 * pipe, puts its write handle and a job into an environment variable and launches this same
 * program again; the child picks both up with Job and answers through Send, which the parent
 * receives with Read. Ended and Kill settle how the child finished, and the destructor leaves no
 * child running.
 */
#include "tests/support/portable.h"

#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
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
  // The C library rereads TZ here, so that LocalTimeOf follows a time zone set through this
  // function.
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
  // localtime_s takes the result first and the time second, the reverse of localtime_r.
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
  // POSIX packs the exit status into a wait status: on Linux an exit with 3 arrives as 768. A
  // program ended by a signal has no exit status and gives -1.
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
  // The Windows command interpreter can take a slash for the start of an option. With the drive
  // added, /tmp/a becomes Z:\tmp\a.
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
#else
  return path;
#endif
}

#ifdef _WIN32
bool ChildTest::Start(const std::string& test, const char* variable,
                      const std::string& job) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  // CreatePipe made both ends inheritable; the child needs only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  messages_ = read_end;
  // An inherited handle keeps its numeric value in the child, which is why it can be passed as
  // text.
  const std::string value =
      std::to_string(reinterpret_cast<uintptr_t>(write_end)) + " " + job;
  SetEnv(variable, value.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command =
      std::string("\"") + self + "\" --gtest_filter=" + test;
  HANDLE null_out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = null_out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &si, &pi);
  // The child already has its own copy of the environment. Removing the variable keeps it from
  // processes started later.
  SetEnv(variable, nullptr);
  // The parent must give up its copy of the write end, or Read would wait forever after the child
  // has ended, since the pipe would still have a writer.
  CloseHandle(write_end);
  if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
  if (!started) return false;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  return true;
}

ChildTest::~ChildTest() {
  if (process_ != nullptr) {
    unsigned long code = 0;
    Kill(&code);
    CloseHandle(process_);
  }
  if (messages_ != nullptr) CloseHandle(messages_);
}

bool ChildTest::Read(void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    DWORD got = 0;
    // A pipe may deliver fewer bytes than asked for, so the loop goes on until n have arrived or
    // the child's end is closed.
    if (!ReadFile(messages_, p, static_cast<DWORD>(n), &got, nullptr) ||
        got == 0) {
      return false;
    }
    p += got;
    n -= got;
  }
  return true;
}

bool ChildTest::Ended(unsigned long* code) {
  // A timeout of zero makes this a poll; code is left alone while the child runs.
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
  DWORD c = 0;
  GetExitCodeProcess(process_, &c);
  *code = c;
  return true;
}

bool ChildTest::Kill(unsigned long* code) {
  constexpr DWORD kKilled = 137;
  const bool ended_before = Ended(code);
  const bool killed = !ended_before && TerminateProcess(process_, kKilled);
  // TerminateProcess only begins the ending, so the exit code is final only after this wait.
  WaitForSingleObject(process_, INFINITE);
  DWORD c = 0;
  GetExitCodeProcess(process_, &c);
  *code = c;
  // The child may end by itself between the check and the termination. Its own exit code then
  // differs from kKilled, and the result is false.
  return killed && c == kKilled;
}

bool ChildTest::Job(const char* variable, void** sink, std::string* job) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  unsigned long long handle = 0;
  int used = 0;
  // %n is not counted in sscanf's result, hence the 1. The value "412 write 3" gives handle 412
  // and used 4, which leaves "write 3" as the job.
  if (std::sscanf(value, "%llu %n", &handle, &used) != 1) return false;
  *sink = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  *job = value + used;
  return true;
}

bool ChildTest::Send(void* sink, const void* buf, size_t n) {
  DWORD done = 0;
  return WriteFile(sink, buf, static_cast<DWORD>(n), &done, nullptr) &&
         done == n;
}
#endif

}  // namespace kvr::test
