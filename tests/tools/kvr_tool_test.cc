// The kvr program, run as a separate process on files that the library
// writes in the test: its output, its exit status and its messages.  A
// build without kvr (a cross build lacking its packages) has none of them.
#ifdef KVR_TOOL_PATH
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "tests/support/directory_files.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"

extern char** environ;

namespace kvr {
namespace {

using kvr::test::FileWord;
using kvr::test::Label;
using kvr::test::LibraryTest;
using kvr::test::ReadFileBytes;
using kvr::test::SetFileWord;

constexpr int kUnit = 31;

struct Outcome {
  int exit_status = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

// Whether text holds part; the failure shows the whole text.
::testing::AssertionResult Has(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" is not in:\n" << text;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One record for WriteRecord: number 0 asks for the next free number.
struct Rec {
  int number = 0;
  int node1 = 1;
  const char* dir1 = "X+";
  int node2 = 1;
  const char* dir2 = "X+";
  int data_type = 2;
  int spacing = 1;
  float step = 1;
  int values = 4;
  std::vector<float> words = {1, 2, 3, 4};
  std::string text = "record";
};

class KvrToolTest : public LibraryTest {
 protected:
  // Runs kvr with args; stdout and stderr go to files, so that nothing
  // that kvr writes can block it, and stderr is no terminal.
  Outcome Kvr(const std::vector<std::string>& args) {
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_s = {KVR_TOOL_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome r;
    const int rc = posix_spawn(&pid, KVR_TOOL_PATH, &actions, nullptr,
                               argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << KVR_TOOL_PATH;
    if (rc != 0) return r;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.exit_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  void Create(const std::string& path, int ftype = 1) {
    int ft = ftype, u = kUnit, st = 99;
    kvropn(&ft, &u, path.c_str(), &st);
    ASSERT_EQ(st, 0);
  }
  void Close(const std::string& path) {
    int u = kUnit, st = 99;
    kvrclo(&u, path.c_str(), &st);
    ASSERT_EQ(st, 0);
  }

  // Writes a record into the file open under kUnit; returns its number.
  int WriteRecord(const Rec& r) {
    int h[128], t[128];
    kvrfud(h, t);
    int fields[] = {2, 52, 53, 55, 56, 60, 65, 66};
    int values[] = {1, r.node1, Label(r.dir1), r.node2, Label(r.dir2),
                    r.data_type, r.spacing, r.values};
    int n = 8, st = 99;
    aptfui(&n, fields, h, values, &st);
    EXPECT_EQ(st, 0);
    int one = 1, step_field = 1002;
    float step = r.step;
    aptfur(&one, &step_field, h, &step, &st);
    int text_field = 2001, len = static_cast<int>(r.text.size());
    aptfuc(&text_field, h, t, r.text.c_str(), &len, &st);
    EXPECT_EQ(st, 0);
    int u = kUnit, mode = r.number > 0 ? 3 : 2, number = r.number;
    int key[5] = {0}, range[2] = {0, 0};
    std::vector<float> data = r.words;
    kvrfuw(&u, &mode, &number, key, range, h, t, data.data(), &st);
    EXPECT_EQ(st, 0);
    return number;
  }

  // A function file of `count` records of four values, numbered 1 up.
  std::string FileOf(int count, const std::string& name = "f.afu") {
    const std::string path = Path(name);
    Create(path);
    for (int i = 1; i <= count; ++i) {
      Rec r;
      r.node1 = 10 + i;
      r.text = "record " + std::to_string(i);
      WriteRecord(r);
    }
    Close(path);
    return path;
  }
};

// ---------------------------------------------------------------------------
// info

TEST_F(KvrToolTest, InfoShowsHeaderTextsAndCounters) {
  const std::string path = Path("info.afu");
  Create(path);
  int u = kUnit, st = 99, code = 4001;
  kvrstc(&code, &u, "Shaker run 7", 12, &st);
  code = 4002;
  kvrstc(&code, &u, "first line of the long text", 27, &st);
  code = 4005;
  kvrstc(&code, &u, "rig A", 5, &st);
  WriteRecord(Rec{});
  WriteRecord(Rec{});
  int n = 1, c = 4051, one = 1;
  kvrsti(&n, &c, &u, &one, &st);
  Close(path);

  const Outcome r = Kvr({"info", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* line :
       {"file type         1 (afu)\n", "byte order        this machine's (",
        "writer version    4.0.7\n", "title             Shaker run 7\n",
        "long text         first line of the long text\n",
        "short text 1      rig A\n", "protection        protected against writing\n",
        "records           2\n", "next set          ", "next measurement  "}) {
    EXPECT_TRUE(Has(r.out, line));
  }
}

// A file in the other byte order reads as the same file: its header, its
// directory and its values.
TEST_F(KvrToolTest, FileOfTheOtherByteOrderReadsTheSame) {
  const std::string path = Path("order.afu");
  Create(path);
  Rec r;
  r.dir1 = "RZ-";
  r.words = {0.5f, -1.25f, 3, 1e-3f};
  WriteRecord(r);
  Close(path);
  const Outcome ls = Kvr({"ls", path});
  const Outcome cat = Kvr({"cat", path, "1"});
  test::ConvertKvrFile(path, test::Order::kThisMachine);

  EXPECT_TRUE(Has(Kvr({"info", path}).out, "byte order        the other ("));
  EXPECT_EQ(Kvr({"ls", path}).out, ls.out);
  EXPECT_EQ(Kvr({"cat", path, "1"}).out, cat.out);
  EXPECT_TRUE(Has(cat.out, "2,1,-1.25\n"));
  const Outcome check = Kvr({"check", path});
  EXPECT_EQ(check.exit_status, 0) << check.out;
}

// ---------------------------------------------------------------------------
// ls and show

TEST_F(KvrToolTest, ListIsInNumberOrderWithCoordinatesAndSizes) {
  const std::string path = Path("ls.afu");
  Create(path);
  for (int number : {5, 2, 9}) {
    Rec r;
    r.number = number;
    r.node1 = 1000 + number;
    r.dir1 = "Y-";
    r.node2 = 7;
    r.dir2 = "RZ+";
    r.text = "line of " + std::to_string(number);
    WriteRecord(r);
  }
  Close(path);

  const Outcome r = Kvr({"ls", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "rec  coord 1  coord 2  ver  blocks  type  spacing  values  text\n"
            "  2  1002Y-   7RZ+       1       3     2        1       4  line of 2\n"
            "  5  1005Y-   7RZ+       1       3     2        1       4  line of 5\n"
            "  9  1009Y-   7RZ+       1       3     2        1       4  line of 9\n");
  const Outcome some = Kvr({"ls", path, "--range", "3-9"});
  EXPECT_FALSE(Has(some.out, "line of 2"));
  EXPECT_TRUE(Has(some.out, "line of 5"));
  EXPECT_TRUE(Has(some.out, "line of 9"));
}

TEST_F(KvrToolTest, ShowPrintsNumericFieldsByNumberAndTextFields) {
  const std::string path = Path("show.afu");
  Create(path);
  Rec r;
  r.node1 = 12;
  r.dir1 = "y-";
  r.step = 0.25f;
  r.text = "hammer test";
  WriteRecord(r);
  Close(path);

  const Outcome s = Kvr({"show", path, "1"});
  EXPECT_EQ(s.exit_status, 0) << s.err;
  EXPECT_TRUE(Has(s.out, "record 1 in " + path + ": blocks 4 to 6 (3 blocks)\n"));
  for (const char* row :
       {"\n    1  record number              1\n", "\n   52  node 1                     12\n",
        "\n   53  direction 1                \"Y-\" (", "\n   66  number of values           4\n",
        "\n 1002  step                       0.25\n",
        "\n 2001  text line 1                hammer test\n",
        "\n 2040  coordinate 1               12Y-\n", "\n 2050  time stamp\n"}) {
    EXPECT_TRUE(Has(s.out, row));
  }
}

// ---------------------------------------------------------------------------
// cat: the words of a value by data type and spacing code

TEST_F(KvrToolTest, CatShowsTheWordsOfEachLayout) {
  struct Case {
    const char* name;
    int data_type, spacing, values;
    std::vector<float> words;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one word, evenly spaced", 2, 1, 3, {0.5f, -2, 7}, {},
       "value,x,y\n1,0,0.5\n2,0.1,-2\n3,0.2,7\n"},
      {"two words, evenly spaced", 5, 1, 2, {1, 2, 3, 4}, {},
       "value,x,re,im\n1,0,1,2\n2,0.1,3,4\n"},
      {"one word with its abscissa first", 2, 0, 2, {10, 1.5f, 20, 2.5f}, {},
       "value,x,y\n1,10,1.5\n2,20,2.5\n"},
      {"two words with their abscissa, spacing code 2", 5, 2, 2,
       {10, 1, 2, 20, 3, 4}, {}, "value,x,re,im\n1,10,1,2\n2,20,3,4\n"},
      {"a range as tsv without titles", 2, 1, 4, {1, 2, 3, 4},
       {"--range", "2-3", "--format", "tsv", "--no-header"}, "2\t0.1\t2\n3\t0.2\t3\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = Path("cat" + std::to_string(i) + ".afu");
    Create(path);
    Rec r;
    r.data_type = c.data_type;
    r.spacing = c.spacing;
    r.values = c.values;
    r.words = c.words;
    r.step = 0.1f;
    WriteRecord(r);
    Close(path);
    std::vector<std::string> args = {"cat", path, "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Kvr(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.err, "");
  }
}

// ---------------------------------------------------------------------------
// plot

TEST_F(KvrToolTest, PlotWritesAnSvgWithTitleAxesAndLine) {
  const std::string path = Path("plot.afu");
  Create(path);
  Rec r;
  r.data_type = 5;
  r.values = 3;
  r.words = {3, 4, 0, 1, -6, 8};
  r.text = "a <b> & c";
  r.node1 = 44;
  r.dir1 = "Z+";
  WriteRecord(r);
  Close(path);

  const std::string svg = Path("out.svg");
  const Outcome run = Kvr({"plot", path, "1", "-o", svg});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string magnitude = Slurp(svg);
  EXPECT_EQ(magnitude.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                            "xmlns=\"http://www.w3.org/2000/svg\"",
                            0),
            0u);
  EXPECT_TRUE(Has(magnitude, ">a &lt;b&gt; &amp; c | 44Z+ 1X+ | record 1</text>"));
  EXPECT_TRUE(Has(magnitude, ">magnitude</text>"));
  EXPECT_TRUE(Has(magnitude, "<polyline "));
  EXPECT_TRUE(Has(magnitude, ">10</text>"));  // top tick of |-6+8i|
  EXPECT_EQ(magnitude.substr(magnitude.size() - 7), "</svg>\n");

  ASSERT_EQ(Kvr({"plot", path, "1", "-o", svg, "--part", "re"}).exit_status, 0);
  const std::string real = Slurp(svg);
  EXPECT_TRUE(Has(real, ">re</text>"));
  EXPECT_TRUE(Has(real, ">-6</text>"));
  EXPECT_FALSE(Has(real, ">10</text>"));
}

// ---------------------------------------------------------------------------
// gen

TEST_F(KvrToolTest, GenWritesTheSignalOfCrtrigAndExtendsAFile) {
  const std::string path = Path("gen.afu");
  const Outcome first = Kvr({"gen", path, "--signal", "sine", "--dt", "0.001", "--f0",
                         "10", "--f1", "100", "--count", "300", "--node", "7",
                         "--dir", "y+", "--records", "2", "--title", "sweeps"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.err, "");  // no progress bar: stderr is no terminal
  EXPECT_EQ(first.out, "created " + path + ": wrote records 1 to 2 (300 values each)\n");
  const Outcome more = Kvr({"gen", path, "--signal", "square", "--dt", "0.001", "--f0",
                        "10", "--f1", "100", "--count", "300", "--node", "7",
                        "--dir", "Y+", "--complex"});
  ASSERT_EQ(more.exit_status, 0) << more.err;
  EXPECT_EQ(more.out, "extended " + path + ": wrote record 3 (300 values each)\n");

  // The file as the library reads it.
  int ft = 1, u = kUnit, st = 99;
  kvropn(&ft, &u, path.c_str(), &st);
  ASSERT_EQ(st, -5);
  int codes[] = {4056}, count = 0, n = 1;
  kvrrfi(&n, codes, &u, &count, &st);
  EXPECT_EQ(count, 3);
  float* expected = nullptr;
  int kind = 1, layout = 2, method = 1, samples = 300;
  float dt = 0.001f, band[2] = {10, 100};
  crtrig(&kind, &layout, &method, &dt, &samples, band, &expected, &st);
  ASSERT_EQ(st, 0);
  for (int number = 1; number <= 3; ++number) {
    int lookup = 1, rn = number, key[5], loc[2];
    kvrloc(&ft, &u, &lookup, &rn, key, loc, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(key[0], 7);
    EXPECT_EQ(std::memcmp(&key[1], "Y+", 2), 0);
    EXPECT_EQ(key[4], number);  // same coordinates: the next version
    int h[128], t[128];
    kvrfuh(&u, &loc[0], h, t, &st);
    EXPECT_EQ(h[11], number == 3 ? 5 : 2);  // data type
    EXPECT_EQ(h[12], 1);                    // spacing code
    EXPECT_EQ(h[13], 300);
    float step;
    std::memcpy(&step, &h[97], 4);
    EXPECT_EQ(step, 0.001f);
    if (number < 3) {
      std::vector<float> values(300);
      int range[2] = {0, 0};
      kvrfuv(&u, &loc[0], range, values.data(), &st);
      ASSERT_EQ(st, 0);
      EXPECT_EQ(std::memcmp(values.data(), expected, 300 * sizeof(float)), 0);
    }
  }
  host_free(expected);
  EXPECT_TRUE(Has(Kvr({"ls", path}).out, "  7Y+  "));
  EXPECT_TRUE(Has(Kvr({"info", path}).out, "title             sweeps\n"));
}

// ---------------------------------------------------------------------------
// check

TEST_F(KvrToolTest, CheckPassesASoundFileAndChangesNothing) {
  const std::string path = FileOf(20);  // two directory blocks
  const std::vector<uint8_t> before = ReadFileBytes(path);
  const Outcome r = Kvr({"check", path});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out, path + ": sound (20 records in use, 0 deleted, 2 directory blocks)\n");
  EXPECT_EQ(ReadFileBytes(path), before);
}

// Files damaged in known ways: each damage is reported and the exit status
// is 1.  Records of this file hold 3 blocks each: 1 at block 4, 2 at 7 ...;
// the second directory block follows record 15.
TEST_F(KvrToolTest, CheckReportsEachKnownDamage) {
  struct Damage {
    const char* name;
    std::function<void(const std::string& path)> edit;
    const char* report;
  };
  const int second = FileWord(FileOf(20, "probe.afu"), 3, 128);
  ASSERT_GT(second, 3);
  const std::vector<Damage> damages = {
      {"a loop in the chain", [=](const std::string& p) { SetFileWord(p, second, 128, 3); },
       "the directory chain loops: directory block 2 (block "},
      {"a link outside the file",
       [](const std::string& p) { SetFileWord(p, 3, 128, 99999); },
       "directory block 1 (block 3) links to block 99999, outside the file"},
      {"a wrong record count", [](const std::string& p) { SetFileWord(p, 1, 126, 21); },
       "the header counts 21 records, but the directory holds 20 in use"},
      {"an entry pointing outside the file",
       [](const std::string& p) { SetFileWord(p, 3, 8 + 2, 5000); },
       "record 2 (entry 2 of directory block 3): its blocks 5000 to 5002 lie "
       "outside the blocks 4 to "},
      {"overlapping entries", [](const std::string& p) { SetFileWord(p, 3, 8 + 2, 5); },
       "overlaps record 1 (entry 1 of directory block 3, blocks 4 to 6)"},
      {"a record header of another number",
       [](const std::string& p) { SetFileWord(p, 7, 1, 77); },
       "record 2 (entry 2 of directory block 3): its header gives record number 77"},
      {"a record header larger than its blocks",
       [](const std::string& p) { SetFileWord(p, 7, 14, 1000); },
       "record 2 (entry 2 of directory block 3): its header asks for 10 blocks"},
      {"a used entry after an unused one",
       [=](const std::string& p) {
         SetFileWord(p, second, 8 * 6 + 1, 99);  // entry 7 of the last block
         SetFileWord(p, second, 8 * 6 + 2, 4);
         SetFileWord(p, second, 8 * 6 + 3, 1);
       },
       "record 99 (entry 7 of directory block "},
  };
  for (size_t i = 0; i < damages.size(); ++i) {
    const Damage& d = damages[i];
    SCOPED_TRACE(d.name);
    const std::string path = FileOf(20, "damaged" + std::to_string(i) + ".afu");
    d.edit(path);
    const Outcome r = Kvr({"check", path});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(Has(r.out, d.report));
    EXPECT_TRUE(Has(r.out, "found\n"));
  }
}

// ---------------------------------------------------------------------------
// Errors: a sentence on stderr with the status, a non-zero exit status, and
// no crash on a damaged file.

TEST_F(KvrToolTest, ErrorsAreSentencesOnStderr) {
  const std::string good = FileOf(2);
  const std::string looped = FileOf(2, "looped.afu");
  SetFileWord(looped, 3, 128, 3);
  const std::string big = FileOf(2, "bigcount.afu");
  SetFileWord(big, 7, 14, 100000);
  const std::string zeros = Path("zeros.afu");
  test::WriteFileBytes(zeros, std::vector<uint8_t>(2048, 0));
  const std::string history = Path("h.ahi");
  Create(history, 3);
  Close(history);
  const std::string missing = Path("missing.afu");

  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"show", good, "12"}, 1, "kvr: no record 12 in " + good + " (status -6)\n"},
      {{"info", missing}, 1, "kvr: cannot open " + missing + ": the file does not exist\n"},
      {{"check", zeros}, 1,
       "kvr: cannot open " + zeros +
           ": the file does not start with a KVR file header (status -3)\n"},
      {{"ls", history}, 1, "kvr: " + history + " is a file of type 3 (ahi), not a function file\n"},
      {{"ls", looped}, 1, "the directory chain is damaged or cannot be read (status 1)"},
      {{"cat", big, "2"}, 1, "record 2 in " + big + " is damaged"},
      {{"cat", good, "1", "--range", "3-9"}, 1,
       "kvr: values 3 to 9 are outside record 1's values 1 to 4\n"},
      {{"ls", good, "--range", "5-3"}, 2, "--range 5-3"},
      {{"gen", Path("n.afu"), "--signal", "sine", "--dt", "0.01", "--f0", "1", "--f1",
        "51", "--count", "10"},
       1, "Nyquist frequency 1/(2 dt) = 50"},
      {{"gen", Path("n.afu"), "--signal", "sine", "--dt", "0.01", "--f0", "1", "--f1",
        "5", "--count", "10", "--dir", "5"},
       2, "kvr: --dir 5: not a direction"},
      {{"frobnicate"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_TRUE(Has(r.err, c.message));
    EXPECT_NE(r.err, "");
  }
  EXPECT_NE(access(Path("n.afu").c_str(), F_OK), 0);  // refused before creating
}

}  // namespace
}  // namespace kvr

#endif  // KVR_TOOL_PATH
