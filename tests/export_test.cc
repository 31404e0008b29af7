#include "conversion/jobs/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "conversion/base/error.h"
#include "conversion/format/records.h"
#include "test_util.h"

namespace vexmora {
namespace {

// A record line of a flash file's text: an S-record of `type`, or any other line.
struct Line {
  char type;
  std::uint32_t address = 0;
  std::string data;
};

std::string Flash(const std::vector<Line>& lines, bool closed = true) {
  std::string body = test::Header();
  for (const Line& line : lines) body += test::Record(line.type, line.address, line.data) + "\r\n";
  return closed ? body + FormChecksumRecord(test::ByteSum(body)) : body;
}

// An Intel HEX record line as export writes it.
std::string Ihex(std::uint8_t type, std::uint16_t offset, const std::string& data) {
  return test::IhexRecord(type, offset, data) + "\r\n";
}

std::string Lines(const std::vector<std::string>& lines) { return test::Lines(lines, "\r\n"); }

class ExportTest : public test::FlashFileDirTest {
 protected:
  ExportResult Export(const std::string& flash, ImageFormat format, ExportOptions options = {}) {
    options.format = format;
    options.output_path = Path("out");
    return ExportFlashFile(Write(flash), nullptr, options);
  }
  std::string Out() { return test::ReadFile(Path("out")); }
};

// The narrowest type that holds every address and the entry address, its termination
// record carrying the entry address, the count record before it.
TEST_F(ExportTest, SrecordTypeFollowsTheHighestAddress) {
  const std::string data = test::StepBytes(40, 1);
  const struct {
    std::uint32_t address;
    std::optional<std::uint32_t> entry;  // an S7 entry record at the end
    char type;
  } cases[] = {
      {0x1000, std::nullopt, '1'},
      {0xFFD8, std::nullopt, '1'},  // the last byte at FFFF
      {0xFFD9, std::nullopt, '2'},
      {0x123456, std::nullopt, '2'},
      {0x08000000, std::nullopt, '3'},
      {0x10, 0x00ABCDEF, '2'},
      {0x10, 0x08000131, '3'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    std::vector<Line> lines = {{'0', 0, "HDR"}, {'3', c.address, data}};
    if (c.entry) lines.push_back({'7', *c.entry, ""});
    const ExportResult result = Export(Flash(lines), ImageFormat::kSrec);
    EXPECT_EQ(result.data_type, c.type);
    EXPECT_EQ(result.entry_address, c.entry);
    const char end = static_cast<char>('0' + 10 - (c.type - '0'));
    EXPECT_EQ(Out(), Lines({test::Record('0', 0, "HDR"), test::Record(c.type, c.address, data.substr(0, 32)),
                            test::Record(c.type, c.address + 32, data.substr(32)), test::Record('5', 2, ""),
                            test::Record(end, c.entry.value_or(0), "")}));
  }
}

// Records are cut by the export's record size, not the file's: they run on across the
// file's records while the addresses follow each other, and start again after a gap.
TEST_F(ExportTest, RecordsFollowTheImageNotTheFile) {
  const std::string a = test::StepBytes(50, 2);
  std::vector<Line> lines = {{'0', 0, "HDR"}};
  for (std::size_t i = 0; i < a.size(); i += 7) lines.push_back({'3', 0x20000 + static_cast<std::uint32_t>(i), a.substr(i, 7)});
  lines.push_back({'3', 0x20100, "\x01\x02"});
  ExportOptions options;
  options.record_size = 20;
  const ExportResult result = Export(Flash(lines), ImageFormat::kSrec, options);
  EXPECT_EQ(result.records, 4u);
  EXPECT_EQ(Out(), Lines({test::Record('0', 0, "HDR"), test::Record('2', 0x20000, a.substr(0, 20)),
                          test::Record('2', 0x20014, a.substr(20, 20)), test::Record('2', 0x20028, a.substr(40)),
                          test::Record('2', 0x20100, "\x01\x02"), test::Record('5', 4, ""), test::Record('8', 0, "")}));
}

// The image: every S1, S2 and S3 record, the later one winning where two write one address.
TEST_F(ExportTest, TheLaterRecordWins) {
  const std::string flash = Flash({{'0', 0, "HDR"},
                                   {'3', 0x100, test::StepBytes(16, 3)},
                                   {'7', 0, ""},
                                   {'0', 0, "HDR"},
                                   {'3', 0x108, "\xAA\xBB\xCC\xDD"},
                                   {'1', 0x10E, "\x11\x22\x33"},
                                   {'2', 0x0F8, "\x44"}});
  std::string image = test::StepBytes(16, 3);
  image.replace(8, 4, "\xAA\xBB\xCC\xDD");
  image.replace(14, 2, "\x11\x22");
  image += "\x33";
  const ExportResult result = Export(flash, ImageFormat::kBinary);
  EXPECT_EQ(result.span, AddressRange::FirstLast(0xF8, 0x110));
  EXPECT_EQ(result.fill_bytes, 7u);
  EXPECT_EQ(Out(), "\x44" + std::string(7, '\xFF') + image);
}

// Records of 64 bytes, taken many at once, read again where a later group wrote over the
// middle of an earlier one, and a range that starts and ends inside records.
TEST_F(ExportTest, LongRunsReadAgainAroundWhatWasWrittenOver) {
  const std::string a = test::StepBytes(640, 5);
  const std::string b = test::StepBytes(100, 6);
  const std::string flash = test::FlashFile({{0x1000, a}, {0x1130, b}});
  std::string image = a;
  image.replace(0x130, b.size(), b);
  Export(flash, ImageFormat::kBinary);
  EXPECT_EQ(Out(), image);
  ExportOptions options;
  options.range = AddressRange::FirstLast(0x1021, 0x123E);
  Export(flash, ImageFormat::kBinary, options);
  EXPECT_EQ(Out(), image.substr(0x21, 0x21E));
}

// A file whose records ascend is written in its one reading, any other read again by
// address: the same output either way, in every format, with a range or without.
TEST_F(ExportTest, OneReadingOrTwoTheSameOutput) {
  const std::string a = test::StepBytes(300, 7);
  // S2 up to FFFFFF, S3 from there on.
  std::vector<Line> lines = {{'0', 0, "HDR"}, {'2', 0xFFFFEC, a.substr(0, 20)}, {'3', 0x01000000, a.substr(20, 64)},
                             {'3', 0x01000040, a.substr(84, 100)}, {'7', 0, ""}, {'0', 0, "HDR"},
                             {'3', 0x01001000, a.substr(184)}, {'7', 0x01000131, ""}};
  const std::string ascending = Flash(lines);
  // The same bytes written again: an image no different, its records no longer ascending.
  lines.push_back({'3', 0x01000010, a.substr(36, 8)});
  const std::string again = Flash(lines);
  std::optional<AddressRange> ranges[] = {std::nullopt, AddressRange::FirstLast(0xFFFFF0, 0x01001009)};
  for (const ImageFormat format : {ImageFormat::kSrec, ImageFormat::kIhex, ImageFormat::kBinary}) {
    for (const auto& range : ranges) {
      SCOPED_TRACE(static_cast<int>(format) * 10 + range.has_value());
      ExportOptions options;
      options.range = range;
      const ExportResult one = Export(ascending, format, options);
      const std::string first = Out();
      const ExportResult two = Export(again, format, options);
      EXPECT_EQ(Out(), first);
      EXPECT_EQ(one.span, two.span);
      EXPECT_EQ(one.image_bytes, two.image_bytes);
      EXPECT_EQ(one.fill_bytes, two.fill_bytes);
      EXPECT_EQ(one.records, two.records);
      EXPECT_EQ(one.data_type, two.data_type);
      EXPECT_EQ(one.record_size, two.record_size);
      EXPECT_EQ(one.entry_address, two.entry_address);
    }
  }
}

// An extended linear address record wherever the upper 16 bits change, none for 0000, no
// data record across a 64 KiB boundary, the entry address in a start linear address record.
TEST_F(ExportTest, IntelHexKeepsEachRecordInside64KiB) {
  const std::string a = test::StepBytes(40, 4);
  const std::string flash =
      Flash({{'0', 0, "HDR"}, {'3', 0xFFF0, a}, {'3', 0x00030000, "\x01"}, {'7', 0x08000131, ""}});
  const ExportResult result = Export(flash, ImageFormat::kIhex);
  EXPECT_EQ(result.records, 3u);
  EXPECT_EQ(Out(), Ihex(0x00, 0xFFF0, a.substr(0, 16)) + Ihex(0x04, 0, test::Bytes({0x00, 0x01})) + Ihex(0x00, 0x0000, a.substr(16, 24)) +
                       Ihex(0x04, 0, test::Bytes({0x00, 0x03})) + Ihex(0x00, 0x0000, "\x01") +
                       Ihex(0x05, 0, test::Bytes({0x08, 0x00, 0x01, 0x31})) +
                       Ihex(0x01, 0, ""));
}

TEST_F(ExportTest, RangeAndFill) {
  const std::string flash = Flash({{'0', 0, "HDR"}, {'3', 0x1000, "\x01\x02\x03\x04"}, {'3', 0x1010, "\x05\x06"}});
  ExportOptions options;
  options.range = AddressRange::FirstLast(0x0FFE, 0x1011);
  options.fill = 0x00;
  ExportResult result = Export(flash, ImageFormat::kBinary, options);
  EXPECT_EQ(result.image_bytes, 6u);
  EXPECT_EQ(Out(), std::string(2, '\0') + "\x01\x02\x03\x04" + std::string(12, '\0') + "\x05\x06");
  options.range = AddressRange::FirstLast(0x1002, 0x1010);
  result = Export(flash, ImageFormat::kSrec, options);
  EXPECT_EQ(result.span, AddressRange::FirstLast(0x1002, 0x1010));
  EXPECT_EQ(Out(), Lines({test::Record('0', 0, "HDR"), test::Record('1', 0x1002, "\x03\x04"),
                          test::Record('1', 0x1010, "\x05"), test::Record('5', 2, ""), test::Record('9', 0, "")}));
  // Nothing of the image there: a binary of fill alone, records of none.
  options.range = AddressRange::FirstLast(0x2000, 0x2003);
  result = Export(flash, ImageFormat::kBinary, options);
  EXPECT_EQ(Out(), std::string(4, '\0'));
  result = Export(flash, ImageFormat::kIhex, options);
  EXPECT_EQ(Out(), Ihex(0x01, 0, ""));
}

TEST_F(ExportTest, Refusals) {
  // Bytes past FFFFFFFF, where no format's address reaches, unless the range leaves them out.
  const std::string over = Flash({{'0', 0, "HDR"}, {'3', 0x10, "\x01"}, {'3', 0xFFFFFFF0, test::StepBytes(32, 5)}});
  EXPECT_THROW(Export(over, ImageFormat::kSrec), FileError);
  ExportOptions options;
  options.range = AddressRange::FirstLast(0, 0xFFFF);
  EXPECT_EQ(Export(over, ImageFormat::kSrec, options).image_bytes, 1u);
  // A raw binary of more than 256 MiB of fill, unasked.
  const std::string far = Flash({{'0', 0, "HDR"}, {'3', 0, "\x01"}, {'3', 0x10000002, "\x02"}});
  std::filesystem::remove(test::FsPath(Path("out")));
  try {
    Export(far, ImageFormat::kBinary);
    FAIL() << "a 256 MiB binary was written";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("--range"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(test::Exists(Path("out")));
  EXPECT_EQ(Export(far, ImageFormat::kSrec).records, 2u);
  // Records longer than the format holds.
  options = {};
  options.record_size = 251;
  EXPECT_THROW(Export(far, ImageFormat::kSrec, options), FileError);  // S3: at most 250
  EXPECT_EQ(Export(far, ImageFormat::kIhex, options).records, 2u);
}

// --strict stops before anything is written; the header goes to a file of its own.
TEST_F(ExportTest, StrictAndHeader) {
  const std::string open = Flash({{'0', 0, "HDR"}, {'3', 0x10, "\x01"}}, false);
  ExportOptions options;
  options.strict = true;
  options.header_path = Path("header.bin");
  const ExportResult stopped = Export(open, ImageFormat::kSrec, options);
  EXPECT_FALSE(stopped.written);
  EXPECT_FALSE(Warnings(stopped.summary).empty());
  EXPECT_FALSE(test::Exists(Path("out")));
  EXPECT_FALSE(test::Exists(Path("header.bin")));
  options.strict = false;
  EXPECT_TRUE(Export(open, ImageFormat::kSrec, options).written);
  EXPECT_EQ(test::ReadFile(Path("header.bin")), test::Header());
}

}  // namespace
}  // namespace vexmora
