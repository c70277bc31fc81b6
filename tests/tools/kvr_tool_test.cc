// The kvr program, run as a separate process on files that the library
// writes in the test: its output, its exit status and its messages.  A
// build without kvr (a cross build lacking its packages) has none of them.
#ifdef KVR_TOOL_PATH
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "tests/support/directory_files.h"
#include "tests/support/fixture.h"
#include "tests/support/foreign_order.h"
#include "tests/support/portable.h"

#ifndef _WIN32
// posix_spawn takes the child's environment as an argument, and POSIX leaves the declaration of
// environ to the program. Passing it hands the child the environment of the test process.
extern char** environ;
#endif

namespace kvr {
namespace {

// kvr view is a part of kvr that builds only where its libraries are found.
#ifdef KVR_TOOL_HAS_VIEW
constexpr bool kViewBuilt = true;
#else
// The value decides two expectations further down: the command list in the message about an
// unknown command ends with view only when it is true, and kvr --help then lists 14 commands
// instead of 13.
constexpr bool kViewBuilt = false;
#endif

using kvr::test::FileWord;
using kvr::test::Label;
using kvr::test::LibraryTest;
using kvr::test::ReadFileBytes;
using kvr::test::SetFileWord;

// The library identifies an open file by this number. The helpers share the one unit, so a test
// closes its file before it creates or reads another.
constexpr int kUnit = 31;

// What a finished child left behind. Run returns it with its defaults, so with -1 and two empty
// texts, when the program could not be started.
struct Outcome {
  int exit_status = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

// Whether text holds part; the failure shows the whole text.
::testing::AssertionResult Has(const std::string& text, const std::string& part) {
  // The result converts to bool, so tests also negate it with EXPECT_FALSE or compare it with an
  // expected bool, as the filter cases of ls do.
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" is not in:\n" << text;
}

// Read as text: kvr's lines end as the system's text lines do.
std::string Slurp(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file. Text mode turns
  // the CR LF line ends of Windows into single newlines, so one expected text serves both systems.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One record for WriteRecord: number 0 asks for the next free number.
struct Rec {
  // The defaults make a complete record by themselves: four real values, spaced by 1, at the
  // coordinates 1X+ 1X+. A test sets only what it is about.
  int number = 0;
  int node1 = 1;
  const char* dir1 = "X+";
  int node2 = 1;
  const char* dir2 = "X+";
  int data_type = 2;
  int spacing = 1;
  float step = 1;
  int values = 4;
  // WriteRecord passes the bare pointer of this vector without its length, so it must hold at
  // least as many words as data_type, spacing and values ask for. Four evenly spaced values need 4
  // words with data type 2 and 8 with data type 5. Surplus words do no harm.
  std::vector<float> words = {1, 2, 3, 4};
  std::string text = "record";
  // More header fields: integer and real fields by number.
  std::vector<std::pair<int, int>> ints = {};
  // Applied after the step and after ints, so an entry for field 1002 here would replace step.
  std::vector<std::pair<int, float>> reals = {};
  std::vector<std::pair<int, std::string>> texts = {};
};

// Fields of a frequency response function of acceleration over force
// against frequency.
const std::vector<std::pair<int, int>> kFrfFields = {
    {51, 4}, {701, 18}, {751, 12}, {801, 13}};

// The tests share one pattern: the library, called in this process, writes a file through Create,
// WriteRecord and Close; then kvr runs as a child on that path and its output is compared. Close
// comes before Kvr because the child sees only what is in the file. Each run overwrites the two
// output files of the run before it, but an Outcome holds copies, so earlier results stay valid.
class KvrToolTest : public LibraryTest {
 protected:
  // Runs kvr with args; stdout and stderr go to files, so that nothing
  // that kvr writes can block it, and stderr is no terminal.
  Outcome Kvr(const std::vector<std::string>& args) { return Run(KVR_TOOL_PATH, args); }

#ifdef _WIN32
  // Joins the arguments into one command line, gives the child three inheritable handles as its
  // standard streams, waits for its end and then reads both output files.
  Outcome Run(const std::string& program, const std::vector<std::string>& args) {
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    // The command line as the C runtime of the program splits it again.
    const auto quoted = [](const std::string& a) {
      // Backslashes are literal to the C runtime except in front of a quote, so a run of them is
      // held back until the next character is known. In C:\dir the backslash stays single. In a\"b
      // the one backslash and the quote become three backslashes and a quote, which the child
      // reads as the original two characters.
      std::string q = "\"";
      size_t slashes = 0;
      for (const char c : a) {
        if (c == '\\') {
          ++slashes;
          continue;
        }
        q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        q += c;
      }
      q.append(2 * slashes, '\\');
      return q + "\"";
    };
    const std::string path = test::CommandPath(program);
    // The program's own path comes first, since the child takes the first item of the command line
    // as argv[0]. Every argument is quoted, which keeps blanks and empty arguments intact.
    std::string command = quoted(path);
    for (const std::string& a : args) command += " " + quoted(a);
    // The TRUE makes each handle opened with this structure inheritable. It works together with
    // the TRUE passed to CreateProcessA: without either of them the child would not get the
    // handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const char* name, DWORD access, DWORD disposition) {
      return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, 0, nullptr);
    };
    // NUL as standard input gives end of file at once, so a child that reads its input cannot wait
    // for someone to type.
    HANDLE in = open("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE o = open(out.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE e = open(err.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // Without this flag Windows ignores the three handle fields set below, and the output would
    // not reach the files.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = o;
    si.hStdError = e;
    PROCESS_INFORMATION pi{};
    // The command line parameter is a pointer to writable characters, hence data() of a string
    // that belongs to this function.
    const BOOL started = CreateProcessA(path.c_str(), command.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child has its own inherited handles by now. These are closed before the check of
    // started, so that a failed start leaks none.
    CloseHandle(in);
    CloseHandle(o);
    CloseHandle(e);
    Outcome r;
    EXPECT_TRUE(started) << "cannot start " << program;
    if (!started) return r;
    // There is no time limit: a child that hangs also hangs the test.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // A child ended by an exception has a code with the top bit set, which turns negative here. An
    // access violation, 0xC0000005, becomes -1073741819, and no test expects that.
    r.exit_status = static_cast<int>(code);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
#else
  // Builds the list of redirections and the argument array, spawns the program, waits for it and
  // then reads both output files. The program must be given as a path, because posix_spawn does
  // not search PATH.
  Outcome Run(const std::string& program, const std::vector<std::string>& args) {
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions are carried out in the child before the program starts, so the streams of the
    // test process stay as they are. /dev/null as input means end of file at the first read.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC matters because all runs of a test use the same two names: without it a short output
    // would keep the tail of a longer one written before.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv_s owns the characters and argv only points into them. The vector is filled completely
    // before the first address is taken, because growing it later could move the strings and leave
    // the pointers dangling.
    std::vector<std::string> argv_s = {program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer, as it is given no count.
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome r;
    // The error number is the return value itself and not errno, so rc alone decides whether there
    // is a child to wait for.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                               argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    if (rc != 0) return r;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // WEXITSTATUS has a meaning only for a normal exit. A crash therefore gives -1, which differs
    // from the 0, 1 and 2 that the tests expect.
    r.exit_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
#endif

  // Whether `text` parses as JSON ("json") or XML ("xml"), by Python's
  // parsers; taken as so on a machine without /usr/bin/python3.
  ::testing::AssertionResult WellFormed(const std::string& text, const char* kind) {
#ifdef _WIN32
    // Python's parsers are the Linux build's to ask.
    return ::testing::AssertionSuccess();
#endif
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) return ::testing::AssertionSuccess();
    // The kind in the name keeps the JSON and the XML of one test in separate files.
    const std::string file = Path(std::string("wellformed.") + kind);
    test::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    // With -c, Python puts "-c" in sys.argv[0], so the kind is argv[1] and the file argv[2]. A
    // parser that rejects the text raises an exception, which ends Python with a non-zero status
    // and leaves the traceback on stderr for the failure message.
    const Outcome r = Run(python, {"-c",
                                   "import sys, json, xml.dom.minidom as m\n"
                                   "f = sys.argv[2]\n"
                                   "json.load(open(f)) if sys.argv[1] == 'json' else m.parse(f)\n",
                                   kind, file});
    if (r.exit_status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << kind << " is not well formed: " << r.err;
  }

  void Create(const std::string& path, int ftype = 1) {
    // The library takes its arguments by address, so constants need variables. Status 0 means a
    // new file; an existing one opens with -5, so the path must not exist yet. A failed ASSERT
    // leaves only this helper, and the test goes on.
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
    // The header is a pair of 128-word arrays, one for numbers and one for text. kvrfud fills both
    // with defaults, so it must come first: each later call changes single fields of them.
    int h[128], t[128];
    kvrfud(h, t);
    // The two arrays belong together by position, and n below is their common length. Field 53
    // takes Label(dir1), field 66 the number of values. A field added to one array needs its value
    // at the same place in the other, and a larger n.
    int fields[] = {2, 52, 53, 55, 56, 60, 65, 66};
    int values[] = {1, r.node1, Label(r.dir1), r.node2, Label(r.dir2),
                    r.data_type, r.spacing, r.values};
    int n = 8, st = 99;
    aptfui(&n, fields, h, values, &st);
    EXPECT_EQ(st, 0);
    // The step is a real field, so it goes through aptfur, while the eight fields above are
    // integers and go through aptfui.
    int one = 1, step_field = 1002;
    float step = r.step;
    aptfur(&one, &step_field, h, &step, &st);
    // These come after the standard fields, so an entry with the number of one of those replaces
    // its value.
    for (auto [field, value] : r.ints) {
      aptfui(&one, &field, h, &value, &st);
      EXPECT_EQ(st, 0) << "field " << field;
    }
    for (auto [field, value] : r.reals) {
      aptfur(&one, &field, h, &value, &st);
      EXPECT_EQ(st, 0) << "field " << field;
    }
    int text_field = 2001, len = static_cast<int>(r.text.size());
    aptfuc(&text_field, h, t, r.text.c_str(), &len, &st);
    EXPECT_EQ(st, 0);
    for (auto [field, text] : r.texts) {
      int length = static_cast<int>(text.size());
      aptfuc(&field, h, t, text.c_str(), &length, &st);
      EXPECT_EQ(st, 0) << "field " << field;
    }
    // Mode 3 writes under the number given. Mode 2 leaves the choice to the library, which puts
    // the number it took into the variable; that is what the function returns.
    int u = kUnit, mode = r.number > 0 ? 3 : 2, number = r.number;
    int key[5] = {0}, range[2] = {0, 0};
    // A copy, so that the caller's Rec stays as it was whatever the call does through the pointer.
    std::vector<float> data = r.words;
    kvrfuw(&u, &mode, &number, key, range, h, t, data.data(), &st);
    EXPECT_EQ(st, 0);
    return number;
  }

  // A function file of `count` records of four values, numbered 1 up.
  std::string FileOf(int count, const std::string& name = "f.afu") {
    // Record i lies at node 10 + i, so record 1 is 11X+ 1X+ and record 10 is 20X+ 1X+. Later tests
    // rely on this and on the layout: the first directory block is block 3, each record takes 3
    // blocks from block 4 on, and a further directory block follows every 15 records. With 20
    // records that makes 64 blocks.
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
  // The length goes with each text, so no terminator is needed. Code 4001 is the title, 4002 the
  // long text and 4005 the first short text, each with its own row in the output.
  kvrstc(&code, &u, "Shaker run 7", 12, &st);
  code = 4002;
  kvrstc(&code, &u, "first line of the long text", 27, &st);
  code = 4005;
  kvrstc(&code, &u, "rig A", 5, &st);
  WriteRecord(Rec{});
  WriteRecord(Rec{});
  int n = 1, c = 4051, one = 1;
  // The protection flag is set after both records are written, because a protected file refuses
  // changes.
  kvrsti(&n, &c, &u, &one, &st);
  Close(path);

  const Outcome r = Kvr({"info", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Some expected pieces stop early on purpose. The byte order in the brackets depends on the
  // machine, and for the last two rows only the label is checked.
  for (const char* line :
       {"file type         1 (afu)\n", "byte order        this machine's (",
        "writer version    4.0.7\n", "title             Shaker run 7\n",
        "long text         first line of the long text\n",
        "short text 1      rig A\n", "protection        protected against writing\n",
        "records           2\n", "next set          ", "next measurement  "}) {
    EXPECT_TRUE(Has(r.out, line));
  }
}

// A file that was created and closed without a record keeps NULs between
// the date and the time of its last change; they show as blanks.
TEST_F(KvrToolTest, InfoOfAFreshFileShowsItsDatesAsText) {
  const std::string path = Path("fresh.afu");
  Create(path);
  Close(path);
  for (const char* json : {"", "--json"}) {
    // The empty string stands for no option. It is left out of the command, because kvr would take
    // an empty argument as one more argument.
    const Outcome r = json[0] ? Kvr({"info", path, json}) : Kvr({"info", path});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.find('\0'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\\u0000"), std::string::npos) << r.out;
  }
  const Outcome text = Kvr({"info", path});
  const std::size_t at = text.out.find("last changed      ");
  ASSERT_NE(at, std::string::npos);
  // The label with its blanks is 18 characters long and a date such as 01-JAN-25 is 9, so the
  // three characters from offset 27 are the gap between date and time.
  EXPECT_EQ(text.out.substr(at + 18 + 9, 3), "   ") << text.out;
}

// A file in the other byte order reads as the same file: its header, its
// directory and its values.
TEST_F(KvrToolTest, FileOfTheOtherByteOrderReadsTheSame) {
  const std::string path = Path("order.afu");
  Create(path);
  Rec r;
  // A direction of three characters and values that are no whole numbers make misplaced bytes
  // visible: a swapped label or a swapped real would not come out as the same text.
  r.dir1 = "RZ-";
  r.words = {0.5f, -1.25f, 3, 1e-3f};
  WriteRecord(r);
  Close(path);
  // These two outputs are taken while the file is still in this machine's order. They are the
  // reference for everything after the conversion, which changes the file in place.
  const Outcome ls = Kvr({"ls", path});
  const Outcome cat = Kvr({"cat", path, "1"});
  test::ConvertKvrFile(path, test::Order::kThisMachine);

  // Checks that the file really is in the other order now. Otherwise the comparisons below would
  // compare a file with itself.
  EXPECT_TRUE(Has(Kvr({"info", path}).out, "byte order        the other ("));
  EXPECT_EQ(Kvr({"ls", path}).out, ls.out);
  EXPECT_EQ(Kvr({"cat", path, "1"}).out, cat.out);
  EXPECT_TRUE(Has(cat.out, "2,1,-1.25\n"));
  const Outcome check = Kvr({"check", path});
  EXPECT_EQ(check.exit_status, 0) << check.out;

  // Compacted into this machine's order, deleted from in the file's own.
  const std::string copy = Path("order-copy.afu");
  ASSERT_EQ(Kvr({"compact", path, copy}).exit_status, 0);
  EXPECT_TRUE(Has(Kvr({"info", copy}).out, "byte order        this machine's ("));
  EXPECT_EQ(Kvr({"cat", copy, "1"}).out, cat.out);
  EXPECT_EQ(Kvr({"ls", copy}).out, ls.out);
  ASSERT_EQ(Kvr({"rm", path, "1"}).exit_status, 0);
  EXPECT_TRUE(Has(Kvr({"check", path}).out, ": sound (0 records in use, 1 deleted, "));
}

// ---------------------------------------------------------------------------
// ls and show

TEST_F(KvrToolTest, ListIsInNumberOrderWithNamesUnitsAndFilters) {
  const std::string path = Path("ls.afu");
  Create(path);
  // Written out of order, so that the ascending list below shows sorting by number and not the
  // order of writing. Record 9 gets its direction in lower case and must be listed as Y+.
  for (int number : {5, 2, 9}) {
    Rec r;
    r.number = number;
    r.node1 = 1000 + number;
    r.dir1 = number == 9 ? "y+" : "Y-";
    r.node2 = 7;
    r.dir2 = "RZ+";
    r.text = "line of " + std::to_string(number);
    if (number == 5) {
      r.ints = kFrfFields;
      r.data_type = 5;
      r.words = {1, 2, 3, 4, 5, 6, 7, 8};
    }
    WriteRecord(r);
  }
  Close(path);

  const Outcome r = Kvr({"ls", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The columns are aligned by characters and not by bytes: ² takes two bytes in UTF-8 but one
  // place. The widest y cell has 40 characters, so with the gap of two the text starts 42
  // characters after the y.
  EXPECT_EQ(r.out,
            "rec  response  reference  ver  function                     data     "
            "values  x               y                                         text\n"
            "  2  1002Y-    7RZ+         1  time response                real          "
            "4  time (s)        -                                         line of 2\n"
            "  5  1005Y-    7RZ+         1  frequency response function  complex       "
            "4  frequency (Hz)  acceleration / excitation force (m/s²/N)  line of 5\n"
            "  9  1009Y+    7RZ+         1  time response                real          "
            "4  time (s)        -                                         line of 9\n");
  struct Filter {
    std::vector<std::string> args;
    std::vector<int> records;
  };
  const std::vector<Filter> filters = {
      {{"--range", "3-9"}, {5, 9}},
      {{"--response", "1009y+"}, {9}},
      {{"--reference", "7rz+"}, {2, 5, 9}},
      {{"--reference", "7RZ-"}, {}},
      {{"--type", "FRF"}, {5}},
      {{"--type", "4"}, {5}},
      {{"--type", "Time Response", "--range", "1-4"}, {2}},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.args[0] + " " + f.args[1]);
    std::vector<std::string> args = {"ls", path};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const Outcome run = Kvr(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    for (int n : {2, 5, 9}) {
      const bool listed =
          std::find(f.records.begin(), f.records.end(), n) != f.records.end();
      // The comparison works in both directions: a record that the filter should drop must be
      // missing, and one that it should keep must be there. The filter 7RZ- matches nothing and
      // still exits with 0.
      EXPECT_EQ(Has(run.out, "line of " + std::to_string(n)), listed) << n;
    }
  }
  const Outcome bad = Kvr({"ls", path, "--type", "spectrogram"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_TRUE(Has(bad.err, "kvr: --type spectrogram: not a function kind"));
}

// A listing longer than the runs the records are read in: its columns are
// as wide as the widest cell of any row, also one that comes last, and the
// JSON array holds every row once.
TEST_F(KvrToolTest, LongListingIsAlignedOverEveryRow) {
  const std::string path = Path("long.afu");
  const auto gen = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"gen", path, "--signal", "sine", "--dt", "0.001",
                                     "--f0", "1", "--f1", "2", "--count", "4"};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome o = Kvr(args);
    ASSERT_EQ(o.exit_status, 0) << o.err;
  };
  // The first call creates the file with 2600 equal coordinates. The second extends it by record
  // 2601, whose response and text differ from all the others.
  gen({"--records", "2600"});
  gen({"--node", "1234567", "--dir", "RZ-", "--text", "the last"});
  const Outcome ls = Kvr({"ls", path});
  ASSERT_EQ(ls.exit_status, 0) << ls.err;
  std::vector<std::string> lines;
  // Splits at each newline. A last line without one would be dropped, so the count of 2602 lines,
  // the titles and 2601 records, also shows that the listing ends with a newline.
  for (size_t at = 0, end; (end = ls.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(ls.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2602u);
  const size_t reference = lines[0].find("reference");
  // The widest response cell, 1234567RZ-, stands in the last row only. The reference column has to
  // start after its 10 characters and a gap of two, in the title line as well.
  EXPECT_EQ(reference, lines[0].find("response") + std::string("1234567RZ-  ").size());
  const size_t text = lines[0].find("text");
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The search starts at the column itself, so it returns that position only if the cell begins
    // exactly there.
    EXPECT_EQ(lines[i].find("1X+", reference), reference);
    EXPECT_EQ(lines[i].find(i + 1 == lines.size() ? "the last" : "sine sweep"), text);
  }
  EXPECT_EQ(lines[2601].substr(0, 22), "2601  1234567RZ-  1X+ ");
  const Outcome json = Kvr({"ls", path, "--json"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  // 2601 rows of one line each, and one line for each bracket of the array.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2603);
  EXPECT_TRUE(Has(json.out, "{\"number\": 2601, \"response\": \"1234567RZ-\""));
  EXPECT_TRUE(Has(json.out, "{\"number\": 1025, "));
}

// The listing and the file's header for scripts: one JSON document each,
// texts as UTF-8 with quotes and backslashes escaped.
TEST_F(KvrToolTest, ListAndInfoAsJson) {
  const std::string path = Path("json.afu");
  Create(path);
  int u = kUnit, st = 99, code = 4001;
  kvrstc(&code, &u, "run \"7\" \\ rig", 14, &st);
  Rec r;
  r.node1 = 17;
  r.dir1 = "Y+";
  r.dir2 = "Z+";
  r.ints = kFrfFields;
  r.reals = {{1003, 2.5f}};
  r.step = 0.5f;
  r.text = "m/s\xb2 over N";  // Latin-1, as files hold text
  WriteRecord(r);
  Close(path);

  const Outcome ls = Kvr({"ls", path, "--json"});
  EXPECT_EQ(ls.exit_status, 0) << ls.err;
  EXPECT_EQ(ls.out,
            "[\n  {\"number\": 1, \"response\": \"17Y+\", \"reference\": \"1Z+\", "
            "\"version\": 1, \"first_block\": 4, \"blocks\": 3, "
            "\"function\": \"frequency response function\", \"function_code\": 4, "
            "\"data_type\": 2, \"spacing\": 1, \"n_values\": 4, \"start\": 2.5, "
            "\"step\": 0.5, \"x_quantity\": \"frequency\", \"x_unit\": \"Hz\", "
            "\"y_quantity\": \"acceleration / excitation force\", "
            "\"y_unit\": \"m/s²/N\", \"text_1\": \"m/s² over N\", "
            // The keys of the previous release, for one more release.
            "\"record\": 1, \"function_kind\": 4, \"values\": 4, \"x_start\": 2.5, "
            "\"x_step\": 0.5, \"x\": {\"quantity\": \"frequency\", \"unit\": \"Hz\"}, "
            "\"y\": {\"quantity\": \"acceleration / excitation force\", "
            "\"unit\": \"m/s²/N\"}, \"text\": \"m/s² over N\"}\n]\n");
  EXPECT_TRUE(WellFormed(ls.out, "json"));
  const Outcome none = Kvr({"ls", path, "--json", "--response", "18Y+"});
  // Without a match the output is still a JSON document, an empty array, so a script can parse it
  // like any other result.
  EXPECT_EQ(none.out, "[]\n");

  const Outcome info = Kvr({"info", path, "--json"});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  EXPECT_TRUE(WellFormed(info.out, "json"));
  for (const char* member :
       {"{\"file\": \"", "\"file_type\": 1, \"extension\": \"afu\", \"byte_order\": \"",
        "\"machine_byte_order\": true, \"writer_version\": \"4.0.7\", "
        "\"title\": \"run \\\"7\\\" \\\\ rig\", \"long_text\": \"\"",
        "\"protected\": false, \"protection_flag\": 0, \"records\": 1, "
        "\"next_set\": 1, \"next_measurement\": 1, \"truncated\": null}\n"}) {
    EXPECT_TRUE(Has(info.out, member));
  }
}

// Where the codes name no quantity or unit, the axes take the record's own
// label and unit texts; a node without a direction is its number alone.
TEST_F(KvrToolTest, AxesFallBackOnTheRecordsOwnLabels) {
  const std::string path = Path("labels.afu");
  Create(path);
  Rec r;
  r.node1 = 0;
  r.dir1 = "";
  r.node2 = 12;
  r.dir2 = "";
  // These codes give the axes no quantity, so the four texts below step in: 2018 and 2019 are
  // label and unit of x, 2025 and 2026 those of y. The unit text is put in brackets as it stands,
  // which explains the doubled ones in the expected row.
  r.ints = {{51, 4}, {701, 0}, {751, 1}};
  r.texts = {{2018, "Frequenz"}, {2019, "Hz"}, {2025, "Frequency Function"},
             {2026, "(1/N)*(m/s\xb2)"}};
  WriteRecord(r);
  Close(path);
  const Outcome ls = Kvr({"ls", path});
  EXPECT_EQ(ls.exit_status, 0) << ls.err;
  EXPECT_TRUE(Has(ls.out, "\n  1  0         12           1  frequency response function  "));
  EXPECT_TRUE(Has(ls.out, "  Frequenz (Hz)  Frequency Function ((1/N)*(m/s²))  "));
  EXPECT_TRUE(Has(Kvr({"show", path, "1"}).out, "  response direction   none\n"));
}

TEST_F(KvrToolTest, ShowNamesFieldsAndHidesUnsetOnes) {
  const std::string path = Path("show.afu");
  Create(path);
  Rec r;
  r.node1 = 12;
  r.dir1 = "y-";
  r.step = 0.25f;
  r.text = "hammer test";
  r.ints = kFrfFields;
  // Fields beyond the usual ones, one integer and one real. They must appear because they differ
  // from the default header, while their neighbours such as free real 1 stay hidden.
  r.ints.push_back({3, 77});
  r.reals = {{3036, 1.5f}};
  WriteRecord(r);
  Close(path);

  const Outcome s = Kvr({"show", path, "1"});
  EXPECT_EQ(s.exit_status, 0) << s.err;
  EXPECT_TRUE(Has(s.out, "record 1 in " + path + ": blocks 4 to 6 (3 blocks)\n"));
  for (const char* row :
       {"\n    1  record number                  1\n",
        "\n    3  identification number          77\n",
        "\n   51  function kind                  frequency response function (4)\n",
        "\n   52  response node                  12\n",
        "\n   53  response direction             Y-\n",
        "\n   60  data type                      real (2)\n",
        "\n   65  spacing                        evenly spaced (1)\n",
        "\n   66  number of values               4\n",
        "\n  701  abscissa quantity              frequency (18), in Hz\n",
        "\n  751  ordinate quantity              acceleration (12), in m/s²\n",
        "\n  801  ordinate denominator quantity  excitation force (13), in N\n",
        "\n 1002  step                           0.25\n",
        "\n 1003  abscissa start                 0\n",
        "\n 3036  free real 3                    1.5\n",
        "\n 2001  text line 1                    hammer test\n",
        "\n 2012  write date                     "}) {
    // Each expected row starts with a newline, which ties the field number to the start of a line.
    // A number inside some other row cannot match.
    EXPECT_TRUE(Has(s.out, row));
  }
  // Unset: what a fresh default header holds.
  for (const char* hidden : {"  code 59", "  free real 1 ", "  851  ", " 1001  ",
                             "  2040  ", "  2050  ", "  text line 2"}) {
    EXPECT_FALSE(Has(s.out, hidden)) << hidden;
  }
  const Outcome all = Kvr({"show", path, "1", "--all"});
  for (const char* shown : {"\n   59  code 59", "\n 3034  z-axis value", "\n 1001  real 1001",
                            "  12Y-\n",
                            "\n 2050  time stamp", "\n  851  z axis quantity"}) {
    EXPECT_TRUE(Has(all.out, shown)) << shown;
  }
}

// cat, show and plot take the record's coordinates as people write them,
// in either case, with a version or for the highest one; find lists every
// version of a pair.
TEST_F(KvrToolTest, RecordsByCoordinatesAndFind) {
  const std::string path = Path("coord.afu");
  Create(path);
  for (int i = 1; i <= 3; ++i) {
    Rec r;
    r.node1 = 17;
    r.dir1 = i == 3 ? "X+" : "Y+";
    r.dir2 = "Z+";
    // The first value is the record's number, so the output of cat differs between the three
    // records and shows which of them was chosen.
    r.words = {float(i), 0, 0, 0};
    r.text = "take " + std::to_string(i);
    WriteRecord(r);
  }
  Close(path);

  // Records 1 and 2 share the pair 17Y+ 1Z+ as versions 1 and 2, so the pair alone must give
  // record 2. The third record has the direction X+, which is why version 3 is missing below.
  EXPECT_EQ(Kvr({"cat", path, "17y+", "1z+"}).out, Kvr({"cat", path, "2"}).out);
  EXPECT_EQ(Kvr({"cat", path, "17Y+", "1Z+", "v1"}).out, Kvr({"cat", path, "1"}).out);
  EXPECT_TRUE(Has(Kvr({"show", path, "17Y+", "1Z+", "V1"}).out, "record 1 in "));
  const Outcome missing = Kvr({"show", path, "17Y+", "1Z+", "v3"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "kvr: no record 17Y+ 1Z+ version 3 in " + path + " (status -6)\n");

  const Outcome found = Kvr({"find", path, "17y+", "1Z+"});
  EXPECT_EQ(found.exit_status, 0) << found.err;
  EXPECT_TRUE(Has(found.out, "take 1"));
  EXPECT_TRUE(Has(found.out, "take 2"));
  EXPECT_FALSE(Has(found.out, "take 3"));
  const Outcome one = Kvr({"find", path, "17Y+", "1Z+", "v2", "--json"});
  EXPECT_TRUE(Has(one.out, "\"record\": 2, "));
  EXPECT_FALSE(Has(one.out, "\"record\": 1, "));
  const Outcome none = Kvr({"find", path, "17Y+", "2Z+"});
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "kvr: no record 17Y+ 2Z+ in " + path + "\n");
}

// An FRF, its coherence and a time response written at one pair are three
// versions of one key: the pair alone names none of them, --function does.
TEST_F(KvrToolTest, RecordsOfSeveralFunctionKindsAtOnePairAreChosenByFunction) {
  const std::string path = Path("kinds.afu");
  Create(path);
  // The version counts on over all kinds at one pair. The four records are versions 1 to 4 of 17Y+
  // 1Z+, and the two FRFs are versions 1 and 4.
  for (int kind : {4, 6, 1, 4}) {  // FRF, coherence, time response, FRF
    Rec r;
    r.node1 = 17;
    r.dir1 = "Y+";
    r.dir2 = "Z+";
    r.ints = {{51, kind}};
    r.text = "kind " + std::to_string(kind);
    WriteRecord(r);
  }
  Rec single;
  single.node1 = 3;
  WriteRecord(single);
  Close(path);

  // The same form of command worked in the test above, where the versions were all of one kind.
  // With three kinds the highest version is not taken silently: the message lists the candidates
  // and nothing goes to stdout.
  const Outcome plain = Kvr({"show", path, "17Y+", "1Z+"});
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_TRUE(Has(plain.err, "names records of 3 function kinds (record 1 v1 frequency "
                             "response function, record 2 v2 coherence, record 3 v3 time "
                             "response, record 4 v4 frequency response function): choose "
                             "one with --function"))
      << plain.err;
  struct Case {
    std::vector<std::string> args;
    const char* same_as;
  };
  // A function without a version means the highest version of that kind, so FRF gives record 4 and
  // not record 1. The kind may be an abbreviation, a name or its code.
  const Case cases[] = {
      {{"17Y+", "1Z+", "--function", "FRF"}, "4"},
      {{"17Y+", "1Z+", "v1", "--function", "frequency response function"}, "1"},
      {{"17y+", "1z+", "--function", "6"}, "2"},
      {{"17Y+", "1Z+", "--function", "time response"}, "3"},
      {{"17Y+", "1Z+", "v3"}, "3"},  // a version names one record
      {{"3X+", "1X+"}, "5"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"cat", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome got = Kvr(args);
    EXPECT_EQ(got.exit_status, 0) << got.err;
    EXPECT_EQ(got.out, Kvr({"cat", path, c.same_as}).out) << c.same_as;
  }
  // Version 2 exists, but it is the coherence. Version and function have to hold for the same
  // record, and the message names both.
  const Outcome missing = Kvr({"show", path, "17Y+", "1Z+", "v2", "--function", "FRF"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "kvr: no record 17Y+ 1Z+ version 2 of function kind frequency "
                         "response function in " + path + " (status -6)\n");
  EXPECT_EQ(Kvr({"show", path, "17Y+", "1Z+", "--function", "FRX"}).exit_status, 2);
  const Outcome found = Kvr({"find", path, "17Y+", "1Z+", "--function", "FRF", "--json"});
  EXPECT_TRUE(Has(found.out, "\"number\": 1, ") && Has(found.out, "\"number\": 4, "));
  EXPECT_FALSE(Has(found.out, "\"number\": 2, "));
  // rm chooses records in the same way. That it deleted record 2 shows in the next cat, which no
  // longer finds that number.
  const Outcome removed = Kvr({"rm", path, "17Y+", "1Z+", "--function", "coherence"});
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_EQ(Kvr({"cat", path, "2"}).exit_status, 1);
}

// ---------------------------------------------------------------------------
// cat: the words of a value by data type and spacing code

TEST_F(KvrToolTest, CatShowsTheWordsOfEachLayout) {
  struct Case {
    const char* name;
    int data_type, spacing, values;
    // The words in the order they are stored. Spacing code 1 stores only the values; with the
    // codes 0 and 2 each value follows its own abscissa. A complex value with an abscissa
    // therefore takes three words.
    std::vector<float> words;
    std::vector<std::string> args;
    std::string expected;
    // Placed last with a default, so that only the cases about the start value need to give it.
    float start = 0;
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
      {"evenly spaced from a start value", 5, 1, 2, {1, 2, 3, 4}, {},
       "value,x,re,im\n1,-0.3,1,2\n2,-0.2,3,4\n", -0.3f},
      {"stored abscissas ignore the start value", 2, 0, 2, {10, 1.5f, 20, 2.5f}, {},
       "value,x,y\n1,10,1.5\n2,20,2.5\n", 7},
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
    // 0.1 has no exact single-precision form. The expected 0.1, 0.2 and -0.2 therefore also check
    // that abscissas are printed as short decimals without digits of rounding noise. With the
    // start -0.3 the second abscissa is -0.3 + 0.1 = -0.2.
    r.step = 0.1f;
    // The start is set in every case, also where the abscissas are stored. The last case gives 7
    // there and still expects 10 and 20.
    r.reals = {{1003, c.start}};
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

// A complex FRF plots as magnitude on a logarithmic axis above the phase in
// degrees, with the quantities and units on the axes, and an x axis that
// ends where the values end.
TEST_F(KvrToolTest, PlotOfAnFrfIsABodePlot) {
  const std::string path = Path("plot.afu");
  Create(path);
  Rec r;
  r.data_type = 5;
  r.values = 3;
  r.words = {3, 4, 0, 10, -60, 80};  // |H| 5, 10, 100; phase 53, 90, 127 degrees
  r.step = 0.1f;
  r.reals = {{1003, 0.05f}};  // x from 0.05 to 0.25
  r.ints = kFrfFields;
  // These characters have a meaning in XML. They must arrive escaped in the title, or the picture
  // would not parse.
  r.text = "a <b> & c";
  r.node1 = 44;
  r.dir1 = "Z+";
  WriteRecord(r);
  Close(path);

  const Outcome run = Kvr({"plot", path, "1"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Without -o the picture is named after the file and the record number and lies next to the
  // file.
  const std::string out = Path("plot.afu-1.svg");
  EXPECT_EQ(run.out, "wrote " + out + " (3 values of record 1)\n");
  const std::string svg = Slurp(out);
  EXPECT_TRUE(WellFormed(svg, "xml"));
  // rfind with position 0 can match only at the very start, so the result 0 means that the text
  // begins with this prefix.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                      "xmlns=\"http://www.w3.org/2000/svg\"",
                      0),
            0u);
  EXPECT_TRUE(Has(svg, ">a &lt;b&gt; &amp; c | 44Z+ 1X+ | record 1 | frequency response "
                       "function</text>"));
  EXPECT_TRUE(Has(svg, ">frequency (Hz)</text>"));
  EXPECT_TRUE(Has(svg, ">acceleration / excitation force (m/s²/N)</text>"));
  EXPECT_TRUE(Has(svg, ">phase (°)</text>"));
  for (const char* tick : {">1</text>", ">10</text>", ">100</text>",  // decades
                           ">-180</text>", ">90</text>", ">180</text>",  // degrees
                           ">0.1</text>", ">0.2</text>"}) {
    EXPECT_TRUE(Has(svg, tick)) << tick;
  }
  // The abscissas are 0.05, 0.15 and 0.25. An axis rounded up to the next tick would reach 0.3.
  EXPECT_FALSE(Has(svg, ">0.3</text>"));  // no axis past the last value
  EXPECT_FALSE(Has(svg, ">5</text>"));    // no linear magnitude axis
  EXPECT_TRUE(Has(svg, "points=\"90.0,"));  // the first value at the left edge
  size_t lines = 0;
  // Counts the lines by searching again one character after each hit, until nothing more is found.
  for (size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);  // magnitude and phase

  const std::string db_out = Path("db.svg");
  ASSERT_EQ(Kvr({"plot", path, "1", "--db", "-o", db_out}).exit_status, 0);
  const std::string db = Slurp(db_out);
  EXPECT_TRUE(Has(db, ">acceleration / excitation force (dB re 1 m/s²/N)</text>"));
  EXPECT_TRUE(Has(db, ">40</text>"));  // 20 log10 100
  const std::string re_out = Path("re.svg");
  // The same record by its coordinates in lower case. Its real parts are 3, 0 and -60, hence the
  // tick at -60 below and no phase panel.
  ASSERT_EQ(Kvr({"plot", path, "44z+", "1x+", "--part", "re", "-o", re_out}).exit_status,
            0);
  const std::string re = Slurp(re_out);
  EXPECT_TRUE(Has(re, ">acceleration / excitation force, real part (m/s²/N)</text>"));
  EXPECT_TRUE(Has(re, ">-60</text>"));
  EXPECT_FALSE(Has(re, ">phase (°)</text>"));
}

// Real values plot on linear axes; several records share one plot with a
// legend; parts that real values do not have, and records that cannot
// share axes, are refused with a sentence as problems found in the file
// (exit 1); only a fault of the command line itself exits 2.
TEST_F(KvrToolTest, PlotOfTimeHistoriesAndSeveralRecords) {
  const std::string path = Path("time.afu");
  Create(path);
  for (int i = 1; i <= 3; ++i) {
    Rec r;
    r.node1 = i;
    r.words = {1, -2, float(3 * i), 0};
    r.ints = {{51, 1}, {751, 12}};
    // Only record 3 gets a frequency axis. It exists for the refusal below, where records 1 and 3
    // are asked for in one plot.
    if (i == 3) r.ints.push_back({701, 18});  // a frequency axis
    r.text = "run " + std::to_string(i);
    WriteRecord(r);
  }
  Rec complex;
  complex.data_type = 5;
  complex.words = {1, 1, 1, 1, 1, 1, 1, 1};
  WriteRecord(complex);
  Rec pairs = complex;  // two reals a value: no magnitude and phase
  // Data type 7 has two words a value like a complex one, but they are two separate reals. The
  // plot shows each word in a panel of its own, and the tick at -7 comes from the second.
  pairs.data_type = 7;
  pairs.words = {1, -7, 2, -7, 3, -7, 4, -7};
  WriteRecord(pairs);
  Rec single;
  single.values = 1;
  single.words = {5};
  WriteRecord(single);
  Close(path);

  const std::string dot_out = Path("dot.svg");
  const Outcome dot = Kvr({"plot", path, "6", "-o", dot_out});
  EXPECT_EQ(dot.out, "wrote " + dot_out + " (1 value of record 6)\n");
  // A line through one point would be invisible, so a single value is drawn as a circle.
  EXPECT_TRUE(Has(Slurp(dot_out), "<circle "));  // a lone value is seen

  const std::string pair_out = Path("pairs.svg");
  ASSERT_EQ(Kvr({"plot", path, "5", "-o", pair_out}).exit_status, 0);
  const std::string pair_svg = Slurp(pair_out);
  EXPECT_TRUE(Has(pair_svg, ">first word</text>"));
  EXPECT_TRUE(Has(pair_svg, ">second word</text>"));
  EXPECT_TRUE(Has(pair_svg, ">-7</text>"));
  EXPECT_FALSE(Has(pair_svg, ">phase (°)</text>"));

  const std::string out = Path("two.svg");
  // A record number and a pair of coordinates may be mixed: 1 is the first record and 2X+ 1X+
  // together name the second. Four values each make the 8 in the message.
  const Outcome run = Kvr({"plot", path, "1", "2X+", "1X+", "-o", out});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "wrote " + out + " (8 values of records 1 and 2)\n");
  const std::string svg = Slurp(out);
  EXPECT_TRUE(WellFormed(svg, "xml"));
  EXPECT_TRUE(Has(svg, ">" + path + " | records 1 and 2</text>"));
  EXPECT_TRUE(Has(svg, "<g class=\"legend\">"));
  EXPECT_TRUE(Has(svg, ">1: 1X+ 1X+  run 1</text>"));
  EXPECT_TRUE(Has(svg, ">2: 2X+ 1X+  run 2</text>"));
  EXPECT_TRUE(Has(svg, ">time (s)</text>"));
  EXPECT_TRUE(Has(svg, ">acceleration (m/s²)</text>"));
  EXPECT_TRUE(Has(svg, ">-2</text>"));  // a linear axis
  EXPECT_FALSE(Has(svg, ">phase (°)</text>"));

  struct Refusal {
    std::vector<std::string> args;
    int exit_status;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{"1", "--part", "phase"}, 1,
       "kvr: --part phase: record 1 holds real values, which have no phase; "
       "--part re or magnitude, or none, plots them\n"},
      {{"1", "--part", "im"}, 1, "kvr: --part im: record 1 holds real values"},
      {{"1", "3"}, 1,
       "kvr: records 1 and 3 cannot share one plot: their abscissas are time (s) "
       "and frequency (Hz)\n"},
      {{"1", "--part", "sideways"}, 2, "kvr: --part: sideways not in"},
  };
  for (const Refusal& f : refusals) {
    SCOPED_TRACE(f.message);
    std::vector<std::string> args = {"plot", path};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const Outcome refused = Kvr(args);
    EXPECT_EQ(refused.exit_status, f.exit_status);
    EXPECT_TRUE(Has(refused.err, f.message));
  }
  // The plots that succeeded above were written with -o. A picture under this default name could
  // come only from one of the refused commands.
  EXPECT_NE(access(Path("time.afu-1.svg").c_str(), F_OK), 0);  // nothing written
}

// The plots as a browser reads them: headless Chromium parses each SVG
// without an error and finds its lines.  Skipped where Chromium is not
// An FRF and its coherence share the x axis: the FRF's Bode panels above,
// the coherence in its own panel below, each group with its legend and
// each record in its own colour.
TEST_F(KvrToolTest, PlotOfAnFrfAndItsCoherence) {
  const std::string path = Path("pair.afu");
  Create(path);
  Rec frf;
  frf.data_type = 5;
  frf.words = {1, 1, 2, 0, 1, -1, 0.5, 0};
  frf.ints = kFrfFields;
  frf.text = "frf";
  WriteRecord(frf);
  Rec coherence;
  // The coherence keeps data type 2, one real word a value, beside the complex FRF. Both records
  // need the frequency axis, code 701 = 18, since records with different abscissas are refused.
  coherence.words = {1, 0.9f, 0.5f, 0.8f};
  coherence.ints = {{51, 6}, {701, 18}};
  coherence.text = "coherence";
  WriteRecord(coherence);
  Close(path);

  // All three forms must show a phase axis and two legends. With --part phase the option applies
  // to the FRF while the real coherence keeps its panel, although a real record plotted alone with
  // that option is refused.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--db"}, {"--part", "phase"}}) {
    const std::string out = Path("pair.svg");
    std::vector<std::string> args = {"plot", path, "1", "2", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = Kvr(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string svg = Slurp(out);
    EXPECT_TRUE(WellFormed(svg, "xml"));
    EXPECT_TRUE(Has(svg, ">frequency (Hz)</text>"));
    EXPECT_TRUE(Has(svg, ">phase (°)</text>"));
    size_t legends = 0;
    for (size_t at = svg.find("class=\"legend\""); at != std::string::npos;
         at = svg.find("class=\"legend\"", at + 1)) {
      ++legends;
    }
    EXPECT_EQ(legends, 2u);
    EXPECT_TRUE(Has(svg, ">1: 1X+ 1X+  frf</text>"));
    EXPECT_TRUE(Has(svg, ">2: 1X+ 1X+  coherence</text>"));
    EXPECT_TRUE(Has(svg, "stroke=\"#1f5fa8\""));  // the FRF's colour
    EXPECT_TRUE(Has(svg, "stroke=\"#d95f02\""));  // the coherence's
  }
}

// installed (apt-get install chromium).
TEST_F(KvrToolTest, PlotsRenderInChromium) {
#ifdef _WIN32
  GTEST_SKIP() << "the pictures are held against Chromium by the Linux build";
#endif
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << "no " << chromium;
  const std::string path = Path("browser.afu");
  Create(path);
  for (int i = 1; i <= 2; ++i) {
    Rec r;
    r.data_type = 5;
    r.values = 3;
    r.words = {3, 4, 0, float(10 * i), -60, 80};
    r.ints = kFrfFields;
    r.node1 = i;
    // A Latin-1 byte together with markup characters: the browser rejects the picture if the byte
    // is not turned into UTF-8 or the markup is not escaped.
    r.text = "m/s\xb2 & <more>";
    WriteRecord(r);
  }
  Rec t;
  t.ints = {{51, 1}, {751, 12}};
  WriteRecord(t);
  Close(path);
  const std::vector<std::vector<std::string>> plots = {
      {"1"}, {"1", "2", "--db"}, {"3"}, {"2", "--part", "phase"}};
  for (const std::vector<std::string>& recs : plots) {
    const std::string svg = Path("browser.svg");
    std::vector<std::string> args = {"plot", path, "-o", svg};
    args.insert(args.end(), recs.begin(), recs.end());
    ASSERT_EQ(Kvr(args).exit_status, 0);
    // --dump-dom prints the document as the browser has parsed it. Chromium puts a parsererror
    // element into a document with broken XML, so its absence shows a clean parse. The profile
    // directory of the test keeps the run apart from the user's own profile.
    const Outcome dom = Run(chromium, {"--headless=new", "--no-sandbox", "--disable-gpu",
                                       "--user-data-dir=" + Path("chromium-profile"),
                                       "--dump-dom", "file://" + svg});
    SCOPED_TRACE(recs[0] + (recs.size() > 1 ? " " + recs[1] : ""));
    EXPECT_EQ(dom.exit_status, 0) << dom.err;
    EXPECT_FALSE(Has(dom.out, "parsererror"));
    EXPECT_TRUE(Has(dom.out, "<polyline"));
    EXPECT_TRUE(Has(dom.out, "</svg>"));
  }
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
  // The same node and direction as before, now in upper case. The records must end up under one
  // key, which the loop below checks by their versions 1 to 3.
  const Outcome more = Kvr({"gen", path, "--signal", "square", "--dt", "0.001", "--f0",
                        "10", "--f1", "100", "--count", "300", "--node", "7",
                        "--dir", "Y+", "--complex"});
  ASSERT_EQ(more.exit_status, 0) << more.err;
  EXPECT_EQ(more.out, "extended " + path + ": wrote record 3 (300 values each)\n");

  // The file as the library reads it.
  int ft = 1, u = kUnit, st = 99;
  kvropn(&ft, &u, path.c_str(), &st);
  // -5 is the status of opening a file that exists already, so here it is the success.
  ASSERT_EQ(st, -5);
  int codes[] = {4056}, count = 0, n = 1;
  kvrrfi(&n, codes, &u, &count, &st);
  EXPECT_EQ(count, 3);
  float* expected = nullptr;
  int kind = 1, layout = 2, method = 1, samples = 300;
  float dt = 0.001f, band[2] = {10, 100};
  // Computes the reference signal in this process with the same step, length and band that the
  // first gen was given. The library hands out the array, and host_free below gives it back.
  crtrig(&kind, &layout, &method, &dt, &samples, band, &expected, &st);
  ASSERT_EQ(st, 0);
  for (int number = 1; number <= 3; ++number) {
    int lookup = 1, rn = number, key[5], loc[2];
    // Lookup 1 searches by record number. It fills the key, with the node first, the direction
    // next and the version last, and gives in loc[0] the first block that the two read calls need.
    kvrloc(&ft, &u, &lookup, &rn, key, loc, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(key[0], 7);
    // The direction is stored as characters inside an integer word. Comparing bytes avoids any
    // dependence on the byte order.
    EXPECT_EQ(std::memcmp(&key[1], "Y+", 2), 0);
    EXPECT_EQ(key[4], number);  // same coordinates: the next version
    int h[128], t[128];
    kvrfuh(&u, &loc[0], h, t, &st);
    // Header words count from 0 here and from 1 in SetFileWord, so h[13], the number of values, is
    // word 14 there, and h[97], the step, is word 98.
    EXPECT_EQ(h[11], number == 3 ? 5 : 2);  // data type
    EXPECT_EQ(h[12], 1);                    // spacing code
    EXPECT_EQ(h[13], 300);
    float step;
    // The header is an array of int, and a real field holds the bits of a float. Copying the bytes
    // gets the value; a conversion would turn the bit pattern into a number.
    std::memcpy(&step, &h[97], 4);
    EXPECT_EQ(step, 0.001f);
    // Record 3 is a complex square signal, so only the first two records are held against the
    // sine. The comparison is by bytes: not even the last bit may differ.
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

// Texts from the command line are UTF-8; the file holds them in Latin-1,
// as every other writer stores them, and refuses what Latin-1 cannot hold.
TEST_F(KvrToolTest, GenStoresTextsInLatin1AndRefusesOthers) {
  const std::string path = Path("texts.afu");
  const std::vector<std::string> gen = {"gen", path, "--signal", "sine", "--dt", "0.01",
                                        "--f0", "1", "--f1", "2", "--count", "10"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = gen;
    args.insert(args.end(), more.begin(), more.end());
    return Kvr(args);
  };
  // The literals are split because a hex escape takes every hex digit that follows. Unsplit, the 2
  // after \xb1 and the f after \xbc would be read as part of the escape.
  const Outcome ok = with({"--text", "\xc3\x96l \xc2\xb1" "2 g", "--title", "Pr\xc3\xbc" "fstand"});
  ASSERT_EQ(ok.exit_status, 0) << ok.err;
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  const std::string raw(bytes.begin(), bytes.end());
  EXPECT_NE(raw.find("\xd6l \xb1" "2 g"), std::string::npos);
  EXPECT_NE(raw.find("Pr\xfc" "fstand"), std::string::npos);
  // Finding the Latin-1 bytes is not enough: the UTF-8 form of the same letter must not be in the
  // file as well.
  EXPECT_EQ(raw.find("\xc3\x96"), std::string::npos);
  struct Refused {
    std::vector<std::string> more;
    std::string message;
  };
  for (const Refused& r : std::vector<Refused>{
           {{"--text", "\xce\xa9 sensor"}, "kvr: --text: a character of '\xce\xa9 sensor' "
                                            "cannot be stored: the file holds Latin-1 "
                                            "characters only"},
           {{"--title", std::string(81, 'x')},
            "kvr: --title: the text holds at most 80 characters, not 81"}}) {
    const Outcome refused = with(r.more);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_TRUE(Has(refused.err, r.message)) << refused.err;
  }
  // Both refused calls named the existing file. Equal bytes show that the texts are checked before
  // anything is written.
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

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
    // The damage is done directly in the finished file. SetFileWord takes a block, a word and a
    // value, all counted from 1. A directory entry has 8 words, so word 8 + 2 of block 3 is the
    // second word of entry 2, its first block. Word 128 of a directory block links to the next
    // one.
    std::function<void(const std::string& path)> edit;
    const char* report;
  };
  // The last word of the first directory block gives the place of the second. Records 1 to 15 fill
  // blocks 4 to 48, so it is block 49. The probe has the same 20 records as the files damaged
  // below, and the number holds for all of them.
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
      {"a header field that breaks its rule",
       [](const std::string& p) { SetFileWord(p, 7, 5, 99); },
       "record 2 (entry 2 of directory block 3): its header breaks a field rule: "
       "the function kind must be a code from 0 to 36 (field 51 is 99)"},
      {"evenly spaced values without a step",
       [](const std::string& p) { SetFileWord(p, 10, 98, 0); },
       "record 3 (entry 3 of directory block 3): its header breaks a field rule: "
       "evenly spaced values need a step greater than 0 (field 1002 is 0)"},
      {"a used entry after an unused one",
       [=](const std::string& p) {
         // The second directory block holds records 16 to 20 in its entries 1 to 5. Entry 6 stays
         // unused, so filling entry 7 leaves a gap before a used entry. Its first word is 8 * 6 +
         // 1 = 49.
         SetFileWord(p, second, 8 * 6 + 1, 99);  // entry 7 of the last block
         SetFileWord(p, second, 8 * 6 + 2, 4);
         SetFileWord(p, second, 8 * 6 + 3, 1);
       },
       "record 99 (entry 7 of directory block "},
      {"entries of one number",
       [](const std::string& p) {
         // The first words of entry 9 (word 65) and entry 4 (word 25) both become 2. The report
         // must name entry 4 first, in the order of the directory and not of the edits.
         SetFileWord(p, 3, 8 * 8 + 1, 2);  // entry 9, then entry 4
         SetFileWord(p, 3, 8 * 3 + 1, 2);
       },
       "record 2 (entry 4 of directory block 3) has the number of the entry 2 of "
       "directory block 3\n"
       "PATH: record 2 (entry 9 of directory block 3) has the number of the entry 2 "
       "of directory block 3\n"},
      {"blocks that a cut-off write left past the last block",
       [](const std::string& p) {
         std::vector<uint8_t> bytes = kvr::test::ReadFileBytes(p);
         // Three whole blocks are added, so the length is still a multiple of 512. Only the
         // header, which knows nothing of them, can show that they do not belong to the file.
         bytes.resize(bytes.size() + 3 * 512, 7);
         kvr::test::WriteFileBytes(p, bytes);
       },
       "lie past the header's last block in use"},
  };
  for (size_t i = 0; i < damages.size(); ++i) {
    const Damage& d = damages[i];
    SCOPED_TRACE(d.name);
    // A fresh file for each case, so that one damage cannot hide or change the report of another.
    const std::string path = FileOf(20, "damaged" + std::to_string(i) + ".afu");
    d.edit(path);
    const Outcome r = Kvr({"check", path});
    EXPECT_EQ(r.exit_status, 1);
    std::string report = d.report;
    // A report of two lines repeats the file's path, which is known only here. PATH in the
    // expected text stands for it.
    for (size_t at; (at = report.find("PATH")) != std::string::npos;) report.replace(at, 4, path);
    EXPECT_TRUE(Has(r.out, report)) << r.out;
    EXPECT_TRUE(Has(r.out, "found\n"));
  }
}

// ---------------------------------------------------------------------------
// rm and compact

// The header pair and the value words of every record, as the library
// reads them, by record number.  Values are kept as their bit patterns, so
// that a NaN equals itself and a negative zero differs from zero.
struct StoredRecord {
  // The five key words are compared along with the header, so a copy that changed a version would
  // not be equal even if the values are.
  std::vector<int> key;
  std::vector<int> header;
  std::vector<uint32_t> values;
  bool operator==(const StoredRecord&) const = default;
};

// Reads through the library and not through kvr, so that the check of a copy does not depend on
// the tool that made it. It opens and closes the file itself, and returns an empty map if the file
// does not open.
std::map<int, StoredRecord> ReadAll(const std::string& path) {
  std::map<int, StoredRecord> out;
  int ft = 1, u = kUnit, st = 99;
  kvropo(&ft, &u, path.c_str(), &st);
  EXPECT_EQ(st, 0) << path;
  if (st != 0) return out;
  // Room for 100 rows of 8 words. The call is given no size, so a file read here must not hold
  // more records. The largest one below has 14.
  std::vector<int> list(8 * 100);
  int range[2] = {0, 0}, count = 0, words = 0;
  kvrdir(&ft, &u, range, &count, &words, list.data(), &st);
  EXPECT_EQ(st, 0);
  for (int i = 0; i < count; ++i) {
    // Each row starts with the record number and its first block, and ends with the five words of
    // the key.
    const int* row = &list[size_t(i) * 8];
    StoredRecord r;
    r.key.assign(row + 3, row + 8);
    int h[128], t[128], first = row[1];
    kvrfuh(&u, &first, h, t, &st);
    EXPECT_EQ(st, 0);
    r.header.assign(h, h + 128);
    r.header.insert(r.header.end(), t, t + 128);
    // Two words a value for complex data and one for anything else. This fits evenly spaced
    // records, as the tests here write them; stored abscissas would need more room.
    std::vector<float> values(size_t(h[13]) * (h[11] == 5 ? 2 : 1));
    int all[2] = {0, 0};
    kvrfuv(&u, &first, all, values.data(), &st);
    EXPECT_EQ(st, 0);
    r.values.resize(values.size());
    // Only bytes are moved, so the bits of a NaN cannot change on their way into the integer
    // array.
    std::memcpy(r.values.data(), values.data(), values.size() * sizeof(float));
    out[row[0]] = r;
  }
  int unit = kUnit;
  kvrclo(&unit, path.c_str(), &st);
  return out;
}

// Records deleted through kvr leave holes that check counts; the compacted
// copy holds every remaining record unchanged word for word (set and
// measurement numbers and dates included) in fewer blocks, keeps the
// file's texts and protection, and checks sound.
TEST_F(KvrToolTest, RemoveThenCompactKeepsEveryRecordAsItWas) {
  const std::string path = Path("rm.afu");
  Create(path);
  int u = kUnit, st = 99, code = 4001;
  kvrstc(&code, &u, "before compacting", 17, &st);
  code = 4002;
  kvrstc(&code, &u, "a long text of the file", 23, &st);
  for (int i = 1; i <= 6; ++i) {
    Rec r;
    r.node1 = 20 + i % 2;  // versions 1 to 3 of two coordinates
    r.dir1 = "Z-";
    // Records 3 and 6 become complex and use all 8 words. The others are real and take the first
    // 4.
    r.data_type = i % 3 == 0 ? 5 : 2;
    r.words = {float(i), 2, 3, 4, 5, 6, 7, 8};
    r.values = 4;
    r.ints = {{5, 40 + i}, {6, 7 * i}};  // set and measurement numbers
    r.text = "record " + std::to_string(i);
    WriteRecord(r);
  }
  Close(path);
  int n = 1, protect = 4051, one = 1;
  ASSERT_EQ(test::OpenKvrFile(kUnit, path), -5);
  // Protected now, so that the rm below is refused; cleared after that, since the real deletions
  // need a writable file; and set again before compact, to show that the copy takes the flag over.
  kvrsti(&n, &protect, &u, &one, &st);
  ASSERT_EQ(test::CloseKvrFile(kUnit, path), 0);
  const Outcome refused = Kvr({"rm", path, "2"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(Has(refused.err, "kvr: cannot change " + path +
                                   ": the file is protected against writing (status -22)"));
  int zero = 0;
  ASSERT_EQ(test::OpenKvrFile(kUnit, path), -5);
  kvrsti(&n, &protect, &u, &zero, &st);
  ASSERT_EQ(test::CloseKvrFile(kUnit, path), 0);

  const std::vector<uint8_t> untouched = ReadFileBytes(path);
  // Record 2 exists and 8 does not. The names are all resolved before the first deletion, so one
  // wrong name leaves the file as it was.
  const Outcome typo = Kvr({"rm", path, "2", "8"});
  EXPECT_EQ(typo.exit_status, 1);
  EXPECT_EQ(typo.err, "kvr: no record 8 in " + path + " (status -6)\n");
  EXPECT_EQ(ReadFileBytes(path), untouched);  // none deleted

  // One command with both ways to name a record. Odd i gives node 21, so version 2 of 21Z- 1X+ is
  // record 3, the second of the records 1, 3 and 5.
  const Outcome rm = Kvr({"rm", path, "2", "21z-", "1X+", "v2"});
  EXPECT_EQ(rm.exit_status, 0) << rm.err;
  EXPECT_EQ(rm.out, "deleted record 2 (20Z- 1X+ version 1) from " + path +
                        "\ndeleted record 3 (21Z- 1X+ version 2) from " + path + "\n");
  EXPECT_EQ(Kvr({"check", path}).out,
            path + ": sound (4 records in use, 2 deleted, 1 directory block)\n");
  ASSERT_EQ(test::OpenKvrFile(kUnit, path), -5);
  kvrsti(&n, &protect, &u, &one, &st);
  ASSERT_EQ(test::CloseKvrFile(kUnit, path), 0);

  const std::string copy = Path("compact.afu");
  const Outcome c = Kvr({"compact", path, copy});
  ASSERT_EQ(c.exit_status, 0) << c.err;
  // Blocks 1 to 3 hold the header and the directory, and each record takes 3 more: 3 + 6 * 3 = 21
  // before, where deleted records still occupy their blocks, and 3 + 4 * 3 = 15 in the copy.
  EXPECT_EQ(c.out, "wrote " + copy + ": 4 records in 15 blocks (" + path +
                       " had 21 blocks)\n");
  EXPECT_EQ(Kvr({"check", copy}).out,
            copy + ": sound (4 records in use, 0 deleted, 1 directory block)\n");
  const std::map<int, StoredRecord> before = ReadAll(path), after = ReadAll(copy);
  EXPECT_EQ(before.size(), 4u);
  // The maps are keyed by record number, so equality also means that the records keep their
  // numbers 1, 4, 5 and 6 and are not counted anew.
  EXPECT_TRUE(before == after);
  const std::string info = Kvr({"info", copy}).out;
  EXPECT_TRUE(Has(info, "title             before compacting\n"));
  EXPECT_TRUE(Has(info, "long text         a long text of the file\n"));
  EXPECT_TRUE(Has(info, "protection        protected against writing\n"));

  const std::vector<uint8_t> kept = ReadFileBytes(copy);
  const Outcome again = Kvr({"compact", path, copy});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.err, "kvr: " + copy + " exists already; give the name of a new file\n");
  EXPECT_EQ(ReadFileBytes(copy), kept);
}

// Values that are no ordinary numbers (NaNs with payloads, quiet and
// signalling, of either sign; infinities; negative zero) are copied as the
// words they are, in real and in complex records.
TEST_F(KvrToolTest, CompactCopiesEveryValueWordAsItIs) {
  const uint32_t kWords[] = {0x7fc00001u, 0x7f800001u, 0xffc00000u, 0x7fffffffu,
                             0x7f800000u, 0xff800000u, 0x80000000u};
  const std::string path = Path("nan.afu");
  Create(path);
  for (uint32_t word : kWords) {
    for (int data_type : {2, 5}) {
      Rec r;
      r.data_type = data_type;
      r.words.assign(data_type == 5 ? 8 : 4, 1.5f);
      // The bits go in through memcpy, because no float literal can express these patterns. Word 1
      // is the second value of a real record and the imaginary part of the first value of a
      // complex one.
      std::memcpy(&r.words[1], &word, sizeof word);
      WriteRecord(r);
    }
  }
  Close(path);
  const std::string copy = Path("nan-copy.afu");
  const Outcome c = Kvr({"compact", path, copy});
  ASSERT_EQ(c.exit_status, 0) << c.err;
  const std::map<int, StoredRecord> before = ReadAll(path), after = ReadAll(copy);
  ASSERT_EQ(before.size(), 2 * std::size(kWords));
  for (const auto& [number, record] : before) {
    // Each pattern was written twice, real and then complex, so records 1 and 2 hold pattern 0,
    // and 13 and 14 hold pattern 6. This also shows that the source holds the patterns; without it
    // a change made while writing would go unnoticed.
    EXPECT_EQ(record.values[1], kWords[(number - 1) / 2]) << "record " << number;
    ASSERT_EQ(after.count(number), 1u) << "record " << number;
    EXPECT_EQ(after.at(number).values, record.values) << "record " << number;
  }
}

// A record the writer refuses ends the copy with the rule it breaks, and
// leaves no half-written file behind.
TEST_F(KvrToolTest, CompactThatFailsLeavesNoFile) {
  const std::string path = FileOf(3);
  // Block 7 is the header of record 2, and its word 5 is field 51. Damage in the second record and
  // not in the first lets the copy get under way before it fails.
  SetFileWord(path, 7, 5, 99);  // record 2: function kind 99
  const std::string copy = Path("copy.afu");
  const Outcome c = Kvr({"compact", path, copy});
  EXPECT_EQ(c.exit_status, 1);
  EXPECT_EQ(c.err, "kvr: cannot write record 2 to " + copy +
                       ": the function kind must be a code from 0 to 36 (status -10051)\n");
  EXPECT_NE(access(copy.c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------
// Errors: a sentence on stderr with the status, a non-zero exit status, and
// no crash on a damaged file.

TEST_F(KvrToolTest, ErrorsAreSentencesOnStderr) {
  const std::string good = FileOf(2);
  const std::string looped = FileOf(2, "looped.afu");
  // The first directory block links to itself, the shortest possible loop. ls must stop with a
  // message instead of following it for ever.
  SetFileWord(looped, 3, 128, 3);
  const std::string big = FileOf(2, "bigcount.afu");
  // Word 14 of the header in block 7 is the number of values of record 2. The record has three
  // blocks, far too few for 100000 values.
  SetFileWord(big, 7, 14, 100000);
  // A negative count must not size an array before the values are read.
  const std::string negative = FileOf(2, "negcount.afu");
  SetFileWord(negative, 7, 14, -1);
  const std::string zeros = Path("zeros.afu");
  // Four blocks of zeros: long enough to pass the check of the length, so the refusal comes from
  // the missing file header. The file of 100 bytes below is refused for its length.
  test::WriteFileBytes(zeros, std::vector<uint8_t>(2048, 0));
  const std::string history = Path("h.ahi");
  Create(history, 3);
  Close(history);
  const std::string missing = Path("missing.afu");
  const std::string short_file = Path("short.afu");
  test::WriteFileBytes(short_file, std::vector<uint8_t>(100, 0));
  // Cut after its first record: the header counts blocks 1 to 9.
  const std::string cut = FileOf(2, "cut.afu");
  // Six blocks keep the header, the directory and record 1 in blocks 4 to 6. Record 2, in blocks 7
  // to 9, is gone, though the directory still lists it.
  std::filesystem::resize_file(cut, 6 * 512);
  // Cut inside the directory: two directory blocks, three blocks left.
  const std::string cut_directory = FileOf(20, "cutdir.afu");
  // Only block 3 of the directory is left. Its link leads to block 49, past the new end, and all
  // records are gone.
  std::filesystem::resize_file(cut_directory, 3 * 512);
  // The names in the order kvr prints them. A new command has to be added here and in the counts
  // of the help test.
  const std::string commands =
      "info, ls, find, show, cat, plot, gen, check, rm, compact, import-uff, export-uff, salvage" +
      std::string(kViewBuilt ? ", view" : "");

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
      {{"plot", negative, "2", "-o", Path("neg.svg")}, 1,
       "record 2 in " + negative + " is damaged: its header counts -1 values"},
      {{"compact", negative, Path("neg-copy.afu")}, 1,
       "record 2 in " + negative + " is damaged: its header counts -1 values"},
      {{"plot", big, "2", "-o", Path("big.svg")}, 1, "record 2 in " + big + " is damaged"},
      {{"cat", good, "1", "--range", "3-9"}, 1,
       "kvr: values 3 to 9 are outside record 1's values 1 to 4\n"},
      {{"ls", good, "--range", "5-3"}, 2, "--range 5-3"},
      {{"cat", good, "1", "--range", "1-2147483648"}, 2,
       "kvr: --range 1-2147483648: give A-B with 1 <= A <= B <= 2147483647\n"},
      {{"gen", Path("n.afu"), "--signal", "sine", "--dt", "0.01", "--f0", "1", "--f1",
        "51", "--count", "10"},
       1, "Nyquist frequency 1/(2 dt) = 50"},
      {{"gen", Path("n.afu"), "--signal", "sine", "--dt", "0.01", "--f0", "1", "--f1",
        "5", "--count", "10", "--dir", "5"},
       2, "kvr: --dir 5: not a direction"},
      {{"frobnicate"}, 2,
       "kvr: frobnicate is not a kvr command; the commands are " + commands + "\n"},
      {{}, 2, "kvr: give a command, one of " + commands + "; kvr --help describes them\n"},
      {{"show", good, "0"}, 2, "kvr: REC 0: record numbers start at 1\n"},
      {{"cat", good, "-1"}, 2,
       "kvr: REC -1: a record number is not negative; record numbers start at 1\n"},
      {{"plot", good, "abc"}, 2,
       "kvr: REC abc: not a record number nor a coordinate such as 17Y+\n"},
      {{"rm", good, "99999999999"}, 2,
       "kvr: REC 99999999999: a record number is at most 2147483647\n"},
      {{"show", good, "11X+"}, 2,
       "kvr: REC 11X+: a coordinate names a record together with a second one, "
       "such as 17Y+ 1Z+\n"},
      {{"show", good, "11X+", "1X+", "v-1"}, 2,
       "kvr: REC v-1: a version is v followed by a whole number, such as v2\n"},
      {{"ls", good + "/inner.afu"}, 1,
       "kvr: cannot open " + good + "/inner.afu: not a directory\n"},
      {{"gen", good + "/inner.afu", "--signal", "sine", "--dt", "0.01", "--f0", "1",
        "--f1", "2", "--count", "10"},
       1, "kvr: cannot create " + good + "/inner.afu: not a directory\n"},
      {{"compact", good, Path("nofolder") + "/c.afu"}, 1,
       "kvr: cannot create " + Path("nofolder") + "/c.afu: there is no folder " +
           Path("nofolder") + "\n"},
      {{"salvage", good, Path("nofolder") + "/s.afu"}, 1,
       "kvr: cannot create " + Path("nofolder") + "/s.afu: there is no folder " +
           Path("nofolder") + "\n"},
      {{"find", good, "1X+", "1Z+", "1Z+"}, 2,
       "kvr: COORD: kvr find takes a response and a reference coordinate"},
      {{"ls", good, "--bogus"}, 2,
       "kvr: the following argument was not expected: --bogus; kvr ls --help lists "
       "the arguments\n"},
      {{"gen", Path("n.afu"), "--signal", "sine", "--dt", "0", "--f0", "1", "--f1", "5",
        "--count", "10", "--node", "-3"},
       2,
       "kvr: --dt: 0 is not a number greater than 0; kvr gen --help lists the "
       "arguments\n"},
      {{"gen", Path("n.afu"), "--signal", "sine", "--dt", "0.1", "--f0", "1", "--f1", "2",
        "--count", "10", "--node", "-3"},
       2, "kvr: --node: -3 is not a node number, a whole number from 0 to 2147483647"},
      {{"info", short_file}, 1,
       "kvr: cannot open " + short_file +
           ": not a KVR file: it is shorter than one block (100 bytes)\n"},
      {{"cat", cut, "2"}, 1,
       "kvr: no record 2 among the 1 that " + cut +
           " still holds: the file is truncated at block 6 of 9; kvr salvage "
           "copies them into a sound file\n"},
      {{"check", cut_directory}, 1,
       "kvr: cannot open " + cut_directory +
           ": the file is truncated at block 3 of 64 (status -13)\n"},
      {{"rm", missing, "1"}, 1, "kvr: cannot open " + missing + ": the file does not exist\n"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Windows reports a path through a file as a missing file, not as a
    // path through something that is no folder.
    if (c.message.find("not a directory") != std::string::npos) continue;
#endif
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_TRUE(Has(r.err, c.message));
    EXPECT_NE(r.err, "");
    // Exactly one line, ended by a newline: no traceback, no usage text and no second message may
    // come with the sentence.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Several cases above give gen this path with unusable arguments, such as 51 Hz where a step of
  // 0.01 s allows at most 50. None of them may leave a file behind.
  EXPECT_NE(access(Path("n.afu").c_str(), F_OK), 0);  // refused before creating
  EXPECT_NE(access(missing.c_str(), F_OK), 0);

  // For check the cut is a finding and not an error of the run, so the sentence is on stdout,
  // where it puts its other reports.
  const Outcome cut_check = Kvr({"check", cut});
  EXPECT_EQ(cut_check.exit_status, 1);
  EXPECT_TRUE(Has(cut_check.out, cut + ": the file is truncated at block 6 of 9; kvr "
                                       "salvage copies the records it still holds\n"));
}

// A file cut inside a record near its middle, past which a directory block
// lies: info says that the file is cut; ls, find, show, cat and plot serve
// every record that lies wholly inside it and say once on stderr what is
// lost; a record past the cut is refused as one the file no longer holds;
// rm and compact refuse the file as before.
TEST_F(KvrToolTest, ATruncatedFileServesTheRecordsInsideIt) {
  const std::string path = FileOf(40, "cutchain.afu");
  const Outcome whole = Kvr({"ls", path, "--json"});
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  // Cut 100 bytes into the second block of record 21.
  const size_t at = whole.out.find("\"number\": 21,");
  ASSERT_NE(at, std::string::npos);
  const size_t fb = whole.out.find("\"first_block\": ", at);
  // The key with its quotes, colon and blank is 15 characters long, so the number starts at fb +
  // 15. The search began at record 21, so this is that record's own block.
  const int64_t first = std::stoll(whole.out.substr(fb + 15));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const int64_t blocks = st.st_size / 512;
  // Blocks count from 1, so block number first ends at byte first * 512, and 100 bytes more reach
  // into the next. Records 16 to 30 start at block 50, so record 21 starts at 65 and the message
  // reads block 65 of 125.
  std::filesystem::resize_file(path, uintmax_t(first) * 512 + 100);
  const std::string where = "the file is truncated at block " +
                            std::to_string(first) + " of " + std::to_string(blocks);
  const Outcome info = Kvr({"info", path});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  EXPECT_TRUE(Has(info.out, "damage            " + where + "; kvr salvage copies"));
  EXPECT_TRUE(Has(info.out, "readable          20 records (kvr ls lists them), 20 "
                            "cannot be read\n"));
  EXPECT_TRUE(Has(Kvr({"info", path, "--json"}).out, "\"truncated\": \"" + where + "\"}"));

  // The third directory block, with records 31 to 40, lies past the cut. The 20 lost records are
  // thus the 40 that the file should have less the 20 that are whole, including some whose entries
  // can no longer be read.
  const std::string notice = "kvr: " + path + ": " + where +
                             ": 20 of its records cannot be read; kvr salvage "
                             "copies the 20 it still holds into a sound file\n";
  const Outcome ls = Kvr({"ls", path});
  EXPECT_EQ(ls.exit_status, 1);  // records are lost
  EXPECT_EQ(ls.err, notice);
  EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 1 + 20) << ls.out;
  EXPECT_TRUE(Has(ls.out, "\n 20  "));
  EXPECT_FALSE(Has(ls.out, "\n 21  "));
  // Both forms name record 10, since node 20 is 10 + 10. The exit status is 0 here because the
  // record asked for is complete, while ls, which should show all of them, exits with 1.
  for (const std::vector<std::string>& rec :
       {std::vector<std::string>{"10"}, std::vector<std::string>{"20X+", "1X+"}}) {
    for (const char* command : {"show", "cat"}) {
      std::vector<std::string> args = {command, path};
      args.insert(args.end(), rec.begin(), rec.end());
      const Outcome run = Kvr(args);
      EXPECT_EQ(run.exit_status, 0) << command << " " << rec[0] << ": " << run.err;
      EXPECT_EQ(run.err, notice);
      EXPECT_NE(run.out, "");
    }
  }
  // Record 21 is cut in its middle, and record 40 has lost even its directory entry. 31X+ is
  // record 21 again, now by its coordinates.
  for (const std::vector<std::string>& rec :
       {std::vector<std::string>{"21"}, std::vector<std::string>{"40"},
        std::vector<std::string>{"31X+", "1X+"}}) {
    std::vector<std::string> args = {"show", path};
    args.insert(args.end(), rec.begin(), rec.end());
    const Outcome show = Kvr(args);
    EXPECT_EQ(show.exit_status, 1);
    EXPECT_TRUE(Has(show.err, "among the 20 that " + path + " still holds: " + where))
        << show.err;
  }
  // Record 1 itself is undamaged, but a file that is cut is not changed at all.
  const Outcome rm = Kvr({"rm", path, "1"});
  EXPECT_EQ(rm.exit_status, 1);
  EXPECT_TRUE(Has(rm.err, where)) << rm.err;
  const Outcome compact = Kvr({"compact", path, Path("compacted.afu")});
  EXPECT_EQ(compact.exit_status, 1);
  EXPECT_TRUE(Has(compact.err, where)) << compact.err;
}

// The default picture name lists up to eight records and counts the rest,
// so that a plot of many records gets a name the system accepts.
TEST_F(KvrToolTest, PlotOfManyRecordsNamesAFileTheSystemTakes) {
  const std::string path = FileOf(300, "many.afu");
  std::vector<std::string> args = {"plot", path};
  for (int i = 1; i <= 300; ++i) args.push_back(std::to_string(i));
  const Outcome run = Kvr(args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // All 300 numbers with their hyphens would take 1092 characters, more than the 255 that common
  // file systems allow in a name. Eight are listed and 300 - 8 = 292 are counted.
  EXPECT_TRUE(Has(run.out, "wrote " + path + "-1-2-3-4-5-6-7-8-and-292-more.svg ("));
  EXPECT_TRUE(WellFormed(Slurp(path + "-1-2-3-4-5-6-7-8-and-292-more.svg"), "xml"));
}

TEST_F(KvrToolTest, VersionIsTheLibrarys) {
  const Outcome v = Kvr({"--version"});
  EXPECT_EQ(v.exit_status, 0);
  // The same number that info shows as the writer version of a file made by the library, so both
  // change together.
  EXPECT_EQ(v.out, "kvr 4.0.7\n");
}

// kvr --help lists every command on a line of its own; each command's help
// names the program as kvr, however it was started.
TEST_F(KvrToolTest, HelpListsEachCommandOnOneLine) {
  const Outcome top = Kvr({"--help"});
  EXPECT_EQ(top.exit_status, 0);
  const std::size_t list = top.out.find("Subcommands:\n");
  ASSERT_NE(list, std::string::npos) << top.out;
  std::vector<std::string> names;
  // Skips the heading, which has 13 characters with its newline. The list then lasts as long as
  // the lines start with two blanks, so a description wrapped onto a second line would count as a
  // command and spoil the number below.
  std::size_t at = list + 13;
  while (at < top.out.size() && top.out.compare(at, 2, "  ") == 0) {
    const std::size_t end = top.out.find('\n', at);
    const std::string line = top.out.substr(at, end - at);
    // The name runs from the third character to the next blank.
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_LT(line.size(), 160u) << line;
    EXPECT_NE(line.back(), '.') << line;
    at = end + 1;
  }
  EXPECT_EQ(names.size(), kViewBuilt ? 14u : 13u) << top.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Uses the names just read from the listing, so every command that is listed must also answer
    // to --help.
    const Outcome sub = Kvr({name, "--help"});
    EXPECT_EQ(sub.exit_status, 0);
    EXPECT_TRUE(Has(sub.out, "Usage: kvr " + name + " [OPTIONS]")) << sub.out;
  }
}

}  // namespace
}  // namespace kvr

#endif  // KVR_TOOL_PATH
