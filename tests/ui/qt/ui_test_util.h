// A paint counter and pixel reading for the Qt window's tests.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QWidget>

#include "ui/core/color.h"

namespace vexmora::ui::test {

class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* target) { target->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TColor ColorAt(const QImage& image, int x, int y);
RGBBytes ChannelsAt(const QImage& image, int x, int y);

}  // namespace vexmora::ui::test
