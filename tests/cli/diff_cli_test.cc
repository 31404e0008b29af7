// vexmora-cli diff run as a user would: what it prints, in text and JSON, and how it exits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "conversion/format/records.h"

namespace vexmora {
namespace {

using test::Group;

// The 16-bit sum of everything before the closing record, and the one that record holds.
std::string SumBefore(const std::string& flash) {
  // The sum takes in header, records and line ends, and stops 14 characters short of the end: a
  // closing record such as S70500000000FA is that long, with no line end after it. Writing the
  // bound as i + 14 keeps the unsigned arithmetic from wrapping on a shorter text. The cast
  // matters for bytes from 0x80 up, which a signed char would subtract instead of add.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 14 < flash.size(); ++i) sum += static_cast<unsigned char>(flash[i]);
  return test::Hex4(sum);
}
// An S-record ends in its own two-digit checksum, so the last six characters are the four digits
// of the sum and then that checksum. The text must hold at least six characters: with fewer, the
// start position wraps and substr throws.
std::string RecordedSum(const std::string& flash) { return flash.substr(flash.size() - 6, 4); }

// `text` with every `from` in it replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, since an empty string is found at each position and the loop
  // would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  // `text` came in by value, so the caller's template with its placeholders stays usable for the
  // next file.
  return text;
}

// The sizes fix the addresses in the expected texts: 200 bytes are 0xC8, so part 1 ends at
// 001000C7, and 64 bytes end at 0020003F. The third group has a single byte, which covers the
// singular "1 byte" and a range whose first and last address are equal.
const std::vector<Group> kThreeGroups = {
    {0x00100000, test::StepBytes(200, 1)}, {0x00200000, test::StepBytes(64, 2)}, {0x00300000, test::StepBytes(1, 3)}};

// Tests that use WritePair compare a fixed A with a B of their own, so an expected text only has
// to follow from what was done to B. The function may be called again within one test to set up
// the next pair.
class DiffCliTest : public test::CliFolderTest {
 protected:
  // fw.shx from kThreeGroups, and b.shx.
  void WritePair(const std::string& b) {
    // Both names are relative to the test's folder, and the same short names are passed to diff,
    // which is why its messages show no folder.
    test::WriteFile(Path("a.shx"), test::FlashFile(kThreeGroups));
    test::WriteFile(Path("b.shx"), b);
  }
};

// A flash file of these lines, each ending in CR LF, closed by its checksum record.
std::string Lines(const std::vector<std::string>& lines) {
  std::string body = test::Header();
  for (const std::string& line : lines) body += line + "\r\n";
  return body + FormChecksumRecord(test::ByteSum(body));
}

// Equal size and seed have to give equal bytes: the tables below rely on it when A and B name the
// same record twice, or when one seed is used at two addresses to stand for moved data.
std::string S3(std::uint32_t address, std::size_t size, int seed) {
  return test::DataRecord(address, test::StepBytes(size, seed));
}

// The pairs a user compares most, each with its whole output and exit status. %A and %B stand
// for each file's 16-bit sum before its closing record, %R for what B's record holds.
TEST_F(DiffCliTest, PairsTable) {
  // The header line comes first and is 13 characters long with its newline. The header case below
  // cuts it off with substr(13) and puts its own line there, so a change to that wording has to
  // change the number too.
  const std::string same = "header: same\n"
                           "part 1: 00100000-001000C7, 200 bytes: same\n"
                           "part 2: 00200000-0020003F, 64 bytes: same\n"
                           "part 3: 00300000-00300000, 1 byte: same\n";
  // This suits any B whose closing record was formed from its own contents, even when its data
  // differs from A's. Only the case with a wrong sum needs another text.
  const std::string sums = "checksum record: A %A, matches; B %B, matches\n";
  // The tail for the cases that touch part 1 alone.
  const std::string parts_2_3 = "part 2: 00200000-0020003F, 64 bytes: same\n"
                                "part 3: 00300000-00300000, 1 byte: same\n";
  // Flipping bits with a nonzero mask makes sure that the byte really changes, though naming an
  // offset twice would restore it. Offsets must stay below 200, the size of the first group. The
  // file is built anew from the changed groups, so its closing sum is right and the data is the
  // only difference.
  const auto changed = [](std::vector<std::size_t> offsets) {
    std::vector<Group> groups = kThreeGroups;
    for (std::size_t offset : offsets) groups[0].data[offset] ^= 0x5A;
    return test::FlashFile(groups);
  };
  // Index 16 is the 0010 of the expected header line, and the complement of 73 is 8C. The cast is
  // there because ~ works on an int.
  std::string header = test::Header();
  header[16] = static_cast<char>(~header[16]);
  // Part 2 keeps its 64 bytes and gets 64 more behind them, so it ends at 0020007F and the report
  // must show an added range, with no byte differing.
  std::vector<Group> longer = kThreeGroups;
  longer[1].data += test::StepBytes(64, 9);
  // 64 and 1,216 bytes make 1,280, or 0x500, which puts the end at 002004FF. Both the size and the
  // added count pass 999 and so need the thousands separator.
  std::vector<Group> much_longer = kThreeGroups;
  much_longer[1].data += test::StepBytes(1216, 9);
  const std::string flash = test::FlashFile(kThreeGroups);
  // The 14 characters of the closing record are replaced by a well-formed record whose sum is one
  // too high. Header and image stay as they were, so diff has to warn, name the layout difference
  // and still exit with 0.
  const std::string wrong_sum =
      flash.substr(0, flash.size() - 14) +
      FormChecksumRecord(static_cast<std::uint32_t>(std::stoul(SumBefore(flash), nullptr, 16) + 1));

  // Exit status 1 stands for a difference in header or image; line ends or a wrong closing sum
  // alone give 0. Changes at offsets 10 and 26, with 15 equal bytes between them, are reported as
  // one range, while those at 0 and 50 stay two. --max shortens only the list: of five ranges two
  // are printed, then "and 3 more ranges", and the totals still count five.
  const struct {
    const char* name;
    std::string b;
    std::vector<std::string> options;
    std::string out;
    int code;
  } cases[] = {
      {"identical files", flash, {}, same + sums + "no part differs; header same\n", 0},
      {"LF against CR LF", test::FlashFile(kThreeGroups, "\n"), {},
       same + sums + "note: same header and image; the layout differs: line ends\n"
                     "no part differs; header same\n",
       0},
      {"a header byte", test::FlashFile(kThreeGroups, "\r\n", 64, header), {},
       "header: 1 byte differs: 0010 73->8C\n" + same.substr(13) + sums +
           "no part differs; header differs in 1 byte\n",
       1},
      {"the middle of a part", changed({100}), {},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: 1 byte differs in 1 range\n"
       "  00100064-00100064: 1 byte differs\n" +
           parts_2_3 + sums + "1 part differs, 1 byte differs in 1 range; header same\n",
       1},
      {"its first and last byte", changed({0, 199}), {},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: 2 bytes differ in 2 ranges\n"
       "  00100000-00100000: 1 byte differs\n"
       "  001000C7-001000C7: 1 byte differs\n" +
           parts_2_3 + sums + "1 part differs, 2 bytes differ in 2 ranges; header same\n",
       1},
      {"two nearby changes in one range", changed({10, 26}), {},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: 2 bytes differ in 1 range\n"
       "  0010000A-0010001A: 2 bytes differ\n" +
           parts_2_3 + sums + "1 part differs, 2 bytes differ in 1 range; header same\n",
       1},
      {"a part longer in B", test::FlashFile(longer), {},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: same\n"
       "part 2: A 00200000-0020003F, 64 bytes; B 00200000-0020007F, 128 bytes: 64 bytes added in 1 range\n"
       "  00200040-0020007F: only in B (added)\n"
       "part 3: 00300000-00300000, 1 byte: same\n" +
           sums + "1 part differs, 64 bytes added in 1 range; header same\n",
       1},
      {"counts in thousands", test::FlashFile(much_longer), {},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: same\n"
       "part 2: A 00200000-0020003F, 64 bytes; B 00200000-002004FF, 1,280 bytes: 1,216 bytes added in 1 range\n"
       "  00200040-002004FF: only in B (added)\n"
       "part 3: 00300000-00300000, 1 byte: same\n" +
           sums + "1 part differs, 1,216 bytes added in 1 range; header same\n",
       1},
      {"a part missing", test::FlashFile({kThreeGroups[0], kThreeGroups[1]}), {},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: same\n"
       "part 2: 00200000-0020003F, 64 bytes: same\n"
       "part 3: only in A: 00300000-00300000, 1 byte\n"
       "  00300000-00300000: only in A (removed)\n"
       "group start addresses: 00300000 only in A\n" +
           sums + "1 part differs, 1 byte removed in 1 range; group start addresses differ; header same\n",
       1},
      {"different closing sums", wrong_sum, {},
       same + "checksum record: A %A, matches; B %R, does not match the 16-bit sum %B\n"
              "B: warning: the closing checksum record holds %R, the 16-bit sum is %B: the file was changed after it was written\n"
              "note: same header and image; the layout differs: line text\n"
              "no part differs; header same\n",
       0},
      {"more ranges than --max", changed({0, 50, 100, 150, 199}), {"--max", "2"},
       "header: same\n"
       "part 1: 00100000-001000C7, 200 bytes: 5 bytes differ in 5 ranges\n"
       "  00100000-00100000: 1 byte differs\n"
       "  00100032-00100032: 1 byte differs\n"
       "  and 3 more ranges\n" +
           parts_2_3 + sums + "1 part differs, 5 bytes differ in 5 ranges; header same\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePair(c.b);
    std::vector<std::string> args = {"diff", "a.shx", "b.shx"};
    // The options go behind the two file names, so this also covers options given after the
    // arguments.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, c.code);
    // Warnings about A or B belong to the report on standard output. Standard error has to stay
    // empty even in the case with the wrong checksum record.
    EXPECT_EQ(r.err, "");
    // A is the same file in each case, so its sum can be taken from `flash`. The values put in are
    // hex digits and cannot form another placeholder, which makes the order of the three
    // replacements free.
    std::string expected = Replaced(c.out, "%A", SumBefore(flash));
    expected = Replaced(expected, "%B", SumBefore(c.b));
    expected = Replaced(expected, "%R", RecordedSum(c.b));
    EXPECT_EQ(r.out, expected);
  }
}

// Where bytes really sit: files whose records do not follow each other, compared as what
// they leave in the flash. Each with its whole output and exit status.
TEST_F(DiffCliTest, AddressTable) {
  // The S0 record that opens a group; `end` is the S7 record that closes one. The lists below put
  // `end` only between groups, because Lines ends the last group with the checksum record.
  const std::string g = "S00600004844521B";
  const std::string end = "S70500000000FA";
  // This record ends at 0800003F and the next one in its case starts at 08000100, which leaves the
  // 0xC0, or 192, bytes of the expected warning. The part counts 144 bytes, 64 + 64 + 16, although
  // its addresses reach from 08000000 to 0800040F.
  const std::string gaps = S3(0x08000000, 64, 1);
  std::string gaps_changed = test::StepBytes(64, 2);
  // Byte 5 of the record at 08000100 must be reported as 08000105, its real address, and not at
  // the place it would have once the gaps are closed up.
  gaps_changed[5] ^= 1;
  // What the flash holds after 64 bytes are written at 08000000 and then four bytes AA at
  // 08000010, which is offset 16. The later record wins, so this single record has to compare
  // equal to the two.
  std::string twice = test::StepBytes(64, 1);
  twice.replace(16, 4, "\xAA\xAA\xAA\xAA");
  // Runs of two groups that lie between each other's.
  const std::vector<std::string> interleaved = {g, S3(0x1000, 32, 1), S3(0x3000, 32, 2), end,
                                                g, S3(0x2000, 32, 3), S3(0x4000, 32, 4)};
  // Only the last record changes, so it must remain the one at 0x4000. Its byte 31 is address
  // 0000401F and belongs to part 2; part 1 has to stay "same" although its second run lies between
  // the two runs of part 2.
  std::vector<std::string> interleaved_changed = interleaved;
  std::string late = test::StepBytes(32, 4);
  late[31] ^= 1;
  interleaved_changed.back() = test::DataRecord(0x4000, late);
  // 256 bytes in 64-byte records, and in 16-byte records from the last to the first.
  const std::string image = test::StepBytes(256, 7);
  // Four records at 0x100, 0x140, 0x180 and 0x1C0 cover 00000100-000001FF without a gap, so A
  // draws no warning in this case.
  std::vector<std::string> in_order = {g};
  for (std::uint32_t i = 0; i < 4; ++i) in_order.push_back(test::DataRecord(0x100 + 64 * i, image.substr(64 * i, 64)));
  std::vector<std::string> reversed = {g};
  for (std::uint32_t i = 16; i-- > 0;) reversed.push_back(test::DataRecord(0x100 + 16 * i, image.substr(16 * i, 16)));

  // Parts are paired by what they cover, not by number: after an inserted group, A's part 2 is
  // held against B's part 3. Bytes are compared at their addresses, so an image moved up by 32
  // bytes gives 32 removed, 32 differing where both write, and 32 added. Gaps, overlaps and S1
  // data bring warnings but leave the exit status at 0 when the resulting bytes agree.
  const struct {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::string out;
    int code;
  } cases[] = {
      {"a byte changed in a part with gaps",
       {g, gaps, S3(0x08000100, 64, 2), S3(0x08000400, 16, 3)},
       {g, gaps, test::DataRecord(0x08000100, gaps_changed), S3(0x08000400, 16, 3)},
       "header: same\n"
       "part 1: 08000000-0800040F, 144 bytes: 1 byte differs in 1 range\n"
       "  08000105-08000105: 1 byte differs\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "A: warning: part 1 has 2 gaps (the first: 192 bytes at line 3, 08000100 where 08000040 was next): assembled, the data from there on moves down\n"
       "B: warning: part 1 has 2 gaps (the first: 192 bytes at line 3, 08000100 where 08000040 was next): assembled, the data from there on moves down\n"
       "1 part differs, 1 byte differs in 1 range; header same\n", 1},
      {"a record moved 1 MB up",
       {g, S3(0x08000000, 64, 1), S3(0x08000040, 64, 2), S3(0x08000080, 64, 3)},
       {g, S3(0x08000000, 64, 1), S3(0x08100040, 64, 2), S3(0x08000080, 64, 3)},
       "header: same\n"
       "part 1: A 08000000-080000BF, 192 bytes; B 08000000-0810007F, 192 bytes: 64 bytes added, 64 bytes removed in 2 ranges\n"
       "  08000040-0800007F: only in A (removed)\n"
       "  08100040-0810007F: only in B (added)\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "B: warning: part 1 has a 1,048,576-byte gap at line 3 (08100040, where 08000040 was next): assembled, the data from there on moves to 08000040\n"
       "B: warning: part 1 has a 1,048,576-byte overlap at line 4 (08000080, where 08100080 was next): assembled, the data from there on moves to 08100080\n"
       "1 part differs, 64 bytes added, 64 bytes removed in 2 ranges; header same\n", 1},
      {"a group inserted",
       {g, S3(0x100, 64, 1), end, g, S3(0x300, 64, 2), end, g, S3(0x400, 16, 3)},
       {g, S3(0x100, 64, 1), end, g, S3(0x200, 32, 9), end, g, S3(0x300, 64, 2), end, g, S3(0x400, 16, 3)},
       "header: same\n"
       "part 1: 00000100-0000013F, 64 bytes: same\n"
       "B part 2: only in B: 00000200-0000021F, 32 bytes\n"
       "  00000200-0000021F: only in B (added)\n"
       "part 2 (B part 3): 00000300-0000033F, 64 bytes: same\n"
       "part 3 (B part 4): 00000400-0000040F, 16 bytes: same\n"
       "group start addresses: 00000200 only in B\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "1 part differs, 32 bytes added in 1 range; group start addresses differ; header same\n", 1},
      {"the whole image moved",
       {g, S3(0x00200000, 64, 1)},
       {g, S3(0x00200020, 64, 1)},
       "header: same\n"
       "part 1: A 00200000-0020003F, 64 bytes; B 00200020-0020005F, 64 bytes: first address differs, 32 bytes differ, 32 bytes added, 32 bytes removed in 3 ranges\n"
       "  00200000-0020001F: only in A (removed)\n"
       "  00200020-0020003F: 32 bytes differ\n"
       "  00200040-0020005F: only in B (added)\n"
       "group start addresses: 00200000 only in A; 00200020 only in B\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "1 part differs, 32 bytes differ, 32 bytes added, 32 bytes removed in 3 ranges; group start addresses differ; header same\n", 1},
      {"the same image in another layout", in_order, reversed,
       "header: same\n"
       "part 1: 00000100-000001FF, 256 bytes: same\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "B: warning: part 1 has 15 overlaps (the first: 32 bytes at line 3, 000001E0 where 00000200 was next): assembled, the data from there on moves up\n"
       "note: same header and image; the layout differs: record sizes, record order\n"
       "no part differs; header same\n",
       0},
      {"an S1 file against S3",
       {g, test::Record('1', 0x1000, test::StepBytes(32, 5)), test::Record('1', 0x1020, test::StepBytes(8, 6))},
       {g, S3(0x1000, 32, 5), S3(0x1020, 8, 6)},
       "header: same\n"
       "part 1: 00001000-00001027, 40 bytes: same\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "A: warning: 2 S1 data records (40 bytes) were not extracted: parts hold S3 data only\n"
       "note: same header and image; the layout differs: record kinds\n"
       "no part differs; header same\n", 0},
      {"two records writing one address",
       {g, S3(0x08000000, 64, 1), test::DataRecord(0x08000010, "\xAA\xAA\xAA\xAA")},
       {g, test::DataRecord(0x08000000, twice)},
       "header: same\n"
       "part 1: 08000000-0800003F, 64 bytes: same\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "A: warning: part 1 has a 48-byte overlap at line 3 (08000010, where 08000040 was next): assembled, the data from there on moves to 08000040\n"
       "note: same header and image; the layout differs: record sizes, record order\n"
       "no part differs; header same\n", 0},
      {"parts whose runs interleave", interleaved, interleaved_changed,
       "header: same\n"
       "part 1: 00001000-0000301F, 64 bytes: same\n"
       "part 2: 00002000-0000401F, 64 bytes: 1 byte differs in 1 range\n"
       "  0000401F-0000401F: 1 byte differs\n"
       "checksum record: A %A, matches; B %B, matches\n"
       "A: warning: part 1 has a 8,160-byte gap at line 3 (00003000, where 00001020 was next): assembled, the data from there on moves to 00001020\n"
       "A: warning: part 2 has a 8,160-byte gap at line 7 (00004000, where 00002020 was next): assembled, the data from there on moves to 00002020\n"
       "B: warning: part 1 has a 8,160-byte gap at line 3 (00003000, where 00001020 was next): assembled, the data from there on moves to 00001020\n"
       "B: warning: part 2 has a 8,160-byte gap at line 7 (00004000, where 00002020 was next): assembled, the data from there on moves to 00002020\n"
       "1 part differs, 1 byte differs in 1 range; header same\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is built once and used both for the file and for its sum, so the placeholders are
    // filled from exactly what diff reads.
    const std::string a = Lines(c.a);
    const std::string b = Lines(c.b);
    test::WriteFile(Path("a.shx"), a);
    test::WriteFile(Path("b.shx"), b);
    const Outcome r = Run({"diff", "a.shx", "b.shx"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "");
    // Unlike in PairsTable, A changes from case to case, and so does its sum.
    std::string expected = Replaced(c.out, "%A", SumBefore(a));
    expected = Replaced(expected, "%B", SumBefore(b));
    EXPECT_EQ(r.out, expected);
  }
}

// Checks the JSON report by parsing it, over three pairs in turn: one that differs in header,
// data, addresses and number of parts, one that differs only in its line ends, and one whose B has
// no closing record.
TEST_F(DiffCliTest, JsonParsesBack) {
  std::vector<Group> groups = {kThreeGroups[0], kThreeGroups[1]};
  // Three changes far enough apart to be three ranges, one more than --max=2 lets the document
  // list. Offset 50 is address 00100032, the second and last one listed.
  for (std::size_t offset : {0, 50, 199}) groups[0].data[offset] ^= 0x5A;
  // B's second group starts 0x20 bytes higher with the same data, and its third is left out, so
  // one pair covers moved and missing parts.
  groups[1].address = 0x00200020;
  std::string header = test::Header();
  header[16] = static_cast<char>(~header[16]);
  // Index 8171 is 1FEB, the last byte of the 8,172-byte header, so the comparison has to reach the
  // very end of it.
  header[8171] = static_cast<char>(~header[8171]);
  WritePair(test::FlashFile(groups, "\r\n", 64, header));

  const Outcome r = Run({"diff", "--json", "a.shx", "b.shx", "--max=2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  // The checks below index into the parsed lists, so the test stops here and shows the raw output
  // if the text is not valid JSON.
  ASSERT_FALSE(parser.failed()) << r.out;
  EXPECT_FALSE(doc["same"].boolean);
  EXPECT_FALSE(doc["identical"].boolean);
  EXPECT_TRUE(doc["one_pass"].boolean);
  EXPECT_FALSE(doc["header"]["same"].boolean);
  EXPECT_EQ(doc["header"]["differing_bytes"].number, 2);
  ASSERT_EQ(doc["header"]["first"].items.size(), 2u);
  EXPECT_EQ(doc["header"]["first"].items[1]["offset"].text, "1FEB");
  EXPECT_EQ(doc["header"]["first"].items[0]["a"].text, "73");
  EXPECT_EQ(doc["header"]["first"].items[0]["b"].text, "8C");

  const Json& parts = doc["parts"];
  // B has only two parts, but the part that only A has gets an entry as well.
  ASSERT_EQ(parts.items.size(), 3u);
  const Json& first = parts.items[0];
  EXPECT_FALSE(first["same"].boolean);
  // Each side of an entry is a list, and that of a file without the part is empty, as the third
  // entry shows for B.
  ASSERT_EQ(first["a"].items.size(), 1u);
  EXPECT_EQ(first["a"].items[0]["number"].number, 1);
  EXPECT_EQ(first["a"].items[0]["address"].text, "00100000");
  EXPECT_EQ(first["a"].items[0]["last"].text, "001000C7");
  EXPECT_EQ(first["b"].items[0]["bytes"].number, 200);
  // The count is of all ranges found; the list checked below holds only the two that --max allows.
  EXPECT_EQ(first["range_count"].number, 3);
  EXPECT_EQ(first["differing_bytes"].number, 3);
  ASSERT_EQ(first["ranges"].items.size(), 2u);
  const Json& range = first["ranges"].items[1];
  EXPECT_EQ(range["kind"].text, "differ");
  EXPECT_EQ(range["first"].text, "00100032");
  EXPECT_EQ(range["last"].text, "00100032");
  EXPECT_EQ(range["bytes"].number, 1);
  EXPECT_EQ(range["differing_bytes"].number, 1);

  // Part 2 moved up 32 bytes: what both write, what each alone writes, in real addresses.
  const Json& second = parts.items[1];
  EXPECT_TRUE(second["address_differs"].boolean);
  EXPECT_EQ(second["b"].items[0]["first"].text, "00200020");
  EXPECT_EQ(second["removed_bytes"].number, 32);
  EXPECT_EQ(second["added_bytes"].number, 32);
  // The third range, 00200040-0020005F only in B, is counted but not listed. The limit applies to
  // each part separately.
  ASSERT_EQ(second["ranges"].items.size(), 2u);
  EXPECT_EQ(second["ranges"].items[0]["kind"].text, "only_a");
  EXPECT_EQ(second["ranges"].items[0]["first"].text, "00200000");
  EXPECT_EQ(second["ranges"].items[0]["last"].text, "0020001F");
  EXPECT_EQ(second["range_count"].number, 3);

  const Json& third = parts.items[2];
  EXPECT_TRUE(third["b"].items.empty());
  EXPECT_EQ(third["ranges"].items[0]["kind"].text, "only_a");
  EXPECT_EQ(third["ranges"].items[0]["first"].text, "00300000");
  EXPECT_EQ(third["removed_bytes"].number, 1);

  EXPECT_FALSE(doc["group_starts"]["same"].boolean);
  // A start counts as missing when the other file has no group at that very address, so the moved
  // group appears on both sides and the missing one makes the second entry for A.
  ASSERT_EQ(doc["group_starts"]["only_a"].items.size(), 2u);
  EXPECT_EQ(doc["group_starts"]["only_a"].items[0].text, "00200000");
  EXPECT_EQ(doc["group_starts"]["only_b"].items[0].text, "00200020");
  EXPECT_EQ(doc["a"]["path"].text, "a.shx");
  EXPECT_EQ(doc["b"]["parts"].number, 2);
  EXPECT_TRUE(doc["b"]["checksum_record"]["matches"].boolean);
  EXPECT_TRUE(doc["a"]["warnings"].items.empty());
  const Json& summary = doc["summary"];
  EXPECT_EQ(summary["parts_differ"].number, 3);
  EXPECT_EQ(summary["added_bytes"].number, 32);
  // 32 bytes from the moved part and the single byte of the missing one.
  EXPECT_EQ(summary["removed_bytes"].number, 33);

  WritePair(test::FlashFile(kThreeGroups, "\n"));
  const Outcome same = Run({"diff", "a.shx", "b.shx", "--json"});
  EXPECT_EQ(same.code, 0);
  const Json same_doc = JsonParser(same.out).Document();
  EXPECT_TRUE(same_doc["same"].boolean);
  // `same` speaks of header and image, `identical` of the files themselves. LF for CR LF keeps the
  // first true and makes the second false.
  EXPECT_FALSE(same_doc["identical"].boolean);
  EXPECT_TRUE(same_doc["parts"].items[2]["same"].boolean);
  ASSERT_EQ(same_doc["layout"]["differs"].items.size(), 1u);
  EXPECT_EQ(same_doc["layout"]["differs"].items[0].text, "line ends");

  // Without a checksum record its sums are null and it neither matches nor fails to, as in info.
  const std::string flash = test::FlashFile(kThreeGroups);
  // Cutting 14 characters takes off the closing record and nothing else, so header and groups
  // still agree with A.
  WritePair(flash.substr(0, flash.size() - 14));
  const Json open = JsonParser(Run({"diff", "--json", "a.shx", "b.shx"}).out).Document();
  EXPECT_TRUE(open["a"]["checksum_record"]["matches"].boolean);
  const Json& closing = open["b"]["checksum_record"];
  EXPECT_FALSE(closing["present"].boolean);
  // The type is checked and not the value, because a sum of 0 or a false `matches` would say
  // something else than null does.
  EXPECT_EQ(closing["recorded_sum"].type, Json::Type::kNull);
  EXPECT_EQ(closing["sum"].type, Json::Type::kNull);
  EXPECT_EQ(closing["matches"].type, Json::Type::kNull);
  ASSERT_EQ(open["b"]["warnings"].items.size(), 1u);
}

// Exit status 0 means same header and image, 1 a difference, and 2 that no comparison was made,
// because a file could not be read or the command line was wrong.
TEST_F(DiffCliTest, ExitStatus) {
  std::vector<Group> groups = kThreeGroups;
  groups[0].data[7] ^= 1;
  const std::string flash = test::FlashFile(kThreeGroups);
  std::string bad = test::FlashFile(groups);
  // S3, the length 06 and the address 00300000 take 12 characters, so the G replaces the first
  // data digit of the last group, at column 13. The file is built from `groups` and so also
  // differs from a.shx in its first part, ahead of the bad digit; the quiet case below depends on
  // that order.
  bad[bad.find("S30600300000") + 12] = 'G';
  test::WriteFile(Path("a.shx"), flash);
  test::WriteFile(Path("lf.shx"), test::FlashFile(kThreeGroups, "\n"));
  test::WriteFile(Path("b.shx"), test::FlashFile(groups));
  std::vector<Group> late = kThreeGroups;
  // The only difference is the one byte of the last part.
  late[2].data[0] ^= 1;
  test::WriteFile(Path("late.shx"), test::FlashFile(late));
  // One byte less than the 8,172-byte header.
  test::WriteFile(Path("short.shx"), flash.substr(0, 8171));
  test::WriteFile(Path("bad.shx"), bad);
  std::filesystem::create_directory(test::FsPath(Path("afolder")));
  const std::string usage = " (see 'vexmora-cli diff --help')\n";
  // --quiet silences the message about a file that cannot be read, but a usage error is still
  // printed. With it, diff may stop at the first difference, so bad.shx gives 1 there and 2 in the
  // full run after this loop.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"diff", "a.shx", "lf.shx"}, 0, ""},
      {{"diff", "a.shx", "b.shx"}, 1, ""},
      {{"--quiet", "diff", "a.shx", "lf.shx"}, 0, ""},
      {{"diff", "-q", "a.shx", "b.shx"}, 1, ""},
      // The answer is the whole file's, not that of the first part.
      {{"diff", "-q", "a.shx", "late.shx"}, 1, ""},
      // What the other commands say of a file, and so of either.
      {{"diff", "missing.shx", "a.shx"}, 2, "vexmora-cli: missing.shx: File not found\n"},
      {{"diff", "a.shx", "short.shx"}, 2,
       "vexmora-cli: short.shx: Read beyond end of file (shorter than a flash file's 8,172-byte header)\n"},
      {{"diff", "--json", "short.shx", "a.shx"}, 2,
       "vexmora-cli: short.shx: Read beyond end of file (shorter than a flash file's 8,172-byte header)\n"},
      {{"diff", "afolder", "a.shx"}, 2, "vexmora-cli: afolder: File access denied ('afolder' is a folder)\n"},
      {{"diff", "a.shx", "nope/b.shx"}, 2, "vexmora-cli: nope/b.shx: Invalid filename (there is no folder 'nope')\n"},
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
    // "-q" is also found inside "--quiet", so one search covers both spellings. It has to come
    // before the test for status 2, and no file name in the table may contain it.
    if (trace.find("-q") != std::string::npos) {
      EXPECT_EQ(r.out, "");
    } else if (trace.find("--json") != std::string::npos) {
      // What cannot be read is a file's failure, as the other commands say it.
      EXPECT_EQ(test::ExpectErrorDocument(r.out, r.err), "file");
    } else if (c.code == 2) {
      EXPECT_EQ(r.out, "");
    }
  }

  // The findings come once both files are read: a pair that cannot be read prints none, and
  // is named where it stands, as verify names it.
  const Outcome r = Run({"diff", "a.shx", "bad.shx"});
  EXPECT_EQ(r.code, 2);
  const std::string where = "11: not a hex digit at column 13, expected 0-9, A-F or a-f, found 'G'";
  EXPECT_EQ(r.err, "vexmora-cli: bad.shx: " + where + "\n");
  EXPECT_EQ(r.out, "");
  const Outcome verify = Run({"verify", "bad.shx"});
  // Only the position and the reason have to agree with diff's message, so the rest of what verify
  // prints is left open.
  EXPECT_NE(verify.err.find(where + "\n"), std::string::npos) << verify.err;

  const Outcome help = Run({"diff", "--help"});
  EXPECT_EQ(help.code, 0);
  // Searching backwards from position 0 can match only at the start, so the usage line must come
  // first.
  EXPECT_EQ(help.out.rfind("usage: vexmora-cli diff ", 0), 0u) << help.out;
  // The newline in front ties the match to the start of an indented line in the general help.
  EXPECT_NE(Run({"--help"}).out.find("\n  diff A.shx B.shx"), std::string::npos);
}

}  // namespace
}  // namespace vexmora
