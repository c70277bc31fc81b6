// The hash table of the directory index held against a plain map of
// groups: random inserts and erases over hashes that crowd a few parts of
// the table, every group compared after each step; and hashes arranged so
// that one probe sequence would grow past its bound, which switches the
// table off; and the label form the index hashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "directory/dir_index.h"
#include "directory/key_table.h"
#include "measure/coordinates.h"

namespace {

using kvr::KeyTable;
// A group's items (version, pos), and whether it has held several since
// it was last empty: the table then keeps only their number.
struct Items {
  std::set<std::pair<int, int>> items;
  bool many = false;
};

void ExpectGroup(const KeyTable& t, uint32_t h, const Items& group) {
  const KeyTable::Group g = t.Find(h);
  const auto& items = group.items;
  if (items.empty()) {
    EXPECT_EQ(g.kind, KeyTable::Kind::kNone) << h;
  } else if (!group.many) {
    ASSERT_EQ(g.kind, KeyTable::Kind::kOne) << h;
    EXPECT_EQ(g.version, items.begin()->first) << h;
    EXPECT_EQ(g.pos, items.begin()->second) << h;
  } else {
    EXPECT_EQ(g.kind, KeyTable::Kind::kMany) << h;
  }
}

TEST(KeyTableTest, GroupsFollowInsertsAndErases) {
  std::mt19937 rng(7);
  // Hashes near a few points (long runs of neighbouring slots, wrapping
  // past the end) and some spread anywhere.
  std::vector<uint32_t> pool;
  for (uint32_t base : {0u, 0x40000000u, 0xffffff00u})
    for (uint32_t i = 0; i < 40; ++i) pool.push_back(base + i * 7);
  for (int i = 0; i < 40; ++i) pool.push_back(static_cast<uint32_t>(rng()));
  KeyTable t;
  std::map<uint32_t, Items> model;
  int next_pos = 0;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t h = pool[rng() % pool.size()];
    Items& group = model[h];
    auto& items = group.items;
    const bool erase = !items.empty() && rng() % 100 < 45;
    if (erase) {
      auto it = items.begin();
      std::advance(it, static_cast<long>(rng() % items.size()));
      // Only a group of one knows its item: a wrong one is refused.
      if (!group.many) {
        EXPECT_FALSE(t.Erase(h, it->first, it->second + 1));
      }
      EXPECT_TRUE(t.Erase(h, it->first, it->second));
      items.erase(it);
      if (items.empty()) group.many = false;
    } else {
      const int version = static_cast<int>(rng() % 3) - 1;
      t.Insert(h, version, next_pos);
      items.insert({version, next_pos++});
      if (items.size() > 1) group.many = true;
    }
    ASSERT_TRUE(t.on());
    for (const auto& [hash, g] : model) ExpectGroup(t, hash, g);
  }
  EXPECT_FALSE(t.Erase(0x12345u, 1, 1));
  EXPECT_LE(t.Bytes(), 64 * 12 * 160);
}

TEST(KeyTableTest, CrowdedHashesSwitchTheTableOff) {
  KeyTable t;
  t.Reserve(1000);
  // Distinct hashes with the same home slot: each insert probes one more.
  uint32_t h = 0;
  int n = 0;
  while (t.on() && n < 1000) {
    t.Insert(h + static_cast<uint32_t>(n), 1, n);
    ++n;
  }
  EXPECT_FALSE(t.on());
  EXPECT_LE(n, static_cast<int>(KeyTable::kMaxProbe) + 2);
  EXPECT_EQ(t.Bytes(), 0);
  t.Insert(99u, 1, 5);  // off for good
  EXPECT_FALSE(t.on());
}

// The parallel form of a label word is NormalLabel's for every value of
// each byte, whatever the other bytes hold.
TEST(KeyTableTest, LabelWordsAsTheComparisonSeesThem) {
  std::mt19937 rng(11);
  for (int at = 0; at < 4; ++at) {
    for (int b = 0; b < 256; ++b) {
      for (int round = 0; round < 8; ++round) {
        const uint32_t other = round == 0 ? 0u : static_cast<uint32_t>(rng());
        const uint32_t mask = 0xffu << (8 * at);
        const uint32_t w = (other & ~mask) | (static_cast<uint32_t>(b) << (8 * at));
        const int label = static_cast<int>(w);
        ASSERT_EQ(kvr::NormalLabelWord(label),
                  static_cast<uint32_t>(kvr::NormalLabel(label)))
            << std::hex << w;
      }
    }
  }
}

}  // namespace
