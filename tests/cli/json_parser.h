// A JSON value, parsed just far enough to read back what vexmora-cli prints with --json.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexmora::test {

// One node of the parsed tree. `type` tells which of the other fields was filled in; the rest keep
// their defaults, so a default-made Json is null, and reading the wrong field gives false, 0 or
// something empty instead of an error.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A lookup that finds nothing records a test failure and returns a shared null value, so a chain
  // such as doc["a"]["b"] can go on, failing again at the next step. A value that is not an object
  // has no members and takes the same path.
  const Json& operator[](const std::string& key) const {
    static const Json missing;
    const auto found = members.find(key);
    EXPECT_NE(found, members.end()) << "no member " << key;
    return found == members.end() ? missing : found->second;
  }
};

// Recursive descent over text_, with pos_ as the one cursor. The text is held by reference and has
// to outlive the parser. Check failed() before relying on what Document() returned, since it
// returns a value either way.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  // The document, or a failure naming where it stopped being JSON.
  Json Document() {
    Json value = Value();
    Space();
    if (pos_ != text_.size()) Fail("text after the document");
    return value;
  }
  bool failed() const { return failed_; }

 private:
  // Only the first failure is reported. Moving pos_ to the end leaves later steps no input, so the
  // loops and nested calls unwind without an exception.
  void Fail(const std::string& what) {
    if (!failed_) ADD_FAILURE() << "not JSON at " << pos_ << ": " << what;
    failed_ = true;
    pos_ = text_.size();
  }
  void Space() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  bool Take(char c) {
    Space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected ") + c);
  }
  bool Word(std::string_view word) {
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  Json Value() {
    Json value;
    Space();
    if (pos_ >= text_.size()) {
      Fail("end of text");
    } else if (text_[pos_] == '{') {
      value.type = Json::Type::kObject;
      ++pos_;
      if (!Take('}')) {
        do {
          // String() skips no white space itself, unlike Value() and Take().
          Space();
          const std::string key = String();
          Expect(':');
          value.members[key] = Value();
        } while (!failed_ && Take(','));
        Expect('}');
      }
    } else if (text_[pos_] == '[') {
      value.type = Json::Type::kArray;
      ++pos_;
      if (!Take(']')) {
        do value.items.push_back(Value());
        while (!failed_ && Take(','));
        Expect(']');
      }
    } else if (text_[pos_] == '"') {
      value.type = Json::Type::kString;
      value.text = String();
    } else if (Word("true")) {
      value.type = Json::Type::kBool;
      value.boolean = true;
    } else if (Word("false")) {
      value.type = Json::Type::kBool;
    } else if (Word("null")) {
      value.type = Json::Type::kNull;
    } else {
      std::size_t used = 0;
      try {
        // `used` counts the characters stod read: for `12,` it is 2, and pos_ moves on to the
        // comma. When stod throws it stays 0, so pos_ remains at the end, where Fail() put it.
        value.number = std::stod(text_.substr(pos_), &used);
      } catch (...) {
        Fail("not a value");
      }
      value.type = Json::Type::kNumber;
      pos_ += used;
    }
    return value;
  }

  std::string String() {
    std::string result;
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      Fail("expected a string");
      return result;
    }
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c < 0x20) {
        Fail("raw control character in a string");
        return result;
      }
      if (c != '\\') {
        result += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char escape = text_[pos_++];
      const std::string_view simple = "\"\\/bfnrt";
      const std::string_view meant = "\"\\/\b\f\n\r\t";
      // The two strings match by position: `n` is at index 5 of `simple`, and meant[5] is a line
      // feed.
      if (const auto i = simple.find(escape); i != std::string_view::npos) {
        result += meant[i];
      } else if (escape == 'u' && pos_ + 4 <= text_.size()) {
        const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(pos_, 4), nullptr, 16));
        pos_ += 4;
        if (code < 0x80) {
          result += static_cast<char>(code);
        } else {  // as UTF-8; the CLI writes nothing above U+00FF
          // For code 0xE9 the two bytes are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
          result += static_cast<char>(0xC0 | code >> 6);
          result += static_cast<char>(0x80 | (code & 0x3F));
        }
      } else {
        Fail("bad escape");
        return result;
      }
    }
    if (pos_ >= text_.size()) {
      Fail("unterminated string");
    } else {
      ++pos_;
    }
    return result;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace vexmora::test
