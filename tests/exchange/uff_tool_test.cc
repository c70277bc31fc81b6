// kvr import-uff and export-uff: what the user sees and the exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/exchange/uff_builder.h"
#include "tests/support/fixture.h"
#include "tests/support/portable.h"

#ifdef KVR_TOOL_PATH
namespace kvr::test {
namespace {

class UffToolTest : public LibraryTest {
 protected:
  struct Outcome {
    int exit_status = -1;
    std::string out, err;
  };
  Outcome Kvr(const std::string& args) {
    const std::string out = Path("out.txt"), err = Path("err.txt");
    const std::string command = CommandPath(KVR_TOOL_PATH) + " " + args + " >" + out +
                                " 2>" + err + " <" + NullDevice();
    const int rc = std::system(command.c_str());
    Outcome r;
    r.exit_status = ExitStatusOf(rc);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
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
  std::ofstream(Path("a.uff"), std::ios::binary)
      << BuildUff(UffLayout{}, {1, 2, 3}) + BuildUff(bad, {4});
  std::ofstream(Path("b.uff"), std::ios::binary) << BuildUff(UffLayout{}, {5});
  Outcome r = Kvr("import-uff " + Path("a.uff") + " " + Path("b.uff") + " " + Path("k.afu"));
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

  r = Kvr("export-uff " + Path("k.afu") + " " + Path("x.uff") + " --records 2-1");
  EXPECT_EQ(r.exit_status, 2);
  r = Kvr("export-uff " + Path("k.afu") + " " + Path("x.uff") + " --binary --single");
  EXPECT_EQ(r.exit_status, 2);
  r = Kvr("import-uff " + Path("k.afu"));
  EXPECT_EQ(r.exit_status, 2);
  r = Kvr("export-uff " + Path("none.afu") + " " + Path("x.uff"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kvr::test
#endif
