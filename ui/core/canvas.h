// A drawing surface with the pixel rules the window's look was designed for:
// a line leaves out its end point; a rectangle leaves out its right column and bottom row.
#pragma once

#include <span>
#include <string_view>

#include "ui/core/color.h"
#include "ui/core/surface.h"

namespace vexmora::ui {

enum class BrushStyle { kSolid, kClear };

// Pen, brush and font persist between uses, as on the window's own canvas.
class Canvas {
 public:
  Canvas() = default;
  explicit Canvas(Surface* surface) : surface_(surface) {}

  void SetSurface(Surface* surface) { surface_ = surface; }
  Surface* surface() const { return surface_; }
  // Where (0, 0) is on the surface: a control's canvas starts at its corner.
  void SetOrigin(TPoint origin) { origin_ = origin; }

  TColor pen_color() const { return pen_color_; }
  void SetPenColor(TColor color) { pen_color_ = color; }
  TColor brush_color() const { return brush_color_; }
  BrushStyle brush_style() const { return brush_style_; }
  // Choosing a colour makes a clear brush solid again.
  void SetBrushColor(TColor color) {
    brush_color_ = color;
    brush_style_ = BrushStyle::kSolid;
  }
  void SetBrushStyle(BrushStyle style) { brush_style_ = style; }
  const FontRequest& font() const { return font_; }
  void SetFont(const FontRequest& font) { font_ = font; }
  TColor font_color() const { return font_color_; }
  void SetFontColor(TColor color) { font_color_ = color; }

  // Columns left..right-1, rows top..bottom-1, in the brush colour (whatever its style).
  void FillRect(int left, int top, int right, int bottom);
  void MoveTo(int x, int y) { pen_pos_ = {x, y}; }
  // From the pen position up to, not including, (x, y); the pen ends at (x, y).
  void LineTo(int x, int y);
  void Polyline(std::span<const TPoint> points);
  // Outline in the pen colour, inside filled by the brush unless it is clear.
  void Rectangle(int left, int top, int right, int bottom);
  // Top-left corner of the text at (x, y), one line, no clipping, background left as is.
  void TextOut(int x, int y, std::string_view text);
  void Draw(int x, int y, const Picture& picture);

  RGBBytes Resolve(TColor color) const;

 private:
  void Run(int left, int top, int right, int bottom, TColor color);

  Surface* surface_ = nullptr;
  TPoint origin_;
  TColor pen_color_ = clBlack;
  TColor brush_color_ = clWhite;
  BrushStyle brush_style_ = BrushStyle::kSolid;
  FontRequest font_;
  TColor font_color_ = clWindowText;
  TPoint pen_pos_;
};

}  // namespace vexmora::ui
