// What the tests need of the system that POSIX and Windows spell
// differently: the environment, local time, a command's exit status.
#ifndef KVR_TESTS_SUPPORT_PORTABLE_H_
#define KVR_TESTS_SUPPORT_PORTABLE_H_

#include <ctime>
#include <string>

namespace kvr::test {

// Sets (or, with null, removes) an environment variable of this process.
void SetEnv(const char* name, const char* value);

// The number of this process.
long ProcessId();

// The local time of t.
struct tm LocalTimeOf(time_t t);

// The exit status of a program that std::system ran, or -1 when it did not
// end by exiting.
int ExitStatusOf(int system_result);

// The null device, as a command line's redirections name it.
const char* NullDevice();

// path as the system's command interpreter names it.
std::string CommandPath(const std::string& path);

}  // namespace kvr::test

#endif  // KVR_TESTS_SUPPORT_PORTABLE_H_
