// File-level attributes, by code: the title (4001), the long text of the text
// block (4002), two short texts (4005, 4007), the creation and last-change
// dates (4006, 4008), the protection flag (4051) and the counters the
// directory keeps (4054 to 4057).  Each returns kOk, kUnitNotOpen,
// kBadArgument (a code it does not take) or a transfer's status.
#ifndef KVR_FILE_ATTRIBUTES_H_
#define KVR_FILE_ATTRIBUTES_H_

namespace kvr {

// Character attribute code into text, blank padded to textlen; nch
// receives its length (for 4002 the length written, -1 when the text block
// holds no line).  Nothing is written beyond textlen characters.
int ReadTextAttribute(int code, int unit, int& nch, char* text, int textlen);
// The n integer attributes codes[0 .. n-1] into values.
int ReadIntegerAttributes(int n, const int* codes, int unit, int* values);
// Sets character attribute code (4001, 4002, 4005, 4007) from text and
// stamps the change into block 1 (and the image).
int SetTextAttribute(int code, int unit, const char* text, int textlen);
// Sets the protection flag (code 4051) and stamps the change.
int SetProtection(int code, int unit, int value);

}  // namespace kvr

#endif  // KVR_FILE_ATTRIBUTES_H_
