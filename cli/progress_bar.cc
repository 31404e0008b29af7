#include "progress_bar.h"

#include <cstdio>
#include <cstring>

namespace vexmora::cli {
namespace {

constexpr int kBarWidth = 40;
// "\r[" bar "] 100%"
constexpr int kLineWidth = kBarWidth + 7;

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
}

void ProgressBar::Erase() noexcept {
  if (!drawn_) return;
  char line[kLineWidth + 3];
  line[0] = '\r';
  std::memset(line + 1, ' ', kLineWidth);
  line[kLineWidth + 1] = '\r';
  line[kLineWidth + 2] = '\0';
  std::fputs(line, stderr);
  std::fflush(stderr);
  drawn_ = false;
  shown_ = -1;
}

}  // namespace vexmora::cli
