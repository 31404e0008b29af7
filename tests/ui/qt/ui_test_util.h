// A paint counter, pixel reading and a scratch folder for the Qt window's tests.
#pragma once

#include <filesystem>
#include <string>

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

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

TColor ColorAt(const QImage& image, int x, int y);
RGBBytes ChannelsAt(const QImage& image, int x, int y);

}  // namespace vexmora::ui::test
