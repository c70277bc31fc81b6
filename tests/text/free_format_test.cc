// Free-format reading: separators, null values, signs, the position
// protocol, integer range and the failure statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kvrlib.h"
#include "state/status.h"

namespace {

struct Read {
  int status;
  int pos;
  std::vector<int> values;  // the words written, up to the first untouched
  std::string text;         // the caller's text afterwards
};

constexpr int kUntouched = 0x5a5a5a5a;

Read Autffr(const std::string& text, int mode, int count, int pos = 1) {
  std::string t = text;
  std::vector<int> v(8, kUntouched);
  int status = 99;
  autffr(t.data(), static_cast<int>(t.size()), &pos, &mode, &count, v.data(),
         &status);
  size_t n = 0;
  while (n < v.size() && v[n] != kUntouched) ++n;
  v.resize(n);
  return Read{status, pos, v, t};
}

float Real(int word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

struct IntCase {
  std::string text;
  int count;
  int pos_in;
  int status;
  int pos_out;
  std::vector<int> values;
};

TEST(FreeFormat, IntegerModeReadsValuesSeparatorsAndNulls) {
  const IntCase cases[] = {
      {"12 34", 2, 1, 0, 0, {12, 34}},
      {"12 34", 1, 1, 0, 4, {12}},  // the next call starts at the 34
      {"12 34", 1, 4, 0, 0, {34}},
      {"12 3", 1, 1, 0, 4, {12}},  // the last character stays readable
      {"12 34", 1, 0, 0, 4, {12}},  // a position of 0 or less means 1
      {"1,,3", 3, 1, 0, 0, {1, 0, 3}},
      {"1 , 3", 2, 1, 0, 0, {1, 3}},  // the comma after a blank is absorbed
      {",5", 2, 1, 0, 0, {0, 5}},
      {"1\t2", 2, 1, 0, 0, {1, 2}},
      {"-5", 1, 1, 0, 0, {-5}},
      {"+5", 1, 1, 0, 0, {5}},
      {"1+2", 2, 1, 0, 0, {1, 2}},  // a plus sign ends the value
      {"5-3", 2, 1, 0, 0, {5, 3}},  // an out-of-place minus ends it too
      {"12X", 1, 1, 0, 0, {12}},    // the X is the terminator
      {"  7  ", 0, 1, 0, 0, {7}},   // a count of 0 still reads one value
      {"2147483647", 1, 1, 0, 0, {2147483647}},
      {"-2147483647", 1, 1, 0, 0, {-2147483647}},
      {"12.7", 1, 1, 0, 0, {12}},  // the whole part of the real
      {"-12.7", 1, 1, 0, 0, {-12}},
      {"1.5E1", 1, 1, 0, 0, {15}},
      {"2E9", 1, 1, 0, 0, {2000000000}},
      {"1EX", 1, 1, 0, 0, {1}},
      // Failures: values already read stay; pos is where reading stopped.
      {"2147483648", 1, 1, -27, 10, {}},
      {"-2147483648", 1, 1, -27, 11, {}},
      {"3E9", 1, 1, -27, 4, {}},
      {"21474836E2", 1, 1, -27, 11, {}},  // rounds to 2^31: no int holds it
      {"1 2", 3, 1, -27, 5, {1, 2}},      // more values than the text holds
      {"X", 1, 1, -27, 1, {}},
      {"..", 1, 1, -27, 2, {}},
      {"12", 1, 5, -27, 5, {}},  // starting beyond the text
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = Autffr(c.text, 0, c.count, c.pos_in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.pos, c.pos_out);
    EXPECT_EQ(r.values, c.values);
  }
}

TEST(FreeFormat, RealModeFormsTheSinglePrecisionValue) {
  struct Case {
    std::string text;
    float value;
  };
  const Case cases[] = {
      {"1.5E2", 150.0f}, {"-2.5e-1", -0.25f}, {"1E 5", 1.0e5f},
      {".5", 0.5f},      {"7", 7.0f},         {"1E-50", 0.0f},
      {"0E50", 0.0f},  // a zero mantissa stays zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = Autffr(c.text, 1, 1);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_FLOAT_EQ(Real(r.values[0]), c.value);
  }
  const Read big = Autffr("1E99999999999999999", 1, 1);
  EXPECT_EQ(big.status, 0);
  EXPECT_TRUE(std::isinf(Real(big.values.at(0))));
  const Read two = Autffr("1.25,-3", 2, 2);  // any mode but 0 reads reals
  EXPECT_EQ(two.status, 0);
  EXPECT_FLOAT_EQ(Real(two.values.at(0)), 1.25f);
  EXPECT_FLOAT_EQ(Real(two.values.at(1)), -3.0f);
}

TEST(FreeFormat, EmptyTextFailsAndTouchesNothing) {
  struct Case {
    std::string text;
    int mode;
    int status;
  };
  const Case cases[] = {
      {"     ", 0, -27},
      {std::string(4, '\0'), 0, -27},
      {"     ", 1, -28},
      {std::string(4, '\0'), 1, -28},
      {"   ", 2, -27},  // only mode 1 fails with -28
      {"", 0, -27},
  };
  for (const Case& c : cases) {
    const Read r = Autffr(c.text, c.mode, 1, 3);
    EXPECT_EQ(r.status, c.status) << c.mode;
    EXPECT_EQ(r.pos, 3);
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(r.text, c.text);
  }
  EXPECT_EQ(Autffr("X", 1, 1).status, -28);
}

TEST(FreeFormat, NulsOfTheTextBecomeBlanks) {
  const std::string text("1\0" "2\0\0", 5);
  const Read r = Autffr(text, 0, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.text, "1 2  ");
}

TEST(FreeFormat, AutfriReadsIntegersValueByValue) {
  // Every call starts afresh, so the comma after "20 " is a null value
  // here, where one call reading four values would absorb it.
  char text[] = "10, 20 ,30";
  int pos = 1, count = 1, value = 0, status = 0;
  std::vector<int> got;
  while (true) {
    autfri(text, 10, &pos, &count, &value, &status);
    ASSERT_EQ(status, kvr::kOk);
    got.push_back(value);
    if (pos == 0) break;
    ASSERT_LT(got.size(), 5u);
  }
  EXPECT_EQ(got, (std::vector<int>{10, 20, 0, 30}));
}

}  // namespace
