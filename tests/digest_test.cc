/*
 * Checks the digest code against published values and against itself. The one-shot DigestOf is
 * held to each algorithm's check value first, then serves as the reference for a Digest fed in
 * pieces. The last test covers the text side: finding an algorithm by name and reading a value
 * back from hex digits.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/digest/digest.h"

namespace vexmora {
namespace {

// The span borrows the text's storage, so the text must outlive it, as a string literal does. The
// terminating zero is not counted: "123456789" gives nine bytes.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each algorithm's value over "123456789" is the catalogue's check value.
TEST(DigestTest, EveryAlgorithmGivesItsCheckValue) {
  for (const AlgorithmInfo& info : Algorithms()) {
    SCOPED_TRACE(std::string(info.name));
    const DigestValue value = DigestOf(info.algorithm, BytesOf("123456789"));
    EXPECT_EQ(value.size, info.size);
    EXPECT_EQ(HexOf(info.algorithm, value), info.check);
  }
}

// Values taken in pieces, fill included, are those of the bytes whole; nothing is the
// algorithm's empty value (SHA-256's of nothing, a CRC's initial value finished).
TEST(DigestTest, PiecesAndFillGiveTheValueOfTheWhole) {
  std::vector<std::uint8_t> whole(100'003);
  // i * 131 alone repeats every 256 bytes; i >> 9 shifts the pattern by one every 512, so blocks
  // swapped or taken twice can change the value.
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  std::fill(whole.begin() + 5000, whole.begin() + 14'321, 0xFF);
  for (const AlgorithmInfo& info : Algorithms()) {
    SCOPED_TRACE(std::string(info.name));
    Digest digest(info.algorithm);
    // The pieces must meet without gap or overlap: 1 + 4,999 + 9,321 of fill + 85,682 = 100,003
    // bytes.
    digest.Update({whole.data(), 1});
    digest.Update({whole.data() + 1, 4999});
    digest.UpdateFill(0xFF, 14'321 - 5000);
    // An empty piece between two others must leave the running value as it is.
    digest.Update({});
    digest.Update({whole.data() + 14'321, whole.size() - 14'321});
    EXPECT_EQ(digest.Finish(), DigestOf(info.algorithm, whole));
  }
  EXPECT_EQ(HexOf(Algorithm::kSha256, DigestOf(Algorithm::kSha256, {})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexOf(Algorithm::kCrc16CcittFalse, DigestOf(Algorithm::kCrc16CcittFalse, {})), "FFFF");
}

// The byte sums wrap at their width.
TEST(DigestTest, SumsWrapAtTheirWidth) {
  const std::vector<std::uint8_t> bytes(70'000, 0xFF);  // 17,850,000 = 0x110_5E90
  EXPECT_EQ(HexOf(Algorithm::kSum8, DigestOf(Algorithm::kSum8, bytes)), "90");
  EXPECT_EQ(HexOf(Algorithm::kSum16, DigestOf(Algorithm::kSum16, bytes)), "5E90");
  // This total fits 32 bits, so nothing wraps here; the leading zero shows the padding to eight
  // digits.
  EXPECT_EQ(HexOf(Algorithm::kSum32, DigestOf(Algorithm::kSum32, bytes)), "01105E90");
}

TEST(DigestTest, NamesAndValuesReadBack) {
  struct Case {
    std::string_view name;
    // nullopt where the name must not be recognised, such as the cut-off "CRC-32/ISO".
    std::optional<Algorithm> algorithm;
  };
  const Case cases[] = {
      {"CRC-32", Algorithm::kCrc32},           {"crc-32/iso-hdlc", Algorithm::kCrc32},
      {"crc32", Algorithm::kCrc32},            {"CRC-32C", Algorithm::kCrc32c},
      {"CRC-32/ISCSI", Algorithm::kCrc32c},    {"CRC-16/CCITT-FALSE", Algorithm::kCrc16CcittFalse},
      {"crc-16/ibm-3740", Algorithm::kCrc16CcittFalse}, {"CRC-16/XMODEM", Algorithm::kCrc16Xmodem},
      {"CRC-16/MODBUS", Algorithm::kCrc16Modbus}, {"sum-16", Algorithm::kSum16},
      {"sha256", Algorithm::kSha256},          {"CRC-16", std::nullopt},
      {"CRC-32/ISO", std::nullopt},            {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AlgorithmNamed(c.name), c.algorithm) << c.name;

  const DigestValue crc = DigestOf(Algorithm::kCrc32, BytesOf("123456789"));
  EXPECT_EQ(ParseValue(Algorithm::kCrc32, "cbf43926"), crc);
  // One digit short; below, a character that is not hex, then eight digits for a 16-bit value.
  EXPECT_EQ(ParseValue(Algorithm::kCrc32, "CBF4392"), std::nullopt);
  EXPECT_EQ(ParseValue(Algorithm::kCrc32, "CBF4392G"), std::nullopt);
  EXPECT_EQ(ParseValue(Algorithm::kCrc16Xmodem, "CBF43926"), std::nullopt);
}

}  // namespace
}  // namespace vexmora
