// vexmora-cli patch run as a user would: what it prints, what it writes, how it exits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "conversion/base/address_range.h"
#include "conversion/base/wording.h"
#include "conversion/digest/algorithms.h"
#include "conversion/format/records.h"

namespace vexmora {
namespace {

using test::Group;

// 200 bytes from 0x00100000, so the last one is at 0x001000C7, and 64 bytes from 0x00200000. The
// tests edit copies of this and build the expected file from the copy.
const std::vector<Group> kTwoGroups = {{0x00100000, test::StepBytes(200, 1)}, {0x00200000, test::StepBytes(64, 2)}};

class PatchCliTest : public test::CliFolderTest {};

TEST_F(PatchCliTest, WhatItPrintsAndWrites) {
  const std::string flash = test::FlashFile(kTwoGroups);
  const std::string sum = flash.substr(flash.size() - 6, 4);
  test::WriteFile(Path("fw.shx"), flash);
  std::vector<Group> changed = kTwoGroups;
  changed[0].data.replace(0x40, 3, "\x01\x02\x03");
  const std::string range_bytes = test::Bytes({static_cast<unsigned char>(test::StepBytes(200, 1)[0x40]),
                                               static_cast<unsigned char>(test::StepBytes(200, 1)[0x41]),
                                               static_cast<unsigned char>(test::StepBytes(200, 1)[0x42])});
  std::string before;
  for (unsigned char c : range_bytes) before += HexDigits(c, 2);
  const std::string patched = test::FlashFile(changed);
  const std::string new_sum = patched.substr(patched.size() - 6, 4);

  Outcome r = Run({"patch", "fw.shx", "--at", "0x100040", "--bytes", "010203", "-o", "new.shx"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "patched 1 record (3 bytes in 1 range: 00100040-00100042); closing checksum record " + sum +
                       " -> " + new_sum + "\n");
  // The same file the assemble writes for the same bytes: one record and the closing one.
  EXPECT_EQ(test::ReadFile(Path("new.shx")), patched);

  r = Run({"patch", "--dry-run", "fw.shx", "--at", "100040", "--bytes", "010203"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "would patch 1 record (3 bytes in 1 range: 00100040-00100042); closing checksum record " + sum +
                       " -> " + new_sum + "\n  00100040-00100042: " + before + " -> 010203\n");

  test::WriteFile(Path("bytes.bin"), "\x01\x02\x03");
  r = Run({"patch", "fw.shx", "--at", "100040", "--file", "bytes.bin", "--in-place", "-q"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), patched);

  r = Run({"patch", "--json", "new.shx", "--at", "100040", "--bytes", "0102FF", "-o", "newer.shx"});
  EXPECT_EQ(r.code, 0);
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  ASSERT_FALSE(parser.failed()) << r.out;
  EXPECT_EQ(doc["output"].text, "newer.shx");
  EXPECT_EQ(doc["records"].number, 1);
  EXPECT_EQ(doc["bytes"].number, 1);
  ASSERT_EQ(doc["ranges"].items.size(), 1u);
  EXPECT_EQ(doc["ranges"].items[0]["first"].text, "00100042");
  EXPECT_EQ(doc["ranges"].items[0]["before"].text, "03");
  EXPECT_EQ(doc["ranges"].items[0]["after"].text, "FF");
  EXPECT_EQ(doc.members.count("crc"), 0u);  // asked for with --crc alone
  EXPECT_EQ(doc["closing_checksum_record"]["before"].text, new_sum);
  EXPECT_TRUE(doc["closing_checksum_record"]["rewritten"].boolean);
  std::vector<Group> newer = changed;
  newer[0].data[0x42] = '\xFF';
  const std::string newer_flash = test::FlashFile(newer);
  EXPECT_EQ(doc["closing_checksum_record"]["after"].text, newer_flash.substr(newer_flash.size() - 6, 4));
  EXPECT_EQ(test::ReadFile(Path("newer.shx")), newer_flash);
}

TEST_F(PatchCliTest, RefusalsAndUsageErrors) {
  const std::string flash = test::FlashFile(kTwoGroups);
  test::WriteFile(Path("fw.shx"), flash);
  const std::string usage = " (see 'vexmora-cli patch --help')\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"patch", "fw.shx", "--at", "1000C8", "--bytes", "00", "-o", "x.shx"}, 1,
       "vexmora-cli: fw.shx: 001000C8-001000C8 is not in the flash file: patch changes bytes, it adds none\n"},
      {{"patch", "fw.shx", "--part", "2", "--file", "fw.shx", "-o", "x.shx"}, 1,
       "vexmora-cli: fw.shx: part 2 holds 64 bytes, '--part 2 --file fw.shx' gives " + Grouped(flash.size()) +
           ": patch changes bytes, it adds or removes none\n"},
      {{"patch", "fw.shx", "--at", "100000", "--file", "none.bin", "-o", "x.shx"}, 1,
       "vexmora-cli: none.bin: File not found\n"},
      {{"patch", "fw.shx", "--at", "100000", "--bytes", "00"}, 2,
       "vexmora-cli: patch: missing -o OUT or --in-place (or --dry-run): where should the patched file go?" + usage},
      {{"patch", "fw.shx", "-o", "x.shx"}, 2,
       "vexmora-cli: patch: no change given (--at ADDR --bytes HEX, --at ADDR --file BIN, --part N --file BIN, "
       "--from LIST)" + usage},
      {{"patch", "fw.shx", "--at", "100000", "-o", "x.shx"}, 2,
       "vexmora-cli: patch: '--at 100000' needs --bytes or --file after it" + usage},
      {{"patch", "fw.shx", "--bytes", "00", "-o", "x.shx"}, 2,
       "vexmora-cli: patch: --bytes 00 needs --at ADDR before it" + usage},
      {{"patch", "fw.shx", "--at", "zz", "--bytes", "00", "-o", "x.shx"}, 2,
       "vexmora-cli: patch: option '--at' needs a hex address, not 'zz'" + usage},
      {{"patch", "fw.shx", "--at", "1", "--bytes", "0", "-o", "x.shx"}, 2,
       "vexmora-cli: patch: option '--bytes' needs pairs of hex digits, not '0'" + usage},
      {{"patch", "fw.shx", "--at", "1", "--bytes", "00", "-o", "x.shx", "--in-place"}, 2,
       "vexmora-cli: patch: '-o' and '--in-place' exclude each other" + usage},
      {{"patch", "fw.shx", "--part", "x", "--file", "a", "--dry-run"}, 2,
       "vexmora-cli: patch: option '--part' needs a number, not 'x'" + usage},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    ExpectFailure(c.args, c.code, c.err);
    EXPECT_FALSE(test::Exists(Path("x.shx")));
    EXPECT_EQ(test::ReadFile(Path("fw.shx")), flash);
  }
}

// After a split and an edit of a part, --from puts back what changed and nothing else.
TEST_F(PatchCliTest, FromASplitsList) {
  const std::string flash = test::FlashFile(kTwoGroups, "\n", 16);
  test::WriteFile(Path("fw.shx"), flash);
  ASSERT_EQ(Run({"split", "-q", "fw.shx", "-o", "parts"}).code, 0);
  std::string part = test::ReadFile(Path("parts/fw2.bin"));
  part[5] = '\x7E';
  test::WriteFile(Path("parts/fw2.bin"), part);
  const Outcome r = Run({"patch", "fw.shx", "--from", "parts/fw.lst", "-o", "new.shx"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<Group> changed = kTwoGroups;
  changed[1].data[5] = '\x7E';
  EXPECT_EQ(test::ReadFile(Path("new.shx")), test::FlashFile(changed, "\n", 16));
  EXPECT_EQ(r.out.rfind("patched 1 record (1 byte in 1 range: 00200005-00200005)", 0), 0u) << r.out;

  test::WriteFile(Path("parts/fw.lst"), "not a list\r\n");
  const Outcome wrong = Run({"patch", "fw.shx", "--from", "parts/fw.lst", "-o", "new2.shx"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.err, "vexmora-cli: parts/fw.lst: Wrong file! (its first line does not name Vexmora: is it a list a split wrote?)\n");
}

// One group of data records, each at its address in the order given, and the closing record.
std::string RecordsFile(const std::vector<Group>& records) {
  std::string text = std::string(test::kGroupStart) + "\r\n";
  for (const Group& record : records) text += test::DataRecord(record.address, record.data) + "\r\n";
  return test::Closed(text);
}

// `bytes` from `address` in every record that holds them.
void PutInRecords(std::vector<Group>& records, std::uint32_t address, const std::string& bytes) {
  for (Group& record : records) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      const std::uint64_t at = std::uint64_t{record.address} + i;
      if (at >= address && at < address + bytes.size()) record.data[i] = bytes[at - address];
    }
  }
}

// The bytes of `range` as the records leave them, the later winning, `fill` where none writes.
std::string RangeBytes(const std::vector<Group>& records, const AddressRange& range, char fill) {
  std::string bytes(static_cast<std::size_t>(range.size()), fill);
  for (const Group& record : records) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      if (range.Contains(record.address + i)) bytes[record.address + i - range.first] = record.data[i];
    }
  }
  return bytes;
}

std::string HexText(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) text += HexDigits(static_cast<unsigned char>(c), 2);
  return text;
}

// The value the records hold over the range once patched, as a model works it out, is the one
// written where asked in the order asked, what the summary says, and what sum finds there.
TEST_F(PatchCliTest, WritesACrcOfThePatchedImage) {
  const std::string a = test::StepBytes(256, 1);
  const std::vector<Group> in_order = {{0x00100000, a.substr(0, 64)}, {0x00100040, a.substr(64, 64)},
                                       {0x00100080, a.substr(128, 64)}};
  const struct {
    const char* name;
    std::vector<Group> records;
    std::vector<std::pair<std::uint32_t, std::string>> changes;
    std::string algorithm;  // as given
    Algorithm expected;
    std::uint32_t at;
    AddressRange over;
    int fill;  // -1: none given, FF
    bool big_endian;
  } cases[] = {
      {"CRC-32 little-endian after the range, over a change", in_order, {{0x00100010, "\xAA\xBB"}}, "CRC-32",
       Algorithm::kCrc32, 0x001000BC, AddressRange::FirstLast(0x00100000, 0x001000BB), -1, false},
      {"CRC-16 big-endian before the range", in_order, {{0x00100090, "\x01"}}, "crc-16/ccitt-false",
       Algorithm::kCrc16CcittFalse, 0x00100000, AddressRange::FirstLast(0x00100002, 0x001000BF), -1, true},
      {"gaps filled",
       {{0x00100010, a.substr(0, 16)}, {0x00100040, a.substr(16, 32)}, {0x00100100, a.substr(48, 16)}}, {},
       "CRC-32C", Algorithm::kCrc32c, 0x00100104, AddressRange::FirstLast(0x00100000, 0x001000FF), 0x5A, false},
      {"records that write over others, the later winning",
       {{0x00001000, a.substr(0, 64)}, {0x00001010, a.substr(64, 16)}, {0x00001040, a.substr(80, 16)}},
       {{0x00001014, "xy"}}, "CRC-16/MODBUS", Algorithm::kCrc16Modbus, 0x00001040,
       AddressRange::FirstLast(0x00001000, 0x0000103F), -1, false},
      {"records out of address order", {{0x00001020, a.substr(0, 32)}, {0x00001000, a.substr(32, 32)}}, {},
       "SUM-32", Algorithm::kSum32, 0x0000103C, AddressRange::FirstLast(0x00001000, 0x0000103B), -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Path("fw.shx"), RecordsFile(c.records));
    std::vector<std::string> args = {"patch", "fw.shx"};
    std::vector<Group> patched = c.records;
    for (const auto& [address, bytes] : c.changes) {
      args.insert(args.end(), {"--at", HexDigits(address, 8), "--bytes", HexText(bytes)});
      PutInRecords(patched, address, bytes);
    }
    const std::string over = HexDigits(c.over.first, 8) + "-" + HexDigits(c.over.last(), 8);
    args.insert(args.end(), {"--crc", c.algorithm, "--at", HexDigits(c.at, 8), "--over", over});
    if (c.fill >= 0) args.insert(args.end(), {"--fill", HexDigits(static_cast<unsigned>(c.fill), 2)});
    if (c.big_endian) args.push_back("--big-endian");
    args.insert(args.end(), {"-o", "new.shx"});
    const char fill = static_cast<char>(c.fill >= 0 ? c.fill : 0xFF);
    const DigestValue value = test::ModelValue(c.expected, RangeBytes(patched, c.over, fill));
    const std::string bytes = test::ValueInImage(c.expected, value, c.big_endian);
    PutInRecords(patched, c.at, bytes);

    const Outcome r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::ReadFile(Path("new.shx")), RecordsFile(patched));
    const std::string said = "; " + std::string(InfoOf(c.expected).name) + " of " + over +
                             (c.fill >= 0 ? " (its gaps " + HexDigits(static_cast<unsigned>(c.fill), 2) + ")" : "") +
                             ": " + HexOf(c.expected, value) + ", written " + (c.big_endian ? "big" : "little") +
                             "-endian at " + HexDigits(c.at, 8) + "-" + HexDigits(c.at + bytes.size() - 1, 8) +
                             "; closing checksum record ";
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    // sum finds the same value over the file written.
    const Outcome sum = Run({"sum", "-q", "--json", "new.shx", "--range", over, "--fill",
                             HexDigits(static_cast<unsigned char>(fill), 2), "--algorithm", c.algorithm});
    ASSERT_EQ(sum.code, 0) << sum.err;
    JsonParser parser(sum.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << sum.out;
    EXPECT_EQ(doc["range"]["values"][std::string(InfoOf(c.expected).name)].text, HexOf(c.expected, value));
  }
}

// --dry-run and --json show the value's place as a range, and say what was written where.
TEST_F(PatchCliTest, CrcInTheDryRunAndTheJson) {
  const std::string flash = test::FlashFile(kTwoGroups);
  test::WriteFile(Path("fw.shx"), flash);
  const std::string a = test::StepBytes(200, 1);
  const std::string value = test::ValueInImage(Algorithm::kSha256, test::ModelValue(Algorithm::kSha256, a.substr(0, 0xA0)), false);
  const std::string before = HexText(a.substr(0xA0, 32));

  Outcome r = Run({"patch", "fw.shx", "--crc", "SHA-256", "--at", "1000A0", "--over", "100000-10009F", "--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\n')), "\n  001000A0-001000BF: " + before.substr(0, 64) + " -> " + HexText(value) + "\n");
  EXPECT_NE(r.out.find("; SHA-256 of 00100000-0010009F: " + HexOf(Algorithm::kSha256, test::ModelValue(Algorithm::kSha256, a.substr(0, 0xA0))) +
                       ", written at 001000A0-001000BF; "),
            std::string::npos) << r.out;
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), flash);

  r = Run({"patch", "--json", "fw.shx", "--crc", "SUM-16", "--at", "200000", "--over", "100000-1FFFFF", "--fill", "0",
           "--big-endian", "-o", "new.shx"});
  EXPECT_EQ(r.code, 0) << r.err;
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  ASSERT_FALSE(parser.failed()) << r.out;
  std::string range(0x100000, '\0');
  range.replace(0, a.size(), a);
  const DigestValue sum = test::ModelValue(Algorithm::kSum16, range);
  const Json& crc = doc["crc"];
  EXPECT_EQ(crc["algorithm"].text, "SUM-16");
  EXPECT_EQ(crc["over"]["first"].text, "00100000");
  EXPECT_EQ(crc["over"]["last"].text, "001FFFFF");
  EXPECT_EQ(crc["over"]["fill"].text, "00");
  EXPECT_EQ(crc["over"]["image_bytes"].number, 200);
  EXPECT_EQ(crc["value"].text, HexOf(Algorithm::kSum16, sum));
  EXPECT_EQ(crc["written"]["first"].text, "00200000");
  EXPECT_EQ(crc["written"]["last"].text, "00200001");
  EXPECT_EQ(crc["written"]["byte_order"].text, "big-endian");
  EXPECT_EQ(crc["written"]["bytes"].text, HexOf(Algorithm::kSum16, sum));
  EXPECT_EQ(doc["ranges"].items.at(0)["first"].text, "00200000");
  std::vector<Group> changed = kTwoGroups;
  changed[1].data.replace(0, 2, test::ValueInImage(Algorithm::kSum16, sum, true));
  EXPECT_EQ(test::ReadFile(Path("new.shx")), test::FlashFile(changed));
}

TEST_F(PatchCliTest, CrcRefusalsAndUsageErrors) {
  const std::string flash = test::FlashFile(kTwoGroups);
  test::WriteFile(Path("fw.shx"), flash);
  const std::string usage = " (see 'vexmora-cli patch --help')\n";
  std::string names;
  for (const AlgorithmInfo& info : Algorithms()) names += std::string(names.empty() ? "" : ", ") + std::string(info.name);
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--crc", "CRC-99", "--at", "200000", "--over", "100000-1000C7"}, 2,
       "vexmora-cli: patch: no algorithm is called 'CRC-99'; there are " + names + usage},
      {{"--crc", "CRC-32", "--over", "100000-1000C7", "--at", "200000"}, 2,
       "vexmora-cli: patch: '--crc CRC-32' needs --at ADDR right after it: where the value goes" + usage},
      {{"--crc", "CRC-32", "--at", "200000", "--bytes", "00", "--over", "100000-1000C7"}, 2,
       "vexmora-cli: patch: '--crc CRC-32 --at 200000' takes no --bytes: the value goes there" + usage},
      {{"--crc", "CRC-32", "--at", "200000"}, 2,
       "vexmora-cli: patch: '--crc CRC-32' needs --over FIRST-LAST: the addresses its value covers" + usage},
      {{"--crc", "CRC-32", "--at", "200000", "--over", "1000C7-100000"}, 2,
       "vexmora-cli: patch: option '--over' needs FIRST-LAST, two hex addresses in order, not '1000C7-100000'" + usage},
      {{"--at", "100000", "--bytes", "00", "--over", "100000-1000C7"}, 2,
       "vexmora-cli: patch: '--over' goes with --crc A --at ADDR" + usage},
      {{"--crc", "SHA-256", "--at", "200000", "--over", "100000-1000C7", "--big-endian"}, 2,
       "vexmora-cli: patch: '--big-endian' means nothing for SHA-256: a digest is written in its own order" + usage},
      {{"--crc", "CRC-32", "--at", "1000C6", "--over", "100000-1000C5"}, 1,
       "vexmora-cli: fw.shx: '--crc CRC-32 --at 1000C6' goes to 001000C6-001000C9, and 001000C8-001000C9 is not in "
       "the flash file: patch changes bytes, it adds none\n"},
      {{"--crc", "CRC-32", "--at", "100010", "--over", "100000-1000C7"}, 1,
       "vexmora-cli: fw.shx: '--crc CRC-32 --at 100010' goes to 00100010-00100013, in the range it is computed over "
       "(00100000-001000C7): a value cannot be part of what it covers\n"},
      {{"--crc", "CRC-32", "--at", "200000", "--over", "100000-1000C7", "--at", "200002", "--bytes", "00"}, 1,
       // The value is the last change, made once every other is.
       "vexmora-cli: fw.shx: '--at 200002' and '--crc CRC-32 --at 200000' both change 00200002: give each byte once\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"patch", "fw.shx"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "x.shx"});
    std::string trace;
    for (const auto& arg : args) trace += arg + " ";
    SCOPED_TRACE(trace);
    ExpectFailure(args, c.code, c.err);
    EXPECT_FALSE(test::Exists(Path("x.shx")));
    EXPECT_EQ(test::ReadFile(Path("fw.shx")), flash);
  }
}

}  // namespace
}  // namespace vexmora
