#include "conversion/reading/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace vexmora {
namespace {

// A line of a text and the line end after it.
struct EndedLine {
  std::string text;
  std::string eol = "\r\n";
};

std::string TextOfLines(const std::vector<EndedLine>& lines) {
  std::string text;
  for (const EndedLine& line : lines) text += line.text + line.eol;
  return text;
}

// 64-byte data records from `address`, their line ends taking turns through `eols`.
std::vector<EndedLine> Records64(std::uint32_t address, int count, const std::vector<std::string>& eols) {
  std::vector<EndedLine> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back({test::DataRecord(address + 64 * static_cast<std::uint32_t>(i), test::StepBytes(64, i)),
                     eols[static_cast<std::size_t>(i) % eols.size()]});
  }
  return lines;
}

// `lines`, then the checksum record for every byte before it and `tail` after it.
std::string ClosedText(const std::vector<EndedLine>& lines, const std::string& tail) {
  const std::string text = TextOfLines(lines);
  return text + FormChecksumRecord(test::ByteSum(text)) + tail;
}

// What a scan of a file handed on, and what it kept.
struct Scanned {
  std::vector<std::string> lines;  // each joined from its pieces, or as taken whole
  std::size_t taken = 0;           // lines taken whole from the read buffer
  std::uint64_t counted = 0;       // the scan's own line count
  LastRecord last;
  std::vector<int> percents;
};

// Scans `path` with a read buffer of `buffer` bytes, against `content` characters of lines.
// The taker takes the record of every `every`th line (none for 0), where its 142 characters
// hold no line end; the pieces of each line are checked against the line head as they come.
Scanned ScanFile(const std::string& path, std::size_t buffer, int every, std::uint64_t content) {
  Scanned scanned;
  InputFile input(path);
  const ProgressSink sink = [&](int percent) { scanned.percents.push_back(percent); };
  ProgressMeter meter(content, sink);
  TextScan scan(input, buffer, meter, scanned.last);
  std::vector<std::string>& got = scanned.lines;
  const auto take_record = [&](const char* record, std::uint64_t line) {
    EXPECT_EQ(line, got.size() + 1);
    const std::string_view text(record, kRecord64Length);
    EXPECT_TRUE(record[kRecord64Length] == '\r' || record[kRecord64Length] == '\n');
    // Only a taker that looks can tell a record from lines that end where one would.
    if (every == 0 || line % every != 0 || text.find_first_of("\r\n\x1A") != std::string_view::npos) {
      return false;
    }
    got.emplace_back(text);
    ++scanned.taken;
    return true;
  };
  const auto handle = [&](const LinePiece& piece, std::uint64_t line) {
    if (piece.starts_line) got.emplace_back();
    EXPECT_EQ(line, got.size());
    got.back() += piece.text;
    const LineHead& head = scan.line_head();
    EXPECT_EQ(head.kind(), KindOfLine(got.back()));
    EXPECT_EQ(head.head(), got.back().substr(0, kDataOffset));
    EXPECT_EQ(head.length(), got.back().size());
  };
  while (scan.Step(take_record, handle)) {
  }
  scanned.counted = scan.line();
  return scanned;
}

class TextScanTest : public test::TempDirTest {};

// Every line comes once, in order and numbered: whole from the read buffer where the
// taker takes it, else in pieces to the handler, whatever the buffer size; the scan's
// byte sum, last record and progress come out the same either way.
TEST_F(TextScanTest, EveryLineOnceInOrder) {
  std::vector<EndedLine> mixed = Records64(0x1000, 40, {"\r\n"});
  mixed.push_back({test::kGroupEnd});
  mixed.push_back({"", "\n"});
  mixed.push_back({test::kGroupStart, "\r"});
  mixed.push_back({test::DataRecord(0x2000, "abc"), "\n"});
  // Two lines as long as a record of 64 bytes, and a line one shorter: each has a line end
  // where a record's 142 characters would be.
  mixed.push_back({test::DataRecord(0x3000, test::StepBytes(30, 1)), "\n"});
  mixed.push_back({"S1" + std::string(65, '0'), "\r\n"});
  mixed.push_back({"S3" + std::string(139, '0'), "\r\n"});
  mixed.push_back({"S1" + std::string(500, '7')});
  for (const EndedLine& line : Records64(0x4000, 30, {"\n", "\r", "\r\n"})) mixed.push_back(line);
  const struct {
    const char* name;
    std::vector<EndedLine> lines;
    std::string tail;  // after the checksum record
  } cases[] = {
      {"runs with every line end", Records64(0x100, 300, {"\r\n", "\n", "\r"}), ""},
      {"other lines among the runs", mixed, "\r\n\r\n"},
      {"0x1A ends the text", Records64(0x100, 5, {"\r\n"}), "\r\n\x1A" + Records64(0, 3, {"\r\n"})[0].text},
  };
  for (const auto& c : cases) {
    const std::string file = ClosedText(c.lines, c.tail);
    test::WriteFile(Path("text"), file);
    std::vector<std::string> want;
    for (const EndedLine& line : c.lines) want.push_back(line.text);
    want.push_back(FormChecksumRecord(test::ByteSum(TextOfLines(c.lines))));
    if (c.tail.rfind("\r\n\r\n", 0) == 0) want.push_back("");
    std::uint64_t content = 0;
    for (const std::string& line : want) content += line.size();

    for (const std::size_t buffer : {std::size_t{64}, std::size_t{143}, std::size_t{300}, std::size_t{1} << 20}) {
      for (const int every : {0, 1, 2}) {  // the records taken: none, each, every second
        SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer) + ", every " +
                     std::to_string(every));
        const Scanned scanned = ScanFile(Path("text"), buffer, every, content);
        EXPECT_EQ(scanned.lines, want);
        EXPECT_EQ(scanned.counted, want.size());
        if (every == 0 || buffer < kMaxDataRecordSize) {
          EXPECT_EQ(scanned.taken, 0u);
        } else if (buffer > 1000) {
          EXPECT_GT(scanned.taken, 0u);
        }
        // The sum before the checksum record counts every byte before it, line ends included.
        EXPECT_TRUE(scanned.last.Closing(0).matches());
        EXPECT_EQ(scanned.last.line(), c.lines.size() + 1);
        // The progress counts the lines' characters, not their ends: it ends at 100, not past it.
        ASSERT_FALSE(scanned.percents.empty());
        EXPECT_EQ(scanned.percents.back(), 100);
        for (std::size_t i = 1; i < scanned.percents.size(); ++i) {
          EXPECT_LT(scanned.percents[i - 1], scanned.percents[i]);
        }
      }
    }
  }
}

// A caller that takes a run of records from the window itself, as the split and diff do,
// hands the scan its account: the lines after it are numbered on and the sum holds.
TEST_F(TextScanTest, RunsTakenFromTheWindow) {
  std::vector<EndedLine> lines = {{test::kGroupStart}};
  for (const EndedLine& line : Records64(0x1000, 3, {"\r\n", "\n", "\r\n"})) lines.push_back(line);
  lines.push_back({test::kGroupEnd});
  test::WriteFile(Path("text"), ClosedText(lines, ""));
  std::uint64_t content = 0;
  for (const EndedLine& line : lines) content += line.text.size();
  content += kChecksumRecordSize;

  InputFile input(Path("text"));
  std::vector<int> percents;
  const ProgressSink sink = [&](int percent) { percents.push_back(percent); };
  ProgressMeter meter(content, sink);
  LastRecord last;
  TextScan scan(input, LineReader::kDefaultBufferSize, meter, last);
  LinePiece piece;
  ASSERT_TRUE(scan.Next(piece));
  EXPECT_EQ(piece.text, test::kGroupStart);
  // The first two records: 142 characters and CR LF, then 142 and LF.
  const std::string_view window = scan.Window(kMaxDataRecordSize);
  ASSERT_GE(window.size(), 287u);
  const std::string_view run = window.substr(0, 287);
  EXPECT_EQ(run, lines[1].text + "\r\n" + lines[2].text + "\n");
  scan.Took(run.size(), 2, test::ByteSum(std::string(run)), window.data() + 144);
  EXPECT_EQ(scan.line(), 3u);
  EXPECT_EQ(last.line(), 3u);
  EXPECT_EQ(last.head(), lines[2].text.substr(0, kLastRecordHeadSize));

  std::vector<std::string> rest;
  while (scan.Next(piece)) rest.emplace_back(piece.text);
  EXPECT_EQ(rest, (std::vector<std::string>{lines[3].text, test::kGroupEnd,
                                            FormChecksumRecord(test::ByteSum(TextOfLines(lines)))}));
  EXPECT_EQ(scan.line(), 6u);
  EXPECT_TRUE(last.Closing(0).matches());
  EXPECT_EQ(percents.back(), 100);
}

// A flash file's reading: the header read first, its bytes in the closing sum.
TEST_F(TextScanTest, FlashReadingCountsTheHeaderInTheClosingSum) {
  const std::string flash = test::FlashFile({{0x100, test::StepBytes(200, 1)}});
  std::string other_header = flash;
  other_header[100] = static_cast<char>(other_header[100] + 1);
  for (const auto& [file, matches] : {std::pair{flash, true}, std::pair{other_header, false}}) {
    SCOPED_TRACE(matches);
    test::WriteFile(Path("fw.shx"), file);
    std::vector<int> percents;
    const ProgressSink sink = [&](int percent) { percents.push_back(percent); };
    FlashReading reading(Path("fw.shx"), sink);
    EXPECT_EQ(reading.input().text_size(), file.size() - kHeaderSize);
    LinePiece piece;
    ASSERT_TRUE(reading.scan().Next(piece));
    EXPECT_EQ(piece.text, test::kGroupStart);
    while (reading.scan().Next(piece)) {
    }
    EXPECT_EQ(reading.Closing().matches(), matches);
    EXPECT_EQ(reading.Closing().sum, static_cast<std::uint16_t>(test::ByteSum(file.substr(0, file.size() - 14))));
    reading.Finish();
    EXPECT_EQ(percents.back(), 100);
  }
}

}  // namespace
}  // namespace vexmora
