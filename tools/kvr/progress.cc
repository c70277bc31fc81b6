/*
 * Redraws a text bar in place on one terminal line as Update is called, and erases it in Finish,
 * which the destructor also calls. Erasing a drawn bar switches it off for good.
 */
#include "progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kvr::tool {
namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawTime = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

// A total below 1 is raised to 1, because Draw divides by it.
Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)),
      total_(std::max<int64_t>(total, 1)),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(Clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietTime) return;
  if (drawn_ && now - last_draw_ < kRedrawTime) return;
  last_draw_ = now;
  Draw(done);
}

void Progress::Draw(int64_t done) {
  done = std::clamp<int64_t>(done, 0, total_);
  // 45 units of 200 fill 6 of 30 cells and show 22%, both rounded down; the clamp keeps the
  // unfilled width from going negative.
  const int filled = static_cast<int>(done * kBarWidth / total_);
  const int percent = static_cast<int>(done * 100 / total_);
  fmt::print(stderr, "\r{} [{}{}] {:3d}%", label_, std::string(filled, '#'),
             std::string(kBarWidth - filled, '.'), percent);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (!drawn_) return;
  // Carriage return and erase to the end of the line.
  fmt::print(stderr, "\r\x1b[K");
  std::fflush(stderr);
  drawn_ = false;
  enabled_ = false;
}

}  // namespace kvr::tool
