// The library's sentences for its statuses, with what kvr adds: the status
// in parentheses, and the field that a field status concerns.
#include "status_text.h"

#include <fmt/format.h>

#include "kvrh.h"
#include "kvrlib.h"

namespace kvr::tool {

std::string StatusSentence(int status, StatusSource source) {
  int from = KVRH_FROM_ROUTINE;
  if (source == StatusSource::kOpen) from = KVRH_FROM_OPEN;
  if (source == StatusSource::kTransfer) from = KVRH_FROM_TRANSFER;
  const std::string sentence = kvrh_status_sentence(status, from);
  // A field status without a rule of its own: say which field it is.
  constexpr int kLastField = 9999;
  if (status < KVR_FIELD_STATUS_BASE &&
      status >= KVR_FIELD_STATUS_BASE - kLastField &&
      sentence == kvrh_status_sentence(KVR_FIELD_STATUS_BASE - kLastField,
                                       KVRH_FROM_ROUTINE)) {
    return fmt::format("header field {} breaks its rule",
                       KVR_FIELD_STATUS_BASE - status);
  }
  return sentence;
}

// The number shown is the status as the caller got it, with the open offset still in it, so it can
// be compared directly with what the routine returned.
std::string StatusMessage(const std::string& what, int status,
                          StatusSource source) {
  return fmt::format("{}: {} (status {})", what, StatusSentence(status, source),
                     status);
}

void Fail(const std::string& what, int status, StatusSource source) {
  // Error is built without an exit code, so it carries its default of 1. A caller that needs
  // another code has to throw Error itself.
  throw Error(StatusMessage(what, status, source));
}

}  // namespace kvr::tool
