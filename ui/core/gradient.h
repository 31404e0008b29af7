// A windowless strip that fills itself with a two-colour gradient from a cached picture.
#pragma once

#include <cstdint>

#include "ui/core/canvas.h"
#include "ui/core/color.h"
#include "ui/core/surface.h"

namespace vexmora::ui {

enum TGradKind : std::uint8_t { gkHorizontal = 0, gkVertical = 1 };

// Splits by the colour's "$"-prefixed hex text, so values above 0x00FFFFFF
// (system colours among them) do not split by bit fields.
RGBBytes SplitColor(TColor color);
TColor MakeColor(int red, int green, int blue);
// Nearest integer, a tie going to the even one, whatever the FPU's rounding mode.
double RoundHalfEven(double value);

// The window a graphic control draws on.
class GraphicParent {
 public:
  virtual ~GraphicParent() = default;
  // Until the parent's window exists and shows, repaint requests do nothing.
  virtual bool Showing() const = 0;
  // Invalidates `area` of the parent and has it painted before returning.
  virtual void RepaintNow(const TRect& area) = 0;
};

class TGradient;

class TGradColors {
 public:
  explicit TGradColors(TGradient* owner);

  TColor clStart() const { return start_; }
  void SetClStart(TColor color);
  TColor clEnd() const { return end_; }
  // Ignored when equal to the current end or to the current start colour.
  void SetClEnd(TColor color);

  const RGBBytes& start_channels() const { return start_channels_; }
  const RGBBytes& end_channels() const { return end_channels_; }

 private:
  TGradient* owner_;
  TColor start_;
  TColor end_;
  RGBBytes start_channels_;
  RGBBytes end_channels_;
};

// The bounds setters are the strip's bounds changes: each runs Resize()
// unless the strip is being loaded from the window's layout.
class TGradient {
 public:
  explicit TGradient(GraphicParent* parent);
  virtual ~TGradient() = default;
  TGradient(const TGradient&) = delete;
  TGradient& operator=(const TGradient&) = delete;

  TGradColors& Colors() { return colors_; }
  const TGradColors& Colors() const { return colors_; }
  TGradKind Kind() const { return kind_; }
  void SetKind(TGradKind kind);

  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.right - bounds_.left; }
  int Height() const { return bounds_.bottom - bounds_.top; }
  const TRect& BoundsRect() const { return bounds_; }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
  void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
  void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
  void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

  // Stands in for the toolkit's loading state while the window applies its layout.
  void SetLoading(bool loading) { loading_ = loading; }
  bool loading() const { return loading_; }

  const Picture& picture() const { return picture_; }
  // How many times the picture has been built: rebuilds are what the setters promise.
  int builds() const { return builds_; }

  // Rebuild then repaint, after a change of bounds.
  virtual void Resize();
  // Has the strip's rectangle of the parent painted before returning.
  void RepaintNow();
  // `canvas` has its origin at the strip's top-left corner.
  void Paint(Canvas& canvas) const;

  friend void BuildPicture(TGradient& gradient);

 private:
  GraphicParent* parent_;
  TGradColors colors_;
  TGradKind kind_ = gkHorizontal;
  Picture picture_;
  TRect bounds_;
  bool loading_ = false;
  int builds_ = 0;
};

void BuildPicture(TGradient& gradient);

}  // namespace vexmora::ui
