/*
 * Turns the bytes of a KVR file from one byte order into the other in two steps. KindsOfKvrFile
 * follows the directory chain to learn what the blocks hold, then ConvertFile reverses the words
 * that TextWords does not name as text. Both steps read counts, links and numbers in the source
 * order, so the kinds must be taken before any word is changed. ConvertKvrFile reads the file into
 * memory, runs both steps and writes the result back.
 */
#include "tests/support/foreign_order.h"

#include <cstring>
#include <set>

#include "format/words.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

constexpr size_t kBlock = 512;

// Word w (1-based) of a block read as an integer of byte order `order`.
int WordIn(const uint8_t* block, int w, Order order) {
  uint32_t v;
  std::memcpy(&v, block + 4 * (w - 1), 4);
  return static_cast<int>(order == Order::kThisMachine ? v : Swap32(v));
}

void PutWordIn(uint8_t* block, int w, int value, Order order) {
  uint32_t v = static_cast<uint32_t>(value);
  if (order == Order::kOther) v = Swap32(v);
  std::memcpy(block + 4 * (w - 1), &v, 4);
}

// Division drops a partial last block: 1300 bytes count as 2 blocks, and ConvertFile leaves the
// last 276 bytes as they are.
int Blocks(const std::vector<uint8_t>& file) {
  return static_cast<int>(file.size() / kBlock);
}

const uint8_t* BlockAt(const std::vector<uint8_t>& file, int b) {
  return file.data() + kBlock * static_cast<size_t>(b - 1);
}

}  // namespace

int OtherMachineFlag() { return MachineIsBigEndian() ? 0 : 1; }

std::vector<int> TextWords(BlockKind kind, const uint8_t* block, Order order) {
  std::vector<int> words;
  switch (kind) {
    case BlockKind::kIntegers:
      break;
    case BlockKind::kFileHeader:
      // The gaps between the runs, words 28, 34 and 45, are integers and get swapped.
      for (int w = 8; w <= 27; ++w) words.push_back(w);
      for (int w = 29; w <= 33; ++w) words.push_back(w);
      for (int w = 35; w <= 44; ++w) words.push_back(w);
      for (int w = 46; w <= 55; ++w) words.push_back(w);
      break;
    case BlockKind::kTextBlock: {
      // The chain as the block transfer walks it.
      int w = 1;
      while (w <= 128) {
        const int c = WordIn(block, w, order);
        if (c <= 0) break;
        // A count of c characters is followed by its text, rounded up to whole words. With 10 at
        // word 1, words 2 to 4 are text and the next count is at word 5. The sum is 64-bit because
        // a count near the int limit would overflow.
        const int64_t last = w + (int64_t{c} + 3) / 4;
        for (int64_t t = w + 1; t <= last && t <= 128; ++t) {
          words.push_back(static_cast<int>(t));
        }
        // No room is left for another count. Stopping here also keeps the cast below within int.
        if (last >= 128) break;
        w = static_cast<int>(last) + 1;
      }
      break;
    }
    case BlockKind::kDirectory:
      // Entry k begins at word 8k + 1, so the labels are words 5 and 7 for the first entry and 117
      // and 119 for the last. Word 128, the link to the next directory block, stays an integer.
      for (int k = 0; k < 15; ++k) {
        words.push_back(8 * k + 5);
        words.push_back(8 * k + 7);
      }
      break;
    case BlockKind::kRecordHeader:
      words = {7, 10};
      break;
    case BlockKind::kText:
      for (int w = 1; w <= 128; ++w) words.push_back(w);
      break;
  }
  return words;
}

BlockKinds KindsOfKvrFile(const std::vector<uint8_t>& file, Order order) {
  BlockKinds kinds;
  const int nblocks = Blocks(file);
  if (nblocks >= 1) kinds[1] = BlockKind::kFileHeader;
  if (nblocks >= 2) kinds[2] = BlockKind::kTextBlock;
  if (nblocks < 3) return kinds;
  const int ftype = WordIn(BlockAt(file, 1), 4, order);
  const bool labels = ftype >= 1 && ftype <= 5;
  const bool record_headers = ftype >= 1 && ftype <= 4;
  std::set<int> seen;
  std::vector<std::pair<int, int>> records;  // first block, block count
  // The chain ends at a link below 1 or past the file. The set of blocks seen also ends it when a
  // link leads back, which would otherwise loop forever.
  for (int b = 3; b >= 1 && b <= nblocks && seen.insert(b).second;) {
    kinds[b] = labels ? BlockKind::kDirectory : BlockKind::kIntegers;
    const uint8_t* blk = BlockAt(file, b);
    for (int k = 0; k < 15; ++k) {
      const int number = WordIn(blk, 8 * k + 1, order);
      // Only zero ends the entries of a block; a negative number is collected like a positive one.
      if (number == 0) break;
      records.emplace_back(WordIn(blk, 8 * k + 2, order),
                           WordIn(blk, 8 * k + 3, order));
    }
    b = WordIn(blk, 128, order);
  }
  if (!record_headers) return kinds;
  // A directory block keeps its kind even when a damaged entry names it.
  for (const auto& [first, count] : records) {
    // Blocks 1 to 3 have fixed kinds, so no record may claim them.
    if (first < 4 || first > nblocks) continue;
    if (count >= 1) kinds.emplace(first, BlockKind::kRecordHeader);
    // An entry with first block 4 and count 3 makes block 4 a record header and block 5 text;
    // block 6 stays unnamed and so counts as integers.
    if (count >= 2 && first + 1 <= nblocks) kinds.emplace(first + 1, BlockKind::kText);
  }
  return kinds;
}

void ConvertFile(std::vector<uint8_t>& file, Order from, const BlockKinds& kinds) {
  const Order to = from == Order::kThisMachine ? Order::kOther : Order::kThisMachine;
  const int nblocks = Blocks(file);
  for (int b = 1; b <= nblocks; ++b) {
    uint8_t* blk = file.data() + kBlock * static_cast<size_t>(b - 1);
    const auto it = kinds.find(b);
    const BlockKind kind = it == kinds.end() ? BlockKind::kIntegers : it->second;
    std::vector<bool> text(129, false);
    // The text words are marked before anything is swapped, because a text block's counts are
    // readable in the old order only until then. The extra element lets w index from 1.
    for (int w : TextWords(kind, blk, from)) text[static_cast<size_t>(w)] = true;
    for (int w = 1; w <= 128; ++w) {
      if (!text[static_cast<size_t>(w)]) SwapWords(blk + 4 * (w - 1), 1);
    }
  }
  if (nblocks >= 1) {
    const int flag = to == Order::kThisMachine ? (MachineIsBigEndian() ? 1 : 0)
                                               : OtherMachineFlag();
    // This overwrites the old flag, which the loop above has just reversed. Going from a
    // little-endian machine to the other order, the flag is 1, stored with its bytes reversed.
    PutWordIn(file.data(), 115, flag, to);
  }
}

void ConvertKvrFile(const std::string& path, Order from) {
  std::vector<uint8_t> file = ReadFileBytes(path);
  ConvertFile(file, from, KindsOfKvrFile(file, from));
  WriteFileBytes(path, file);
}

}  // namespace kvr::test
