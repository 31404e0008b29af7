#include "json.h"

#include <utility>

#include "conversion/base/utf.h"
#include "conversion/format/records.h"

namespace vexmora::cli {

void JsonWriter::Indent() {
  text_ += '\n';
  text_.append(2 * levels_.size(), ' ');
}

// Key comes through here too, so the comma goes in front of the key and its value adds none.
void JsonWriter::BeginValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) text_ += ',';
  if (level.layout == Layout::kBlock) {
    Indent();
  } else if (!level.empty) {
    text_ += ' ';
  }
  level.empty = false;
}

JsonWriter& JsonWriter::Begin(char bracket, Layout layout) {
  BeginValue();
  text_ += bracket;
  levels_.push_back({layout, bracket == '{' ? '}' : ']'});
  return *this;
}

JsonWriter& JsonWriter::BeginObject(Layout layout) { return Begin('{', layout); }

JsonWriter& JsonWriter::BeginArray(Layout layout) { return Begin('[', layout); }

JsonWriter& JsonWriter::End(char bracket) {
  // The level is popped first, so Indent puts the closing bracket one step left of the items; an
  // empty block stays together as {} or [].
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.layout == Layout::kBlock && !level.empty) Indent();
  text_ += bracket;
  if (levels_.empty()) text_ += '\n';
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeginValue();
  AppendQuoted(name);
  text_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeginValue();
  AppendQuoted(text);
  return *this;
}

void JsonWriter::AppendQuoted(std::string_view text) {
  text_ += '"';
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
      ++at;
    } else if (c < 0x20 || c == 0x7F) {
      text_ += "\\u" + HexDigits(c, 4);
      ++at;
    } else if (c < 0x80) {
      text_ += static_cast<char>(c);
      ++at;
    } else if (const std::size_t length = Utf8CharLength(text, at); length > 0) {
      text_.append(text, at, length);
      at += length;
    } else {
      text_ += "\\u" + HexDigits(0xDC00 + c, 4);
      ++at;
    }
  }
  text_ += '"';
}

JsonWriter& JsonWriter::BeginString() {
  BeginValue();
  text_ += '"';
  in_string_ = true;
  return *this;
}

JsonWriter& JsonWriter::StringPiece(std::string_view text) {
  text_.append(text);
  return *this;
}

JsonWriter& JsonWriter::EndString() {
  text_ += '"';
  in_string_ = false;
  return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t value) {
  BeginValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeginValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeginValue();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Unwind(std::size_t depth) {
  if (in_string_) EndString();
  if (after_key_) Null();
  while (levels_.size() > depth) End(levels_.back().closing);
  return *this;
}

std::string JsonWriter::Take() { return std::exchange(text_, {}); }

}  // namespace vexmora::cli
