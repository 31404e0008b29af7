/*
 * Checks how a LineReader turns the bytes of an InputFile into lines: which line ends count, where
 * a 0x1A ends the text, and that the buffer size does not change the result. Most tests write a
 * temporary file, open it and read to AtEnd, through ReadLine for whole lines or Next for pieces.
 * Others mix Window and Consume with ReadLine, or compare LineEndSum with a sum taken over the
 * written bytes. The last test needs no file and runs FindLineEnd beside its scalar form.
 */
#include "conversion/io/line_reader.h"

#include <gtest/gtest.h>

#include "conversion/format/record_kernels.h"
#include "test_util.h"

namespace vexmora {
namespace {

class LineReaderTest : public test::TempDirTest {
 protected:
  // Rewrites the file "t" on every call and reads it with a fresh reader. The one storage string
  // serves every ReadLine, so emplace_back copies the line into a string of its own before the
  // next read.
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
  // A line end closes a line and opens none: "A\r\nB\r\n" gives two lines, while "\r\n" alone
  // gives one empty line. CR followed by LF is one end, but LF followed by CR is two, hence the
  // empty line between A and B.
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
    // Lengths cover 0 to 199, so many lines outgrow the smaller buffers. A lone CR is followed by
    // a line with i % 3 == 0, which ends in CR LF; an empty line ending in LF there would merge
    // with that CR into one line end.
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

// Reads land aligned to the file offset, wherever the reader starts.
TEST_F(LineReaderTest, StartsAtTheFilePosition) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += std::string(static_cast<std::size_t>(i % 70), 'q') + "\r\n";
  for (std::size_t skip : {1u, 44u, 63u, 64u, 8172u}) {
    SCOPED_TRACE(skip);
    // The skipped bytes are LFs, so any of them read by mistake would show up as an extra empty
    // line. 8172 is also the header size the inspect tests expect.
    test::WriteFile(Path("t"), std::string(skip, '\n') + text);
    InputFile file(Path("t"));
    file.Seek(skip);
    LineReader reader(file, 97);
    std::vector<std::string> lines;
    std::string storage;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine(storage));
    // Lines() writes the same path again, so the lines read after the seek have to be collected
    // before this call.
    EXPECT_EQ(lines, Lines(text, 97));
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
  // The first piece fills the 64-byte buffer. With pieces no longer than that, 1000 bytes take at
  // least 16 of them, well over the 10 asked for below.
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

// A caller that takes whole lines from the window where it can, and the rest
// through Next, reads exactly the lines Next alone gives, whatever the buffer size.
TEST_F(LineReaderTest, WindowAndConsumeMatchNext) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += std::string(static_cast<std::size_t>(i * 13 % 90), static_cast<char>('a' + i % 26));
    text += (i % 4 == 0) ? "\r\n" : (i % 4 == 1) ? "\n" : (i % 4 == 2) ? "\r" : "\n\r\n";
  }
  // The literal is split because a hex escape runs on through hex digits and would swallow the "a"
  // of "after".
  text += "last\x1A" "after";
  for (std::size_t buffer : {64u, 65u, 97u, 128u, 1u << 16}) {
    SCOPED_TRACE(buffer);
    const std::vector<std::string> expected = Lines(text, buffer);
    test::WriteFile(Path("t"), text);
    InputFile file(Path("t"));
    LineReader reader(file, buffer);
    std::vector<std::string> lines;
    std::string storage;
    for (;;) {
      const std::string_view window = reader.Window(48);
      std::size_t taken = 0;
      for (;;) {
        const char* begin = window.data() + taken;
        const char* stop = FindLineEnd(begin, window.data() + window.size());
        const std::size_t rest = window.size() - static_cast<std::size_t>(stop - window.data());
        // Only lines ending in LF or CR LF may be consumed; a lone CR is left to Next.
        std::size_t end_size = 0;
        // The checks on rest come first because FindLineEnd returns the window's end when it finds
        // nothing, and that must not be dereferenced. A CR as the last byte leaves rest at 1: its
        // LF may still lie beyond the window, so the line is not consumed here.
        if (rest >= 1 && *stop == '\n') end_size = 1;
        if (rest >= 2 && stop[0] == '\r' && stop[1] == '\n') end_size = 2;
        if (end_size == 0) break;
        lines.emplace_back(begin, stop);
        taken = static_cast<std::size_t>(stop - window.data()) + end_size;
      }
      reader.Consume(taken);
      // Consuming may have used up the text, so AtEnd is asked before ReadLine. That one ReadLine
      // also moves the loop on when the window held no line it could take.
      if (reader.AtEnd()) break;
      lines.emplace_back(reader.ReadLine(storage));
    }
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(LineReaderTest, WindowIsEmptyInsideALineAndAtTheEnd) {
  test::WriteFile(Path("t"), std::string(100, 'x') + "\r\nok\x1A");
  InputFile file(Path("t"));
  LineReader reader(file, 64);
  LinePiece piece;
  ASSERT_TRUE(reader.Next(piece));
  ASSERT_FALSE(piece.ends_line);
  EXPECT_TRUE(reader.Window(10).empty());
  while (!piece.ends_line) ASSERT_TRUE(reader.Next(piece));
  // The window shows the 0x1A as a plain byte, so a caller scanning it has to stop there itself.
  EXPECT_EQ(reader.Window(10), "ok\x1A");
  reader.Consume(0);
  ASSERT_TRUE(reader.Next(piece));
  EXPECT_EQ(piece.text, "ok");
  EXPECT_TRUE(reader.Window(10).empty());
  EXPECT_TRUE(reader.AtEnd());
}

// Before each line, the pieces read so far and the line ends dropped add up to every
// byte before it in the file, whichever line ends and buffer boundaries lie between.
TEST_F(LineReaderTest, LineEndSumCountsEveryDroppedLineEnd) {
  const char* const ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r\n"};
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += std::string(static_cast<std::size_t>(i * 11 % 150), static_cast<char>('a' + i % 26));
    text += ends[i % 5];
  }
  text += std::string("last\r\x1A") + "\n\n";
  const auto sum_before = [&text](std::size_t offset) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < offset; ++i) sum += static_cast<unsigned char>(text[i]);
    return sum;
  };
  for (std::size_t buffer : {64u, 65u, 97u, 1u << 16}) {
    SCOPED_TRACE(buffer);
    test::WriteFile(Path("t"), text);
    InputFile file(Path("t"));
    LineReader reader(file, buffer);
    LinePiece piece;
    std::uint64_t pieces = 0;
    std::size_t offset = 0;  // of the next line in `text`
    while (reader.Next(piece)) {
      if (piece.starts_line) {
        // LineEndSum is read after Next but before this piece is added, so both sides stop at the
        // line's start. The text opens with an empty line and CR LF: at the second line pieces is
        // 0, offset is 2, and both sides are 13 + 10 = 23.
        ASSERT_EQ(pieces + reader.LineEndSum(), sum_before(offset)) << "offset " << offset;
      }
      pieces += ByteSumScalar(piece.text.data(), piece.text.size());
      offset += piece.text.size();
      if (piece.ends_line && offset < text.size() && text[offset] != '\x1A') {
        offset += text.compare(offset, 2, "\r\n") == 0 ? 2 : 1;
      }
    }
    // The CR before the 0x1A counts; the 0x1A and the two LFs after it do not.
    EXPECT_EQ(pieces + reader.LineEndSum(), sum_before(text.find('\x1A')));
  }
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
  // With no stop byte, the result is the end pointer, which the window loop above relies on.
  EXPECT_EQ(FindLineEnd(text.data(), text.data() + text.size()), text.data() + text.size());
}

}  // namespace
}  // namespace vexmora
