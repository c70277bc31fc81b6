// Swept test signals: sine, cosine, square wave and odd-harmonic series,
// sampled at a fixed interval while the frequency sweeps linearly.
#ifndef KVR_MEASURE_TEST_SIGNAL_H_
#define KVR_MEASURE_TEST_SIGNAL_H_

#include <cstdint>

namespace kvr {

inline constexpr int kSignalSine = 1;
inline constexpr int kSignalCosine = 2;
inline constexpr int kSignalSquare = 3;
inline constexpr int kSignalSeries = 4;
inline constexpr int kLayoutReal = 2;  // any other layout is complex
inline constexpr int kLinearSweep = 1;

// The series of kind 4 stops at this harmonic whatever the ratio of the
// Nyquist frequency to the sweep frequency, so that a tiny start frequency
// cannot ask for an unbounded number of terms.
inline constexpr int64_t kMaxHarmonic = int64_t{1} << 20;

struct SignalRequest {
  int kind = 0;
  int layout = 0;
  int method = 0;
  float interval = 0;  // sampling interval
  int count = 0;       // samples
  float f0 = 0, f1 = 0;
};

// crtrig: allocates the samples with host_alloc and fills them (kinds 1 to 4).
// Returns kOk, or kBadArgument (method not 1, a frequency not in (0,
// 1/(2*interval)], a count below 1, or no memory); samples is set to the
// array, or to null when the allocation fails, and is left alone on the other
// refusals.
int MakeTestSignal(const SignalRequest& request, float*& samples);

}  // namespace kvr

#endif  // KVR_MEASURE_TEST_SIGNAL_H_
