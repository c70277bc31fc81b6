// A hash table from a key's 32-bit hash to its group of items: empty, one
// item (its version and position held in the slot), or several (only
// their number held; the ordered key set of the index has them).  It lets
// the directory index answer the common case, a key held by one entry, in
// a constant number of steps, and tell a key that no entry has at once.
//
// Linear probing over a table at most half full, the slot of a hash taken
// from its high bits.  A probe sequence is never longer than kMaxProbe: an
// insert that would make one longer (hashes that crowd one part of the
// table, as a hostile directory could arrange) switches the table off for
// good, and the index then answers from its ordered sets alone.  So the
// cost of any operation stays bounded, and memory stays within a small
// multiple of the items.
//
// Allocation failures surface as std::bad_alloc from Insert; the table is
// then unchanged.
#ifndef KVR_DIRECTORY_KEY_TABLE_H_
#define KVR_DIRECTORY_KEY_TABLE_H_

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvr {

class KeyTable {
 public:
  static constexpr size_t kMaxProbe = 256;
  static constexpr size_t kMinSlots = 16;

  enum class Kind { kNone, kOne, kMany };
  struct Group {
    Kind kind = Kind::kNone;
    int version = 0;  // kOne: the item's version and position
    int pos = 0;
  };

  bool on() const { return on_; }

  // Room for n items, and a quarter more, without growing: a directory
  // that has just been read mostly grows by a few records, which then do
  // not move the whole table.  Throws std::bad_alloc.
  void Reserve(size_t n) {
    const size_t slots = std::max(kMinSlots, 2 * (n + n / 4) + 2);
    if (!on_ || slots <= slots_.size()) return;
    Rehash(slots);
  }

  // The group of hash h; call only while on.
  Group Find(uint32_t h) const {
    if (slots_.empty()) return {};
    const size_t n = slots_.size();
    size_t i = Home(h);
    for (size_t step = 0; step <= kMaxProbe; ++step) {
      const Slot& s = slots_[i];
      if (s.pos == kEmpty) return {};
      if (s.hash == h) {
        if (s.pos >= 0) return {Kind::kOne, s.version, s.pos};
        return {Kind::kMany, 0, 0};
      }
      if (++i == n) i = 0;
    }
    return {};
  }

  // One more item of hash h; the group as it was before.  Throws
  // std::bad_alloc (the table unchanged).
  Group Insert(uint32_t h, int version, int pos) {
    if (!on_) return {};
    if (2 * (size_ + 1) > slots_.size())
      Rehash(std::max(kMinSlots, 2 * slots_.size()));
    if (!on_) return {};
    Slot* s = Place(h);
    if (s == nullptr) {
      Off();
      return {};
    }
    if (s->pos == kEmpty) {
      *s = Slot{h, version, pos};
      ++size_;
      return {};
    }
    if (s->pos >= 0) {
      const Group was{Kind::kOne, s->version, s->pos};
      s->pos = -2;  // two items
      return was;
    }
    --s->pos;
    return {Kind::kMany, 0, 0};
  }

  // The item (h, version, pos) is gone.  False when the table does not
  // hold it (a group of several is taken on trust: its items are the set's).
  bool Erase(uint32_t h, int version, int pos) {
    if (!on_) return true;
    Slot* s = Place(h);
    if (s == nullptr || s->pos == kEmpty) return false;
    if (s->pos >= 0) {
      if (s->version != version || s->pos != pos) return false;
    } else if (++s->pos < 0) {
      return true;
    }
    Remove(static_cast<size_t>(s - slots_.data()));
    return true;
  }

  void Off() {
    on_ = false;
    size_ = 0;
    std::vector<Slot>().swap(slots_);
  }

  int64_t Bytes() const {
    return static_cast<int64_t>(slots_.capacity() * sizeof(Slot));
  }

 private:
  static constexpr int kEmpty = INT_MIN;

  struct Slot {
    uint32_t hash = 0;
    int version = 0;
    int pos = kEmpty;  // >= 0: one item; -k: k items; kEmpty: free
  };

  size_t Home(uint32_t h) const {
    return static_cast<size_t>((uint64_t{h} * slots_.size()) >> 32);
  }

  // The slot of h, or the free slot where it goes; null when that lies
  // more than kMaxProbe steps from its home.
  Slot* Place(uint32_t h) {
    const size_t n = slots_.size();
    size_t i = Home(h);
    for (size_t step = 0; step <= kMaxProbe; ++step) {
      Slot& s = slots_[i];
      if (s.pos == kEmpty || s.hash == h) return &s;
      if (++i == n) i = 0;
    }
    return nullptr;
  }

  // Empties slot i and moves later slots of the same run back, so that no
  // probe sequence is broken and none grows.
  void Remove(size_t i) {
    const size_t n = slots_.size();
    size_t j = i;
    for (;;) {
      slots_[i].pos = kEmpty;
      for (;;) {
        if (++j == n) j = 0;
        if (slots_[j].pos == kEmpty) {
          --size_;
          return;
        }
        // Slot j may move to i when its home does not lie in (i, j].
        const size_t home = Home(slots_[j].hash);
        const bool stays = i <= j ? (i < home && home <= j)
                                  : (i < home || home <= j);
        if (!stays) break;
      }
      slots_[i] = slots_[j];
      i = j;
    }
  }

  // Moves every slot into a table of n slots.  Throws std::bad_alloc (the
  // table unchanged); switches the table off when a probe would be too long.
  void Rehash(size_t n) {
    std::vector<Slot> old(n);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.pos == kEmpty) continue;
      Slot* to = Place(s.hash);
      if (to == nullptr) {
        Off();
        return;
      }
      *to = s;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;  // slots in use
  bool on_ = true;
};

}  // namespace kvr

#endif  // KVR_DIRECTORY_KEY_TABLE_H_
