// The page that kvr view serves, built into the program: its HTML, script
// and style sheet, and the plotting library's script and style sheet.
#ifndef KVR_TOOLS_KVR_VIEW_ASSETS_H_
#define KVR_TOOLS_KVR_VIEW_ASSETS_H_

#include <string_view>

namespace kvr::view {

// The bytes of the embedded file `name` ("index.html", "viewer.js",
// "viewer.css", "uplot.js", "uplot.css"); empty for any other name.
std::string_view Asset(std::string_view name);

}  // namespace kvr::view

#endif  // KVR_TOOLS_KVR_VIEW_ASSETS_H_
