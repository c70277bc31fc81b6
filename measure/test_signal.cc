// Swept test signals.  The frequency runs linearly from f0 at the first
// sample to f1 at the last: the phase uses half the sweep rate, whose
// derivative doubles it back.
#include "measure/test_signal.h"

#include <cmath>
#include <limits>

#include "kvrlib.h"
#include "state/status.h"

namespace kvr {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The odd-harmonic series at time t with angular base frequency w: terms
// sin(t*j*w)/j for odd j up to the harmonic count, each added in double to
// the single-precision sample.
float Series(double t, double w, double harmonics) {
  if (!(harmonics >= 1.0)) return 0.0f;
  const int64_t n = harmonics >= static_cast<double>(kMaxHarmonic)
                        ? kMaxHarmonic
                        : static_cast<int64_t>(harmonics);
  float sample = 0.0f;
  for (int64_t j = 1; j <= n; j += 2) {
    const double jd = static_cast<double>(j);
    sample = static_cast<float>(static_cast<double>(sample) +
                                std::sin(t * jd * w) * (1.0 / jd));
  }
  return sample;
}

float Sample(int kind, double theta, double t, double w, double harmonics) {
  switch (kind) {
    case kSignalSine: return static_cast<float>(std::sin(theta));
    case kSignalCosine: return static_cast<float>(std::cos(theta));
    case kSignalSquare: return std::sin(theta) >= 0.0 ? 1.0f : -1.0f;
    default: return Series(t, w, harmonics);
  }
}

void Fill(const SignalRequest& r, double nyquist, float* out) {
  const bool real = r.layout == kLayoutReal;
  // A single sample has no sweep: it lies at f0.
  const double half_rate =
      r.count > 1 ? static_cast<double>(r.f1 - r.f0) / static_cast<double>(r.count - 1) * 0.5
                  : 0.0;
  for (int i = 0; i < r.count; ++i) {
    const double f = static_cast<double>(r.f0) + static_cast<double>(i) * half_rate;
    const double t = static_cast<double>(static_cast<float>(i) * r.interval);
    const double w = f * kTwoPi;
    const float v = Sample(r.kind, w * t, t, w, nyquist / f);
    if (real) {
      out[i] = v;
    } else if (r.kind == kSignalCosine) {
      out[2 * int64_t{i}] = v;
      out[2 * int64_t{i} + 1] = 0.0f;
    } else {
      out[2 * int64_t{i}] = 0.0f;
      out[2 * int64_t{i} + 1] = v;
    }
  }
}

}  // namespace

int MakeTestSignal(const SignalRequest& r, float*& samples) {
  if (r.method != kLinearSweep) return kBadArgument;
  // An interval of 0 has an infinite Nyquist frequency (as IEEE division
  // gives it), written out so as not to rely on dividing by zero.
  const float twice = 2.0f * r.interval;
  const double nyquist =
      twice == 0.0f ? std::copysign(std::numeric_limits<double>::infinity(), twice)
                    : static_cast<double>(1.0f / twice);
  const double f0 = r.f0, f1 = r.f1;
  if (!(f0 > 0 && f1 > 0 && f0 <= nyquist && f1 <= nyquist)) return kBadArgument;
  if (r.count <= 0) return kBadArgument;
  const int64_t words = r.layout == kLayoutReal ? int64_t{r.count} : 2 * int64_t{r.count};
  samples = static_cast<float*>(host_alloc(words * 4));
  if (samples == nullptr) return kBadArgument;
  if (r.kind >= kSignalSine && r.kind <= kSignalSeries) Fill(r, nyquist, samples);
  return kOk;
}

}  // namespace kvr

extern "C" void crtrig(int* kind, int* layout, int* method, float* interval,
                       int* count, float* band, float** samples, int* status) {
  kvr::SignalRequest r;
  r.kind = *kind;
  r.layout = *layout;
  r.method = *method;
  r.interval = *interval;
  r.count = *count;
  r.f0 = band[0];
  r.f1 = band[1];
  *status = kvr::MakeTestSignal(r, *samples);
}
