// kvr import-uff and export-uff: what the user sees and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/exchange/uff_builder.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

#ifdef KVR_TOOL_PATH
namespace kvr::test {
namespace {

// Runs the kvr program through the shell and checks its exit status, its two output streams and
// the files it writes. The fixture's Path places the inputs, results and captured streams.
class UffToolTest : public LibraryTest {
 protected:
  // The status stays -1 until a run fills it in.
  struct Outcome {
    int exit_status = -1;
    std::string out, err;
  };
  // The text of args reaches the shell unquoted, so a path in it must hold no spaces or other
  // characters that the shell treats specially. Each call overwrites out.txt and err.txt; the
  // Outcome holds copies, so earlier results outlive later runs.
  Outcome Kvr(const std::string& args) {
    const std::string out = Path("out.txt"), err = Path("err.txt");
    // With the null device as standard input, a command that reads input meets end of file instead
    // of waiting at a terminal.
    const std::string command = CommandPath(KVR_TOOL_PATH) + " " + args + " >" + out +
                                " 2>" + err + " <" + NullDevice();
    const int rc = std::system(command.c_str());
    Outcome r;
    // What std::system returns depends on the platform (on POSIX it is a wait status, not the exit
    // code), so it is translated before any comparison.
    r.exit_status = ExitStatusOf(rc);
    // kvr's lines end as the system's text lines do.
    r.out = AsText(Slurp(out));
    r.err = AsText(Slurp(err));
    return r;
  }
  static std::string AsText(std::string s) {
#ifdef _WIN32
    // Erasing the \r leaves at on the \n, where the next search resumes: "a\r\nb" becomes "a\nb"
    // with at still 1. A lone \r stays.
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) {
      s.erase(at, 1);
    }
#endif
    return s;
  }
  // Binary mode keeps every byte, which the byte-for-byte comparisons rely on. A file that cannot
  // be opened reads as an empty string.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(UffToolTest, ImportReportsRefusalsAndExportRoundTrips) {
  UffLayout bad;
  bad.response_node = -3;
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before kvr opens it. One good set here and one in b.uff give the 2 imported; the set with node
  // -3 is the 1 refused.
  std::ofstream(Path("a.uff"), std::ios::binary)
      << BuildUff(UffLayout{}, {1, 2, 3}) + BuildUff(bad, {4});
  std::ofstream(Path("b.uff"), std::ios::binary) << BuildUff(UffLayout{}, {5});
  Outcome r = Kvr("import-uff " + Path("a.uff") + " " + Path("b.uff") + " " + Path("k.afu"));
  // A single refusal makes the status 1 even though the other data sets were imported; k.afu is
  // still written and is exported next.
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.out.find("2 data sets imported, 1 refused"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("data set 58 no. 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("response node -3 lies outside"), std::string::npos) << r.err;

  r = Kvr("export-uff " + Path("k.afu") + " " + Path("k.uff") + " --binary");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("2 records exported as data sets 58b"), std::string::npos) << r.out;
  r = Kvr("import-uff " + Path("k.uff") + " " + Path("k2.afu"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Status 2 marks a command line that cannot be carried out as written: a reversed range,
  // --single with --binary, or an import with only one path. Status 1 is for a well-formed command
  // that fails, as with the missing files below.
  r = Kvr("export-uff " + Path("k.afu") + " " + Path("x.uff") + " --records 2-1");
  EXPECT_EQ(r.exit_status, 2);
  r = Kvr("export-uff " + Path("k.afu") + " " + Path("x.uff") + " --binary --single");
  EXPECT_EQ(r.exit_status, 2);
  r = Kvr("import-uff " + Path("k.afu"));
  EXPECT_EQ(r.exit_status, 2);
  r = Kvr("export-uff " + Path("none.afu") + " " + Path("x.uff"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
  // A missing input: one sentence, and no summary of an output never made.
  r = Kvr("import-uff " + Path("none.uff") + " " + Path("n.afu"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
}

// The units a file states are what its values are in: kvr shows them, not
// the SI units of the quantity codes, in every view; a data set that
// states none shows the SI units.
TEST_F(UffToolTest, UnitsTheFileStatesAreShownInPlaceOfTheSiUnits) {
  // Must match BuildUff's record 9 to the last space: otherwise find returns npos and replace
  // throws.
  const std::string ordinate =
      "        12    1    0    0 Acceleration         m/s^2               \n";
  std::string stated = BuildUff(UffLayout{}, {1, 2, 3});
  stated.replace(stated.find(ordinate), ordinate.size(),
                 "        12    0    0    0 acc (g)              g                   \n");
  std::string unstated = BuildUff(UffLayout{}, {4, 5});
  // Each label fills 20 characters, as does the padded NONE, so the replacement shifts no column.
  for (const char* units : {"Hz                  ", "m/s^2               ",
                            "N                   "}) {
    const size_t at = unstated.find(units);
    unstated.replace(at, std::strlen(units), "NONE                ");
  }
  // The set with stated units comes first, so it is record 1, the one that show and plot are given
  // below.
  std::ofstream(Path("g.uff"), std::ios::binary) << stated + unstated;
  ASSERT_EQ(Kvr("import-uff " + Path("g.uff") + " " + Path("g.afu")).exit_status, 0);
  const Outcome ls = Kvr("ls " + Path("g.afu"));
  EXPECT_NE(ls.out.find("frequency (Hz)  acceleration / excitation force (g/N)"),
            std::string::npos) << ls.out;
  // The escapes are the UTF-8 bytes of the superscript two and the middle dot.
  EXPECT_NE(ls.out.find("frequency (Hz)  acceleration / excitation force (m/s\xc2\xb2/(N\xc2\xb7m))"),
            std::string::npos) << ls.out;
  const Outcome show = Kvr("show " + Path("g.afu") + " 1");
  EXPECT_NE(show.out.find("acceleration (12), in g\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("excitation force (13), in N\n"), std::string::npos) << show.out;
  ASSERT_EQ(Kvr("plot " + Path("g.afu") + " 1 -o " + Path("g.svg")).exit_status, 0);
  const std::string svg = Slurp(Path("g.svg"));
  EXPECT_NE(svg.find("acceleration / excitation force (g/N)"), std::string::npos);
  EXPECT_EQ(svg.find("m/s\xc2\xb2"), std::string::npos);
}

// What the import does not convert is kept byte for byte in --others, and
// an export --with puts it back around the functions: UFF -> KVR -> UFF
// keeps geometry, qualifiers and shapes, in their places.
TEST_F(UffToolTest, OthersKeptOnImportComeBackAroundTheFunctionsOnExport) {
  // The one \r\n among \n line ends would reveal any normalising of line ends in the copy.
  const std::string nodes = "    -1\n    15\n         1         0         0         0"
                            "  1.0 2.0 3.0\r\n    -1\n";
  const std::string elements = "    -1\n  2412\n         1        11\n    -1\n";
  const std::string q1 = "    -1\n  1858\n         1 first\n    -1\n";
  const std::string q2 = "    -1\n  1858\n         2 second\n    -1\n";
  const std::string shape = "    -1\n    55\nmode 1\n    -1\n";
  std::string binary = "    -1\n  2414b     1     2           1           9     0     0"
                       "           0           0\nresults\n";
  // The 9 bytes announced in the header contain a line that looks like the closing delimiter, so a
  // reader must skip by count rather than search for -1. The explicit length is needed because the
  // literal holds a NUL, at which a plain string conversion would stop.
  binary += std::string("\n    -1\n\0\x01", 9) + "    -1\n";
  // Six sets are not functions: nodes, elements, q1, q2, shape and binary. Each qualifier stands
  // directly before its own function.
  const std::string input = nodes + elements + q1 + BuildUff(UffLayout{}, {1, 2}) + q2 +
                            BuildUff(UffLayout{}, {3}) + shape + binary;
  std::ofstream(Path("in.uff"), std::ios::binary) << input;
  Outcome r = Kvr("import-uff " + Path("in.uff") + " " + Path("k.afu") + " --others " +
                  Path("keep.uff"));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("6 data sets not converted kept as they are"), std::string::npos)
      << r.err;
  EXPECT_EQ(Slurp(Path("keep.uff")), nodes + elements + q1 + q2 + shape + binary);
  r = Kvr("export-uff " + Path("k.afu") + " " + Path("out.uff") + " --with " +
          Path("keep.uff"));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string out = Slurp(Path("out.uff"));
  // 151 and 164 first, then geometry, each qualifier right before its
  // function, then the rest.
  const size_t at_nodes = out.find(nodes), at_elements = out.find(elements);
  const size_t at_q1 = out.find(q1), at_q2 = out.find(q2);
  // The second search starts one past f1, or it would find the first function again.
  const size_t f1 = out.find("    -1\n    58\n"), f2 = out.find("    -1\n    58\n", f1 + 1);
  ASSERT_NE(at_nodes, std::string::npos) << out;
  EXPECT_LT(out.find("   164\n"), at_nodes);
  EXPECT_LT(at_nodes, at_elements);
  // Equality, not mere order: the qualifier's last byte must be followed at once by the function's
  // opening delimiter.
  EXPECT_EQ(at_q1 + q1.size(), f1);
  EXPECT_EQ(at_q2 + q2.size(), f2);
  EXPECT_EQ(out.substr(out.size() - shape.size() - binary.size()), shape + binary);
}

// Units on the command line: converted by default and said so, kept with
// --keep-units, and a file of other units refused into a kept file.
TEST_F(UffToolTest, ImportConvertsOrKeepsTheFilesUnits) {
  // The factors of 1000 make the file's units mm and mN, so 9810 mm/s^2 corresponds to 9.81 m/s^2.
  // The NONE denominator leaves the label as a plain acceleration, without a quotient.
  const std::string mm = BuildUnits164(5, "MM", 1000, 1000) +
                         WithOrdinate(BuildUff(UffLayout{}, {9810}),
                                      "        12    1    0    0 Acceleration         mm/s^2",
                                      "         0    0    0    0 NONE                 NONE");
  std::ofstream(Path("mm.uff"), std::ios::binary) << mm;
  Outcome r = Kvr("import-uff " + Path("mm.uff") + " " + Path("si.afu"));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("converted from MM (mm, mN) to SI: 1 data set"), std::string::npos)
      << r.err;
  EXPECT_NE(Kvr("ls " + Path("si.afu")).out.find("acceleration (m/s\xc2\xb2)"),
            std::string::npos);
  r = Kvr("import-uff --keep-units " + Path("mm.uff") + " " + Path("mm.afu"));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(Kvr("ls " + Path("mm.afu")).out.find("acceleration (mm/s^2)"), std::string::npos);
  std::ofstream(Path("si.uff"), std::ios::binary) << BuildUff(UffLayout{}, {1});
  // Relies on mm.afu from the --keep-units run above, whose records are in mm/s^2; the new set is
  // in m/s^2 over N.
  r = Kvr("import-uff " + Path("si.uff") + " " + Path("mm.afu"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("are not those the records of"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kvr::test
#endif
