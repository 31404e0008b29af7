// vexmora-cli patch run as a user would: what it prints, what it writes, how it exits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_util.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora {
namespace {

using test::Group;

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

}  // namespace
}  // namespace vexmora
