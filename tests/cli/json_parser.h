// A JSON value, parsed just far enough to read back what vexmora-cli prints with --json.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/utf.h"

namespace vexmora::test {

struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // The same value, member by member and item by item.
  bool operator==(const Json& other) const = default;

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
      if (c >= 0x80) {
        // A JSON text is UTF-8: a byte of anything else is no JSON.
        const std::size_t length = Utf8Length(pos_ - 1);
        if (length == 0) {
          Fail("a raw byte that is not UTF-8");
          return result;
        }
        result.append(text_, pos_ - 1, length);
        pos_ += length - 1;
        continue;
      }
      if (c != '\\') {
        result += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char escape = text_[pos_++];
      const std::string_view simple = "\"\\/bfnrt";
      const std::string_view meant = "\"\\/\b\f\n\r\t";
      if (const auto i = simple.find(escape); i != std::string_view::npos) {
        result += meant[i];
      } else if (escape == 'u') {
        std::u16string units(1, Hex4());
        if (units[0] >= 0xD800 && units[0] < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
          pos_ += 2;
          units += Hex4();
          if (units[1] < 0xDC00 || units[1] >= 0xE000) {
            Fail("a high surrogate without its low one");
            return result;
          }
        }
        const bool alone = units.size() == 1;
        if (alone && units[0] >= 0xDC80 && units[0] < 0xDD00) {
          // A byte that is not UTF-8, as vexmora-cli writes one: the byte back.
          result += static_cast<char>(units[0] - 0xDC00);
        } else if (alone && units[0] >= 0xD800 && units[0] < 0xE000) {
          Fail("a lone surrogate that stands for no byte");
          return result;
        } else {
          result += Utf16ToUtf8(units);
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

  // The length of the UTF-8 character at `at`, 0 where there is none (overlong forms,
  // surrogates and values past 10FFFF are none). Written out here, not the library's
  // Utf8CharLength: that is what decides which bytes vexmora-cli writes as they are.
  std::size_t Utf8Length(std::size_t at) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF5 || at + length > text_.size()) return 0;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      code = code << 6 | (byte(i) & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
    return length;
  }

  char16_t Hex4() {
    if (pos_ + 4 > text_.size() || text_.substr(pos_, 4).find_first_not_of("0123456789abcdefABCDEF") !=
                                       std::string::npos) {
      Fail("\\u without four hex digits");
      return 0;
    }
    const auto code = static_cast<char16_t>(std::stoul(text_.substr(pos_, 4), nullptr, 16));
    pos_ += 4;
    return code;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace vexmora::test
