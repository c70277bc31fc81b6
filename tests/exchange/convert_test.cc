// The converter on real files through its C interface: the third-party
// samples, round trips in both directions, refusals and what is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/reader.h"
#include "kvrlib.h"
#include "kvruff.h"
#include "tests/exchange/uff_builder.h"
#include "tests/support/fixture.h"

namespace kvr::test {
namespace {

using Block = std::vector<int>;

// Holds one record as the library returns it: header words in h, text words in t, and the value
// array. The getters decode fields by number on demand, so a test can compare two records field by
// field without knowing where a field lies in the blocks.
struct Rec {
  Block h = Block(128), t = Block(128);
  std::vector<float> values;
  int Int(int field) const {
    // The library takes a non-const pointer, so the getter works on a copy and can stay const. The
    // status in s is dropped; a field number the library rejects does not fail the test here.
    Block copy = h;
    int n = 1, f = field, v = 0, s = 0;
    agtfui(&n, &f, copy.data(), &v, &s);
    return v;
  }
  float Real(int field) const {
    Block copy = h;
    int n = 1, f = field, s = 0;
    float v = 0;
    agtfur(&n, &f, copy.data(), &v, &s);
    return v;
  }
  std::string Text(int field) const {
    Block a = h, b = t;
    char buf[81] = {0};
    int f = field, nch = 0, s = 0;
    agtfuc(&f, a.data(), b.data(), &nch, buf, 80, &s);
    // The text ends at nch characters or at the first zero byte, whichever comes first, and a
    // negative nch gives an empty string. The buffer has one byte more than the 80 passed to the
    // library, so a full text still has a zero after it.
    return std::string(buf, strnlen(buf, static_cast<size_t>(nch < 0 ? 0 : nch)));
  }
};

// Every record of a function file, in number order.
std::vector<Rec> ReadRecords(const std::string& path) {
  int ftype = 1, unit = 77, status = 0;
  kvropo(&ftype, &unit, path.c_str(), &status);
  // EXPECT is used because the gtest ASSERT macros return without a value and do not compile in a
  // function that returns one. After a failed open the function therefore runs on and reports
  // further failures.
  EXPECT_EQ(status, 0) << path;
  // Room for 64 directory entries of eight words. A test that reads back a file with more records
  // than that must enlarge it.
  std::vector<int> list(8 * 64);
  int range[2] = {0, 0}, count = 0, words = 0;
  kvrdir(&ftype, &unit, range, &count, &words, list.data(), &status);
  EXPECT_EQ(status, 0);
  std::vector<Rec> out;
  for (int i = 0; i < count; ++i) {
    Rec r;
    // The second word of an entry is the number by which the header and the values are read. For i
    // = 2 that is list[17].
    int first = list[static_cast<size_t>(8 * i + 1)];
    kvrfuh(&unit, &first, r.h.data(), r.t.data(), &status);
    EXPECT_EQ(status, 0);
    int type = r.h[11], spacing = r.h[12], n = r.h[13];
    // The number of floats follows from data type, spacing and point count, and the buffer must
    // have that size before kvrfuv fills it. Six evenly spaced points of data type 5 take 12
    // floats; with uneven spacing an abscissa is added to each point, which would make 18.
    r.values.resize(static_cast<size_t>(ifmsiz(&type, &spacing, &n)));
    int vr[2] = {0, 0};
    // The range of two zeros reads the whole record, which is why the buffer is sized for the full
    // point count.
    kvrfuv(&unit, &first, vr, r.values.data(), &status);
    EXPECT_EQ(status, 0);
    out.push_back(std::move(r));
  }
  kvrclo(&unit, path.c_str(), &status);
  return out;
}

// Gathers what the converter reports through its message callback, in order of arrival. The list
// grows over successive calls, so a test that wants the messages of one call must empty it first.
struct Messages {
  std::vector<std::pair<int, std::string>> all;
  static void Collect(void* c, int kind, const char* s) {
    // The context pointer must be the Messages object set in message_context. The text is copied
    // into a std::string, so it stays valid after the callback returns.
    static_cast<Messages*>(c)->all.emplace_back(kind, s);
  }
  int Count(int kind) const {
    int n = 0;
    for (const auto& m : all) n += m.first == kind;
    return n;
  }
  std::string Joined() const {
    std::string s;
    for (const auto& m : all) s += m.second + "\n";
    return s;
  }
};

// Wraps the C interface for the tests: Import and Export run a conversion and leave its outcome in
// result_ and its messages in messages_. Both reset result_ beforehand but let messages_ pile up.
// WriteRecord makes KVR input through the library itself, and WriteText makes UFF input byte by
// byte.
class UffConvert : public LibraryTest {
 protected:
  int Import(const std::vector<std::string>& uff, const std::string& kvr) {
    std::vector<const char*> p;
    // The pointers refer to the caller's strings, which outlive the call because uff is a
    // reference parameter.
    for (const auto& s : uff) p.push_back(s.c_str());
    kvruff_options o;
    // The defaults are filled in first and single fields changed afterwards; the other way round
    // the defaults would overwrite the changes.
    kvruff_options_init(&o);
    o.message = Messages::Collect;
    o.message_context = &messages_;
    result_ = kvruff_result{};
    return kvruff_import(static_cast<int>(p.size()), p.data(), kvr.c_str(), &o, &result_);
  }
  int Export(const std::string& kvr, const std::string& uff, int form, int first = 0,
             int last = 0) {
    kvruff_options o;
    kvruff_options_init(&o);
    o.form = form;
    // First and last both 0, the default arguments, export the whole file. Otherwise they are
    // record numbers, and both ends belong to the range.
    o.first_record = first;
    o.last_record = last;
    o.message = Messages::Collect;
    o.message_context = &messages_;
    result_ = kvruff_result{};
    return kvruff_export(kvr.c_str(), uff.c_str(), &o, &result_);
  }
  void WriteText(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends and non-ASCII bytes as given, so byte offsets computed from the
    // string hold in the file. The temporary stream closes at the end of the statement, and the
    // file is complete when the converter opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Writes a record: header from the default, changed by fields; values.
  void WriteRecord(const std::string& path, const std::vector<std::pair<int, int>>& ints,
                   const std::vector<std::pair<int, float>>& reals,
                   const std::vector<std::pair<int, std::string>>& texts,
                   std::vector<float> values) {
    int ftype = 1, unit = 78, status = 0;
    kvropn(&ftype, &unit, path.c_str(), &status);
    // Status -5 is accepted beside 0 and the writing goes on; the calls below must then report 0
    // themselves. A failing ASSERT leaves WriteRecord but not the calling test, which continues
    // with the file as it is.
    ASSERT_TRUE(status == 0 || status == -5) << status;
    Block h(128), t(128);
    // The defaults must be in place before the fields are set, since a test lists just the fields
    // in which its record differs from them.
    kvrfud(h.data(), t.data());
    for (auto [f, v] : ints) {
      // The library takes its arguments by non-const pointer, so field number and value are copied
      // into locals.
      int n = 1, ff = f, vv = v;
      aptfui(&n, &ff, h.data(), &vv, &status);
      ASSERT_EQ(status, 0) << f;
    }
    for (auto [f, v] : reals) {
      int n = 1, ff = f;
      float vv = v;
      aptfur(&n, &ff, h.data(), &vv, &status);
      ASSERT_EQ(status, 0) << f;
    }
    for (const auto& [f, v] : texts) {
      int ff = f, len = static_cast<int>(v.size());
      aptfuc(&ff, h.data(), t.data(), v.c_str(), &len, &status);
      ASSERT_EQ(status, 0) << f;
    }
    int mode = 2, number = 0, key[5] = {0}, range[2] = {0, 0};
    // The caller must pass as many floats as the header asks for by its data type (60), spacing
    // (65) and point count (66), because the library gets no length for the array. Data type 5
    // with uneven spacing and 300 points needs 900.
    kvrfuw(&unit, &mode, &number, key, range, h.data(), t.data(), values.data(), &status);
    ASSERT_EQ(status, 0);
    // Closing here lets the next WriteRecord, ReadRecords or Export open the same path. A second
    // WriteRecord on that path adds a second record.
    kvrclo(&unit, path.c_str(), &status);
  }
  // Gives the code that fields 53 and 56 hold for a direction such as X+ or RX-, by having the
  // library parse a complete label. The tests thus need no direction codes of their own.
  static int Label(const char* dir) {
    std::string text = std::string("1") + dir;
    // The label is passed with a fixed length of 20, so it is padded with blanks: X+ becomes 1X+
    // followed by 17 blanks. Without the padding the library would be told of more characters than
    // the string holds.
    text.resize(20, ' ');
    int coord[2] = {0, 0}, type = 2, status = 0;
    autitc(&type, coord, text.data(), 20, &status);
    return coord[1];
  }

  Messages messages_;
  kvruff_result result_{};
};

// The third-party samples lie beside the repository; KVR_UFF_SAMPLES names
// another directory.
const std::string kSamples =
    std::getenv("KVR_UFF_SAMPLES") != nullptr
        ? std::string(std::getenv("KVR_UFF_SAMPLES")) + "/"
        : std::string(KVR_SOURCE_DIR) + "/../shared/uff-samples/";

// True if the three samples can be opened. The test that uses them expects exactly three records,
// so a partial set counts as none and the test is skipped.
bool HaveSamples() {
  return std::ifstream(kSamples + "non_ascii_header.uff").good() &&
         std::ifstream(kSamples + "binary8byte.uff").good() &&
         std::ifstream(kSamples + "Sample_UFF58b_bin.uff").good();
}

// The fields that the mapping carries, and that a round trip must keep.
const int kCarriedInts[] = {3,   4,   51,  52,  53,  55,  56,  60,  65,  66,  701,
                            702, 703, 704, 705, 751, 752, 753, 754, 755, 801, 802,
                            803, 804, 805, 851, 853, 854, 855, 901};
// Text fields compared after a round trip. The skip for empty axis texts in ExpectSameRecords goes
// by number, so a field added here between 2018 and 2039 would be treated as an axis text unless
// it is excluded there, as 2032 is.
const int kCarriedTexts[] = {2001, 2002, 2003, 2004, 2005, 2018, 2019,
                             2025, 2026, 2032, 2039, 2045};

// Compares two files record by record. Pass values as false where the form between them rounds;
// the header fields must still agree. A length mismatch ends the helper but not the calling test.
void ExpectSameRecords(const std::vector<Rec>& a, const std::vector<Rec>& b, bool values) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i + 1);
    for (int f : kCarriedInts) EXPECT_EQ(a[i].Int(f), b[i].Int(f)) << "field " << f;
    for (int f : kCarriedTexts) {
      // An axis text left empty comes back as the name its codes give
      // (ExportNamesTheAxesOfKnownQuantitiesWhereTheTextsAreEmpty).
      const bool axis_text = f >= 2018 && f <= 2039 && f != 2032;
      // Just an empty text on the original side is passed over. An axis text that was set must
      // come back unchanged.
      if (axis_text && a[i].Text(f).empty()) continue;
      EXPECT_EQ(a[i].Text(f), b[i].Text(f)) << "field " << f;
    }
    // Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 count as different,
    // and a NaN equals itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(a[i].Real(3034)), std::bit_cast<uint32_t>(b[i].Real(3034)));
    // Step and start (1002 and 1003) describe the abscissa of evenly spaced records. With uneven
    // spacing the abscissas lie among the values and are compared there.
    if (a[i].Int(65) == 1) {
      EXPECT_EQ(a[i].Real(1002), b[i].Real(1002));
      EXPECT_EQ(a[i].Real(1003), b[i].Real(1003));
    }
    if (values) {
      // The sizes must agree before memcmp, which would otherwise read past the end of the shorter
      // array. The 4 is the size of a float in bytes.
      ASSERT_EQ(a[i].values.size(), b[i].values.size());
      EXPECT_EQ(std::memcmp(a[i].values.data(), b[i].values.data(), a[i].values.size() * 4), 0);
    }
  }
}

TEST_F(UffConvert, ImportsTheSamplesAsTheirWritersMeantThem) {
  if (!HaveSamples()) GTEST_SKIP() << "no UFF samples in " << kSamples;
  const std::string kvr = Path("samples.afu");
  // The checks below rely on the records coming out in the order in which the inputs are named
  // here.
  ASSERT_EQ(Import({kSamples + "non_ascii_header.uff", kSamples + "binary8byte.uff",
                    kSamples + "Sample_UFF58b_bin.uff"},
                   kvr),
            KVRUFF_OK)
      << result_.message << messages_.Joined();
  EXPECT_EQ(result_.converted, 3);
  EXPECT_EQ(result_.refused, 0);
  const std::vector<Rec> r = ReadRecords(kvr);
  ASSERT_EQ(r.size(), 3u);
  // The complex FRF with a Latin-1 byte in its units.
  EXPECT_EQ(r[0].Int(51), 4);
  EXPECT_EQ(r[0].Int(60), 5);
  EXPECT_EQ(r[0].Int(902), 5);
  EXPECT_EQ(r[0].Int(65), 1);
  EXPECT_EQ(r[0].Int(66), 6);
  EXPECT_EQ(r[0].Real(1002), 0.195313f);
  EXPECT_EQ(r[0].Real(1003), 0.0f);
  EXPECT_EQ(r[0].Int(701), 18);
  EXPECT_EQ(r[0].Int(751), 1);
  EXPECT_EQ(r[0].h[6], 0);  // scalar: no label
  EXPECT_EQ(r[0].Text(2001), "ref6_23_Mar");
  EXPECT_EQ(r[0].Text(2002), "");
  // The comparison covers the 18 characters of date and time; whatever follows them in the text
  // line is left open.
  EXPECT_EQ(r[0].Text(2003).substr(0, 18), "23-Mar-17 19:02:23");
  EXPECT_EQ(r[0].Text(2025), "Frequency Function");
  // The superscript two is the single Latin-1 byte b2 and must come through as that byte, without
  // being turned into UTF-8.
  EXPECT_EQ(r[0].Text(2026), "(1/N)*(m/s\xb2)");
  EXPECT_EQ(r[0].Text(2019), "Hz");
  // Six complex points with even spacing: two floats a point and no abscissas. Indexes 2 and 3 are
  // therefore the real and imaginary part of the second point.
  ASSERT_EQ(r[0].values.size(), 12u);
  EXPECT_EQ(r[0].values[0], 0.407994f);
  EXPECT_EQ(r[0].values[2], -0.0599924f);
  EXPECT_EQ(r[0].values[3], -0.055326f);
  EXPECT_EQ(r[0].values[11], 2.93363f);
  // The time response of double values.
  EXPECT_EQ(r[1].Int(51), 1);
  EXPECT_EQ(r[1].Int(60), 2);
  // Ordinate data type 4, double precision in UFF, is remembered in field 902, although field 60
  // says that the values are stored as single reals.
  EXPECT_EQ(r[1].Int(902), 4);
  EXPECT_EQ(r[1].Int(52), 1);
  EXPECT_EQ(r[1].Text(2032), "sine 5 Hz");
  EXPECT_EQ(r[1].Text(2018), "time (s)");
  EXPECT_EQ(r[1].Int(751), 12);
  EXPECT_EQ(r[1].Real(1002), 0.01f);
  ASSERT_EQ(r[1].values.size(), 250u);
  // These fit the 5 Hz sine at a step of 0.01 s: the second point is sin(2 pi * 5 * 0.01) = sin(18
  // degrees) = 0.309, the third sin(36 degrees) = 0.588.
  EXPECT_EQ(r[1].values[1], 0.30901697f);
  EXPECT_EQ(r[1].values[2], 0.58778524f);
  // 79 292 single values, copied exactly, direction X+.
  EXPECT_EQ(r[2].h[6], Label("X+"));
  EXPECT_EQ(r[2].Int(751), 21);
  EXPECT_EQ(r[2].Text(2032), "Mic 01");
  EXPECT_EQ(r[2].Text(2026), "Pa");
  ASSERT_EQ(r[2].values.size(), 79292u);
  EXPECT_EQ(r[2].values[0], -0.01475526f);
  EXPECT_EQ(r[2].values[79291], -0.004314689f);

  // Export in each exact form and import again: the same records.
  for (int form : {KVRUFF_ASCII_DOUBLE, KVRUFF_BINARY}) {
    const std::string uff = Path("again.uff"), back = Path("again.afu");
    // An import adds to an existing KVR file. Without the removal the second pass would find six
    // records instead of three.
    std::remove(back.c_str());
    ASSERT_EQ(Export(kvr, uff, form), KVRUFF_OK) << result_.message;
    EXPECT_EQ(result_.converted, 3);
    ASSERT_EQ(Import({uff}, back), KVRUFF_OK) << result_.message;
    // These records hold float32 values, and a form with enough digits or binary words gives the
    // same float back, so nothing may count as rounded.
    EXPECT_EQ(result_.rounded, 0);
    ExpectSameRecords(r, ReadRecords(back), true);
  }
}

// Records of every kind the mapping carries go out and come back bit for
// bit, in ASCII and 58b; ASCII with 6 digits counts what it rounds.
TEST_F(UffConvert, ExportThenImportGivesBackWhatTheMappingCarries) {
  const std::string kvr = Path("made.afu");
  // 300 points of abscissa, real and imaginary part make 900 floats, as data type 5 with field 65
  // at 0 and field 66 at 300 requires.
  std::vector<float> complex_uneven;
  for (int i = 0; i < 300; ++i) {
    complex_uneven.push_back(0.25f * static_cast<float>(i));  // abscissa, 6 digits suffice
    // Stepping through bit patterns gives values whose mantissas need more than six digits. The
    // real parts run from 0.125 to about 0.16, the imaginary parts from -8 to about -111.
    complex_uneven.push_back(std::bit_cast<float>(0x3e000001u + 7919u * static_cast<uint32_t>(i)));
    complex_uneven.push_back(-std::bit_cast<float>(0x41000003u + 104729u * static_cast<uint32_t>(i)));
  }
  WriteRecord(kvr,
              {{3, 17}, {4, 99}, {51, 4}, {52, 1234}, {53, Label("RX-")}, {55, 7},
               {56, Label("Z+")}, {60, 5}, {65, 0}, {66, 300}, {701, 18}, {751, 12},
               {752, 1}, {753, 1}, {801, 13}, {802, 0}, {804, 1}, {851, 0}, {901, 3}},
              {{3034, 2.5f}},
              {{2001, "FRF 1234RX- / 7Z+"}, {2003, "first"}, {2005, "last line"},
               {2018, "Frequency"}, {2019, "Hz"}, {2025, "Acceleration"},
               {2026, "m/s\xb2"}, {2032, "accel 12"}, {2039, "N"}, {2045, "hammer"}},
              complex_uneven);
  std::vector<float> real_even;
  // The factor 1e-20 checks that small exponents survive the text forms as well as the mantissas
  // do.
  for (int i = 0; i < 1000; ++i) real_even.push_back(std::sin(0.01f * static_cast<float>(i)) * 1e-20f);
  // The evenly spaced counterpart: 1000 floats without abscissas, whose axis is given by step
  // 0.001 and start -0.5. The negative start shows that its sign is carried.
  WriteRecord(kvr, {{51, 1}, {52, 5}, {53, Label("Y-")}, {55, 0}, {56, 0}, {60, 2},
                    {65, 1}, {66, 1000}, {701, 17}, {751, 8}},
              {{1002, 0.001f}, {1003, -0.5f}},
              {{2001, "time signal"}, {2018, "Time"}, {2019, "s"}, {2025, "Travel"},
               {2026, "mm"}},
              real_even);
  // The reference is what the library reads back, not the lists above, so fields left at their
  // defaults are compared too.
  const std::vector<Rec> before = ReadRecords(kvr);
  ASSERT_EQ(before.size(), 2u);
  for (int form : {KVRUFF_ASCII_DOUBLE, KVRUFF_BINARY, KVRUFF_ASCII_SINGLE}) {
    SCOPED_TRACE(testing::Message() << "form " << form);
    const std::string uff = Path("out.uff"), back = Path("back.afu");
    std::remove(back.c_str());
    ASSERT_EQ(Export(kvr, uff, form), KVRUFF_OK) << result_.message << messages_.Joined();
    EXPECT_EQ(result_.converted, 2);
    if (form == KVRUFF_ASCII_SINGLE) {
      // The six-digit form must report its loss. The change is relative to the value: 110.9 can
      // move by 0.0005, which is 4.5e-6 of it, so the bound of 1e-5 leaves room for the half unit
      // in the sixth digit.
      EXPECT_GT(result_.rounded, 0);
      EXPECT_GT(result_.largest_change, 0);
      EXPECT_LT(result_.largest_change, 1e-5);
    } else {
      EXPECT_EQ(result_.rounded, 0) << messages_.Joined();
    }
    ASSERT_EQ(Import({uff}, back), KVRUFF_OK) << result_.message << messages_.Joined();
    // In the six-digit form the values are left out of the comparison, but labels, codes, texts
    // and the abscissa's start and step must still come back equal.
    ExpectSameRecords(before, ReadRecords(back), form != KVRUFF_ASCII_SINGLE);
  }
  // A range of records.
  ASSERT_EQ(Export(kvr, Path("one.uff"), KVRUFF_BINARY, 2, 2), KVRUFF_OK) << result_.message;
  // Both ends of the range are included, so 2 to 2 exports one of the two records.
  EXPECT_EQ(result_.converted, 1);
}

// Records whose quantities are known but whose label texts are empty, as
// the Python package writes them, export the names and SI units of their
// codes; texts a record holds are written as they are.
TEST_F(UffConvert, ExportNamesTheAxesOfKnownQuantitiesWhereTheTextsAreEmpty) {
  const std::string kvr = Path("named.afu");
  // An FRF of acceleration over force against frequency, no texts.
  WriteRecord(kvr, {{51, 4}, {60, 5}, {65, 1}, {66, 2}, {701, 18}, {751, 12}, {801, 13}},
              {{1002, 0.5f}}, {}, {1, 2, 3, 4});
  // A rotational velocity of the general quantity over nothing, with its
  // abscissa text set and its ordinate unit text set.
  WriteRecord(kvr, {{60, 2}, {65, 1}, {66, 1}, {701, 17}, {751, 1}, {753, -2}, {754, 1}},
              {{1002, 1}}, {{2018, "Zeit"}, {2026, "kN/mm2"}}, {1});
  const std::string uff = Path("named.uff");
  ASSERT_EQ(Export(kvr, uff, KVRUFF_ASCII_DOUBLE), KVRUFF_OK) << result_.message;
  std::ifstream in(uff);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Records 8 to 11 are lines 10 to 13 of a data set (delimiter, number,
  // records 1 to 11); label in columns 27-46, units in 48-67.
  auto axis = [&](size_t first_line, int record) {
    // The index counts from the delimiter line: record 8 of the first data set is lines[first +
    // 9], the tenth line of the set.
    const std::string& l = lines.at(first_line + 1 + static_cast<size_t>(record));
    auto trim = [](std::string t) {
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    };
    // Columns count from 1 and substr from 0, so column 27 is position 26 and column 48 is
    // position 47. Trailing blanks go, because the fields have a fixed width.
    return trim(l.substr(26, 20)) + "|" + trim(l.substr(47));
  };
  // The functions follow the header (151) and the units (164).
  const size_t first = static_cast<size_t>(
      std::find(lines.begin(), lines.end(), "    58") - lines.begin() - 1);
  // Each of the two data sets takes 15 lines: the opening delimiter, the number, 11 header
  // records, one line of values and the closing delimiter. The sum also shows that nothing follows
  // them.
  ASSERT_EQ(lines.size(), first + 30);
  EXPECT_EQ(axis(first, 8), "frequency|Hz");
  // The unit supplied by the exporter has its superscript two in UTF-8 (c2 b2), unlike the Latin-1
  // byte in the record texts of other tests.
  EXPECT_EQ(axis(first, 9), "acceleration|m/s\xc2\xb2");
  EXPECT_EQ(axis(first, 10), "NONE|N");
  EXPECT_EQ(axis(first, 11), "NONE|NONE");
  const size_t second = first + 15;
  // Label and unit are decided separately: the label Zeit from the record stays, and the empty
  // unit beside it is filled with s from the abscissa's code.
  EXPECT_EQ(axis(second, 8), "Zeit|s");
  // The general quantity has no name to supply, so the label is NONE, while the unit text held by
  // the record is written as it stands.
  EXPECT_EQ(axis(second, 9), "NONE|kN/mm2");
  // Read back, the names are the records' texts, and nothing is reported
  // as dropped.
  messages_.all.clear();
  ASSERT_EQ(Import({uff}, Path("back.afu")), KVRUFF_OK) << result_.message;
  // The NONE placeholders stand for empty texts, so reading them back must not count as a change.
  EXPECT_EQ(result_.changed, 0) << messages_.Joined();
  const std::vector<Rec> back = ReadRecords(Path("back.afu"));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Text(2019), "Hz");
  EXPECT_EQ(back[0].Text(2025), "acceleration");
  EXPECT_EQ(back[0].Text(2039), "N");
}

// Every data set of an input is accounted for: imported (a miscounted one
// with a note naming both counts), refused with its reason, or skipped
// with its number.
TEST_F(UffConvert, TheSummaryAccountsForEveryDataSet) {
  // This data set is 62 bytes long: three lines of 7 bytes and one of 41, line ends included. The
  // first 58b set therefore starts at the byte offset 62 that the message below must name.
  std::string text = "    -1\n    15\n         1         0         0         0\n    -1\n";
  for (int i = 0; i < 4; ++i) {
    std::vector<double> numbers;
    // The third set is uneven. With 5 + 2 points of three doubles it has 7 * 3 * 8 = 168 bytes,
    // the figure expected in its note. The first set has 5 * 2 * 8 = 80.
    const bool even = i != 2;
    for (int v = 0; v < 5 + i; ++v) {
      if (!even) numbers.push_back(0.5 * v);
      numbers.push_back(v + 0.25);
      numbers.push_back(-v - 0.5);
    }
    text += BuildMiscountedComplexDouble(even, numbers);
  }
  UffLayout bad;
  bad.response_direction = 9;
  // After the set with the impossible direction 9 come one data set 2411 and a second, empty 15.
  // With the 15 at the start that makes the three skipped ones.
  text += BuildUff(bad, {1}) + "    -1\n  2411\nnodes\n    -1\n    -1\n    15\n    -1\n";
  WriteText(Path("all.uff"), text);
  // One refused data set decides the returned status, even though the four others were imported.
  EXPECT_EQ(Import({Path("all.uff")}, Path("all.afu")), KVRUFF_REFUSED) << result_.message;
  EXPECT_EQ(result_.converted, 4) << messages_.Joined();
  EXPECT_EQ(result_.refused, 1);
  EXPECT_EQ(result_.skipped, 3);
  const std::string all = messages_.Joined();
  EXPECT_EQ(messages_.Count(KVRUFF_MESSAGE_REFUSED), 1) << all;
  EXPECT_NE(all.find("data set 58b no. 1 (byte offset 62) repaired: its byte count 40 does not "
                     "fit its 5 values of ordinate data type 6 (80 bytes), and the closing "
                     "delimiter stands where they end: read as 80 bytes"),
            std::string::npos) << all;
  EXPECT_NE(all.find("with abscissas (168 bytes)"), std::string::npos) << all;
  EXPECT_NE(all.find("3 data sets of other numbers skipped: 2 of data set 15, 1 of data set 2411"),
            std::string::npos) << all;
  EXPECT_EQ(ReadRecords(Path("all.afu")).size(), 4u);
}

// Units (data set 164): a data set after one is converted to SI axis by
// axis where its unit labels name the file's units or nothing; a label
// naming other units keeps its numbers; a 164 governs what follows it.
TEST_F(UffConvert, ConvertsDataSetsInTheFilesUnitsToSi) {
  // The axis record for an axis without a quantity: zero codes and NONE as label and unit, in the
  // fixed columns of the format.
  const std::string none = "         0    0    0    0 NONE                 NONE                ";
  auto accel = [&](const char* units, std::vector<double> values) {
    UffLayout s;
    s.type = 4;
    char r9[128];
    // The unit is padded to its 20 columns, so labels of different length leave the layout of the
    // record unchanged.
    std::snprintf(r9, sizeof r9, "        12    1    0    0 Acceleration         %-20s", units);
    return WithOrdinate(BuildUff(s, values), r9, none);
  };
  // The factors say how many file units make one SI unit: 1000 mm to the metre and 1000 mN to the
  // newton. An acceleration of 9810 mm/s^2 is divided by 1000 and becomes 9.81.
  const std::string mm = BuildUnits164(5, "MM (mm, mN)", 1000, 1000);
  // The order matters: the first set stands before the units and is taken as SI, the other four
  // come after them. Three of those are converted, and the one labelled g keeps its numbers.
  const std::string text = accel("m/s^2", {1, 2}) + mm + accel("mm/s^2", {9810, -500}) +
                           accel("NONE", {1000, 2}) + accel("g", {1, 0.5}) +
                           accel("mm/s\xb2", {3000, 4});
  WriteText(Path("mm.uff"), text);
  ASSERT_EQ(Import({Path("mm.uff")}, Path("mm.afu")), KVRUFF_OK) << result_.message;
  const std::string all = messages_.Joined();
  EXPECT_NE(all.find("converted from MM (mm, mN) to SI: 3 data sets"), std::string::npos) << all;
  EXPECT_NE(all.find("1 axis kept their values as they are"), std::string::npos) << all;
  const std::vector<Rec> r = ReadRecords(Path("mm.afu"));
  ASSERT_EQ(r.size(), 5u);
  const struct {
    std::vector<float> values;
    const char* units;
  } want[] = {{{1, 2}, "m/s^2"},  // before the 164: SI
              {{9.81f, -0.5f}, "m/s\xb2"},
              {{1, 0.002f}, "m/s\xb2"},
              {{1, 0.5f}, "g"},  // the label says what the values are in
              {{3, 0.004f}, "m/s\xb2"}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i + 1);
    EXPECT_EQ(r[i].values, want[i].values);
    // A converted axis gets the SI unit text, whereas the unconverted ones keep the label of the
    // file, such as m/s^2 in the first record.
    EXPECT_EQ(r[i].Text(2026), want[i].units);
    EXPECT_EQ(r[i].Real(1002), 0.25f);  // frequency: no length or force in it
  }
}

// An SI record set, written in millimetres and millinewtons by a tool of
// the test's own and imported, comes back within float32 rounding.
TEST_F(UffConvert, AFileInMillimetresComesBackAsTheSiValuesItWasMadeFrom) {
  std::vector<float> si;
  for (int i = 0; i < 4000; ++i) {
    // Every mantissa pattern, magnitudes from 2^-31 to 2^29.
    const uint32_t bits = 0x30000000u + (2654435761u * static_cast<uint32_t>(i)) % 0x1e000000u;
    // The signs alternate, so in the pairs formed below the first value is positive and the second
    // negative.
    si.push_back(std::bit_cast<float>(bits) * (i % 2 ? -1.0f : 1.0f));
  }
  // Displacement over force against a displacement abscissa: both axes
  // scale (m: 1000 mm; m/N: 1000 mm / 1000 mN) - the ordinate by 1.
  // Acceleration alone: 1000.
  UffLayout s;
  s.type = 6;
  s.even = false;
  std::vector<double> numbers;
  // Each pair of SI values makes one complex point, preceded by an abscissa taken from the first
  // of the two. 4000 values give 2000 points and 6000 numbers.
  for (size_t i = 0; i + 1 < si.size(); i += 2) {
    numbers.push_back(1000.0 * std::fabs(si[i]));  // abscissa in mm (E13.5 keeps 6 digits)
    // The product is formed in double, where a float times 1000 is exact, so the test adds no
    // rounding of its own before the number is written.
    numbers.push_back(1000.0 * si[i]);
    numbers.push_back(1000.0 * si[i + 1]);
  }
  std::string uff = WithOrdinate(
      BuildUff(s, numbers), "        12    1    0    0 Acceleration         mm/s^2              ",
      "         0    0    0    0 NONE                 NONE                ");
  const std::string frequency = "        18    0    0    0 Frequency            Hz";
  // The replacement has the same length, so the columns after it stay where they are. If the
  // builder stopped writing this frequency axis, find would return npos and replace would throw,
  // which fails the test.
  uff.replace(uff.find(frequency), frequency.size(),
              "         8    1    0    0 Travel               mm");
  WriteText(Path("made.uff"), BuildUnits164(5, "MM", 1000, 1000) + uff);
  ASSERT_EQ(Import({Path("made.uff")}, Path("back.afu")), KVRUFF_OK) << result_.message;
  const std::vector<Rec> r = ReadRecords(Path("back.afu"));
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].values.size(), si.size() / 2 * 3);
  int64_t exact = 0, worst = 0;
  // The two indexes move at different speeds: three stored floats a point against two source
  // values. The second point compares values[4] and values[5] with si[2] and si[3].
  for (size_t i = 0, v = 0; i < r[0].values.size(); i += 3, v += 2) {
    for (int j = 0; j < 2; ++j) {
      const float back = r[0].values[i + 1 + static_cast<size_t>(j)];
      // For two floats of the same sign the difference of their bit patterns is the number of
      // representable steps between them. The subtraction is done in 64 bits because patterns of
      // opposite sign could overflow 32.
      const int64_t ulps = std::llabs(int64_t{std::bit_cast<int32_t>(back)} -
                                      std::bit_cast<int32_t>(si[v + static_cast<size_t>(j)]));
      worst = std::max(worst, ulps);
      exact += ulps == 0;
    }
    // The abscissa kept 6 digits in the file.
    EXPECT_NEAR(r[0].values[i], std::fabs(si[v]), std::fabs(si[v]) * 5e-6);
  }
  // Scaling to millimetres, writing as text and scaling back may move a value to the neighbouring
  // float at most.
  EXPECT_LE(worst, 1);
  // The properties go into the XML report of the test run, so the share of exact values can be
  // followed although the test does not demand one.
  RecordProperty("values", static_cast<int>(si.size()));
  RecordProperty("exact", static_cast<int>(exact));
  RecordProperty("largest_ulps", static_cast<int>(worst));
  EXPECT_EQ(r[0].Text(2019), "m");
  EXPECT_EQ(r[0].Text(2026), "m/s\xb2");
}

// --keep-units: nothing converted, the system recorded in the KVR file and
// written by an export as its 164; a file in another system is refused.
TEST_F(UffConvert, KeepsTheFilesUnitsWhenAskedAndRefusesAnotherSystem) {
  const std::string mm = BuildUnits164(5, "MM", 1000, 1000);
  const std::string mm_accel = WithOrdinate(
      BuildUff(UffLayout{}, {9810, 2}),
      "        12    1    0    0 Acceleration         mm/s^2              ",
      "         0    0    0    0 NONE                 NONE                ");
  WriteText(Path("mm.uff"), mm + mm_accel);
  std::vector<const char*> p = {nullptr};
  const std::string in = Path("mm.uff"), kvr = Path("kept.afu");
  // The Import helper leaves keep_units at its default, so this test calls the interface directly.
  // The pointer refers to the string in, and p is used again for the last import.
  p[0] = in.c_str();
  kvruff_options o;
  kvruff_options_init(&o);
  o.keep_units = 1;
  o.message = Messages::Collect;
  o.message_context = &messages_;
  ASSERT_EQ(kvruff_import(1, p.data(), kvr.c_str(), &o, &result_), KVRUFF_OK)
      << result_.message;
  // The stored numbers are those of the file, 9810 and not 9.81.
  EXPECT_EQ(ReadRecords(kvr)[0].values, (std::vector<float>{9810, 2}));
  // Exported, the file says MM again; imported without keeping, SI.
  ASSERT_EQ(Export(kvr, Path("again.uff"), KVRUFF_ASCII_DOUBLE), KVRUFF_OK) << result_.message;
  std::ifstream again(Path("again.uff"));
  std::stringstream got;
  got << again.rdbuf();
  EXPECT_NE(got.str().find("   164\n         5MM"), std::string::npos) << got.str();
  ASSERT_EQ(Import({Path("again.uff")}, Path("si.afu")), KVRUFF_OK) << result_.message;
  // The second import runs through the helper and converts: 9810 / 1000 = 9.81 and 2 / 1000 =
  // 0.002. This works because the exported file names its system again.
  EXPECT_EQ(ReadRecords(Path("si.afu"))[0].values, (std::vector<float>{9.81f, 0.002f}));
  // An SI file into the MM file, and an MM file kept into the SI file.
  WriteText(Path("si.uff"), BuildUff(UffLayout{}, {1}));
  // A KVR file keeps to one unit system. SI records added to a file recorded as MM would be off by
  // the factors, so the import is turned down and the file still holds its one record.
  EXPECT_EQ(Import({Path("si.uff")}, kvr), KVRUFF_UNITS_DIFFER);
  EXPECT_NE(std::string(result_.message).find("MM (mm, mN)"), std::string::npos)
      << result_.message;
  EXPECT_EQ(ReadRecords(kvr).size(), 1u);
  const std::string si_kvr = Path("si.afu");
  EXPECT_EQ(kvruff_import(1, p.data(), si_kvr.c_str(), &o, &result_), KVRUFF_UNITS_DIFFER);
  EXPECT_EQ(result_.refused, 1);
}

// Factors that no unit system has are refused with a sentence, and so are
// the data sets they govern: no infinities reach a record.
TEST_F(UffConvert, RefusesUnitsWithDamagedFactorsAndTheDataSetsTheyGovern) {
  const struct {
    double length;
    const char* says;
  } cases[] = {{0, "length factor 0 is no unit system's"},
               {-1000, "length factor -1000 is no unit system's"},
               {std::nan(""), "length factor nan is no unit system's"},
               {1e300, "length factor 1e+300 is no unit system's"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    messages_.all.clear();
    const std::string kvr = Path("bad.afu");
    // Each case needs a fresh file, since an import would add its record to that of the case
    // before and the count of 1 below would fail.
    std::remove(kvr.c_str());
    // The input has four parts: damaged units, a data set under them, good units, and a data set
    // under those. The second units take over, so the last data set can still be imported.
    WriteText(Path("bad.uff"), BuildUnits164(9, "US", c.length, 1) +
                                   BuildUff(UffLayout{}, {1e30}) +
                                   BuildUnits164(5, "MM", 1000, 1000) +
                                   WithOrdinate(BuildUff(UffLayout{}, {9810}),
                                                "        12    1    0    0 NONE                 "
                                                "NONE                ",
                                                "         0    0    0    0 NONE                 "
                                                "NONE                "));
    EXPECT_EQ(Import({Path("bad.uff")}, kvr), KVRUFF_UNITS_REFUSED);
    EXPECT_EQ(result_.converted, 1);
    // The damaged units count as refused along with the data set they govern.
    EXPECT_EQ(result_.refused, 2);
    const std::string all = messages_.Joined();
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
    // The number counts data sets 58 alone, so the one after the units is still no. 1.
    EXPECT_NE(all.find("data set 58 no. 1 (byte offset"), std::string::npos) << all;
    const std::vector<Rec> r = ReadRecords(kvr);
    ASSERT_EQ(r.size(), 1u);
    // The unit label NONE is taken to mean the units of the file, so 9810 is divided by 1000.
    EXPECT_EQ(r[0].values, (std::vector<float>{9.81f}));
  }
}

// The header (151) becomes the file's title and texts, and an export
// writes one from them.
TEST_F(UffConvert, TheHeaderBecomesTheFilesTitleAndTextsAndComesBack) {
  const std::string header =
      "    -1\n   151\nbracket model\nmodal test of the bracket, 3 runs\n"
      "Test system 7.1\n23-Mar-17 19:02:23           1         2         0 host 12\n"
      "24-Mar-17 08:00:00\nExporter 2\n25-Mar-17 09:30:00 rel 2\n    -1\n";
  WriteText(Path("h.uff"), header + BuildUff(UffLayout{}, {1}));
  ASSERT_EQ(Import({Path("h.uff")}, Path("h.afu")), KVRUFF_OK) << result_.message;
  int ftype = 1, unit = 79, status = 0;
  const std::string kvr = Path("h.afu");
  kvropo(&ftype, &unit, kvr.c_str(), &status);
  ASSERT_EQ(status, 0);
  // Reads one text attribute of the open file. The room must cover the longest text expected, and
  // a negative length from the library counts as an empty text.
  auto attribute = [&](int code, int room) {
    std::vector<char> buf(static_cast<size_t>(room), ' ');
    int nch = 0, c = code;
    kvrrfc(&c, &unit, &nch, buf.data(), room, &status);
    std::string t(buf.data(), static_cast<size_t>(std::max(nch, 0)));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  EXPECT_EQ(attribute(4001, 80), "bracket model");
  EXPECT_EQ(attribute(4002, 200), "modal test of the bracket, 3 runs");
  EXPECT_EQ(attribute(4005, 20), "Test system 7.1");
  EXPECT_EQ(attribute(4007, 20), "23-Mar-17 19:02:23");
  kvrclo(&unit, kvr.c_str(), &status);
  ASSERT_EQ(Export(kvr, Path("h2.uff"), KVRUFF_ASCII_DOUBLE), KVRUFF_OK) << result_.message;
  std::ifstream out(Path("h2.uff"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  // The lines are indexed up to 7 below, so a short file must end the test here instead of reading
  // past the vector.
  ASSERT_GT(lines.size(), 9u);
  EXPECT_EQ(lines[1], "   151");
  EXPECT_EQ(lines[2], "bracket model");
  EXPECT_EQ(lines[3], "modal test of the bracket, 3 runs");
  EXPECT_EQ(lines[4], "Test system 7.1");
  // The date is written over 20 columns, so its 18 characters are followed by two blanks before
  // the next field.
  EXPECT_EQ(lines[5].substr(0, 20), "23-Mar-17 19:02:23  ");
  // The line that named the exporting program in the original, Exporter 2, now names this library,
  // since it wrote the new file.
  EXPECT_EQ(lines[7], "libkvrlib 4.0.7");
  // Read back, the same texts.
  ASSERT_EQ(Import({Path("h2.uff")}, Path("h3.afu")), KVRUFF_OK) << result_.message;
}

// A data set written by another program comes back from a KVR file as the
// same data set.
TEST_F(UffConvert, ImportThenExportGivesBackTheDataSet) {
  UffLayout s;
  s.type = 6;
  s.even = false;
  std::vector<double> numbers;
  for (int i = 0; i < 40; ++i) {
    numbers.push_back(1.5 * i);
    // The cast makes each number one that float32 holds exactly. Without it the KVR file would
    // round the doubles and the words compared at the end would differ.
    numbers.push_back(static_cast<float>(std::sin(i)));
    numbers.push_back(static_cast<float>(std::cos(i) * 1e7));
  }
  const std::string original = BuildUff(s, numbers);
  WriteText(Path("in.uff"), original);
  ASSERT_EQ(Import({Path("in.uff")}, Path("in.afu")), KVRUFF_OK) << result_.message;
  ASSERT_EQ(Export(Path("in.afu"), Path("out.uff"), KVRUFF_ASCII_DOUBLE), KVRUFF_OK)
      << result_.message << messages_.Joined();
  std::ifstream in(Path("out.uff"), std::ios::binary);
  std::stringstream exported;
  exported << in.rdbuf();
  uff::DataSet58 a, b;
  const std::string again = exported.str();
  uff::Reader ra(original), rb(again);
  ASSERT_EQ(ra.Next(a).kind, uff::EventKind::kDataSet);
  // The export's header and units come first.
  ASSERT_EQ(rb.Next(b).kind, uff::EventKind::kHeader);
  ASSERT_EQ(rb.Next(b).kind, uff::EventKind::kUnits);
  ASSERT_EQ(rb.Next(b).kind, uff::EventKind::kDataSet);
  // Of the text lines the first, third and fourth are compared; the second, id[1], is not part of
  // this check.
  EXPECT_EQ(a.id[0], b.id[0]);
  EXPECT_EQ(a.id[2], b.id[2]);
  EXPECT_EQ(a.id[3], b.id[3]);
  EXPECT_EQ(a.function_type, b.function_type);
  EXPECT_EQ(a.function_id, b.function_id);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.response_entity, b.response_entity);
  EXPECT_EQ(a.reference_entity, b.reference_entity);
  EXPECT_EQ(a.response_node, b.response_node);
  EXPECT_EQ(a.response_direction, b.response_direction);
  EXPECT_EQ(a.reference_node, b.reference_node);
  EXPECT_EQ(a.reference_direction, b.reference_direction);
  EXPECT_EQ(a.ordinate_type, b.ordinate_type);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.spacing, b.spacing);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a.axes[i].data_type, b.axes[i].data_type);
    EXPECT_EQ(a.axes[i].length, b.axes[i].length);
    EXPECT_EQ(a.axes[i].force, b.axes[i].force);
  }
  EXPECT_EQ(a.axes[1].label, b.axes[1].label);
  EXPECT_EQ(a.axes[2].units, b.axes[2].units);
  // The values are compared as stored words, so abscissas and both parts of each point must agree
  // bit for bit.
  EXPECT_EQ(a.words, b.words);
}

TEST_F(UffConvert, RefusesADataSetReportsWhereAndImportsTheRest) {
  UffLayout bad;
  bad.response_direction = 9;
  std::string text = BuildUff(UffLayout{}, {1, 2}) + "    -1\n    15\nnodes\n    -1\n";
  // Taken before the bad set is appended, the length of the text so far is the byte offset at
  // which that set begins.
  const size_t offset = text.size();
  text += BuildUff(bad, {3}) + BuildUff(UffLayout{}, {4});
  WriteText(Path("mixed.uff"), text);
  EXPECT_EQ(Import({Path("mixed.uff")}, Path("mixed.afu")), KVRUFF_REFUSED);
  EXPECT_EQ(result_.converted, 2);
  EXPECT_EQ(result_.refused, 1);
  EXPECT_EQ(result_.skipped, 1);
  ASSERT_EQ(messages_.Count(KVRUFF_MESSAGE_REFUSED), 1) << messages_.Joined();
  // The refusal is expected as the first message; a note sent before it would shift this index.
  const std::string& m = messages_.all[0].second;
  // The bad set is no. 2 because the count runs over data sets 58, and the skipped 15 before it
  // does not take a number.
  EXPECT_NE(m.find("data set 58 no. 2 (byte offset " + std::to_string(offset) + ")"),
            std::string::npos) << m;
  EXPECT_NE(m.find("direction 9 lies outside -6 to 6"), std::string::npos) << m;
  const auto records = ReadRecords(Path("mixed.afu"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].values, (std::vector<float>{4}));
  // The same coordinates twice: the directory gives the versions.
  EXPECT_EQ(records[0].Int(2), 1);
  EXPECT_EQ(records[1].Int(2), 2);
  EXPECT_EQ(records[1].Int(4), 2);  // the UFF version kept in field 4
}

TEST_F(UffConvert, CountsWhatItKeepsButChangesOnceAFile) {
  UffLayout s;
  s.type = 4;
  // The four values cover the cases: 0.1 and 1e-3 have no exact float32, 1e300 lies beyond its
  // range, and 2.0 is exact.
  std::string text = BuildUff(s, {0.1, 1e-3, 1e300, 2.0});
  // The replacements keep the length of what they replace, because the fields are read by column
  // and a shift would damage the rest of the line.
  text.replace(text.find("    4         7"), 15, "   50         7");  // function type 50
  text.replace(text.find(" ref       "), 11, " reference ");        // 9 characters: cut to 8
  text.replace(text.find("        13    0    1    0 Force  "), 33,
               "         4    0    1    0 Force  ");                  // type 4: no code
  // The same set is written twice to show that a kind of change is reported once for the file with
  // its count added up, not once for each data set.
  WriteText(Path("lossy.uff"), text + text);
  EXPECT_EQ(Import({Path("lossy.uff")}, Path("lossy.afu")), KVRUFF_OK) << result_.message;
  EXPECT_EQ(result_.converted, 2);
  EXPECT_EQ(result_.rounded, 4);  // 0.1 and 1e-3, twice
  EXPECT_EQ(result_.rounded_sets, 2);
  EXPECT_EQ(result_.overflowed, 2);
  // The change is relative. A float32 holds about seven digits, and the larger of the two errors
  // here, that of 1e-3, is about 5e-8.
  EXPECT_GT(result_.largest_change, 1e-9);
  EXPECT_LT(result_.largest_change, 1e-7);
  const std::string all = messages_.Joined();
  EXPECT_EQ(messages_.Count(KVRUFF_MESSAGE_REFUSED), 0) << all;
  EXPECT_NE(all.find("4 values of 2 data sets lost precision"), std::string::npos) << all;
  EXPECT_NE(all.find("2 values beyond the float32 range became infinite"), std::string::npos) << all;
  EXPECT_NE(all.find("2 function types above 36 stored as 0"), std::string::npos) << all;
  EXPECT_NE(all.find("2 specific data types without a characteristic code"), std::string::npos) << all;
  EXPECT_NE(all.find("2 texts cut"), std::string::npos) << all;
  EXPECT_NE(all.find("2 axis texts dropped"), std::string::npos) << all;
  const auto r = ReadRecords(Path("lossy.afu"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Int(51), 0);
  EXPECT_EQ(r[0].Int(801), 0);
  EXPECT_EQ(r[0].Int(752), 0);
  EXPECT_EQ(r[0].Int(802), 1);  // the reference direction -4 is a rotation
  EXPECT_EQ(r[0].Text(2045), "referenc");
  // The value out of range is kept as infinity and the data set is still converted; the message
  // tells the user.
  EXPECT_TRUE(std::isinf(r[0].values[2]));
}

TEST_F(UffConvert, StoresAnEvenSpacingWithoutAPositiveStepWithItsAbscissas) {
  UffLayout s;
  s.minimum = 2.0;
  // With an increment of 0 the points have no distinct even abscissas, so the record is stored as
  // uneven instead of being refused.
  s.increment = 0.0;
  WriteText(Path("flat.uff"), BuildUff(s, {5, 6, 7}));
  ASSERT_EQ(Import({Path("flat.uff")}, Path("flat.afu")), KVRUFF_OK) << result_.message;
  EXPECT_EQ(messages_.Count(KVRUFF_MESSAGE_NOTE), 1) << messages_.Joined();
  const auto r = ReadRecords(Path("flat.afu"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Int(65), 0);
  // Abscissa and ordinate alternate. Each abscissa is start plus index times increment, here 2 + i
  // * 0 = 2.
  EXPECT_EQ(r[0].values, (std::vector<float>{2, 5, 2, 6, 2, 7}));
}

TEST_F(UffConvert, ExportRefusesWhatNoDataSetHoldsAndCountsLostDirections) {
  const std::string kvr = Path("kinds.afu");
  // Two points of data type 7 take four floats. The type itself makes the record impossible to
  // export, not its size.
  WriteRecord(kvr, {{60, 7}, {65, 1}, {66, 2}}, {}, {}, {1, 2, 3, 4});
  // The direction has no UFF code, but that costs just the direction: the record is exported with
  // 0 in its place and counted.
  WriteRecord(kvr, {{53, Label("EX+")}, {66, 1}}, {}, {}, {1});
  EXPECT_EQ(Export(kvr, Path("kinds.uff"), KVRUFF_ASCII_DOUBLE), KVRUFF_REFUSED);
  EXPECT_EQ(result_.converted, 1);
  EXPECT_EQ(result_.refused, 1);
  const std::string all = messages_.Joined();
  EXPECT_NE(all.find("record 1 refused: its data type 7 has no form"), std::string::npos) << all;
  EXPECT_NE(all.find("1 direction label without a UFF code written as 0"), std::string::npos) << all;
}

TEST_F(UffConvert, DamagedAndMissingInputsAreStatusesWithSentences) {
  std::string text = BuildUff(UffLayout{}, {1, 2}) + BuildUff(UffLayout{}, {1, 2, 3, 4, 5, 6, 7, 8});
  // The cut falls in the second data set. The first is complete and is imported although the call
  // as a whole reports damage.
  WriteText(Path("cut.uff"), text.substr(0, text.size() - 30));
  EXPECT_EQ(Import({Path("cut.uff")}, Path("cut.afu")), KVRUFF_DAMAGED);
  EXPECT_EQ(result_.converted, 1);
  EXPECT_NE(std::string(result_.message).find("breaks off"), std::string::npos) << result_.message;
  EXPECT_EQ(Import({Path("none.uff")}, Path("none.afu")), KVRUFF_READ_FAILED);
  EXPECT_NE(std::string(result_.message).find("cannot read"), std::string::npos);
  EXPECT_NE(std::string(result_.message).find("nothing was imported"), std::string::npos);
  // files that say nothing as UFF: a plain text, an empty file, a KVR file
  WriteText(Path("text.uff"), "hello\n");
  WriteText(Path("empty.uff"), "");
  // cut.afu is the KVR file made by the first import of this test, so this loop has to come after
  // it.
  for (const char* name : {"text.uff", "empty.uff", "cut.afu"}) {
    EXPECT_EQ(Import({Path(name)}, Path("nothing_in.afu")), KVRUFF_DAMAGED) << name;
    EXPECT_NE(std::string(result_.message).find("holds no UFF data set"), std::string::npos)
        << result_.message;
  }
  // A null input list is reported as a bad argument, and null options and a null result must be
  // accepted on the way there.
  EXPECT_EQ(kvruff_import(1, nullptr, "x", nullptr, nullptr), KVRUFF_BAD_ARGUMENT);
  kvruff_options o;
  kvruff_options_init(&o);
  o.form = 9;
  EXPECT_EQ(kvruff_export("a", "b", &o, nullptr), KVRUFF_BAD_ARGUMENT);
  EXPECT_EQ(Export(Path("nothing.afu"), Path("x.uff"), KVRUFF_BINARY), KVRUFF_READ_FAILED);
  EXPECT_NE(std::string(result_.message).find("no such file"), std::string::npos)
      << result_.message;
  // A KVR file of another type: the library's status, in a sentence.
  WriteText(Path("short.afu"), std::string(4096, 'x'));
  EXPECT_EQ(Export(Path("short.afu"), Path("x.uff"), KVRUFF_BINARY), KVRUFF_LIBRARY_FAILED);
  // The number from the library is passed on next to the sentence, so a caller can look it up.
  EXPECT_NE(result_.kvr_status, 0);
  // A file shorter than one block names the likely cause, not a bare number.
  WriteText(Path("tiny.afu"), "hello\n");
  EXPECT_EQ(Export(Path("tiny.afu"), Path("x.uff"), KVRUFF_BINARY), KVRUFF_LIBRARY_FAILED);
  EXPECT_NE(std::string(result_.message).find("no KVR file"), std::string::npos)
      << result_.message;
}

TEST_F(UffConvert, AnUnreadableInputStopsTheImportBeforeTheKvrFileIsTouched) {
  // Running again after mending a mistyped name must not import the
  // readable inputs twice, so a first run imports nothing at all.
  WriteText(Path("good.uff"), BuildUff(UffLayout{}, {1, 2}));
  messages_ = Messages{};
  // The readable input comes first on purpose: it must not be imported before the second turns out
  // to be missing.
  EXPECT_EQ(Import({Path("good.uff"), Path("typo.uff")}, Path("out.afu")), KVRUFF_READ_FAILED);
  EXPECT_EQ(result_.converted, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("out.afu")));
  const std::string said = std::string(result_.message) + "\n" + messages_.Joined();
  // Equal first and last positions mean that the phrase does not occur twice in the returned
  // message and the callback messages taken together.
  EXPECT_EQ(said.find("cannot read"), said.rfind("cannot read")) << said;  // said once
  EXPECT_EQ(Import({Path("typo.uff"), Path("good.uff"), Path("typo2.uff")}, Path("out.afu")),
            KVRUFF_READ_FAILED);
  EXPECT_NE(std::string(result_.message).find("2 inputs cannot be read"), std::string::npos)
      << result_.message;
  // The messages are not cleared between the two imports, so this count covers both of them.
  EXPECT_EQ(messages_.Count(KVRUFF_MESSAGE_REFUSED), 2) << messages_.Joined();
  EXPECT_FALSE(std::filesystem::exists(Path("out.afu")));
}

TEST_F(UffConvert, AByteOrderMarkIsPassedOverAndCrAloneIsNamed) {
  const std::string one = BuildUff(UffLayout{}, {1, 2});
  // The mark stands at the start of the file alone. Both data sets after it must be found, the
  // first not being lost to the three extra bytes.
  WriteText(Path("bom.uff"), "\xEF\xBB\xBF" + one + one);
  EXPECT_EQ(Import({Path("bom.uff")}, Path("bom.afu")), KVRUFF_OK) << result_.message;
  EXPECT_EQ(result_.converted, 2);
  std::string cr = one;
  // With each LF turned into CR the file has no line end that the reader accepts, and the sentence
  // must name that cause.
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  WriteText(Path("cr.uff"), cr);
  EXPECT_EQ(Import({Path("cr.uff")}, Path("cr.afu")), KVRUFF_DAMAGED);
  EXPECT_NE(std::string(result_.message).find("CR alone"), std::string::npos)
      << result_.message;
}

TEST_F(UffConvert, AnExportIntoItsOwnKvrFileIsRefusedAndLeavesItWhole) {
  const std::string kvr = Path("own.afu");
  WriteRecord(kvr, {{66, 2}}, {}, {}, {1, 2});
  const auto size = std::filesystem::file_size(kvr);
  // A hard link is a second name for the same file, so comparing the path strings would not notice
  // that the output is the input.
  std::filesystem::create_hard_link(kvr, Path("link.uff"));
  for (const std::string& out : {kvr, Path("link.uff")}) {
    EXPECT_EQ(Export(kvr, out, KVRUFF_ASCII_DOUBLE), KVRUFF_BAD_ARGUMENT) << out;
    EXPECT_NE(std::string(result_.message).find("itself"), std::string::npos)
        << result_.message;
    // An unchanged size shows that the output was not opened for writing, which would have cut the
    // file to nothing.
    EXPECT_EQ(std::filesystem::file_size(kvr), size);
  }
  EXPECT_EQ(ReadRecords(kvr).size(), 1u);
}

TEST_F(UffConvert, ExportRefusesATextLineThatWouldReadAsADelimiter) {
  const std::string kvr = Path("minus.afu");
  // The first text equals a delimiter line and would end the data set early for a reader. The
  // second merely begins with -1 and must still be exported.
  WriteRecord(kvr, {{66, 1}}, {}, {{2002, "    -1"}}, {1});
  WriteRecord(kvr, {{66, 1}}, {}, {{2002, "-1 g"}}, {2});
  for (int form : {KVRUFF_ASCII_DOUBLE, KVRUFF_BINARY}) {
    EXPECT_EQ(Export(kvr, Path("minus.uff"), form), KVRUFF_REFUSED);
    EXPECT_EQ(result_.converted, 1);
    EXPECT_NE(messages_.Joined().find("record 1 refused: its text line 2 (field 2002)"),
              std::string::npos) << messages_.Joined();
    // what was written reads back whole
    EXPECT_EQ(Import({Path("minus.uff")}, Path("back.afu")), KVRUFF_OK) << result_.message;
  }
  // Each of the two forms exported one record, and both imports went into the same file, which
  // gives two.
  EXPECT_EQ(ReadRecords(Path("back.afu")).size(), 2u);
}

TEST_F(UffConvert, ARangeThatHoldsNoRecordWritesNothingAndSaysSo) {
  const std::string kvr = Path("two.afu");
  WriteRecord(kvr, {{66, 1}}, {}, {}, {1});
  WriteRecord(kvr, {{66, 1}}, {}, {}, {2});
  EXPECT_EQ(Export(kvr, Path("range.uff"), KVRUFF_BINARY, 5, 9), KVRUFF_REFUSED);
  EXPECT_NE(std::string(result_.message).find("is numbered 5 to 9"), std::string::npos)
      << result_.message;
  // The range is checked before the output is created, so no empty UFF file is left behind.
  EXPECT_FALSE(std::filesystem::exists(Path("range.uff")));
  // A range that reaches beyond the last record is accepted as long as it holds at least one.
  EXPECT_EQ(Export(kvr, Path("range.uff"), KVRUFF_BINARY, 1, 9), KVRUFF_OK);
}

}  // namespace
}  // namespace kvr::test
