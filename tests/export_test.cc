// The shared library exports exactly the names that the public headers
// declare, and nothing of the host layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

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

std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  const std::string cmd =
      std::string(KVR_NM) + " -D --defined-only " + KVR_SHARED_LIBRARY +
      " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return names;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t sp = s.rfind(' ');
    if (sp != std::string::npos) names.insert(s.substr(sp + 1));
  }
  pclose(p);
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
                             "sort_index", "scopy", "rt_write", "host_sprintf",
                             "host_append"}) {
    EXPECT_FALSE(exported.count(hidden)) << hidden;
  }
}

}  // namespace
