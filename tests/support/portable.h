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

#ifdef _WIN32
// Another process beside a test, where POSIX would fork: this test program
// started once more to run one test alone (a writer, say), which is told its
// job through an environment variable and sends its messages through a
// pipe that it inherits.  Its own test report goes to the null device.
class ChildTest {
 public:
  // Starts test (Suite.Name) with variable set to the pipe's handle, a
  // blank, and job.  False when it could not be started.
  bool Start(const std::string& test, const char* variable,
             const std::string& job);
  ~ChildTest();
  // Reads n bytes that the child sent; false once it can send no more.
  bool Read(void* buf, size_t n);
  // True when the child has ended; code receives its exit status.
  bool Ended(unsigned long* code);
  // Kills the child (TerminateProcess) unless it has ended, then waits for
  // it; true when it was killed, false when it had ended by itself.
  bool Kill(unsigned long* code);

  // In the child: the job of variable, and where to send messages.  False
  // when this process is no child started so.
  static bool Job(const char* variable, void** sink, std::string* job);
  static bool Send(void* sink, const void* buf, size_t n);

 private:
  void* process_ = nullptr;
  void* messages_ = nullptr;
};
#endif

}  // namespace kvr::test

#endif  // KVR_TESTS_SUPPORT_PORTABLE_H_
