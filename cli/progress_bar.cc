#include "progress_bar.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "console.h"

namespace vexmora::cli {
namespace {

constexpr int kBarWidth = 40;
// "\r[" bar "] 100%"
constexpr int kLineWidth = kBarWidth + 7;

// "\r", spaces over the bar, "\r"
constexpr std::string_view kErase =
    "\r                                               \r";
static_assert(kErase.size() == kLineWidth + 2);

// Whether a bar is on the screen, for the signal handler that cannot ask the bar.
std::atomic<bool> g_bar_drawn{false};

}  // namespace

ProgressBar::ProgressBar(bool enabled) {
  if (enabled) sink_ = [this](int percent) { Draw(percent); };
}

void ProgressBar::Draw(int percent) noexcept {
  // Values above 100 occur (header bytes read as lines) and show as a full bar.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent == shown_) return;
  shown_ = percent;
  char line[kLineWidth + 2];
  const int filled = percent * kBarWidth / 100;
  char* p = line;
  *p++ = '\r';
  *p++ = '[';
  std::memset(p, '#', filled);
  p += filled;
  std::memset(p, ' ', kBarWidth - filled);
  p += kBarWidth - filled;
  std::snprintf(p, sizeof line - static_cast<std::size_t>(p - line), "] %3d%%", percent);
  std::fputs(line, stderr);
  std::fflush(stderr);
  drawn_ = true;
  g_bar_drawn.store(true);
}

void ProgressBar::Erase() noexcept {
  if (!drawn_) return;
  std::fwrite(kErase.data(), 1, kErase.size(), stderr);
  std::fflush(stderr);
  drawn_ = false;
  shown_ = -1;
  g_bar_drawn.store(false);
}

void ProgressBar::EraseOnInterrupt() noexcept {
  if (g_bar_drawn.load()) WriteErrorFromSignalHandler(kErase);
}

}  // namespace vexmora::cli
