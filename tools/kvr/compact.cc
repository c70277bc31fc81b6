// kvr compact IN OUT: writes a new function file holding every record of
// IN, without the blocks that deleted records left.  Each record keeps its
// number, key, version, both header blocks word for word and its values;
// the copy is read back and compared, and checked as kvr check does,
// before kvr reports success.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "checker.h"
#include "commands.h"
#include "kvr_file.h"
#include "kvrlib.h"
#include "progress.h"
#include "records.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kFunctionFile = 1;
constexpr int kGivenNumberAndVersion = 3;
constexpr int kTextHeader = 2;
constexpr int kFixedSetOn = 1;
constexpr int kFixedSetOff = 0;

// Header words, counted from 1.
constexpr int kWordVersion = 2;
constexpr int kWordNode1 = 6;
constexpr int kWordLabel1 = 7;
constexpr int kWordNode2 = 9;
constexpr int kWordLabel2 = 10;
constexpr int kWordSet = 125;

// File attributes that travel with the records.
constexpr int kTextAttributes[] = {4001, 4002, 4005, 4007};
constexpr int kProtection = 4051;

struct CompactOptions {
  std::string in, out;
};

// The library's numbering settings for function files, changed for the
// copy so that set and measurement numbers are written as they are, and
// put back afterwards.
class KeepNumbers {
 public:
  KeepNumbers() : measurement_(meaflg[0]) { meaflg[0] = 1; }
  ~KeepNumbers() {
    meaflg[0] = measurement_;
    int ftype = kFunctionFile, off = kFixedSetOff, zero = 0, status = 0;
    kvrssr(&ftype, &off, &zero, &status);
  }
  KeepNumbers(const KeepNumbers&) = delete;
  KeepNumbers& operator=(const KeepNumbers&) = delete;

  // The set number the next record is written with.
  static void UseSet(int set) {
    int ftype = kFunctionFile, onoff = set > 0 ? kFixedSetOn : kFixedSetOff;
    int number = set, status = 0;
    kvrssr(&ftype, &onoff, &number, &status);
    if (status != 0) Fail(fmt::format("cannot keep set number {}", set), status);
  }

 private:
  int measurement_;
};

// The output file, removed again unless the copy is finished.
class NewFile {
 public:
  explicit NewFile(const std::string& path)
      : file_(KvrFile::CreateNew(path, kSecondUnit)) {}
  ~NewFile() {
    if (done_) return;
    try {
      file_.Close();
    } catch (const Error&) {
    }
    std::remove(file_.path().c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  KvrFile& file() { return file_; }
  void Finish() {
    file_.Close();
    done_ = true;
  }

 private:
  KvrFile file_;
  bool done_ = false;
};

std::vector<float> AllValues(const KvrFile& file, const DirectoryRow& row,
                             const ValueLayout& layout) {
  CheckValuesFit(file, row, layout);
  std::vector<float> words;
  words.reserve(static_cast<size_t>(layout.count) *
                static_cast<size_t>(std::max(layout.words_per_value(), 0)));
  ReadValues(file, row, layout, NumberRange{1, layout.count},
             [&](int64_t, std::span<const float> w) {
               words.insert(words.end(), w.begin(), w.end());
             });
  return words;
}

// Whether two runs of value words hold the same bit patterns: a NaN, an
// infinity or a negative zero reads back as the word that was written, and
// is compared as that word, not as a number.
bool SameWords(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void CheckKey(const KvrFile& in, const DirectoryRow& row, const RecordHeader& h) {
  const Block& n = h.numeric;
  if (W(n, kWordNode1) != row.node1 || W(n, kWordLabel1) != row.label1 ||
      W(n, kWordNode2) != row.node2 || W(n, kWordLabel2) != row.label2 ||
      W(n, kWordVersion) != row.version) {
    throw Error(fmt::format(
        "record {} in {} is damaged: its header's coordinates or version differ "
        "from its directory entry; kvr check {} tells more",
        row.number, in.path(), in.path()));
  }
}

// Writes one record into `out` as it is in `in`, then reads it back.
void CopyRecord(const KvrFile& in, KvrFile& out, const DirectoryRow& row) {
  const RecordHeader h = ReadHeader(in, row);
  CheckKey(in, row, h);
  const ValueLayout layout = LayoutOf(h);
  std::vector<float> values = AllValues(in, row, layout);
  KeepNumbers::UseSet(W(h.numeric, kWordSet));
  RecordHeader work = h;
  int unit = out.unit(), mode = kGivenNumberAndVersion, number = row.number;
  int key[5] = {0}, range[2] = {0, 0}, status = 0;
  kvrfuw(&unit, &mode, &number, key, range, work.numeric.data(), work.text.data(),
         values.data(), &status);
  const std::string what =
      fmt::format("cannot write record {} to {}", row.number, out.path());
  if (status != 0) Fail(what, status);
  if (number != row.number || key[4] != row.version) {
    throw Error(fmt::format("{}: it was stored as record {} version {}", what,
                            number, key[4]));
  }
  // The writer stamps the write date; the copy keeps the record's own.
  const DirectoryRow placed = FindRecord(out, row.number);
  int kind = kTextHeader, block = placed.first_block + 1, words = kBlockWords;
  Block text = h.text;
  wthdr(&kind, &unit, &block, &words, text.data(), &status);
  if (status != 0) Fail(what, status, StatusSource::kTransfer);

  const RecordHeader back = ReadHeader(out, placed);
  for (int w = 1; w <= kBlockWords; ++w) {
    if (W(back.numeric, w) != W(h.numeric, w) || W(back.text, w) != W(h.text, w)) {
      throw Error(fmt::format(
          "{}: word {} of its {} header reads back changed", what, w,
          W(back.numeric, w) != W(h.numeric, w) ? "numeric" : "text"));
    }
  }
  if (!SameWords(AllValues(out, placed, LayoutOf(back)), values)) {
    throw Error(fmt::format("{}: its values read back changed", what));
  }
}

void CopyAttributes(const KvrFile& in, const KvrFile& out) {
  for (int code : kTextAttributes) {
    const std::string text = in.TextAttribute(code);
    if (text.empty()) continue;
    int c = code, unit = out.unit(), status = 0;
    kvrstc(&c, &unit, text.c_str(), static_cast<int>(text.size()), &status);
    if (status != 0) {
      Fail(fmt::format("cannot copy attribute {} to {}", code, out.path()), status);
    }
  }
}

int RunCompact(const CompactOptions& o) {
  KvrFile in = KvrFile::OpenFunctionFile(o.in);
  const std::vector<DirectoryRow> rows = ListDirectory(in);
  NewFile out(o.out);
  CopyAttributes(in, out.file());
  {
    KeepNumbers keep;
    Progress progress("compact", static_cast<int64_t>(rows.size()));
    int done = 0;
    for (const DirectoryRow& row : rows) {
      CopyRecord(in, out.file(), row);
      progress.Update(++done);
    }
    progress.Finish();
  }
  const int protection = in.IntAttribute(kProtection);
  if (protection != 0) {
    int n = 1, code = kProtection, unit = out.file().unit(), value = protection;
    int status = 0;
    kvrsti(&n, &code, &unit, &value, &status);
    if (status != 0) Fail(fmt::format("cannot protect {}", o.out), status);
  }
  const int64_t before = in.blocks();
  const int64_t after = W(out.file().Header(), kHdrLastBlock);
  in.Close();
  out.Finish();
  // The copy is checked as kvr check would, and not kept unless sound.
  KvrFile copy = KvrFile::OpenExisting(o.out, kSecondUnit);
  const CheckReport report = CheckFile(copy);
  copy.Close();
  if (!report.problems.empty()) {
    std::remove(o.out.c_str());
    throw Error(fmt::format("the copy {} does not check sound ({}), so it was "
                            "removed",
                            o.out, report.problems.front()));
  }
  fmt::print("wrote {}: {} record{} in {} blocks ({} had {} blocks)\n", o.out,
             rows.size(), rows.size() == 1 ? "" : "s", after, o.in, before);
  return 0;
}

}  // namespace

void AddCompactCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<CompactOptions>();
  CLI::App* cmd = app.add_subcommand(
      "compact",
      "Write a copy of a function file without the blocks of deleted\n"
      "records.  Every record keeps its number, coordinates, version, both\n"
      "header blocks and its values; the file keeps its title, texts and\n"
      "protection.  OUT must be a new file; it is removed again when the\n"
      "copy fails.");
  cmd->add_option("IN", o->in, "function file to copy")->required();
  cmd->add_option("OUT", o->out, "the new file")->required();
  cmd->callback([o, &exit_status] { exit_status = RunCompact(*o); });
}

}  // namespace kvr::tool
