// Header text of function records, and the pieces that the renderers of
// the other record kinds share with it: the 50-entry field table, the
// coordinate fields and the time-stamp field.
#ifndef KVR_FIELDS_FUNCTION_TEXT_H_
#define KVR_FIELDS_FUNCTION_TEXT_H_

namespace kvr {

// The caller's text buffer: len characters, never written beyond.
struct TextBuffer {
  char* text;
  int len;  // 0 or more
};

inline TextBuffer MakeTextBuffer(char* text, int textlen) {
  return {text, textlen > 0 ? textlen : 0};
}

// The entry of field in the 50-entry table of fields 2001 to 2050: a
// positive entry is the first text header word of a packed field, -w marks
// a field rendered from the numeric header starting at word w, 0 a field
// that does not exist (as is every field outside 2001 to 2050).
int FunctionFieldEntry(int field);

// Renders the coordinate whose node lies in numeric header word node_word
// (its label in the word after) as text; the header is not changed.  nch
// receives the significant length of the text.  Returns the status of the
// coordinate conversion.
int RenderCoordinate(const int* ihdr, int node_word, TextBuffer out, int& nch);

// Renders the time stamp of numeric header words 53 and 121 as
// DDD:HH:MM:SS.ffffff; a failing conversion sets word 121 to 0.  Nothing is
// written beyond out.len, even when that is less than the 20 characters the
// conversion works in.  nch receives the significant length of the text.
// Returns the status of the conversion.
int RenderTimeStamp(int* ihdr, TextBuffer out, int& nch);

}  // namespace kvr

#endif  // KVR_FIELDS_FUNCTION_TEXT_H_
