// An ordered set of small values kept in sorted chunks of at most kChunk:
// a flat two-level structure that finds, inserts and erases in about log n
// steps plus a move of at most one chunk, and holds its values with little
// overhead (a chunk is one allocation).  The last value of every chunk is
// also kept in one contiguous array, so that a search touches one chunk.
// Values at the end are appended into full chunks, so that a set filled in
// order is packed tight.
//
// Allocation failures surface as std::bad_alloc from Insert and Assign;
// the set is left as it was, or empty after a failed Assign.
#ifndef KVR_DIRECTORY_CHUNKED_SET_H_
#define KVR_DIRECTORY_CHUNKED_SET_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvr {

template <typename T>
class ChunkedSet {
 public:
  static constexpr int kChunk = 64;

  // A place in the set: chunk and index in it; chunk == chunks() at the end.
  struct Pos {
    int chunk = 0;
    int at = 0;
  };

  int64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Pos Begin() const { return Pos{0, 0}; }
  Pos End() const { return Pos{Chunks(), 0}; }
  bool AtEnd(Pos p) const { return p.chunk >= Chunks(); }
  const T& At(Pos p) const { return chunks_[p.chunk]->items[p.at]; }

  Pos Next(Pos p) const {
    if (++p.at < chunks_[p.chunk]->size) return p;
    return Pos{p.chunk + 1, 0};
  }
  // The place before p; false at the beginning.
  bool Prev(Pos& p) const {
    if (p.at > 0) {
      --p.at;
      return true;
    }
    if (p.chunk == 0) return false;
    --p.chunk;
    p.at = chunks_[p.chunk]->size - 1;
    return true;
  }

  // The first value not less than v.
  Pos LowerBound(const T& v) const {
    const int c = ChunkFor(v);
    if (c == Chunks()) return End();
    const Chunk& k = *chunks_[c];
    const int at = static_cast<int>(FirstNotLess(k.items, k.size, v) - k.items);
    return at < k.size ? Pos{c, at} : Pos{c + 1, 0};
  }

  bool Contains(const T& v) const {
    const Pos p = LowerBound(v);
    return !AtEnd(p) && !(v < At(p));
  }

  // Inserts v; false when it is there already.
  bool Insert(const T& v) {
    RoomForOneChunk();
    if (!chunks_.empty() && fence_.back() < v) {
      // After the last value (a set filled in order): no search.
      Chunk* last = chunks_.back().get();
      if (last->size < kChunk) {
        last->items[last->size++] = v;
        fence_.back() = v;
        ++size_;
        return true;
      }
    }
    if (chunks_.empty()) {
      auto fresh = std::make_unique<Chunk>();
      fresh->items[0] = v;
      fresh->size = 1;
      fence_.push_back(v);
      chunks_.push_back(std::move(fresh));
      size_ = 1;
      return true;
    }
    int c = ChunkFor(v);
    if (c == Chunks()) c = Chunks() - 1;
    Chunk* k = chunks_[c].get();
    int at = static_cast<int>(FirstNotLess(k->items, k->size, v) - k->items);
    if (at < k->size && !(v < k->items[at])) return false;
    if (k->size == kChunk) {
      if (c == Chunks() - 1 && at == kChunk) {
        // Appending after the last value: a new chunk, the full one stays.
        auto fresh = std::make_unique<Chunk>();
        fresh->items[0] = v;
        fresh->size = 1;
        chunks_.push_back(std::move(fresh));
        fence_.push_back(v);
        ++size_;
        return true;
      }
      Split(c);
      if (at > k->size) {
        at -= k->size;
        k = chunks_[++c].get();
      }
    }
    std::move_backward(k->items + at, k->items + k->size,
                       k->items + k->size + 1);
    k->items[at] = v;
    ++k->size;
    fence_[c] = k->items[k->size - 1];
    ++size_;
    return true;
  }

  // Inserts the n sorted values one after another, so that values that
  // go into the same chunk come together while it is in the cache.  Throws
  // std::bad_alloc as Insert does; the values before are then in.
  void InsertSorted(const T* values, size_t n) {
    for (size_t i = 0; i < n; ++i) Insert(values[i]);
  }

  // Erases v; false when it is not there.
  bool Erase(const T& v) {
    const Pos p = LowerBound(v);
    if (AtEnd(p) || v < At(p)) return false;
    Chunk& k = *chunks_[p.chunk];
    std::move(k.items + p.at + 1, k.items + k.size, k.items + p.at);
    --k.size;
    --size_;
    if (k.size == 0) {
      chunks_.erase(chunks_.begin() + p.chunk);
      fence_.erase(fence_.begin() + p.chunk);
    } else {
      fence_[p.chunk] = k.items[k.size - 1];
      if (k.size < kChunk / 4) MergeSmall(p.chunk);
    }
    return true;
  }

  // Replaces the contents by values, which must be sorted and distinct.
  void Assign(const std::vector<T>& values) {
    chunks_.clear();
    fence_.clear();
    size_ = 0;
    std::vector<std::unique_ptr<Chunk>> chunks;
    std::vector<T> fence;
    const size_t n = values.size();
    chunks.reserve((n + kChunk - 1) / kChunk);
    fence.reserve((n + kChunk - 1) / kChunk);
    for (size_t i = 0; i < n; i += kChunk) {
      auto k = std::make_unique<Chunk>();
      const size_t m = std::min<size_t>(kChunk, n - i);
      std::copy(values.begin() + static_cast<std::ptrdiff_t>(i),
                values.begin() + static_cast<std::ptrdiff_t>(i + m), k->items);
      k->size = static_cast<int>(m);
      chunks.push_back(std::move(k));
      fence.push_back(values[i + m - 1]);
    }
    chunks_.swap(chunks);
    fence_.swap(fence);
    size_ = static_cast<int64_t>(n);
  }

  // Bytes held: the chunks and the table of chunks.
  int64_t Bytes() const {
    return static_cast<int64_t>(chunks_.size()) * sizeof(Chunk) +
           static_cast<int64_t>(chunks_.capacity()) *
               sizeof(std::unique_ptr<Chunk>) +
           static_cast<int64_t>(fence_.capacity()) * sizeof(T);
  }

 private:
  struct Chunk {
    int size = 0;
    T items[kChunk];
  };

  int Chunks() const { return static_cast<int>(chunks_.size()); }

  // Room in both tables for one more chunk, taken before anything changes
  // so that adding the chunk cannot fail halfway.
  void RoomForOneChunk() {
    if (chunks_.size() == chunks_.capacity())
      chunks_.reserve(2 * chunks_.size() + 4);
    if (fence_.size() == fence_.capacity())
      fence_.reserve(2 * fence_.size() + 4);
  }

  // The first chunk whose last value is not less than v, or Chunks().
  int ChunkFor(const T& v) const {
    return static_cast<int>(FirstNotLess(fence_.data(), fence_.size(), v) -
                            fence_.data());
  }

  // std::lower_bound over the n values from first, halving without a
  // branch on the comparison: the sets' keys are hashed, so its outcome
  // cannot be predicted.
  template <typename N>
  static const T* FirstNotLess(const T* first, N n, const T& v) {
    if (n <= 0) return first;
    size_t left = static_cast<size_t>(n);
    while (left > 1) {
      const size_t half = left / 2;
      first = first[half] < v ? first + half : first;
      left -= half;
    }
    return first + (*first < v ? 1 : 0);
  }

  // Moves the upper half of full chunk c into a new chunk after it.
  void Split(int c) {
    auto fresh = std::make_unique<Chunk>();
    Chunk* k = chunks_[c].get();
    const int keep = k->size / 2;
    std::copy(k->items + keep, k->items + k->size, fresh->items);
    fresh->size = k->size - keep;
    chunks_.insert(chunks_.begin() + c + 1, std::move(fresh));
    fence_.insert(fence_.begin() + c, k->items[keep - 1]);
    k->size = keep;
  }

  // Joins chunk c with a neighbour when both fit in three quarters of one.
  void MergeSmall(int c) {
    for (int other : {c + 1, c - 1}) {
      if (other < 0 || other >= Chunks()) continue;
      const int a = std::min(c, other), b = std::max(c, other);
      Chunk& ka = *chunks_[a];
      Chunk& kb = *chunks_[b];
      if (ka.size + kb.size > kChunk * 3 / 4) continue;
      std::copy(kb.items, kb.items + kb.size, ka.items + ka.size);
      ka.size += kb.size;
      fence_[a] = ka.items[ka.size - 1];
      chunks_.erase(chunks_.begin() + b);
      fence_.erase(fence_.begin() + b);
      return;
    }
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<T> fence_;  // the last value of each chunk
  int64_t size_ = 0;
};

}  // namespace kvr

#endif  // KVR_DIRECTORY_CHUNKED_SET_H_
