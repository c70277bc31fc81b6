// The library's folders stand in layers, and an include never runs upward:
// a folder includes only its own headers and those of the folders below it.
// format/, the word tables, includes only the public header whose
// constants it names, and serves every layer.  The
// hosts beside the library (the companion libraries and the kvr program)
// include the public headers and their own, nothing else; test support may
// use the whole library, and the library never includes it.  Inside the
// library, C++ calls C++: an exported routine is called by hosts only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first.
const std::vector<std::string> kLayers = {
    "format", "host", "state", "blocks", "measure", "time", "text",
    "directory", "records", "fields", "file", "api"};

// Hosts of the public interface: besides their own folder they include
// the headers of include/ alone.
const std::vector<std::string> kPublicOnly = {"exchange", "salvage",
                                              "tools/kvr", "tools/kvr/view"};

// Every folder that holds C++ sources of the tree, so that a folder added
// without a rule is noticed.
const std::vector<std::string> kTestSupport = {"testing"};
const std::vector<std::string> kOutsideTheRules = {
    "tests", "fuzz", "bench", "python", "include", "cmake", "scripts",
    "tools"};

int Rank(const std::string& folder) {
  const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cc" || ext == ".h";
}

struct Include {
  std::string source;  // "folder/name.cc"
  std::string target;  // as written: "folder/name.h" or "name.h"
};

// The quoted includes of the sources of folder (relative to the root).
std::vector<Include> IncludesOf(const std::string& folder) {
  std::vector<Include> found;
  const fs::path dir = fs::path(KVR_SOURCE_DIR) / folder;
  if (!fs::is_directory(dir)) return found;
  const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\")");
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!IsSource(entry.path())) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, include)) {
        found.push_back(
            {folder + "/" + entry.path().filename().string(), m[1].str()});
      }
    }
  }
  return found;
}

std::string FolderOf(const std::string& target) {
  const size_t slash = target.find('/');
  return slash == std::string::npos ? "" : target.substr(0, slash);
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& l : lines) list += "\n  " + l;
  return list;
}

TEST(LayeringTest, EveryFolderOfSourcesHasARule) {
  std::set<std::string> known(kLayers.begin(), kLayers.end());
  known.insert(kTestSupport.begin(), kTestSupport.end());
  known.insert(kOutsideTheRules.begin(), kOutsideTheRules.end());
  for (const std::string& f : kPublicOnly) known.insert(FolderOf(f + "/"));
  std::vector<std::string> unruled;
  for (const auto& entry : fs::directory_iterator(KVR_SOURCE_DIR)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || known.count(name) != 0) continue;
    // Build trees (build, build-asan, build-s390x, ...) are made in the
    // source tree and ignored by git; they hold generated sources only.
    if (name.rfind("build", 0) == 0) continue;
    bool has_sources = false;
    for (const auto& e : fs::recursive_directory_iterator(entry.path())) {
      if (IsSource(e.path())) has_sources = true;
    }
    if (has_sources) unruled.push_back(name);
  }
  EXPECT_TRUE(unruled.empty()) << "folders without a layer:" << Listed(unruled);
}

TEST(LayeringTest, NoIncludeRunsUpward) {
  std::vector<std::string> upward;
  for (const std::string& folder : kLayers) {
    for (const Include& i : IncludesOf(folder)) {
      const std::string target_folder = FolderOf(i.target);
      if (target_folder.empty()) continue;  // a public header
      if (Rank(target_folder) < 0 || Rank(target_folder) > Rank(folder))
        upward.push_back(i.source + " includes " + i.target);
    }
  }
  EXPECT_TRUE(upward.empty()) << "upward includes:" << Listed(upward);
}

// The word tables take their numbers from the public header and include
// nothing else of the tree.
TEST(LayeringTest, FormatTablesIncludeNothingOfTheLibrary) {
  std::vector<std::string> found;
  for (const Include& i : IncludesOf("format"))
    if (i.target != "kvrh.h") found.push_back(i.source + " includes " + i.target);
  EXPECT_TRUE(found.empty()) << Listed(found);
}

// exchange/, salvage/ and kvr are built on the public interface: an include
// of the library's folders would compile (the repository root is on the
// include path of some of them) and tie them to its insides.
TEST(LayeringTest, HostsIncludePublicHeadersOnly) {
  std::vector<std::string> inside;
  for (const std::string& folder : kPublicOnly) {
    for (const Include& i : IncludesOf(folder)) {
      const std::string target_folder = FolderOf(i.target);
      if (target_folder.empty()) continue;
      if (i.target.rfind(folder + "/", 0) == 0) continue;  // its own
      if (folder == "tools/kvr" && target_folder == "kvr") continue;
      // The viewer uses kvr's own headers beside it.
      if (folder == "tools/kvr/view" && target_folder == "..") continue;
      inside.push_back(i.source + " includes " + i.target);
    }
  }
  EXPECT_TRUE(inside.empty()) << "includes of the library's insides:"
                              << Listed(inside);
}

// The shipped library never includes test support, tests, fuzz targets,
// benchmarks or the programs built on it: such an include would compile
// (the include path is the repository root) and, for inline code, even
// link into libkvrlib.so.  Test support itself may use every layer.
TEST(LayeringTest, LibraryIncludesNothingBuiltOnIt) {
  std::vector<std::string> found;
  for (const std::string& folder : kLayers) {
    for (const Include& i : IncludesOf(folder)) {
      const std::string target_folder = FolderOf(i.target);
      if (!target_folder.empty() && Rank(target_folder) < 0)
        found.push_back(i.source + " includes " + i.target);
    }
  }
  for (const std::string& folder : kTestSupport) {
    for (const Include& i : IncludesOf(folder)) {
      const std::string target_folder = FolderOf(i.target);
      if (!target_folder.empty() && Rank(target_folder) < 0 &&
          target_folder != folder)
        found.push_back(i.source + " includes " + i.target);
    }
  }
  EXPECT_TRUE(found.empty()) << Listed(found);
}

// The routines that the public headers export (KVR_API and a parenthesis).
std::set<std::string> ExportedRoutines() {
  std::set<std::string> names;
  const std::regex routine(R"(^KVR_API\s[^(]*?\b([A-Za-z_]\w*)\s*\()");
  for (const auto& entry :
       fs::directory_iterator(fs::path(KVR_SOURCE_DIR) / "include")) {
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (line.rfind("KVR_API extern", 0) == 0) continue;  // a variable
      if (std::regex_search(line, m, routine)) names.insert(m[1].str());
    }
  }
  return names;
}

// Exported routines that the library calls on purpose: hooks that a host
// may replace, and the allocator whose blocks hosts release with host_free.
const std::set<std::string> kCalledOnPurpose = {
    "autcfu",      // the unit-conversion hook of kvrfuh and kvrfuv
    "afisfg",      // afisfn forwards to it
    "host_alloc",  // what the library hands out, hosts release
    "host_free"};

// A call of an exported routine inside the library: an indented line (the
// definitions of the entry points start in the first column) that names one
// with a parenthesis after it, comments left out.
TEST(LayeringTest, LibraryCallsNoExportedRoutine) {
  const std::set<std::string> exported = ExportedRoutines();
  ASSERT_GT(exported.size(), 100u);
  ASSERT_EQ(exported.count("kvrfuh"), 1u);
  ASSERT_EQ(exported.count("kvrh_open"), 1u);
  const std::regex name(R"(\b([A-Za-z_]\w*)\s*\()");
  std::vector<std::string> calls;
  for (const std::string& folder : kLayers) {
    const fs::path dir = fs::path(KVR_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!IsSource(entry.path())) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        std::string code = line.substr(0, line.find("//"));
        if (code.empty() || (code[0] != ' ' && code[0] != '\t')) continue;
        for (std::sregex_iterator it(code.begin(), code.end(), name), end;
             it != end; ++it) {
          const std::string called = (*it)[1].str();
          if (exported.count(called) != 0 && kCalledOnPurpose.count(called) == 0)
            calls.push_back(folder + "/" + entry.path().filename().string() +
                            ":" + std::to_string(n) + " calls " + called);
        }
      }
    }
  }
  EXPECT_TRUE(calls.empty()) << "exported routines called inside:"
                             << Listed(calls);
}

}  // namespace
