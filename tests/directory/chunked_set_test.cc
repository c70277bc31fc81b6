// The ordered set of the directory index held against std::set: values
// inserted in order, in reverse, at random and in sorted runs, erased
// again, with every lower bound and the walk in both directions compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "directory/chunked_set.h"

namespace {

// Puts a ChunkedSet and a std::set through the same inserts and erases and demands equal contents
// after each stage, with the std::set as the reference. Each of the four insertion orders starts
// from an empty pair, and ExpectSame compares size, both walks, lower bounds and membership. The
// erase stage builds on the full set left by the inserts, so a value that goes into or out of one
// container must do the same in the other before the next comparison.
struct Item {
  int major;
  int minor;
  bool operator<(const Item& o) const {
    return major != o.major ? major < o.major : minor < o.minor;
  }
  bool operator==(const Item& o) const {
    return major == o.major && minor == o.minor;
  }
};

using Set = kvr::ChunkedSet<Item>;

void ExpectSame(const Set& set, const std::set<Item>& model,
                const char* pattern) {
  ASSERT_EQ(set.size(), static_cast<int64_t>(model.size())) << pattern;
  std::vector<Item> forward, backward;
  for (auto at = set.Begin(); !set.AtEnd(at); at = set.Next(at))
    forward.push_back(set.At(at));
  // End stands behind the last value, so Prev has to step before a value is read; its false return
  // ends the walk at the front.
  auto at = set.End();
  while (set.Prev(at)) backward.push_back(set.At(at));
  std::reverse(backward.begin(), backward.end());
  const std::vector<Item> expected(model.begin(), model.end());
  EXPECT_EQ(forward, expected) << pattern;
  EXPECT_EQ(backward, expected) << pattern;
  // Majors run -2, 5, 12 and on to 3001, so with values 0 to 2999 the probes fall before, among
  // and behind them.
  for (int major = -2; major <= 3002; major += 7) {
    for (int minor : {INT_MIN, 0, 1, INT_MAX}) {
      const Item probe{major, minor};
      const auto want = model.lower_bound(probe);
      const auto got = set.LowerBound(probe);
      // A mismatch has to stop here, or At(got) below could be asked for a value at the end.
      ASSERT_EQ(set.AtEnd(got), want == model.end()) << pattern << major;
      if (want != model.end()) {
        EXPECT_EQ(set.At(got), *want) << pattern;
      }
      EXPECT_EQ(set.Contains(probe), model.count(probe) == 1) << pattern;
    }
  }
}

TEST(ChunkedSetTest, AgreesWithAnOrderedSetWhateverTheOrderOfChanges) {
  std::mt19937 random(7);
  const int n = 3000;
  std::vector<Item> values;
  for (int i = 0; i < n; ++i) values.push_back({i, i % 3});
  std::vector<Item> shuffled = values;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  struct Pattern {
    const char* name;
    std::vector<Item> order;
    bool runs;  // inserted in sorted runs of 64
  };
  const Pattern patterns[] = {
      {"ascending", values, false},
      {"descending", {values.rbegin(), values.rend()}, false},
      {"random", shuffled, false},
      {"random in sorted runs", shuffled, true},
  };
  for (const Pattern& p : patterns) {
    Set set;
    std::set<Item> model;
    for (size_t i = 0; i < p.order.size(); i += 64) {
      std::vector<Item> run(p.order.begin() + static_cast<std::ptrdiff_t>(i),
                            p.order.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(i + 64, p.order.size())));
      if (p.runs) {
        std::sort(run.begin(), run.end());
        set.InsertSorted(run.data(), run.size());
      } else {
        for (const Item& v : run) EXPECT_TRUE(set.Insert(v)) << p.name;
      }
      model.insert(run.begin(), run.end());
    }
    // Duplicates of a middle value, {17, 2}, and of the greatest, {2999, 2}, must be refused.
    EXPECT_FALSE(set.Insert(values[17])) << p.name;
    EXPECT_FALSE(set.Insert(*model.rbegin())) << p.name;
    ExpectSame(set, model, p.name);
    // Every other value erased, then some put back at the end and between.
    for (int i = 0; i < n; i += 2) {
      EXPECT_TRUE(set.Erase(values[i])) << p.name;
      model.erase(values[i]);
    }
    EXPECT_FALSE(set.Erase(values[0])) << p.name;
    // The 1500 odd values left gain 300 restored ones and 300 new ones, {3000, 0} to {5990, 0},
    // making 2100.
    for (int i = 0; i < n; i += 10) {
      set.Insert(values[i]);
      model.insert(values[i]);
      const Item after{n + i, 0};
      set.Insert(after);
      model.insert(after);
    }
    ExpectSame(set, model, p.name);
  }
}

}  // namespace
