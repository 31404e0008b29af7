#include "conversion/format/flash_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

namespace vexmora {
namespace {

TEST(FlashFileTest, KindAndAddressOfLine) {
  struct Case {
    std::string_view line;
    RecordKind kind;
  } cases[] = {
      {"S00600004844521B", RecordKind::kGroupStart}, {"S3", RecordKind::kData},
      {"S1130000", RecordKind::kOther},            {"s3090010", RecordKind::kOther},
      {"S", RecordKind::kOther},                   {"", RecordKind::kOther},
      {"S70500000000FA", RecordKind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(KindOfLine(c.line), c.kind);
  }
  EXPECT_EQ(DataRecordAddressText("S30900100000001122"), "00100000");
  EXPECT_EQ(DataRecordAddressText("S3090010"), "0010");
  EXPECT_EQ(DataRecordAddressText("S30"), "");
}

// A piece of a line as a scan hands it on, or a whole line it took in place.
struct FedLine {
  std::string text;
  bool starts_line = true;
  bool in_place = false;
};

constexpr const char* kDataLine = "S30800100000010203E1";
constexpr const char* kChecksumLine = "S705435312341E";  // carries the sum 1234

// The last record of a text, its checksum record's sum counted over a header summing to
// 1E234 and the text before it, which here sums to 1000 times the line's number.
TEST(FlashFileTest, LastRecordAndItsClosingSum) {
  const struct {
    const char* name;
    std::vector<FedLine> pieces;
    std::uint64_t line;  // 0: no record seen
    std::string head;
    std::uint64_t length;
    bool checksum_record;
    ClosingRecord closing;
    std::vector<std::uint64_t> sums_asked;  // the lines whose sum before was asked for
  } cases[] = {
      {"the checksum record last", {{test::kGroupStart}, {kDataLine}, {kChecksumLine}}, 3, kChecksumLine, 14,
       true, {true, true, 0x1234, 0x1234}, {3}},
      {"empty lines after it change nothing", {{test::kGroupStart}, {kChecksumLine}, {""}, {""}}, 2,
       kChecksumLine, 14, true, {true, true, 0x1234, 0x0234}, {2}},
      {"in two pieces, the second empty", {{test::kGroupStart}, {kChecksumLine}, {"", false}}, 2, kChecksumLine,
       14, true, {true, true, 0x1234, 0x0234}, {2}},
      {"run on by a second piece", {{kChecksumLine}, {"00", false}}, 1, kChecksumLine, 16, false, {}, {1}},
      {"a group end record is no checksum record", {{test::kGroupStart}, {"S70500000000FA"}}, 2, "S70500000000FA", 14,
       false, {}, {}},
      {"a record after it", {{kChecksumLine}, {kDataLine}}, 2, kDataLine, 20, false, {}, {1}},
      {"a long line in pieces keeps its first characters",
       {{"S3" + std::string(30, '0')}, {"1111", false}, {"22", false}}, 1, "S3" + std::string(22, '0'), 38,
       false, {}, {}},
      {"sum digits that are not hex", {{"S705435308X0CD"}}, 1, "S705435308X0CD", 14, true,
       {true, false, 0, 0}, {1}},
      {"sum digits in lower case", {{"S7054353abcd00"}}, 1, "S7054353abcd00", 14, true,
       {true, true, 0xABCD, 0xF234}, {1}},
      {"a type in lower case", {{"s705435312341E"}}, 1, "s705435312341E", 14, false, {}, {}},
      {"a line taken in place after it", {{kChecksumLine}, {kDataLine, true, true}}, 2, kDataLine, 20, false, {}, {1}},
      {"after a line taken in place", {{kDataLine, true, true}, {kChecksumLine}}, 2, kChecksumLine, 14, true,
       {true, true, 0x1234, 0x0234}, {2}},
      {"empty lines only", {{""}, {""}}, 0, "", 0, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LastRecord last;
    std::uint64_t line = 0;
    std::vector<std::uint64_t> asked;
    for (const FedLine& piece : c.pieces) {
      if (piece.starts_line) ++line;
      if (piece.in_place) {
        last.Line(piece.text.data(), piece.text.size(), line);
      } else {
        last.Piece(piece.text, piece.starts_line, line, [&] {
          asked.push_back(line);
          return std::uint64_t{0x1000} * line;
        });
      }
    }
    EXPECT_EQ(last.seen(), c.line != 0);
    EXPECT_EQ(last.line(), c.line);
    EXPECT_EQ(last.head(), c.head);
    EXPECT_EQ(last.length(), c.length);
    EXPECT_EQ(last.IsChecksumRecord(), c.checksum_record);
    EXPECT_EQ(asked, c.sums_asked);
    const ClosingRecord closing = last.Closing(0x1E234);
    EXPECT_EQ(closing.present, c.closing.present);
    EXPECT_EQ(closing.sum_readable, c.closing.sum_readable);
    EXPECT_EQ(closing.recorded_sum, c.closing.recorded_sum);
    EXPECT_EQ(closing.sum, c.closing.sum);
    EXPECT_EQ(closing.matches(), c.closing.present && c.closing.sum_readable &&
                                     c.closing.recorded_sum == c.closing.sum);
  }
}

}  // namespace
}  // namespace vexmora
