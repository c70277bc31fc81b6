// Coordinates and header texts as the library renders them.
#ifndef KVR_TOOLS_KVR_COORD_TEXT_H_
#define KVR_TOOLS_KVR_COORD_TEXT_H_

#include <string>

namespace kvr::tool {

// The text form of a coordinate (node and label word), such as 1234X+,
// rendered by autitc, or the node number alone for a node without a
// direction (label word 0); "?" for a coordinate that has no text form (a
// negative node or a label that is no direction).
std::string CoordinateText(int node, int label);

// The characters of a text buffer the library filled, up to nch and cut
// at the first NUL, trailing blanks removed.
std::string TrimmedText(const char* text, int textlen, int nch);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_COORD_TEXT_H_
