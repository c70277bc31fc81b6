// The directory index: what one scan of the whole image would report,
// answered from ordered sets and, for keys by both coordinates, from a hash
// table that holds a key's entry itself while it is the only one (the
// ordered set by both coordinates is made only when a key of several
// entries is asked for).
//
// Entries are named by their position in chain order, 0 for slot 1 of the
// first chain block.  The scan stops at the first never-used entry, so the
// index holds exactly the entries before it (the visible entries); an
// entry written at that position makes the next ones visible.
#include "directory/dir_index.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "blocks/images.h"
#include "format/words.h"
#include "directory/chunked_set.h"
#include "directory/dir_format.h"
#include "directory/key_table.h"
#include "measure/coordinates.h"
#include "format/header_words.h"
#include "state/status.h"

namespace kvr {
namespace {

struct NumberItem {  // an entry in use, by record number
  int number;
  int pos;
  // Number and position as one word, in the same order.
  uint64_t Word() const {
    return (uint64_t{static_cast<uint32_t>(number) ^ 0x80000000u} << 32) |
           (static_cast<uint32_t>(pos) ^ 0x80000000u);
  }
  bool operator<(const NumberItem& o) const { return Word() < o.Word(); }
};

struct FitItem {  // a deleted entry that may be reused, by block count
  int count;
  int pos;
  bool operator<(const FitItem& o) const {
    return count != o.count ? count < o.count : pos < o.pos;
  }
};

struct KeyItem {  // an entry in use, by coordinates (hashed) and version
  uint32_t hash;
  int version;
  int pos;
  // Hash and version as one word, in the same order.
  uint64_t Major() const {
    return (uint64_t{hash} << 32) |
           (static_cast<uint32_t>(version) ^ 0x80000000u);
  }
  bool operator<(const KeyItem& o) const {
    const uint64_t a = Major(), b = o.Major();
    // Without a branch: the order of hashes is not predictable.
    const int less = static_cast<int>(a < b);
    const int tie = static_cast<int>(a == b) & static_cast<int>(pos < o.pos);
    return (less | tie) != 0;
  }
};

const int* EntryAt(const int* dirs, int pos) {
  return dirs + int64_t{pos / kEntriesPerBlock} * kBlockWords +
         (pos % kEntriesPerBlock) * kEntryWords;
}

// The key words of an entry: node_1, label_1, node_2, label_2, version.
const int* KeyOf(const int* e) { return e + kEntryNode1 - 1; }

int Position(int ordinal, int slot) {
  return (ordinal - 1) * kEntriesPerBlock + slot - 1;
}

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

uint32_t NormalLabelWord(int label) {
  constexpr uint32_t kHigh = 0x80808080u, kLow = 0x7f7f7f7fu;
  const uint32_t x = static_cast<uint32_t>(label);
  const uint32_t t = x & kLow;
  // Per byte, without carries between bytes: a lower-case letter (0x61 to
  // 0x7a), a blank (0x20); each marked by its byte's high bit.
  const uint32_t from_a = (t + 0x1f1f1f1fu) & kHigh;
  const uint32_t past_z = (t + 0x05050505u) & kHigh;
  const uint32_t lower = from_a & ~past_z & ~x & kHigh;
  const uint32_t y = x ^ 0x20202020u;
  const uint32_t blank = ~(((y & kLow) + kLow) | y) & kHigh;
  // Both have bit 5 set, and clearing it makes the letter upper case and
  // the blank NUL.
  return x & ~((lower | blank) >> 2);
}

namespace {

uint64_t CoordWord(const int* coord) {
  return (uint64_t{static_cast<uint32_t>(coord[0])} << 32) |
         NormalLabelWord(coord[1]);
}

// The hash of a key's coordinates: the first alone, or both.  key points
// at node_1 (entry word 4 or key word 1).  Equal coordinates have equal
// words, and the words of both coordinates are joined by a multiplication
// by an odd constant before one mix.
uint32_t KeyHash(const int* key, bool first_only) {
  uint64_t w = CoordWord(key);
  if (!first_only) w = w * 0x9e3779b97f4a7c15ull + CoordWord(key + 2);
  return static_cast<uint32_t>(Mix(w) >> 32);
}

// A deleted entry that the best-fit rule may offer: its storage lies
// wholly after block 3 and inside the int range.
bool MayBeReused(const int* e) {
  const int first = W(e, kEntryFirstBlock);
  const int count = W(e, kEntryBlockCount);
  return W(e, kEntryRecordNumber) < 0 && first > kFirstDirectoryBlock &&
         int64_t{first} + count - 1 <= INT_MAX;
}

// The first position of each record number, in a table indexed by the
// number while the numbers are dense enough for it (numbers up to four
// times the entries, and at least 65536); the ordered set stays the truth.
class NumberTable {
 public:
  bool on() const { return on_; }

  // The first position of number, -1 when none; call only while on.
  int First(int number) const {
    return number >= 0 && static_cast<size_t>(number) < first_.size()
               ? first_[static_cast<size_t>(number)]
               : -1;
  }

  // Makes the table from the sorted numbers; off when they are too sparse.
  void Build(const std::vector<NumberItem>& sorted) {
    first_.clear();
    on_ = true;
    if (sorted.empty()) return;
    if (!Fits(sorted.back().number, static_cast<int64_t>(sorted.size()))) {
      on_ = false;
      return;
    }
    first_.assign(static_cast<size_t>(sorted.back().number) + 1, -1);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
      first_[static_cast<size_t>(it->number)] = it->pos;
  }

  // number now has an entry at pos; entries counts the numbers held.
  void Added(int number, int pos, int64_t entries) {
    if (!on_) return;
    const size_t n = static_cast<size_t>(number);
    if (n >= first_.size()) {
      if (!Fits(number, entries)) {
        Off();
        return;
      }
      first_.resize(std::max(n + 1, 2 * first_.size()), -1);
    }
    if (first_[n] < 0 || pos < first_[n]) first_[n] = pos;
  }

  // number lost its entry at pos; next is its first remaining position.
  void Removed(int number, int pos, int next) {
    if (!on_ || static_cast<size_t>(number) >= first_.size()) return;
    if (first_[static_cast<size_t>(number)] == pos)
      first_[static_cast<size_t>(number)] = next;
  }

  void Off() {
    on_ = false;
    std::vector<int>().swap(first_);
  }

  int64_t Bytes() const {
    return static_cast<int64_t>(first_.capacity() * sizeof(int));
  }

 private:
  static bool Fits(int largest, int64_t entries) {
    return int64_t{largest} < std::max<int64_t>(4 * entries, 65536);
  }

  std::vector<int> first_;
  bool on_ = true;
};

// Sorts the items of a new index.  Items come in position order, and the
// numbers mostly in number order as well; key items are put in hash order
// by two stable passes on the halves of the hash, and then each run of one
// hash by version and position (runs are short, but for coordinates that
// many records share).
void SortNumbers(std::vector<NumberItem>& items) {
  if (!std::is_sorted(items.begin(), items.end()))
    std::sort(items.begin(), items.end());
}

void SortKeys(std::vector<KeyItem>& items) {
  // Below this, the passes' tables would cost more than the items.
  if (items.size() < 4096) {
    std::sort(items.begin(), items.end());
    return;
  }
  constexpr uint32_t kHalf = 0xffff;
  std::vector<KeyItem> moved(items.size());
  std::vector<uint32_t> start(kHalf + 2);
  for (int shift : {0, 16}) {
    std::fill(start.begin(), start.end(), 0);
    for (const KeyItem& k : items) ++start[((k.hash >> shift) & kHalf) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    for (const KeyItem& k : items)
      moved[start[(k.hash >> shift) & kHalf]++] = k;
    items.swap(moved);
  }
  for (auto run = items.begin(); run != items.end();) {
    auto end = run + 1;
    while (end != items.end() && end->hash == run->hash) ++end;
    if (!std::is_sorted(run, end)) std::sort(run, end);
    run = end;
  }
}

bool g_scan_forced = false;

void DropIndexData(void* data) { delete static_cast<DirectoryIndex*>(data); }

}  // namespace

namespace {

// The keys of the entries before free, by the first coordinate alone or
// by both, in the order of the set.
std::vector<KeyItem> KeyItems(const int* dirs, int free, bool first_only) {
  std::vector<KeyItem> items;
  items.reserve(static_cast<size_t>(free));
  for (int pos = 0; pos < free; ++pos) {
    const int* e = EntryAt(dirs, pos);
    if (W(e, kEntryRecordNumber) > 0)
      items.push_back(
          {KeyHash(KeyOf(e), first_only), W(e, kEntryVersion), pos});
  }
  return items;
}

// A short run of keys kept sorted, walked as a ChunkedSet is.
class KeyRun {
 public:
  struct Pos {
    size_t at = 0;
  };
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  size_t capacity() const { return items_.capacity(); }
  const KeyItem* data() const { return items_.data(); }
  void reserve(size_t n) { items_.reserve(n); }
  void clear() { items_.clear(); }

  bool AtEnd(Pos p) const { return p.at >= items_.size(); }
  const KeyItem& At(Pos p) const { return items_[p.at]; }
  Pos Next(Pos p) const { return Pos{p.at + 1}; }
  bool Prev(Pos& p) const {
    if (p.at == 0) return false;
    --p.at;
    return true;
  }
  Pos LowerBound(const KeyItem& v) const {
    return Pos{static_cast<size_t>(
        std::lower_bound(items_.begin(), items_.end(), v) - items_.begin())};
  }
  // Throws std::bad_alloc when memory is short; the run is then unchanged.
  void Insert(const KeyItem& v) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(LowerBound(v).at),
                  v);
  }
  bool Erase(const KeyItem& v) {
    const Pos p = LowerBound(v);
    if (AtEnd(p) || v < At(p)) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(p.at));
    return true;
  }

 private:
  std::vector<KeyItem> items_;
};

// The one item of a key that the table holds, walked as a ChunkedSet is.
struct OneKey {
  struct Pos {
    int at = 0;
  };
  KeyItem item{};
  bool AtEnd(Pos p) const { return p.at >= 1; }
  const KeyItem& At(Pos) const { return item; }
  Pos Next(Pos p) const { return Pos{p.at + 1}; }
  bool Prev(Pos& p) const {
    if (p.at == 0) return false;
    --p.at;
    return true;
  }
  Pos LowerBound(const KeyItem& v) const { return Pos{item < v ? 1 : 0}; }
};

}  // namespace

struct DirectoryIndex::Sets {
  ChunkedSet<NumberItem> numbers;
  NumberTable number_table;
  ChunkedSet<FitItem> fits;
  // By the first coordinate: made when a request first asks for it, and
  // kept from then on.  Directories whose requests name both coordinates
  // (function files) then keep only one key set up to date per add.
  bool first_kept = false;
  ChunkedSet<KeyItem> first;
  // By both coordinates, by hash: the group of each key, one item held in
  // the table itself.  Off when it could not be kept.
  KeyTable table;
  // By both coordinates in order: while the table is on, the keys of the
  // groups it holds as several; once it is off, every key, made when a
  // request first asks and kept from then on.  The set, the keys added
  // since it last took them in (sorted, about kPendingKeys at most), and,
  // while the table is off, a filter with a bit set for the hash of every
  // key either holds or held.  A hash whose bit is clear has no key, which
  // the adds of new keys ask about: they are answered without a look into
  // the set, and the set takes the new keys in sorted runs.
  bool both_kept = false;
  ChunkedSet<KeyItem> both;
  KeyRun pending;
  std::vector<uint64_t> filter;

  static constexpr size_t kPendingKeys = 64;
  static constexpr size_t kFilterBitsPerKey = 16;

  bool MayHold(uint32_t h) const {
    const size_t bit = h & (filter.size() * 64 - 1);
    return ((filter[bit / 64] >> (bit % 64)) & 1) != 0;
  }

  void Mark(uint32_t h) {
    const size_t bit = h & (filter.size() * 64 - 1);
    filter[bit / 64] |= uint64_t{1} << (bit % 64);
  }

  // A filter with room for keys keys, made from the set and the pending
  // keys.  Throws std::bad_alloc when memory is short.
  void MakeFilter(size_t keys) {
    size_t words = 64;
    while (words * 64 < keys * kFilterBitsPerKey) words *= 2;
    std::vector<uint64_t>(words, 0).swap(filter);
    for (auto at = both.Begin(); !both.AtEnd(at); at = both.Next(at))
      Mark(both.At(at).hash);
    for (size_t i = 0; i < pending.size(); ++i) Mark(pending.data()[i].hash);
  }

  // Throws std::bad_alloc when memory is short; the index must then go.
  void AddKey(const KeyItem& k) {
    if (table.on()) {
      const KeyTable::Group was = table.Insert(k.hash, k.version, k.pos);
      if (table.on()) {
        if (was.kind == KeyTable::Kind::kNone) return;
        // The group becomes, or stays, one of several: the set has them.
        if (was.kind == KeyTable::Kind::kOne)
          pending.Insert({k.hash, was.version, was.pos});
        pending.Insert(k);
        if (pending.size() >= kPendingKeys) TakeInPending();
        return;
      }
      // Off now: the set is made again, in full, when next asked for.
      both_kept = false;
      both.Assign({});
      pending.clear();
      return;
    }
    if (!both_kept) return;
    const size_t keys = static_cast<size_t>(both.size()) + pending.size() + 1;
    if (keys * kFilterBitsPerKey > filter.size() * 64) MakeFilter(2 * keys);
    pending.Insert(k);
    Mark(k.hash);
    if (pending.size() >= kPendingKeys) TakeInPending();
  }

  bool EraseKey(const KeyItem& k) {
    const bool several = table.on() &&
                         table.Find(k.hash).kind == KeyTable::Kind::kMany;
    const bool on = table.on();
    const bool in_table = table.Erase(k.hash, k.version, k.pos);
    if (on && !several) return in_table;
    if (!both_kept) return in_table;
    const bool held = both.Erase(k) || pending.Erase(k);
    return in_table && held;
  }

  // Makes the ordered set by both coordinates from the entries of dirs
  // before free, unless it is kept.  Throws std::bad_alloc when memory is
  // short; it is then not kept.
  void KeepBoth(const int* dirs, int free) {
    if (both_kept || table.on()) return;
    std::vector<KeyItem> items = KeyItems(dirs, free, false);
    SortKeys(items);
    pending.clear();
    both.Assign(items);
    MakeFilter(items.size());
    both_kept = true;
  }

  void TakeInPending() {
    both.InsertSorted(pending.data(), pending.size());
    pending.clear();
  }
};

DirectoryIndex::DirectoryIndex(const int* hdr, const int* dirs)
    : nblocks_(W(hdr, kHdrDirectoryBlocks)),
      last_block_(W(hdr, kHdrLastBlock)),
      sets_(std::make_unique<Sets>()) {
  const int n = nblocks_ * kEntriesPerBlock;
  std::vector<NumberItem> numbers;
  std::vector<FitItem> fits;
  // The table, filled in the same pass, and the keys of its groups of
  // several for the set.
  KeyTable& table = sets_->table;
  std::vector<KeyItem> several;
  numbers.reserve(static_cast<size_t>(n));
  table.Reserve(static_cast<size_t>(n));
  int pos = 0;
  for (; pos < n; ++pos) {
    const int* e = EntryAt(dirs, pos);
    const int rn = W(e, kEntryRecordNumber);
    if (rn == 0) break;
    if (rn > 0) {
      const int v = W(e, kEntryVersion);
      numbers.push_back({rn, pos});
      const KeyItem k{KeyHash(KeyOf(e), false), v, pos};
      const KeyTable::Group was = table.Insert(k.hash, k.version, k.pos);
      if (was.kind == KeyTable::Kind::kOne)
        several.push_back({k.hash, was.version, was.pos});
      if (was.kind != KeyTable::Kind::kNone) several.push_back(k);
    } else if (MayBeReused(e)) {
      fits.push_back({W(e, kEntryBlockCount), pos});
    }
  }
  free_ = pos;
  chain_.resize(static_cast<size_t>(nblocks_));
  int block = kFirstDirectoryBlock;
  for (int i = 1; i <= nblocks_; ++i) {
    chain_[i - 1] = block;
    block = W(dirs + int64_t{i - 1} * kBlockWords, kDirNextBlock);
  }
  SortNumbers(numbers);
  std::sort(fits.begin(), fits.end());
  sets_->numbers.Assign(numbers);
  sets_->number_table.Build(numbers);
  sets_->fits.Assign(fits);
  sets_->pending.reserve(Sets::kPendingKeys);
  if (table.on()) {
    SortKeys(several);
    sets_->both.Assign(several);
    sets_->both_kept = true;
  }
}

DirectoryIndex::~DirectoryIndex() = default;

bool DirectoryIndex::CurrentFor(const int* hdr) const {
  return W(hdr, kHdrDirectoryBlocks) == nblocks_ &&
         W(hdr, kHdrLastBlock) == last_block_;
}

void DirectoryIndex::Add(int pos, const int* e) {
  const int rn = W(e, kEntryRecordNumber);
  if (rn > 0) {
    const int v = W(e, kEntryVersion);
    sets_->numbers.Insert({rn, pos});
    sets_->number_table.Added(rn, pos, sets_->numbers.size());
    if (sets_->first_kept)
      sets_->first.Insert({KeyHash(KeyOf(e), true), v, pos});
    sets_->AddKey({KeyHash(KeyOf(e), false), v, pos});
  } else if (MayBeReused(e)) {
    sets_->fits.Insert({W(e, kEntryBlockCount), pos});
  }
}

bool DirectoryIndex::Remove(int pos, const int* e) {
  const int rn = W(e, kEntryRecordNumber);
  if (rn > 0) {
    const int v = W(e, kEntryVersion);
    bool ok = sets_->numbers.Erase({rn, pos});
    if (sets_->number_table.on()) {
      const auto& nums = sets_->numbers;
      const auto at = nums.LowerBound({rn, INT_MIN});
      const bool more = !nums.AtEnd(at) && nums.At(at).number == rn;
      sets_->number_table.Removed(rn, pos, more ? nums.At(at).pos : -1);
    }
    if (sets_->first_kept)
      ok = sets_->first.Erase({KeyHash(KeyOf(e), true), v, pos}) && ok;
    ok = sets_->EraseKey({KeyHash(KeyOf(e), false), v, pos}) && ok;
    return ok;
  }
  if (MayBeReused(e)) return sets_->fits.Erase({W(e, kEntryBlockCount), pos});
  return true;
}

bool DirectoryIndex::EntryChanged(const int* dirs, int ordinal, int slot,
                                  const int* old_entry) {
  const int pos = Position(ordinal, slot);
  const int n = nblocks_ * kEntriesPerBlock;
  if (pos < 0 || pos >= n || pos > free_) return pos >= 0 && pos < n;
  const int* e = EntryAt(dirs, pos);
  try {
    if (pos < free_) {
      if (!Remove(pos, old_entry)) return false;
      if (W(e, kEntryRecordNumber) == 0) return false;
      Add(pos, e);
      return true;
    }
    // The never-used entry was written: it and the entries after it up to
    // the next never-used one become visible.
    int p = pos;
    while (p < n && W(EntryAt(dirs, p), kEntryRecordNumber) != 0) {
      Add(p, EntryAt(dirs, p));
      ++p;
    }
    free_ = p;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void DirectoryIndex::BlockAppended(int block) {
  chain_.push_back(block);
  ++nblocks_;
}

bool DirectoryIndex::ChainAgrees(const int* dirs, int ordinal) const {
  const auto next = [dirs](int o) {
    return W(dirs + int64_t{o - 1} * kBlockWords, kDirNextBlock);
  };
  if (!ChainEndSound(next(nblocks_), last_block_)) return false;
  if (nblocks_ > 1 && next(nblocks_ - 1) != chain_[nblocks_ - 1]) return false;
  return ordinal <= 1 || next(ordinal - 1) == chain_[ordinal - 1];
}

bool DirectoryIndex::Sync(const int* hdr) {
  last_block_ = W(hdr, kHdrLastBlock);
  return W(hdr, kHdrDirectoryBlocks) == nblocks_;
}

int64_t DirectoryIndex::InUse() const {
  return static_cast<int64_t>(sets_->numbers.size());
}

int64_t DirectoryIndex::Bytes() const {
  const Sets& s = *sets_;
  return static_cast<int64_t>(sizeof(*this) + sizeof(Sets)) +
         s.numbers.Bytes() + s.number_table.Bytes() + s.fits.Bytes() +
         s.first.Bytes() + s.both.Bytes() + s.table.Bytes() +
         static_cast<int64_t>(s.pending.capacity() * sizeof(KeyItem) +
                              s.filter.capacity() * sizeof(uint64_t)) +
         static_cast<int64_t>(chain_.capacity() * sizeof(int));
}

// One request answered from the index, into a copy of the results.
class IndexQuery {
 public:
  IndexQuery(const DirectoryIndex& ix, const LocateRequest& rq,
             LocateResults& rs)
      : s_(*ix.sets_), ix_(ix), rq_(rq), rs_(rs) {}

  DirectoryIndex::Reply Run(int& status) {
    const int op = rq_.operation, sk = rq_.search_kind, mode = rq_.mode;
    if (rq_.first_ordinal != 1 ||
        rq_.first_block_number != kFirstDirectoryBlock ||
        rq_.buffered_blocks != ix_.nblocks_ || op < kOpFind || op > kOpDelete ||
        sk < kByNumber || sk > kByFirstCoordinate || mode < kModeExact ||
        mode > kModeLowest)
      return DirectoryIndex::Reply::kScan;
    if (!ix_.ChainAgrees(rq_.directory, 1))
      return DirectoryIndex::Reply::kUntrusted;
    status = op == kOpFind || op == kOpDelete ? FindFamily() : AddFamily();
    if (untrusted_) return DirectoryIndex::Reply::kUntrusted;
    if (scan_) return DirectoryIndex::Reply::kScan;
    return DirectoryIndex::Reply::kAnswered;
  }

 private:
  // --- Find and delete. ---------------------------------------------------

  int FindFamily() {
    if (rq_.search_kind == kByNumber) {
      if (rq_.mode == kModeExact) {
        const int p = FirstOfNumber(rs_.record_number);
        if (p < 0) return kNoRecord;
        TakeFound(p, /*whole_key=*/true);
        return kOk;
      }
      const int p = rq_.mode == kModeHighest ? Highest() : Lowest();
      if (p >= 0) {
        const int rn = W(Entry(p), kEntryRecordNumber);
        rs_.highest_number = rn;
        if (rq_.operation == kOpFind) rs_.record_number = rn;
        TakeFound(p, /*whole_key=*/true);
      }
      return kOk;
    }
    if (rq_.key_class == kNoKeyClass) return kOk;
    const bool first_only = rq_.search_kind == kByFirstCoordinate;
    int p = -1, v = 0;
    if (rq_.mode == kModeExact) {
      p = FirstWithVersion(KeyVersion(), first_only);
      if (p < 0) return kNoRecord;
    } else {
      const bool highest = rq_.mode == kModeHighest;
      if (!(highest ? MaxVersion(first_only, -1, v, p)
                    : MinVersion(first_only, v, p)))
        return kNoRecord;
      // The bound rises only past -1 (highest) or below the largest int.
      if (highest ? v <= -1 : v == INT_MAX) return kNoRecord;
      rs_.version_bound = v;
      if (rq_.operation == kOpFind) rs_.key[kKeyVersion - 1] = v;
    }
    if (rq_.operation == kOpFind)
      rs_.record_number = W(Entry(p), kEntryRecordNumber);
    TakeFound(p, /*whole_key=*/false);
    return kOk;
  }

  void TakeFound(int p, bool whole_key) {
    if (rq_.operation == kOpDelete) {
      SetFound(p);
      return;
    }
    const int* e = Entry(p);
    SetLocation(p);
    rs_.TakeKeyOf(e, whole_key);
  }

  // --- Add and update. ----------------------------------------------------

  int AddFamily() {
    const int mode = rq_.mode;
    if (mode == kModeLowest) {
      FreeSlot();
      return kOk;
    }
    if (rq_.key_class == kNoKeyClass) return AddNoKey();
    if (rq_.search_kind == kByNumber) return AddByNumber();
    return AddByKey();
  }

  int AddNoKey() {
    if (rq_.mode == kModeHighest) {
      TakeHighest();
      BestFit();
      FreeSlot();
      return kOk;
    }
    const int p = FirstOfNumber(rs_.record_number);
    if (p < 0) {
      BestFit();
      FreeSlot();
      return kOk;
    }
    SetLocation(p);
    if (rq_.operation != kOpUpdate) return kRecordExists;
    LowerBlocksNeeded(p);
    if (SameKeyWords(p)) {
      // The scan leaves the best fit's block and slot here; the directory
      // access reads them only when the record starts at block 0.
      rs_.found_ordinal = 0;
      EarlyEnd();
    } else {
      rs_.rewrite_flag = 1;
      SetFound(p);
    }
    return kOk;
  }

  int AddByNumber() {
    const bool first_only = rq_.key_class == kFirstCoordinateClass;
    const int kv = KeyVersion();
    if (rq_.mode == kModeHighest) {
      TakeHighest();
      RaiseBound(first_only, -1);
      Mark(first_only);
      BestFit();
      FreeSlot();
      return kOk;
    }
    const int number = rs_.record_number;
    const int p = FirstOfNumber(number);
    if (p < 0) {
      RaiseBound(first_only, -1);
      Mark(first_only);
      BestFit();
      FreeSlot();
      return kOk;
    }
    SetLocation(p);
    if (rq_.operation != kOpUpdate) return kRecordExists;
    if (SecondOfNumber(number, p)) {
      scan_ = true;
      return kOk;
    }
    const int* e = Entry(p);
    const bool cand = Candidate(e, first_only);
    if ((cand && W(e, kEntryVersion) == kv) || kv == kNextVersion) {
      if (cand && W(e, kEntryVersion) == kv) LowerBlocksNeeded(p);
      EarlyEnd();
      return kOk;
    }
    // The stored record has other coordinates or another version: its
    // entry is rewritten, and the visit goes on without best fit.
    rs_.rewrite_flag = 1;
    SetFound(p);
    RaiseBound(first_only, p);
    Mark(first_only);
    return kOk;
  }

  int AddByKey() {
    const bool first_only = rq_.search_kind == kByFirstCoordinate;
    bool mark = false;
    if (rq_.mode == kModeExact) {
      const int p = FirstWithVersion(KeyVersion(), first_only);
      if (p >= 0 && rq_.operation == kOpUpdate) {
        LowerBlocksNeeded(p);
        SetLocation(p);
        rs_.record_number = W(Entry(p), kEntryRecordNumber);
        EarlyEnd();
        return kOk;
      }
      mark = p >= 0;
    }
    RaiseBound(first_only, -1);
    TakeHighest();
    BestFit();
    FreeSlot();
    if (mark) rs_.key[kKeyVersion - 1] = kNextVersion;
    return kOk;
  }

  // The scan ended at an entry: what it gathered before that entry is read
  // by the directory access only when the entry's record starts at block 0
  // (an update that then places a new record).  The index does not gather
  // it, so that case goes to the scan.
  void EarlyEnd() {
    if (rs_.location[0] == 0) scan_ = true;
  }

  // The exact-key mark: a candidate has the key's version.
  void Mark(bool first_only) {
    if (FirstWithVersion(KeyVersion(), first_only) >= 0)
      rs_.key[kKeyVersion - 1] = kNextVersion;
  }

  // The version bound over the candidates, the entry at exclude left out.
  void RaiseBound(bool first_only, int exclude) {
    int v = 0, p = -1;
    if (MaxVersion(first_only, exclude, v, p) && v > rs_.version_bound)
      rs_.version_bound = v;
  }

  void TakeHighest() {
    const int p = Highest();
    if (p >= 0) rs_.highest_number = W(Entry(p), kEntryRecordNumber);
  }

  // The smallest deleted entry of at least blocks_needed blocks, the first
  // in chain order among equal ones.
  void BestFit() {
    const auto& fits = s_.fits;
    const auto at = fits.LowerBound({rs_.blocks_needed, INT_MIN});
    if (fits.AtEnd(at)) return;
    const FitItem& f = fits.At(at);
    const int* e = Entry(f.pos);
    if (!MayBeReused(e) || W(e, kEntryBlockCount) != f.count) {
      untrusted_ = true;
      return;
    }
    // A block count of 0 leaves best_length at "none" in the scan, so that
    // later entries displace it: the scan decides.
    if (f.count == 0) {
      scan_ = true;
      return;
    }
    rs_.best_length = f.count;
    SetFound(f.pos);
  }

  void FreeSlot() {
    if (rs_.found_slot == 0 && ix_.free_ < ix_.nblocks_ * kEntriesPerBlock)
      rs_.found_slot = ix_.free_ % kEntriesPerBlock + 1;
  }

  // --- Numbers. -----------------------------------------------------------

  bool Skipped(int rn) const {
    return rq_.file_type == 9 && rn == kSkippedNumberType9;
  }

  // The position of the first entry with number, or -1.
  int FirstOfNumber(int number) {
    if (number <= 0) return -1;
    if (s_.number_table.on()) {
      const int p = s_.number_table.First(number);
      if (p < 0) return -1;
      return Checked(NumberItem{number, p});
    }
    const auto& nums = s_.numbers;
    const auto at = nums.LowerBound({number, INT_MIN});
    if (nums.AtEnd(at) || nums.At(at).number != number) return -1;
    return Checked(nums.At(at));
  }

  // True when an entry after p also has number.
  bool SecondOfNumber(int number, int p) {
    const auto& nums = s_.numbers;
    const auto next = nums.LowerBound({number, p + 1});
    return !nums.AtEnd(next) && nums.At(next).number == number;
  }

  // The first entry of the highest number (10000 never taken in file type
  // 9), or -1.
  int Highest() {
    const auto& nums = s_.numbers;
    auto at = nums.End();
    if (!nums.Prev(at)) return -1;
    int number = nums.At(at).number;
    if (Skipped(number)) {
      at = nums.LowerBound({number, INT_MIN});
      if (!nums.Prev(at)) return -1;
      number = nums.At(at).number;
    }
    return FirstOfNumber(number);
  }

  // The first entry of the lowest number below the largest int (10000
  // never taken in file type 9), or -1.
  int Lowest() {
    const auto& nums = s_.numbers;
    auto at = nums.Begin();
    if (nums.AtEnd(at)) return -1;
    int number = nums.At(at).number;
    if (Skipped(number)) {
      at = nums.LowerBound({number + 1, INT_MIN});
      if (nums.AtEnd(at)) return -1;
      number = nums.At(at).number;
    }
    if (number == INT_MAX) return -1;
    return FirstOfNumber(number);
  }

  int Checked(const NumberItem& item) {
    if (W(Entry(item.pos), kEntryRecordNumber) != item.number) {
      untrusted_ = true;
      return -1;
    }
    return item.pos;
  }

  // --- Keys. --------------------------------------------------------------

  int KeyVersion() const { return rs_.key[kKeyVersion - 1]; }

  // The key set; null when the set by the first coordinate cannot be made
  // (memory short), which leaves the request to the scan.
  const ChunkedSet<KeyItem>* KeySet(bool first_only) {
    if (!first_only) {
      try {
        s_.KeepBoth(rq_.directory, ix_.free_);
      } catch (const std::bad_alloc&) {
        scan_ = true;
        return nullptr;
      }
      return &s_.both;
    }
    if (!s_.first_kept) {
      try {
        std::vector<KeyItem> items = KeyItems(rq_.directory, ix_.free_, true);
        SortKeys(items);
        s_.first.Assign(items);
      } catch (const std::bad_alloc&) {
        scan_ = true;
        return nullptr;
      }
      s_.first_kept = true;
    }
    return &s_.first;
  }

  bool Candidate(const int* e, bool first_only) const {
    if (W(e, kEntryRecordNumber) <= 0) return false;
    if (!SameCoordinate(KeyOf(e), &rs_.key[kKeyNode1 - 1])) return false;
    return first_only ||
           SameCoordinate(e + kEntryNode2 - 1, &rs_.key[kKeyNode2 - 1]);
  }

  // True when no key of the set has the request's hash: an earlier search
  // of this request shows it, or, for an add by both coordinates (mostly of
  // a key not met before), the filter.  Finds mostly ask for keys that are
  // there, for which the filter would only cost a read.
  bool Absent(bool first_only) {
    if (absent_[first_only]) return true;
    if (!first_only && s_.table.on()) {
      if (!looked_up_) {
        const KeyTable::Group g = s_.table.Find(Hash(false));
        looked_up_ = true;
        if (g.kind == KeyTable::Kind::kNone) absent_[false] = true;
        if (g.kind == KeyTable::Kind::kOne)
          one_ = OneKey{KeyItem{Hash(false), g.version, g.pos}};
        one_held_ = g.kind == KeyTable::Kind::kOne;
      }
      return absent_[false];
    }
    const bool adds = rq_.operation == kOpAdd || rq_.operation == kOpUpdate;
    // While the table is off: the set (and its filter) is made first.
    if (adds && !first_only && KeySet(false) != nullptr &&
        !s_.MayHold(Hash(false)))
      absent_[false] = true;
    return absent_[first_only];
  }

  // The one item of the request's key by both coordinates, when the table
  // holds it; null when the key has several (the sets have them) or the
  // table is off.  Call after Absent.
  const OneKey* OneOfTable(bool first_only) const {
    return !first_only && one_held_ ? &one_ : nullptr;
  }

  uint32_t Hash(bool first_only) {
    if (!hashed_[first_only]) {
      hash_[first_only] = KeyHash(&rs_.key[kKeyNode1 - 1], first_only);
      hashed_[first_only] = true;
    }
    return hash_[first_only];
  }

  // True when the item's entry is a candidate; an entry that is not what
  // the item says marks the index untrusted.
  bool Matches(const KeyItem& item, bool first_only) {
    const int* e = Entry(item.pos);
    if (W(e, kEntryRecordNumber) <= 0 || W(e, kEntryVersion) != item.version ||
        KeyHash(KeyOf(e), first_only) != item.hash) {
      untrusted_ = true;
      return false;
    }
    return Candidate(e, first_only);
  }

  // The first candidate with version v, or -1.
  int FirstWithVersion(int v, bool first_only) {
    if (Absent(first_only)) return -1;
    if (const OneKey* one = OneOfTable(first_only))
      return FirstWithVersionIn(*one, one->item.hash, v, first_only);
    const auto* keys = KeySet(first_only);
    if (keys == nullptr) return -1;
    const uint32_t h = Hash(first_only);
    int p = FirstWithVersionIn(*keys, h, v, first_only);
    if (!first_only && !untrusted_) {
      const int q = FirstWithVersionIn(s_.pending, h, v, first_only);
      if (q >= 0 && (p < 0 || q < p)) p = q;
    }
    return untrusted_ ? -1 : p;
  }

  // The highest version among the candidates other than exclude, and the
  // first of them in chain order; false when there is none.
  bool MaxVersion(bool first_only, int exclude, int& v, int& p) {
    if (Absent(first_only)) return false;
    if (const OneKey* one = OneOfTable(first_only)) {
      bool any = false;
      return MaxVersionIn(*one, one->item.hash, first_only, exclude, v, p,
                          any) &&
             !untrusted_;
    }
    const auto* keys = KeySet(first_only);
    if (keys == nullptr) return false;
    const uint32_t h = Hash(first_only);
    bool any = false;  // a key of the hash was met
    bool found = MaxVersionIn(*keys, h, first_only, exclude, v, p, any);
    if (!first_only && !untrusted_) {
      int v2 = 0, p2 = -1;
      if (MaxVersionIn(s_.pending, h, first_only, exclude, v2, p2, any) &&
          (!found || v2 > v || (v2 == v && p2 < p))) {
        found = true;
        v = v2;
        p = p2;
      }
    }
    // The keys of a hash lie together: none before the upper bound means
    // none at all, and the other searches of this request need not look.
    if (!any && !untrusted_) absent_[first_only] = true;
    return found && !untrusted_;
  }

  // The lowest version among the candidates, and the first of them.
  bool MinVersion(bool first_only, int& v, int& p) {
    if (Absent(first_only)) return false;
    if (const OneKey* one = OneOfTable(first_only))
      return MinVersionIn(*one, one->item.hash, first_only, v, p) &&
             !untrusted_;
    const auto* keys = KeySet(first_only);
    if (keys == nullptr) return false;
    const uint32_t h = Hash(first_only);
    bool found = MinVersionIn(*keys, h, first_only, v, p);
    if (!first_only && !untrusted_) {
      int v2 = 0, p2 = -1;
      if (MinVersionIn(s_.pending, h, first_only, v2, p2) &&
          (!found || v2 < v || (v2 == v && p2 < p))) {
        found = true;
        v = v2;
        p = p2;
      }
    }
    return found && !untrusted_;
  }

  // The walks over one ordered run of keys: the set, or the keys it has
  // not taken in yet.
  template <typename Keys>
  int FirstWithVersionIn(const Keys& set, uint32_t h, int v, bool first_only) {
    for (auto at = set.LowerBound({h, v, INT_MIN}); !set.AtEnd(at);
         at = set.Next(at)) {
      const KeyItem& item = set.At(at);
      if (item.hash != h || item.version != v || untrusted_) return -1;
      if (Matches(item, first_only)) return item.pos;
    }
    return -1;
  }

  template <typename Keys>
  bool MaxVersionIn(const Keys& set, uint32_t h, bool first_only, int exclude,
                    int& v, int& p, bool& any) {
    auto at = set.LowerBound({h, INT_MAX, INT_MAX});
    bool found = false;
    while (set.Prev(at) && !untrusted_) {
      const KeyItem& item = set.At(at);
      if (item.hash != h || (found && item.version != v)) break;
      any = true;
      if (item.pos == exclude || !Matches(item, first_only)) continue;
      found = true;
      v = item.version;
      p = item.pos;
    }
    return found;
  }

  template <typename Keys>
  bool MinVersionIn(const Keys& set, uint32_t h, bool first_only, int& v,
                    int& p) {
    for (auto at = set.LowerBound({h, INT_MIN, INT_MIN}); !set.AtEnd(at);
         at = set.Next(at)) {
      const KeyItem& item = set.At(at);
      if (item.hash != h || untrusted_) return false;
      if (Matches(item, first_only)) {
        v = item.version;
        p = item.pos;
        return true;
      }
    }
    return false;
  }

  bool SameKeyWords(int p) const { return rs_.HasKeyOf(Entry(p)); }

  // --- Places. ------------------------------------------------------------

  const int* Entry(int p) const { return EntryAt(rq_.directory, p); }

  void SetLocation(int p) {
    const int* e = Entry(p);
    rs_.location[0] = W(e, kEntryFirstBlock);
    rs_.location[1] = W(e, kEntryBlockCount);
  }

  void LowerBlocksNeeded(int p) {
    const int count = W(Entry(p), kEntryBlockCount);
    if (count < rs_.blocks_needed) rs_.blocks_needed = count;
  }

  // The found position: chain ordinal, file block number and slot.
  void SetFound(int p) {
    const int ordinal = p / kEntriesPerBlock + 1;
    if (!ix_.ChainAgrees(rq_.directory, ordinal)) untrusted_ = true;
    rs_.found_ordinal = ordinal;
    rs_.found_block = ix_.chain_[ordinal - 1];
    rs_.found_slot = p % kEntriesPerBlock + 1;
  }

  // The index's sets: answering may make the set by the first coordinate.
  DirectoryIndex::Sets& s_;
  const DirectoryIndex& ix_;
  const LocateRequest& rq_;
  LocateResults& rs_;
  bool untrusted_ = false;
  bool scan_ = false;
  // The request's key hashes (both coordinates, first alone), once made,
  // and whether no item of the set has them.  The key's coordinates stay
  // as given while a request is answered.
  uint32_t hash_[2] = {0, 0};
  bool hashed_[2] = {false, false};
  bool absent_[2] = {false, false};
  // The table's answer for the key by both coordinates, once asked.
  bool looked_up_ = false;
  bool one_held_ = false;
  OneKey one_;
};

DirectoryIndex::Reply DirectoryIndex::Answer(const LocateRequest& request,
                                             LocateResults& results,
                                             int& status) const {
  LocateResults rs = results;
  int st = kOk;
  const Reply reply = IndexQuery(*this, request, rs).Run(st);
  if (reply == Reply::kAnswered) {
    results = rs;
    status = st;
  }
  return reply;
}

void SetDirectoryIndexing(bool on) { g_scan_forced = !on; }

namespace {

DirectoryIndex* IndexOf(ImageCompanion* c) {
  if (c == nullptr || c->data == nullptr || c->drop != DropIndexData)
    return nullptr;
  return static_cast<DirectoryIndex*>(c->data);
}

}  // namespace

DirectoryIndex* CurrentDirectoryIndex(const int id[2], const int* hdr) {
  ImageCompanion* c = CompanionOf(id);
  DirectoryIndex* ix = IndexOf(c);
  if (ix == nullptr) return nullptr;
  if (g_scan_forced || !ix->CurrentFor(hdr)) {
    DropDirectoryIndex(id);
    return nullptr;
  }
  return ix;
}

DirectoryIndex* MakeDirectoryIndex(const int id[2], const int* hdr,
                                   const int* dirs) {
  if (g_scan_forced) return nullptr;
  ImageCompanion* c = CompanionOf(id);
  if (c == nullptr) return nullptr;
  DropDirectoryIndex(id);
  DirectoryIndex* ix = nullptr;
  try {
    ix = new DirectoryIndex(hdr, dirs);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  c->data = ix;
  c->drop = DropIndexData;
  return ix;
}

void DropDirectoryIndex(const int id[2]) {
  ImageCompanion* c = CompanionOf(id);
  if (IndexOf(c) == nullptr) return;
  void* data = c->data;
  *c = ImageCompanion{};
  DropIndexData(data);
}

int64_t DirectoryIndexBytes(int unit) {
  const int id[2] = {unit, 0};
  const DirectoryIndex* ix = IndexOf(CompanionOf(id));
  return ix == nullptr ? 0 : ix->Bytes();
}

}  // namespace kvr
