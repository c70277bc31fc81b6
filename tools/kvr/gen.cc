// kvr gen FILE --signal ... : creates or extends a function file with swept
// test signals made by crtrig, one or more records of them.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "coord_text.h"
#include "kvr_file.h"
#include "kvrlib.h"
#include "option_checks.h"
#include "progress.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;
// Characters a text line (field 2001) and the file's title hold.
constexpr std::size_t kTextLineRoom = 80;
constexpr std::size_t kTitleRoom = 80;
constexpr int kRealLayout = 2;
constexpr int kComplexLayout = 1;
constexpr int kLinearSweep = 1;
constexpr int kRealData = 2;     // one word a value
constexpr int kComplexData = 5;  // two words a value
constexpr int kEvenSpacing = 1;
constexpr int kNewNumberMode = 2;
constexpr int kTextToCoordinate = 2;
constexpr int kCoordRoom = 20;
// Records written by one kvrfuwn.
constexpr int kRecordsPerCall = 256;

// Header fields set on the default header.
constexpr int kFieldNode1 = 52;
constexpr int kFieldLabel1 = 53;
constexpr int kFieldNode2 = 55;
constexpr int kFieldLabel2 = 56;
constexpr int kFieldDataType = 60;
constexpr int kFieldSpacing = 65;
constexpr int kFieldValues = 66;
constexpr int kFieldStep = 1002;
constexpr int kFieldFirstLine = 2001;
constexpr int kTitle = 4001;

// The numbers are the signal kinds handed to crtrig. RunGenerate looks names up with at(), which
// throws for an unknown one, so the names here and in the IsMember check of --signal have to stay
// the same.
const std::map<std::string, int> kSignals = {
    {"sine", 1}, {"cosine", 2}, {"square", 3}, {"harmonics", 4}};

struct GenOptions {
  std::string path;
  std::string signal;
  float dt = 0, f0 = 0, f1 = 0;
  int count = 0;
  // These defaults are repeated by hand in the help texts of AddGenerateCommand; change both
  // together.
  int node = 1, node2 = 1;
  std::string dir = "X+", dir2 = "X+";
  int records = 1;
  bool complex = false;
  std::string text, title;
};

// The label word of coordinate text "<node><dir>" as autitc reads it back.
int LabelWord(int node, const std::string& dir, const char* option) {
  std::string text = fmt::format("{}{}", node, dir);
  text.resize(kCoordRoom, ' ');
  int coord[2] = {0, 0}, type = kTextToCoordinate, status = 0;
  autitc(&type, coord, text.data(), kCoordRoom, &status);
  if (status != 0 || coord[1] == 0 || coord[0] != node ||
      CoordinateText(coord[0], coord[1]) == "?") {
    throw Error(fmt::format("{} {}: not a direction such as X+, Y- or RZ+",
                            option, dir),
                kUsageError);
  }
  return coord[1];
}

// Owns the buffer that crtrig hands back, so it is released on every way out of RunGenerate,
// thrown errors included.
struct Samples {
  float* data = nullptr;
  ~Samples() { host_free(data); }
};

// Each pair is copied into locals because aptfui takes plain pointers to its arguments. The first
// field refused ends the command through Fail.
void SetIntFields(int* header, std::initializer_list<std::pair<int, int>> f) {
  for (const auto& [field, value] : f) {
    int n = 1, fl = field, v = value, status = 0;
    aptfui(&n, &fl, header, &v, &status);
    if (status != 0) Fail(fmt::format("cannot set header field {}", field), status);
  }
}

void BuildHeader(const GenOptions& o, int label1, int label2, Block& h,
                 Block& t) {
  // The defaults must come first: the calls after this one change single fields of the two blocks
  // and would be overwritten by it.
  kvrfud(h.data(), t.data());
  SetIntFields(h.data(), {{kFieldDataType, o.complex ? kComplexData : kRealData},
                          {kFieldSpacing, kEvenSpacing},
                          {kFieldValues, o.count},
                          {kFieldNode1, o.node},
                          {kFieldLabel1, label1},
                          {kFieldNode2, o.node2},
                          {kFieldLabel2, label2}});
  int n = 1, field = kFieldStep, status = 0;
  float step = o.dt;
  aptfur(&n, &field, h.data(), &step, &status);
  if (status != 0) Fail("cannot set the step", status);
  // Without --text the line describes the sweep, for example: sine sweep 10 to 100, dt 0.001.
  const std::string text =
      o.text.empty() ? fmt::format("{} sweep {} to {}, dt {}", o.signal, o.f0,
                                   o.f1, o.dt)
                     : o.text;
  int tfield = kFieldFirstLine, len = static_cast<int>(text.size());
  aptfuc(&tfield, h.data(), t.data(), text.c_str(), &len, &status);
  if (status != 0) Fail("cannot set the text line", status);
}

int RunGenerate(const GenOptions& o) {
  // Directions and signal are settled before the file is opened, so a wrong option neither creates
  // a file nor extends one.
  const int label1 = LabelWord(o.node, o.dir, "--dir");
  const int label2 = LabelWord(o.node2, o.dir2, "--dir2");
  Samples samples;
  // The layout given to crtrig and the data type set in BuildHeader both follow the complex flag
  // and must agree: with 1000 complex values the header announces two words a value, so the buffer
  // has to hold 2000 floats.
  int kind = kSignals.at(o.signal), layout = o.complex ? kComplexLayout : kRealLayout;
  int method = kLinearSweep, count = o.count, status = 0;
  float interval = o.dt, band[2] = {o.f0, o.f1};
  crtrig(&kind, &layout, &method, &interval, &count, band, &samples.data, &status);
  if (status != 0 || samples.data == nullptr) {
    // For a step of 0.001 this limit is 1 / 0.002 = 500.
    const float nyquist = 1.0f / (2.0f * o.dt);
    throw Error(fmt::format(
        "no test signal for --f0 {} --f1 {} --dt {}: both frequencies must be "
        "above 0 and at most the Nyquist frequency 1/(2 dt) = {} (status {})",
        o.f0, o.f1, o.dt, nyquist, status));
  }
  bool created = false;
  KvrFile file = KvrFile::OpenOrCreate(o.path, &created);
  if (!o.title.empty()) {
    int code = kTitle, unit = file.unit();
    kvrstc(&code, &unit, o.title.c_str(), static_cast<int>(o.title.size()), &status);
    if (status != 0) Fail(fmt::format("cannot set the title of {}", o.path), status);
  }
  Progress progress("gen", o.records);
  // Many records a call, all of them with the same values.
  Block h{}, t{};
  BuildHeader(o, label1, label2, h, t);
  // The arrays are sized for the largest call and reused by every call; 600 records go out as 256,
  // 256 and 88, the last call using only the front of each array.
  const int batch = std::min(o.records, kRecordsPerCall);
  std::vector<int> headers, texts, numbers(batch), keys(5 * batch);
  // All offsets stay zero, so every record takes its values from the start of the one sample
  // buffer and the samples need not be copied per record.
  std::vector<int> offsets(batch, 0), statuses(batch);
  for (int k = 0; k < batch; ++k) {
    headers.insert(headers.end(), h.begin(), h.end());
    texts.insert(texts.end(), t.begin(), t.end());
  }
  int first = 0, last = 0, done = 0;
  while (done < o.records) {
    int n = std::min(batch, o.records - done);
    // After a call this array holds the numbers given to its records, so it is cleared before the
    // next call asks for new ones.
    std::fill(numbers.begin(), numbers.end(), 0);
    int unit = file.unit(), mode = kNewNumberMode, written = 0;
    kvrfuwn(&unit, &n, &mode, numbers.data(), keys.data(), headers.data(),
            texts.data(), samples.data, offsets.data(), statuses.data(),
            &written, &status);
    // Only the unbroken run of successes at the front of the batch is counted. The first number is
    // taken once, while nothing is counted yet, and so survives later batches.
    for (int k = 0; k < n && statuses[k] == 0; ++k) {
      if (done == 0) first = numbers[k];
      last = numbers[k];
      ++done;
    }
    // Records written before the failure are reported before the error is thrown. If 300 are asked
    // for and the second call fails at its fifth record, done is 256 + 4 = 260 and the error names
    // record 261.
    if (status != 0) {
      progress.Finish();
      if (done > 0) {
        fmt::print("wrote records {} to {} to {}\n", first, last, o.path);
      }
      Fail(fmt::format("cannot write record {} of {} to {}", done + 1,
                       o.records, o.path),
           status);
    }
    progress.Update(done);
  }
  progress.Finish();
  file.Close();
  fmt::print("{} {}: wrote record{} {}{} ({} values each)\n",
             created ? "created" : "extended", o.path, o.records == 1 ? "" : "s",
             first, o.records == 1 ? "" : fmt::format(" to {}", last), o.count);
  return 0;
}

}  // namespace

void AddGenerateCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<GenOptions>();
  CLI::App* cmd = app.add_subcommand(
      "gen",
      "Create or extend a function file with swept test signals: the\n"
      "frequency runs linearly from f0 to f1 over the samples, taken every\n"
      "dt.  Each record gets the next free number; records with the same\n"
      "coordinates get the next version.");
  cmd->add_option("FILE", o->path, "function file, created when missing")
      ->required();
  cmd->add_option("--signal", o->signal, "sine, cosine, square or harmonics")
      ->required()
      ->check(CLI::IsMember({"sine", "cosine", "square", "harmonics"}));
  cmd->add_option("--dt", o->dt, "sampling interval")
      ->required()
      ->check(AboveZero());
  cmd->add_option("--f0", o->f0, "start frequency")->required();
  cmd->add_option("--f1", o->f1, "end frequency")->required();
  cmd->add_option("--count", o->count, "samples a record")
      ->required()
      ->check(CLI::Range(1, 1 << 26));
  cmd->add_option("--node", o->node, "node of the first coordinate (1)")
      ->check(NodeNumber());
  cmd->add_option("--dir", o->dir, "direction of the first coordinate (X+)");
  cmd->add_option("--node2", o->node2, "node of the second coordinate (1)")
      ->check(NodeNumber());
  cmd->add_option("--dir2", o->dir2, "direction of the second coordinate (X+)");
  cmd->add_option("--records", o->records, "records to write (1)")
      ->check(CLI::Range(1, 1000000));
  cmd->add_flag("--complex", o->complex,
                "two-word values (data type 5): the signal as complex pairs");
  // A transform, unlike a check, may replace the text, so RunGenerate sees what StoredText
  // returns.
  cmd->add_option("--text", o->text, "the records' first text line")
      ->transform(StoredText(kTextLineRoom));
  cmd->add_option("--title", o->title, "the file's title")
      ->transform(StoredText(kTitleRoom));
  // The shared pointer keeps the options alive until the parse runs this callback.
  cmd->callback([o, &exit_status] { exit_status = RunGenerate(*o); });
}

}  // namespace kvr::tool
