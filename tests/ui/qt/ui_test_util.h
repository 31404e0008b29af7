// Fakes of the window's dialogs and boxes, a paint counter, and a scratch folder.
#pragma once

#include <deque>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/dialogs.h"

namespace vexmora::ui::test {

// Answers each Execute with the next queued path; nothing queued means cancel.
class FakeChooser : public FileChooser {
 public:
  std::optional<QString> Execute() override {
    ++calls;
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer;
    answer.swap(answers.front());
    answers.pop_front();
    return answer;
  }
  std::deque<std::optional<QString>> answers;
  int calls = 0;
};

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

// What each box showed, and what the window looked like at that moment.
struct BoxLog {
  struct Entry {
    QString text;
    int bar_value;
    int form_paints;
  };
  std::vector<Entry> messages;
  std::vector<Entry> errors;
};

class FakeBoxes : public MessageBoxes {
 public:
  FakeBoxes(BoxLog* log, std::function<int()> bar_value, std::function<int()> paints)
      : log_(log), bar_value_(std::move(bar_value)), paints_(std::move(paints)) {}
  void ShowMessage(const QString& text) override { log_->messages.push_back({text, bar_value_(), paints_()}); }
  void ShowError(const QString& text) override { log_->errors.push_back({text, bar_value_(), paints_()}); }

 private:
  BoxLog* log_;
  std::function<int()> bar_value_;
  std::function<int()> paints_;
};

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  QString QPath(const std::string& name) const { return QString::fromStdString(Path(name).string()); }

 private:
  std::filesystem::path dir_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// 8,172 header bytes, then one record group of three data bytes at 00100000.
std::string SmallFlashFile();

TColor ColorAt(const QImage& image, int x, int y);

}  // namespace vexmora::ui::test
