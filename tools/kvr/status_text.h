// The sentences of the statuses that the library's routines report, as the
// library words them, and the error that carries one of them to the user.
#ifndef KVR_TOOLS_KVR_STATUS_TEXT_H_
#define KVR_TOOLS_KVR_STATUS_TEXT_H_

#include <stdexcept>
#include <string>

namespace kvr::tool {

// Where a status came from, since the same number means different things:
// the open routines add 6 to the record file service's results, while the
// block transfers pass them on unchanged.
enum class StatusSource {
  kOpen,      // kvropn, kvropo
  kTransfer,  // rdblk, rddir and the other block transfers
  kRoutine,   // any other routine of the library
};

// What went wrong, as the library says it (kvrh_status_sentence): a
// sentence fragment in lower case without a final stop, for example "there
// is no such record"; for a header field status the rule of its field, or
// "header field N breaks its rule" for a field without a rule of its own.
// Never empty: a status the library does not know reads "the library
// reported an unexpected status".
std::string StatusSentence(int status, StatusSource source);

// A failure that ends the command: main prints the message on stderr and
// exits with exit_code.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int exit_code = 1)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// The message "<what>: <sentence> (status N)".
std::string StatusMessage(const std::string& what, int status,
                          StatusSource source);

// Throws Error with StatusMessage(what, status, source).
[[noreturn]] void Fail(const std::string& what, int status,
                       StatusSource source = StatusSource::kRoutine);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_STATUS_TEXT_H_
