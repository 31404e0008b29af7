#include "conversion/line_reader.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace vexmora {
namespace {

class LineReaderTest : public test::TempDirTest {
 protected:
  std::vector<std::string> Lines(const std::string& bytes, std::size_t buffer = 1 << 16) {
    test::WriteFile(Path("t"), bytes);
    InputFile file(Path("t"));
    LineReader reader(file, buffer);
    std::vector<std::string> lines;
    std::string storage;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine(storage));
    return lines;
  }
};

TEST_F(LineReaderTest, LineRules) {
  using L = std::vector<std::string>;
  const struct {
    const char* name;
    std::string bytes;
    L lines;
  } cases[] = {
      {"empty file", "", {}},
      {"crlf", "A\r\nB\r\n", {"A", "B"}},
      {"no final end", "A\r\nB", {"A", "B"}},
      {"lone cr", "A\rB", {"A", "B"}},
      {"lone lf", "A\nB\n", {"A", "B"}},
      {"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
      {"crlf crlf", "A\r\n\r\nB", {"A", "", "B"}},
      {"lf cr", "A\n\rB", {"A", "", "B"}},
      {"lf lf", "A\n\nB", {"A", "", "B"}},
      {"eot ends text", std::string("A\r\nB\x1A\r\nC"), {"A", "B"}},
      {"cr then eot", std::string("A\r\x1A" "B"), {"A"}},
      {"eot first", std::string("\x1A" "A"), {}},
      {"only crlf", "\r\n", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.bytes), c.lines);
  }
}

// Lines longer than the buffer, and line ends split across refills, read the same.
TEST_F(LineReaderTest, BufferBoundariesDoNotShow) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    std::string line(static_cast<std::size_t>(i * 7 % 200), static_cast<char>('a' + i % 26));
    expected.push_back(line);
    text += line;
    text += (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\n" : "\r";
  }
  for (std::size_t buffer : {64u, 65u, 100u, 127u, 1u << 16}) {
    SCOPED_TRACE(buffer);
    EXPECT_EQ(Lines(text, buffer), expected);
  }
}

TEST_F(LineReaderTest, LongLineComesInPieces) {
  const std::string line(1000, 'x');
  test::WriteFile(Path("t"), line + "\r\nend");
  InputFile file(Path("t"));
  LineReader reader(file, 64);
  LinePiece piece;
  std::string joined;
  int pieces = 0;
  ASSERT_TRUE(reader.Next(piece));
  EXPECT_TRUE(piece.starts_line);
  EXPECT_EQ(piece.text.size(), 64u);
  for (;;) {
    ++pieces;
    joined += piece.text;
    if (piece.ends_line) break;
    ASSERT_TRUE(reader.Next(piece));
    EXPECT_FALSE(piece.starts_line);
  }
  EXPECT_EQ(joined, line);
  EXPECT_GT(pieces, 10);
  ASSERT_TRUE(reader.Next(piece));
  EXPECT_EQ(piece.text, "end");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(FindLineEnd, VectorAndScalarAgree) {
  std::string text(200, 'a');
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    for (char stop : {'\r', '\n', '\x1A'}) {
      std::string t = text;
      t[pos] = stop;
      const char* b = t.data();
      EXPECT_EQ(FindLineEnd(b, b + t.size()), b + pos);
      EXPECT_EQ(FindLineEndScalar(b, b + t.size()), b + pos);
    }
  }
  EXPECT_EQ(FindLineEnd(text.data(), text.data() + text.size()), text.data() + text.size());
}

}  // namespace
}  // namespace vexmora
