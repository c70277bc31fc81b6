// The shared library exports exactly the names that the public headers
// declare, nothing of the host layer, and holds no test support at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> DeclaredNames(const char* header) {
  std::ifstream in(std::string(KVR_SOURCE_DIR) + "/include/" + header);
  std::set<std::string> names;
  const std::regex var(R"(^KVR_API extern .*?([A-Za-z_]\w*)\s*(\[[^\]]*\])?;)");
  const std::regex fn(R"(^KVR_API [^(]*?([A-Za-z_]\w*)\()");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, var) || std::regex_search(line, m, fn)) {
      names.insert(m[1]);
    }
  }
  return names;
}

// The lines nm prints for the shared library with the given options.
std::vector<std::string> NmLines(const std::string& options) {
  std::vector<std::string> lines;
  const std::string cmd = std::string(KVR_NM) + " " + options + " " +
                          KVR_SHARED_LIBRARY + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  return lines;
}

std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  for (const std::string& s : NmLines("-D --defined-only")) {
    const size_t sp = s.rfind(' ');
    if (sp != std::string::npos) names.insert(s.substr(sp + 1));
  }
  return names;
}

TEST(ExportList, ExactlyTheDeclaredNamesAreExported) {
  std::set<std::string> declared = DeclaredNames("kvrlib.h");
  ASSERT_GT(declared.size(), 150u);
  const std::set<std::string> handle_calls = DeclaredNames("kvrh.h");
  ASSERT_TRUE(handle_calls.count("kvrh_quantity_name"));
  declared.insert(handle_calls.begin(), handle_calls.end());
  const std::set<std::string> exported = ExportedNames();
  ASSERT_FALSE(exported.empty()) << "nm found nothing in " << KVR_SHARED_LIBRARY;
  for (const std::string& n : exported) {
    EXPECT_TRUE(declared.count(n)) << "exported but not declared: " << n;
  }
  for (const std::string& n : declared) {
    EXPECT_TRUE(exported.count(n)) << "declared but not exported: " << n;
  }
  for (const char* hidden : {"recfile_open", "recfile_read", "amem_alloc",
                             "sort_index", "scopy", "rt_assign", "host_sprintf",
                             "host_append"}) {
    EXPECT_FALSE(exported.count(hidden)) << hidden;
  }
}

// The test hooks and the failing record file service live in the test
// support library; the shipped library keeps only the seams they use.
// Judged on the whole symbol table, hidden names included.
TEST(ExportList, ShippedLibraryHoldsNoTestSupport) {
  const std::vector<std::string> lines = NmLines("-C --defined-only");
  bool has_internal_names = false;
  for (const std::string& s : lines) {
    if (s.find("kvr::host::SetRecordFiles") != std::string::npos) {
      has_internal_names = true;
    }
  }
  if (!has_internal_names) GTEST_SKIP() << "the library's symbols are stripped";
  for (const char* test_only :
       {"ResetLibraryForTests", "ForceDirectoryScan", "FailAllocation",
        "AllocationCalls", "SetFixedClock", "FaultRecordFiles",
        "ScopedRecordFiles"}) {
    for (const std::string& s : lines) {
      EXPECT_EQ(s.find(test_only), std::string::npos) << s;
    }
  }
}

}  // namespace
