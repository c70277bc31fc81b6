// Swept test signals against an independent long-double computation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/host_services.h"
#include "kvrlib.h"
#include "testing/testing.h"
#include "tests/support/fixture.h"

namespace {

class TestSignal : public kvr::test::LibraryTest {};

// The arguments of one crtrig call. Layout 2 stores one float per sample and layout 1 a pair. The
// defaults make a valid request, so a test changes just the fields it is about.
struct Request {
  int kind = 1;
  int layout = 2;
  int method = 1;
  // A power of two, held exactly in a float, which puts the Nyquist frequency at exactly 512.
  float interval = 1.0f / 1024;
  int count = 16;
  float f0 = 10, f1 = 10;
};

struct Result {
  int status = 99;
  // Kept for comparing with kSentinel or null; after a successful call the array is already freed,
  // so it must not be read.
  float* samples = nullptr;
  std::vector<float> values;  // copied out, the array released
};

// A non-null address that is compared and not read. It shows whether crtrig wrote the pointer at
// all: a refused request leaves it, a failed allocation replaces it with null.
float* const kSentinel = reinterpret_cast<float*>(8);

// Runs one request and takes over the result. The request comes by value because crtrig is handed
// the addresses of its fields.
Result Crtrig(Request r) {
  Result out;
  out.samples = kSentinel;
  float band[2] = {r.f0, r.f1};
  crtrig(&r.kind, &r.layout, &r.method, &r.interval, &r.count, band,
         &out.samples, &out.status);
  // For kinds outside 1 to 4 the array is left unwritten, so its values are not copied.
  if (out.status == 0 && out.samples != nullptr && r.kind >= 1 && r.kind <= 4) {
    const int n = r.layout == 2 ? r.count : 2 * r.count;
    out.values.assign(out.samples, out.samples + n);
  }
  // Status 0 means that an array was handed over. After a failure the pointer is still the
  // sentinel or null, and there is nothing to free.
  if (out.status == 0) host_free(out.samples);
  return out;
}

// The phase of sample i: 2 pi times the base frequency times the time,
// with the time as the single-precision product that the signal uses.
long double Phase(const Request& r, int i) {
  const long double pi = 3.141592653589793238462643383279503L;
  // Half the frequency step per sample, because the phase of a linear sweep grows with the mean
  // frequency so far. From 10 to 400 over 1001 samples the rate is 390 / 2000 = 0.195, so the last
  // sample uses 10 + 195 = 205, midway between the ends.
  const long double rate =
      r.count > 1 ? (static_cast<long double>(r.f1) - r.f0) / (2.0L * (r.count - 1)) : 0;
  const long double f = r.f0 + i * rate;
  // Must stay a float product. Near t = 1 its rounding can reach 3e-8, which at 205 Hz moves the
  // phase by about 4e-5, well above kTolerance.
  const long double t = static_cast<float>(i) * r.interval;
  return 2 * pi * f * t;
}

// The expected sample of kind 4: the sum of sin(j x) / j over the odd harmonics j that do not pass
// the Nyquist frequency.
long double Series(const Request& r, int i) {
  const long double nyquist = 1.0L / (2.0L * r.interval);
  const long double rate =
      r.count > 1 ? (static_cast<long double>(r.f1) - r.f0) / (2.0L * (r.count - 1)) : 0;
  const long double f = r.f0 + i * rate;
  long double sum = 0;
  // The bound follows the sample's own frequency. With Nyquist at 512, a frequency of 100 admits
  // harmonics 1, 3 and 5, and 200 only the first.
  for (int j = 1; j <= nyquist / f; j += 2) sum += std::sin(j * Phase(r, i)) / j;
  return sum;
}

// About 17 times the single-precision epsilon, which leaves room for rounding in the summed
// series.
constexpr double kTolerance = 2e-6;

TEST_F(TestSignal, SineCosineSquareAndSeriesInTheRealLayout) {
  Request sine;
  sine.interval = 0.001f, sine.count = 1000, sine.f0 = 100, sine.f1 = 100;
  Request sweep = sine;
  sweep.count = 1001, sweep.f0 = 10, sweep.f1 = 400;
  Request down = sweep;
  down.f0 = 300, down.f1 = 20;
  Request series;
  series.kind = 4, series.count = 64, series.f0 = 128, series.f1 = 128;
  Request series_sweep = series;  // from 5 harmonics down to 1
  series_sweep.count = 257, series_sweep.f0 = 100, series_sweep.f1 = 300;
  for (Request r : {sine, sweep, down, series, series_sweep}) {
    // The series requests run as kind 4 alone; the other three run as sine, cosine and square
    // wave.
    for (int kind : r.kind == 4 ? std::vector<int>{4} : std::vector<int>{1, 2, 3}) {
      r.kind = kind;
      SCOPED_TRACE(kind);
      SCOPED_TRACE(r.f0);
      const Result out = Crtrig(r);
      ASSERT_EQ(out.status, 0);
      ASSERT_EQ(out.values.size(), static_cast<size_t>(r.count));
      for (int i = 0; i < r.count; ++i) {
        const long double theta = Phase(r, i);
        const double v = out.values[static_cast<size_t>(i)];
        if (kind == 1) {
          ASSERT_NEAR(v, static_cast<double>(std::sin(theta)), kTolerance) << i;
        } else if (kind == 2) {
          ASSERT_NEAR(v, static_cast<double>(std::cos(theta)), kTolerance) << i;
        } else if (kind == 3) {
          ASSERT_TRUE(v == 1.0 || v == -1.0) << i;
          // At a zero crossing rounding decides the sign, so it is compared only away from one. At
          // 100 Hz and 0.001 s a period has ten samples, and every fifth lies on a crossing.
          if (std::fabs(std::sin(theta)) > 1e-6L) {
            ASSERT_EQ(v, std::sin(theta) > 0 ? 1.0 : -1.0) << i;
          }
        } else {
          ASSERT_NEAR(v, static_cast<double>(Series(r, i)), kTolerance) << i;
        }
      }
      // Sample 0 lies at phase 0, where the square wave counts as +.
      EXPECT_EQ(out.values[0], kind == 2 || kind == 3 ? 1.0f : 0.0f);
    }
  }
}

TEST_F(TestSignal, SeriesOfTwoHarmonics) {
  Request r;  // Nyquist frequency 512: harmonics 1 and 3 of 128
  r.kind = 4, r.count = 32, r.f0 = 128, r.f1 = 128;
  const Result out = Crtrig(r);
  ASSERT_EQ(out.status, 0);
  for (int i = 0; i < r.count; ++i) {
    const long double x = Phase(r, i);
    // The sum is written out instead of calling Series, so the number of harmonics is checked
    // apart from that function's loop bound.
    EXPECT_NEAR(out.values[static_cast<size_t>(i)],
                static_cast<double>(std::sin(x) + std::sin(3 * x) / 3), kTolerance);
  }
}

// The pairs follow cos x + i sin x: the cosine fills the real part, the other three kinds the
// imaginary part, and the unused part is 0. The used part must equal the real layout's value
// exactly.
TEST_F(TestSignal, ComplexLayoutPairs) {
  Request r;
  r.layout = 1, r.count = 40, r.f0 = 50, r.f1 = 200;
  for (int kind : {1, 2, 3, 4}) {
    SCOPED_TRACE(kind);
    r.kind = kind;
    Request real = r;
    real.layout = 2;
    const Result pairs = Crtrig(r);
    const Result values = Crtrig(real);
    ASSERT_EQ(pairs.status, 0);
    ASSERT_EQ(pairs.values.size(), 80u);
    for (size_t i = 0; i < 40; ++i) {
      const float re = pairs.values[2 * i], im = pairs.values[2 * i + 1];
      EXPECT_EQ(kind == 2 ? re : im, values.values[i]) << i;
      EXPECT_EQ(kind == 2 ? im : re, 0.0f) << i;
    }
  }
}

TEST_F(TestSignal, RefusalsAllocateNothing) {
  Request ok;
  // The limit itself is allowed; 512.0001f in the table below is the nearby value that is refused.
  ok.f0 = 512, ok.f1 = 512;  // exactly the Nyquist frequency
  EXPECT_EQ(Crtrig(ok).status, 0);
  struct Case {
    int method;
    float f0, f1;
    int count;
    float interval;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row spoils one argument of a valid request: method, either frequency, count or interval.
  // NaN needs its own rows because comparisons such as f <= 0 are false for it.
  const Case cases[] = {
      {2, 10, 10, 16, 1.0f / 1024},       {0, 10, 10, 16, 1.0f / 1024},
      {1, 0, 10, 16, 1.0f / 1024},        {1, 10, -1, 16, 1.0f / 1024},
      {1, 512.0001f, 10, 16, 1.0f / 1024}, {1, 10, 513, 16, 1.0f / 1024},
      {1, nan, 10, 16, 1.0f / 1024},      {1, 10, 10, 0, 1.0f / 1024},
      {1, 10, 10, -5, 1.0f / 1024},       {1, 10, 10, 16, -1.0f / 1024},
      {1, 10, 10, 16, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f0);
    SCOPED_TRACE(c.count);
    Request r;
    r.method = c.method, r.f0 = c.f0, r.f1 = c.f1, r.count = c.count;
    r.interval = c.interval;
    kvr::host::FailAllocation(0);
    const Result out = Crtrig(r);
    EXPECT_EQ(out.status, -1);
    EXPECT_EQ(out.samples, kSentinel);
    // The arguments are checked before memory is asked for, so a refusal has nothing to release
    // and leaves the caller's pointer as it was.
    EXPECT_EQ(kvr::host::AllocationCalls(), 0);
  }
}

TEST_F(TestSignal, SingleSampleAndOtherKinds) {
  Request r;
  // With one sample the sweep has no step, and dividing by count - 1 would divide by 0. The sample
  // lies at time 0, where the cosine is 1.
  r.kind = 2, r.count = 1, r.f0 = 100, r.f1 = 300;
  Result one = Crtrig(r);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(one.values, std::vector<float>{1.0f});
  r.kind = 5;  // an array all the same, left unwritten
  EXPECT_EQ(Crtrig(r).status, 0);
}

// The status is -1, as for a refused request; the null pointer in place of the sentinel tells the
// two apart.
TEST_F(TestSignal, AllocationFailureLeavesANullArray) {
  kvr::host::FailAllocation(1);
  Request r;
  const Result out = Crtrig(r);
  EXPECT_EQ(out.status, -1);
  EXPECT_EQ(out.samples, nullptr);
}

TEST_F(TestSignal, SeriesWithATinyStartFrequencyStopsAtTheHarmonicBound) {
  // The Nyquist frequency is 1e32 times the base frequency: the series
  // stops at harmonic 2^20, and every term is still in its linear range,
  // so the sample is the number of odd harmonics times the phase.
  Request r;
  r.kind = 4, r.count = 3, r.f0 = 1e-30f, r.f1 = 1e-30f;
  const Result out = Crtrig(r);
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.values[0], 0.0f);
  // The odd numbers up to 2^20 number 2^19 = 524288. Each term sin(j x) / j is practically x, as
  // even the largest j x is around 1e-26.
  const double odd_harmonics = 1 << 19;
  // Sample 0 is left out because its expected value is 0 and the check divides by it; it was
  // compared exactly above.
  for (int i = 1; i < 3; ++i) {
    const double expect = odd_harmonics * static_cast<double>(Phase(r, i));
    // Half a million single-precision additions drift by a few tenths of
    // a percent.
    EXPECT_NEAR(out.values[static_cast<size_t>(i)] / expect, 1.0, 1e-2) << i;
  }
  // An interval of 0 makes the Nyquist frequency infinite; every time is 0.
  r.interval = 0;
  const Result zero = Crtrig(r);
  ASSERT_EQ(zero.status, 0);
  EXPECT_EQ(zero.values, std::vector<float>(3, 0.0f));
}

}  // namespace
