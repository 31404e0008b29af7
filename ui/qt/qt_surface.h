// A drawing surface with the pixel rules the window's look was designed for:
// a line leaves out its end point; a rectangle leaves out its right column and bottom row.
#pragma once

#include <cstdint>
#include <span>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>

namespace vexmora::ui {

// 0x00BBGGRR, or a system colour: 0x80000000 + index.
using TColor = std::int32_t;

inline constexpr TColor kSystemColorBase = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindowText = kSystemColorBase + 8;
inline constexpr TColor clCaptionText = kSystemColorBase + 9;
inline constexpr TColor clHighlight = kSystemColorBase + 13;
inline constexpr TColor clBtnFace = kSystemColorBase + 15;
inline constexpr TColor clBtnShadow = kSystemColorBase + 16;
inline constexpr TColor clBtnHighlight = kSystemColorBase + 20;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;

// System colours resolve to the classic scheme, so the look is the same everywhere.
QColor ToQColor(TColor color);

enum class BrushStyle { kSolid, kClear };

// Draws on a QPainter's device by exact pixel runs; QPainter itself only
// draws text and copies pictures. Pen, brush and font persist between uses.
class Canvas {
 public:
  Canvas() = default;
  explicit Canvas(QPainter* painter) : painter_(painter) {}

  void SetPainter(QPainter* painter) { painter_ = painter; }
  QPainter* painter() const { return painter_; }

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
  const QFont& font() const { return font_; }
  void SetFont(const QFont& font) { font_ = font; }
  TColor font_color() const { return font_color_; }
  void SetFontColor(TColor color) { font_color_ = color; }

  // Columns left..right-1, rows top..bottom-1, in the brush colour (whatever its style).
  void FillRect(int left, int top, int right, int bottom);
  void MoveTo(int x, int y) { pen_pos_ = QPoint(x, y); }
  // From the pen position up to, not including, (x, y); the pen ends at (x, y).
  void LineTo(int x, int y);
  void Polyline(std::span<const QPoint> points);
  // Outline in the pen colour, inside filled by the brush unless it is clear.
  void Rectangle(int left, int top, int right, int bottom);
  // Top-left corner of the text at (x, y), one line, no clipping, background left as is.
  void TextOut(int x, int y, const QString& text);
  void Draw(int x, int y, const QImage& picture);

 private:
  void Run(int left, int top, int right, int bottom, TColor color);

  QPainter* painter_ = nullptr;
  TColor pen_color_ = clBlack;
  TColor brush_color_ = clWhite;
  BrushStyle brush_style_ = BrushStyle::kSolid;
  QFont font_;
  TColor font_color_ = clWindowText;
  QPoint pen_pos_;
};

}  // namespace vexmora::ui
