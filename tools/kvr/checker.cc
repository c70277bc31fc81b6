#include "checker.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "coord_text.h"
#include "kvrlib.h"
#include "kvrsalvage.h"
#include "progress.h"
#include "status_text.h"

namespace kvr::tool {
namespace {

constexpr int kBlockBytes = 4 * kBlockWords;
constexpr int kFirstDirectoryBlock = 3;
constexpr int kFirstRecordBlock = 4;
constexpr int kEntriesPerBlock = KVRH_ENTRIES_PER_BLOCK;
constexpr int kEntryWords = 8;
constexpr int kNextBlockWord = 128;
constexpr int kFunctionFile = KVRH_FUNCTION_FILE;
constexpr int kHeaderBlocks = KVRH_RECORD_HEADER_BLOCKS;  // numeric and text header of a record

// Words of a directory entry, counted from 1.
constexpr int kEntryNumber = 1;
constexpr int kEntryFirstBlock = 2;
constexpr int kEntryBlockCount = 3;
constexpr int kEntryNode1 = 4;
constexpr int kEntryLabel1 = 5;
constexpr int kEntryNode2 = 6;
constexpr int kEntryLabel2 = 7;
constexpr int kEntryVersion = 8;

// Words of a function record's numeric header, counted from 1.
constexpr int kRecNumber = 1;
constexpr int kRecVersion = 2;
constexpr int kRecNode1 = 6;
constexpr int kRecLabel1 = 7;
constexpr int kRecNode2 = 9;
constexpr int kRecLabel2 = 10;
constexpr int kRecDataType = 12;
constexpr int kRecSpacing = 13;
constexpr int kRecValues = 14;

// Integer fields whose values have rules, and the step of evenly spaced
// values, which must be above 0.
constexpr int kRuledFields[] = {2,   5,   6,   51,  52,  55,  59,  60,  61,  62,
                                63,  64,  65,  66,  67,  68,  701, 702, 751, 752,
                                801, 802, 851, 852};
constexpr int kSetNumberField = 5;
constexpr int kStepField = 1002;
constexpr int kEvenSpacing = 1;

// A used or deleted directory entry: its words, and where it stands.  A
// file holds up to millions of them, so an entry is kept in 40 bytes.
struct Entry {
  std::array<int, kEntryWords> words;
  int block;     // its directory block's number
  uint8_t slot;  // 1 to 15

  int Word(int w) const { return words[static_cast<size_t>(w - 1)]; }
  // Above 0 for a record in use, below 0 for a deleted one, 0 for an unused entry.
  int number() const { return Word(kEntryNumber); }
};

// A run of blocks that one thing holds: directory block -owner of the
// chain (owner < 0), or the entry numbered owner of the entries collected.
struct Extent {
  int64_t last;
  int32_t first;
  int32_t owner;
};

// "record 5 (entry 3 of directory block 3)", with `more` inside the
// parentheses when given.
std::string Describe(const Entry& e, const std::string& more = "") {
  // A deleted record is shown without its minus sign. The negation is done in 64 bits, because the
  // negative of -2147483648 does not fit an int.
  const int n = e.number();
  return fmt::format("{} {} (entry {} of directory block {}{}{})",
                     n > 0 ? "record" : "deleted record",
                     n > 0 ? int64_t{n} : -int64_t{n}, e.slot, e.block,
                     more.empty() ? "" : ", ", more);
}

class Checker {
 public:
  explicit Checker(const KvrFile& file) : file_(file) {}

  CheckReport Run() {
    // A partial last block is reported but does not stop the check.
    if (file_.size_bytes() % kBlockBytes != 0) {
      Problem("the file's length, {} bytes, is not a whole number of {}-byte "
              "blocks",
              file_.size_bytes(), kBlockBytes);
    }
    const int status = file_.ReadBlock(1, header_);
    if (status != 0) {
      report_.problems.push_back(StatusMessage(
          "the file header cannot be read", status, StatusSource::kTransfer));
      return report_;
    }
    CheckHeader();
    // The walk comes before the remaining checks, since they work from the entries and blocks it
    // collects. Its result tells CheckCounts whether the number of directory blocks is complete.
    const bool chain_whole = WalkChain();
    CheckPlacement();
    CheckCounts(chain_whole);
    if (file_.type() == kFunctionFile) CheckRecordHeaders();
    return report_;
  }

 private:
  template <typename... Args>
  void Problem(fmt::format_string<Args...> format, Args&&... args) {
    report_.problems.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  int64_t FileBlocks() const { return file_.blocks(); }

  // The sentence that every report of a truncated file gives (the salvage
  // library's); the bare fact when the file changed since it was measured.
  std::string Truncation(int last) const {
    char text[256];
    const int n = kvrs_truncation(file_.path().c_str(), text, sizeof text);
    if (n > 0) return text;
    return fmt::format("the file is truncated at block {} of {}", FileBlocks(),
                       last);
  }

  void CheckHeader() {
    const int entries = W(header_, kHdrEntriesPerBlock);
    const int words = W(header_, kHdrWordsPerEntry);
    if (entries != kEntriesPerBlock || words != kEntryWords) {
      Problem("the header gives {} directory entries of {} words a block, "
              "not {} of {}",
              entries, words, kEntriesPerBlock, kEntryWords);
    }
    if (W(header_, kHdrRecordCount) < 0) {
      Problem("the header counts a negative number of records, {}",
              W(header_, kHdrRecordCount));
    }
    const int last = W(header_, kHdrLastBlock);
    if (last < kFirstDirectoryBlock) {
      Problem("the header's last block in use, {}, lies before the first "
              "directory block",
              last);
    } else if (last > FileBlocks()) {
      report_.problems.push_back(Truncation(last));
    } else if (last < FileBlocks()) {
      // What a record write cut off before its entry leaves: its blocks,
      // which no entry references.
      Problem("blocks {} to {} lie past the header's last block in use, {}, "
              "unreferenced (left by a write cut off before its entry)",
              last + 1, FileBlocks(), last);
    }
    if (W(header_, kHdrDirectoryBlocks) < 1) {
      Problem("the header counts {} directory blocks",
              W(header_, kHdrDirectoryBlocks));
    }
  }

  // Follows the chain from block 3, reading every block once.  Returns
  // false when the chain is broken (a link outside the file or into the
  // first blocks, a loop, a block that cannot be read).
  bool WalkChain() {
    const int64_t file_blocks = FileBlocks();
    std::vector<bool> visited(static_cast<size_t>(file_blocks) + 1, false);
    // Room for the entries that the header's directory blocks hold, as far
    // as the file has blocks for them, so that the list is not doubled
    // while it grows.
    entries_.reserve(static_cast<size_t>(std::clamp<int64_t>(
        int64_t{kEntriesPerBlock} * W(header_, kHdrDirectoryBlocks), 0, file_blocks)));
    Progress progress("check directory",
                      std::clamp<int64_t>(W(header_, kHdrDirectoryBlocks), 1,
                                          std::max<int64_t>(file_blocks, 1)));
    int64_t block = kFirstDirectoryBlock;
    int64_t from = 0;  // the block that linked here, 0 for the start
    for (int ordinal = 1;; ++ordinal) {
      if (!LinkInsideFile(block, from, ordinal, file_blocks)) return false;
      if (visited[static_cast<size_t>(block)]) {
        Problem("the directory chain loops: directory block {} (block {}) "
                "links back to block {}",
                ordinal - 1, from, block);
        return false;
      }
      visited[static_cast<size_t>(block)] = true;
      Block dir{};
      const int status = file_.ReadDirectoryBlock(static_cast<int>(block), dir);
      if (status != 0) {
        report_.problems.push_back(StatusMessage(
            fmt::format("directory block {} (block {}) cannot be read", ordinal,
                        block),
            status, StatusSource::kTransfer));
        return false;
      }
      chain_.push_back(static_cast<int>(block));
      report_.directory_blocks = ordinal;
      Collect(dir, static_cast<int>(block));
      progress.Update(ordinal);
      from = block;
      block = W(dir, kNextBlockWord);
      if (block == 0) return true;
    }
  }

  bool LinkInsideFile(int64_t block, int64_t from, int ordinal,
                      int64_t file_blocks) {
    // The start block is fixed and not a link, so the one thing that can be wrong is a file with
    // fewer than 3 blocks.
    if (from == 0) {
      if (block <= file_blocks) return true;
      Problem("the file ends before its first directory block, block {}",
              block);
      return false;
    }
    // The messages name the block that holds the bad link, which is the one before the current
    // ordinal.
    if (block < 1 || block > file_blocks) {
      Problem("directory block {} (block {}) links to block {}, outside the "
              "file (blocks 1 to {})",
              ordinal - 1, from, block, file_blocks);
      return false;
    }
    if (block < kFirstDirectoryBlock) {
      Problem("directory block {} (block {}) links to block {}, which holds "
              "the {}",
              ordinal - 1, from, block, block == 1 ? "file header" : "text block");
      return false;
    }
    return true;
  }

  // Keeps the used and deleted entries of a directory block; unused entries
  // (number 0) must follow every one of them.
  void Collect(const Block& dir, int block) {
    for (int slot = 1; slot <= kEntriesPerBlock; ++slot) {
      Entry e{{}, block, static_cast<uint8_t>(slot)};
      for (int w = 1; w <= kEntryWords; ++w) {
        e.words[static_cast<size_t>(w - 1)] = W(dir, kEntryWords * (slot - 1) + w);
      }
      if (e.number() == 0) {
        unused_seen_ = true;
        continue;
      }
      if (unused_seen_) Problem("{} follows an unused entry", Describe(e));
      entries_.push_back(e);
    }
  }

  // Every used or deleted entry's blocks lie inside the file, after the
  // first directory block, and overlap no directory block and no other
  // entry's blocks.
  void CheckPlacement() {
    std::vector<Extent> extents;
    extents.reserve(chain_.size() + entries_.size());
    for (size_t i = 0; i < chain_.size(); ++i) {
      extents.push_back({chain_[i], chain_[i], -static_cast<int32_t>(i) - 1});
    }
    const int last_in_use = W(header_, kHdrLastBlock);
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      const int64_t first = e.Word(kEntryFirstBlock);
      const int64_t count = e.Word(kEntryBlockCount);
      if (count < 1) {
        Problem("{} reserves no blocks (block count {})", Describe(e), count);
        continue;
      }
      const int64_t last = first + count - 1;
      if (first < kFirstRecordBlock || last > FileBlocks()) {
        Problem("{}: its blocks {} to {} lie outside the blocks {} to {} that "
                "records may use",
                Describe(e), first, last, kFirstRecordBlock, FileBlocks());
        continue;
      }
      if (last > last_in_use && last_in_use >= kFirstDirectoryBlock) {
        Problem("{}: its blocks {} to {} reach beyond the header's last block "
                "in use, {}",
                Describe(e), first, last, last_in_use);
      }
      extents.push_back({last, static_cast<int32_t>(first), static_cast<int32_t>(i)});
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.first < b.first; });
    const Extent* reach = nullptr;  // the extent ending last so far
    for (const Extent& x : extents) {
      if (reach != nullptr && x.first <= reach->last) {
        Problem("{} overlaps {}", Owner(x), Owner(*reach));
      }
      if (reach == nullptr || x.last > reach->last) reach = &x;
    }
  }

  std::string Owner(const Extent& x) const {
    if (x.owner < 0) {
      return fmt::format("directory block {} (block {})", -x.owner, x.first);
    }
    return Describe(entries_[static_cast<size_t>(x.owner)],
                    fmt::format("blocks {} to {}", x.first, x.last));
  }

  void CheckCounts(bool chain_whole) {
    // Entries of one number, sorted by number and then by place in the
    // chain: each after the first is a duplicate of the first, and is
    // reported in chain order.
    std::vector<std::pair<int, uint32_t>> numbers;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.number() < 0) {
        ++report_.deleted_records;
        continue;
      }
      ++report_.records_in_use;
      numbers.emplace_back(e.number(), static_cast<uint32_t>(i));
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::pair<uint32_t, uint32_t>> duplicates;  // entry, first of its number
    for (size_t i = 1, first = 0; i < numbers.size(); ++i) {
      if (numbers[i].first != numbers[first].first) {
        first = i;
      } else {
        duplicates.emplace_back(numbers[i].second, numbers[first].second);
      }
    }
    numbers = {};
    std::sort(duplicates.begin(), duplicates.end());
    for (const auto& [entry, first] : duplicates) {
      const Entry& e = entries_[entry];
      Problem("{} has the number of the entry {} of directory block {}", Describe(e),
              entries_[first].slot, entries_[first].block);
    }
    const int counted = W(header_, kHdrRecordCount);
    if (counted != report_.records_in_use) {
      Problem("the header counts {} records, but the directory holds {} in use",
              counted, report_.records_in_use);
    }
    const int dir_blocks = W(header_, kHdrDirectoryBlocks);
    if (chain_whole && dir_blocks != report_.directory_blocks) {
      Problem("the header counts {} directory blocks, but the chain has {}",
              dir_blocks, report_.directory_blocks);
    }
  }

  void CheckRecordHeaders() {
    Progress progress("check records", report_.records_in_use);
    int done = 0;
    for (const Entry& e : entries_) {
      if (e.number() <= 0) continue;
      // Counted before the entry can be skipped, so the progress still reaches its total.
      progress.Update(++done);
      const int64_t first = e.Word(kEntryFirstBlock);
      const int64_t count = e.Word(kEntryBlockCount);
      // Needed before the read: a damaged entry could point at the file header, a directory block
      // or a place beyond the file.
      if (first < kFirstRecordBlock || count < kHeaderBlocks ||
          first + count - 1 > FileBlocks()) {
        continue;  // reported with the placement, or too small for a header
      }
      Block rec{};
      const int status = file_.ReadBlock(static_cast<int>(first), rec);
      if (status != 0) {
        report_.problems.push_back(StatusMessage(
            fmt::format("{}: its header block cannot be read", Describe(e)),
            status, StatusSource::kTransfer));
        continue;
      }
      if (file_.swapped()) {
        // rdblk reversed every word; the label words are text and go back.
        int kind = 1, type = kFunctionFile;
        adhcvt(&kind, &type, rec.data());
      }
      CheckRecordHeader(e, rec);
    }
  }

  // Compares a record's header with its directory entry, which repeats the number, version and
  // coordinates, then checks the fields and the space reserved. Differences do not stop the later
  // tests.
  void CheckRecordHeader(const Entry& e, const Block& rec) {
    if (W(rec, kRecNumber) != e.number()) {
      Problem("{}: its header gives record number {}", Describe(e),
              W(rec, kRecNumber));
    }
    if (W(rec, kRecVersion) != e.Word(kEntryVersion)) {
      Problem("{}: its header gives version {}, its entry version {}",
              Describe(e), W(rec, kRecVersion), e.Word(kEntryVersion));
    }
    if (W(rec, kRecNode1) != e.Word(kEntryNode1) ||
        W(rec, kRecLabel1) != e.Word(kEntryLabel1) ||
        W(rec, kRecNode2) != e.Word(kEntryNode2) ||
        W(rec, kRecLabel2) != e.Word(kEntryLabel2)) {
      Problem("{}: its header's coordinates {} {} differ from its entry's {} {}",
              Describe(e), CoordinateText(W(rec, kRecNode1), W(rec, kRecLabel1)),
              CoordinateText(W(rec, kRecNode2), W(rec, kRecLabel2)),
              CoordinateText(e.Word(kEntryNode1), e.Word(kEntryLabel1)),
              CoordinateText(e.Word(kEntryNode2), e.Word(kEntryLabel2)));
    }
    CheckFieldRules(e, rec);
    int type = W(rec, kRecDataType), spacing = W(rec, kRecSpacing), one = 1;
    const int values = W(rec, kRecValues);
    // Without a positive count of values the space needed cannot be worked out, so the check of
    // this record ends here.
    if (values <= 0) {
      Problem("{}: its header gives {} values", Describe(e), values);
      return;
    }
    // The library gives the words of one value for this type and spacing. The product is taken in
    // 64 bits, since a damaged count can be large.
    const int64_t words = int64_t{ifmsiz(&type, &spacing, &one)} * values;
    // Rounds up to whole blocks and adds the two header blocks: values that take one word more
    // than a block need 2 + 2 = 4 blocks. Reserving more than needed is not a problem.
    const int64_t needed = (words + kBlockWords - 1) / kBlockWords + kHeaderBlocks;
    if (needed > e.Word(kEntryBlockCount)) {
      Problem("{}: its header asks for {} blocks ({} values of data type {}, "
              "spacing code {}), its entry reserves {}",
              Describe(e), needed, values, type, spacing,
              e.Word(kEntryBlockCount));
    }
  }

  // Every integer field is set again, one at a time, into a copy of the
  // header, so that the library's own rules judge it; the first broken rule
  // is reported by what it asks.
  void CheckFieldRules(const Entry& e, const Block& rec) {
    for (int field : kRuledFields) {
      // Fresh copies for every field, so that each is judged against the header as it was read,
      // not as an earlier call left it.
      Block from = rec, to = rec;
      int n = 1, f = field, value = 0, status = 0;
      agtfui(&n, &f, from.data(), &value, &status);
      // A field that cannot be fetched has no value to judge and is passed over.
      if (status != 0) continue;
      aptfui(&n, &f, to.data(), &value, &status);
      if (status == 0) continue;
      const std::string rule =
          field == kSetNumberField ? "set number must not be negative"
                                   : StatusSentence(status, StatusSource::kRoutine);
      Problem("{}: its header breaks a field rule: {} (field {} is {})",
              Describe(e), rule, field, value);
      // The first broken rule ends the checks of this header's fields, including the step below.
      return;
    }
    float step = 0;
    Block copy = rec;
    int n = 1, f = kStepField, status = 0;
    agtfur(&n, &f, copy.data(), &step, &status);
    // The step matters when the values are evenly spaced, so other spacing codes skip the test.
    // Written as !(step > 0), it catches NaN as well as 0 and negative steps.
    if (W(rec, kRecSpacing) == kEvenSpacing && status == 0 && !(step > 0)) {
      Problem("{}: its header breaks a field rule: {} (field {} is {})",
              Describe(e), StatusSentence(KVR_STEP_NOT_POSITIVE, StatusSource::kRoutine),
              kStepField, step);
    }
  }

  const KvrFile& file_;
  Block header_{};
  // Numbers of the directory blocks read, in chain order, so the position plus 1 is the ordinal
  // used in messages.
  std::vector<int> chain_;
  std::vector<Entry> entries_;  // used and deleted entries, in chain order
  // Shared by all calls of Collect, because the order rule spans the whole chain.
  bool unused_seen_ = false;
  CheckReport report_;
};

}  // namespace

CheckReport CheckFile(const KvrFile& file) { return Checker(file).Run(); }

}  // namespace kvr::tool
