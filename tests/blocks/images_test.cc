// The image table and the image operations.
#include <gtest/gtest.h>

#include <cstring>

#include "blocks/images.h"
#include "format/words.h"
#include "host/host_services.h"
#include "kvrlib.h"
#include "state/state.h"
#include "state/status.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"

namespace kvr {
namespace {

using kvr::test::LibraryTest;

struct Id {
  int w[2];
};

Id MakeId(int unit) { return Id{{unit, 0}}; }

int Mem(int op, int ftype, Id id, int* size) {
  int o = op, t = ftype, st = 99;
  autmem(&o, &t, id.w, size, &st);
  return st;
}

int Mem(int op, int ftype, Id id, int size) { return Mem(op, ftype, id, &size); }

int Capacity(Id id) {
  int size = -99;
  const int st = Mem(kImgCapacity, 1, id, &size);
  return st == 0 ? size : -1000 + st;
}

int Total() {
  int size = -99;
  EXPECT_EQ(Mem(kImgTotal, 1, MakeId(0), &size), 0);
  return size;
}

struct Found {
  int status;
  int* image;
  int* dirs;
};

Found Off(int ftype, Id id) {
  Found f{99, nullptr, nullptr};
  int t = ftype;
  autoff(&t, id.w, &f.image, &f.dirs, &f.status);
  return f;
}

int Mac(int op, int attr, int ftype, Id id, int* value) {
  int o = op, a = attr, t = ftype, st = 99;
  autmac(&o, &a, &t, id.w, value, &st);
  return st;
}

int Gid(int ftype, int unit, int id[2]) {
  int t = ftype, u = unit, st = 99;
  autgid(&t, &u, id, &st);
  return st;
}

class ImagesTest : public LibraryTest {};

TEST_F(ImagesTest, FirstUseCreatesTheTable) {
  EXPECT_EQ(ImageTableWords(), 0);
  EXPECT_EQ(kvrmof, nullptr);
  int id[2] = {7, 7};
  EXPECT_EQ(Gid(1, 33, id), 0);
  EXPECT_EQ(id[0], 33);
  EXPECT_EQ(id[1], 0);
  EXPECT_EQ(*kvrmsz, 180);
  ASSERT_NE(kvrmof, nullptr);
  ASSERT_NE(kvrmofp, nullptr);
  EXPECT_NE(kvrhof, nullptr);
  EXPECT_NE(kvrdof, nullptr);
  for (int e = 0; e < 20; ++e) {
    EXPECT_EQ(kvrmof[9 * e], -1);
    for (int w = 1; w < 9; ++w) EXPECT_EQ(kvrmof[9 * e + w], 0);
  }
  // A type of 0 or less gives no identifier and leaves id as it was.
  EXPECT_EQ(Gid(0, 44, id), kBadArgument);
  EXPECT_EQ(Gid(-1, 44, id), kBadArgument);
  EXPECT_EQ(id[0], 33);
  // Creating the table again keeps it and the images it holds.
  ASSERT_EQ(Mem(kImgMake, 1, MakeId(5), 2), 0);
  int* table = kvrmof;
  EXPECT_EQ(Mem(kImgCreateTable, 1, MakeId(0), 0), 0);
  EXPECT_EQ(kvrmof, table);
  EXPECT_EQ(Capacity(MakeId(5)), 2);
}

TEST_F(ImagesTest, MakeFindResizeRelease) {
  const Id id = MakeId(12);
  ASSERT_EQ(Mem(kImgMake, 3, id, 10), 0);
  EXPECT_EQ(Capacity(id), 10);
  EXPECT_EQ(Total(), 180 + 11 * 128);

  Found f = Off(3, id);
  EXPECT_EQ(f.status, kDirectoryNotLoaded);
  ASSERT_NE(f.image, nullptr);
  EXPECT_EQ(f.dirs, f.image + 128);
  for (int w = 0; w < 11 * 128; ++w) ASSERT_EQ(f.image[w], 0);
  // Images are found by identifier alone: the type is not compared.
  EXPECT_EQ(Off(5, id).image, f.image);

  int one = 1;
  ASSERT_EQ(Mac(2, 1, 3, id, &one), 0);
  EXPECT_EQ(Off(3, id).status, 0);

  // A resize keeps the contents and attribute 1 and clears attributes 4 to 6.
  for (int w = 0; w < 11 * 128; ++w) f.image[w] = w;
  int v = 77;
  ASSERT_EQ(Mac(2, 4, 3, id, &v), 0);
  ASSERT_EQ(Mac(2, 6, 3, id, &v), 0);
  ASSERT_EQ(Mem(kImgResize, 3, id, 30), 0);
  EXPECT_EQ(Capacity(id), 30);
  f = Off(3, id);
  EXPECT_EQ(f.status, 0);
  for (int w = 0; w < 11 * 128; ++w) ASSERT_EQ(f.image[w], w);
  for (int a : {4, 6}) {
    v = -1;
    EXPECT_EQ(Mac(1, a, 3, id, &v), 0);
    EXPECT_EQ(v, 0);
  }
  v = -1;
  EXPECT_EQ(Mac(1, 2, 3, id, &v), 0);
  EXPECT_EQ(v, 31 * 128);
  ASSERT_EQ(Mem(kImgResize, 3, id, 4), 0);  // shrinking keeps the front
  f = Off(3, id);
  for (int w = 0; w < 5 * 128; ++w) ASSERT_EQ(f.image[w], w);

  EXPECT_EQ(Mem(kImgRelease, 3, id, 0), 0);
  EXPECT_EQ(Mem(kImgRelease, 3, id, 0), kNoImageEntry);
  EXPECT_EQ(Off(3, id).status, kNoImageEntry);
  EXPECT_EQ(Capacity(id), -1000 + kNoImageEntry);
  EXPECT_EQ(Mem(kImgResize, 3, id, 4), kNoImageEntry);
  EXPECT_EQ(Mac(1, 1, 3, id, &v), kNoImageEntry);
  EXPECT_EQ(Total(), 180);
  // The released entry is the first to be reused.
  ASSERT_EQ(Mem(kImgMake, 1, MakeId(13), 1), 0);
  EXPECT_EQ(kvrmof[0], 13);
  EXPECT_EQ(kvrmof[2], 1);
}

TEST_F(ImagesTest, MakeReplacesTheImageOfTheSameIdentifier) {
  const Id id = MakeId(4);
  ASSERT_EQ(Mem(kImgMake, 1, id, 10), 0);
  int one = 1;
  ASSERT_EQ(Mac(2, 1, 1, id, &one), 0);
  ASSERT_EQ(Mem(kImgMake, 1, id, 3), 0);
  EXPECT_EQ(Capacity(id), 3);
  EXPECT_EQ(Off(1, id).status, kDirectoryNotLoaded);  // a new image
  EXPECT_EQ(Total(), 180 + 4 * 128);  // one entry in use
  int in_use = 0;
  for (int e = 0; e < 20; ++e) in_use += kvrmof[9 * e + 2] > 0 ? 1 : 0;
  EXPECT_EQ(in_use, 1);
}

TEST_F(ImagesTest, TableGrowsByTenEntriesAndKeepsItsImages) {
  for (int u = 1; u <= 20; ++u) ASSERT_EQ(Mem(kImgMake, 1, MakeId(u), u), 0);
  Off(1, MakeId(7)).image[0] = 4242;
  EXPECT_EQ(*kvrmsz, 180);
  ASSERT_EQ(Mem(kImgMake, 1, MakeId(21), 1), 0);
  EXPECT_EQ(*kvrmsz, 270);
  for (int u = 22; u <= 31; ++u) ASSERT_EQ(Mem(kImgMake, 1, MakeId(u), 1), 0);
  EXPECT_EQ(*kvrmsz, 360);
  for (int u = 1; u <= 20; ++u) EXPECT_EQ(Capacity(MakeId(u)), u);
  EXPECT_EQ(Off(1, MakeId(7)).image[0], 4242);
  // New entries beyond the 31 in use are marked as never used.
  for (int e = 31; e < 40; ++e) EXPECT_EQ(kvrmof[9 * e], -1);
}

TEST_F(ImagesTest, ArgumentChecks) {
  const Id id = MakeId(3);
  ASSERT_EQ(Mem(kImgMake, 1, id, 1), 0);
  struct Case {
    int op, ftype, size, status;
  } cases[] = {
      {6, 1, 1, kBadArgument},          {-2, 1, 1, kBadArgument},
      {kImgMake, 1, 0, kBadArgument},   {kImgMake, 0, 1, kBadArgument},
      {kImgResize, 1, 0, kBadArgument}, {kImgResize, -1, 1, kBadArgument},
      {kImgRelease, 0, 1, kBadArgument}, {kImgCapacity, 0, 1, kBadArgument},
      {kImgResize, 1, 1, 0},            {kImgMake, 2, kMaxImageCapacity + 1,
                                         kNoImageMemory},
      {kImgResize, 1, kMaxImageCapacity + 1, kNoImageMemory},
      {kImgResize, 1, 0x7fffffff, kNoImageMemory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mem(c.op, c.ftype, id, c.size), c.status)
        << c.op << " " << c.ftype << " " << c.size;
  }
  EXPECT_EQ(Capacity(id), 1);  // refused requests changed nothing
  EXPECT_EQ(Mem(kImgCapacity, 1, MakeId(99), 0), kNoImageEntry);

  int v = 5;
  struct MacCase {
    int op, attr, ftype, status;
  } mac_cases[] = {
      {0, 1, 1, kBadArgument}, {3, 1, 1, kBadArgument}, {1, 0, 1, kBadArgument},
      {1, 7, 1, kBadArgument}, {2, 2, 1, kBadArgument}, {2, 3, 1, kBadArgument},
      {1, 1, 0, kBadArgument}, {1, 3, 1, 0},            {2, 5, 1, 0},
  };
  for (const MacCase& c : mac_cases) {
    EXPECT_EQ(Mac(c.op, c.attr, c.ftype, id, &v), c.status)
        << c.op << " " << c.attr << " " << c.ftype;
  }
  v = 0;
  EXPECT_EQ(Mac(1, 2, 1, id, &v), 0);
  EXPECT_EQ(v, 2 * 128);  // setting the size was refused
  EXPECT_EQ(Mac(1, 5, 1, MakeId(98), &v), kNoImageEntry);
}

TEST_F(ImagesTest, ScratchBlocksAndIdentifiers) {
  const Found f = Off(0, MakeId(55));
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.image, kvrhof);
  EXPECT_EQ(f.dirs, kvrdof);
  EXPECT_NE(f.image, nullptr);

  int a[2] = {5, 0}, b[2] = {5, 0}, c[2] = {5, 1}, d[2] = {6, 0};
  EXPECT_EQ(autcid(a, b), 1u);
  EXPECT_EQ(autcid(a, c), 0u);
  EXPECT_EQ(autcid(a, d), 0u);
}

TEST_F(ImagesTest, ReleaseEverything) {
  for (int u = 1; u <= 25; ++u) ASSERT_EQ(Mem(kImgMake, 1, MakeId(u), 2), 0);
  ASSERT_EQ(Mem(kImgMake, 1, MakeId(-1), 2), 0);  // looks like a table end
  ASSERT_EQ(Mem(kImgRelease, 1, MakeId(3), 0), 0);
  EXPECT_EQ(Mem(kImgReleaseAll, 1, MakeId(0), 0), 0);
  EXPECT_EQ(ImageTableWords(), 0);
  EXPECT_EQ(kvrmof, nullptr);
  EXPECT_EQ(kvrmofp, nullptr);
  EXPECT_EQ(kvrhof, nullptr);
  EXPECT_EQ(kvrdof, nullptr);
  EXPECT_EQ(Mem(kImgReleaseAll, 1, MakeId(0), 0), 0);  // nothing to do
  // The next request starts a new table.
  EXPECT_EQ(Capacity(MakeId(1)), -1000 + kNoImageEntry);
  EXPECT_EQ(*kvrmsz, 180);
}

// Each of the four allocations of a new table can fail; the routine then
// reports -15, holds no table, and the next request succeeds.
TEST_F(ImagesTest, TableAllocationFailure) {
  for (int nth = 1; nth <= 4; ++nth) {
    host::FailAllocation(nth);
    int id[2] = {0, 0};
    EXPECT_EQ(Gid(1, 8, id), kImageTableFailed) << nth;
    EXPECT_EQ(ImageTableWords(), 0);
    host::FailAllocation(nth);
    EXPECT_EQ(Off(0, MakeId(8)).status, kImageTableFailed);
    host::FailAllocation(nth);
    int v = 0;
    EXPECT_EQ(Mac(1, 1, 1, MakeId(8), &v), kImageTableFailed);
    host::FailAllocation(nth);
    EXPECT_EQ(Mem(kImgMake, 1, MakeId(8), 1), kImageTableFailed);
    host::FailAllocation(nth);
    EXPECT_EQ(Mem(kImgCreateTable, 1, MakeId(8), 1), kImageTableFailed);
    EXPECT_EQ(ImageTableWords(), 0);
  }
  host::FailAllocation(0);
  EXPECT_EQ(Mem(kImgMake, 1, MakeId(8), 1), 0);
  EXPECT_EQ(Capacity(MakeId(8)), 1);
}

TEST_F(ImagesTest, ImageAllocationFailure) {
  const Id id = MakeId(9);
  ASSERT_EQ(Mem(kImgMake, 1, id, 2), 0);
  Off(1, id).image[5] = 555;

  // A failed resize keeps the old image.
  host::FailAllocation(1);
  EXPECT_EQ(Mem(kImgResize, 1, id, 50), kNoImageMemory);
  EXPECT_EQ(Capacity(id), 2);
  EXPECT_EQ(Off(1, id).image[5], 555);

  // A failed make for a new identifier takes no entry.
  host::FailAllocation(1);
  EXPECT_EQ(Mem(kImgMake, 1, MakeId(10), 2), kNoImageMemory);
  EXPECT_EQ(Capacity(MakeId(10)), -1000 + kNoImageEntry);
  EXPECT_EQ(Total(), 180 + 3 * 128);

  // The library goes on working.
  host::FailAllocation(0);
  EXPECT_EQ(Mem(kImgMake, 1, MakeId(10), 2), 0);
  EXPECT_EQ(Mem(kImgResize, 1, id, 50), 0);
  EXPECT_EQ(Off(1, id).image[5], 555);
}

// Growing a full table can fail at the table or at the address array: the
// table is then made afresh, empty, and the request reports -15.
TEST_F(ImagesTest, GrowthFailureStartsAFreshTable) {
  for (int nth : {2, 3}) {
    for (int u = 1; u <= 20; ++u) ASSERT_EQ(Mem(kImgMake, 1, MakeId(u), 1), 0);
    host::FailAllocation(nth);  // 1 is the image, 2 the table, 3 the addresses
    EXPECT_EQ(Mem(kImgMake, 1, MakeId(21), 1), kImageTableFailed) << nth;
    host::FailAllocation(0);
    EXPECT_EQ(*kvrmsz, 180);
    EXPECT_EQ(Total(), 180);
    EXPECT_EQ(Capacity(MakeId(1)), -1000 + kNoImageEntry);
    EXPECT_EQ(Mem(kImgMake, 1, MakeId(21), 1), 0);
    EXPECT_EQ(Capacity(MakeId(21)), 1);
    ASSERT_EQ(Mem(kImgReleaseAll, 1, MakeId(0), 0), 0);
  }
}

// A companion lives as long as the image's words are those it was made
// from: what replaces, releases or shrinks the image, or sets its
// directory-loaded attribute, drops it; growing the image and reading the
// attribute keep it.
int g_drops = 0;
void CountDrop(void* data) {
  ++g_drops;
  delete static_cast<int*>(data);
}

TEST_F(ImagesTest, CompanionsAreDroppedWithWhatTheyDescribe) {
  struct Event {
    const char* name;
    void (*run)(Id id);
    bool drops;
  };
  const Event events[] = {
      {"grow", [](Id id) { Mem(kImgResize, 1, id, 8); }, false},
      {"read the attribute",
       [](Id id) {
         int v = 0;
         Mac(1, 1, 1, id, &v);
       },
       false},
      {"set a host attribute",
       [](Id id) {
         int v = 3;
         Mac(2, 4, 1, id, &v);
       },
       false},
      {"another image", [](Id) { Mem(kImgMake, 1, MakeId(99), 2); }, false},
      {"shrink", [](Id id) { Mem(kImgResize, 1, id, 2); }, true},
      {"set the attribute",
       [](Id id) {
         int v = 1;
         Mac(2, 1, 1, id, &v);
       },
       true},
      {"replace", [](Id id) { Mem(kImgMake, 1, id, 4); }, true},
      {"release", [](Id id) { Mem(kImgRelease, 1, id, 0); }, true},
      {"release everything", [](Id) { Mem(kImgReleaseAll, 1, MakeId(0), 0); },
       true},
  };
  for (const Event& ev : events) {
    const Id id = MakeId(7);
    ASSERT_EQ(Mem(kImgMake, 1, id, 4), 0);
    ImageCompanion* c = CompanionOf(id.w);
    ASSERT_NE(c, nullptr);
    c->data = new int(1);
    c->drop = CountDrop;
    g_drops = 0;
    ev.run(id);
    EXPECT_EQ(g_drops, ev.drops ? 1 : 0) << ev.name;
    ImageCompanion* after = CompanionOf(id.w);
    if (after != nullptr) {
      EXPECT_EQ(after->data != nullptr, !ev.drops) << ev.name;
    }
    Mem(kImgReleaseAll, 1, MakeId(0), 0);
  }
  // An entry without an image has no companion.
  EXPECT_EQ(CompanionOf(MakeId(7).w), nullptr);
}

}  // namespace
}  // namespace kvr
