// kvr plot FILE REC -o OUT.svg: a line plot of a record's values, titled
// with its first text line and its coordinates.
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "coord_text.h"
#include "kvr_file.h"
#include "record_ref.h"
#include "records.h"
#include "status_text.h"
#include "svg_plot.h"
#include "value_format.h"

namespace kvr::tool {
namespace {

struct PlotOptions {
  std::string path;
  std::vector<std::string> record;
  std::string out;
  std::string part = "magnitude";
};

// The plotted number of a two-word value.
double Part(const std::string& part, const Value& v) {
  const double a = v.first, b = v.second;
  if (part == "re") return a;
  if (part == "im") return b;
  if (part == "phase") return std::atan2(b, a);
  return std::hypot(a, b);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw Error(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    throw Error(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  }
}

int RunPlot(const PlotOptions& o) {
  const std::vector<RecordRef> refs = ParseRecordRefs(o.record);
  KvrFile file = KvrFile::OpenFunctionFile(o.path);
  const DirectoryRow row = FindRecord(file, refs[0]);
  const RecordHeader header = ReadHeader(file, row);
  const ValueLayout layout = LayoutOf(header);
  const bool two_words = layout.ordinate_words > 1;
  PlotData d;
  const std::string text = FirstTextLine(header);
  d.title = fmt::format("{}{}{} {} | record {}", text, text.empty() ? "" : " | ",
                        CoordinateText(row.node1, row.label1),
                        CoordinateText(row.node2, row.label2), row.number);
  d.x_title = "x";
  d.y_title = two_words ? o.part : "y";
  const int wpv = layout.words_per_value();
  ReadValues(file, row, layout, NumberRange{1, layout.count},
             [&](int64_t first, std::span<const float> words) {
               const int64_t n = static_cast<int64_t>(words.size()) / wpv;
               for (int64_t i = 0; i < n; ++i) {
                 const Value v = ValueAt(layout, first + i, &words[size_t(i * wpv)]);
                 d.x.push_back(v.x);
                 d.y.push_back(two_words ? Part(o.part, v) : v.first);
               }
             });
  file.Close();
  WriteFile(o.out, RenderSvg(d));
  fmt::print("wrote {} ({} values of record {})\n", o.out, d.x.size(), row.number);
  return 0;
}

}  // namespace

void AddPlotCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<PlotOptions>();
  CLI::App* cmd = app.add_subcommand(
      "plot", "Plot a record's values as an SVG line plot");
  cmd->add_option("FILE", o->path, "function file")->required();
  cmd->add_option("REC", o->record, kRecordHelp)->required();
  cmd->add_option("-o,--output", o->out, "the SVG file to write")->required();
  cmd->add_option("--part", o->part,
                  "for two-word values: magnitude (the default), re, im or "
                  "phase (radians)")
      ->check(CLI::IsMember({"magnitude", "re", "im", "phase"}));
  cmd->callback([o, &exit_status] { exit_status = RunPlot(*o); });
}

}  // namespace kvr::tool
