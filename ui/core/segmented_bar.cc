#include "ui/core/segmented_bar.h"

#include <algorithm>

namespace vexmora::ui {

void PaintSegmentedBar(Canvas& canvas, TSize size, int minimum, int maximum, int position) {
  const int w = size.width;
  const int h = size.height;
  canvas.SetBrushColor(clBtnFace);
  canvas.FillRect(0, 0, w, h);
  // Thin sunken edge: shadow along the top and left, highlight along the bottom and right,
  // so the bottom-left and top-right corners are highlight. Filled, not drawn as lines,
  // so a bar under two pixels high reaches no row above itself.
  canvas.SetBrushColor(clBtnShadow);
  canvas.FillRect(0, 0, w - 1, 1);
  canvas.FillRect(0, 1, 1, h - 1);
  canvas.SetBrushColor(clBtnHighlight);
  canvas.FillRect(0, h - 1, w, h);
  canvas.FillRect(w - 1, 0, w, h - 1);

  const int inner_left = 2;
  const int inner_top = 2;
  const int inner_width = std::max(0, w - 4);
  const int inner_height = std::max(0, h - 4);
  const int range = maximum - minimum;
  if (range <= 0 || inner_width <= 0 || inner_height <= 0) return;
  const int filled = static_cast<int>(static_cast<long long>(inner_width) * (position - minimum) / range);
  const int block = std::max(1, inner_height * 2 / 3);
  canvas.SetBrushColor(clHighlight);
  const int end = inner_left + filled;
  for (int x = inner_left; x < end; x += block + kChunkGap) {
    canvas.FillRect(x, inner_top, std::min(x + block, inner_left + inner_width), inner_top + inner_height);
  }
}

}  // namespace vexmora::ui
