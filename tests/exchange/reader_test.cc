#include "exchange/reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/writer.h"
#include "tests/exchange/uff_builder.h"

namespace kvr::uff {
namespace {

using test::BuildUff;
using test::UffLayout;

// The numbers of n values in stream order, and the words a function
// record keeps of them.
std::vector<double> Numbers(const UffLayout& s, int n) {
  // Types 5 and 6 carry a real and an imaginary part per value. With an uneven abscissa in front
  // that makes three numbers, so 7 values of type 6 give 21.
  const int k = (s.type == 5 || s.type == 6) ? 2 : 1;
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    // These are 0, 0.125, 0.5, 1.125 and so on. Up to i = 6, both six decimal digits and a float32
    // hold them exactly, so only the ordinates get rounded.
    if (!s.even) v.push_back(0.125 * i * i);  // uneven abscissas
    v.push_back(std::sin(0.3 * i) * 1e3);
    if (k == 2) v.push_back(-std::cos(0.7 * i) / 3.0);
  }
  return v;
}

// Reads all events of text; the data sets land in sets.
std::vector<Event> ReadAll(const std::string& text, std::vector<DataSet58>* sets = nullptr) {
  Reader reader(text);
  std::vector<Event> events;
  // A reader that never reports kEnd fails here after 1000 steps instead of hanging the test run.
  for (int guard = 0; guard < 1000; ++guard) {
    // A fresh data set each round keeps values of an earlier or refused one out of the next
    // result.
    DataSet58 d;
    Event ev = reader.Next(d);
    if (ev.kind == EventKind::kEnd) return events;
    if (ev.kind == EventKind::kDataSet && sets != nullptr) sets->push_back(d);
    events.push_back(std::move(ev));
  }
  ADD_FAILURE() << "the reader does not come to an end";
  return events;
}

// Every layout of record 12: ASCII and 58b of both byte orders, the four
// ordinate types, even and uneven, both abscissa widths of uneven double
// 58b, LF and CR LF.
TEST(UffReader, ReadsEveryLayoutOfTheValues) {
  for (int type : {2, 4, 5, 6}) {
    for (bool even : {true, false}) {
      for (int form = 0; form < 4; ++form) {  // ASCII, 58b LE, 58b BE, 58b BE 4-byte x
        UffLayout s;
        s.type = type;
        s.even = even;
        s.binary = form > 0;
        s.big_endian = form >= 2;
        s.abscissa_bytes = form == 3 ? 4 : 8;
        // CR LF meets every type in little-endian 58b and every form of type 4, so both line ends
        // are seen with ASCII and with binary values.
        s.eol = (type == 4 || form == 1) ? "\r\n" : "\n";
        // The abscissa width changes the bytes only for uneven types 4 and 6; elsewhere form 3
        // would repeat form 2. Four types, two spacings and three forms plus these 2 make 26
        // layouts.
        if (form == 3 && (even || (type != 4 && type != 6))) continue;
        const std::vector<double> numbers = Numbers(s, 7);
        SCOPED_TRACE(testing::Message() << "type " << type << " even " << even << " form " << form);
        std::vector<DataSet58> sets;
        const std::vector<Event> events = ReadAll(BuildUff(s, numbers), &sets);
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].kind, EventKind::kDataSet) << events[0].reason;
        const DataSet58& d = sets[0];
        EXPECT_EQ(d.ordinate_type, type);
        EXPECT_EQ(d.count, 7);
        EXPECT_EQ(d.spacing, even ? 1 : 0);
        EXPECT_EQ(d.response_node, 1234);
        EXPECT_EQ(d.response_direction, 3);
        EXPECT_EQ(d.reference_direction, -4);
        EXPECT_EQ(d.response_entity, "resp");
        EXPECT_EQ(d.axes[1].label, "Acceleration");
        EXPECT_EQ(d.axes[1].units, "m/s^2");
        EXPECT_EQ(d.axes[1].length, 1);
        EXPECT_EQ(d.id[0], "Test function");
        // BuildUff writes 0 in both fields when the abscissas are uneven. 0.5 and 0.25 survive six
        // digits, which allows exact equality.
        if (even) {
          EXPECT_EQ(d.minimum, 0.5);
          EXPECT_EQ(d.increment, 0.25);
        }
        ASSERT_EQ(d.words.size(), numbers.size());
        // Uneven type 6 has 2 + 1 = 3 numbers per value, so numbers 0, 3, 6 and so on are the
        // abscissas that x marks.
        const int per_value = (type >= 5 ? 2 : 1) + (even ? 0 : 1);
        for (size_t i = 0; i < numbers.size(); ++i) {
          const bool x = !even && i % static_cast<size_t>(per_value) == 0;
          // What the file holds: 6 digits in ASCII for single values and
          // abscissas, 13 for double ones; the binary value itself.
          char text[32];
          double held = numbers[i];
          if (!s.binary) {
            // The number goes through the same digits the builder prints, so the expectation
            // carries the loss of the decimal text before that of float32: 295.5202 becomes
            // 2.95520E+02 for a single value.
            std::snprintf(text, sizeof text,
                          (type == 2 || type == 5 || x) ? "%.5E" : "%.12E", numbers[i]);
            held = std::strtod(text, nullptr);
          } else if ((type == 2 || type == 5) || (x && s.abscissa_bytes == 4)) {
            held = static_cast<float>(numbers[i]);
          }
          EXPECT_EQ(d.words[i], static_cast<float>(held)) << "number " << i;
        }
        // Double values that are no float32 values are counted.
        const bool doubles = (type == 4 || type == 6);
        // Types 2 and 5 must not be counted, though an ASCII number such as 295.520 is no float32
        // value either.
        EXPECT_EQ(events[0].rounding.values > 0, doubles);
      }
    }
  }
}

// Splitting at blanks would fail on this text: in record 7 the 1, -1.000000E+00 and 2.0000000D-01
// stand without a gap and are told apart only by their widths of 10, 13 and 13 columns.
TEST(UffReader, ReadsByColumnTouchingFieldsShortLinesAndDExponents) {
  // Fields that touch, a D exponent, a short last line, blanks after the
  // delimiter and a Latin-1 byte in a label.
  const std::string text =
      "    -1      \n"
      "    58\n"
      "id 1\nid 2\nid 3\nid 4\nid 5\n"
      "    1         2    3         0 entity    2147483647  -6 other     4294967295   1\n"
      "         2         5         1-1.000000E+002.0000000D-01 0.00000E+00\n"
      "        17    0    0    0 time                 s\n"
      "        15    0    0    0 P1                   N/m\xb2\n"
      "         0    0    0    0 NONE                 NONE\n"
      "         0    0    0    0 NONE                 NONE\n"
      "-1.000000E+00-2.000000E+00  3.00000D+00        4.0E0 -5.00000E-01\n"
      "\n"
      "    -1\n";
  std::vector<DataSet58> sets;
  const std::vector<Event> events = ReadAll(text, &sets);
  ASSERT_EQ(events.size(), 1u);
  // The reference node 4294967295 is beyond a node's range: refused, with
  // the fields around it read by column.
  EXPECT_EQ(events[0].kind, EventKind::kRefused);
  // The message must show the number as written; narrowed to a 32-bit int it would turn into -1.
  // The response node 2147483647, the largest int, is accepted further down.
  EXPECT_NE(events[0].reason.find("reference node 4294967295"), std::string::npos)
      << events[0].reason;

  std::string good = text;
  // Ten characters replace ten, so every column after the node stays in place.
  good.replace(good.find("4294967295"), 10, "         9");
  sets.clear();
  const std::vector<Event> ok = ReadAll(good, &sets);
  ASSERT_EQ(ok.size(), 1u);
  ASSERT_EQ(ok[0].kind, EventKind::kDataSet) << ok[0].reason;
  const DataSet58& d = sets[0];
  EXPECT_EQ(d.function_type, 1);
  EXPECT_EQ(d.function_id, 2);
  EXPECT_EQ(d.version, 3);
  EXPECT_EQ(d.response_node, 2147483647);
  EXPECT_EQ(d.response_direction, -6);
  EXPECT_EQ(d.reference_node, 9);
  EXPECT_EQ(d.reference_direction, 1);
  EXPECT_EQ(d.minimum, -1.0);
  // The comparison is exact: the D exponent must give the very double that 0.2 gives in the
  // source.
  EXPECT_EQ(d.increment, 0.2);
  EXPECT_EQ(d.axes[1].units, "N/m\xb2");
  // Five values end the line before its sixth field, and the blank line after them adds no value.
  EXPECT_EQ(d.words, (std::vector<float>{-1, -2, 3, 4, -0.5f}));
}

TEST(UffReader, ColumnsCountUtf8CharactersAsOne) {
  // Columns count from 1 and include both ends: the units begin with N in column 48. The line ends
  // before column 67, and the result ends with it. The bytes c2 b2 are one UTF-8 character, while
  // the lone b2 of the second line is not valid UTF-8 and still comes through unchanged.
  const std::string utf8 = "        15    0    0    0 P1                   N/m\xc2\xb2 x";
  EXPECT_EQ(Columns(utf8, 48, 67), "N/m\xc2\xb2 x");
  const std::string latin1 = "        15    0    0    0 P1                   N/m\xb2 x";
  EXPECT_EQ(Columns(latin1, 48, 67), "N/m\xb2 x");
  EXPECT_EQ(Columns("abc", 5, 9), "");
}

TEST(UffReader, SkipsOtherDataSetsAndNeverSearchesInsideBinaryValues) {
  UffLayout s;
  s.binary = true;
  s.type = 2;
  // Values whose bytes spell a delimiter line and line ends.
  std::vector<double> numbers;
  const char trap[] = "    -1\n    58\n\r\n";
  for (size_t i = 0; i + 4 <= sizeof trap - 1; i += 4) {
    float f;
    std::memcpy(&f, trap + i, 4);
    numbers.push_back(f);
  }
  std::string text = "junk before the first data set\n"
                     "    -1\n   151\nheader text\n    -1\n";
  text += "    -1\n  2414b     1     2          1          16     0     0           0           0\n"
          "one line\n";
  text += std::string(trap, 16) + "    -1\n";
  text += BuildUff(s, numbers);
  text += BuildUff(UffLayout{}, {1.0, 2.0});
  std::vector<DataSet58> sets;
  const std::vector<Event> events = ReadAll(text, &sets);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, EventKind::kHeader);
  EXPECT_EQ(events[0].number, 151);
  EXPECT_EQ(events[1].kind, EventKind::kSkipped);
  EXPECT_EQ(events[1].number, 2414);
  ASSERT_EQ(events[2].kind, EventKind::kDataSet) << events[2].reason;
  EXPECT_EQ(events[2].ordinal, 1);
  ASSERT_EQ(events[3].kind, EventKind::kDataSet) << events[3].reason;
  EXPECT_EQ(events[3].ordinal, 2);
  ASSERT_EQ(sets.size(), 2u);
  ASSERT_EQ(sets[0].words.size(), numbers.size());
  EXPECT_EQ(std::memcmp(sets[0].words.data(), trap, 16), 0);
  EXPECT_EQ(sets[1].words, (std::vector<float>{1, 2}));
}

TEST(UffReader, AcceptsLineEndsBeforeTheBinaryClosingDelimiter) {
  UffLayout s;
  s.binary = true;
  std::string text = BuildUff(s, {1, 2, 3});
  // The last match is the closing delimiter, so the two bytes land between it and the values,
  // outside the byte count of 12. The second data set shows that the reader is back in step
  // afterwards.
  const size_t close = text.rfind("    -1");
  text.insert(close, "\r\n");
  std::vector<DataSet58> sets;
  const auto events = ReadAll(text + BuildUff(s, {4}), &sets);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::kDataSet) << events[0].reason;
  EXPECT_EQ(events[1].kind, EventKind::kDataSet) << events[1].reason;
  // A format field of 0 is accepted and marked as assumed, unlike the formats 1 and 3, which the
  // next test sees refused.
  s.format = 0;
  const auto assumed = ReadAll(BuildUff(s, {1}));
  ASSERT_EQ(assumed.size(), 1u);
  EXPECT_TRUE(assumed[0].format_assumed);
}

// A byte count that contradicts the layout is read as the layout says when
// the closing delimiter stands exactly where the layout's values end, and
// said so; where it stands elsewhere the data set is refused, and no
// delimiter is looked for anywhere else.
TEST(UffReader, ReadsAMiscountedDataSetWhereTheDelimiterEndsTheLayout) {
  const std::vector<double> even = {1.5, -2.5, 3.25, 4.0, 1e-3, -7.0};
  const std::vector<double> uneven = {0.0, 1.5, -2.5, 0.5, 3.25, 4.0};
  for (bool is_even : {true, false}) {
    SCOPED_TRACE(is_even ? "even" : "uneven");
    const std::vector<double>& numbers = is_even ? even : uneven;
    std::vector<DataSet58> sets;
    const auto events = ReadAll(test::BuildMiscountedComplexDouble(is_even, numbers) +
                                    BuildUff(UffLayout{}, {9}),
                                &sets);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(events[0].kind, EventKind::kDataSet) << events[0].reason;
    ASSERT_EQ(events[0].repairs.size(), 1u);
    const std::string counts = is_even ? "byte count 24 " : "byte count 16 ";
    EXPECT_NE(events[0].repairs[0].find(counts), std::string::npos) << events[0].repairs[0];
    EXPECT_NE(events[0].repairs[0].find(is_even ? "read as 48 bytes" : "read as 48 bytes"),
              std::string::npos) << events[0].repairs[0];
    ASSERT_EQ(sets.size(), 2u);
    std::vector<float> want(numbers.begin(), numbers.end());
    EXPECT_EQ(sets[0].words, want);
    EXPECT_EQ(events[1].kind, EventKind::kDataSet);
  }
  // A line end between the values and the delimiter is one of the
  // endings writers use.
  std::string with_eol = test::BuildMiscountedComplexDouble(true, even);
  with_eol.insert(with_eol.rfind("    -1"), "\r\n");
  auto events = ReadAll(with_eol);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::kDataSet) << events[0].reason;
  // A byte between the values and the delimiter: the layout's end holds
  // no delimiter, and the data set is refused; the next one still reads.
  std::string extra = test::BuildMiscountedComplexDouble(true, even);
  extra.insert(extra.rfind("    -1"), "x");
  events = ReadAll(extra + BuildUff(UffLayout{}, {9}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::kRefused);
  EXPECT_NE(events[0].reason.find("byte count 24 does not fit 3 values"), std::string::npos)
      << events[0].reason;
  EXPECT_EQ(events[1].kind, EventKind::kDataSet);
}

// The line-end and separator variants that writers produce read as their
// writers meant, each with a note of what was repaired; the data set after
// each still reads.
TEST(UffReader, RepairsTheSeparatorVariantsOfWritersAndSaysSo) {
  UffLayout bin;
  bin.binary = true;
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"LF before the binary delimiter",
       [&] {
         std::string t = BuildUff(bin, {1, 2});
         t.insert(t.rfind("    -1"), "\n");
         return t;
       }(),
       "a line end between its binary values and its closing delimiter"},
      {"count including the LF",
       [&] {
         UffLayout s = bin;
         s.byte_count = 9;
         std::string t = BuildUff(s, {1, 2});
         t.insert(t.rfind("    -1"), "\n");
         return t;
       }(),
       "byte count 9 does not fit"},
      {"padded delimiter",
       [&] {
         std::string t = BuildUff(UffLayout{}, {1, 2});
         t.insert(t.rfind("    -1") + 6, std::string(74, ' '));
         return t;
       }(),
       "closing delimiter padded with blanks to column 80"},
      {"CR LF delimiter in an LF file",
       [&] {
         std::string t = BuildUff(UffLayout{}, {1, 2});
         t.insert(t.rfind("    -1") + 6, "\r");
         return t;
       }(),
       "closing delimiter line ends in CR LF in a file of LF lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DataSet58> sets;
    const auto events = ReadAll(c.text + BuildUff(UffLayout{}, {9}), &sets);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(events[0].kind, EventKind::kDataSet) << events[0].reason;
    ASSERT_FALSE(events[0].repairs.empty());
    EXPECT_NE(events[0].repairs[0].find(c.says), std::string::npos) << events[0].repairs[0];
    EXPECT_EQ(sets[0].words, (std::vector<float>{1, 2}));
    EXPECT_EQ(events[1].kind, EventKind::kDataSet);
  }
  // A blank line after a closing delimiter is noted at the data set after it.
  const auto events = ReadAll(BuildUff(UffLayout{}, {1}) + "\n" + BuildUff(UffLayout{}, {2}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].repairs.empty());
  ASSERT_EQ(events[1].repairs.size(), 1u);
  EXPECT_NE(events[1].repairs[0].find("1 blank line between"), std::string::npos);
  // A file of sound separators is read without a note.
  for (const auto& ev : ReadAll(BuildUff(bin, {1}) + BuildUff(UffLayout{}, {2}))) {
    EXPECT_TRUE(ev.repairs.empty()) << ev.repairs[0];
  }
}

// The number reader that the Python package's data sets use: the values
// of each layout up to the closing delimiter, and a sentence for what does
// not hold together.
TEST(UffReader, ReadsTheNumbersOfEachLayoutUpToTheDelimiter) {
  for (int type : {2, 4, 5, 6}) {
    for (bool even : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (even ? " even" : " uneven"));
      UffLayout s;
      s.type = type;
      s.even = even;
      const std::vector<double> numbers = Numbers(s, 7);
      const std::string text = BuildUff(s, numbers) + BuildUff(UffLayout{}, {1});
      // The values start after the 13 lines before them.
      size_t at = 0;
      for (int i = 0; i < 13; ++i) at = text.find('\n', at) + 1;
      std::vector<double> out(numbers.size());
      int64_t found = 0, consumed = 0;
      std::string reason;
      ASSERT_TRUE(ReadNumbers(std::string_view(text).substr(at), type, even, out.data(),
                              static_cast<int64_t>(out.size()), found, consumed, reason))
          << reason;
      EXPECT_EQ(found, static_cast<int64_t>(numbers.size()));
      EXPECT_EQ(text.substr(at + static_cast<size_t>(consumed), 7), "    -1\n");  // the next set
      for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_NEAR(out[i], numbers[i], std::fabs(numbers[i]) * 5e-6) << i;
      }
      // One number short of room, no delimiter, a damaged field.
      EXPECT_FALSE(ReadNumbers(std::string_view(text).substr(at), type, even, out.data(),
                               static_cast<int64_t>(out.size()) - 1, found, consumed, reason));
      EXPECT_NE(reason.find("more than the"), std::string::npos) << reason;
      const std::string cut = text.substr(at, text.find("    -1", at) - at);
      EXPECT_FALSE(ReadNumbers(cut, type, even, out.data(), static_cast<int64_t>(out.size()),
                               found, consumed, reason));
      EXPECT_NE(reason.find("ends inside its values"), std::string::npos) << reason;
      std::string bad = text.substr(at);
      bad[3] = '#';
      EXPECT_FALSE(ReadNumbers(bad, type, even, out.data(), static_cast<int64_t>(out.size()),
                               found, consumed, reason));
      EXPECT_NE(reason.find("not a number"), std::string::npos) << reason;
    }
  }
}

// Each refusal names its reason, and the data set after it is still read.
TEST(UffReader, RefusesWhatNoRecordCanHoldAndReadsOn) {
  // change turns a default layout into the case, and reason is a part that the message must
  // contain. The lambdas must capture nothing, or they would not convert to a plain function
  // pointer. In the case "even count", 3 floats make 12 bytes where 2 values need 8.
  const struct {
    const char* name;
    void (*change)(UffLayout&);
    std::vector<double> numbers;
    const char* reason;
  } cases[] = {
      {"negative node", [](UffLayout& s) { s.response_node = -1; }, {1}, "response node -1"},
      {"direction 7", [](UffLayout& s) { s.reference_direction = 7; }, {1}, "direction 7"},
      {"direction -7", [](UffLayout& s) { s.response_direction = -7; }, {1}, "direction -7"},
      {"fewer values", [](UffLayout& s) { s.count = 3; }, {1, 2}, "asks for 3"},
      {"more values", [](UffLayout& s) { s.count = 1; }, {1, 2}, "more than the 1"},
      {"no values", [](UffLayout& s) { s.count = 0; }, {}, "gives 0 values"},
      {"type 3", [](UffLayout& s) { s.type = 3; }, {1}, "ordinate data type 3"},
      {"byte order 3", [](UffLayout& s) { s.binary = true; s.order_code = 3; }, {1}, "byte order 3"},
      {"format 1", [](UffLayout& s) { s.binary = true; s.format = 1; }, {1}, "format 1"},
      {"format 3", [](UffLayout& s) { s.binary = true; s.format = 3; }, {1}, "format 3"},
      {"even count", [](UffLayout& s) { s.binary = true; s.count = 2; }, {1, 2, 3}, "byte count 12"},
      {"uneven double count", [](UffLayout& s) {
         // Six doubles make 48 bytes. Two uneven values need 2 x 16 = 32 bytes, or 2 x 12 = 24
         // with 4-byte abscissas, so neither width fits.
         s.binary = true; s.type = 4; s.even = false; s.count = 2;
       }, {1, 2, 3, 4, 5, 6}, "byte count 48"},
  };
  for (const auto& c : cases) {
    UffLayout s;
    c.change(s);
    std::vector<DataSet58> sets;
    const auto events = ReadAll(BuildUff(s, c.numbers) + BuildUff(UffLayout{}, {9}), &sets);
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].kind, EventKind::kRefused) << c.name;
    EXPECT_FALSE(events[0].stops) << c.name;
    EXPECT_NE(events[0].reason.find(c.reason), std::string::npos)
        << c.name << ": " << events[0].reason;
    // A refused data set uses up its ordinal, so the next one is number 2.
    EXPECT_EQ(events[0].ordinal, 1);
    EXPECT_EQ(events[1].kind, EventKind::kDataSet) << c.name << ": " << events[1].reason;
    EXPECT_EQ(events[1].ordinal, 2);
  }
}

TEST(UffReader, DamagedInputGivesAReasonAndNeverMore) {
  UffLayout bin;
  bin.binary = true;
  bin.type = 6;
  bin.even = false;
  const std::string whole = BuildUff(UffLayout{}, {1, 2, 3, 4, 5, 6, 7}) + BuildUff(bin, {1, 2, 3, 4, 5, 6});
  // Every prefix: no crash, no read outside (the sanitizers watch), an end.
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    std::vector<DataSet58> sets;
    const auto events = ReadAll(cut, &sets);
    for (const auto& ev : events) {
      if (ev.kind == EventKind::kRefused) {
        EXPECT_FALSE(ev.reason.empty());
      }
    }
  }
  // A byte count past the end stops the file.
  UffLayout past = bin;
  past.byte_count = 1 << 30;
  std::string past_text = BuildUff(past, {1, 2, 3});
  past_text.insert(past_text.rfind("    -1"), "x");  // no delimiter where the layout ends
  auto events = ReadAll(past_text + BuildUff(UffLayout{}, {1}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].stops);
  EXPECT_NE(events[0].reason.find("reaches past the end"), std::string::npos) << events[0].reason;
  // A header line cut short gives no byte count.
  events = ReadAll("    -1\n    58b     1     2\nNONE\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].stops);
  EXPECT_NE(events[0].reason.find("no line and byte counts"), std::string::npos);
  // Garbage in a numeric column: that data set is refused, the next read.
  std::string garbage = BuildUff(UffLayout{}, {1, 2, 3});
  garbage.replace(garbage.find(" 2.00000E+00"), 13, " 2.0000#E+00 ");
  events = ReadAll(garbage + BuildUff(UffLayout{}, {1}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::kRefused);
  EXPECT_NE(events[0].reason.find("not a number"), std::string::npos) << events[0].reason;
  EXPECT_EQ(events[1].kind, EventKind::kDataSet);
  std::string bad_header = BuildUff(UffLayout{}, {1});
  bad_header.replace(bad_header.find("      1234"), 10, "      12x4");
  events = ReadAll(bad_header);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].reason.find("columns 42-51 (response node)"), std::string::npos)
      << events[0].reason;
  // A count far beyond the bytes that follow allocates nothing.
  UffLayout huge;
  huge.count = 2000000000;
  events = ReadAll(BuildUff(huge, {1}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::kRefused);
}

// The writer's output reads back as what was written.
TEST(UffReader, ReadsWhatTheWriterWrites) {
  for (int type : {2, 4, 5, 6}) {
    for (bool even : {true, false}) {
      for (Form form : {Form::kAscii, Form::kBinary}) {
        DataSet58 d;
        d.id = {"first", "", "01-Jan-20 10:00:00", "two\nlines", ""};
        d.function_type = 4;
        d.version = 3;
        d.response_entity = "Mic 01";
        d.response_node = 77;
        d.response_direction = -5;
        d.ordinate_type = type;
        d.spacing = even ? 1 : 0;
        d.count = 11;
        d.minimum = even ? 0.5 : 0;
        d.increment = even ? 0.125 : 0;
        // A UTF-8 label beside Latin-1 units: that line counts bytes.
        d.axes[0] = {18, 0, 0, 0, "Fr\xc3\xa9quence", "unit of twenty \xe9tc.."};
        d.axes[1] = {12, 1, 0, 0, "Acc", "m/s\xc2\xb2"};
        const int per_value = (type >= 5 ? 2 : 1) + (even ? 0 : 1);
        for (int i = 0; i < 11 * per_value; ++i) {
          // The bit patterns give rising floats just above 1, each 977 units in the last place
          // from the one before. Six digits hold none of them exactly, so a form that rounds is
          // sure to show it.
          d.words.push_back(std::bit_cast<float>(0x3f800001u + 977u * static_cast<uint32_t>(i)));
        }
        std::string text;
        Rounding rounding;
        std::string reason;
        ASSERT_TRUE(AppendDataSet(d, form, text, rounding, reason)) << reason;
        std::vector<DataSet58> sets;
        const auto events = ReadAll(text, &sets);
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].kind, EventKind::kDataSet) << events[0].reason;
        const DataSet58& back = sets[0];
        EXPECT_EQ(back.id[0], "first");
        EXPECT_EQ(back.id[1], "NONE");
        EXPECT_EQ(back.id[3], "two lines");  // a line end inside would break the lines
        EXPECT_EQ(back.response_entity, "Mic 01");
        EXPECT_EQ(back.response_direction, -5);
        EXPECT_EQ(back.axes[1].units, "m/s\xc2\xb2");
        EXPECT_EQ(back.axes[0].label, "Fr\xc3\xa9quence");
        EXPECT_EQ(back.axes[0].units, "unit of twenty \xe9tc..");
        ASSERT_EQ(back.words.size(), d.words.size());
        // Binary keeps the bits. Nine digits are enough to identify a float32, so the 13 digits of
        // types 4 and 6 keep them too; when uneven, the abscissas have only 6 digits and lose
        // theirs.
        const bool exact = form == Form::kBinary || ((type == 4 || type == 6) && even);
        if (exact) {
          EXPECT_EQ(std::memcmp(back.words.data(), d.words.data(), d.words.size() * 4), 0)
              << "type " << type << " even " << even;
          EXPECT_EQ(rounding.values, 0);
        } else {
          EXPECT_GT(rounding.values, 0);
        }
      }
    }
  }
  DataSet58 wide;
  // Six digits in a field of 5 would shift every column after it.
  wide.version = 123456;
  wide.ordinate_type = 2;
  wide.count = 1;
  wide.words = {1};
  std::string text = "kept";
  Rounding rounding;
  std::string reason;
  EXPECT_FALSE(AppendDataSet(wide, Form::kAscii, text, rounding, reason));
  // A refusal leaves the text as it was, so data sets appended earlier are not spoilt by half of a
  // new one.
  EXPECT_EQ(text, "kept");
  EXPECT_NE(reason.find("version 123456 does not fit the 5 columns"), std::string::npos);
  // A text line that reads as the delimiter once cut to its 80 columns
  // would end the data set for every reader: it is refused, not written.
  DataSet58 cut;
  cut.ordinate_type = 2;
  cut.count = 1;
  cut.words = {1};
  cut.id[2] = "    -1" + std::string(80, ' ') + "more";
  for (Form form : {Form::kAscii, Form::kBinary}) {
    text = "kept";
    EXPECT_FALSE(AppendDataSet(cut, form, text, rounding, reason));
    EXPECT_EQ(text, "kept");
    EXPECT_NE(reason.find("text line 3 would read as the delimiter -1"), std::string::npos)
        << reason;
  }
}

}  // namespace
}  // namespace kvr::uff
