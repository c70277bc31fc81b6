// A progress bar on stderr for work that takes more than a second, drawn
// only when stderr is a terminal.
#ifndef KVR_TOOLS_KVR_PROGRESS_H_
#define KVR_TOOLS_KVR_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace kvr::tool {

class Progress {
 public:
  // total: the units of work, for example records or values.
  Progress(std::string label, int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Records that done units are finished.  Draws nothing during the first
  // second, then at most ten times a second.
  void Update(int64_t done);
  // Removes the bar from the terminal.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(int64_t done);

  std::string label_;
  int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
};

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_PROGRESS_H_
