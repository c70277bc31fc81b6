// kvr plot FILE REC... [-o OUT.svg] [--part P] [--db]: the values of one
// or more records as an SVG line plot.  Complex values show as a Bode
// plot, magnitude on a logarithmic axis (or in dB) above the phase in
// degrees; real values of a time history on linear axes, in panels of
// their own below two-word ones plotted with them (an FRF above its
// coherence).  The axes carry the quantities and units of the records'
// data characteristics.
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "commands.h"
#include "coord_text.h"
#include "kvr_file.h"
#include "quantities.h"
#include "record_ref.h"
#include "records.h"
#include "status_text.h"
#include "svg_plot.h"
#include "value_format.h"

namespace kvr::tool {
namespace {

constexpr int kFieldFunctionKind = 51;

struct PlotOptions {
  std::string path;
  std::vector<std::string> records;
  std::string function;
  std::string out;
  std::string part;  // "" for the default view
  bool db = false;
};

// What one panel shows of a value.
enum class Show { kValue, kMagnitude, kDecibels, kPhase, kReal, kImaginary };

// Reduces one value to the number a panel draws. Without two_words the second word counts as 0, so
// the magnitude becomes the absolute value. The words 3 and 4 give magnitude 5, 13.98 dB and a
// phase of 53.13 degrees.
double Pick(Show what, const Value& v, bool two_words) {
  const double a = v.first, b = two_words ? v.second : 0.0;
  switch (what) {
    case Show::kValue:
    case Show::kReal: return a;
    case Show::kImaginary: return b;
    case Show::kMagnitude: return std::hypot(a, b);
    case Show::kDecibels: return 20 * std::log10(std::hypot(a, b));
    case Show::kPhase: return std::atan2(b, a) * 180 / std::numbers::pi;
  }
  return a;
}

// One panel to draw. RunPlot keeps the plans, the figure's panels and each record's lines in the
// same order and matches them by index.
struct PanelPlan {
  Show show;
  YScale scale;
};

// One record read for the plot.
struct Loaded {
  DirectoryRow row;
  RecordHeader header;
  ValueLayout layout;
  int kind = 0;
  AxisMeaning x, y;
  // Counts words only. Whether the two words form a complex number is a separate question, and
  // Plan asks both.
  bool two_words() const { return layout.ordinate_words > 1; }
  // Data types 5 and 6 hold complex values; 7 and 8 two reals a value.
  bool complex() const { return layout.data_type == 5 || layout.data_type == 6; }
};

void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw Error(fmt::format("cannot write {}: {}", path, SystemReason(errno)));
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first in the condition so that the file is closed even after a short write. It
  // also flushes the buffer, so a full disk may show up only here.
  if (std::fclose(f) != 0 || !written) {
    throw Error(fmt::format("cannot write {}: {}", path, SystemReason(errno)));
  }
}

// FILE, then "-" and each record number: demo.afu and records 3 and 5
// give demo.afu-3-5.svg beside the file.  Past eight records the name
// counts the rest (demo.afu-1-2-3-4-5-6-7-8-and-12-more.svg), so that it
// stays within the length a file name may have.
std::string DefaultOutput(const std::string& path, const std::vector<Loaded>& recs) {
  constexpr size_t kNamed = 8;
  std::string s = path;
  for (size_t i = 0; i < recs.size() && i < kNamed; ++i) {
    s += fmt::format("-{}", recs[i].row.number);
  }
  if (recs.size() > kNamed) s += fmt::format("-and-{}-more", recs.size() - kNamed);
  return s + ".svg";
}

// Lists the record numbers for a sentence: "3", "3 and 5" or "3, 5 and 7". The last number gets "
// and " in place of the comma.
std::string Numbers(const std::vector<Loaded>& recs) {
  std::string s;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i > 0) s += i + 1 == recs.size() ? " and " : ", ";
    s += fmt::format("{}", recs[i].row.number);
  }
  return s;
}

// The panels of a group of records, from the first one's data type and the
// options; refuses a part that real values do not have, unless two-word
// records beside them (`beside`) have it: the real ones are then drawn as
// they are.
std::vector<PanelPlan> Plan(const PlotOptions& o, const Loaded& first, bool beside) {
  const PanelPlan magnitude = o.db ? PanelPlan{Show::kDecibels, YScale::kLinear}
                                   : PanelPlan{Show::kMagnitude, YScale::kLog};
  if (!first.two_words()) {
    if ((o.part == "phase" || o.part == "im") && beside) {
      return {{Show::kValue, YScale::kLinear}};
    }
    if (o.part == "phase" || o.part == "im") {
      throw Error(fmt::format("--part {}: record {} holds real values, which have "
                              "no {}; --part re or magnitude, or none, plots them",
                              o.part, first.row.number,
                              o.part == "phase" ? "phase" : "imaginary part"));
    }
    if (o.part == "magnitude" || o.db) return {magnitude};
    return {{Show::kValue, YScale::kLinear}};
  }
  if (o.part == "re") return {{Show::kReal, YScale::kLinear}};
  if (o.part == "im") return {{Show::kImaginary, YScale::kLinear}};
  if (o.part == "phase") return {{Show::kPhase, YScale::kDegrees}};
  if (o.part == "magnitude") return {magnitude};
  if (!first.complex() && !o.db) {
    // Two reals a value are no magnitude and phase: each is drawn as it is.
    return {{Show::kReal, YScale::kLinear}, {Show::kImaginary, YScale::kLinear}};
  }
  return {magnitude, {Show::kPhase, YScale::kDegrees}};
}

// Builds the y title from whatever is known of the axis. Acceleration in m/s² gives "acceleration,
// real part (m/s²)" or "acceleration (dB re 1 m/s²)"; an empty AxisMeaning gives just "real part"
// or "magnitude (dB)".
std::string PanelTitle(Show show, const AxisMeaning& y, bool complex) {
  const std::string q = y.quantity.empty() ? "" : y.quantity + ", ";
  const std::string unit = y.unit.empty() ? "" : fmt::format(" ({})", y.unit);
  switch (show) {
    case Show::kValue: return y.Label("y");
    case Show::kReal: return q + (complex ? "real part" : "first word") + unit;
    case Show::kImaginary: return q + (complex ? "imaginary part" : "second word") + unit;
    // A magnitude's axis names the quantity itself; its phase needs no unit.
    case Show::kMagnitude: return y.Label("magnitude");
    case Show::kDecibels:
      return fmt::format("{} ({})", y.quantity.empty() ? "magnitude" : y.quantity,
                         y.unit.empty() ? "dB" : fmt::format("dB re 1 {}", y.unit));
    case Show::kPhase: return "phase (°)";
  }
  return "";
}

std::string LegendText(const Loaded& r) {
  const std::string text = FirstTextLine(r.header);
  return fmt::format("{}: {} {}{}{}", r.row.number, CoordinateText(r.row.node1, r.row.label1),
                     CoordinateText(r.row.node2, r.row.label2),
                     text.empty() ? "" : "  ", text);
}

// Records that cannot share an x axis are refused with a sentence naming
// both.  Two-word and real records share it in panels of their own (an FRF
// above its coherence).  This refusal, like that of a part real values do
// not have, comes of what the records hold, not of the command line: it
// exits as any other problem found in the file.
void CheckCompatible(const std::vector<Loaded>& recs) {
  const Loaded& a = recs.front();
  for (const Loaded& b : recs) {
    if (b.x.Label("x") != a.x.Label("x")) {
      throw Error(fmt::format("records {} and {} cannot share one plot: their "
                              "abscissas are {} and {}",
                              a.row.number, b.row.number, a.x.Label("x"),
                              b.x.Label("x")));
    }
  }
}

int RunPlot(const PlotOptions& o) {
  std::vector<RecordRef> refs = ParseRecordRefs(o.records);
  SetFunctionKind(refs, o.function);
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  std::vector<Loaded> recs;
  for (const RecordRef& ref : refs) {
    Loaded r;
    r.row = FindRecord(file, ref, Truncated::kServe);
    r.header = ReadHeader(file, r.row);
    r.layout = LayoutOf(r.header);
    CheckValuesFit(file, r.row, r.layout);
    IntField(r.header, kFieldFunctionKind, r.kind);
    r.x = AbscissaOf(r.header);
    r.y = OrdinateOf(r.header);
    recs.push_back(std::move(r));
  }
  CheckCompatible(recs);

  // The two-word records in Bode (or word) panels, the real ones below in
  // panels of their own; each group's panels show only its records, and a
  // record keeps its colour in every panel.
  struct Group {
    std::vector<size_t> members;  // places in recs
    std::vector<PanelPlan> plans;
    size_t first_panel = 0;
  };
  Group groups[2];
  for (size_t i = 0; i < recs.size(); ++i) groups[recs[i].two_words() ? 0 : 1].members.push_back(i);
  const bool mixed = !groups[0].members.empty() && !groups[1].members.empty();
  Figure fig;
  fig.x_title = recs.front().x.Label("x");
  for (Group& g : groups) {
    if (g.members.empty()) continue;
    const Loaded& lead = recs[g.members.front()];
    g.plans = Plan(o, lead, mixed);
    g.first_panel = fig.panels.size();
    for (const PanelPlan& plan : g.plans) {
      Panel p;
      p.scale = plan.scale;
      p.y_title = PanelTitle(plan.show, lead.y, lead.complex());
      for (size_t i : g.members) {
        if (recs[i].y.Label("y") != lead.y.Label("y")) {
          p.y_title = PanelTitle(plan.show, AxisMeaning{}, lead.complex());
        }
      }
      fig.panels.push_back(std::move(p));
    }
    if (mixed) fig.panels[g.first_panel].legend = true;
  }
  int64_t values = 0;
  for (const Group& g : groups) {
    for (size_t i : g.members) {
      const Loaded& r = recs[i];
      const std::vector<PanelPlan>& plans = g.plans;
      auto x = std::make_shared<std::vector<double>>();
      x->reserve(static_cast<size_t>(r.layout.count));
      std::vector<Series> lines(plans.size());
      for (Series& line : lines) line.y.reserve(static_cast<size_t>(r.layout.count));
      const int wpv = r.layout.words_per_value();
      ReadValues(file, r.row, r.layout, NumberRange{1, r.layout.count},
                 [&](int64_t first, std::span<const float> words) {
                   const int64_t n = static_cast<int64_t>(words.size()) / wpv;
                   for (int64_t j = 0; j < n; ++j) {
                     const Value v = ValueAt(r.layout, first + j, &words[size_t(j * wpv)]);
                     x->push_back(v.x);
                     for (size_t k = 0; k < plans.size(); ++k) {
                       lines[k].y.push_back(
                           static_cast<float>(Pick(plans[k].show, v, r.two_words())));
                     }
                   }
                 });
      values += r.layout.count;
      for (size_t k = 0; k < plans.size(); ++k) {
        lines[k].name = LegendText(r);
        lines[k].x = x;
        lines[k].colour = static_cast<int>(i);
        fig.panels[g.first_panel + k].series.push_back(std::move(lines[k]));
      }
    }
  }
  file.Close();
  const Loaded& first = recs.front();
  if (recs.size() == 1) {
    const std::string text = FirstTextLine(first.header);
    const std::string kind = FunctionKindName(first.kind);
    fig.title = fmt::format("{}{}{} {} | record {}{}", text, text.empty() ? "" : " | ",
                            CoordinateText(first.row.node1, first.row.label1),
                            CoordinateText(first.row.node2, first.row.label2),
                            first.row.number, kind.empty() ? "" : " | " + kind);
  } else {
    fig.title = fmt::format("{} | records {}", o.path, Numbers(recs));
  }
  const std::string out = o.out.empty() ? DefaultOutput(o.path, recs) : o.out;
  WriteFile(out, RenderSvg(fig));
  fmt::print("wrote {} ({} value{} of record{} {})\n", out, values,
             values == 1 ? "" : "s", recs.size() == 1 ? "" : "s", Numbers(recs));
  return 0;
}

}  // namespace

void AddPlotCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<PlotOptions>();
  CLI::App* cmd = app.add_subcommand(
      "plot",
      "Plot the values of one or more records as an SVG line plot, with a\n"
      "legend when there are several.  Two-word values (complex) show as\n"
      "magnitude on a logarithmic axis above the phase in degrees; real\n"
      "values on linear axes, below them when both are plotted (an FRF\n"
      "and its coherence).  The x axis spans the data; both axes carry\n"
      "the quantities and units of the records.");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("REC", o->records,
                  std::string(kRecordHelp) + "; several records share the plot")
      ->required();
  cmd->add_option("--function", o->function, kFunctionHelp)->type_name("KIND");
  cmd->add_option("-o,--output", o->out,
                  "the SVG file to write; FILE-REC.svg when not given (FILE, a "
                  "dash and each record number)");
  cmd->add_option("--part", o->part,
                  "one panel only: magnitude, phase (degrees), re or im; real "
                  "values have re (their value) and magnitude")
      ->check(CLI::IsMember({"magnitude", "re", "im", "phase"}));
  cmd->add_flag("--db", o->db, "magnitude in dB, 20 log10 |y|, on a linear axis");
  cmd->callback([o, &exit_status] { exit_status = RunPlot(*o); });
}

}  // namespace kvr::tool
