// The classic segmented progress bar, for a shell whose toolkit paints a solid one;
// the Win32 shell's native control draws this look itself.
#pragma once

#include "ui/core/canvas.h"

namespace vexmora::ui {

// Between two chunks, in pixels.
inline constexpr int kChunkGap = 2;

// Over columns 0..size.width-1 and rows 0..size.height-1 of the canvas: a thin sunken
// edge, then chunks two thirds of the inner height wide, the last one whole however
// little of it the position fills, cut only by the inner edge.
void PaintSegmentedBar(Canvas& canvas, TSize size, int minimum, int maximum, int position);

}  // namespace vexmora::ui
