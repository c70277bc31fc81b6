#include "server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "../coord_text.h"
#include "../quantities.h"
#include "../status_text.h"
#include "../text_table.h"
#include "assets.h"
#include "library.h"

namespace kvr::view {

// JSON whose reals are floats, written as the shortest decimal that reads
// back as the stored float; objects keep their keys in order.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string,
                                  bool, std::int64_t, std::uint64_t, float>;

namespace {

using tool::Error;

constexpr char kJsonType[] = "application/json; charset=utf-8";
constexpr int kRowsPerRead = 2048;
constexpr int kHeatmapRecordsPerRead = 50;
constexpr int kHeaderBlocks = 2;  // a record's header pair, before its values
// Values of a record a plot takes as they are, and the runs of the
// envelope it takes of a longer one.
constexpr int kMostPlotValues = 65536;
constexpr int kEnvelopeRuns = 16384;
// Words one plot request may read: 16 records of 65 536 complex values
// with their abscissas.
constexpr int64_t kMostPlotWords = int64_t{kMostPlotRecords} * kMostPlotValues * 3;
// Words one download may hold: 8 Mi, some 160 MB of UFF text at most.
constexpr int64_t kMostExportWords = int64_t{8} << 20;
// Values a heatmap row may hold: a browser draws no wider picture.
constexpr int kMostHeatmapColumns = 32768;
// Magnitudes one heatmap request may answer (16 MiB of floats).
constexpr int64_t kMostHeatmapCells = int64_t{4} << 20;
constexpr int kTimeoutSeconds = 10;
// An idle connection is let go soon: on the loopback a new one costs
// nothing, and Ctrl-C waits for the idle ones to end.
constexpr int kIdleSeconds = 1;

std::string Text(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Answer(httplib::Response& res, int status, const std::string& sentence) {
  res.status = status;
  res.set_content(Text(Json{{"error", sentence}}), kJsonType);
}

// A failure that is the request's: its HTTP status and its sentence.
struct Refusal {
  int status;
  std::string sentence;
};

// "1,2,5-9": record numbers in the order given, at most `most` of them.
std::vector<int> RecordList(const std::string& text, int most) {
  std::vector<int> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const std::optional<tool::NumberRange> r = tool::ParseRange(item);
    if (!r) throw Refusal{400, fmt::format("records={}: give numbers such as 1,2,5-9", text)};
    if (int64_t{r->last} - r->first + 1 + static_cast<int64_t>(out.size()) > most) {
      throw Refusal{413, fmt::format("at most {} records can be asked for at once", most)};
    }
    for (int64_t n = r->first; n <= r->last; ++n) out.push_back(static_cast<int>(n));
    at = end + 1;
  }
  return out;
}

Json AxisJson(const tool::AxisMeaning& a, const std::string& fallback) {
  return Json{{"label", a.Label(fallback)}, {"quantity", a.quantity}, {"unit", a.unit}};
}

std::string DataName(const tool::ValueLayout& l) {
  const std::string data = tool::DataTypeName(l.data_type);
  return fmt::format("{}{}", data.empty() ? fmt::format("type {}", l.data_type) : data,
                     l.abscissa_word ? ", uneven" : "");
}

// A table row: the columns of kListColumns, the catalogue's columns (but
// the path) and the page's own after them.
Json RowJson(const RecordSummary& r) {
  Json row = Json::array({r.row.number, tool::CoordinateText(r.row.node1, r.row.label1),
                          tool::CoordinateText(r.row.node2, r.row.label2), r.row.version});
  if (!r.problem.empty()) {
    for (int i = 0; i < 14; ++i) row.push_back(nullptr);
    row.push_back(r.problem);
    for (int i = 0; i < 4; ++i) row.push_back(nullptr);
    return row;
  }
  const tool::ValueLayout& l = r.layout;
  const std::string kind = tool::FunctionKindName(r.function_kind);
  const auto number = [&](double v) { return l.abscissa_word ? Json(nullptr) : Json(static_cast<float>(v)); };
  row.insert(row.end(),
             {kind.empty() ? fmt::format("function {}", r.function_kind) : kind,
              r.function_kind, l.data_type, l.spacing, l.count, number(l.start), number(l.step),
              r.x.quantity.empty() ? "unknown" : r.x.quantity, r.x.unit,
              r.y.quantity.empty() ? "unknown" : r.y.quantity, r.y.unit,
              tool::Printable(r.created), tool::Printable(r.written),
              tool::Printable(r.text), nullptr, DataName(l), r.x.Label("-"), r.y.Label("-"),
              l.abscissa_word});
  return row;
}

const char* const kListColumns[] = {
    "number",  "response",   "reference", "version", "function", "function_code",
    "data_type", "spacing", "n_values",  "start",   "step",     "x_quantity",
    "x_unit",  "y_quantity", "y_unit",    "created", "written",  "text_1",
    "problem", "data",       "x",         "y",       "uneven"};

bool SameText(const std::string& a, const std::string& b) {
  // Compared whole, so that the time taken tells nothing of the token.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void PutLittleEndian(float v, std::string& out) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
}

float Magnitude(const tool::ValueLayout& l, const float* value) {
  const float* y = value + (l.abscissa_word ? 1 : 0);
  return l.ordinate_words == 2 ? std::hypot(y[0], y[1]) : std::fabs(y[0]);
}

}  // namespace

struct Server::State {
  Archive archive;
  std::string token;
  std::vector<std::string> hosts;  // the Host headers a request may carry
  Library library;
  httplib::Server v4, v6;
  bool has_v6 = false;

  void Routes(httplib::Server& s);
  httplib::Server::HandlerResponse Check(const httplib::Request& req,
                                         httplib::Response& res) const;
  ArchiveFile FileOf(const httplib::Request& req) const;
  // Runs `route`, answering a Refusal or a library failure with its sentence.
  void Guarded(httplib::Response& res, const std::function<void()>& route);

  void Files(httplib::Response& res);
  void Records(const httplib::Request& req, httplib::Response& res);
  void Values(const httplib::Request& req, httplib::Response& res);
  void Heatmap(const httplib::Request& req, httplib::Response& res);
  void Inspect(const httplib::Request& req, httplib::Response& res);
  void Export(const httplib::Request& req, httplib::Response& res);
};

httplib::Server::HandlerResponse Server::State::Check(const httplib::Request& req,
                                                      httplib::Response& res) const {
  using R = httplib::Server::HandlerResponse;
  // A page of another site that a name resolved to 127.0.0.1 would send
  // its own name as the host: only the loopback names are answered.
  const std::string host = req.get_header_value("Host");
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
    Answer(res, 403, "this server answers requests to its loopback address only");
    return R::Handled;
  }
  // Browsers ask for an icon on their own, without the token: the answer
  // is empty and tells nothing.
  if (req.path == "/favicon.ico") {
    res.status = 204;
    return R::Handled;
  }
  if (!SameText(req.get_param_value("token"), token)) {
    Answer(res, 403, "the request lacks the token of the address kvr view printed");
    return R::Handled;
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; "
                 "img-src 'self' data: blob:; connect-src 'self'; "
                 "frame-ancestors 'none'; form-action 'none'; base-uri 'none'");
  return R::Unhandled;
}

ArchiveFile Server::State::FileOf(const httplib::Request& req) const {
  std::string why;
  std::optional<ArchiveFile> f = archive.Find(req.get_param_value("file"), &why);
  if (!f) throw Refusal{404, why};
  return *f;
}

void Server::State::Guarded(httplib::Response& res, const std::function<void()>& route) {
  try {
    route();
  } catch (const Refusal& r) {
    Answer(res, r.status, r.sentence);
  } catch (const TooLarge& e) {
    Answer(res, 413, e.what());
  } catch (const Error& e) {
    Answer(res, 422, e.what());
  } catch (const std::bad_alloc&) {
    Answer(res, 503, "there is not enough memory for this request");
  }
}

void Server::State::Files(httplib::Response& res) {
  Json files = Json::array();
  const std::vector<ArchiveFile>& all = archive.files();
  for (size_t i = 0; i < all.size(); ++i) {
    Json f = {{"id", std::to_string(i)}, {"name", tool::Printable(all[i].name)}};
    std::string problem = all[i].problem;
    if (problem.empty()) {
      try {
        const FileSummary summary = library.Summarise(all[i].name);
        f["records"] = summary.records;
        problem = summary.problem;
      } catch (const Error& e) {
        problem = e.what();
      }
    }
    f["problem"] = problem.empty() ? Json(nullptr) : Json(problem);
    files.push_back(std::move(f));
  }
  res.set_content(Text(files), kJsonType);
}

// The listing is written a part of the rows at a time, each part's headers
// read under the library's lock on their own, so that a listing of many
// records neither holds its whole text nor keeps the other requests
// waiting until it is done.
void Server::State::Records(const httplib::Request& req, httplib::Response& res) {
  const ArchiveFile file = FileOf(req);
  auto rows = std::make_shared<std::vector<DirectoryRow>>(library.Directory(file.name));
  if (rows->size() > size_t{kMostRecordsListed}) {
    throw Refusal{413, fmt::format("{} holds more than {} records", file.name,
                                   kMostRecordsListed)};
  }
  auto next = std::make_shared<size_t>(0);
  res.set_chunked_content_provider(
      kJsonType, [this, file, rows, next](size_t, httplib::DataSink& sink) {
        std::string text;
        if (*next == 0) {
          Json head = {{"file", tool::Printable(file.name)}, {"count", rows->size()},
                       {"columns", kListColumns}};
          text = Text(head);
          text.pop_back();
          text += ",\"rows\":[";
        }
        const size_t from = *next;
        const size_t to = std::min(rows->size(), from + kRowsPerRead);
        std::string problem;
        try {
          const std::span<const DirectoryRow> part(rows->data() + from, to - from);
          for (const RecordSummary& r : library.Describe(file.name, part)) {
            if (*next > 0) text += ',';
            text += Text(RowJson(r));
            text += '\n';
            ++*next;
          }
        } catch (const Error& e) {
          problem = e.what();
        }
        const bool last = !problem.empty() || *next >= rows->size();
        if (last) {
          text += "]";
          if (!problem.empty()) text += ",\"problem\":" + Text(Json(problem));
          text += "}";
        }
        if (!sink.write(text.data(), text.size())) return false;
        if (last) sink.done();
        return true;
      });
}

// A record of more values than kMostPlotValues is answered with its
// envelope in kEnvelopeRuns runs, so that a long time history draws as it
// would at that resolution and the answer stays small.
void Server::State::Values(const httplib::Request& req, httplib::Response& res) {
  const ArchiveFile file = FileOf(req);
  const std::vector<int> numbers =
      RecordList(req.get_param_value("records"), kMostPlotRecords);
  std::vector<int> whole;
  for (const RecordSummary& s : library.Find(file.name, numbers)) {
    if (s.layout.count <= kMostPlotValues) whole.push_back(s.row.number);
  }
  const std::vector<RecordValues> read = library.Read(file.name, whole, kMostPlotWords);
  Json traces = Json::array();
  auto next = read.begin();
  for (const int number : numbers) {
    Json x = Json::array(), re = Json::array(), im = Json::array();
    RecordSummary record;
    bool envelope = false;
    if (next != read.end() && next->record.row.number == number) {
      record = next->record;
      const tool::ValueLayout& l = record.layout;
      const int wpv = l.words_per_value();
      for (int i = 0; i < l.count; ++i) {
        const float* v = next->words.data() + int64_t{i} * wpv;
        if (l.abscissa_word) x.push_back(v[0]);
        const float* y = v + (l.abscissa_word ? 1 : 0);
        re.push_back(y[0]);
        if (l.ordinate_words == 2) im.push_back(y[1]);
      }
      ++next;
    } else {
      RecordEnvelope e = library.Envelope(file.name, number, kEnvelopeRuns);
      record = std::move(e.record);
      x = std::move(e.x);
      re = std::move(e.re);
      im = std::move(e.im);
      envelope = true;
    }
    const tool::ValueLayout& l = record.layout;
    Json t = {{"record", record.row.number},
              {"response", tool::CoordinateText(record.row.node1, record.row.label1)},
              {"reference", tool::CoordinateText(record.row.node2, record.row.label2)},
              {"text", tool::Printable(record.text)},
              {"data", DataName(l)},
              {"complex", l.data_type == 5},
              {"count", l.count},
              {"envelope", envelope},
              {"x_axis", AxisJson(record.x, "x")},
              {"y_axis", AxisJson(record.y, "y")}};
    if (l.abscissa_word || envelope) {
      t["x"] = std::move(x);
    } else {
      t["x_start"] = static_cast<float>(l.start);
      t["x_step"] = static_cast<float>(l.step);
    }
    t["re"] = std::move(re);
    if (l.ordinate_words == 2) t["im"] = std::move(im);
    traces.push_back(std::move(t));
  }
  res.set_content(Text(traces), kJsonType);
}

// Magnitudes of records of one layout, a row a record, as little-endian
// float32; the records are read a few at a time, each part under the lock
// on its own.
void Server::State::Heatmap(const httplib::Request& req, httplib::Response& res) {
  const ArchiveFile file = FileOf(req);
  const std::vector<int> numbers =
      RecordList(req.get_param_value("records"), kMostHeatmapRecords);
  std::string out;
  int columns = 0;
  tool::ValueLayout first;
  // The first record alone tells how many records a part may take.
  size_t part_size = 1;
  for (size_t from = 0; from < numbers.size();) {
    const size_t to = std::min(numbers.size(), from + part_size);
    const std::span<const int> part(numbers.data() + from, to - from);
    from = to;
    for (const RecordValues& r : library.Read(file.name, part, kMostPlotWords)) {
      const tool::ValueLayout& l = r.record.layout;
      if (columns == 0) {
        first = l;
        columns = l.count;
        if (columns > kMostHeatmapColumns) {
          throw Refusal{413, fmt::format("a heatmap shows records of at most {} values; "
                                         "record {} holds {}",
                                         kMostHeatmapColumns, r.record.row.number, columns)};
        }
        if (int64_t{columns} * static_cast<int64_t>(numbers.size()) > kMostHeatmapCells) {
          throw Refusal{413, fmt::format("a heatmap holds at most {} values; ask for "
                                         "fewer records of {} values",
                                         kMostHeatmapCells, columns)};
        }
        const int64_t room = std::max<int64_t>(
            1, (int64_t{r.record.row.block_count} - kHeaderBlocks) * tool::kBlockWords);
        part_size = static_cast<size_t>(
            std::clamp<int64_t>(kMostPlotWords / room, 1, kHeatmapRecordsPerRead));
        out.reserve(size_t(4) * static_cast<size_t>(columns) * numbers.size());
      } else if (l.count != first.count || l.data_type != first.data_type ||
                 l.abscissa_word != first.abscissa_word) {
        throw Refusal{422, fmt::format("record {} differs from record {} in its length "
                                       "or data type: a heatmap shows records of one "
                                       "layout",
                                       r.record.row.number, numbers[0])};
      }
      const int wpv = l.words_per_value();
      for (int i = 0; i < l.count; ++i) {
        PutLittleEndian(Magnitude(l, r.words.data() + int64_t{i} * wpv), out);
      }
    }
  }
  res.set_header("X-Kvr-Rows", std::to_string(numbers.size()));
  res.set_header("X-Kvr-Columns", std::to_string(columns));
  res.set_header("X-Kvr-X-Start", fmt::format("{}", first.start));
  res.set_header("X-Kvr-X-Step", fmt::format("{}", first.step));
  res.set_content(std::move(out), "application/octet-stream");
}

void Server::State::Inspect(const httplib::Request& req, httplib::Response& res) {
  const ArchiveFile file = FileOf(req);
  const std::vector<int> number = RecordList(req.get_param_value("record"), 1);
  const Inspection in = library.Inspect(file.name, number[0]);
  Json fields = Json::array();
  for (const tool::ShownField& f : in.fields) {
    fields.push_back(Json::array({f.number, f.name, f.value}));
  }
  res.set_content(Text(Json{{"title", tool::Printable(in.title)}, {"fields", fields}}),
                  kJsonType);
}

// A download of the records asked for, written into a private temporary
// folder first (the converter writes files) and sent from there a part at
// a time; the folder goes when the answer is sent.
void Server::State::Export(const httplib::Request& req, httplib::Response& res) {
  const ArchiveFile file = FileOf(req);
  const std::string format = req.get_param_value("format");
  if (format != "uff" && format != "csv") {
    throw Refusal{400, "format=" + format + ": give uff or csv"};
  }
  std::vector<int> numbers = RecordList(req.get_param_value("records"), kMostExportRecords);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // The records' blocks bound what they hold, and so what the download
  // may take on disk and on the wire.
  const std::vector<DirectoryRow> rows = library.Directory(file.name);
  int64_t words = 0;
  for (size_t i = 0, at = 0; i < numbers.size(); ++i) {
    while (at < rows.size() && rows[at].number < numbers[i]) ++at;
    if (at == rows.size() || rows[at].number != numbers[i]) {
      throw Refusal{404, fmt::format("no record {} in {}", numbers[i], file.name)};
    }
    words += (int64_t{rows[at].block_count} - kHeaderBlocks) * tool::kBlockWords;
  }
  if (words > kMostExportWords) {
    throw Refusal{413, fmt::format("the records asked for hold more than {} words of "
                                   "values together; download fewer at a time",
                                   kMostExportWords)};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvr-view-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    throw Error("cannot make a temporary folder for the download");
  }
  const std::string out = folder + "/records." + format;
  auto cleanup = [folder, out] {
    unlink((out + ".part").c_str());
    unlink(out.c_str());
    rmdir(folder.c_str());
  };
  try {
    std::ofstream os(out, std::ios::binary);
    if (format == "uff") {
      // Records that follow each other in the file go to the converter as
      // one range; the others on their own.
      size_t at = 0;
      for (size_t i = 0; i < numbers.size();) {
        while (at < rows.size() && rows[at].number < numbers[i]) ++at;
        size_t j = i;
        while (j + 1 < numbers.size() && at + (j + 1 - i) < rows.size() &&
               rows[at + (j + 1 - i)].number == numbers[j + 1]) {
          ++j;
        }
        const std::string problem =
            library.ExportUff(file.name, numbers[i], numbers[j], out + ".part");
        if (!problem.empty()) throw Error(problem);
        std::ifstream part(out + ".part", std::ios::binary);
        os << part.rdbuf();
        i = j + 1;
      }
    } else {
      os << "record,response,reference,x,re,im\n";
      for (const int number : numbers) {
        const int one[] = {number};
        for (const RecordValues& r : library.Read(file.name, one, kMostPlotWords)) {
          const tool::ValueLayout& l = r.record.layout;
          const std::string key =
              fmt::format("{},{},{}", number,
                          tool::CoordinateText(r.record.row.node1, r.record.row.label1),
                          tool::CoordinateText(r.record.row.node2, r.record.row.label2));
          const int wpv = l.words_per_value();
          for (int i = 0; i < l.count; ++i) {
            const float* v = r.words.data() + int64_t{i} * wpv;
            const float* y = v + (l.abscissa_word ? 1 : 0);
            const double x = l.abscissa_word ? double{v[0]} : l.start + l.step * i;
            os << fmt::format("{},{},{},{}\n", key, x, y[0],
                              l.ordinate_words == 2 ? fmt::format("{}", y[1]) : "");
          }
        }
      }
    }
    os.close();
    if (!os) throw Error("cannot write the download into the temporary folder");
  } catch (...) {
    cleanup();
    throw;
  }
  auto in = std::make_shared<std::ifstream>(out, std::ios::binary);
  const std::string base = file.name.substr(file.name.find_last_of('/') + 1);
  std::string safe;
  for (char c : base) safe.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' ||
                                     c == '-' || c == '_' ? c : '_');
  res.set_header("Content-Disposition",
                 fmt::format("attachment; filename=\"{}.{}\"", safe, format));
  res.set_chunked_content_provider(
      format == "uff" ? "text/plain; charset=latin1" : "text/csv; charset=utf-8",
      [in](size_t, httplib::DataSink& sink) {
        char buf[1 << 16];
        in->read(buf, sizeof buf);
        const auto got = static_cast<size_t>(in->gcount());
        if (got > 0 && !sink.write(buf, got)) return false;
        if (!*in) sink.done();
        return true;
      },
      [cleanup](bool) { cleanup(); });
  unlink(out.c_str());  // the open stream keeps the bytes
}

void Server::State::Routes(httplib::Server& s) {
  s.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return Check(req, res); });
  s.set_read_timeout(kTimeoutSeconds);
  s.set_write_timeout(kTimeoutSeconds);
  s.set_keep_alive_timeout(kIdleSeconds);
  s.set_payload_max_length(4096);
  // Only the address may be taken again (a port that lingers after a
  // stop), never shared with another listener as SO_REUSEPORT would.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string page(Asset("index.html"));
    for (size_t at; (at = page.find("{{TOKEN}}")) != std::string::npos;) {
      page.replace(at, 9, token);
    }
    res.set_content(page, "text/html; charset=utf-8");
  });
  for (const char* name : {"viewer.js", "uplot.js"}) {
    s.Get(std::string("/") + name, [name](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(Asset(name)), "application/javascript; charset=utf-8");
    });
  }
  for (const char* name : {"viewer.css", "uplot.css"}) {
    s.Get(std::string("/") + name, [name](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(Asset(name)), "text/css; charset=utf-8");
    });
  }
  using Req = const httplib::Request&;
  using Res = httplib::Response&;
  s.Get("/api/files", [this](Req, Res res) { Guarded(res, [&] { Files(res); }); });
  s.Get("/api/records", [this](Req req, Res res) { Guarded(res, [&] { Records(req, res); }); });
  s.Get("/api/values", [this](Req req, Res res) { Guarded(res, [&] { Values(req, res); }); });
  s.Get("/api/heatmap", [this](Req req, Res res) { Guarded(res, [&] { Heatmap(req, res); }); });
  s.Get("/api/record", [this](Req req, Res res) { Guarded(res, [&] { Inspect(req, res); }); });
  s.Get("/api/export", [this](Req req, Res res) { Guarded(res, [&] { Export(req, res); }); });
  s.set_error_handler([](Req, Res res) {
    if (res.body.empty()) {
      res.set_content(Text(Json{{"error", res.status == 404 ? "there is no such page"
                                                               : "the request is refused"}}),
                      kJsonType);
    }
  });
}

Server::Server(Archive archive, std::string token) : state_(std::make_unique<State>()) {
  state_->archive = std::move(archive);
  state_->token = std::move(token);
  state_->Routes(state_->v4);
  state_->Routes(state_->v6);
}

Server::~Server() = default;

int Server::Bind(int port) {
  const int bound = port == 0 ? state_->v4.bind_to_any_port("127.0.0.1")
                              : (state_->v4.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    throw Error(port == 0 ? "cannot listen on 127.0.0.1: no port is free"
                          : fmt::format("cannot listen on 127.0.0.1 port {}: it is in use "
                                        "or may not be taken",
                                        port));
  }
  state_->has_v6 = state_->v6.bind_to_port("::1", bound);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    state_->hosts.push_back(fmt::format("{}:{}", name, bound));
  }
  return bound;
}

void Server::Run() {
  std::thread v6;
  if (state_->has_v6) v6 = std::thread([this] { state_->v6.listen_after_bind(); });
  state_->v4.listen_after_bind();
  if (v6.joinable()) v6.join();
}

void Server::Stop() {
  state_->v4.stop();
  state_->v6.stop();
}

std::string NewToken() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", source());
  return token;
}

}  // namespace kvr::view
