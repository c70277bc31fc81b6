// Coordinate text (the node number in decimal followed at once by the
// direction label, as 1234X+ or 17RZ-) and listing lines that show
// coordinates and integers.
#ifndef KVR_TEXT_COORD_TEXT_H_
#define KVR_TEXT_COORD_TEXT_H_

namespace kvr {

// autitc type codes: 1 coordinate to text; any other type reads text.
inline constexpr int kCoordToText = 1;
inline constexpr int kTextToCoord = 2;

// dmpfwi and dmpcrd justification: 1 starting at the column, 2 (or, in
// dmpcrd, any other value) ending at it.
inline constexpr int kJustStart = 1;
inline constexpr int kJustEnd = 2;

// dmpcrd check code that also asks for a main direction.
inline constexpr int kCheckMainDirection = 2;

// Writes coord as text into the textlen characters of text (digits, label,
// NULs up to and including the byte after the label word, then blanks), then
// reads the text back into coord, which leaves coord normalised (blanks of the
// label NUL, letters upper case).  A text that does not read back to the
// normalised coordinate is blanked.  Returns kOk, kNegativeNode for a negative
// node (coord kept) or kCoordinateTooLong when the text does not fit (both
// with a blank text).  Nothing is written beyond textlen characters.
int CoordinateToText(int* coord, char* text, int textlen);

// Passes a coordinate (node and label word) through its 20-character text
// form, as CoordinateToText does, which leaves it in normal form; returns
// the conversion's status.  The last few results are kept, for a record
// write asks for the same few coordinates several times.
int NormaliseCoordinate(int* coord);

// Reads a coordinate from the significant part of text; an unreadable text
// gives 0, 0.  NULs among the node digits become blanks.
void TextToCoordinate(char* text, int textlen, int* coord);

// Places value in decimal in the linelen columns of line, starting at col
// (just 1) or ending at it (just 2).  Returns kOk, or kBadArgument when it
// does not fit or just is neither; the line is then unchanged.
int PlaceInteger(char* line, int linelen, int col, int value, int just);

// Places coord's text in line at col and, for an invalid coordinate, writes
// "*** INVALID COORD ***" (in line if it has room, else in buf) and the node
// and label word values into buf.  Returns kOk, kNegativeNode,
// kCoordinateTooLong or kBadArgument.  Nothing is written outside the linelen
// and buflen characters.
int DumpCoordinate(char* line, int linelen, int col, int* coord, int just,
                   int check, char* buf, int buflen);

}  // namespace kvr

#endif  // KVR_TEXT_COORD_TEXT_H_
