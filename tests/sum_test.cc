#include "conversion/jobs/sum.h"

#include <gtest/gtest.h>

#include "conversion/digest/digest.h"
#include "conversion/format/records.h"
#include "conversion/jobs/split.h"
#include "conversion/jobs/sum/stretch_sums.h"
#include "test_util.h"

namespace vexmora {
namespace {

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Lines(const std::vector<std::string>& lines) { return test::Lines(lines, "\r\n"); }

std::vector<Algorithm> Every() {
  std::vector<Algorithm> every;
  for (const AlgorithmInfo& info : Algorithms()) every.push_back(info.algorithm);
  return every;
}

// Records of `size` data bytes, longer ones than the assemble writes among them.
std::string Records(std::uint32_t address, const std::string& data, std::size_t size, const std::string& eol) {
  std::string text;
  for (std::size_t i = 0; i < data.size(); i += size) {
    text += test::Record('3', address + static_cast<std::uint32_t>(i), data.substr(i, size)) + eol;
  }
  return text;
}

class SumTest : public test::FlashFileDirTest {
 protected:
  // Each value of each part, as the digest of the bytes its part file holds.
  void ExpectPartFiles(const SumResult& sum, const SplitResult& split) {
    ASSERT_EQ(sum.parts.size(), split.parts.size());
    for (std::size_t i = 0; i < sum.parts.size(); ++i) {
      SCOPED_TRACE("part " + std::to_string(i));
      const std::string bytes = test::ReadFile(split.parts[i].path);
      EXPECT_EQ(sum.parts[i].number, i);
      EXPECT_EQ(sum.parts[i].bytes, bytes.size());
      ASSERT_EQ(sum.parts[i].values.size(), sum.algorithms.size());
      for (std::size_t a = 0; a < sum.algorithms.size(); ++a) {
        EXPECT_EQ(sum.parts[i].values[a], DigestOf(sum.algorithms[a], BytesOf(bytes))) << InfoOf(sum.algorithms[a]).name;
      }
    }
  }
};

// Every part's values are those of its part file, whatever the records' sizes, the blocks
// the bytes cross, the threads and the reading's buffer; by default CRC-32 and SHA-256.
TEST_F(SumTest, PartsAreDigestedAsTheSplitWritesThem) {
  std::string text = test::Header();
  text += test::DataRecords(0x08000000, test::StepBytes(300'000, 1), "\r\n") + test::kGroupEnd + "\r\n";
  text += std::string(test::kGroupStart) + "\r\n" + Records(0x08100000, test::StepBytes(777, 2), 31, "\n");
  text += test::kGroupEnd + std::string("\r\n") + test::kGroupStart + "\r\n";  // a part with no data
  text += test::kGroupEnd + std::string("\r\n") + test::kGroupStart + "\r\n" +
          Records(0x20000000, test::StepBytes(70'000, 3), 250, "\r\n");
  const std::string flash = Write(test::Closed(text.substr(kHeaderSize)));
  const SplitResult split = ExtractBinFiles(flash, nullptr, nullptr);

  const SumResult defaults = SumFlashFile(flash, nullptr);
  EXPECT_EQ(defaults.algorithms, (std::vector<Algorithm>{Algorithm::kCrc32, Algorithm::kSha256}));
  ExpectPartFiles(defaults, split);
  for (const std::size_t workers : {1, 3}) {
    for (const std::size_t buffer : {std::size_t{1} << 20, std::size_t{100}}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, buffer " + std::to_string(buffer));
      SumOptions options;
      options.algorithms = Every();
      options.workers = workers;
      options.reading.buffer_size = buffer;
      options.parts_apart = SumOptions::Apart::kNever;
      ExpectPartFiles(SumFlashFile(flash, nullptr, options), split);
    }
  }
  SumOptions apart;
  apart.algorithms = Every();
  apart.parts_apart = SumOptions::Apart::kAlways;
  const SumResult read_apart = SumFlashFile(flash, nullptr, apart);
  EXPECT_TRUE(read_apart.parts_apart);
  ExpectPartFiles(read_apart, split);
}

// Read each from its own place, the parts give what the split writes: where a line that starts
// with "S0" comes before any record (part 1's), after a lone CR, a lone LF and CR LF, and
// where a record is longer than the reading's buffer.
TEST_F(SumTest, PartsReadApartAreThoseOfTheSplit) {
  const std::string data = test::StepBytes(3000, 9);
  const std::vector<std::string> texts = {
      Lines({test::kGroupStart, test::DataRecord(0x100, data.substr(0, 64)), test::kGroupEnd, test::kGroupStart,
             test::DataRecord(0x200, data.substr(64, 64))}),
      Lines({test::Record('5', 0, ""), test::kGroupStart, test::DataRecord(0x100, data.substr(0, 64)), test::kGroupStart}),
      std::string(test::kGroupStart) + "\r" + test::DataRecord(0x100, data.substr(0, 64)) + "\r" + test::kGroupStart +
          "\n" + test::DataRecord(0x200, data.substr(0, 10)) + "\r\n" + test::kGroupStart + "\r\n",
      Lines({test::DataRecord(0x100, data.substr(0, 64)), test::Record('3', 0x140, data.substr(0, 200)),
             test::kGroupStart, test::kGroupStart}),
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    const std::string flash = Write(test::Closed(texts[i]));
    const SplitResult split = ExtractBinFiles(flash, nullptr, nullptr);
    for (const std::size_t buffer : {std::size_t{1} << 20, std::size_t{90}}) {
      SumOptions options;
      options.algorithms = {Algorithm::kSha256, Algorithm::kSum32};
      options.parts_apart = SumOptions::Apart::kAlways;
      options.reading.buffer_size = buffer;
      const SumResult sum = SumFlashFile(flash, nullptr, options);
      EXPECT_TRUE(sum.parts_apart);
      ExpectPartFiles(sum, split);
    }
  }
}

// The search for "S0" line starts finds each, by any line end, wherever the pieces and the
// threads' slices part the text: against a plain search of the whole.
TEST_F(SumTest, GroupStartsAreFoundAcrossPiecesAndSlices) {
  // Starts a few bytes apart by every line end; and one every three bytes, which puts one
  // at each place where a search's pieces meet.
  std::string varied = "S0xx";
  for (std::size_t i = 0; varied.size() < 700'000; ++i) {
    const char* const ends[] = {"\r\n", "\n", "\r", "\r\r", "x"};
    varied += std::string(ends[i % 5]) + (i % 11 == 0 ? "S1" : "S0") + std::string(i % 3, 'S');
  }
  std::string dense;
  while (dense.size() < 700'000) dense += "S0\n";
  std::string path;
  std::vector<std::uint64_t> plain;
  for (const std::string* text : {&dense, &varied}) {
    path = Write(*text);
    plain.clear();
    for (std::size_t at = 1; at + 1 < text->size(); ++at) {
      if ((*text)[at] == 'S' && (*text)[at + 1] == '0' && ((*text)[at - 1] == '\n' || (*text)[at - 1] == '\r')) {
        plain.push_back(at);
      }
    }
    for (const std::size_t threads : {1, 3, 8}) {
      EXPECT_EQ(sum_internal::FindGroupStarts(path, 0, text->size(), threads), plain) << threads << " threads";
    }
  }
  // From an offset: a line that starts there has no line end before it that the search sees.
  std::vector<std::uint64_t> later;
  for (const std::uint64_t at : plain) {
    if (at > 300'000) later.push_back(at);
  }
  EXPECT_EQ(sum_internal::FindGroupStarts(path, 300'000, varied.size(), 2), later);
}

// A part's span runs from its lowest address to its highest, in whatever order its records
// come; S1 records are in no part; a part without data has none.
TEST_F(SumTest, SpansSayWhereEachPartsBytesSit) {
  const std::string flash = Write(test::Closed(test::Lines(
      {test::DataRecord(0x1000, "\x01\x02"), test::DataRecord(0x0800, "\x03"), test::Record('1', 0x9000, "\x04"),
       test::kGroupEnd, test::kGroupStart, test::kGroupEnd, test::kGroupStart, test::DataRecord(0xFFFFFFFF, "\x05")},
      "\r\n")));
  const SumResult sum = SumFlashFile(flash, nullptr);
  ASSERT_EQ(sum.parts.size(), 4u);
  EXPECT_TRUE(sum.parts[0].span.empty());
  EXPECT_EQ(sum.parts[0].bytes, kHeaderSize);
  EXPECT_EQ(sum.parts[1].span, (AddressRange{0x0800, 0x1002}));
  EXPECT_EQ(sum.parts[1].bytes, 3u);
  EXPECT_TRUE(sum.parts[2].span.empty());
  EXPECT_EQ(sum.parts[2].bytes, 0u);
  EXPECT_EQ(sum.parts[3].span, (AddressRange{0xFFFFFFFF, 0x100000000}));
  EXPECT_FALSE(Warnings(sum.summary).empty());
}

// Over a range: the image's bytes by address, the later record winning, the gaps and
// what lies past the image filled.
TEST_F(SumTest, ARangeIsTheImageWithItsGapsFilled) {
  const std::string flash = Write(test::Closed(test::Lines(
      {test::DataRecord(0x100, "\x10\x11\x12\x13"), test::DataRecord(0x108, "\x18"), test::kGroupEnd,
       test::kGroupStart, test::DataRecord(0x102, "\x22"), test::DataRecord(0x0FE, "\x0E\x0F")},
      "\r\n")));
  struct Case {
    AddressRange range;
    std::uint8_t fill;
    std::string image;
    std::uint64_t image_bytes;
  };
  const Case cases[] = {
      {{0x0FC, 0x10C}, 0xFF, "\xFF\xFF\x0E\x0F\x10\x11\x22\x13\xFF\xFF\xFF\xFF\x18\xFF\xFF\xFF", 7},
      {{0x101, 0x104}, 0x00, std::string("\x11\x22\x13", 3), 3},
      {{0x200, 0x210}, 0xA5, std::string(16, '\xA5'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.first));
    SumOptions options;
    options.algorithms = Every();
    options.range = c.range;
    options.fill = c.fill;
    const SumResult sum = SumFlashFile(flash, nullptr, options);
    EXPECT_TRUE(sum.parts.empty());
    ASSERT_TRUE(sum.range);
    EXPECT_EQ(sum.range->image_bytes, c.image_bytes);
    for (std::size_t a = 0; a < options.algorithms.size(); ++a) {
      EXPECT_EQ(sum.range->values[a], DigestOf(options.algorithms[a], BytesOf(c.image))) << InfoOf(options.algorithms[a]).name;
    }
  }
}

// A bad pair names its line and column; the file is the one the job was given (no path).
TEST_F(SumTest, FailsAsTheSplitFails) {
  EXPECT_FILE_ERROR(SumFlashFile(Path("none.shx"), nullptr), "File not found");
  std::string bad = test::DataRecord(0x100, "\x01\x02");
  bad[14] = 'G';
  test::ExpectBadDigitAt([&] { SumFlashFile(Write(test::Closed(bad + "\r\n")), nullptr); }, "", 1, 15, 'G');
}

}  // namespace
}  // namespace vexmora
