// Rewriting the raw bytes of a KVR file into the other byte order, as a
// machine of that order would have stored the same file: every integer word
// reversed, text words left in character order.  Tests use it to make
// foreign files from files the library wrote, and to turn a foreign file on
// disk back into this machine's order for comparison.
#ifndef KVR_TESTS_SUPPORT_FOREIGN_ORDER_H_
#define KVR_TESTS_SUPPORT_FOREIGN_ORDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvr::test {

// The byte order a file's bytes are in.
enum class Order { kThisMachine, kOther };

// What the words of a block hold.
enum class BlockKind {
  kIntegers,      // every word an integer (element data; the default)
  kFileHeader,    // text runs 8-27, 29-33, 35-44 and 46-55
  kTextBlock,     // the characters of each line of the chain; counts and
                  // totals are integers
  kDirectory,     // the label words 5 and 7 of each of the 15 entries
  kRecordHeader,  // numeric record header of file types 1 to 4: words 7, 10
  kText,          // every word text (text record header block)
};

// Block numbers (from 1) and their kinds.
using BlockKinds = std::map<int, BlockKind>;

// The kinds of the blocks of a KVR file whose bytes are in order `order`:
// block 1 the header, block 2 the text block, the directory blocks along
// the chain from block 3 (integers for file types 6 to 10), and, for file
// types 1 to 4, the numeric and text header blocks of every record that a
// directory entry in use or deleted names.  Blocks not named are integers.
BlockKinds KindsOfKvrFile(const std::vector<uint8_t>& file, Order order);

// The 1-based words of one block that hold text.  For a text block the
// chain is read from the block's bytes, which are in order `order`.
std::vector<int> TextWords(BlockKind kind, const uint8_t* block, Order order);

// Rewrites every whole block of `file` from order `from` into the other
// order by `kinds`, and sets header word 115 to the byte-order flag of a
// machine of the new order (1 when that machine is big-endian).
void ConvertFile(std::vector<uint8_t>& file, Order from, const BlockKinds& kinds);

// KindsOfKvrFile and ConvertFile on the file at path, rewritten in place.
void ConvertKvrFile(const std::string& path, Order from);

// The other machine's order flag for header word 115: 1 on a little-endian
// machine.
int OtherMachineFlag();

}  // namespace kvr::test

#endif  // KVR_TESTS_SUPPORT_FOREIGN_ORDER_H_
