// Salvage of damaged function files: every record that lies wholly in the
// intact part of a cut file, or outside a destroyed directory block, comes
// back with its number, key, version, headers and values.  Built on the
// public headers alone, like the programs that use salvage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kvrlib.h"
#include "kvrsalvage.h"
#include "tests/support/foreign_order.h"
#include "tests/support/portable.h"

// The file helpers of the test support, for the byte-order rewriting; this
// program links the public libraries only, not the support's fixture.
namespace kvr::test {

std::vector<uint8_t> ReadFileBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
}

}  // namespace kvr::test

namespace {

constexpr int kUnit = 61;

using Bytes = std::vector<uint8_t>;
using kvr::test::ReadFileBytes;
using kvr::test::WriteFileBytes;

Bytes ReadBytes(const std::string& p) { return ReadFileBytes(p); }
void WriteBytes(const std::string& p, const Bytes& b) { WriteFileBytes(p, b); }

// What a record holds, as read back through the library.
struct Stored {
  int first_block = 0;
  int blocks = 0;
  std::vector<int> key;  // node_1, label_1, node_2, label_2, version
  std::vector<int> header;
  std::vector<int> text;
  std::vector<float> values;
};

// Every record of the file at p, by number; the header's words that a
// write sets anew (the record number is kept) are left as they are.
std::map<int, Stored> ReadAll(const std::string& p) {
  std::map<int, Stored> out;
  int ftype = 1, unit = kUnit, st = 0;
  kvropo(&ftype, &unit, p.c_str(), &st);
  EXPECT_EQ(st, 0) << p;
  if (st != 0) return out;
  int range[2] = {0, 0}, count = 0, words = 0;
  std::vector<int> rows(8 * 1000);
  kvrdir(&ftype, &unit, range, &count, &words, rows.data(), &st);
  EXPECT_EQ(st, 0);
  for (int i = 0; i < count; ++i) {
    const int* row = &rows[static_cast<size_t>(8 * i)];
    Stored s;
    s.first_block = row[1];
    s.blocks = row[2];
    s.key.assign(row + 3, row + 8);
    s.header.resize(128);
    s.text.resize(128);
    int fb = row[1];
    kvrfuh(&unit, &fb, s.header.data(), s.text.data(), &st);
    EXPECT_EQ(st, 0);
    int dtype = s.header[11], spacing = s.header[12], n = s.header[13];
    s.values.resize(static_cast<size_t>(ifmsiz(&dtype, &spacing, &n)));
    kvrfuv(&unit, &fb, range, s.values.data(), &st);
    EXPECT_EQ(st, 0);
    out[row[0]] = s;
  }
  kvrclo(&unit, p.c_str(), &st);
  return out;
}

class SalvageTest : public testing::Test {
 protected:
  void SetUp() override {
    kvrnci();
    dir_ = std::filesystem::temp_directory_path() /
           ("kvr-salvage-" + std::to_string(kvr::test::ProcessId()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const {
    return (dir_ / name).string();
  }

  // A file of n records of three layouts (real evenly spaced, complex with
  // abscissas, two reals with abscissas) at nodes 1 to n, each in a set of
  // its own and with a measurement number of its own, every seventh deleted
  // after its successor was written.
  std::string Make(const std::string& name, int n) {
    const std::string p = Path(name);
    meaflg[0] = 1;  // measurement numbers as given
    int ftype = 1, unit = kUnit, st = 0;
    kvropn(&ftype, &unit, p.c_str(), &st);
    EXPECT_EQ(st, 0);
    const int layouts[][3] = {{2, 1, 300}, {5, 0, 70}, {7, 2, 129}};
    std::vector<int> h(128), t(128);
    for (int i = 1; i <= n; ++i) {
      kvrfud(h.data(), t.data());
      const int* l = layouts[i % 3];
      int fields[6] = {60, 65, 66, 52, 5, 6}, v[6] = {l[0], l[1], l[2], i, i, 10 + i};
      int nf = 6;
      aptfui(&nf, fields, h.data(), v, &st);
      EXPECT_EQ(st, 0);
      std::memcpy(t.data(), ("record " + std::to_string(i) + "   ").c_str(), 10);
      int dtype = l[0], spacing = l[1], count = l[2];
      std::vector<float> data(static_cast<size_t>(ifmsiz(&dtype, &spacing, &count)));
      for (size_t k = 0; k < data.size(); ++k) {
        data[k] = static_cast<float>(i) * 1000.0f + static_cast<float>(k) + 0.25f;
      }
      int mode = 2, number = 0, key[5] = {0, 0, 0, 0, 0}, range[2] = {0, 0};
      kvrfuw(&unit, &mode, &number, key, range, h.data(), t.data(),
             data.data(), &st);
      EXPECT_EQ(st, 0);
      if (i % 7 == 0 && i > 1) Delete(i - 1);  // the one before
    }
    meaflg[0] = 0;
    kvrclo(&unit, p.c_str(), &st);
    EXPECT_EQ(st, 0);
    return p;
  }

  // Deletes record `number` of the file open under kUnit.
  static void Delete(int number) {
    int ftype = 1, unit = kUnit, kind = 1, op = 4, m = 1, blocks = 0, st = 0;
    int num = number, k5[5] = {0, 0, 0, 0, 0}, loc[2] = {0, 0};
    std::vector<int> h(128);
    diracc(&ftype, &unit, &kind, &op, &m, &blocks, &num, k5, loc, h.data(),
           nullptr, &st);
    EXPECT_EQ(st, 0);
  }

  // Salvages src into a fresh destination; returns the result and fills
  // the records the destination holds.
  kvrs_result Salvage(const std::string& src, std::map<int, Stored>& got,
                      int* left_out_notes = nullptr) {
    const std::string dst = Path("out-" + std::to_string(++salvages_) + ".afu");
    kvrs_result r{};
    int notes = 0;
    const int st = kvrs_salvage(
        src.c_str(), dst.c_str(), 0, &r,
        [](void* c, int, int, const char* why) {
          ++*static_cast<int*>(c);
          EXPECT_NE(std::strlen(why), 0u);
        },
        &notes);
    EXPECT_EQ(st, KVRS_OK);
    EXPECT_EQ(notes, r.left_out);
    if (left_out_notes != nullptr) *left_out_notes = notes;
    got = ReadAll(dst);
    EXPECT_EQ(static_cast<int>(got.size()), r.recovered);
    return r;
  }

  // Each record of got is the record of the same number in want, in key,
  // headers (but for the write date that the copy stamps) and values.
  static void ExpectSameRecords(const std::map<int, Stored>& want,
                                const std::map<int, Stored>& got) {
    for (const auto& [number, g] : got) {
      SCOPED_TRACE(number);
      auto w = want.find(number);
      ASSERT_NE(w, want.end());
      EXPECT_EQ(g.key, w->second.key);
      EXPECT_EQ(g.values, w->second.values);
      EXPECT_EQ(g.header, w->second.header);
      // Text header words 56 to 60 hold the write date.
      for (int word = 1; word <= 128; ++word) {
        if (word >= 56 && word <= 60) continue;
        EXPECT_EQ(g.text[static_cast<size_t>(word - 1)],
                  w->second.text[static_cast<size_t>(word - 1)])
            << "text word " << word;
      }
    }
  }

  std::filesystem::path dir_;
  int salvages_ = 0;
};

TEST_F(SalvageTest, ASoundFileIsCopiedWhole) {
  const std::string p = Make("a.afu", 40);
  const auto want = ReadAll(p);
  std::map<int, Stored> got;
  const kvrs_result r = Salvage(p, got);
  EXPECT_EQ(r.header_sound, 1);
  EXPECT_EQ(r.chain_sound, 1);
  EXPECT_EQ(r.truncated, 0);
  EXPECT_EQ(r.left_out, 0);
  EXPECT_EQ(got.size(), want.size());
  ExpectSameRecords(want, got);
}

// The copy keeps each record's set and measurement numbers (header words
// 125 and 124) where a deleted record leaves a gap in them, instead of
// numbering the sets anew, and leaves the caller's numbering settings as
// they were.
TEST_F(SalvageTest, RecordsKeepTheirSetNumbers) {
  const std::string p = Make("a.afu", 6);
  int ftype = 1, unit = kUnit, st = 0;
  kvropo(&ftype, &unit, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  Delete(2);
  kvrclo(&unit, p.c_str(), &st);
  ASSERT_EQ(st, 0);
  const auto want = ReadAll(p);
  ASSERT_EQ(want.at(3).header[125 - 1], 3);
  ASSERT_EQ(want.at(3).header[124 - 1], 13);
  meaflg[0] = 0;
  int on = 1, fixed = 9;
  kvrssr(&ftype, &on, &fixed, &st);
  std::map<int, Stored> got;
  Salvage(p, got);
  EXPECT_EQ(setflg[0], 1);
  EXPECT_EQ(setrcn[0], 9);
  EXPECT_EQ(meaflg[0], 0);
  int off = 0, none = 0;
  kvrssr(&ftype, &off, &none, &st);
  ASSERT_EQ(got.size(), 5u);
  for (const auto& [number, g] : got) {
    EXPECT_EQ(g.header[125 - 1], want.at(number).header[125 - 1]) << number;
    EXPECT_EQ(g.header[124 - 1], want.at(number).header[124 - 1]) << number;
  }
  ExpectSameRecords(want, got);
}

// A file cut at every block boundary, and inside a block, gives back every
// record whose blocks all lie before the cut, and no other.
TEST_F(SalvageTest, CutFilesGiveBackEveryRecordBeforeTheCut) {
  const std::string p = Make("a.afu", 20);
  const auto want = ReadAll(p);
  const Bytes whole = ReadBytes(p);
  const int blocks = static_cast<int>(whole.size() / 512);
  for (int cut = 1; cut < blocks; ++cut) {
    for (int inside : {0, 100}) {
      SCOPED_TRACE(testing::Message() << "cut at block " << cut << " + "
                                      << inside);
      const std::string q = Path("cut.afu");
      WriteBytes(q, Bytes(whole.begin(), whole.begin() + cut * 512 + inside));
      std::map<int, Stored> got;
      const kvrs_result r = Salvage(q, got);
      EXPECT_EQ(r.truncated, 1);
      EXPECT_EQ(r.file_blocks, cut);
      for (const auto& [number, s] : want) {
        int dtype = s.header[11], spacing = s.header[12], n = s.header[13];
        int words = ifmsiz(&dtype, &spacing, &n);
        const int last = s.first_block + 2 + (words + 127) / 128 - 1;
        EXPECT_EQ(got.count(number), last <= cut && cut >= 3 ? 1u : 0u)
            << "record " << number;
      }
      ExpectSameRecords(want, got);
      std::remove(q.c_str());
    }
  }
}

// Any one directory block destroyed (zeros or garbage): every record comes
// back, found by its header where its entry is gone; a deleted record whose
// entry survives stays deleted.
TEST_F(SalvageTest, EveryRecordSurvivesOneDestroyedDirectoryBlock) {
  const std::string p = Make("a.afu", 40);
  const auto want = ReadAll(p);
  const Bytes whole = ReadBytes(p);
  std::vector<int> chain;
  for (int b = 3; b != 0;) {
    chain.push_back(b);
    int32_t next;
    std::memcpy(&next, &whole[static_cast<size_t>(b - 1) * 512 + 127 * 4], 4);
    b = next;
  }
  ASSERT_EQ(chain.size(), 3u);  // 40 records and 5 deleted
  for (int b : chain) {
    for (uint8_t fill : {uint8_t{0}, uint8_t{0xA5}}) {
      SCOPED_TRACE(testing::Message() << "block " << b << " filled with "
                                      << int{fill});
      Bytes damaged = whole;
      std::fill_n(damaged.begin() + (b - 1) * 512, 512, fill);
      const std::string q = Path("dir.afu");
      WriteBytes(q, damaged);
      std::map<int, Stored> got;
      const kvrs_result r = Salvage(q, got);
      EXPECT_EQ(r.chain_sound, 0);
      for (const auto& [number, s] : want) {
        EXPECT_EQ(got.count(number), 1u) << "record " << number;
      }
      ExpectSameRecords(want, got);
      std::remove(q.c_str());
    }
  }
}

TEST_F(SalvageTest, AFileOfTheOtherByteOrder) {
  const std::string p = Make("a.afu", 16);
  const auto want = ReadAll(p);
  kvr::test::ConvertKvrFile(p, kvr::test::Order::kThisMachine);
  Bytes cut = ReadBytes(p);
  cut.resize(cut.size() - 512 * 3);
  const std::string q = Path("foreign-cut.afu");
  WriteBytes(q, cut);
  std::map<int, Stored> got;
  const kvrs_result r = Salvage(q, got);
  EXPECT_EQ(r.header_sound, 1);
  EXPECT_EQ(r.truncated, 1);
  for (const auto& [number, s] : want) {
    int dtype = s.header[11], spacing = s.header[12], n = s.header[13];
    const int last = s.first_block + 1 + (ifmsiz(&dtype, &spacing, &n) + 127) / 128;
    EXPECT_EQ(got.count(number), last <= r.file_blocks ? 1u : 0u) << number;
  }
  EXPECT_LT(got.size(), want.size());
  ExpectSameRecords(want, got);
}

TEST_F(SalvageTest, RefusalsSayWhy) {
  const std::string p = Make("a.afu", 2);
  kvrs_result r{};
  EXPECT_EQ(kvrs_salvage(Path("none.afu").c_str(), Path("x.afu").c_str(), 0,
                         &r, nullptr, nullptr),
            KVRS_SOURCE_UNREADABLE);
  EXPECT_EQ(kvrs_salvage(p.c_str(), p.c_str(), 0, &r, nullptr, nullptr),
            KVRS_DESTINATION_EXISTS);
  EXPECT_EQ(kvrs_salvage(nullptr, p.c_str(), 0, &r, nullptr, nullptr),
            KVRS_BAD_ARGUMENT);
  // A file too short for a header, and one of nothing but garbage, give an
  // empty new file and no crash.
  for (const Bytes& junk : {Bytes(100, 7), Bytes(512 * 9, 0xEE)}) {
    const std::string q = Path("junk.afu");
    WriteBytes(q, junk);
    std::map<int, Stored> got;
    const kvrs_result j = Salvage(q, got);
    EXPECT_EQ(j.header_sound, 0);
    EXPECT_EQ(j.recovered, 0);
    std::remove(q.c_str());
  }
}

// The sentence for a truncated file, in either byte order, and nothing for
// a whole file, a part block past the header's last block, or no header.
TEST_F(SalvageTest, ATruncatedFileIsDescribedInOneSentence) {
  const std::string p = Make("a.afu", 16);
  const Bytes whole = ReadBytes(p);
  const int blocks = static_cast<int>(whole.size() / 512);
  const std::string cut = Path("cut.afu"), foreign = Path("foreign.afu");
  WriteBytes(cut, Bytes(whole.begin(), whole.begin() + 10 * 512 + 7));
  kvr::test::ConvertKvrFile(p, kvr::test::Order::kThisMachine);
  const Bytes turned = ReadBytes(p);
  WriteBytes(foreign, Bytes(turned.begin(), turned.begin() + 10 * 512));
  const std::string longer = Path("longer.afu"), junk = Path("junk.afu");
  Bytes padded = whole;
  padded.resize(padded.size() + 100);
  WriteBytes(longer, padded);
  WriteBytes(junk, Bytes(512 * 4, 0xEE));
  const std::string said = "the file is truncated at block 10 of " +
                           std::to_string(blocks) +
                           "; kvr salvage copies the records it still holds";
  const struct {
    std::string path;
    int result;
    std::string text;
  } cases[] = {
      {cut, static_cast<int>(said.size()), said},
      {foreign, static_cast<int>(said.size()), said},
      {longer, 0, ""},
      {junk, 0, ""},
      {Path("none.afu"), KVRS_SOURCE_UNREADABLE, ""},
      {dir_.string(), KVRS_SOURCE_UNREADABLE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char text[200] = "untouched";
    EXPECT_EQ(kvrs_truncation(c.path.c_str(), text, sizeof text), c.result);
    EXPECT_EQ(std::string(text), c.result > 0 ? c.text : "untouched");
  }
  char small[8] = "-------";
  EXPECT_EQ(kvrs_truncation(cut.c_str(), small, 5), static_cast<int>(said.size()));
  EXPECT_EQ(std::string(small, 8), std::string("the \0--\0", 8));
  EXPECT_EQ(kvrs_truncation(cut.c_str(), nullptr, 0), static_cast<int>(said.size()));
  EXPECT_EQ(kvrs_truncation(nullptr, small, 8), KVRS_BAD_ARGUMENT);
  EXPECT_EQ(kvrs_truncation(cut.c_str(), nullptr, 8), KVRS_BAD_ARGUMENT);
  EXPECT_EQ(kvrs_truncation(cut.c_str(), small, -1), KVRS_BAD_ARGUMENT);
}

#ifdef KVR_TOOL_PATH
// kvr salvage: what it left out, one sentence a record, on stderr, the
// truncation with where it lies, and an exit status that says whether
// anything was left out.
TEST_F(SalvageTest, TheCommandSaysWhatItLeftOut) {
  const std::string p = Make("a.afu", 20);
  Bytes cut = ReadBytes(p);
  const size_t blocks = cut.size() / 512;
  cut.resize((blocks - 6) * 512 + 17);
  const std::string q = Path("cut.afu");
  WriteBytes(q, cut);
  const auto run = [&](const std::string& in, const std::string& out) {
    const std::string err = Path("err.txt");
    const std::string command =
        kvr::test::CommandPath(KVR_TOOL_PATH) + " salvage \"" + in + "\" \"" +
        out + "\" >" + kvr::test::NullDevice() + " 2>\"" + err + "\"";
    const int status = kvr::test::ExitStatusOf(std::system(command.c_str()));
    std::ifstream e(err);
    std::string text((std::istreambuf_iterator<char>(e)), {});
    return std::make_pair(status, text);
  };
  auto [status, err] = run(q, Path("b.afu"));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("truncated at block " + std::to_string(blocks - 6) +
                     " of " + std::to_string(blocks)),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("left out record 20 at block"), std::string::npos) << err;
  EXPECT_NE(err.find("past the end of the file"), std::string::npos) << err;
  std::tie(status, err) = run(p, Path("c.afu"));
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  std::tie(status, err) = run(p, Path("c.afu"));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("exists already"), std::string::npos) << err;
  // A header that cannot be read is a loss too (title, texts, counters),
  // even when no record is left out, and an empty file has none.
  Bytes zeroed = ReadBytes(p);
  std::fill(zeroed.begin(), zeroed.begin() + 512, 0);
  for (const Bytes& bytes : {zeroed, Bytes{}}) {
    WriteBytes(q, bytes);
    std::remove(Path("d.afu").c_str());
    std::tie(status, err) = run(q, Path("d.afu"));
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("block 1 is not a readable KVR file header"),
              std::string::npos)
        << err;
  }
}
#endif

// Each status has its own sentence, which kvr and Python show after the
// name it concerns.
TEST(SalvageStatus, EveryStatusHasItsOwnSentence) {
  const std::string unexpected = kvrs_strerror(12345);
  std::set<std::string> seen;
  for (int st : {KVRS_OK, KVRS_SOURCE_UNREADABLE, KVRS_NOT_FUNCTION_FILE,
                 KVRS_DESTINATION_EXISTS, KVRS_DESTINATION_FAILED,
                 KVRS_BAD_ARGUMENT}) {
    const std::string s = kvrs_strerror(st);
    EXPECT_NE(s, unexpected) << st;
    EXPECT_TRUE(seen.insert(s).second) << st << ": " << s;
  }
}

}  // namespace
