// A windowless strip that fills itself with a two-colour gradient from a cached picture.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QWidget>

#include "ui/canvas.h"

namespace vexmora::ui {

enum TGradKind : std::uint8_t { gkHorizontal = 0, gkVertical = 1 };

struct RGBBytes {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const RGBBytes&, const RGBBytes&) = default;
};

// Splits by the colour's "$"-prefixed hex text, so values above 0x00FFFFFF
// (system colours among them) do not split by bit fields.
RGBBytes SplitColor(TColor color);
TColor MakeColor(int red, int green, int blue);
// Nearest integer, a tie going to the even one, whatever the FPU's rounding mode.
double RoundHalfEven(double value);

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
class TGradient : public QWidget {
 public:
  explicit TGradient(QWidget* owner);
  ~TGradient() override;

  TGradColors& Colors() { return *colors_; }
  const TGradColors& Colors() const { return *colors_; }
  TGradKind Kind() const { return kind_; }
  void SetKind(TGradKind kind);

  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int left) { SetBounds(left, y(), width(), height()); }
  void SetTop(int top) { SetBounds(x(), top, width(), height()); }
  void SetWidth(int width) { SetBounds(x(), y(), width, height()); }
  void SetHeight(int height) { SetBounds(x(), y(), width(), height); }

  // Stands in for the toolkit's loading state while the window applies its layout.
  void SetLoading(bool loading) { loading_ = loading; }
  bool loading() const { return loading_; }

  const QImage& picture() const { return picture_; }

  // Rebuild then repaint, after a change of bounds.
  virtual void Resize();
  // Has the strip's rectangle of the parent painted before returning.
  void RepaintNow();

  friend void BuildPicture(TGradient& gradient);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<TGradColors> colors_;
  TGradKind kind_ = gkHorizontal;
  QImage picture_;
  QSize built_size_;
  bool loading_ = false;
};

void BuildPicture(TGradient& gradient);

}  // namespace vexmora::ui
