// A line plot as a self-contained SVG document: frame, grid, ticks with
// their numbers, axis titles and a title, written without any plotting
// library so that any browser shows it.
#ifndef KVR_TOOLS_KVR_SVG_PLOT_H_
#define KVR_TOOLS_KVR_SVG_PLOT_H_

#include <string>
#include <vector>

namespace kvr::tool {

struct PlotData {
  std::string title;
  std::string x_title;
  std::string y_title;
  // The points in order; a point whose x or y is not finite breaks the
  // line.  x and y have the same length.
  std::vector<double> x;
  std::vector<double> y;
};

// Tick positions from lo to hi: a step of 1, 2 or 5 times a power of ten
// giving about `target` intervals, lo and hi widened to whole steps.  For
// lo == hi the range is widened first.  Never more than 4 * target ticks.
std::vector<double> Ticks(double& lo, double& hi, int target);

// The SVG document.  Runs of points that fall on one pixel column are
// reduced to their first, lowest, highest and last point, so that a plot
// of millions of values stays small and looks the same.
std::string RenderSvg(const PlotData& data);

// Text made safe for SVG character data and attribute values: UTF-8 as
// Printable gives it, with & < > " ' as entities.
std::string XmlText(const std::string& text);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_SVG_PLOT_H_
