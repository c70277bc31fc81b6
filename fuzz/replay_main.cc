// Replays kept fuzz inputs through a target's entry point outside the
// fuzzer, so that every build's test suite, not only the fuzz build's, runs
// the seed corpus and the kept findings.
//
//   kvr_replay_<target> [-max_len=N] FILE_OR_FOLDER...
//
// A folder's regular files are replayed in name order.  Each input is
// handed over in a heap buffer of exactly its size, cut to N bytes as the
// fuzzer cuts it, so that a sanitizer sees a read past its end.  Exit
// status 0 when every input ran, 1 when an argument names nothing
// readable or no input at all was found; a fault in the target ends the
// process as it would under the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool ReadInput(const fs::path& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return !in.bad();
}

// The inputs an argument names: the file itself, or a folder's files.
bool Inputs(const fs::path& arg, std::vector<fs::path>& out) {
  std::error_code ec;
  if (fs::is_regular_file(arg, ec)) {
    out.push_back(arg);
    return true;
  }
  if (!fs::is_directory(arg, ec)) return false;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(arg, ec)) {
    if (e.is_regular_file(ec)) files.push_back(e.path());
  }
  if (ec) return false;
  std::sort(files.begin(), files.end());
  out.insert(out.end(), files.begin(), files.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t max_len = 0;  // 0: no limit
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    constexpr const char kMaxLen[] = "-max_len=";
    if (std::strncmp(arg, kMaxLen, sizeof kMaxLen - 1) == 0) {
      max_len = std::stoul(arg + sizeof kMaxLen - 1);
      continue;
    }
    if (!Inputs(arg, inputs)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], arg);
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "%s: no inputs given\n", argv[0]);
    return 1;
  }
  std::vector<char> bytes;
  for (const fs::path& p : inputs) {
    if (!ReadInput(p, bytes)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], p.string().c_str());
      return 1;
    }
    size_t size = bytes.size();
    if (max_len != 0 && size > max_len) size = max_len;
    // new[] of exactly size bytes (one for an empty input, passed as 0).
    std::unique_ptr<uint8_t[]> data(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(data.get(), bytes.data(), size);
    std::fprintf(stderr, "replay %s (%zu bytes)\n", p.string().c_str(), size);
    LLVMFuzzerTestOneInput(data.get(), size);
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
