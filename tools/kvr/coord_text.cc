#include "coord_text.h"

#include <algorithm>

#include "kvrlib.h"
#include "text_table.h"

namespace kvr::tool {
namespace {

constexpr int kToText = 1;
constexpr int kCoordTextRoom = 20;

}  // namespace

std::string CoordinateText(int node, int label) {
  // A node without a direction (a scalar point) is its number alone; the
  // library renders node 0 of that kind as no text at all.
  if (label == 0 && node >= 0) return std::to_string(node);
  // autitc normalises the coordinate it is given, so it gets a copy.
  int coord[2] = {node, label};
  char text[kCoordTextRoom + 1] = {0};
  int type = kToText, status = 0;
  autitc(&type, coord, text, kCoordTextRoom, &status);
  if (status != 0) return "?";
  std::string s = TrimmedText(text, kCoordTextRoom, kCoordTextRoom);
  const size_t blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  return s.empty() ? "?" : Printable(s);
}

std::string TrimmedText(const char* text, int textlen, int nch) {
  const int n = std::min(nch, textlen);
  if (n <= 0) return "";
  std::string s(text, static_cast<size_t>(n));
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace kvr::tool
