#include "conversion/records.h"

#include <gtest/gtest.h>

#include <numeric>

#include "test_util.h"

namespace vexmora {
namespace {

std::uint32_t TextSum(std::string_view text) {
  return std::accumulate(text.begin(), text.end(), 0u,
                         [](std::uint32_t s, char c) { return s + static_cast<unsigned char>(c); });
}

TEST(RecordChecksum, KnownValues) {
  EXPECT_EQ(RecordChecksum("0500000000"), "FA");
  EXPECT_EQ(RecordChecksum("060000484452"), "1B");
  EXPECT_EQ(RecordChecksum("0543530000"), "64");
  EXPECT_EQ(RecordChecksum("ff"), "00");
  EXPECT_FILE_ERROR(RecordChecksum("0G"), "'$0G' is not a valid integer value");
}

TEST(Records, FixedRecords) {
  EXPECT_EQ(kGroupStartRecord, "S00600004844521B\r\n");
  EXPECT_EQ(FormGroupEndRecord("00000000"), "S70500000000FA\r\n");
  EXPECT_EQ(FormChecksumRecord(0), "S7054353000064");
  EXPECT_EQ(FormChecksumRecord(0x1234), "S705435312341E");
  EXPECT_EQ(FormChecksumRecord(0x12345), FormChecksumRecord(0x2345));
  EXPECT_EQ(FormChecksumRecord(0x088F), "S7054353088FCD");
}

TEST(Records, DataRecordLayoutAndSum) {
  EXPECT_EQ(test::DataRecord(0x00100000, test::Bytes({0x00, 0x11, 0x22, 0x33})),
            "S309001000000011223380");
  EXPECT_EQ(test::DataRecord(0x00100000, test::Bytes({1, 2, 3})), "S30800100000010203E1");
  EXPECT_EQ(test::DataRecord(0x000001E0, test::Bytes({0x40})), "S306000001E040D8");

  std::string data;
  for (int i = 0; i < 64; ++i) data += static_cast<char>(i * 37);
  char line[kMaxDataRecordSize];
  std::uint32_t sum = 7;
  const std::size_t size = FormDataRecord(0xFFFFFFC0, reinterpret_cast<const std::uint8_t*>(data.data()),
                                          64, line, sum);
  const std::string_view text(line, size);
  EXPECT_EQ(size, 144u);
  EXPECT_EQ(text.substr(0, 12), "S345FFFFFFC0");
  EXPECT_EQ(text.substr(142), "\r\n");
  EXPECT_EQ(text.substr(140, 2), RecordChecksum(text.substr(2, 138)));
  // The running sum grows by every character written, CR LF included.
  EXPECT_EQ(sum, 7 + TextSum(text));
}

TEST(Records, KindAndAddressOfLine) {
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

TEST(Records, DataByteCountLeavesChecksumOut) {
  // length -> bytes: 14 + 2n gives n; an odd length gives one more pair.
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 1}, {16, 1}, {17, 2}, {22, 4}, {142, 64}, {143, 65}};
  for (const auto& [length, bytes] : cases) {
    SCOPED_TRACE(length);
    EXPECT_EQ(DataByteCount(length), bytes);
  }
}

TEST(Records, DecodeHexPairs) {
  std::uint8_t out[4] = {};
  DecodeHexPairs("a0B1c2FF", 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), test::Bytes({0xA0, 0xB1, 0xC2, 0xFF}));
  EXPECT_FILE_ERROR(DecodeHexPairs("00zz11", 3, out), "'$zz' is not a valid integer value");
  EXPECT_FILE_ERROR(DecodeHexPairs("0 ", 1, out), "'$0 ' is not a valid integer value");
  EXPECT_FILE_ERROR(DecodeHexPairs("+1", 1, out), "'$+1' is not a valid integer value");
}

// The vector path must give the scalar path's bytes and failures for every input.
TEST(Records, DecodePathsAgree) {
  std::string hex;
  for (int b = 0; b < 256; ++b) {
    hex += "0123456789abcdefABCDEF"[b % 22];
    hex += "0123456789ABCDEFabcdef"[(b * 7) % 22];
  }
  for (std::size_t pairs : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 128u, 256u}) {
    SCOPED_TRACE(pairs);
    std::vector<std::uint8_t> a(pairs + 1), b(pairs + 1);
    DecodeHexPairs(hex.data(), pairs, a.data());
    DecodeHexPairsScalar(hex.data(), pairs, b.data());
    EXPECT_EQ(a, b);
  }
  for (std::size_t bad = 0; bad < 80; ++bad) {
    std::string broken = hex.substr(0, 80);
    broken[bad] = 'g';
    std::vector<std::uint8_t> out(40);
    const std::string expected =
        "'$" + broken.substr(bad & ~std::size_t{1}, 2) + "' is not a valid integer value";
    EXPECT_FILE_ERROR(DecodeHexPairs(broken.data(), 40, out.data()), expected);
  }
}

}  // namespace
}  // namespace vexmora
