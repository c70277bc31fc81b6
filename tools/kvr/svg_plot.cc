#include "svg_plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "text_table.h"

namespace kvr::tool {
namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 540;
constexpr int kLeft = 90;
constexpr int kRight = 30;
constexpr int kTop = 50;
constexpr int kBottom = 60;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kPlotHeight = kHeight - kTop - kBottom;
constexpr int kTickTarget = 6;
constexpr int kTickLength = 5;

template <typename... Args>
void Put(fmt::memory_buffer& out, fmt::format_string<Args...> format,
         Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// The smallest and largest finite value of v where the point is finite.
bool Extent(const std::vector<double>& v, const std::vector<double>& other,
            double& lo, double& hi) {
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!Finite(v[i], other[i])) continue;
    lo = std::min(lo, v[i]);
    hi = std::max(hi, v[i]);
  }
  return lo <= hi;
}

std::string TickLabel(double t, double step) {
  if (std::fabs(t) < step * 1e-9) t = 0;
  return fmt::format("{:.6g}", t);
}

struct Axis {
  double lo, hi;
  std::vector<double> ticks;
};

Axis MakeAxis(const std::vector<double>& v, const std::vector<double>& other) {
  Axis a{0, 1, {}};
  if (!Extent(v, other, a.lo, a.hi)) {
    a.lo = 0;
    a.hi = 1;
  }
  a.ticks = Ticks(a.lo, a.hi, kTickTarget);
  return a;
}

double Px(const Axis& a, double x) {
  return kLeft + (x - a.lo) / (a.hi - a.lo) * kPlotWidth;
}
double Py(const Axis& a, double y) {
  return kTop + kPlotHeight - (y - a.lo) / (a.hi - a.lo) * kPlotHeight;
}

// Appends the polylines of the data, one per run of finite points.
void Lines(const PlotData& d, const Axis& ax, const Axis& ay,
           fmt::memory_buffer& out) {
  struct P {
    double x, y;
  };
  std::vector<P> run;
  auto flush = [&] {
    if (run.size() >= 1) {
      fmt::format_to(std::back_inserter(out),
                     "<polyline fill=\"none\" stroke=\"#1f5fa8\" "
                     "stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"");
      for (size_t i = 0; i < run.size(); ++i) {
        fmt::format_to(std::back_inserter(out), "{}{:.1f},{:.1f}",
                       i == 0 ? "" : " ", run[i].x, run[i].y);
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
      auto [lo, hi] = std::minmax_element(
          column.begin() + 1, column.end() - 1,
          [](const P& a, const P& b) { return a.y < b.y; });
      const bool lo_first = lo < hi;
      run.push_back(column.front());
      run.push_back(lo_first ? *lo : *hi);
      run.push_back(lo_first ? *hi : *lo);
      run.push_back(column.back());
    }
    column.clear();
  };
  for (size_t i = 0; i < d.x.size(); ++i) {
    if (!Finite(d.x[i], d.y[i])) {
      flush_column();
      flush();
      continue;
    }
    const P p{Px(ax, d.x[i]), Py(ay, d.y[i])};
    if (!column.empty() && std::floor(column.back().x) != std::floor(p.x)) {
      flush_column();
    }
    column.push_back(p);
  }
  flush_column();
  flush();
}

}  // namespace

std::vector<double> Ticks(double& lo, double& hi, int target) {
  if (!(hi > lo)) {
    const double pad = std::max(std::fabs(lo) * 0.1, 1.0);
    lo -= pad;
    hi += pad;
  }
  const double raw = (hi - lo) / std::max(target, 1);
  if (!std::isfinite(raw) || !(raw > 0)) return {lo, hi};
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * power;
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  std::vector<double> ticks;
  for (int i = 0; i <= 4 * target; ++i) {
    const double t = lo + i * step;
    if (t > hi + step * 1e-9) break;
    ticks.push_back(t);
  }
  return ticks;
}

std::string XmlText(const std::string& text) {
  std::string s;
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

std::string RenderSvg(const PlotData& d) {
  const Axis ax = MakeAxis(d.x, d.y);
  const Axis ay = MakeAxis(d.y, d.x);
  fmt::memory_buffer out;
  Put(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  Put(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"12\">\n",
      kWidth, kHeight);
  Put(out, "<rect width=\"{}\" height=\"{}\" fill=\"white\"/>\n", kWidth, kHeight);
  Put(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\" font-size=\"15\">{}</text>\n",
      kWidth / 2, kTop / 2 + 5, XmlText(d.title));
  const double xstep = ax.ticks.size() > 1 ? ax.ticks[1] - ax.ticks[0] : 1;
  const double ystep = ay.ticks.size() > 1 ? ay.ticks[1] - ay.ticks[0] : 1;
  Put(out, "<g stroke=\"#dddddd\" stroke-width=\"1\">\n");
  for (double t : ax.ticks) {
    Put(out, "<line x1=\"{0:.1f}\" y1=\"{1}\" x2=\"{0:.1f}\" y2=\"{2}\"/>\n", Px(ax, t),
        kTop, kTop + kPlotHeight);
  }
  for (double t : ay.ticks) {
    Put(out, "<line x1=\"{1}\" y1=\"{0:.1f}\" x2=\"{2}\" y2=\"{0:.1f}\"/>\n", Py(ay, t),
        kLeft, kLeft + kPlotWidth);
  }
  Put(out, "</g>\n<g stroke=\"black\" stroke-width=\"1\">\n");
  for (double t : ax.ticks) {
    Put(out, "<line x1=\"{0:.1f}\" y1=\"{1}\" x2=\"{0:.1f}\" y2=\"{2}\"/>\n", Px(ax, t),
        kTop + kPlotHeight, kTop + kPlotHeight + kTickLength);
  }
  for (double t : ay.ticks) {
    Put(out, "<line x1=\"{1}\" y1=\"{0:.1f}\" x2=\"{2}\" y2=\"{0:.1f}\"/>\n", Py(ay, t),
        kLeft - kTickLength, kLeft);
  }
  Put(out, "</g>\n<g text-anchor=\"middle\">\n");
  for (double t : ax.ticks) {
    Put(out, "<text x=\"{:.1f}\" y=\"{}\">{}</text>\n", Px(ax, t),
        kTop + kPlotHeight + kTickLength + 14, TickLabel(t, xstep));
  }
  Put(out, "</g>\n<g text-anchor=\"end\">\n");
  for (double t : ay.ticks) {
    Put(out, "<text x=\"{}\" y=\"{:.1f}\">{}</text>\n", kLeft - kTickLength - 3,
        Py(ay, t) + 4, TickLabel(t, ystep));
  }
  Put(out, "</g>\n");
  Put(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
      kLeft + kPlotWidth / 2, kHeight - 15, XmlText(d.x_title));
  Put(out, "<text transform=\"translate(20 {}) rotate(-90)\" "
      "text-anchor=\"middle\">{}</text>\n",
      kTop + kPlotHeight / 2, XmlText(d.y_title));
  Put(out, "<defs><clipPath id=\"plot-area\"><rect x=\"{}\" y=\"{}\" width=\"{}\" "
      "height=\"{}\"/></clipPath></defs>\n",
      kLeft, kTop, kPlotWidth, kPlotHeight);
  Put(out, "<g clip-path=\"url(#plot-area)\">\n");
  Lines(d, ax, ay, out);
  Put(out, "</g>\n");
  Put(out, "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" "
      "stroke=\"black\"/>\n",
      kLeft, kTop, kPlotWidth, kPlotHeight);
  Put(out, "</svg>\n");
  return fmt::to_string(out);
}

}  // namespace kvr::tool
