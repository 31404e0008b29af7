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
  void Remember(const std::string& path) override { remembered.push_back(path); }
  std::deque<std::optional<std::string>> answers;
  int calls = 0;
  std::vector<std::string> remembered;
};

struct BoxLog {
  struct Entry {
    std::string text;
    int bar_position;
    int form_paints;
  };
  std::vector<Entry> messages;
  std::vector<Entry> warnings;
  std::vector<Entry> errors;
  // Every box in the order shown: "message: TEXT", "warning: TEXT" or "error: TEXT".
  std::vector<std::string> shown;
};

class FakeBoxes : public MessageBoxes {
 public:
  FakeBoxes(BoxLog* log, std::function<int()> bar_position, std::function<int()> paints)
      : log_(log), bar_position_(std::move(bar_position)), paints_(std::move(paints)) {}
  void ShowMessage(const std::string& text) override {
    log_->messages.push_back({text, bar_position_(), paints_()});
    log_->shown.push_back("message: " + text);
  }
  void ShowWarning(const std::string& text) override {
    log_->warnings.push_back({text, bar_position_(), paints_()});
    log_->shown.push_back("warning: " + text);
  }
  void ShowError(const std::string& text) override {
    log_->errors.push_back({text, bar_position_(), paints_()});
    log_->shown.push_back("error: " + text);
  }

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

// 8,172 header bytes, then one record group of three data bytes at 00100000 and the
// closing record with the file's sum: a file without findings.
inline std::string SmallFlashFile() {
  std::string header(8172, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>('A' + i % 26);
  return header + "S00600004844521B\r\nS30800100000010203E1\r\nS7054353B13A79";
}

// The same with six findings: S1 and S2 data, a line that is no record, an odd length,
// a gap in part 1, no closing record.
inline std::string FlashFileWithFindings() {
  return SmallFlashFile().substr(0, 8172) +
         "S00600004844521B\r\nS30800100000010203E1\r\nS1050000AABB4A\r\nS2060000000102F6\r\nxyz\r\n"
         "S3080010000301020\r\nS30800200000010203E1\r\n";
}

inline const std::vector<std::string> kFindingsShown = {
    "1 S1 data record (2 bytes) was not extracted: parts hold S3 data only",
    "1 S2 data record (2 bytes) was not extracted: parts hold S3 data only",
    "1 line is not an S-record (line 5): whatever it holds is missing from the parts",
    "1 data record has an odd length (line 6): the last byte it gave its part is made of checksum digits",
    "part 1 has a 1,048,571-byte gap at line 7 (00200000, where 00100005 was next): assembled, the data "
    "from there on moves to 00100005",
};

// What the window's box says after splitting FlashFileWithFindings.
inline std::string CompletedWithFindings() {
  std::string text = "Completed!\n";
  for (const std::string& finding : kFindingsShown) text += "\n" + finding;
  return text + "\nand 1 more";
}

}  // namespace vexmora::ui::test
