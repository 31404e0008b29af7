// What the window's drawing needs from a toolkit: fill a run of pixels, write
// one line of text, copy a picture. The pixel rules live in Canvas, above this.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/color.h"

namespace vexmora::ui {

struct TPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Edges as GDI takes them: columns left..right-1, rows top..bottom-1.
struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

// A font as GDI asks for one: a negative height is the character height in
// pixels, without internal leading.
struct FontRequest {
  std::string face;
  int height = 0;
  bool bold = false;
  bool italic = false;
  friend auto operator<=>(const FontRequest&, const FontRequest&) = default;
};

// Pixels in memory, rows top down, each 0xFFRRGGBB: the layout both toolkits copy from.
class Picture {
 public:
  Picture() = default;
  Picture(int width, int height, RGBBytes fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  const std::uint32_t* bits() const { return pixels_.data(); }

  RGBBytes Pixel(int x, int y) const;
  void Fill(int left, int top, int right, int bottom, RGBBytes color);
  // `source` unscaled with its top-left corner at (x, y), clipped to this picture.
  void Draw(int x, int y, const Picture& source);

  friend bool operator==(const Picture&, const Picture&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

class Surface {
 public:
  virtual ~Surface() = default;
  // Columns left..right-1, rows top..bottom-1; callers pass non-empty runs.
  virtual void FillRun(int left, int top, int right, int bottom, RGBBytes color) = 0;
  // One line of UTF-8 text, its top-left corner at (x, y), the background left as is.
  virtual void TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) = 0;
  virtual void DrawPicture(int x, int y, const Picture& picture) = 0;
  // System colour `index` as this platform shows it.
  virtual RGBBytes SystemColor(int index) const { return ClassicSystemColor(index); }
};

// Draws into a Picture; text is not rasterised but kept, for whoever checks it.
class PictureSurface : public Surface {
 public:
  struct Text {
    int x;
    int y;
    std::string text;
    FontRequest font;
    RGBBytes color;
  };

  explicit PictureSurface(Picture* target) : target_(target) {}

  void FillRun(int left, int top, int right, int bottom, RGBBytes color) override;
  void TextOut(int x, int y, std::string_view text, const FontRequest& font, RGBBytes color) override;
  void DrawPicture(int x, int y, const Picture& picture) override;

  const std::vector<Text>& texts() const { return texts_; }

 private:
  Picture* target_;
  std::vector<Text> texts_;
};

}  // namespace vexmora::ui
