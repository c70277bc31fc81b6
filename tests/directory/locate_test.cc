// The directory scan, on directory blocks built in memory.
#include "directory/locate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kvrlib.h"

namespace {

int Label(const char* text) {
  char b[4] = {' ', ' ', ' ', ' '};
  std::memcpy(b, text, std::strlen(text) < 4 ? std::strlen(text) : 4);
  int w;
  std::memcpy(&w, b, 4);
  return w;
}

struct Entry {
  int number, first, count, node1;
  const char* label1;
  int node2;
  const char* label2;
  int version;
};

// Directory blocks in chain order; block i is numbered numbers[i] and
// linked to the next through word 128.
class Directory {
 public:
  explicit Directory(std::vector<int> numbers) : numbers_(std::move(numbers)) {
    words_.assign(numbers_.size() * 128, 0);
    for (size_t i = 0; i + 1 < numbers_.size(); ++i)
      words_[i * 128 + 127] = numbers_[i + 1];
  }
  // Fills entries in order from block 1, slot 1.
  Directory& Add(const Entry& e) {
    int* w = &words_[used_ * 8 + (used_ / 15) * 8];
    const int v[8] = {e.number, e.first,          e.count, e.node1,
                      Label(e.label1), e.node2, Label(e.label2), e.version};
    std::memcpy(w, v, sizeof v);
    ++used_;
    return *this;
  }
  int* Block(int i) { return &words_[static_cast<size_t>(i) * 128]; }
  int Number(int i) const { return numbers_[static_cast<size_t>(i)]; }
  int Blocks() const { return static_cast<int>(numbers_.size()); }

 private:
  std::vector<int> numbers_;
  std::vector<int> words_;
  int used_ = 0;
};

// The arguments of one locate request and its accumulating results.
struct Call {
  int file_type = 1, key_class = 2, search_kind = 1, operation = 1, mode = 1;
  int blocks_needed = 0;
  int record_number = 0;
  int key[5] = {0, 0, 0, 0, 0};
  int highest = 0, bound = -1;
  int ordinal = 0, block = 0, slot = 0, best = 0;
  int location[2] = {0, 0};
  int rewrite = 0;
  int status = 99;

  Call& Key(int n1, const char* l1, int n2, const char* l2, int version) {
    key[0] = n1;
    key[1] = Label(l1);
    key[2] = n2;
    key[3] = Label(l2);
    key[4] = version;
    return *this;
  }
  Call& Lowest() {
    mode = 3;
    highest = INT_MAX;
    bound = INT_MAX;
    return *this;
  }
  // Scans n blocks of d from block `from` (0-based) in one call.
  int Run(Directory& d, int from = 0, int n = -1) {
    if (n < 0) n = d.Blocks() - from;
    int bw = 128, epb = 15, ew = 8, ord = from + 1, bn = d.Number(from);
    locate(&file_type, &key_class, &search_kind, &operation, &mode,
           &blocks_needed, &n, d.Block(from), &bw, &epb, &ew, &ord, &bn,
           &record_number, key, &highest, &bound, &ordinal, &block, &slot,
           &best, location, &rewrite, &status);
    return status;
  }
  // Scans the blocks one call each, as a directory read block by block.
  void RunBlockByBlock(Directory& d) {
    for (int i = 0; i < d.Blocks(); ++i) Run(d, i, 1);
  }
};

// Fifteen entries filling block 3 and three in block 9: records 1 to 18
// with first coordinate 10 "X+" (second 20 "Y+") versions 1.., except where
// noted.
Directory TwoBlocks() {
  Directory d({3, 9});
  for (int i = 1; i <= 18; ++i) {
    d.Add({i, 4 + 10 * i, 10, 10, "X+", 20, "Y+", i});
  }
  return d;
}

TEST(LocateFindTest, ByNumberExact) {
  Directory d({3, 7});
  d.Add({5, 40, 3, 1, "X+", 2, "Z-", 4})
      .Add({-6, 50, 8, 1, "X+", 2, "Z-", 1})
      .Add({7, 60, 2, 3, "RX+", 4, "Y+", 2});
  struct Case {
    int number, status, first, count, key_node2;
  };
  const Case cases[] = {{5, 0, 40, 3, 2},  {7, 0, 60, 2, 4},
                        {6, -6, 0, 0, 0},  {-6, -6, 0, 0, 0},
                        {99, -6, 0, 0, 0}};
  for (const Case& c : cases) {
    Call call;
    call.record_number = c.number;
    EXPECT_EQ(call.Run(d), c.status) << c.number;
    EXPECT_EQ(call.location[0], c.first) << c.number;
    EXPECT_EQ(call.location[1], c.count) << c.number;
    EXPECT_EQ(call.key[2], c.key_node2) << c.number;
  }
  // Not found after the last entry of a full last block, and with no block.
  Directory full = TwoBlocks();
  Call call;
  call.record_number = 3;
  EXPECT_EQ(call.Run(full, 1, 1), -6);
  EXPECT_EQ(call.Run(full, 0, 0), -6);
}

TEST(LocateFindTest, HighestAndLowestNumberSkipDeletedAnd10000InType9) {
  Directory d({3});
  d.Add({4, 10, 2, 1, "X+", 0, "", 1})
      .Add({10000, 20, 2, 1, "X+", 0, "", 1})
      .Add({-20000, 30, 2, 1, "X+", 0, "", 1})
      .Add({9999, 40, 2, 2, "Y+", 0, "", 3})
      .Add({3, 50, 2, 3, "Z+", 0, "", 1});
  Call high;
  high.file_type = 9;
  high.key_class = 0;
  high.mode = 2;
  EXPECT_EQ(high.Run(d), 0);
  EXPECT_EQ(high.record_number, 9999);
  EXPECT_EQ(high.location[0], 40);
  EXPECT_EQ(high.key[0], 2);
  EXPECT_EQ(high.key[4], 3);

  Call type1 = Call();
  type1.mode = 2;
  type1.Run(d);
  EXPECT_EQ(type1.record_number, 10000);

  Call low = Call().Lowest();
  EXPECT_EQ(low.Run(d), 0);
  EXPECT_EQ(low.record_number, 3);
  EXPECT_EQ(low.location[0], 50);
}

TEST(LocateFindTest, ByKey) {
  Directory d({3});
  d.Add({1, 10, 2, 10, "X+", 20, "Y+", 1})
      .Add({2, 20, 2, 10, "X+", 30, "Z+", 5})
      .Add({3, 30, 2, 10, "X+", 20, "Y+", 3})
      .Add({-4, 40, 2, 10, "X+", 20, "Y+", 9})
      .Add({5, 50, 2, 11, "X+", 20, "Y+", 7});
  struct Case {
    int search_kind, mode, version, status, number, version_out, node2;
  };
  const Case cases[] = {
      {2, 1, 3, 0, 3, 3, 20},   // exact version, both coordinates
      {2, 1, 5, -6, 0, 5, 20},  // version 5 has other second coordinate
      {3, 1, 5, 0, 2, 5, 30},   // first coordinate only: second returned
      {2, 2, 0, 0, 3, 3, 20},   // highest version; deleted 9 ignored
      {3, 2, 0, 0, 2, 5, 30},
      {2, 3, 0, 0, 1, 1, 20},   // lowest version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.search_kind << "/" << c.mode << "/"
                                    << c.version);
    Call call;
    call.search_kind = c.search_kind;
    if (c.mode == 3) call.Lowest();
    call.mode = c.mode;
    call.Key(10, "x+", 20, "Y+", c.version);  // lower case matches
    EXPECT_EQ(call.Run(d), c.status);
    EXPECT_EQ(call.record_number, c.number);
    EXPECT_EQ(call.key[4], c.version_out);
    EXPECT_EQ(call.key[2], c.node2);
  }
  // Key class 0 never matches by key.
  Call none;
  none.key_class = 0;
  none.search_kind = 2;
  none.Key(10, "X+", 20, "Y+", 1);
  EXPECT_EQ(none.Run(d), 0);
  EXPECT_EQ(none.location[0], 0);
}

TEST(LocateFindTest, HighestVersionAcrossCallsReportsOnlyARiseInThisCall) {
  Directory d({3, 8});
  d.Add({1, 10, 2, 1, "X+", 2, "Y+", 6});
  for (int i = 2; i <= 15; ++i) d.Add({i, 10 * i, 2, 9, "Z+", 9, "Z+", 1});
  d.Add({16, 300, 2, 1, "X+", 2, "Y+", 4});
  Call call;
  call.search_kind = 2;
  call.mode = 2;
  call.Key(1, "X+", 2, "Y+", 0);
  EXPECT_EQ(call.Run(d, 0, 1), 0);
  EXPECT_EQ(call.Run(d, 1, 1), -6);  // version 4 does not beat 6
  EXPECT_EQ(call.record_number, 1);
  EXPECT_EQ(call.key[4], 6);
  EXPECT_EQ(call.location[0], 10);
}

TEST(LocateFindTest, DeleteReportsThePositionInTheChain) {
  Directory d = TwoBlocks();
  Call del;
  del.operation = 4;
  del.record_number = 17;
  EXPECT_EQ(del.Run(d), 0);
  EXPECT_EQ(del.ordinal, 2);
  EXPECT_EQ(del.block, 9);
  EXPECT_EQ(del.slot, 2);
  EXPECT_EQ(del.location[0], 0);  // a delete reports the position only

  Call high;
  high.operation = 4;
  high.mode = 2;
  EXPECT_EQ(high.Run(d), 0);
  EXPECT_EQ(high.highest, 18);
  EXPECT_EQ(high.slot, 3);
}

TEST(LocateAddTest, ByNumberReportsExistingNumberFreeSlotAndBestFit) {
  Directory d({3});
  d.Add({1, 4, 5, 1, "X+", 2, "Y+", 1})
      .Add({-2, 9, 8, 1, "X+", 2, "Y+", 2})
      .Add({-3, 17, 4, 1, "X+", 2, "Y+", 3})
      .Add({-4, 21, 4, 1, "X+", 2, "Y+", 4})
      .Add({-5, 2, 3, 1, "X+", 2, "Y+", 5})  // damaged: starts in block 2
      .Add({6, 25, 3, 7, "Z+", 7, "Z+", 1});
  {
    Call add;  // an existing number: -7 with its place, whatever the key
    add.operation = 2;
    add.record_number = 6;
    add.blocks_needed = 3;
    add.Key(99, "EX+", 0, "", 9);
    EXPECT_EQ(add.Run(d), -7);
    EXPECT_EQ(add.location[0], 25);
    EXPECT_EQ(add.location[1], 3);
  }
  {
    Call add;  // smallest fitting usable deleted entry, first of equals
    add.operation = 2;
    add.mode = 2;
    add.blocks_needed = 3;
    add.Key(1, "X+", 2, "Y+", 1);
    EXPECT_EQ(add.Run(d), 0);
    EXPECT_EQ(add.best, 4);
    EXPECT_EQ(add.slot, 3);
    EXPECT_EQ(add.ordinal, 1);
    EXPECT_EQ(add.highest, 6);
    EXPECT_EQ(add.bound, 1);
    EXPECT_EQ(add.key[4], -1);  // version 1 exists for these coordinates
  }
  {
    Call add;  // nothing fits: the free slot after the last entry
    add.operation = 2;
    add.record_number = 7;
    add.blocks_needed = 9;
    add.Key(1, "X+", 2, "Y+", 8);
    EXPECT_EQ(add.Run(d), 0);
    EXPECT_EQ(add.ordinal, 0);
    EXPECT_EQ(add.slot, 7);
    EXPECT_EQ(add.best, 0);
    EXPECT_EQ(add.key[4], 8);
  }
}

TEST(LocateAddTest, UpdateByNumber) {
  Directory d({3});
  d.Add({-1, 4, 9, 1, "X+", 2, "Y+", 1})
      .Add({2, 13, 6, 1, "X+", 2, "Y+", 3})
      .Add({-3, 19, 7, 1, "X+", 2, "Y+", 1});
  struct Case {
    int n1, version, status, rewrite, ordinal, slot, blocks_needed;
  };
  const Case cases[] = {
      {1, 3, 0, 0, 1, 1, 6},   // same key: found, blocks lowered to 6
      {1, -1, 0, 0, 1, 1, 8},  // version -1: found; the earlier best fit stays
      {5, 3, 0, 1, 1, 2, 8},   // other coordinates: rewrite, position kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n1 * 100 + c.version);
    Call up;
    up.operation = 3;
    up.record_number = 2;
    up.blocks_needed = 8;
    up.Key(c.n1, "X+", 2, "Y+", c.version);
    EXPECT_EQ(up.Run(d), c.status);
    EXPECT_EQ(up.location[0], 13);
    EXPECT_EQ(up.location[1], 6);
    EXPECT_EQ(up.rewrite, c.rewrite);
    EXPECT_EQ(up.ordinal, c.ordinal);
    EXPECT_EQ(up.slot, c.slot);
    EXPECT_EQ(up.blocks_needed, c.blocks_needed);
  }
}

TEST(LocateAddTest, ByKey) {
  Directory d({3});
  d.Add({1, 4, 3, 1, "X+", 2, "Y+", 1})
      .Add({2, 7, 3, 1, "X+", 2, "Y+", 4})
      .Add({3, 10, 3, 1, "X+", 5, "Z+", 7});
  {
    Call add;  // the exact key exists: next version asked for
    add.operation = 2;
    add.search_kind = 2;
    add.Key(1, "X+", 2, "Y+", 4);
    EXPECT_EQ(add.Run(d), 0);
    EXPECT_EQ(add.key[4], -1);
    EXPECT_EQ(add.bound, 4);
    EXPECT_EQ(add.highest, 3);
    EXPECT_EQ(add.slot, 4);
  }
  {
    Call add;  // first coordinate only: version 7 counts too
    add.operation = 2;
    add.search_kind = 3;
    add.mode = 2;
    add.Key(1, "X+", 0, "", -1);
    EXPECT_EQ(add.Run(d), 0);
    EXPECT_EQ(add.bound, 7);
  }
  {
    Call up;  // update finds the exact key and takes its number
    up.operation = 3;
    up.search_kind = 2;
    up.blocks_needed = 5;
    up.Key(1, "X+", 2, "Y+", 4);
    EXPECT_EQ(up.Run(d), 0);
    EXPECT_EQ(up.record_number, 2);
    EXPECT_EQ(up.location[0], 7);
    EXPECT_EQ(up.blocks_needed, 3);
  }
}

TEST(LocateAddTest, KeyClassZeroComparesAllKeyWordsOnUpdate) {
  Directory d({3});
  d.Add({4, 10, 5, 1, "A", 2, "B", 3});
  for (int same = 0; same <= 1; ++same) {
    Call up;
    up.file_type = 8;
    up.key_class = 0;
    up.operation = 3;
    up.record_number = 4;
    up.blocks_needed = 9;
    up.Key(1, "A", 2, "B", same ? 3 : 4);
    EXPECT_EQ(up.Run(d), 0);
    EXPECT_EQ(up.rewrite, same ? 0 : 1);
    EXPECT_EQ(up.ordinal, same ? 0 : 1);
    EXPECT_EQ(up.blocks_needed, 5);
  }
  Call add;
  add.file_type = 8;
  add.key_class = 0;
  add.operation = 2;
  add.record_number = 4;
  EXPECT_EQ(add.Run(d), -7);
  EXPECT_EQ(add.location[0], 10);
}

// A directory scanned one block per call gives what one call over all of
// it gives.
TEST(LocateTest, BlockByBlockEqualsOneScan) {
  Directory d({3, 11, 40});
  for (int i = 1; i <= 40; ++i) {
    const int n = (i % 7 == 0) ? -i : i;
    d.Add({n, 100 + 10 * i, 2 + i % 5, i % 3, "X+", 20, "Y+", i % 4});
  }
  std::vector<Call> requests(6);
  requests[0].operation = 2;  // add, next number
  requests[0].mode = 2;
  requests[0].blocks_needed = 4;
  requests[0].Key(1, "X+", 20, "Y+", 3);
  requests[1].operation = 2;  // add by key
  requests[1].search_kind = 2;
  requests[1].blocks_needed = 3;
  requests[1].Key(2, "X+", 20, "Y+", 1);
  requests[2].mode = 2;  // find highest version by key
  requests[2].search_kind = 2;
  requests[2].Key(0, "X+", 20, "Y+", 0);
  requests[3].operation = 4;  // delete by number
  requests[3].record_number = 33;
  requests[4].Lowest();  // find lowest number
  requests[5].operation = 3;  // update by number, other coordinates
  requests[5].record_number = 30;
  requests[5].blocks_needed = 9;
  requests[5].Key(7, "Z+", 7, "Z+", 2);
  for (size_t r = 0; r < requests.size(); ++r) {
    SCOPED_TRACE(r);
    Call one = requests[r];
    Call each = requests[r];
    one.Run(d);
    each.RunBlockByBlock(d);
    EXPECT_EQ(one.record_number, each.record_number);
    EXPECT_EQ(std::vector<int>(one.key, one.key + 5),
              std::vector<int>(each.key, each.key + 5));
    EXPECT_EQ(one.highest, each.highest);
    EXPECT_EQ(one.bound, each.bound);
    EXPECT_EQ(one.ordinal, each.ordinal);
    EXPECT_EQ(one.block, each.block);
    EXPECT_EQ(one.slot, each.slot);
    EXPECT_EQ(one.best, each.best);
    EXPECT_EQ(one.location[0], each.location[0]);
    EXPECT_EQ(one.rewrite, each.rewrite);
  }
}

TEST(LocateTest, OtherGeometryIsRefused) {
  Directory d({3});
  int ft = 1, kc = 2, sk = 1, op = 1, mode = 1, bn = 0, nb = 1, bw = 64,
      epb = 15, ew = 8, ord = 1, blk = 3, rn = 1, key[5] = {}, hi = 0,
      vb = -1, fo = 0, fb = 0, fs = 0, bl = 0, loc[2] = {}, rw = 0, st = 0;
  locate(&ft, &kc, &sk, &op, &mode, &bn, &nb, d.Block(0), &bw, &epb, &ew,
         &ord, &blk, &rn, key, &hi, &vb, &fo, &fb, &fs, &bl, loc, &rw, &st);
  EXPECT_EQ(st, -1);
}

}  // namespace
