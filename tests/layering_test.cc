// The library's folders stand in layers, and an include never runs upward:
// a folder includes only its own headers, those of the folders below it,
// and the format's word tables, which include nothing and serve every
// layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// Lowest first.
const std::vector<std::string> kLayers = {
    "host", "state",   "blocks", "measure", "time", "text",
    "directory", "records", "fields", "file", "exchange", "api"};

const std::vector<std::string> kWordTables = {"blocks/words.h",
                                              "blocks/header_words.h"};

int Rank(const std::string& folder) {
  const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

// Every include "folder/name" of a library source that names a folder
// above the source's own.
std::vector<std::string> UpwardIncludes() {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  const std::regex include(R"(^\s*#\s*include\s+"(\w+)/([\w.]+)\")");
  for (const std::string& folder : kLayers) {
    const fs::path dir = fs::path(KVR_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cc" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include)) continue;
        const std::string target = m[1].str() + "/" + m[2].str();
        if (std::find(kWordTables.begin(), kWordTables.end(), target) !=
            kWordTables.end()) {
          continue;
        }
        if (Rank(m[1]) > Rank(folder)) {
          found.push_back(folder + "/" + entry.path().filename().string() +
                          " includes " + target);
        }
      }
    }
  }
  return found;
}

TEST(LayeringTest, NoIncludeRunsUpward) {
  const std::vector<std::string> upward = UpwardIncludes();
  std::string list;
  for (const std::string& u : upward) list += "\n  " + u;
  EXPECT_TRUE(upward.empty()) << "upward includes:" << list;
}

// The shipped library never includes test support, tests, fuzz targets,
// benchmarks or the programs built on it: such an include would compile
// (the include path is the repository root) and, for inline code, even
// link into libkvrlib.so.
TEST(LayeringTest, LibraryIncludesNothingBuiltOnIt) {
  namespace fs = std::filesystem;
  const std::vector<std::string> outside = {"testing", "tests", "fuzz",
                                            "bench", "tools", "python"};
  const std::regex include(R"(^\s*#\s*include\s+"(\w+)/)");
  for (const std::string& folder : kLayers) {
    const fs::path dir = fs::path(KVR_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include)) continue;
        EXPECT_EQ(std::find(outside.begin(), outside.end(), m[1].str()),
                  outside.end())
            << folder << "/" << entry.path().filename().string() << ": "
            << line;
      }
    }
  }
}

TEST(LayeringTest, WordTablesIncludeNothingOfTheLibrary) {
  const std::regex include(R"(^\s*#\s*include\s+")");
  for (const std::string& table : kWordTables) {
    std::ifstream in(std::string(KVR_SOURCE_DIR) + "/" + table);
    ASSERT_TRUE(in) << table;
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_FALSE(std::regex_search(line, include)) << table << ": " << line;
    }
  }
}

}  // namespace
