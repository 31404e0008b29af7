#include "conversion/jobs/import.h"

#include <gtest/gtest.h>

#include "conversion/base/error.h"
#include "conversion/format/records.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::Lines;

// An Intel HEX record line.
std::string Ihex(std::uint8_t type, std::uint16_t offset, const std::string& data) {
  return test::IhexRecord(type, offset, data);
}

class ImportTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    test::WriteFile(Path("header.bin"), test::Header());
  }
  ImportInput Input(const std::string& name, const std::string& text, ImageFormat format = ImageFormat::kSrec,
                    std::uint32_t address = 0) {
    test::WriteFile(Path(name), text);
    return {Path(name), format, address};
  }
  ImportResult Import(const std::vector<ImportInput>& inputs, ImportOptions options = {}) {
    options.output_path = Path("out.shx");
    if (options.like_path.empty()) options.header_path = Path("header.bin");
    return ImportImages(inputs, nullptr, options);
  }
  std::string Out() { return test::ReadFile(Path("out.shx")); }
  // The message a refused import fails with; the output left as it was.
  std::string Refusal(const std::vector<ImportInput>& inputs, ImportOptions options = {}) {
    const bool existed = test::Exists(Path("out.shx"));
    const std::string before = existed ? Out() : "";
    try {
      Import(inputs, options);
    } catch (const FileError& error) {
      EXPECT_EQ(test::Exists(Path("out.shx")), existed);
      if (existed) {
        EXPECT_EQ(Out(), before);
      }
      return error.what();
    }
    ADD_FAILURE() << "imported";
    return {};
  }
};

// Records in any order, of any size: one group per stretch of following addresses, in
// address order, written exactly as the assemble job writes them.
TEST_F(ImportTest, WritesTheFlashFileAsAssembleWrites) {
  const std::string a = test::StepBytes(150, 1);
  const std::string b = test::StepBytes(70, 2);
  const ImportInput input = Input("in.srec", Lines({test::Record('0', 0, "x"), test::Record('3', 0x08000000 + 100, a.substr(100)),
                                                    test::Record('2', 0x4000, b), test::Record('3', 0x08000000, a.substr(0, 100)),
                                                    test::Record('5', 3, ""), test::Record('7', 0, "")}));
  const ImportResult result = Import({input});
  EXPECT_EQ(result.groups, (std::vector<AddressRange>{AddressRange::Sized(0x4000, 70), AddressRange::Sized(0x08000000, 150)}));
  EXPECT_EQ(result.runs, 3u);
  EXPECT_EQ(Out(), test::FlashFile({{0x4000, b}, {0x08000000, a}}));
  // Cut again where a group is to start; with a flash file to be like, in its order.
  ImportOptions options;
  options.group_starts = {0x08000040};
  Import({input}, options);
  EXPECT_EQ(Out(), test::FlashFile({{0x4000, b}, {0x08000000, a.substr(0, 64)}, {0x08000040, a.substr(64)}}));
  test::WriteFile(Path("like.shx"), test::FlashFile({{0x08000000, "\x01"}, {0x4000, "\x02"}}, "\r\n", 64, test::Header(7)));
  options = {};
  options.like_path = Path("like.shx");
  Import({input}, options);
  EXPECT_EQ(Out(), test::FlashFile({{0x08000000, a}, {0x4000, b}}, "\r\n", 64, test::Header(7)));
}

// Records that ascend are written as they are read, the others read again by address:
// the same flash file either way, groups cut after gaps and where asked, inside a record too.
TEST_F(ImportTest, AscendingOrNotTheSameFile) {
  const std::string a = test::StepBytes(200, 5);
  const std::vector<std::string> records = {
      test::Record('3', 0x1000, a.substr(0, 50)), test::Record('3', 0x1032, a.substr(50, 50)),
      test::Record('3', 0x1064, a.substr(100, 100)), test::Record('3', 0x2000, a.substr(0, 10))};
  std::vector<std::string> shuffled = {records[2], records[0], records[3], records[1]};
  ImportOptions cut;
  cut.group_starts = {0x1040, 0x1064, 0x2000};
  test::WriteFile(Path("like.shx"), test::FlashFile({{0x1000, "\x01"}, {0x1080, "\x02"}}));
  ImportOptions like;
  like.like_path = Path("like.shx");
  const struct {
    ImportOptions options;
    std::vector<test::Group> groups;
  } cases[] = {
      {{}, {{0x1000, a}, {0x2000, a.substr(0, 10)}}},
      {cut, {{0x1000, a.substr(0, 0x40)}, {0x1040, a.substr(0x40, 0x24)}, {0x1064, a.substr(0x64)}, {0x2000, a.substr(0, 10)}}},
      {like, {{0x1000, a.substr(0, 0x80)}, {0x1080, a.substr(0x80)}, {0x2000, a.substr(0, 10)}}},
  };
  for (const auto& c : cases) {
    for (const auto& lines : {records, shuffled}) {
      SCOPED_TRACE(lines.front());
      Import({Input("in.srec", Lines(lines))}, c.options);
      EXPECT_EQ(Out(), test::FlashFile(c.groups));
    }
  }
}

// Intel HEX bases and raw binaries at their addresses, runs read again out of file order.
TEST_F(ImportTest, InputsOfEveryFormatTogether) {
  const std::string a = test::StepBytes(40, 3);
  const std::string hex = Lines({Ihex(0x04, 0, test::Bytes({0x00, 0x02})), Ihex(0x00, 0x0020, a.substr(20)),
                                 Ihex(0x02, 0, test::Bytes({0x10, 0x00})), Ihex(0x00, 0x0010, "\x07"),
                                 Ihex(0x04, 0, test::Bytes({0x00, 0x02})), Ihex(0x00, 0x000C, a.substr(0, 20)),
                                 Ihex(0x01, 0, "")});
  const ImportResult result = Import({Input("in.hex", hex, ImageFormat::kIhex),
                                      Input("in.bin", "\xA1\xA2", ImageFormat::kBinary, 0x00020034)});
  EXPECT_EQ(result.records, 4u);
  EXPECT_EQ(Out(), test::FlashFile({{0x00010010, "\x07"}, {0x0002000C, a + "\xA1\xA2"}}));
}

// Records in no order at all, across 64 KiB pages, each a run of its own: every one read
// again where it is, in a small buffer so the reading moves both ways past its window.
TEST_F(ImportTest, RecordsInNoOrder) {
  const std::string a = test::StepBytes(16 * 600, 6);
  std::vector<std::size_t> order(600);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i * 7 % 600;  // 7 and 600 share no factor
  std::string hex;
  for (const std::size_t i : order) {
    const std::uint32_t address = 0x0001F000 + static_cast<std::uint32_t>(16 * i);
    hex += Ihex(0x04, 0, test::Bytes({0x00, static_cast<int>(address >> 16)})) + "\n";
    hex += Ihex(0x00, static_cast<std::uint16_t>(address), a.substr(16 * i, 16)) + "\n";
  }
  hex += Ihex(0x01, 0, "") + "\n";
  ImportOptions options;
  options.buffer_size = 4096;
  const ImportResult result = Import({Input("in.hex", hex, ImageFormat::kIhex)}, options);
  EXPECT_EQ(result.runs, 600u);
  EXPECT_EQ(Out(), test::FlashFile({{0x0001F000, a}}));
}

// One address written twice: the same bytes are fine, other bytes are refused with both
// records named, within one input or across two.
TEST_F(ImportTest, ConflictsNameBothPlaces) {
  const std::string a = test::StepBytes(32, 4);
  std::string other = a.substr(8, 8);
  other[5] = '\x55';
  const ImportInput twice = Input("twice.srec", Lines({test::Record('3', 0x100, a), test::Record('3', 0x108, a.substr(8, 8))}));
  Import({twice});
  EXPECT_EQ(Out(), test::FlashFile({{0x100, a}}));
  const ImportInput clash = Input("clash.srec", Lines({test::Record('3', 0x100, a), test::Record('3', 0x108, other)}));
  EXPECT_EQ(Refusal({clash}), "'" + Path("clash.srec") + "' line 1 and '" + Path("clash.srec") +
                                  "' line 2 both write 0000010D, with other bytes (" + HexBytes(a.substr(13, 1)) +
                                  " and 55)");
  const ImportInput bin = Input("other.bin", other, ImageFormat::kBinary, 0x108);
  EXPECT_EQ(Refusal({twice, bin}), "'" + Path("twice.srec") + "' line 1 and '" + Path("other.bin") +
                                       "' (its byte 5) both write 0000010D, with other bytes (" +
                                       HexBytes(a.substr(13, 1)) + " and 55)");
}

TEST_F(ImportTest, Refusals) {
  const ImportInput input = Input("in.srec", Lines({test::Record('1', 0x10, "\x01")}));
  test::WriteFile(Path("short.bin"), test::Header().substr(1));
  ImportOptions options;
  options.header_path = Path("short.bin");
  options.output_path = Path("out.shx");
  EXPECT_THROW(ImportImages({input}, nullptr, options), FileError);
  EXPECT_FALSE(test::Exists(Path("out.shx")));
  EXPECT_NE(Refusal({Input("empty.srec", Lines({test::Record('0', 0, "x"), test::Record('9', 0, "")}))}).find("no data byte"),
            std::string::npos);
  EXPECT_NE(Refusal({input, Input("bad.srec", "S1040010FF00\n")}).find("line 1"), std::string::npos);
  // An entry address a flash file cannot carry is said; a termination record's 0 is none.
  const ImportResult entry = Import({Input("entry.srec", Lines({test::Record('1', 0x10, "\x01"), test::Record('9', 0x0131, "")}))});
  EXPECT_EQ(Warnings(entry), std::vector<std::string>{"'" + Path("entry.srec") +
                                                      "' names the entry address 00000131, which a flash file does not carry: the output has none"});
  EXPECT_TRUE(Warnings(Import({Input("zero.srec", Lines({test::Record('1', 0x10, "\x01"), test::Record('9', 0, "")}))})).empty());
}

}  // namespace
}  // namespace vexmora
