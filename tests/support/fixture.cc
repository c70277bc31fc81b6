/*
 * Gives each test a library in its reset state and a directory of its own, and undoes both when
 * the test ends. The free helpers treat a file as a byte vector made of 512-byte blocks, so the
 * result of ReadFileBytes is what BlockBytes and RawWord index, both counting from 1. Two larger
 * helpers need more than bytes: one runs checks in a child process stripped of superuser rights,
 * the other stores function records through the library and reports where they landed.
 */
#include "tests/support/fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host/host_services.h"
#include "host/record_files.h"
#include "kvrlib.h"
#include "state/state.h"
#include "testing/testing.h"

namespace kvr::test {

void LibraryTest::SetUp() {
  kvr::ResetLibraryForTests();
  kvr::host::FailAllocation(0);
  kvr::host::SetFixedClock(-1);
  // This comes after the resets, so that kvrnci meets the reset state and not what an earlier test
  // left.
  kvrnci();
#ifdef _WIN32
  // A new folder of a name not taken yet, in the user's folder of
  // temporary files.
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  ASSERT_FALSE(ec) << ec.message();
  // create_directory gives false for a name already taken, which leaves dir_ empty and sends the
  // loop on to the next n, for at most 1000 tries.
  for (unsigned n = 0; dir_.empty() && n < 1000; ++n) {
    const std::filesystem::path d =
        tmp / ("kvrtest." + std::to_string(GetCurrentProcessId()) + "." +
               std::to_string(std::rand()) + std::to_string(n));
    if (std::filesystem::create_directory(d, ec)) dir_ = d.generic_string();
  }
  ASSERT_FALSE(dir_.empty());
#else
  // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array
  // and not a string literal.
  char tmpl[] = "/tmp/kvrtest.XXXXXX";
  char* d = mkdtemp(tmpl);
  ASSERT_NE(d, nullptr);
  dir_ = d;
#endif
}

void LibraryTest::TearDown() {
  // Close whatever a test left open so that units can be reused.
  kvr::host::SetRecordFiles(nullptr);
  // Closing comes before the directory is removed, because Windows does not normally delete a file
  // that is still open.
  kvr::host::CloseAllSystemFiles();
  kvr::ResetLibraryForTests();
  kvr::host::FailAllocation(0);
  kvr::host::SetFixedClock(-1);
  std::error_code ec;
  // With the error code overload, a file system error here is not thrown out of TearDown.
  std::filesystem::remove_all(dir_, ec);
}

std::string LibraryTest::Path(const std::string& name) const {
  return dir_ + "/" + name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> BlockBytes(const std::vector<uint8_t>& file, int block) {
  const size_t off = static_cast<size_t>(block - 1) * 512;
  // A block that is not wholly inside the file gives an empty vector: 1000 bytes hold block 1, but
  // block 2 would end at 1024.
  if (off + 512 > file.size()) return {};
  return std::vector<uint8_t>(file.begin() + static_cast<long>(off),
                              file.begin() + static_cast<long>(off + 512));
}

// The caller must make sure that the word lies inside file. Copying bytes avoids any demand on
// alignment.
uint32_t RawWord(const std::vector<uint8_t>& file, int block, int w) {
  uint32_t v = 0;
  std::memcpy(&v, file.data() + static_cast<size_t>(block - 1) * 512 +
                      static_cast<size_t>(w - 1) * 4,
              4);
  return v;
}

int OpenRaw(int unit, const std::string& path, int blocks) {
  std::vector<uint8_t> zeros(static_cast<size_t>(blocks) * 512, 0);
  WriteFileBytes(path, zeros);
  return recfile_open(unit, path.c_str(), 1, 128);
}

int AsUnprivilegedUser(const std::string& dir,
                       const std::function<int()>& checks) {
#ifdef _WIN32
  // Windows keeps no superuser who reads past a file's read-only flag.
  (void)dir;
  return checks();
#else
  if (geteuid() != 0) return checks();
  // mkdtemp creates a directory that only its owner may enter, so without this the child could not
  // reach the files once its user has changed.
  if (chmod(dir.c_str(), 0755) != 0) return kNoUnprivilegedUser;
  const pid_t pid = fork();
  if (pid < 0) return kNoUnprivilegedUser;
  if (pid == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(kNoUnprivilegedUser);
    // A failed expectation is recorded in the child's memory alone, so checks must report through
    // its return value. Only the low eight bits get through, and 100 is taken by
    // kNoUnprivilegedUser.
    _exit(checks());
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus))
    return kNoUnprivilegedUser;
  return WEXITSTATUS(wstatus);
#endif
}

std::vector<int> WriteRecordsOfLayouts(
    int unit, const std::vector<RecordLayout>& layouts) {
  std::vector<int> firsts;
  int u = unit, st = 0;
  for (size_t i = 0; i < layouts.size(); ++i) {
    const RecordLayout& l = layouts[i];
    int header[128] = {}, text[128] = {};
    kvrfud(header, text);
    // fields and v run in parallel: field 60 takes the data type, 65 the spacing, 66 the value
    // count and 52 the number 10 + i.
    int fields[4] = {60, 65, 66, 52};
    int v[4] = {l.data_type, l.spacing, l.values, 10 + static_cast<int>(i)};
    int n = 4;
    aptfui(&n, fields, header, v, &st);
    EXPECT_EQ(st, 0) << "record " << i;
    // Leaving the loop on failure makes the result shorter than layouts, so a caller should check
    // its size before indexing.
    if (st != 0) break;
    int field = 2001, len = 0;
    const std::string line = "line " + std::to_string(i + 1);
    aptfuc(&field, header, text, line.c_str(), &len, &st);
    EXPECT_EQ(st, 0) << "record " << i;
    if (st != 0) break;
    // The array is sized from the same three values that went into the header, so data and header
    // agree.
    std::vector<float> data(
        static_cast<size_t>(ifmsiz(&v[0], &v[1], &v[2])), 1.5f);
    int mode = 2, number = 0, key[5] = {}, range[2] = {0, 0};
    kvrfuw(&u, &mode, &number, key, range, header, text, data.data(), &st);
    EXPECT_EQ(st, 0) << "record " << i;
    if (st != 0) break;
    int ft = 1, lookup = 1, location[2] = {0, 0};
    // The lookup uses the number left by kvrfuw, so it has to follow the write.
    kvrloc(&ft, &u, &lookup, &number, key, location, &st);
    EXPECT_EQ(st, 0) << "record " << i;
    if (st != 0) break;
    firsts.push_back(location[0]);
  }
  return firsts;
}

}  // namespace kvr::test
