// Header field access by field number: the list walks, the value rules,
// label normal form, text fields with their counts, dates and time stamp.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "kvrlib.h"
#include "records/fields.h"
#include "records/layout.h"
#include "tests/support/fixture.h"

namespace {

using Block = std::array<int, 128>;

// A label word as the normal form holds it: characters, then NULs.
int LabelWord(const char* text) {
  char bytes[4] = {0, 0, 0, 0};
  std::memcpy(bytes, text, std::strlen(text));
  int w;
  std::memcpy(&w, bytes, 4);
  return w;
}

// Characters of text header words first to first + n/4 - 1.
std::string Chars(const Block& b, int first, int n) {
  return std::string(reinterpret_cast<const char*>(&b[first - 1]), n);
}

float Real(const Block& b, int word) {
  float f;
  std::memcpy(&f, &b[word - 1], 4);
  return f;
}

class FieldsTest : public kvr::test::LibraryTest {
 protected:
  int GetInts(std::initializer_list<int> fields, int* values) {
    std::vector<int> f(fields);
    int n = static_cast<int>(f.size()), status = 99;
    agtfui(&n, f.data(), header_.data(), values, &status);
    return status;
  }
  int SetInts(std::initializer_list<int> fields,
              std::initializer_list<int> values) {
    std::vector<int> f(fields), v(values);
    int n = static_cast<int>(f.size()), status = 99;
    aptfui(&n, f.data(), header_.data(), v.data(), &status);
    return status;
  }
  int SetText(int field, const char* text) {
    int len = 0, status = 99;
    aptfuc(&field, header_.data(), text_.data(), text, &len, &status);
    return status;
  }

  Block header_{};
  Block text_{};
};

TEST_F(FieldsTest, IntegerGetterWalk) {
  for (int w = 1; w <= 128; ++w) header_[w - 1] = 1000 + w;
  int v[3] = {-7, -7, -7};
  // A number of 0 or less ends the walk.
  EXPECT_EQ(GetInts({2, 0, 3}, v), -1);
  EXPECT_EQ(v[0], 1002);
  EXPECT_EQ(v[2], -7);
  // An invalid number is flagged and the walk goes on.
  int u[2] = {-7, -7};
  EXPECT_EQ(GetInts({54, 52}, u), -1);
  EXPECT_EQ(u[0], -7);
  EXPECT_EQ(u[1], 1006);
  // Field 1 reads the record number; 5 and 6 the set and measurement.
  int s[3];
  EXPECT_EQ(GetInts({1, 5, 6}, s), 0);
  EXPECT_EQ(s[0], 1001);
  EXPECT_EQ(s[1], 1125);
  EXPECT_EQ(s[2], 1124);
}

TEST_F(FieldsTest, IntegerRulesRefuseAndKeepTheWord) {
  struct Case {
    int field, word, bad, good, status;
  };
  const Case cases[] = {
      {2, 2, -1, 0, -10002},     {5, 125, -1, 3, -1},
      {6, 124, -1, 0, -10006},   {51, 5, 37, 36, -10051},
      {51, 5, -1, 0, -10051},    {52, 6, -1, 0, -10052},
      {55, 9, -1, 7, -10055},    {59, 123, 5, 4, -10059},
      {60, 12, 3, 7, -10060},    {60, 12, 6, 5, -10060},
      {61, 36, 5, 4, -10061},    {62, 37, 7, 6, -10062},
      {63, 38, 4, 3, -10063},    {64, 39, -1, 3, -10064},
      {65, 13, 3, 2, -10065},    {66, 14, 0, 1, -10066},
      {67, 35, -1, 0, -10067},   {68, 52, 5, 4, -10068},
      {701, 15, 4, 17, -10701},  {751, 20, 7, 36, -10751},
      {801, 25, 10, 0, -10801},  {851, 30, 14, 15, -10851},
      {851, 30, 37, 13, -10851}, {702, 16, 4, 3, -10702},
      {752, 21, -1, 0, -10752},  {802, 26, 4, 0, -10802},
      {852, 31, 4, 1, -10852},
  };
  for (const Case& c : cases) {
    header_[c.word - 1] = 12345;
    EXPECT_EQ(SetInts({c.field}, {c.bad}), c.status) << c.field;
    EXPECT_EQ(header_[c.word - 1], 12345) << c.field;
    EXPECT_EQ(SetInts({c.field}, {c.good}), 0) << c.field;
    EXPECT_EQ(header_[c.word - 1], c.good) << c.field;
  }
  // Fields without a rule take anything.
  for (int field : {3, 4, 703, 755, 805, 855, 901, 904}) {
    EXPECT_EQ(SetInts({field}, {-99}), 0) << field;
  }
  EXPECT_EQ(header_[61 - 1], -99);
}

TEST_F(FieldsTest, IntegerSetterWalk) {
  // A broken rule ends the call; fields before it stay set.
  EXPECT_EQ(SetInts({60, 66}, {3, 10}), -10060);
  EXPECT_EQ(header_[11], 0);
  EXPECT_EQ(header_[13], 0);
  EXPECT_EQ(SetInts({60, 66}, {5, 0}), -10066);
  EXPECT_EQ(header_[11], 5);
  EXPECT_EQ(header_[13], 0);
  // Fields that cannot be set are flagged and the walk goes on; a later
  // valid field does not clear the flag, a later broken rule replaces it.
  for (int field : {1, 7, 8, 50, 54, 57, 58, 69, 706, 905, 1001, 0, -3}) {
    header_.fill(0);
    EXPECT_EQ(SetInts({field, 3}, {9, 42}), -1) << field;
    EXPECT_EQ(header_[0], 0) << field;
    EXPECT_EQ(header_[2], 42) << field;
  }
  EXPECT_EQ(SetInts({1, 66}, {9, -4}), -10066);
}

TEST_F(FieldsTest, LabelsAreStoredInNormalForm) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {{"x+", "X+"}, {"rz- ", "RZ-"}, {"Y", "Y+"},
                        {"X+", "X+"}};
  for (const Case& c : cases) {
    int given;
    ccvstp(c.given, &given, 1);
    EXPECT_EQ(SetInts({53, 56}, {given, given}), 0) << c.given;
    EXPECT_EQ(header_[6], LabelWord(c.stored)) << c.given;
    EXPECT_EQ(header_[9], LabelWord(c.stored)) << c.given;
  }
}

TEST_F(FieldsTest, NormalFormIsTheTextRoundTripWhateverCameBefore) {
  // More coordinates than the writer keeps the round trip of, each met
  // again after others: every result is autitc's own, status included.
  struct Given {
    int node;
    const char* label;
  };
  const Given given[] = {{1, "x+"},      {7, "RZ-"},  {-3, "X+"},
                         {12, "Y"},      {5, "??"},   {123456789, "TX-"},
                         {2147483647, "Z+"}, {0, ""}};
  const int order[] = {0, 2, 0, 2, 4, 2, 4, 1, 3, 5, 6, 2, 7, 5, 5, 2, 4};
  for (int k : order) {
    int coord[2] = {given[k].node, 0};
    ccvstp(given[k].label, &coord[1], 1);
    int direct[2] = {coord[0], coord[1]};
    int type = 1, status = 99;
    char text[20];
    autitc(&type, direct, text, 20, &status);
    EXPECT_EQ(kvr::NormaliseCoordinate(coord), status) << k;
    EXPECT_EQ(coord[0], direct[0]) << k;
    EXPECT_EQ(coord[1], direct[1]) << k;
  }
  // Labels that read back apart from the node and labels whose text runs
  // into the node's digits or does not read back, each with nodes of every
  // digit count, met again in another order.
  const char* labels[] = {"x+", "X",   "RZ-", "ey",   "EZ+", "Q",  "ab",
                          "xyz-", "ABCD", "+",  "-",   "1X", "X1+", "X +",
                          " X+", "x+-", "R",  "E+",  "9",  "",   "?"};
  const int nodes[] = {0, 1, 9, 10, 99, 12345, 1000000000, 2147483647, -1};
  for (int round = 0; round < 2; ++round) {
    for (const char* label : labels) {
      for (size_t i = 0; i < std::size(nodes); ++i) {
        const int node = nodes[round == 0 ? i : std::size(nodes) - 1 - i];
        int coord[2] = {node, 0};
        ccvstp(label, &coord[1], 1);
        int direct[2] = {coord[0], coord[1]};
        int type = 1, status = 99;
        char text[20];
        autitc(&type, direct, text, 20, &status);
        EXPECT_EQ(kvr::NormaliseCoordinate(coord), status) << label << node;
        EXPECT_EQ(coord[0], direct[0]) << label << " " << node;
        EXPECT_EQ(coord[1], direct[1]) << label << " " << node;
      }
    }
  }
}

TEST_F(FieldsTest, PreparedCheckOfAListIsTheTwoWalks) {
  // Each field of a list given a value its rule refuses, alone and with a
  // later field broken too, and lists with fields that reach no word or
  // cannot be set: the prepared check gives the walks' status and words.
  const int list[] = {2,   3,   4,   51,  52,  53,  55,  56,  60,  65,  66,
                      701, 702, 703, 704, 705, 751, 752, 753, 754, 755,
                      801, 802, 803, 804, 805, 851, 852, 853, 854, 855};
  const int unsettable[] = {2, 1, 53, 60, 66};
  const int wordless[] = {2, 53, 7, 60, 0, 66};
  Block base{};
  kvrfud(base.data(), text_.data());
  const std::span<const int> lists[] = {list, unsettable, wordless};
  for (const std::span<const int> fields : lists) {
    const kvr::IntegerFieldCheck check(fields);
    for (size_t broken = 0; broken <= fields.size(); ++broken) {
      for (const int bad : {-7, 5, 40, 3}) {
        Block a = base;
        const int word = kvr::IntegerFieldWord(
            fields[broken < fields.size() ? broken : 0]);
        if (broken < fields.size() && word != 0) a[word - 1] = bad;
        const int later = kvr::IntegerFieldWord(fields.back());
        if (bad == 40 && later != 0) a[later - 1] = -1;
        Block b = a;
        int values[64] = {};
        kvr::GetIntegerFields(fields, b.data(), {values, fields.size()});
        const int walked =
            kvr::SetIntegerFields(fields, b.data(), {values, fields.size()});
        EXPECT_EQ(check.Apply(a.data()), walked) << broken << " " << bad;
        EXPECT_EQ(a, b) << broken << " " << bad;
      }
    }
  }
}

TEST_F(FieldsTest, RealFieldWalks) {
  for (int w = 1; w <= 128; ++w) {
    const float f = static_cast<float>(w) + 0.5f;
    std::memcpy(&header_[w - 1], &f, 4);
  }
  float v[2] = {-1.0f, -1.0f};
  int fields[2] = {1034, 3053};
  int n = 2, status = 99;
  agtfur(&n, fields, header_.data(), v, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v[0], 119.5f);
  EXPECT_EQ(v[1], 90.5f);
  // Outside the ranges ends the walk; inside without a word goes on.
  struct Case {
    int first;
    float expected_second;
  };
  for (const Case& c : {Case{1036, -1.0f}, Case{3033, -1.0f},
                        Case{1004, 97.5f}, Case{1029, 97.5f}}) {
    int list[2] = {c.first, 1001};
    float out[2] = {-1.0f, -1.0f};
    agttir(&n, list, header_.data(), out, &status);
    EXPECT_EQ(status, -1) << c.first;
    EXPECT_EQ(out[1], c.expected_second) << c.first;
  }
  // The setter walks the same way and has no value rules.
  int set_fields[3] = {1013, 1002, 1040};
  float values[3] = {7.0f, -3.0f, 9.0f};
  int three = 3;
  aptfur(&three, set_fields, header_.data(), values, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Real(header_, 98), -3.0f);
}

TEST_F(FieldsTest, HeaderWordsOutsideTheBlockAreNotReached) {
  std::array<float, 130> guarded{};
  float* header = guarded.data() + 1;
  for (int word : {0, -1, 129, 1 << 30}) {
    float value = 5.0f;
    prhdv(header, &word, &value);
    EXPECT_EQ(grhdv(header, &word), 0.0f) << word;
  }
  EXPECT_EQ(guarded[0], 0.0f);
  EXPECT_EQ(guarded[129], 0.0f);
  int word = 128;
  float value = 2.5f;
  prhdv(header, &word, &value);
  EXPECT_EQ(grhdv(header, &word), 2.5f);
}

TEST_F(FieldsTest, PackedTextFieldsAndTheirCounts) {
  text_.fill(0x5a5a5a5a);
  header_.fill(-1);
  const std::string hundred(100, 'a');
  EXPECT_EQ(SetText(2001, hundred.c_str()), 0);
  EXPECT_EQ(Chars(text_, 1, 80), std::string(80, 'a'));
  EXPECT_EQ(header_[39], 80);
  EXPECT_EQ(text_[20], 0x5a5a5a5a);  // field 2002 untouched

  EXPECT_EQ(SetText(2032, ""), 0);
  EXPECT_EQ(Chars(text_, 121, 16), std::string(16, ' '));
  EXPECT_EQ(header_[48], 0);

  // An 8-character field takes 8 of 10 characters and nothing beyond.
  EXPECT_EQ(SetText(2039, "ABCDEFGHIJ"), 0);
  EXPECT_EQ(Chars(text_, 125, 8), "ABCDEFGH");
  EXPECT_EQ(header_[49], 8);
  EXPECT_EQ(text_[126], 0x5a5a5a5a);
  EXPECT_EQ(header_[50], -1);

  EXPECT_EQ(SetText(2026, "abc"), 0);
  EXPECT_EQ(Chars(text_, 116, 20), "abc" + std::string(17, ' '));
  EXPECT_EQ(header_[47], 3);

  // Fields that are not stored text change nothing.
  const Block before = text_;
  for (int field : {2040, 2046, 2006, 2000, 3001}) {
    EXPECT_EQ(SetText(field, "X"), -1) << field;
  }
  EXPECT_EQ(text_, before);
  // A null text counts as empty.
  EXPECT_EQ(SetText(2018, nullptr), 0);
  EXPECT_EQ(header_[44], 0);
}

TEST_F(FieldsTest, DatesAreCheckedAndNormalised) {
  EXPECT_EQ(SetText(2011, " 5-JAN-25   10:11:12"), 0);
  EXPECT_EQ(Chars(text_, 51, 20), "05-JAN-25   10:11:12");
  EXPECT_EQ(SetText(2012, "32-JAN-25   10:11:12"), -1);
  EXPECT_EQ(Chars(text_, 56, 20), "32-JAN-25   10:11:12");
  // A longer text is checked on the field's 20 characters only.
  EXPECT_EQ(SetText(2012, "07/FEB/2025 01:02:03 and more"), 0);
  EXPECT_EQ(Chars(text_, 56, 20), "07-FEB-2025 01:02:03");
  // Empty: no check.
  EXPECT_EQ(SetText(2011, ""), 0);
  EXPECT_EQ(Chars(text_, 51, 20), std::string(20, ' '));
  // Line 2003 holds both dates.
  EXPECT_EQ(SetText(2003, std::string(80, 'z').c_str()), 0);
  EXPECT_EQ(Chars(text_, 51, 20), std::string(20, 'z'));
  EXPECT_EQ(Chars(text_, 56, 20), std::string(20, 'z'));
}

TEST_F(FieldsTest, TimeStampField) {
  EXPECT_EQ(SetText(2050, "012:03:04:05.25"), 0);
  EXPECT_EQ(header_[52], 1012030405);
  EXPECT_EQ(Real(header_, 121), 0.25f);
  EXPECT_EQ(SetText(2050, "400:00:00:00"), -12050);
  EXPECT_EQ(header_[52], 0);
  EXPECT_EQ(Real(header_, 121), 0.0f);
  header_[52] = 77;
  EXPECT_EQ(SetText(2050, ""), 0);
  EXPECT_EQ(header_[52], 0);
  // Only the first 20 characters are read.
  EXPECT_EQ(SetText(2050, "001:02:03:04        999"), 0);
  EXPECT_EQ(header_[52], 1001020304);
}

}  // namespace
