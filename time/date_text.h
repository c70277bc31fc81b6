// The current local date and time as one text, for the date fields of
// record headers.
#ifndef KVR_TIME_DATE_TEXT_H_
#define KVR_TIME_DATE_TEXT_H_

namespace kvr {

// Width of the date fields that receive the text: DD-MMM-YY, three blanks
// and HH:MM:SS.
inline constexpr int kDateTextLength = 20;

// A new NUL-terminated text: the host's date part, three blanks and its
// time part.  The caller releases it with host_free.  Null when the host
// cannot supply the texts.
char* CurrentDateText();

// The current local date (DD-MMM-YY) and time (HH:MM:SS) packed into three
// words each, four characters a word in memory order, blank filled; a text
// the host cannot make packs as blanks.
void PackDateTime(int* date_words, int* time_words);

}  // namespace kvr

#endif  // KVR_TIME_DATE_TEXT_H_
