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
// Formatted write of value into buf (buflen characters) by an integer edit
// format "(iW)" or "(1iW)": right-aligned in W characters, blank padded,
// or W asterisks when the number needs more.  Returns 0, or 1 for a format
// it does not know (buf is then blank).
int rt_write(int unit, char* buf, int buflen, int k1, const char* format,
             int k2, int k3, int value);

#endif  // KVR_HOST_STRING_RUNTIME_H_
