// Line plots as self-contained SVG documents: one or more panels stacked
// above each other on a shared x axis, each with its grid, ticks, axis
// title and a linear or logarithmic y axis, a legend when several lines
// are drawn, and a title.  Written without any plotting library so that
// any browser shows it.
#ifndef KVR_TOOLS_KVR_SVG_PLOT_H_
#define KVR_TOOLS_KVR_SVG_PLOT_H_

#include <memory>
#include <string>
#include <vector>

namespace kvr::tool {

// One line.  A point whose x or y is not finite (or, on a logarithmic
// axis, not above 0) breaks the line.  x and y have the same length; the
// panels of one record share its x.
struct Series {
  std::string name;  // the legend's text
  // The colour's place in the palette; by default the series' place in
  // its panel.  Panels that show other records than the first give their
  // series the places of those records, so that a record keeps its colour.
  int colour = -1;
  std::shared_ptr<const std::vector<double>> x;
  std::vector<float> y;
  double X(size_t i) const { return (*x)[i]; }
  size_t size() const { return y.size(); }
};

enum class YScale { kLinear, kLog, kDegrees };

struct Panel {
  std::string y_title;
  YScale scale = YScale::kLinear;
  std::vector<Series> series;
  // A legend of its series even when it holds one: the first panel of
  // records that the panels above do not show.
  bool legend = false;
};

struct Figure {
  std::string title;
  std::string x_title;
  // Top to bottom.  The first panel has a legend when it holds several
  // series, any other when it asks for one.
  std::vector<Panel> panels;
};

// Tick positions from lo to hi: a step of 1, 2 or 5 times a power of ten
// giving about `target` intervals, lo and hi widened to whole steps.  For
// lo == hi the range is widened first.  Never more than 4 * target ticks.
std::vector<double> Ticks(double& lo, double& hi, int target);

// The ticks of such a step that lie within lo to hi, which stay as given:
// an axis that ends where the data end.
std::vector<double> TicksWithin(double lo, double hi, int target);

// The SVG document.  The x axis runs from the smallest to the largest x of
// all lines.  Runs of points that fall on one pixel column are reduced to
// their first, lowest, highest and last point, so that a plot of millions
// of values stays small and looks the same.
std::string RenderSvg(const Figure& figure);

// Text made safe for SVG character data and attribute values: UTF-8 as
// Printable gives it, with & < > " ' as entities.
std::string XmlText(const std::string& text);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_SVG_PLOT_H_
