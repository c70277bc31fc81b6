// One plain sentence for each status the library reports, for hosts that
// show a status to a person.  The sentences are lower case without a final
// stop, so that a caller may put them after its own words.
#ifndef KVR_STATE_STATUS_SENTENCE_H_
#define KVR_STATE_STATUS_SENTENCE_H_

namespace kvr {

// The sentence of a status of the library's routines (enum kvr_status).  A
// header field status (KVR_FIELD_STATUS_BASE - field) gets the rule of its
// field, or for a field without a rule of its own the sentence shared by
// the others; a positive status that
// the library does not name is a record file service result passed on by
// a block transfer and gets the service's sentence.  Null for any other
// value.  The text is static.
const char* StatusSentence(int status);

// The sentence of a record file service result (enum kvr_service_status),
// as block transfers pass it on and as the open routines report it less
// KVR_OPEN_STATUS_OFFSET.  Null for a value the service does not report.
const char* ServiceStatusSentence(int status);

// Where a status of the fixed interface came from, since one number means
// different things: the open routines report the record file service's
// results offset by KVR_OPEN_STATUS_OFFSET, block transfers pass them on
// unchanged, and every other routine reports enum kvr_status.
enum class StatusSource { kRoutine = 0, kOpen = 1, kTransfer = 2 };

// The sentence of a status that source reported; never null: a value
// without one reads "the library reported an unexpected status".
const char* SentenceFrom(int status, StatusSource source);

}  // namespace kvr

#endif  // KVR_STATE_STATUS_SENTENCE_H_
