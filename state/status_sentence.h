// One plain sentence for each status the library reports, for hosts that
// show a status to a person.  The sentences are lower case without a final
// stop, so that a caller may put them after its own words.
#ifndef KVR_STATE_STATUS_SENTENCE_H_
#define KVR_STATE_STATUS_SENTENCE_H_

namespace kvr {

// The sentence of a status of the library's routines (enum kvr_status).  A
// header field status (KVR_FIELD_STATUS_BASE - field) that has no name of
// its own gets the sentence shared by all of them; a positive status that
// the library does not name is a record file service result passed on by
// a block transfer and gets the service's sentence.  Null for any other
// value.  The text is static.
const char* StatusSentence(int status);

// The sentence of a record file service result (enum kvr_service_status),
// as block transfers pass it on and as the open routines report it less
// KVR_OPEN_STATUS_OFFSET.  Null for a value the service does not report.
const char* ServiceStatusSentence(int status);

}  // namespace kvr

#endif  // KVR_STATE_STATUS_SENTENCE_H_
