// Date text from the host clock.  The host formats the parts in the C
// locale, so the text reads the same wherever a file was written.
#include "time/date_text.h"

#include <algorithm>
#include <cstring>

#include "host/host_services.h"
#include "kvrlib.h"

namespace kvr {
namespace {

using host::kDateDdMmmYy6;
using host::kNoStyle;
using host::kTimeHhMmSs4;
constexpr const char* kSeparator = "   ";
constexpr int kDateTimeWords = 3;

// str (null: no text) in n words, four characters a word in memory order,
// blank filled.
void PackWords(const char* str, int* words, int n) {
  const size_t room = static_cast<size_t>(n) * 4;
  std::memset(words, ' ', room);
  if (str != nullptr) std::memcpy(words, str, std::min(std::strlen(str), room));
}

}  // namespace

char* CurrentDateText() {
  int days = 0, seconds = 0;
  host_now_packed(&days, &seconds);
  HostDate date;
  host_packed_to_date(&date, days, seconds);
  char* text = host_format_date_time(&date, kNoStyle, kDateDdMmmYy6);
  if (text == nullptr) return nullptr;
  text = host_append(text, kSeparator);
  char* time = host_format_date_time(&date, kTimeHhMmSs4, kNoStyle);
  if (text == nullptr || time == nullptr) {
    // A text without its date or its time part would fill a date field
    // with something no reader accepts.
    host_free(text);
    host_free(time);
    return nullptr;
  }
  text = host_append(text, time);
  host_free(time);
  return text;
}

void PackDateTime(int* date_words, int* time_words) {
  HostDate now;
  host_local_time(&now);
  char* date = host_format_date_time(&now, host::kNoStyle, host::kDateDdMmmYy);
  char* time = host_format_date_time(&now, host::kTimeHhMmSs, host::kNoStyle);
  PackWords(date, date_words, kDateTimeWords);
  PackWords(time, time_words, kDateTimeWords);
  host_free(date);
  host_free(time);
}

}  // namespace kvr

extern "C" void autdtm(char** text) { *text = kvr::CurrentDateText(); }
