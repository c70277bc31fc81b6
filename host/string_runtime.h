// The string runtime: fixed-length, blank-padded character buffers with an
// explicit length and no terminator.
#ifndef KVR_HOST_STRING_RUNTIME_H_
#define KVR_HOST_STRING_RUNTIME_H_

// Prepares the runtime; the last step of library initialisation.
void rt_init();
// dst = the first dstlen characters of src, then blanks up to dstlen.
void rt_assign(char* dst, int dstlen, const char* src, int srclen);
// dst = the sources (pairs of a buffer and its length, ended by a null
// buffer) one after another, cut at dstlen and blank padded to it.
void rt_concat(char* dst, int dstlen, ...);

#endif  // KVR_HOST_STRING_RUNTIME_H_
