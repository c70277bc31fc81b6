// The field word map: ranges, record-kind moves, occurrences, second words,
// and which bad field numbers stop the mapping.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "fields/field_map.h"
#include "kvrlib.h"
#include "records/layout.h"

namespace {

// No case expects this number as a result, so an entry that authdr leaves alone can be told from
// one it sets to 0.
constexpr int kUnwritten = -99;

// words runs parallel to fields, but words2 is packed: for fields 52, 2001 and 4005 it is {40,
// 34}, because 52 has no second word and takes no entry.
struct MapCase {
  const char* what;
  int kind;
  int subkind;
  std::vector<int> fields;
  std::vector<int> occ;  // the 0 that ends the list is added
  std::vector<int> words;   // kUnwritten: entry not written
  std::vector<int> words2;  // the entries written, in order
  int status;
};

void Check(const MapCase& c) {
  std::vector<int> fields = c.fields;
  std::vector<int> occ = c.occ;
  occ.push_back(0);
  // Two spare entries at the end catch a write past the last field.
  std::vector<int> words(fields.size() + 2, kUnwritten);
  std::vector<int> words2(fields.size() + 2, kUnwritten);
  int kind = c.kind, subkind = c.subkind;
  int count = static_cast<int>(fields.size());
  // A start value that is neither 0 nor -1 shows that authdr sets the status itself.
  int status = 12345;
  authdr(&kind, &subkind, &count, fields.data(), occ.data(), words.data(),
         words2.data(), &status);
  EXPECT_EQ(status, c.status) << c.what;
  std::vector<int> want = c.words;
  // Padding with kUnwritten makes the comparison cover the entries that must stay untouched, after
  // a stop as well as in the spare ones.
  want.resize(words.size(), kUnwritten);
  EXPECT_EQ(words, want) << c.what;
  std::vector<int> want2 = c.words2;
  want2.resize(words2.size(), kUnwritten);
  EXPECT_EQ(words2, want2) << c.what;
}

TEST(FieldMap, WordsAndSecondWords) {
  // A second word of 0 is still written and takes its place: 4006 has no companion and gives 0, so
  // the 1 of 4002 comes second.
  const MapCase cases[] = {
      {"function record fields", 1, 0, {52, 2001, 4005}, {}, {6, 1, 35},
       {40, 34}, 0},
      {"range ends", 1, 0, {1, 6, 51, 68, 3034, 3053, 4051, 4056}, {},
       {1, 124, 5, 52, 71, 90, 28, 126}, {}, 0},
      {"long ranges", 1, 0, {562, 581, 582, 711, 730, 924, 938, 1013, 1829},
       {}, {20, 5, 10, 15, 34, 82, 96, 109, 31}, {}, 0},
      {"text fields and their counts", 1, 0,
       {2011, 2032, 2045, 2060, 2061, 2062}, {}, {51, 121, 127, 61, 81, 101},
       {0, 49, 51, 51, 52, 54}, 0},
      {"attribute without a companion", 1, 0, {4006, 4002}, {}, {29, 2},
       {0, 1}, 0},
      {"count of zero maps nothing", 1, 0, {}, {}, {}, {}, 0},
  };
  for (const MapCase& c : cases) Check(c);
}

TEST(FieldMap, BadFieldNumbersStopOrContinue) {
  // Both kinds of bad number give status -1. One without a word leaves a gap and the mapping goes
  // on: {54, 52} gives an unwritten entry, then 6. One outside the ranges ends it: in {52, 100,
  // 53} only 52 is mapped.
  const MapCase cases[] = {
      {"no word: flagged, the rest mapped", 1, 0, {54, 52}, {},
       {kUnwritten, 6}, {}, -1},
      {"text field without a word takes no second word", 1, 0, {2006, 2002},
       {}, {kUnwritten, 21}, {41}, -1},
      {"attribute without a word", 1, 0, {4003, 4001}, {}, {kUnwritten, 8},
       {7}, -1},
      {"beyond its range: stops", 1, 0, {52, 100, 53}, {}, {6}, {}, -1},
      {"between ranges: stops", 1, 0, {7, 52}, {}, {}, {}, -1},
      {"above the last range", 1, 0, {4057, 52}, {}, {}, {}, -1},
      {"zero", 1, 0, {2001, 0, 52}, {}, {1}, {40}, -1},
      {"negative", 1, 0, {INT_MIN, 52}, {}, {}, {}, -1},
  };
  for (const MapCase& c : cases) Check(c);
}

TEST(FieldMap, RecordKindsAndOccurrences) {
  // Occurrences do not run parallel to the fields; each is used up by the next field that takes
  // one. With {1805, 1806, 1801} and the single occurrence 2, the first two pass it by and 1801
  // gets it. An explicit 1 can differ from none: for kind 7, field 2001 maps to word 16 with it
  // and to word 1 without.
  const MapCase cases[] = {
      {"kind 7 sub-kind 1 second occurrence", 7, 1, {751}, {2}, {69}, {}, 0},
      {"kind 7 other sub-kinds keep 751", 7, 0, {751, 801}, {}, {20, 10}, {},
       0},
      {"kind 8 third occurrence", 8, 0, {801}, {3}, {166}, {}, 0},
      {"kind 9 adds one and takes no occurrence", 9, 0, {751, 552}, {2},
       {21, 71}, {}, 0},
      {"kind 7 coordinates", 7, 0, {52, 53}, {1, 3}, {1, 130}, {}, 0},
      {"kind 1 coordinates stay", 1, 0, {52, 53}, {3}, {6, 7}, {}, 0},
      {"kind 7 first text line by occurrence", 7, 0, {2001}, {1}, {16}, {15},
       0},
      {"kind 7 first text line without occurrence", 7, 0, {2001}, {}, {1},
       {40}, 0},
      {"kind 7 field 2039", 7, 0, {2039}, {}, {38}, {37}, 0},
      {"kind 1 field 2039", 1, 0, {2039}, {}, {125}, {50}, 0},
      {"a 0 ends the list for every later field", 1, 0, {552, 553, 554}, {2},
       {71, 2, 7}, {}, 0},
      {"fields 1805 and 1806 take no occurrence", 1, 0, {1805, 1806, 1801},
       {2}, {97, 98, 73}, {}, 0},
      {"a field without a word takes no occurrence", 1, 0, {563, 552}, {2},
       {kUnwritten, 71}, {}, -1},
  };
  for (const MapCase& c : cases) Check(c);
}

TEST(FieldMap, HugeOccurrenceNumbersDoNotOverflow) {
  int kind = 8, subkind = 0, count = 3;
  int fields[3] = {552, 801, 2001};
  int occ[4] = {INT_MAX, INT_MIN, INT_MAX, 0};
  // words2 needs one entry, as only 2001 of the three fields has a second word. The words
  // themselves are not checked; what counts is that such occurrences are worked through with
  // status 0.
  int words[3], words2[1], status = 1;
  authdr(&kind, &subkind, &count, fields, occ, words, words2, &status);
  EXPECT_EQ(status, 0);
}

}  // namespace

// The map of function records (kind 1) against the record layout, over
// every field number a function record uses: the two agree except on the
// fields that fields/field_map.h names.
TEST(FieldMap, DiffersFromTheRecordLayoutOnlyWhereDeclared) {
  struct Span {
    int first, last;
  };
  const Span spans[] = {{1, 6},       {51, 68},     {701, 730},
                        {751, 755},   {801, 805},   {851, 855},
                        {901, 938},   {1001, 1035}, {2001, 2062},
                        {3034, 3053}};
  // The spans ascend without overlapping, so this list comes out sorted, and declared below must
  // be built in ascending order to compare equal.
  std::vector<int> differ;
  for (const Span& s : spans) {
    for (int f = s.first; f <= s.last; ++f) {
      kvr::FieldWords map;  // stays 0 for a number without a word
      kvr::MapField(1, 0, f, map);
      int word = kvr::IntegerFieldWord(f);
      // 0 means that the integer table has no word for the field, so the real one is asked next. A
      // text field then overrides both and is the only kind with a second word here.
      if (word == 0) word = kvr::RealFieldWord(f);
      int second = 0;
      if (const kvr::TextField* t = kvr::FindTextField(f)) {
        word = t->first_word;
        second = t->count_word;
      }
      // A number that neither side knows has 0 in all four places and counts as agreement.
      if (map.word != word || map.second != second) differ.push_back(f);
    }
  }
  std::vector<int> declared;
  for (int f = 711; f <= 730; ++f) declared.push_back(f);  // characteristics
  // 907 and 910 are left out because both sides agree on them. With the other groups the list has
  // 20 + 10 + 15 + 7 = 52 fields; a change to either map that adds or removes a difference must
  // change it too.
  for (int f : {901, 902, 903, 904, 905, 906, 908, 909, 911, 912}) {
    declared.push_back(f);
  }
  for (int f = 924; f <= 938; ++f) declared.push_back(f);
  for (int f : {1010, 1011, 1012, 1013, 2060, 2061, 2062}) declared.push_back(f);
  EXPECT_EQ(differ, declared);
}
