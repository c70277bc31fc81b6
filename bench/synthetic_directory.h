// A function file of many records built block by block, far faster than
// writing the records: the directory blocks first (3, 4, ...), the records'
// blocks after them, sparse on disk.  Only the directory and the file header
// are real; the benchmarks that use it time directory work.
#ifndef KVR_BENCH_SYNTHETIC_DIRECTORY_H_
#define KVR_BENCH_SYNTHETIC_DIRECTORY_H_

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/record_files.h"
#include "kvrlib.h"

namespace kvr::bench {

// A label word from its text, blank padded.
inline int Label(const char* text) {
  char b[4] = {' ', ' ', ' ', ' '};
  std::memcpy(b, text, std::strlen(text));
  int w;
  std::memcpy(&w, b, 4);
  return w;
}

// Creates the file at path through unit with n records of record_blocks
// blocks each; record i (from 1) gets the key that key_of(i, key) writes
// into its five key words.  The file is closed at the end.
template <typename KeyOf>
void BuildSyntheticDirectory(const std::string& path, int unit, int n,
                             int record_blocks, KeyOf key_of) {
  kvrnci();
  int ft = 1, st = 0;
  kvropn(&ft, &unit, path.c_str(), &st);
  if (st != 0) std::abort();
  const int dblocks = (n + 14) / 15;
  const int first_record = 3 + dblocks;
  const int last_block = first_record - 1 + record_blocks * n;
  std::vector<int> block(128);
  for (int d = 0; d < dblocks; ++d) {
    std::fill(block.begin(), block.end(), 0);
    for (int s = 0; s < 15 && d * 15 + s < n; ++s) {
      const int i = d * 15 + s + 1;
      int* e = &block[static_cast<size_t>(s) * 8];
      e[0] = i;
      e[1] = first_record + record_blocks * (i - 1);
      e[2] = record_blocks;
      key_of(i, e + 3);
    }
    block[127] = d + 1 < dblocks ? 3 + d + 1 : 0;
    int b = 3 + d, words = 128;
    wtdir(&unit, &b, &words, block.data(), &st);
  }
  std::vector<int> zeros(128, 0);
  recfile_extend(zeros.data(), unit, 2 + dblocks, 128,
                 last_block - (2 + dblocks));
  int b = 1, words = 128;
  rdblk(&unit, &b, &words, block.data(), &st);
  block[125] = n;
  block[126] = last_block;
  block[127] = dblocks;
  wtblk(&unit, &b, &words, block.data(), &st);
  kvrclo(&unit, path.c_str(), &st);
}

}  // namespace kvr::bench

#endif  // KVR_BENCH_SYNTHETIC_DIRECTORY_H_
