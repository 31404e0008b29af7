// JSON as vexmora-cli prints it. A block object or array puts each item on a line of its
// own, indented two spaces a level; an inline one keeps them on one line, ", " between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmora::cli {

class JsonWriter {
 public:
  enum class Layout { kInline, kBlock };

  JsonWriter& BeginObject(Layout layout = Layout::kInline);
  JsonWriter& EndObject() { return End('}'); }
  JsonWriter& BeginArray(Layout layout = Layout::kInline);
  JsonWriter& EndArray() { return End(']'); }
  JsonWriter& Key(std::string_view name);
  // UTF-8 as it stands, but for what JSON must escape (quote, backslash, controls, and DEL
  // too); a byte that is no part of UTF-8 (a path or a file may hold any), 80 to FF, becomes
  // the lone surrogate U+DC00 + its value, which a reader maps back as Python's surrogateescape.
  JsonWriter& String(std::string_view text);
  // `text` where it is `present`, else null.
  JsonWriter& StringOrNull(bool present, std::string_view text) {
    return present ? String(text) : Null();
  }
  // A string too long to hold, in pieces: BeginString, StringPiece as often as needed,
  // EndString. A piece is written as it stands, so it holds only printable ASCII other than
  // the quote and the backslash (hex digits, say).
  JsonWriter& BeginString();
  JsonWriter& StringPiece(std::string_view text);
  JsonWriter& EndString();
  JsonWriter& Number(std::uint64_t value);
  JsonWriter& NumberOrNull(bool present, std::uint64_t value) {
    return present ? Number(value) : Null();
  }
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The objects and arrays open.
  std::size_t depth() const noexcept { return levels_.size(); }
  // Closes what is open down to `depth` levels, a string begun in pieces and a key still
  // without its value (null) too: for a document a failure cut short, which then says so.
  JsonWriter& Unwind(std::size_t depth);

  // What was written since the last call, so a document can be printed as it grows;
  // the outermost value ends with a line end.
  std::string Take();

 private:
  struct Level {
    Layout layout;
    char closing;  // '}' or ']'
    bool empty = true;
  };

  void BeginValue();
  JsonWriter& Begin(char bracket, Layout layout);
  JsonWriter& End(char bracket);
  void Indent();
  void AppendQuoted(std::string_view text);

  std::string text_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool in_string_ = false;  // BeginString without its EndString yet
};

}  // namespace vexmora::cli
