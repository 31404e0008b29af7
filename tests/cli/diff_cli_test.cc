// vexmora-cli diff run as a user would: what it prints, in text and JSON, and how it exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../test_util.h"
#include "conversion/records.h"
#include "json_parser.h"
#include "run_process.h"

namespace vexmora {
namespace {

using test::Group;
using test::Json;
using test::JsonParser;
using test::Outcome;

std::string Data(std::size_t size, int seed) {
  std::string data(size, 0);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 13 + seed);
  return data;
}

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// The 16-bit sum of everything before the closing record, and the one that record holds.
std::string SumBefore(const std::string& flash) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 14 < flash.size(); ++i) sum += static_cast<unsigned char>(flash[i]);
  return Hex4(sum);
}
std::string RecordedSum(const std::string& flash) { return flash.substr(flash.size() - 6, 4); }

// `text` with every `from` in it replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

const std::vector<Group> kGroups = {
    {0x00100000, Data(200, 1)}, {0x00200000, Data(64, 2)}, {0x00300000, Data(1, 3)}};

class DiffCliTest : public test::TempDirTest {
 protected:
  Outcome Run(const std::vector<std::string>& args) {
    return test::RunIn(test::Utf8(dir_), VEXMORA_CLI, args);
  }

  // fw.shx from kGroups, and b.shx.
  void WritePair(const std::string& b) {
    test::WriteFile(Path("a.shx"), test::FlashFile(kGroups));
    test::WriteFile(Path("b.shx"), b);
  }
};

// The pairs a user compares most, each with its whole output and exit status. %A and %B stand
// for each file's 16-bit sum before its closing record, %R for what B's record holds.
TEST_F(DiffCliTest, PairsTable) {
  const std::string same = "header: same\n"
                           "part 1: 00100000, 200 bytes: same\n"
                           "part 2: 00200000, 64 bytes: same\n"
                           "part 3: 00300000, 1 byte: same\n";
  const std::string sums = "checksum record: A %A, matches; B %B, matches\n";
  const std::string note = "note: same header, parts and addresses; other lines or line ends differ\n";
  const std::string parts_2_3 = "part 2: 00200000, 64 bytes: same\n"
                                "part 3: 00300000, 1 byte: same\n";
  const auto changed = [](std::vector<std::size_t> offsets) {
    std::vector<Group> groups = kGroups;
    for (std::size_t offset : offsets) groups[0].data[offset] ^= 0x5A;
    return test::FlashFile(groups);
  };
  std::string header = test::Header();
  header[16] = static_cast<char>(~header[16]);
  std::vector<Group> longer = kGroups;
  longer[1].data += Data(64, 9);
  std::vector<Group> much_longer = kGroups;
  much_longer[1].data += Data(1216, 9);
  std::vector<Group> moved = kGroups;
  moved[1].address = 0x00280000;
  moved[1].data[5] ^= 1;
  const std::string flash = test::FlashFile(kGroups);
  const std::string wrong_sum =
      flash.substr(0, flash.size() - 14) +
      FormChecksumRecord(static_cast<std::uint32_t>(std::stoul(SumBefore(flash), nullptr, 16) + 1));

  const struct {
    const char* name;
    std::string b;
    std::vector<std::string> options;
    std::string out;
    int code;
  } cases[] = {
      {"identical files", flash, {}, same + sums + "no part differs; header same\n", 0},
      {"LF against CR LF", test::FlashFile(kGroups, "\n"), {},
       same + sums + note + "no part differs; header same\n", 0},
      {"a header byte", test::FlashFile(kGroups, "\r\n", 64, header), {},
       "header: 1 byte differs: 0010 73->8C\n" + same.substr(13) + sums +
           "no part differs; header differs in 1 byte\n",
       1},
      {"the middle of a part", changed({100}), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: 1 byte differs in 1 range\n"
       "  00100064-00100064: 1 byte differs\n" +
           parts_2_3 + sums + "1 part differs, 1 byte in 1 range; header same\n",
       1},
      {"its first and last byte", changed({0, 199}), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: 2 bytes differ in 2 ranges\n"
       "  00100000-00100000: 1 byte differs\n"
       "  001000C7-001000C7: 1 byte differs\n" +
           parts_2_3 + sums + "1 part differs, 2 bytes in 2 ranges; header same\n",
       1},
      {"two nearby changes in one range", changed({10, 26}), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: 2 bytes differ in 1 range\n"
       "  0010000A-0010001A: 2 bytes differ\n" +
           parts_2_3 + sums + "1 part differs, 2 bytes in 1 range; header same\n",
       1},
      {"a part longer in B", test::FlashFile(longer), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: same\n"
       "part 2: 00200000, A 64 bytes, B 128 bytes: 64 bytes added\n"
       "  00200040-0020007F: added\n"
       "part 3: 00300000, 1 byte: same\n" +
           sums + "1 part differs, 64 bytes added; header same\n",
       1},
      {"counts in thousands", test::FlashFile(much_longer), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: same\n"
       "part 2: 00200000, A 64 bytes, B 1,280 bytes: 1,216 bytes added\n"
       "  00200040-002004FF: added\n"
       "part 3: 00300000, 1 byte: same\n" +
           sums + "1 part differs, 1,216 bytes added; header same\n",
       1},
      {"a part missing", test::FlashFile({kGroups[0], kGroups[1]}), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: same\n"
       "part 2: 00200000, 64 bytes: same\n"
       "part 3: only in A: 00300000, 1 byte\n" +
           sums + "1 part differs, 1 byte removed; header same\n",
       1},
      {"a different first address", test::FlashFile(moved), {},
       "header: same\n"
       "part 1: 00100000, 200 bytes: same\n"
       "part 2: A 00200000, B 00280000, 64 bytes: first address differs, 1 byte differs in 1 range\n"
       "  00200005-00200005 (B 00280005-00280005): 1 byte differs\n"
       "part 3: 00300000, 1 byte: same\n" +
           sums + "1 part differs, 1 byte in 1 range; header same\n",
       1},
      {"different closing sums", wrong_sum, {},
       same + "checksum record: A %A, matches; B %R, does not match the 16-bit sum %B\n" + note +
           "no part differs; header same\n",
       0},
      {"more ranges than --max", changed({0, 50, 100, 150, 199}), {"--max", "2"},
       "header: same\n"
       "part 1: 00100000, 200 bytes: 5 bytes differ in 5 ranges\n"
       "  00100000-00100000: 1 byte differs\n"
       "  00100032-00100032: 1 byte differs\n"
       "  and 3 more ranges\n" +
           parts_2_3 + sums + "1 part differs, 5 bytes in 5 ranges; header same\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePair(c.b);
    std::vector<std::string> args = {"diff", "a.shx", "b.shx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "");
    std::string expected = Replaced(c.out, "%A", SumBefore(flash));
    expected = Replaced(expected, "%B", SumBefore(c.b));
    expected = Replaced(expected, "%R", RecordedSum(c.b));
    EXPECT_EQ(r.out, expected);
  }
}

TEST_F(DiffCliTest, JsonParsesBack) {
  std::vector<Group> groups = {kGroups[0], kGroups[1]};
  for (std::size_t offset : {0, 50, 199}) groups[0].data[offset] ^= 0x5A;
  groups[1].address = 0x00280000;
  groups[1].data += Data(64, 9);
  std::string header = test::Header();
  header[16] = static_cast<char>(~header[16]);
  header[8171] = static_cast<char>(~header[8171]);
  WritePair(test::FlashFile(groups, "\r\n", 64, header));

  const Outcome r = Run({"diff", "--json", "a.shx", "b.shx", "--max=2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  ASSERT_FALSE(parser.failed()) << r.out;
  EXPECT_FALSE(doc["same"].boolean);
  EXPECT_FALSE(doc["identical"].boolean);
  EXPECT_FALSE(doc["header"]["same"].boolean);
  EXPECT_EQ(doc["header"]["differing_bytes"].number, 2);
  ASSERT_EQ(doc["header"]["first"].items.size(), 2u);
  EXPECT_EQ(doc["header"]["first"].items[1]["offset"].text, "1FEB");
  EXPECT_EQ(doc["header"]["first"].items[0]["a"].text, "73");
  EXPECT_EQ(doc["header"]["first"].items[0]["b"].text, "8C");

  const Json& parts = doc["parts"];
  ASSERT_EQ(parts.items.size(), 3u);
  const Json& first = parts.items[0];
  EXPECT_EQ(first["number"].number, 1);
  EXPECT_FALSE(first["same"].boolean);
  EXPECT_EQ(first["a"]["address"].text, "00100000");
  EXPECT_EQ(first["b"]["bytes"].number, 200);
  EXPECT_EQ(first["range_count"].number, 3);
  EXPECT_EQ(first["differing_bytes"].number, 3);
  ASSERT_EQ(first["ranges"].items.size(), 2u);
  const Json& range = first["ranges"].items[1];
  EXPECT_EQ(range["first"].text, "00100032");
  EXPECT_EQ(range["last"].text, "00100032");
  EXPECT_EQ(range["b_first"].text, "00100032");
  EXPECT_EQ(range["offset"].number, 50);
  EXPECT_EQ(range["length"].number, 1);
  EXPECT_EQ(range["differing_bytes"].number, 1);
  EXPECT_EQ(first["added"].type, Json::Type::kNull);

  const Json& second = parts.items[1];
  EXPECT_TRUE(second["address_differs"].boolean);
  EXPECT_EQ(second["b"]["address"].text, "00280000");
  EXPECT_EQ(second["added"]["first"].text, "00280040");
  EXPECT_EQ(second["added"]["last"].text, "0028007F");
  EXPECT_EQ(second["added"]["bytes"].number, 64);
  EXPECT_EQ(second["removed"].type, Json::Type::kNull);

  const Json& third = parts.items[2];
  EXPECT_EQ(third["b"].type, Json::Type::kNull);
  EXPECT_EQ(third["removed"]["first"].text, "00300000");
  EXPECT_EQ(third["removed"]["bytes"].number, 1);

  EXPECT_EQ(doc["a"]["path"].text, "a.shx");
  EXPECT_EQ(doc["b"]["parts"].number, 2);
  EXPECT_TRUE(doc["b"]["checksum_record"]["matches"].boolean);
  const Json& summary = doc["summary"];
  EXPECT_EQ(summary["parts_differ"].number, 3);
  EXPECT_EQ(summary["ranges"].number, 3);
  EXPECT_EQ(summary["added_bytes"].number, 64);
  EXPECT_EQ(summary["removed_bytes"].number, 1);
  EXPECT_EQ(summary["text"].text,
            "3 parts differ, 3 bytes in 3 ranges, 64 bytes added, 1 byte removed; header differs "
            "in 2 bytes");

  WritePair(test::FlashFile(kGroups));
  const Outcome same = Run({"diff", "a.shx", "b.shx", "--json"});
  EXPECT_EQ(same.code, 0);
  const Json same_doc = JsonParser(same.out).Document();
  EXPECT_TRUE(same_doc["same"].boolean);
  EXPECT_TRUE(same_doc["identical"].boolean);
  EXPECT_TRUE(same_doc["parts"].items[2]["same"].boolean);

  // Without a checksum record its sums are null and it neither matches nor fails to, as in info.
  const std::string flash = test::FlashFile(kGroups);
  WritePair(flash.substr(0, flash.size() - 14));
  const Json open = JsonParser(Run({"diff", "--json", "a.shx", "b.shx"}).out).Document();
  EXPECT_TRUE(open["a"]["checksum_record"]["matches"].boolean);
  const Json& closing = open["b"]["checksum_record"];
  EXPECT_FALSE(closing["present"].boolean);
  EXPECT_EQ(closing["recorded_sum"].type, Json::Type::kNull);
  EXPECT_EQ(closing["sum"].type, Json::Type::kNull);
  EXPECT_EQ(closing["matches"].type, Json::Type::kNull);
}

TEST_F(DiffCliTest, ExitStatus) {
  std::vector<Group> groups = kGroups;
  groups[0].data[7] ^= 1;
  const std::string flash = test::FlashFile(kGroups);
  std::string bad = test::FlashFile(groups);
  bad[bad.find("S30600300000") + 12] = 'G';
  test::WriteFile(Path("a.shx"), flash);
  test::WriteFile(Path("lf.shx"), test::FlashFile(kGroups, "\n"));
  test::WriteFile(Path("b.shx"), test::FlashFile(groups));
  test::WriteFile(Path("short.shx"), flash.substr(0, 8171));
  test::WriteFile(Path("bad.shx"), bad);
  const std::string usage = " (see 'vexmora-cli diff --help')\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"diff", "a.shx", "lf.shx"}, 0, ""},
      {{"diff", "a.shx", "b.shx"}, 1, ""},
      {{"--quiet", "diff", "a.shx", "lf.shx"}, 0, ""},
      {{"diff", "-q", "a.shx", "b.shx"}, 1, ""},
      {{"diff", "missing.shx", "a.shx"}, 2, "vexmora-cli: missing.shx: File not found\n"},
      {{"diff", "a.shx", "short.shx"}, 2, "vexmora-cli: short.shx: Read beyond end of file\n"},
      {{"diff", "--json", "a.shx", "short.shx"}, 2,
       "vexmora-cli: short.shx: Read beyond end of file\n"},
      {{"diff", "--quiet", "a.shx", "missing.shx"}, 2, ""},
      // A bad pair after the first difference is never reached when only the status counts.
      {{"diff", "--quiet", "a.shx", "bad.shx"}, 1, ""},
      {{"diff"}, 2, "vexmora-cli: diff: missing FLASHFILE" + usage},
      {{"--quiet", "diff", "a.shx"}, 2, "vexmora-cli: diff: missing second FLASHFILE" + usage},
      {{"diff", "a.shx", "b.shx", "c.shx"}, 2, "vexmora-cli: diff: unexpected argument 'c.shx'" + usage},
      {{"diff", "a.shx", "b.shx", "--max", "x"}, 2,
       "vexmora-cli: diff: option '--max' needs a number, not 'x'" + usage},
      {{"diff", "a.shx", "b.shx", "--max"}, 2,
       "vexmora-cli: diff: option '--max' needs an argument" + usage},
      {{"diff", "-o", "x", "a.shx", "b.shx"}, 2, "vexmora-cli: diff: unknown option '-o'" + usage},
      {{"verify", "--max", "2", "a.shx"}, 2,
       "vexmora-cli: verify: unknown option '--max' (see 'vexmora-cli verify --help')\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    if (c.code == 2 || trace.find("-q") != std::string::npos) {
      EXPECT_EQ(r.out, "");
    }
  }

  // A pair that cannot be read to its end: what was found before stays printed.
  const Outcome r = Run({"diff", "a.shx", "bad.shx"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "vexmora-cli: bad.shx: '$G3' is not a valid integer value\n");
  EXPECT_EQ(r.out,
            "header: same\n"
            "part 1: 00100000, 200 bytes: 1 byte differs in 1 range\n"
            "  00100007-00100007: 1 byte differs\n"
            "part 2: 00200000, 64 bytes: same\n");

  const Outcome help = Run({"diff", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: vexmora-cli diff ", 0), 0u) << help.out;
  EXPECT_NE(Run({"--help"}).out.find("\n  diff A.shx B.shx"), std::string::npos);
}

}  // namespace
}  // namespace vexmora
