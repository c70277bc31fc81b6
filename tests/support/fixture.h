// Shared test support: a fresh library state and a fresh temporary
// directory for every test, and raw access to file bytes.
#ifndef KVR_TESTS_SUPPORT_FIXTURE_H_
#define KVR_TESTS_SUPPORT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvr::test {

// Resets the library to its state at load, runs kvrnci, and makes a new
// temporary directory that is removed afterwards.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside the test's directory.
  std::string Path(const std::string& name) const;

  std::string dir_;
};

// The whole content of a file, or of its block b (1-based, 512 bytes).
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BlockBytes(const std::vector<uint8_t>& file, int block);

// Word w (1-based) of block b of raw file bytes, read as stored (memory
// order of this machine) and read as the other byte order would.
uint32_t RawWord(const std::vector<uint8_t>& file, int block, int w);

// Opens a raw file with the record file service under unit (for block
// transfer tests that need no header); returns the service's status.
int OpenRaw(int unit, const std::string& path, int blocks);

// The layout of a function record: data type, spacing code and number of
// values.
struct RecordLayout {
  int data_type;
  int spacing;
  int values;
};

// Writes under unit, open for writing, one function record of each layout
// in turn, record i (from 0) with node 10 + i, text line 1 "line i + 1" and
// every value word 1.5, so that no two header pairs are alike.  Returns the
// records' first blocks; a failing status fails the test and ends the
// writing.
std::vector<int> WriteRecordsOfLayouts(int unit,
                                       const std::vector<RecordLayout>& layouts);

// Runs checks as a user without privileges meets files: directly, or, for
// the superuser (whom file permissions do not bind), in a child process
// that has dropped its privileges; dir is opened to that user.  Returns
// what checks returns (0 when they all hold), or kNoUnprivilegedUser when no
// such child could be had.
inline constexpr int kNoUnprivilegedUser = 100;
int AsUnprivilegedUser(const std::string& dir,
                       const std::function<int()>& checks);

}  // namespace kvr::test

#endif  // KVR_TESTS_SUPPORT_FIXTURE_H_
