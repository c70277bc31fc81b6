/*
 * Builds an SVG document as text in one memory buffer. RenderSvg derives a single x axis from the
 * points of all panels, then goes through the panels from top to bottom, giving each its own pixel
 * box and y axis. SVG paints in document order, so grid and ticks go out first, then the curves
 * clipped to the box, then the frame and any legend on top. Axis limits and ticks are kept in
 * mapped units (the decimal logarithm on a log axis), so a value must go through Scale::Map before
 * Py. Names and titles pass through XmlText on their way out.
 */
#include "svg_plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "text_table.h"

namespace kvr::tool {
namespace {

// The layout is in pixels; the margins leave 900 - 90 - 30 = 780 for the plot's width.
constexpr int kWidth = 900;
constexpr int kLeft = 90;
constexpr int kRight = 30;
constexpr int kTop = 50;
constexpr int kBottom = 60;
constexpr int kPanelHeight = 430;
constexpr int kStackedPanelHeight = 300;
constexpr int kPanelGap = 24;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kTickTarget = 6;
constexpr int kTickLength = 5;
constexpr int kMaxDecades = 12;

// Colours that stay apart for people with the common colour-vision
// deficiencies.
constexpr const char* kColours[] = {"#1f5fa8", "#d95f02", "#1b9e77", "#7570b3",
                                    "#e7298a", "#66a61e", "#a6761d", "#444444"};

template <typename... Args>
void Put(fmt::memory_buffer& out, fmt::format_string<Args...> format,
         Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

// The palette repeats after its eight entries: place 8 has the colour of place 0.
const char* Colour(size_t i) { return kColours[i % std::size(kColours)]; }

const char* Colour(const Series& s, size_t i) {
  return Colour(s.colour >= 0 ? static_cast<size_t>(s.colour) : i);
}

// Where a value lies on an axis: y itself, or its logarithm.
struct Scale {
  // Usable has to be asked before Map: on a log axis 0 would map to minus infinity and a negative
  // value to NaN.
  bool log = false;
  double Map(double v) const { return log ? std::log10(v) : v; }
  bool Usable(double v) const { return std::isfinite(v) && (!log || v > 0); }
};

// Px and Py divide by hi - lo, so XAxis and YAxis widen a range of zero width before they return
// it.
struct Axis {
  double lo = 0, hi = 1;  // in mapped units
  std::vector<double> ticks;  // in mapped units
};

// The pixel box of one panel.
struct Box {
  double top, height;
};

// Rounding can leave the tick at zero as something like 5e-17 with a step of 0.1; anything that
// small against the step is printed as 0.
std::string TickLabel(double t, double step) {
  if (std::fabs(t) < step * 1e-9) t = 0;
  return fmt::format("{:.6g}", t);
}

// Decades -4 to 4 are written out, 0.0001 to 10000; decade 5 becomes 1e5.
std::string LogTickLabel(double decade) {
  const double v = std::pow(10.0, decade);
  return std::fabs(decade) <= 4 ? fmt::format("{:g}", v) : fmt::format("1e{}", decade);
}

double Px(const Axis& a, double x) {
  return kLeft + (x - a.lo) / (a.hi - a.lo) * kPlotWidth;
}
// SVG's y grows downwards, so a.lo lies at the bottom edge of the box and a.hi at its top.
double Py(const Axis& a, const Box& b, double y) {
  return b.top + b.height - (y - a.lo) / (a.hi - a.lo) * b.height;
}

Axis XAxis(const Figure& f) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Panel& p : f.panels) {
    for (const Series& s : p.series) {
      for (size_t i = 0; i < s.size(); ++i) {
        // Only finiteness counts here, not the panel's scale: a point with y = 0 on a log panel
        // still widens the x axis, though it is not drawn.
        if (!std::isfinite(s.X(i)) || !std::isfinite(s.y[i])) continue;
        lo = std::min(lo, s.X(i));
        hi = std::max(hi, s.X(i));
      }
    }
  }
  Axis a;
  // Without a single finite point lo is still +infinity and hi -infinity; the axis then runs from
  // 0 to 1.
  if (!(lo <= hi)) {
    lo = 0;
    hi = 1;
  }
  if (!(hi > lo)) {
    // One abscissa only: a range around it, with ticks.
    a.ticks = Ticks(lo, hi, kTickTarget);
  } else {
    // TicksWithin takes copies, so the axis keeps the data's own ends, whereas Ticks above widens
    // lo and hi in place.
    a.ticks = TicksWithin(lo, hi, kTickTarget);
  }
  a.lo = lo;
  a.hi = hi;
  return a;
}

Axis YAxis(const Panel& p) {
  const Scale scale{p.scale == YScale::kLog};
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Series& s : p.series) {
    for (size_t i = 0; i < s.size(); ++i) {
      // The same test as in Lines, so the limits come from just the points that are drawn.
      if (!std::isfinite(s.X(i)) || !scale.Usable(s.y[i])) continue;
      lo = std::min(lo, scale.Map(s.y[i]));
      hi = std::max(hi, scale.Map(s.y[i]));
    }
  }
  Axis a;
  if (!(lo <= hi)) {
    lo = 0;
    hi = 1;
  }
  if (p.scale == YScale::kLog) {
    // Whole decades, at most kMaxDecades below the top so that a few tiny
    // values do not flatten the rest.
    hi = std::ceil(hi);
    // Values from 3e-20 to 500 give hi = 3 and floor(lo) = -20, which is raised to 3 - 12 = -9.
    // Points below that fall outside the box and are cut off by the panel's clip path.
    lo = std::max(std::floor(lo), hi - kMaxDecades);
    // If all values are the same power of ten, say 100, both ends are 2; the axis then runs from 1
    // to 2, that is 10 to 100.
    if (!(hi > lo)) lo = hi - 1;
    for (double d = lo; d <= hi + 1e-9; d += 1) a.ticks.push_back(d);
  } else if (p.scale == YScale::kDegrees && lo >= -180 && hi <= 180) {
    // Angles get the full circle whatever part of it they cover; data outside -180 to 180 take the
    // linear branch below instead.
    lo = -180;
    hi = 180;
    for (double d = -180; d <= 180; d += 90) a.ticks.push_back(d);
  } else {
    a.ticks = Ticks(lo, hi, kTickTarget);
  }
  a.lo = lo;
  a.hi = hi;
  return a;
}

// Appends the polylines of one series, one per run of usable points.
void Lines(const Series& s, const Scale& scale, const Axis& ax, const Axis& ay,
           const Box& box, const char* colour, fmt::memory_buffer& out) {
  struct P {
    double x, y;
  };
  // Points go through two stages: column gathers those of one pixel column, flush_column moves
  // them to run, and flush writes run as one element.
  std::vector<P> run;
  auto flush = [&] {
    if (run.size() == 1) {
      // A point on its own has no line to be seen on: it gets a dot.
      Put(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2.5\" fill=\"{}\"/>\n",
          run[0].x, run[0].y, colour);
    } else if (!run.empty()) {
      Put(out, "<polyline fill=\"none\" stroke=\"{}\" stroke-width=\"1.2\" "
          "stroke-linejoin=\"round\" points=\"", colour);
      for (size_t i = 0; i < run.size(); ++i) {
        Put(out, "{}{:.1f},{:.1f}", i == 0 ? "" : " ", run[i].x, run[i].y);
      }
      out.append(std::string_view("\"/>\n"));
    }
    run.clear();
  };
  // Points of one pixel column: only first, lowest, highest and last go out.
  std::vector<P> column;
  auto flush_column = [&] {
    if (column.size() <= 4) {
      run.insert(run.end(), column.begin(), column.end());
    } else {
      // The first and last points go out anyway, so only those between them are searched. These
      // are pixel heights: lo is the point highest on the page.
      auto [lo, hi] = std::minmax_element(
          column.begin() + 1, column.end() - 1,
          [](const P& a, const P& b) { return a.y < b.y; });
      // The two extremes go out in the order of the data, so the line does not double back.
      // Heights 50, 80, 20, 60, 55 become 50, 80, 20, 55.
      const bool lo_first = lo < hi;
      run.push_back(column.front());
      run.push_back(lo_first ? *lo : *hi);
      run.push_back(lo_first ? *hi : *lo);
      run.push_back(column.back());
    }
    column.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (!std::isfinite(s.X(i)) || !scale.Usable(s.y[i])) {
      // The column must be emptied into the run before the run is written; otherwise its points
      // would be joined to the line after the gap.
      flush_column();
      flush();
      continue;
    }
    const P p{Px(ax, s.X(i)), Py(ay, box, scale.Map(s.y[i]))};
    if (!column.empty() && std::floor(column.back().x) != std::floor(p.x)) {
      flush_column();
    }
    column.push_back(p);
  }
  // The last column and run have no later point to push them out.
  flush_column();
  flush();
}

void Grid(const Axis& ax, const Axis& ay, const Box& box, bool log,
          fmt::memory_buffer& out) {
  const double bottom = box.top + box.height;
  Put(out, "<g stroke=\"#dddddd\" stroke-width=\"1\">\n");
  for (double t : ax.ticks) {
    Put(out, "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\"/>\n",
        Px(ax, t), box.top, bottom);
  }
  for (double t : ay.ticks) {
    Put(out, "<line x1=\"{1}\" y1=\"{0:.1f}\" x2=\"{2}\" y2=\"{0:.1f}\"/>\n",
        Py(ay, box, t), kLeft, kLeft + kPlotWidth);
  }
  Put(out, "</g>\n");
  if (log && ay.hi - ay.lo <= 6) {
    // Lighter lines at 2 to 9 times each decade.
    Put(out, "<g stroke=\"#f0f0f0\" stroke-width=\"1\">\n");
    for (double d = ay.lo; d < ay.hi; d += 1) {
      for (int k = 2; k <= 9; ++k) {
        // For d = 2 and k = 5 this is 2.699, the height of the value 500.
        Put(out, "<line x1=\"{1}\" y1=\"{0:.1f}\" x2=\"{2}\" y2=\"{0:.1f}\"/>\n",
            Py(ay, box, d + std::log10(k)), kLeft, kLeft + kPlotWidth);
      }
    }
    Put(out, "</g>\n");
  }
}

void YTicks(const Axis& ay, const Box& box, bool log, fmt::memory_buffer& out) {
  // Ticks are evenly spaced, so the first two give the step, which TickLabel needs to recognise
  // zero.
  const double step = ay.ticks.size() > 1 ? ay.ticks[1] - ay.ticks[0] : 1;
  Put(out, "<g stroke=\"black\" stroke-width=\"1\">\n");
  for (double t : ay.ticks) {
    Put(out, "<line x1=\"{1}\" y1=\"{0:.1f}\" x2=\"{2}\" y2=\"{0:.1f}\"/>\n",
        Py(ay, box, t), kLeft - kTickLength, kLeft);
  }
  Put(out, "</g>\n<g text-anchor=\"end\">\n");
  for (double t : ay.ticks) {
    // A text's y is its baseline; 4 pixels further down centres the label roughly on its tick.
    Put(out, "<text x=\"{}\" y=\"{:.1f}\">{}</text>\n", kLeft - kTickLength - 3,
        Py(ay, box, t) + 4, log ? LogTickLabel(t) : TickLabel(t, step));
  }
  Put(out, "</g>\n");
}

void XTicks(const Axis& ax, const Box& box, bool labels, fmt::memory_buffer& out) {
  const double bottom = box.top + box.height;
  const double step = ax.ticks.size() > 1 ? ax.ticks[1] - ax.ticks[0] : 1;
  Put(out, "<g stroke=\"black\" stroke-width=\"1\">\n");
  for (double t : ax.ticks) {
    Put(out, "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\"/>\n",
        Px(ax, t), bottom, bottom + kTickLength);
  }
  Put(out, "</g>\n");
  // Panels above the last one get their tick marks but no numbers, as the x axis is shared.
  if (!labels) return;
  Put(out, "<g text-anchor=\"middle\">\n");
  for (double t : ax.ticks) {
    Put(out, "<text x=\"{:.1f}\" y=\"{:.1f}\">{}</text>\n", Px(ax, t),
        bottom + kTickLength + 14, TickLabel(t, step));
  }
  Put(out, "</g>\n");
}

void Legend(const Panel& p, const Box& box, fmt::memory_buffer& out) {
  if (p.series.empty()) return;
  size_t longest = 0;
  for (const Series& s : p.series) longest = std::max(longest, DisplayWidth(s.name));
  // The width is an estimate, 6.6 pixels per character plus 34 for the line sample and margins: a
  // longest name of 10 characters gives 100. Characters beyond 60 are not counted.
  const double w = 34 + 6.6 * static_cast<double>(std::min<size_t>(longest, 60));
  const double h = 8 + 16 * static_cast<double>(p.series.size());
  const double x = kLeft + kPlotWidth - w - 8, y = box.top + 8;
  Put(out, "<g class=\"legend\">\n<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
      "height=\"{:.1f}\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#999999\"/>\n",
      x, y, w, h);
  for (size_t i = 0; i < p.series.size(); ++i) {
    const double ly = y + 4 + 16 * static_cast<double>(i) + 8;
    Put(out, "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
        "stroke=\"{}\" stroke-width=\"2\"/>\n",
        x + 6, ly, x + 26, ly, Colour(p.series[i], i));
    Put(out, "<text x=\"{:.1f}\" y=\"{:.1f}\">{}</text>\n", x + 30, ly + 4,
        XmlText(p.series[i].name));
  }
  Put(out, "</g>\n");
}

}  // namespace

std::vector<double> Ticks(double& lo, double& hi, int target) {
  if (!(hi > lo)) {
    // A single value is padded by a tenth of its size but at least by 1: 50 gives 45 to 55, and 0
    // gives -1 to 1.
    const double pad = std::max(std::fabs(lo) * 0.1, 1.0);
    lo -= pad;
    hi += pad;
  }
  const double raw = (hi - lo) / std::max(target, 1);
  // The logarithm below needs a finite raw above 0; a range too wide for a double, for example,
  // gets its two ends as ticks.
  if (!std::isfinite(raw) || !(raw > 0)) return {lo, hi};
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  // For 3 to 97 and target 6, raw is 15.67, power 10 and f 1.567, so the step is 20. The range
  // becomes 0 to 100, with six ticks.
  const double step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * power;
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  std::vector<double> ticks;
  for (int i = 0; i <= 4 * target; ++i) {
    // Computed from lo each time, so rounding errors do not add up; the margin on the next line
    // keeps a last tick that lands a hair above hi.
    const double t = lo + i * step;
    if (t > hi + step * 1e-9) break;
    ticks.push_back(t);
  }
  return ticks;
}

// Ticks widens only the copies a and b, and the ticks that this puts outside are dropped: 3 to 97
// keeps 20, 40, 60 and 80.
std::vector<double> TicksWithin(double lo, double hi, int target) {
  double a = lo, b = hi;
  std::vector<double> ticks = Ticks(a, b, target);
  // A tick a hair past the end (a step kept in single precision) still
  // marks the end.
  const double slack = (hi - lo) * 1e-5;
  std::erase_if(ticks, [&](double t) { return t < lo - slack || t > hi + slack; });
  return ticks;
}

std::string XmlText(const std::string& text) {
  std::string s;
  // Going byte by byte is enough: Printable returns UTF-8, in which the bytes of a longer sequence
  // are all 0x80 or above and cannot match these five characters.
  for (char c : Printable(text)) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default: s += c;
    }
  }
  return s;
}

std::string RenderSvg(const Figure& f) {
  const Axis ax = XAxis(f);
  // A figure without panels still gets the height of one, so the titles have their places.
  const size_t n = std::max<size_t>(f.panels.size(), 1);
  const int panel_height = n > 1 ? kStackedPanelHeight : kPanelHeight;
  // One panel gives 50 + 430 + 60 = 540 pixels, two give 50 + 600 + 24 + 60 = 734.
  const int height = kTop + static_cast<int>(n) * panel_height +
                     static_cast<int>(n - 1) * kPanelGap + kBottom;
  fmt::memory_buffer out;
  Put(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  Put(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"12\">\n",
      kWidth, height);
  Put(out, "<rect width=\"{}\" height=\"{}\" fill=\"white\"/>\n", kWidth, height);
  Put(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\" font-size=\"15\">{}</text>\n",
      kWidth / 2, kTop / 2 + 5, XmlText(f.title));
  for (size_t k = 0; k < f.panels.size(); ++k) {
    const Panel& p = f.panels[k];
    const Box box{static_cast<double>(kTop + static_cast<int>(k) * (panel_height + kPanelGap)),
                  static_cast<double>(panel_height)};
    const Axis ay = YAxis(p);
    // Degrees are drawn as a linear scale; they differ only in the limits and ticks that YAxis
    // chose.
    const bool log = p.scale == YScale::kLog;
    Grid(ax, ay, box, log, out);
    XTicks(ax, box, k + 1 == f.panels.size(), out);
    YTicks(ay, box, log, out);
    Put(out, "<text transform=\"translate(20 {:.1f}) rotate(-90)\" "
        "text-anchor=\"middle\">{}</text>\n",
        box.top + box.height / 2, XmlText(p.y_title));
    // The id carries the panel's index because ids must be unique within a document.
    Put(out, "<clipPath id=\"panel-{}\"><rect x=\"{}\" y=\"{:.1f}\" width=\"{}\" "
        "height=\"{:.1f}\"/></clipPath>\n",
        k, kLeft, box.top, kPlotWidth, box.height);
    Put(out, "<g clip-path=\"url(#panel-{})\">\n", k);
    for (size_t i = 0; i < p.series.size(); ++i) {
      Lines(p.series[i], Scale{log}, ax, ay, box, Colour(p.series[i], i), out);
    }
    Put(out, "</g>\n");
    Put(out, "<rect x=\"{}\" y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" fill=\"none\" "
        "stroke=\"black\"/>\n",
        kLeft, box.top, kPlotWidth, box.height);
    if ((k == 0 && p.series.size() > 1) || p.legend) Legend(p, box, out);
  }
  Put(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
      kLeft + kPlotWidth / 2, height - 15, XmlText(f.x_title));
  Put(out, "</svg>\n");
  return fmt::to_string(out);
}

}  // namespace kvr::tool
