// The shared library exports exactly the names that the public headers
// declare, nothing of the host layer, and holds no test support at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tests/support/portable.h"
#endif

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

#ifdef _WIN32
// The names in the export table of the DLL, loaded for the purpose.
std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  HMODULE dll =
      LoadLibraryA(kvr::test::CommandPath(KVR_SHARED_LIBRARY).c_str());
  if (dll == nullptr) return names;
  const auto* base = reinterpret_cast<const unsigned char*>(dll);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& table =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (table.Size != 0) {
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + table.VirtualAddress);
    const auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      names.insert(reinterpret_cast<const char*>(base + name_rvas[i]));
    }
  }
  FreeLibrary(dll);
  return names;
}

std::vector<std::string> NmLines(const std::string&) { return {}; }
#else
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
#endif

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
#ifdef _WIN32
  GTEST_SKIP() << "nm does not run on Windows; the Windows CI step looks "
                  "through the DLL's symbols on the build machine";
#endif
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
