// A one-line progress bar on stderr for jobs run from a terminal.
#pragma once

#include "conversion/base/progress.h"

namespace vexmora::cli {

class ProgressBar {
 public:
  // A disabled bar hands out an empty sink, so the jobs skip progress entirely.
  explicit ProgressBar(bool enabled);
  ~ProgressBar() { Erase(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  const ProgressSink& sink() const noexcept { return sink_; }
  // Clears the bar's line, so what is printed next starts at its first column.
  void Erase() noexcept;
  // The same for an interrupt, from its signal handler: the line of any bar drawn.
  static void EraseOnInterrupt() noexcept;

 private:
  void Draw(int percent) noexcept;

  ProgressSink sink_;
  int shown_ = -1;
  bool drawn_ = false;
};

}  // namespace vexmora::cli
