// Test doubles of the window's dialogs and boxes, free of any toolkit: each
// box records what it showed and what the bar and the window looked like then.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/unit1.h"

namespace vexmora::ui::test {

// Answers each Execute with the next queued path; nothing queued means cancel.
class FakeChooser : public FileChooser {
 public:
  std::optional<std::string> Execute() override {
    ++calls;
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::optional<std::string>> answers;
  int calls = 0;
};

struct BoxLog {
  struct Entry {
    std::string text;
    int bar_position;
    int form_paints;
  };
  std::vector<Entry> messages;
  std::vector<Entry> errors;
};

class FakeBoxes : public MessageBoxes {
 public:
  FakeBoxes(BoxLog* log, std::function<int()> bar_position, std::function<int()> paints)
      : log_(log), bar_position_(std::move(bar_position)), paints_(std::move(paints)) {}
  void ShowMessage(const std::string& text) override {
    log_->messages.push_back({text, bar_position_(), paints_()});
  }
  void ShowError(const std::string& text) override { log_->errors.push_back({text, bar_position_(), paints_()}); }

 private:
  BoxLog* log_;
  std::function<int()> bar_position_;
  std::function<int()> paints_;
};

// A window with no toolkit behind it: where it stands, what was asked of it.
class FakeWindow : public FormWindow {
 public:
  bool Showing() const override { return showing; }
  void RepaintNow(const TRect& area) override { area_repaints.push_back(area); }
  TPoint Position() const override { return position; }
  void SetLeft(int left) override { position.x = left; moves.push_back(position); }
  void SetTop(int top) override { position.y = top; moves.push_back(position); }
  TSize ClientSize() const override { return client; }
  TSize OuterSize() const override { return outer; }
  void RepaintNow() override { ++repaints; }
  void Close() override { closed = true; }
  void SetApplicationTitle(const std::string& title) override { application_title = title; }
  void CaptureMouse() override { captured = true; }
  void ReleaseMouse() override { captured = false; }

  bool showing = false;
  TPoint position = layout::kFormPosition;
  TSize client = layout::kFormSize;
  TSize outer = layout::kFormSize;
  std::vector<TPoint> moves;
  std::vector<TRect> area_repaints;
  int repaints = 0;
  bool closed = false;
  bool captured = false;
  std::string application_title;
};

class FakeBar : public ProgressBar {
 public:
  int Position() const override { return position; }
  void SetPosition(int value) override {
    position = value;
    shown.push_back(value);
  }
  int position = 0;
  std::vector<int> shown;
};

// 8,172 header bytes, then one record group of three data bytes at 00100000.
inline std::string SmallFlashFile() {
  std::string header(8172, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>('A' + i % 26);
  return header + "S00600004844521B\r\nS30800100000010203E1\r\nS7054353088FCD";
}

}  // namespace vexmora::ui::test
