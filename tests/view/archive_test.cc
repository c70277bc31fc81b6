// The files kvr view serves: what the paths given expand to, and that a
// request can reach those files alone, by their place in the list.
#include "tools/kvr/view/archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kvr::view {
namespace {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kvr-archive-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    ASSERT_EQ(mkdir(Path("runs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("runs/deeper").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("outside").c_str(), 0755), 0);
    for (const char* f : {"runs/b.afu", "runs/a.afu", "runs/deeper/c.afu",
                          "outside/secret.afu", "runs/notes.txt"}) {
      std::ofstream(Path(f)) << "x";
    }
    Link("a.afu", "runs/same.afu");                  // stays in the folder
    Link("../outside/secret.afu", "runs/out.afu");   // leads out
    Link(Path("outside/secret.afu"), "runs/abs.afu");  // leads out, absolutely
    Link("deeper", "runs/folder-link");              // a folder: not listed
    Link("missing.afu", "runs/dangling.afu");
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
  }

  std::string root_;
};

struct Listed {
  std::string name;
  bool served;
};

std::vector<Listed> ListedOf(const Archive& a) {
  std::vector<Listed> out;
  for (const ArchiveFile& f : a.files()) out.push_back({f.name, f.problem.empty()});
  return out;
}

TEST_F(ArchiveTest, FoldersPatternsAndPathsExpandToTheirFilesWithLinksOutRefused) {
  const Archive a = Archive::Expand({Path("runs"), Path("runs/deeper/*.afu"),
                                     Path("missing.afu"), Path("runs/out.afu")});
  const std::vector<std::pair<std::string, bool>> expected = {
      {"runs/a.afu", true},          {"runs/abs.afu", false},
      {"runs/b.afu", true},          {"runs/dangling.afu", false},
      {"runs/notes.txt", true},      {"runs/out.afu", false},
      {"runs/same.afu", true},       {"runs/deeper/c.afu", true},
      {"missing.afu", false},
      // A path named itself is the user's choice, a link or not.
      {"runs/out.afu", true},
  };
  const std::vector<Listed> got = ListedOf(a);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].name);
    EXPECT_EQ(got[i].name, Path(expected[i].first));
    EXPECT_EQ(got[i].served, expected[i].second);
  }
  EXPECT_EQ(a.files()[5].problem, "a link out of " + Path("runs") + ", which is not served");
}

TEST_F(ArchiveTest, OnlyTheDigitsOfAServedFilesPlaceFindIt) {
  const Archive a = Archive::Expand({Path("runs")});
  std::string why;
  ASSERT_TRUE(a.Find("0", &why));
  EXPECT_EQ(a.Find("0", &why)->name, Path("runs/a.afu"));
  // Paths and their encodings are no identifiers; neither are numbers
  // past the list, signs, or digits that would overflow.
  for (const std::string& id : std::vector<std::string>{"", "../0", "0/../1", "..%2f0", "%30", "/etc/passwd", Path("runs/a.afu"),
        "runs/a.afu", " 0", "0 ", "+0", "-1", "1e0", "0x0", "99", "4294967296",
        "18446744073709551617", std::string("0\0", 2)}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(a.Find(id, &why));
    EXPECT_EQ(why, "no such file is served");
  }
  EXPECT_FALSE(a.Find("1", &why));  // abs.afu leads out
  EXPECT_EQ(why, Path("runs/abs.afu") + ": a link out of " + Path("runs") +
                     ", which is not served");
}

TEST_F(ArchiveTest, AFileSwappedForALinkAfterTheStartIsNotRead) {
  const Archive a = Archive::Expand({Path("runs")});
  std::string why;
  ASSERT_TRUE(a.Find("2", &why));  // b.afu
  ASSERT_EQ(unlink(Path("runs/b.afu").c_str()), 0);
  Link("../outside/secret.afu", "runs/b.afu");
  EXPECT_FALSE(a.Find("2", &why));
  EXPECT_EQ(why, Path("runs/b.afu") + ": the file has moved or become a link since kvr "
                                      "view started");
}

}  // namespace
}  // namespace kvr::view
