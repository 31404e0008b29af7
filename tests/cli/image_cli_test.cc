// vexmora-cli export and import run as a user would: what the general S-record tools read of
// what export writes and what import makes of theirs, round trips through every format, and
// what both refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "conversion/base/wording.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vexmora::image_test {
namespace {

using test::Group;
using test::StepBytes;

// Address to byte: what the flash holds after every data record is written, in file order.
using Image = std::map<std::uint64_t, std::uint8_t>;

// A line of a fixture: S1, S2 and S3 records are data; '0' opens a group; S7, S8 and S9
// records carry `address`: right before a group start one ends a group, else it is an entry record.
struct Line {
  char type;
  std::uint32_t address = 0;
  std::string data = {};
};

struct Fixture {
  std::string name;
  std::string flash;
  Image image;                                 // the plain model, a later record winning
  std::optional<std::uint32_t> entry;          // of the file's last group end record, where not 0
  bool assembled_keeps_image = true;           // split + assemble keeps every byte where it was
  bool assembled_groups_apart = true;          // the assembled form's groups do not overlap
};

// A test's name says which fixture it runs, not its bytes.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

void Put(Image& image, std::uint64_t address, const std::string& data) {
  for (std::size_t i = 0; i < data.size(); ++i) image[address + i] = static_cast<std::uint8_t>(data[i]);
}

Fixture FromLines(std::string name, const std::vector<Line>& lines) {
  Fixture fixture{std::move(name), {}, {}, {}};
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const std::string record = line.type == '0' ? test::kGroupStart : test::Record(line.type, line.address, line.data);
    text += record + "\r\n";
    if (line.type >= '1' && line.type <= '3') Put(fixture.image, line.address, line.data);
    const bool ends_group = i + 1 < lines.size() && lines[i + 1].type == '0';
    if (line.type >= '7' && !ends_group) fixture.entry = line.address;
  }
  fixture.flash = test::Closed(text);
  return fixture;
}

Fixture FromGroups(std::string name, const std::vector<Group>& groups, const std::string& eol = "\r\n",
                   std::size_t record_size = 64) {
  Fixture fixture{std::move(name), test::FlashFile(groups, eol, record_size), {}, {}};
  for (const Group& group : groups) Put(fixture.image, group.address, group.data);
  return fixture;
}

// The image's bytes from `first` to `last`, `fill` where it has none.
std::string Binary(const Image& image, std::uint64_t first, std::uint64_t last, char fill) {
  std::string bytes(static_cast<std::size_t>(last - first + 1), fill);
  for (auto at = image.lower_bound(first); at != image.end() && at->first <= last; ++at) {
    bytes[static_cast<std::size_t>(at->first - first)] = static_cast<char>(at->second);
  }
  return bytes;
}

// Stretches of following addresses, as first and last.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Stretches(const Image& image) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
  for (const auto& [address, byte] : image) {
    if (!stretches.empty() && stretches.back().second + 1 == address) {
      stretches.back().second = address;
    } else {
      stretches.emplace_back(address, address);
    }
  }
  return stretches;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The bytes of a hex text, or nothing where it is none.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    std::uint32_t value = 0;
    if (!ParseHexDigits(std::string_view(hex).substr(i, 2), value)) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::uint64_t BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < from + size; ++i) value = value << 8 | bytes[i];
  return value;
}

// What a reading of an exported image found; a line at fault is a test failure.
struct ReadBack {
  Image image;
  std::optional<std::uint32_t> entry;
};

void Place(ReadBack& back, std::uint64_t address, const std::vector<std::uint8_t>& bytes, std::size_t from,
           std::size_t size, std::size_t line) {
  for (std::size_t i = 0; i < size; ++i) {
    EXPECT_TRUE(back.image.emplace(address + i, bytes[from + i]).second) << "line " << line << " writes again";
  }
}

// An S-record text as export writes it: S0 first, data records of one type, the count, the
// termination record of that type's width last, every checksum right.
ReadBack ReadSrec(const std::string& text) {
  ReadBack back;
  const std::vector<std::string> lines = TextLines(text);
  char data_type = 0;
  std::uint64_t records = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE(lines[n]);
    const std::string& line = lines[n];
    const auto bytes = line.size() >= 4 && line[0] == 'S' ? HexBytes(line.substr(2)) : std::nullopt;
    if (!bytes || bytes->size() != static_cast<std::size_t>((*bytes)[0]) + 1) {
      ADD_FAILURE() << "no S-record";
      continue;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes->size(); ++i) sum += (*bytes)[i];
    EXPECT_EQ(bytes->back(), static_cast<std::uint8_t>(~sum)) << "checksum";
    const char type = line[1];
    const std::size_t width = type == '2' || type == '6' || type == '8' ? 3 : type == '3' || type == '7' ? 4 : 2;
    const std::uint64_t address = BigEndian(*bytes, 1, width);
    if (n == 0) {
      EXPECT_EQ(type, '0');
    } else if (type >= '1' && type <= '3') {
      if (data_type == 0) data_type = type;
      EXPECT_EQ(type, data_type) << "data records of one type";
      Place(back, address, *bytes, 1 + width, bytes->size() - width - 2, n + 1);
      ++records;
    } else if (type == '5' || type == '6') {
      EXPECT_EQ(address, records) << "count record";
    } else if (n + 1 == lines.size()) {
      EXPECT_EQ(type, data_type == 0 ? '9' : static_cast<char>('0' + 10 - (data_type - '0'))) << "termination";
      if (address != 0) back.entry = static_cast<std::uint32_t>(address);
    } else {
      ADD_FAILURE() << "unexpected record";
    }
  }
  return back;
}

// An Intel HEX text as export writes it: no record across a 64 KiB boundary, 01 last.
ReadBack ReadIhex(const std::string& text) {
  ReadBack back;
  const std::vector<std::string> lines = TextLines(text);
  std::uint64_t upper = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE(lines[n]);
    const std::string& line = lines[n];
    const auto bytes = !line.empty() && line[0] == ':' ? HexBytes(line.substr(1)) : std::nullopt;
    if (!bytes || bytes->size() < 5 || bytes->size() != static_cast<std::size_t>((*bytes)[0]) + 5) {
      ADD_FAILURE() << "no Intel HEX record";
      continue;
    }
    unsigned sum = 0;
    for (std::uint8_t byte : *bytes) sum += byte;
    EXPECT_EQ(sum & 0xFF, 0u) << "checksum";
    const std::size_t count = (*bytes)[0];
    const std::uint64_t offset = BigEndian(*bytes, 1, 2);
    switch ((*bytes)[3]) {
      case 0x00:
        EXPECT_LE(offset + count, 0x10000u) << "a record across a 64 KiB boundary";
        Place(back, (upper << 16) + offset, *bytes, 4, count, n + 1);
        break;
      case 0x01:
        EXPECT_EQ(n + 1, lines.size()) << "end-of-file record before the end";
        break;
      case 0x04:
        upper = BigEndian(*bytes, 4, 2);
        break;
      case 0x05:
        back.entry = static_cast<std::uint32_t>(BigEndian(*bytes, 4, 4));
        break;
      default:
        ADD_FAILURE() << "unexpected record";
    }
  }
  EXPECT_TRUE(!lines.empty() && lines.back() == ":00000001FF");
  return back;
}

// The path of `name` on PATH, or empty (always on Windows, where the tests run under wine).
std::string Program(const std::string& name) {
#ifdef _WIN32
  (void)name;
  return {};
#else
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
#endif
}

class ImageCliTest : public test::CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    test::WriteFile(Path("hdr.bin"), test::Header());
  }

  // Runs `args`, which must succeed.
  Outcome Ok(const std::vector<std::string>& args) {
    const Outcome r = Run(args);
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    EXPECT_EQ(r.code, 0) << line << "\n" << r.err;
    return r;
  }

  // A general tool, which must succeed.
  void Tool(const std::string& program, const std::vector<std::string>& args) {
    const Outcome r = test::RunIn(test::Utf8(dir_), program, args);
    EXPECT_EQ(r.code, 0) << program << "\n" << r.err;
  }

  // What a split of `flash` writes, read back as address to byte.
  Image SplitImage(const std::string& flash) {
    const std::string stem = std::filesystem::path(flash).stem().string();
    const std::string folder = "split_" + stem;
    Ok({"split", "-q", flash, "-o", folder});
    Image image;
    std::string part;
    for (const std::string& line : TextLines(test::ReadFile(Path(folder + "/" + stem + ".lst")))) {
      if (line.rfind("File: ", 0) == 0) part = test::ReadFile(Path(folder + "/" + stem + line.substr(6) + ".bin"));
      std::uint32_t address = 0;
      if (line.rfind("Addr: ", 0) != 0 || !ParseHexDigits(line.substr(6), address)) continue;
      for (std::size_t i = 0; i < part.size(); ++i) {
        const bool first = image.emplace(address + i, static_cast<std::uint8_t>(part[i])).second;
        EXPECT_TRUE(first) << flash << ": parts overlap";
      }
    }
    return image;
  }

  // The assembled form of `flash`: split, then assembled again.
  std::string Assembled(const std::string& flash) {
    const std::string stem = std::filesystem::path(flash).stem().string();
    Ok({"split", "-q", flash, "-o", "asm_" + stem});
    Ok({"assemble", "-q", "asm_" + stem + "/" + stem + ".lst", "-o", "asm_" + stem + ".shx"});
    return test::ReadFile(Path("asm_" + stem + ".shx"));
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// What srec_cat and objcopy read of each export is the model's image; what they write of a
// raw binary, import turns into the flash file assemble writes for those bytes.
TEST_F(ImageCliTest, AgainstTheGeneralTools) {
  const std::string srec_cat = Program("srec_cat");
  const std::string objcopy = Program("objcopy");
  if (srec_cat.empty() || objcopy.empty()) GTEST_SKIP() << "srec_cat or objcopy is not on PATH";

  // Gaps, S1 and S2 records among S3, a record over earlier bytes, one across 64 KiB, a
  // group below those before it.
  const Fixture fixture = FromLines(
      "tools", {{'0'}, {'3', 0xF000, StepBytes(64, 1)}, {'3', 0xF040, StepBytes(64, 2)},
                {'3', 0xF100, StepBytes(40, 3)}, {'1', 0xF200, StepBytes(16, 4)}, {'1', 0xF010, StepBytes(4, 5)},
                {'7'}, {'0'},
                {'2', 0xFFF0, StepBytes(48, 6)}, {'2', 0x10100, StepBytes(20, 7)}, {'7'}, {'0'},
                {'3', 0xF800, StepBytes(100, 8)}});
  test::WriteFile(Path("fw.shx"), fixture.flash);
  const std::uint64_t first = fixture.image.begin()->first;
  const std::uint64_t last = fixture.image.rbegin()->first;
  ASSERT_EQ(first, 0xF000u);
  const std::string zero_filled = Binary(fixture.image, first, last, '\0');

  const struct {
    std::string out;
    std::vector<std::string> options;
    const char* srec_cat_format;  // nullptr: no records to read
    const char* objcopy_format;
    ReadBack (*read)(const std::string&);
  } exports[] = {
      {"a.srec", {}, "-motorola", "srec", ReadSrec},
      {"b.srec", {"--record-size", "7"}, "-motorola", "srec", ReadSrec},
      {"a.hex", {}, "-intel", "ihex", ReadIhex},
      {"b.hex", {"--record-size", "255"}, "-intel", "ihex", ReadIhex},
      {"zero.bin", {"--fill", "00"}, nullptr, nullptr, nullptr},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.out);
    std::vector<std::string> args = {"export", "-q", "fw.shx", "-o", e.out};
    args.insert(args.end(), e.options.begin(), e.options.end());
    Ok(args);
    if (e.srec_cat_format == nullptr) {
      EXPECT_EQ(test::ReadFile(Path(e.out)), zero_filled);
      continue;
    }
    // The tools read more than export may write (a record across 64 KiB): the form checked too.
    EXPECT_EQ(e.read(test::ReadFile(Path(e.out))).image, fixture.image);
    // srec_cat puts each byte at its address in the file; objcopy from the lowest; both fill with 0.
    Tool(srec_cat, {e.out, e.srec_cat_format, "-offset", "-0xF000", "-o", "srec_cat.bin", "-binary"});
    EXPECT_EQ(test::ReadFile(Path("srec_cat.bin")), zero_filled);
    Tool(objcopy, {"-I", e.objcopy_format, "-O", "binary", e.out, "objcopy.bin"});
    EXPECT_EQ(test::ReadFile(Path("objcopy.bin")), zero_filled);
  }
  Ok({"export", "-q", "fw.shx", "-o", "ff.bin"});
  EXPECT_EQ(test::ReadFile(Path("ff.bin")), Binary(fixture.image, first, last, '\xFF'));

  // The other way: the tools write records of raw binaries, import makes a flash file of them.
  const std::string low = StepBytes(300, 9);
  const std::string high = StepBytes(70, 10);
  test::WriteFile(Path("low.bin"), low);
  test::WriteFile(Path("high.bin"), high);
  Tool(objcopy, {"-I", "binary", "-O", "srec", "--change-addresses", "0x12340", "low.bin", "low.srec"});
  Tool(srec_cat, {"high.bin", "-binary", "-offset", "0x20000", "-o", "high.hex", "-intel"});
  Ok({"import", "-q", "high.hex", "low.srec", "--header", "hdr.bin", "-o", "in.shx"});
  const Outcome verified = Run({"verify", "in.shx"});
  EXPECT_EQ(verified.code, 0);
  EXPECT_EQ(verified.out, "OK\n");
  Image expected;
  Put(expected, 0x12340, low);
  Put(expected, 0x20000, high);
  EXPECT_EQ(SplitImage("in.shx"), expected);
  EXPECT_EQ(test::ReadFile(Path("in.shx")), test::FlashFile({{0x12340, low}, {0x20000, high}}));
}

class ImageRoundTrip : public ImageCliTest, public ::testing::WithParamInterface<Fixture> {};

const std::vector<Group> kTwoGroups = {{0x00100000, StepBytes(200, 1)}, {0x00200000, StepBytes(64, 2)}};
const std::vector<Group> kThreeGroups = {
    {0x00100000, StepBytes(200, 1)}, {0x00200000, StepBytes(64, 2)}, {0x00300000, StepBytes(1, 3)}};

std::vector<Fixture> RoundTripFixtures() {
  std::vector<Fixture> fixtures = {
      FromGroups("TwoGroups", kTwoGroups),
      FromGroups("ThreeGroupsLfShortRecords", kThreeGroups, "\n", 16),
      FromGroups("GroupsDescending", {{0x3000, StepBytes(100, 4)}, {0x1000, StepBytes(64, 5)}}),
      // One stretch of addresses, two groups: import --like must cut it where the file does.
      FromGroups("GroupsAdjacent", {{0x1000, StepBytes(64, 6)}, {0x1040, StepBytes(30, 7)}}),
      FromGroups("Across64KiB", {{0xFFF0, StepBytes(100, 8)}}),
      FromLines("EntryRecord",
                {{'0'}, {'3', 0x1000, StepBytes(64, 9)}, {'7'}, {'0'}, {'3', 0x3000, StepBytes(10, 10)},
                 {'7', 0x1234}}),
      FromLines("RecordsOutOfOrder", {{'0'}, {'3', 0x1040, StepBytes(64, 11)}, {'3', 0x1000, StepBytes(64, 12)}}),
      FromLines("RecordOverEarlierBytes", {{'0'}, {'3', 0x1000, StepBytes(64, 13)}, {'3', 0x1010, StepBytes(8, 14)}}),
      FromGroups("PartsOverlapping", {{0x1000, StepBytes(64, 15)}, {0x1020, StepBytes(64, 16)}}),
      FromLines("S1AndS2Data",
                {{'0'}, {'3', 0x1000, StepBytes(32, 17)}, {'1', 0x2000, StepBytes(8, 18)},
                 {'2', 0x123456, StepBytes(20, 19)}}),
  };
  // Where the split warns, its parts hold bytes elsewhere than the records put them.
  for (Fixture& fixture : fixtures) {
    if (fixture.name == "RecordsOutOfOrder" || fixture.name == "RecordOverEarlierBytes" ||
        fixture.name == "PartsOverlapping" || fixture.name == "S1AndS2Data") {
      fixture.assembled_keeps_image = false;
    }
    if (fixture.name == "PartsOverlapping") fixture.assembled_groups_apart = false;
  }
  return fixtures;
}

// export to each format then import --like gives the assembled form where that keeps the
// image, and the model's image always; every format gives the same flash file.
TEST_P(ImageRoundTrip, ExportThenImport) {
  const Fixture& fixture = GetParam();
  test::WriteFile(Path("fw.shx"), fixture.flash);
  const std::string assembled = Assembled("fw.shx");
  const struct {
    const char* format;
    ReadBack (*read)(const std::string&);
  } formats[] = {{"srec", ReadSrec}, {"hex", ReadIhex}};
  std::string imported_srec;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    const std::string out = std::string("fw.") + f.format;
    const std::string in = std::string("in_") + f.format + ".shx";
    Ok({"export", "-q", "fw.shx", "-o", out});
    const ReadBack exported = f.read(test::ReadFile(Path(out)));
    EXPECT_EQ(exported.image, fixture.image);
    EXPECT_EQ(exported.entry, fixture.entry);
    Ok({"import", "-q", out, "--like", "fw.shx", "-o", in});
    const std::string imported = test::ReadFile(Path(in));
    if (fixture.assembled_keeps_image) {
      EXPECT_EQ(imported, assembled);
    }
    EXPECT_EQ(SplitImage(in), fixture.image);
    // And back: the flash file import wrote exports as the model's image.
    const std::string again = std::string("again.") + f.format;
    Ok({"export", "-q", in, "-o", again});
    EXPECT_EQ(f.read(test::ReadFile(Path(again))).image, fixture.image);
    if (imported_srec.empty()) {
      imported_srec = imported;
    } else {
      EXPECT_EQ(imported, imported_srec) << "Intel HEX and S-record give other flash files";
    }
  }
  // Raw binaries, one per stretch of following addresses, each at its first.
  std::vector<std::string> import = {"import", "-q"};
  for (const auto& [first, last] : Stretches(fixture.image)) {
    const std::string bin = "s" + HexDigits(first, 8) + ".bin";
    Ok({"export", "-q", "fw.shx", "-o", bin, "--range", HexDigits(first, 8) + "-" + HexDigits(last, 8)});
    EXPECT_EQ(test::ReadFile(Path(bin)), Binary(fixture.image, first, last, '\xFF'));
    import.push_back(bin + "@" + HexDigits(first, 8));
  }
  import.insert(import.end(), {"--like", "fw.shx", "-o", "in_bin.shx"});
  Ok(import);
  EXPECT_EQ(test::ReadFile(Path("in_bin.shx")), imported_srec) << "raw binaries and S-record give other flash files";

  // A file as assemble writes it comes back as itself.
  if (fixture.assembled_groups_apart) {
    Ok({"export", "-q", "asm_fw.shx", "-o", "asm.srec"});
    Ok({"import", "-q", "asm.srec", "--like", "asm_fw.shx", "-o", "asm_again.shx"});
    EXPECT_EQ(test::ReadFile(Path("asm_again.shx")), assembled);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImageRoundTrip, ::testing::ValuesIn(RoundTripFixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return info.param.name; });

// Records written twice with the same bytes are one image; what --range leaves out is not refused.
TEST_F(ImageCliTest, WhatIsNotRefused) {
  const std::string c1 = test::Record('1', 0x100, "\x01\x02\x03\x04") + "\n" + test::Record('9', 0, "") + "\n";
  test::WriteFile(Path("c1.srec"), c1);
  test::WriteFile(Path("same.srec"), test::Record('1', 0x102, "\x03\x04") + "\n" + test::Record('9', 0, "") + "\n");
  test::WriteFile(Path("same.bin"), "\x02\x03");
  Ok({"import", "-q", "c1.srec", "same.srec", "same.bin@101", "c1.srec", "--header", "hdr.bin", "-o", "same.shx"});
  EXPECT_EQ(test::ReadFile(Path("same.shx")), test::FlashFile({{0x100, "\x01\x02\x03\x04"}}));

  test::WriteFile(Path("past.shx"), FromLines("", {{'0'}, {'3', 0xFFFFFFF0, StepBytes(32, 1)}}).flash);
  Ok({"export", "-q", "past.shx", "-o", "past.srec", "--range", "FFFFFF00-FFFFFFFF"});
  Image below;
  Put(below, 0xFFFFFFF0, StepBytes(16, 1));
  EXPECT_EQ(ReadSrec(test::ReadFile(Path("past.srec"))).image, below);

  test::WriteFile(Path("far.shx"), FromGroups("", {{0, "\x11\x11"}, {0x20000000, "\x22\x22"}}).flash);
  Ok({"export", "-q", "far.shx", "-o", "far.bin", "--range", "0-3", "--fill", "5A"});
  EXPECT_EQ(test::ReadFile(Path("far.bin")), "\x11\x11\x5A\x5A");
}

// A group start named twice, by --group-at and by the --like file, cuts once: no empty group.
TEST_F(ImageCliTest, GroupStartNamedTwice) {
  const std::vector<Group> groups = {{0x1000, StepBytes(64, 1)}, {0x1040, StepBytes(30, 2)}};
  test::WriteFile(Path("fw.shx"), test::FlashFile(groups));
  Ok({"export", "-q", "fw.shx", "-o", "fw.srec"});
  Ok({"import", "-q", "fw.srec", "--like", "fw.shx", "--group-at", "1040", "--group-at", "1040", "-o", "in.shx"});
  EXPECT_EQ(test::ReadFile(Path("in.shx")), test::FlashFile(groups));
}

// Each refusal exits as it says, with its message alone, and leaves no file behind.
TEST_F(ImageCliTest, RefusalsAndUsageErrors) {
  test::WriteFile(Path("fw.shx"), FromGroups("", {{0x1000, StepBytes(64, 1)}, {0x2000, StepBytes(16, 2)}}).flash);
  const std::string end = test::Record('9', 0, "") + "\n";
  test::WriteFile(Path("c1.srec"), test::Record('1', 0x100, "\x01\x02\x03\x04") + "\n" + end);
  test::WriteFile(Path("c2.srec"), test::Record('0', 0, "x") + "\n" + test::Record('1', 0x200, "\x09") + "\n" +
                                       test::Record('1', 0x102, "\x03\x05") + "\n" + test::Record('9', 0, "") + "\n");
  test::WriteFile(Path("c2.hex"), ":0101030005F6\n:00000001FF\n");
  test::WriteFile(Path("c2.bin"), "\x02\x03\x09");
  test::WriteFile(Path("past.shx"), FromLines("", {{'0'}, {'3', 0xFFFFFFF0, StepBytes(32, 1)}}).flash);
  test::WriteFile(Path("far.shx"), FromGroups("", {{0, "\x11\x11"}, {0x20000000, "\x22\x22"}}).flash);
  test::WriteFile(Path("warns.shx"), FromGroups("", {{0x1000, StepBytes(64, 3)}, {0x1020, StepBytes(64, 4)}}).flash);
  const std::vector<std::string> before = Names();
  const std::string export_usage = " (see 'vexmora-cli export --help')\n";
  const std::string import_usage = " (see 'vexmora-cli import --help')\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"import", "c1.srec", "c2.srec", "--header", "hdr.bin", "-o", "x.shx"}, 1,
       "vexmora-cli: c2.srec: 'c1.srec' line 1 and 'c2.srec' line 3 both write 00000103, with other bytes (04 and 05)\n"},
      {{"import", "c2.hex", "c1.srec", "--header", "hdr.bin", "-o", "x.shx"}, 1,
       "vexmora-cli: c2.hex: 'c1.srec' line 1 and 'c2.hex' line 1 both write 00000103, with other bytes (04 and 05)\n"},
      {{"import", "c1.srec", "c2.bin@101", "--like", "fw.shx", "-o", "x.shx"}, 1,
       "vexmora-cli: c2.bin: 'c1.srec' line 1 and 'c2.bin' (its byte 2) both write 00000103, with other bytes (04 and 09)\n"},
      {{"export", "past.shx", "-o", "x.srec"}, 1,
       "vexmora-cli: past.shx: the records write 16 bytes past FFFFFFFF, where no format's address reaches; "
       "--range can leave them out\n"},
      {{"export", "far.shx", "-o", "x.bin"}, 1,
       "vexmora-cli: far.shx: the image spans 00000000-20000001: as a raw binary that is 536,870,910 bytes of fill; "
       "give --range FIRST-LAST to write it all the same\n"},
      {{"export", "--strict", "warns.shx", "-o", "x.srec"}, 1,
       "vexmora-cli: warns.shx: warning: part 1 (00001000-0000103F) and part 2 (00001020-0000105F) overlap at "
       "00001020-0000103F: the later one is what the flash keeps\n"
       "vexmora-cli: warns.shx: stopped by --strict: nothing written\n"},
      {{"export", "fw.shx"}, 2, "vexmora-cli: export: missing -o OUT: where should the image go?" + export_usage},
      {{"import", "c1.srec", "--header", "hdr.bin"}, 2,
       "vexmora-cli: import: missing -o OUT.shx: where should the flash file go?" + import_usage},
      {{"import", "c1.srec", "-o", "x.shx"}, 2,
       "vexmora-cli: import: missing --header FILE or --like FLASHFILE: where does its header block come from?" +
           import_usage},
      {{"import", "c1.srec", "--header", "hdr.bin", "--like", "fw.shx", "-o", "x.shx"}, 2,
       "vexmora-cli: import: '--header' and '--like' exclude each other" + import_usage},
      {{"export", "fw.shx", "-o", "x.txt"}, 2,
       "vexmora-cli: export: no format given, and 'x.txt' has no extension that names one: add --format srec, ihex "
       "or bin" + export_usage},
      {{"import", "fw.shx", "--header", "hdr.bin", "-o", "x.shx"}, 2,
       "vexmora-cli: import: 'fw.shx' is a flash file, not an image: --like takes its header and groups, and export "
       "writes its image" + import_usage},
      {{"import", "fw.txt", "--header", "hdr.bin", "-o", "x.shx"}, 2,
       "vexmora-cli: import: 'fw.txt' has no extension that names its format: add --format srec or ihex, or give a "
       "raw binary as FILE@ADDR" + import_usage},
      {{"import", "c2.bin", "--header", "hdr.bin", "-o", "x.shx"}, 2,
       "vexmora-cli: import: a raw binary needs its load address: c2.bin@ADDR" + import_usage},
      {{"import", "c2.bin@zz", "--header", "hdr.bin", "-o", "x.shx"}, 2,
       "vexmora-cli: import: 'zz' in 'c2.bin@zz' is no hex load address" + import_usage},
      {{"export", "--json", "fw.shx", "-o", "-", "--format", "srec"}, 2,
       "vexmora-cli: export: '--json' and '-o -' would both write to standard output" + export_usage},
      {{"import", "--json", "c1.srec", "--header", "hdr.bin", "-o", "-"}, 2,
       "vexmora-cli: import: '--json' and '-o -' would both write to standard output" + import_usage},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    ExpectFailure(c.args, c.code, c.err);
    EXPECT_EQ(Names(), before) << "a file was left";
  }
}

// -o - puts the image or the flash file on standard output and nothing else there; --json
// says what was written in fields of their own.
TEST_F(ImageCliTest, StandardOutputAndJson) {
  const Fixture fixture = FromLines(
      "", {{'0'}, {'3', 0x1000, StepBytes(40, 1)}, {'7'}, {'0'}, {'3', 0x3000, StepBytes(8, 2)}, {'9', 0x1000}});
  test::WriteFile(Path("fw.shx"), fixture.flash);
  for (const char* format : {"srec", "ihex", "bin"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("fw.") + format;
    Ok({"export", "-q", "fw.shx", "-o", out});
    const Outcome r = Ok({"export", "fw.shx", "-o", "-", "--format", format});
    EXPECT_EQ(r.out, test::ReadFile(Path(out)));
    EXPECT_EQ(r.err.rfind("standard output: ", 0), 0u) << r.err;
  }
  Outcome r = Ok({"export", "--json", "fw.shx", "-o", "fw.s37", "--record-size", "16"});
  EXPECT_EQ(r.err, "");
  {
    JsonParser parser(r.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << r.out;
    EXPECT_TRUE(doc["written"].boolean);
    EXPECT_EQ(doc["output"].text, "fw.s37");
    EXPECT_EQ(doc["format"].text, "srec");
    EXPECT_EQ(doc["first"].text, "00001000");
    EXPECT_EQ(doc["last"].text, "00003007");
    EXPECT_EQ(doc["image_bytes"].number, 48);
    EXPECT_EQ(doc["fill_bytes"].number, 0);
    EXPECT_EQ(doc["records"].number, 4);
    EXPECT_EQ(doc["record_type"].text, "S1");
    EXPECT_EQ(doc["record_size"].number, 16);
    EXPECT_EQ(doc["entry_address"].text, "00001000");
    EXPECT_EQ(doc["header"].type, Json::Type::kNull);
    EXPECT_TRUE(doc["warnings"].items.empty());
    EXPECT_EQ(doc["text"].text,
              "fw.s37: 4 S1 records of up to 16 bytes, 48 bytes in 00001000-00003007, entry address 00001000");
  }
  EXPECT_EQ(ReadSrec(test::ReadFile(Path("fw.s37"))).image, fixture.image);

  r = Ok({"export", "--json", "fw.shx", "-o", "fw.bin", "--header", "h.bin"});
  {
    JsonParser parser(r.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << r.out;
    EXPECT_EQ(doc["format"].text, "bin");
    EXPECT_EQ(doc["fill_bytes"].number, 0x3008 - 0x1000 - 48);
    EXPECT_EQ(doc["record_type"].type, Json::Type::kNull);
    EXPECT_EQ(doc["record_size"].type, Json::Type::kNull);
    EXPECT_EQ(doc["header"].text, "h.bin");
  }
  EXPECT_EQ(test::ReadFile(Path("h.bin")), test::Header());

  // Stopped by --strict: nothing written, and the fields of what would have been null.
  test::WriteFile(Path("warns.shx"), FromGroups("", {{0x1000, StepBytes(64, 3)}, {0x1020, StepBytes(64, 4)}}).flash);
  r = Run({"export", "--json", "--strict", "warns.shx", "-o", "warns.srec"});
  EXPECT_EQ(r.code, 1);
  {
    JsonParser parser(r.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << r.out;
    EXPECT_FALSE(doc["written"].boolean);
    EXPECT_EQ(doc["first"].type, Json::Type::kNull);
    EXPECT_EQ(doc["text"].type, Json::Type::kNull);
    EXPECT_EQ(doc["warnings"].items.size(), 1u);
    // The stop itself, as split's and assemble's documents say it.
    EXPECT_EQ(test::ExpectErrorMember(doc["error"], r.err), "strict");
  }
  EXPECT_FALSE(test::Exists(Path("warns.srec")));

  const std::string flash = test::FlashFile({{0x1000, StepBytes(40, 1)}, {0x3000, StepBytes(8, 2)}});
  r = Ok({"import", "fw.srec", "--header", "hdr.bin", "-o", "-"});
  EXPECT_EQ(r.out, flash);
  EXPECT_EQ(r.err,
            "standard output: 2 record groups, 48 bytes from 3 data records\n"
            "  1  00001000-00001027  40 bytes\n"
            "  2  00003000-00003007  8 bytes\n"
            "vexmora-cli: fw.srec: warning: names the entry address 00001000, which a flash file does not carry: the "
            "output has none\n");

  r = Ok({"import", "--json", "fw.srec", "--like", "fw.shx", "-o", "in.shx", "--group-at", "1010"});
  EXPECT_EQ(r.err, "vexmora-cli: fw.srec: warning: names the entry address 00001000, which a flash file does not "
                   "carry: the output has none\n");
  {
    JsonParser parser(r.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << r.out;
    EXPECT_EQ(doc["output"].text, "in.shx");
    EXPECT_EQ(doc["bytes"].number, 48);
    EXPECT_EQ(doc["records"].number, 3);
    EXPECT_EQ(doc["runs"].number, 2);
    ASSERT_EQ(doc["groups"].items.size(), 3u);
    const char* const groups[][3] = {{"00001000", "0000100F", "16"}, {"00001010", "00001027", "24"},
                                     {"00003000", "00003007", "8"}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(doc["groups"].items[i]["first"].text, groups[i][0]);
      EXPECT_EQ(doc["groups"].items[i]["last"].text, groups[i][1]);
      EXPECT_EQ(doc["groups"].items[i]["bytes"].number, std::stoi(groups[i][2]));
    }
    ASSERT_EQ(doc["warnings"].items.size(), 1u);
    EXPECT_EQ(doc["text"].text.rfind("in.shx: 3 record groups, 48 bytes from 3 data records\n", 0), 0u);
  }
  const std::string data = StepBytes(40, 1);
  EXPECT_EQ(test::ReadFile(Path("in.shx")),
            test::FlashFile({{0x1000, data.substr(0, 16)}, {0x1010, data.substr(16)}, {0x3000, StepBytes(8, 2)}}));
}

}  // namespace
}  // namespace vexmora::image_test
