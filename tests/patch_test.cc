#include "conversion/jobs/patch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>

#include "conversion/digest/digest.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/diff.h"
#include "conversion/jobs/split.h"
#include "conversion/jobs/sum.h"
#include "test_util.h"

namespace vexmora {
namespace {

// Since 29 is odd, the low byte of i * 29 takes 256 different values before it repeats, so within
// 256 bytes a byte put at the wrong address shows up.
std::string PatchBytes(std::size_t size, int seed) {
  std::string data(size, 0);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 29 + seed);
  return data;
}

// A line of a fixture: a data record the model can change, or a line as it stands.
struct Line {
  // At 0 the line is written from text and the record fields are ignored.
  char type = 0;  // '1', '2', '3' for a record
  std::uint32_t address = 0;
  std::string data;
  bool lower = false;
  std::string text;  // any other line
  std::string eol = "\r\n";
};

Line Rec(char type, std::uint32_t address, std::string data, std::string eol = "\r\n", bool lower = false) {
  return {type, address, std::move(data), lower, {}, std::move(eol)};
}
Line Other(std::string text, std::string eol = "\r\n") { return {0, 0, {}, false, std::move(text), std::move(eol)}; }

std::string TextOf(const Line& line) {
  if (line.type == 0) return line.text;
  std::string text = test::Record(line.type, line.address, line.data);
  // Starting at 2 leaves the S and the type digit as they are. The cast to unsigned char is needed
  // because tolower is undefined for negative values other than EOF.
  if (line.lower) {
    for (std::size_t i = 2; i < text.size(); ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  return text;
}

// The header, the lines, and a closing checksum record that matches (or holds `closing`).
std::string Build(const std::vector<Line>& lines, bool closed = true, std::optional<std::uint32_t> closing = {}) {
  // The sum covers the header, the line texts and their line ends, and is taken before the closing
  // record is added. A caller that gives closing gets that value instead, matching or not.
  std::string body = test::Header();
  for (const Line& line : lines) body += TextOf(line) + line.eol;
  if (!closed) return body;
  return body + FormChecksumRecord(closing ? *closing : test::ByteSum(body));
}

// The records `lines` in groups of `size` bytes from `address`.
std::vector<Line> Records(std::uint32_t address, const std::string& data, std::size_t size,
                          std::string eol = "\r\n", char type = '3', bool lower = false) {
  std::vector<Line> lines;
  // The last record is shorter when the size does not divide the data: 100 bytes in groups of 16
  // give six full records and one of 4.
  for (std::size_t i = 0; i < data.size(); i += size) {
    lines.push_back(Rec(type, address + static_cast<std::uint32_t>(i), data.substr(i, size), eol, lower));
  }
  return lines;
}

std::vector<Line> Joined(std::initializer_list<std::vector<Line>> pieces) {
  std::vector<Line> all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// What patching does, worked out on the fixture itself: each record that holds a changed
// address gets the new bytes; the records whose bytes changed are counted.
std::vector<Line> Model(std::vector<Line> lines, const std::vector<std::pair<std::uint32_t, std::string>>& changes,
                        std::size_t& records) {
  records = 0;
  for (Line& line : lines) {
    if (line.type == 0) continue;
    const std::string before = line.data;
    // The changes are applied to each record on its own, so two records that cover one address
    // both get the new bytes.
    for (const auto& [address, bytes] : changes) {
      for (std::size_t i = 0; i < line.data.size(); ++i) {
        // Widened to 64 bits so that a record near the top of the address range cannot wrap round
        // to low addresses.
        const std::uint64_t at = std::uint64_t{line.address} + i;
        if (at >= address && at < address + bytes.size()) line.data[i] = bytes[at - address];
      }
    }
    records += line.data != before;
  }
  return lines;
}

const std::string g = "S00600004844521B";
// The S7 line that ends a part. Followed by another S0 line and more records, it gives a file of 2
// parts.
const std::string end = "S70500000000FA";

class PatchTest : public test::TempDirTest {
 protected:
  // The input is written anew on each call, so a test can patch several times from a known state.
  // Unless it is a dry run or the caller gives a path, the result goes to out.shx.
  PatchResult Patch(const std::string& flash, const std::vector<PatchChange>& changes, PatchOptions options = {}) {
    test::WriteFile(Path("fw.shx"), flash);
    if (!options.dry_run && options.output_path.empty()) options.output_path = Path("out.shx");
    return PatchFlashFile(Path("fw.shx"), changes, nullptr, options);
  }
  // The last field is the text that error messages quote for this change: address 0x1001 appears
  // as '--at 1001'.
  static PatchChange At(std::uint32_t address, std::string bytes) {
    return {PatchChange::Kind::kAt, address, 0, std::move(bytes), "--at " + HexDigits(address, 1)};
  }
};

// Only the records that hold a changed byte are written again, each in its own case and
// with its own line end; the closing record gets the new sum.
TEST_F(PatchTest, RewritesOnlyTheRecordsThatHoldAChange) {
  const std::string image = PatchBytes(256, 1);
  const struct {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::pair<std::uint32_t, std::string>> changes;
    std::size_t ranges;
  } cases[] = {
      {"64-byte records, a byte in the middle", Joined({{Other(g)}, Records(0x1000, image, 64)}), {{0x1085, "\x01"}}, 1},
      {"16-byte records with LF, across two records", Joined({{Other(g, "\n")}, Records(0x1000, image, 16, "\n")}),
       {{0x100E, "ABCD"}}, 1},
      {"32-byte records in lower case, the first and last byte",
       Joined({{Other(g)}, Records(0x1000, image, 32, "\r\n", '3', true)}), {{0x1000, "\x11"}, {0x10FF, "\x22"}}, 2},
      {"a gap in a group, the run after it",
       Joined({{Other(g)}, Records(0x1000, image.substr(0, 64), 32), Records(0x2000, image.substr(64), 32)}),
       {{0x2010, "xyz"}}, 1},
      {"S1 and S2 records", Joined({{Other(g)}, Records(0x1000, image.substr(0, 64), 16, "\r\n", '1'),
                                    Records(0x012000, image.substr(64, 64), 16, "\r\n", '2')}),
       {{0x1038, "12345678"}, {0x012000, "\xFF"}}, 2},
      {"across two parts", Joined({{Other(g)}, Records(0x1000, image.substr(0, 128), 64), {Other(end), Other(g)},
                                   Records(0x1080, image.substr(128), 64)}),
       {{0x107E, "WXYZ"}}, 1},
      {"an address two records write", Joined({{Other(g)}, Records(0x1000, image.substr(0, 64), 64),
                                               Records(0x1020, image.substr(32, 16), 16)}),
       {{0x1024, "##"}}, 1},
      {"other lines kept", Joined({{Other(g), Other(""), Other("S5030001FB")}, Records(0x1000, image, 64, "\r")}),
       {{0x10C0, "!"}}, 1},
      {"changes that meet, one range", Joined({{Other(g)}, Records(0x1000, image, 16)}),
       {{0x1012, "\xF2\xF3"}, {0x1010, "\xF0\xF1"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PatchChange> changes;
    for (const auto& [address, bytes] : c.changes) changes.push_back(At(address, bytes));
    std::size_t records = 0;
    const std::string expected = Build(Model(c.lines, c.changes, records));
    const PatchResult result = Patch(Build(c.lines), changes);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(test::ReadFile(Path("out.shx")), expected);
    EXPECT_EQ(result.records, records);
    EXPECT_EQ(result.range_count, c.ranges);
    EXPECT_EQ(result.closing_rewritten, expected.substr(expected.size() - 14) != Build(c.lines).substr(Build(c.lines).size() - 14));
    // diff sees exactly what the patch says it changed.
    struct Sink : DiffSink {
      void Header(const HeaderDiff&) override {}
      void Part(const PartDiff&) override {}
    } sink;
    const DiffSummary diff = DiffFlashFiles(Path("fw.shx"), Path("out.shx"), sink, nullptr);
    EXPECT_EQ(diff.differing_bytes, result.bytes);
    EXPECT_EQ(diff.added_bytes + diff.removed_bytes, 0u);
  }
}

TEST_F(PatchTest, ReportsEachRangeBeforeAndAfter) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 16)});
  PatchOptions options;
  options.dry_run = true;
  PatchedRanges ranges;
  options.sink = &ranges;
  const std::string flash = Build(lines);
  const PatchResult result =
      Patch(flash, {At(0x100F, std::string("\x01\x02", 2)), At(0x1030, PatchBytes(64, 3).substr(48, 4))}, options);
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(test::Exists(Path("out.shx")));
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), flash);
  // The second change gives the bytes already there: no range, no record.
  ASSERT_EQ(ranges.ranges.size(), 1u);
  EXPECT_EQ(ranges.ranges[0], (PatchedRange{0x100F, PatchBytes(64, 3).substr(15, 2), std::string("\x01\x02", 2)}));
  EXPECT_EQ(result.ranges, (std::vector<AddressRange>{AddressRange::FirstLast(0x100F, 0x1010)}));
  EXPECT_EQ(result.records, 2u);  // the change crosses from one record into the next

  // Records that do not ascend, one writing over another: the ranges still come by address,
  // each byte as the record written last holds it, before and after.
  const std::string low = PatchBytes(32, 5);
  const std::string high = PatchBytes(16, 6);
  const std::string over = PatchBytes(8, 7);
  const std::vector<Line> unordered = Joined({{Other(g)}, Records(0x1040, high, 16), Records(0x1000, low, 16),
                                              Records(0x1018, over, 8)});
  ranges.ranges.clear();
  const PatchResult second =
      Patch(Build(unordered), {At(0x1041, "\x01"), At(0x1016, std::string("\x02\x03\x04", 3))}, options);
  EXPECT_EQ(ranges.ranges, (std::vector<PatchedRange>{
                               {0x1016, low.substr(22, 2) + over.substr(0, 1), std::string("\x02\x03\x04", 3)},
                               {0x1041, high.substr(1, 1), "\x01"}}));
  EXPECT_EQ(second.ranges, (std::vector<AddressRange>{AddressRange::FirstLast(0x1016, 0x1018), AddressRange::FirstLast(0x1041, 0x1041)}));
  EXPECT_EQ(second.records, 3u);  // 00001018 is written by the third record and the second
}

// The closing record is rewritten only where it matched; a file without one gets none.
TEST_F(PatchTest, ClosingRecordOnlyWhereItMatched) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 64)});
  std::size_t records = 0;
  const std::vector<Line> changed = Model(lines, {{0x1000, "Q"}}, records);

  PatchResult result = Patch(Build(lines, true, 0x1234), {At(0x1000, "Q")});
  EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(changed, true, 0x1234));
  EXPECT_FALSE(result.closing_rewritten);
  EXPECT_EQ(Warnings(result).size(), 1u);

  result = Patch(Build(lines, false), {At(0x1000, "Q")});
  EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(changed, false));
  EXPECT_TRUE(Warnings(result).empty());

  // Bytes the file already holds: the same file.
  result = Patch(Build(lines), {At(0x1001, PatchBytes(64, 3).substr(1, 5))});
  EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(lines));
  EXPECT_EQ(result.records, 0u);
  EXPECT_FALSE(result.closing_rewritten);

  // Nor a warning where nothing changed, though the closing record did not match; the
  // header alone changing is a change.
  result = Patch(Build(lines, true, 0x1234), {At(0x1001, PatchBytes(64, 3).substr(1, 5))});
  EXPECT_TRUE(Warnings(result).empty());
  PatchOptions header;
  header.header = test::Header('x');
  EXPECT_EQ(Warnings(Patch(Build(lines, true, 0x1234), {}, header)).size(), 1u);

  // A closing record in lower case is written again in lower case.
  const auto lower = [](std::string flash) {
    for (std::size_t i = flash.size() - 12; i < flash.size(); ++i) {  // after "S7"
      flash[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(flash[i])));
    }
    return flash;
  };
  // (A byte whose change carries past the record's checksum, so that the sum moves.)
  const std::vector<Line> carried = Model(lines, {{0x1000, "\xFF"}}, records);
  result = Patch(lower(Build(lines)), {At(0x1000, "\xFF")});
  EXPECT_TRUE(result.closing_rewritten);
  EXPECT_EQ(test::ReadFile(Path("out.shx")), lower(Build(carried)));
}

// A part's bytes go back by their place in the part, as split wrote them: where a record
// writes addresses an earlier one wrote, only the record the byte came from changes.
TEST_F(PatchTest, PartOverRecordsThatOverlap) {
  std::vector<Line> lines =
      Joined({{Other(g)}, Records(0x1000, PatchBytes(32, 8), 32), Records(0x1010, PatchBytes(16, 9), 16)});
  std::string part = PatchBytes(32, 8) + PatchBytes(16, 9);
  part[40] ^= 0x5A;  // the second record's byte at 00001018
  const PatchResult result =
      Patch(Build(lines), {{PatchChange::Kind::kPart, 0, 1, part, "--part 1"}});
  lines[2].data[8] ^= 0x5A;
  EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(lines));
  EXPECT_EQ(result.records, 1u);
  EXPECT_EQ(result.ranges, (std::vector<AddressRange>{AddressRange::FirstLast(0x1018, 0x1018)}));
}

// Refused with the reason, and nothing written.
TEST_F(PatchTest, Refusals) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 32), {Other(end), Other(g)},
                                          Records(0x2000, PatchBytes(16, 4), 16)});
  std::string odd = Build(lines);
  odd.insert(odd.find("S31500002000"), test::Record('3', 0x3000, "ab") + "0\r\n");
  const auto part = [](unsigned number, std::string bytes) {
    return PatchChange{PatchChange::Kind::kPart, 0, number, std::move(bytes), "--part " + std::to_string(number)};
  };
  std::string part_2 = PatchBytes(16, 4);
  part_2[0] ^= 1;
  // S3 07 00003000 6162 05, with a count field one too high, or a checksum one off.
  const std::string sound = test::Record('3', 0x3000, "ab");
  std::string count = Build(lines);
  count.insert(count.find("S31500002000"), std::string(sound).replace(2, 2, "08") + "\r\n");
  std::string checksum = Build(lines);
  checksum.insert(checksum.find("S31500002000"), sound.substr(0, sound.size() - 2) + "04\r\n");
  const std::string part_over_it = "xb" + PatchBytes(16, 4);
  // A 64-byte record, which the reading otherwise takes as it stands.
  const std::vector<Line> full_lines =
      Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 64), Records(0x1040, PatchBytes(64, 5), 64)});
  std::string full = Build(full_lines);
  const std::size_t full_at = full.find(test::Record('3', 0x1040, PatchBytes(64, 5))) + 140;
  const std::string full_sum = full.substr(full_at, 2);
  const std::string full_wrong = full_sum == "00" ? "01" : "00";
  full.replace(full_at, 2, full_wrong);
  const struct {
    const char* name;
    std::string flash;
    std::vector<PatchChange> changes;
    std::string message;
  } cases[] = {
      {"past the data", Build(lines), {At(0x103E, "abcd")},
       "00001040-00001041 is not in the flash file: patch changes bytes, it adds none"},
      {"in a gap", Build(lines), {At(0x1800, "a")}, "00001800-00001800 is not in the flash file: patch changes bytes, it adds none"},
      {"two changes of one address", Build(lines), {At(0x1000, "ab"), At(0x1001, "c")},
       "'--at 1000' and '--at 1001' both change 00001001: give each byte once"},
      {"a part and an address in it", Build(lines), {part(2, part_2), At(0x2003, "c")},
       "'--part 2' and '--at 2003' both change 00002003: give each byte once"},
      {"a part file of another length", Build(lines), {part(2, PatchBytes(17, 4))},
       "part 2 holds 16 bytes, '--part 2' gives 17: patch changes bytes, it adds or removes none"},
      {"no such part", Build(lines), {part(3, PatchBytes(1, 1))},
       "there is no part 3 ('--part 3'): the file has 2 parts"},
      {"an address no record holds, inside a longer change", Build(lines), {At(0x103E, std::string(0x2000 - 0x103E + 2, 'z'))},
       "00001040-00001FFF is not in the flash file: patch changes bytes, it adds none"},
      {"a record whose count field is wrong", count, {At(0x3000, "x")},
       "line 6 holds bytes to change but is not a sound data record (count field wrong, expected 07, found 08): "
       "patch rewrites sound records only"},
      {"a record whose checksum is wrong", checksum, {At(0x3001, "x")},
       "line 6 holds bytes to change but is not a sound data record (record checksum wrong, expected 05, found 04): "
       "patch rewrites sound records only"},
      {"a 64-byte record whose checksum is wrong", full, {At(0x1070, "x")},
       "line 3 holds bytes to change but is not a sound data record (record checksum wrong, expected " +
           full_sum + ", found " + full_wrong + "): patch rewrites sound records only"},
      {"a part over a record whose checksum is wrong", checksum, {part(2, part_over_it)},
       "line 6 holds bytes to change but is not a sound data record (record checksum wrong, expected 05, found 04): "
       "patch rewrites sound records only"},
      {"an odd record", odd, {At(0x3000, "x")},
       "line 6 holds bytes to change but is not a sound data record (odd number of characters, expected an even "
       "number, found 19): patch rewrites sound records only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FILE_ERROR_AT(Patch(c.flash, c.changes), c.message, Path("fw.shx"));
    EXPECT_FALSE(test::Exists(Path("out.shx")));
    EXPECT_EQ(test::ReadFile(Path("fw.shx")), c.flash);
  }
}

// After a split and an edit of one part, the list puts back exactly that byte: every
// other line stays, whatever the file's layout.
TEST_F(PatchTest, FromASplitsList) {
  // The fixture mixes LF line ends, records in both cases, two record sizes and a gap inside part
  // 1, so a line rewritten in some standard form would show.
  const std::vector<Line> lines =
      Joined({{Other(g, "\n")}, Records(0x1000, PatchBytes(100, 5), 16, "\n", '3', true),
              Records(0x1800, PatchBytes(40, 6), 32, "\n"), {Other(end, "\n"), Other(g, "\n")},
              Records(0x4000, PatchBytes(64, 7), 32, "\n")});
  const std::string flash = Build(lines);
  test::WriteFile(Path("fw.shx"), flash);
  SplitOptions split;
  split.output_folder = Path("parts");
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr, split);
  std::string part_1 = test::ReadFile(Path("parts/fw1.bin"));
  // The part file holds the runs of 100 and 40 bytes back to back, with nothing for the gap
  // between them.
  ASSERT_EQ(part_1.size(), 140u);
  part_1[120] ^= 0x40;  // in the run after the gap: 00001800 + 20
  test::WriteFile(Path("parts/fw1.bin"), part_1);

  const ListChanges changes = ChangesFromList(Path("parts/fw.lst"));
  PatchOptions options;
  options.header = changes.header;
  const PatchResult result = Patch(flash, changes.parts, options);
  std::size_t records = 0;
  std::string byte(1, static_cast<char>(PatchBytes(40, 6)[20] ^ 0x40));
  EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(Model(lines, {{0x1814, byte}}, records)));
  EXPECT_EQ(result.records, 1u);
  // The list also brings the header saved by the split. As it equals the file's own, no header
  // byte counts as changed.
  EXPECT_EQ(result.header_bytes, 0u);

  // A header part of another size is refused before anything is read.
  test::WriteFile(Path("parts/fw0.bin"), "short");
  EXPECT_FILE_ERROR_AT(ChangesFromList(Path("parts/fw.lst")), "it holds 5 bytes: a header block holds 8,172",
                       Path("parts/fw0.bin"));
}

TEST_F(PatchTest, InPlaceAndTheHeader) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 64)});
  std::string header = test::Header();
  header[100] = 'X';
  PatchOptions options;
  options.output_path = Path("fw.shx");
  options.header = header;
  const PatchResult result = Patch(Build(lines), {}, options);
  EXPECT_EQ(result.header_bytes, 1u);
  // The sum is taken over the new header and the unchanged lines, so a header change alone, with
  // no data change given, is enough to have the closing record rewritten.
  std::string expected = header + Build(lines, false).substr(kHeaderSize);
  expected += FormChecksumRecord(test::ByteSum(expected));
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), expected);
  EXPECT_TRUE(result.closing_rewritten);
}

// An in-place patch opens its file only once it holds the folder: a change another job
// wrote while it waited is kept, not written over with the text read before.
TEST_F(PatchTest, InPlaceReadsItsFileOnlyOnceItHoldsTheFolder) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 16)});
  std::size_t records = 0;
  test::WriteFile(Path("fw.shx"), Build(lines));
  PatchOptions options;
  options.output_path = Path("fw.shx");
  int waits = 0;
  PatchResult result;
  {
    test::FolderHeldElsewhere other(test::Utf8(dir_));  // until its write is done
    options.waiting = [&](const std::string&) {
      ++waits;
      // Put in place as a job puts its output: a new file renamed over the old one.
      test::WriteFile(Path("new.shx"), Build(Model(lines, {{0x1000, "A"}}, records)));
      std::filesystem::rename(dir_ / "new.shx", dir_ / "fw.shx");
      other.Release();
    };
    result = PatchFlashFile(Path("fw.shx"), {At(0x1030, "B")}, nullptr, options);
  }
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), Build(Model(lines, {{0x1000, "A"}, {0x1030, "B"}}, records)));
}

// The image the lines give, address by address, the later record winning.
std::map<std::uint64_t, char> ImageOf(const std::vector<Line>& lines) {
  std::map<std::uint64_t, char> image;
  for (const Line& line : lines) {
    for (std::size_t i = 0; line.type != 0 && i < line.data.size(); ++i) image[line.address + i] = line.data[i];
  }
  return image;
}

// The bytes of `range` in `image`, `fill` where it has none.
std::string RangeOf(const std::map<std::uint64_t, char>& image, const AddressRange& range, char fill) {
  std::string bytes(static_cast<std::size_t>(range.size()), fill);
  for (auto it = image.lower_bound(range.first); it != image.end() && it->first < range.end; ++it) {
    bytes[it->first - range.first] = it->second;
  }
  return bytes;
}

std::uint64_t HeldIn(const std::map<std::uint64_t, char>& image, const AddressRange& range) {
  return static_cast<std::uint64_t>(std::distance(image.lower_bound(range.first), image.lower_bound(range.end)));
}

PatchCrc CrcAt(Algorithm algorithm, std::uint64_t address, AddressRange over, bool big_endian = false,
               std::uint8_t fill = 0xFF) {
  return {algorithm, address, over, fill, big_endian, "--crc " + std::string(InfoOf(algorithm).name) + " --at " + HexDigits(address, 1)};
}

class PatchCrcTest : public PatchTest {
 protected:
  // Patches `lines` with `changes` and `crc` and expects the value of the patched image over
  // its range, as the model works it out, written where asked in the order asked: the file
  // the model gives, and the same value from the sum job over the file written.
  void ExpectCrc(const std::vector<Line>& lines, const std::vector<std::pair<std::uint32_t, std::string>>& changes,
                 const PatchCrc& crc, std::vector<PatchChange> given = {}) {
    std::size_t records = 0;
    const std::vector<Line> changed = Model(lines, changes, records);
    const std::map<std::uint64_t, char> image = ImageOf(changed);
    const DigestValue value = test::ModelValue(crc.algorithm, RangeOf(image, crc.over, static_cast<char>(crc.fill)));
    const std::string bytes = test::ValueInImage(crc.algorithm, value, crc.big_endian);
    for (const auto& [address, change] : changes) given.push_back(At(address, change));
    PatchOptions options;
    options.crc = crc;
    const PatchResult result = Patch(Build(lines), given, options);
    ASSERT_TRUE(result.crc);
    EXPECT_EQ(HexOf(crc.algorithm, result.crc->value), HexOf(crc.algorithm, value));
    EXPECT_EQ(result.crc->bytes, bytes);
    EXPECT_EQ(result.crc->place, AddressRange::Sized(crc.address, bytes.size()));
    EXPECT_EQ(result.crc->image_bytes, HeldIn(image, crc.over));
    EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(Model(changed, {{static_cast<std::uint32_t>(crc.address), bytes}}, records)));
    SumOptions sum;
    sum.algorithms = {crc.algorithm};
    sum.range = crc.over;
    sum.fill = crc.fill;
    EXPECT_EQ(SumFlashFile(Path("out.shx"), nullptr, sum).range->values.at(0), value);
  }
};

// The value covers the image once every other change is made, gaps filled, the later record
// winning where two write one address, whatever order the records come in.
TEST_F(PatchCrcTest, WritesTheValueOfThePatchedImage) {
  const std::string a = PatchBytes(256, 1);
  const struct {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::pair<std::uint32_t, std::string>> changes;
    PatchCrc crc;
  } cases[] = {
      {"CRC-32 little-endian after the range, a change in it", Joined({{Other(g)}, Records(0x1000, a, 16)}),
       {{0x1010, "AB"}}, CrcAt(Algorithm::kCrc32, 0x10FC, AddressRange::FirstLast(0x1000, 0x10FB))},
      {"CRC-16 big-endian before the range, 64-byte records", Joined({{Other(g)}, Records(0x1000, a, 64)}),
       {{0x1081, "U"}}, CrcAt(Algorithm::kCrc16CcittFalse, 0x1000, AddressRange::FirstLast(0x1002, 0x10FF), true)},
      {"gaps before, between and after the records, filled", Joined({{Other(g)}, Records(0x1010, a.substr(0, 32), 16),
                                                                     Records(0x1080, a.substr(32, 64), 32),
                                                                     {Other(end), Other(g)}, Records(0x2000, a.substr(96, 16), 16)}),
       {{0x1085, "\x01\x02"}}, CrcAt(Algorithm::kCrc32c, 0x2004, AddressRange::FirstLast(0x1000, 0x10FF), false, 0x00)},
      {"records that write over others in the range, a change in both",
       Joined({{Other(g)}, Records(0x1000, a.substr(0, 64), 64), Records(0x1010, a.substr(64, 16), 16),
               Records(0x1040, a.substr(80, 16), 16)}),
       {{0x1014, "xy"}}, CrcAt(Algorithm::kCrc32, 0x1040, AddressRange::FirstLast(0x1000, 0x103F))},
      {"records out of address order, S1 and S2 among them",
       Joined({{Other(g)}, Records(0x1020, a.substr(0, 16), 16, "\r\n", '1'), Records(0x1000, a.substr(16, 32), 16),
               Records(0x001030, a.substr(48, 16), 8, "\r\n", '2'), Records(0x1040, a.substr(64, 16), 16)}),
       {{0x1031, "z"}}, CrcAt(Algorithm::kCrc16Modbus, 0x1048, AddressRange::FirstLast(0x1000, 0x1047), true)},
      {"a range the records only begin in", Joined({{Other(g)}, Records(0x1000, a, 32)}), {},
       CrcAt(Algorithm::kCrc16Xmodem, 0x1000, AddressRange::FirstLast(0x10F0, 0x11FF))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCrc(c.lines, c.changes, c.crc);
  }
}

// Every algorithm, either byte order: a digest keeps its own.
TEST_F(PatchCrcTest, EveryAlgorithmInEitherOrder) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(300, 4), 20)});
  for (const AlgorithmInfo& info : Algorithms()) {
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(std::string(info.name) + (big_endian ? " big-endian" : " little-endian"));
      // The model is the catalogue's algorithm.
      EXPECT_EQ(HexOf(info.algorithm, test::ModelValue(info.algorithm, "123456789")), info.check);
      ExpectCrc(lines, {{0x1007, "#"}}, CrcAt(info.algorithm, 0x1100, AddressRange::FirstLast(0x1000, 0x10FF), big_endian));
    }
  }
}

// A part's bytes count where its records hold them, the later record's where two overlap.
TEST_F(PatchCrcTest, CoversWhatAPartGives) {
  std::vector<Line> overlapping = Joined({{Other(g)}, Records(0x1000, PatchBytes(32, 8), 32),
                                          Records(0x1010, PatchBytes(16, 9), 16), {Other(end), Other(g)},
                                          Records(0x2000, PatchBytes(64, 3), 64)});
  std::string part = PatchBytes(32, 8) + PatchBytes(16, 9);
  part[2] ^= 0x11;   // the first record's 00001002
  part[40] ^= 0x5A;  // the second record's 00001018, over the first's
  std::vector<Line> changed = overlapping;
  changed[1].data[2] ^= 0x11;
  changed[2].data[8] ^= 0x5A;
  const PatchCrc crc = CrcAt(Algorithm::kCrc32, 0x2000, AddressRange::FirstLast(0x1000, 0x101F));
  // The model's file is the patched one: the changes are in it, and the part gives its bytes.
  test::WriteFile(Path("fw.shx"), Build(overlapping));
  PatchOptions options;
  options.output_path = Path("out.shx");
  options.crc = crc;
  const PatchResult result =
      PatchFlashFile(Path("fw.shx"), {{PatchChange::Kind::kPart, 0, 1, part, "--part 1"}}, nullptr, options);
  const DigestValue value = test::ModelValue(crc.algorithm, RangeOf(ImageOf(changed), crc.over, '\xFF'));
  ASSERT_TRUE(result.crc);
  EXPECT_EQ(result.crc->value, value);
  std::size_t records = 0;
  EXPECT_EQ(test::ReadFile(Path("out.shx")), Build(Model(changed, {{0x2000, test::ValueInImage(crc.algorithm, value, false)}}, records)));

  // 64-byte records in order, taken in place where the part gives the bytes they hold.
  const std::vector<Line> in_order = Joined({{Other(g)}, Records(0x1000, PatchBytes(256, 5), 64), {Other(end), Other(g)},
                                             Records(0x2000, PatchBytes(64, 3), 64)});
  part = PatchBytes(256, 5);
  part[0x81] ^= 0x22;
  changed = in_order;
  changed[3].data[1] ^= 0x22;
  test::WriteFile(Path("fw.shx"), Build(in_order));
  options.crc = CrcAt(Algorithm::kSum16, 0x2010, AddressRange::FirstLast(0x1000, 0x10FF), true);
  const PatchResult second =
      PatchFlashFile(Path("fw.shx"), {{PatchChange::Kind::kPart, 0, 1, part, "--part 1"}}, nullptr, options);
  ASSERT_TRUE(second.crc);
  EXPECT_EQ(second.crc->value, test::ModelValue(Algorithm::kSum16, RangeOf(ImageOf(changed), options.crc->over, '\xFF')));
}

// --dry-run writes nothing, and the value's place is a range like any other change's.
TEST_F(PatchCrcTest, ADryRunShowsTheValuesRange) {
  const std::string data = PatchBytes(128, 6);
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, data, 16)});
  PatchOptions options;
  options.dry_run = true;
  options.crc = CrcAt(Algorithm::kCrc32, 0x1010, AddressRange::FirstLast(0x1020, 0x107F));
  PatchedRanges ranges;
  options.sink = &ranges;
  const std::string flash = Build(lines);
  const PatchResult result = Patch(flash, {At(0x1030, "!")}, options);
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(test::Exists(Path("out.shx")));
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), flash);
  ASSERT_TRUE(result.crc);
  std::string image = data.substr(0x20, 0x60);
  image[0x10] = '!';
  const std::string value = test::ValueInImage(Algorithm::kCrc32, test::ModelValue(Algorithm::kCrc32, image), false);
  EXPECT_EQ(ranges.ranges, (std::vector<PatchedRange>{{0x1010, data.substr(0x10, 4), value},
                                                      {0x1030, data.substr(0x30, 1), "!"}}));
  EXPECT_EQ(result.records, 2u);
}

// Refused with the addresses named, and nothing written.
TEST_F(PatchCrcTest, Refusals) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 32), {Other(end), Other(g)},
                                          Records(0x2000, PatchBytes(16, 4), 16)});
  const AddressRange over = AddressRange::FirstLast(0x1000, 0x101F);
  const struct {
    const char* name;
    std::vector<PatchChange> changes;
    PatchCrc crc;
    std::string message;
  } cases[] = {
      {"a place no record holds", {}, CrcAt(Algorithm::kCrc32, 0x1800, over),
       "'--crc CRC-32/ISO-HDLC --at 1800' goes to 00001800-00001803, and 00001800-00001803 is not in the flash file: "
       "patch changes bytes, it adds none"},
      {"a place records hold in part", {}, CrcAt(Algorithm::kCrc32, 0x200E, over),
       "'--crc CRC-32/ISO-HDLC --at 200E' goes to 0000200E-00002011, and 00002010-00002011 is not in the flash file: "
       "patch changes bytes, it adds none"},
      {"a place inside the range", {}, CrcAt(Algorithm::kCrc16Xmodem, 0x1010, over),
       "'--crc CRC-16/XMODEM --at 1010' goes to 00001010-00001011, in the range it is computed over "
       "(00001000-0000101F): a value cannot be part of what it covers"},
      {"a place across the range's start", {}, CrcAt(Algorithm::kCrc32, 0x0FFE, AddressRange::FirstLast(0x1000, 0x103F)),
       "'--crc CRC-32/ISO-HDLC --at FFE' goes to 00000FFE-00001001, in the range it is computed over "
       "(00001000-0000103F): a value cannot be part of what it covers"},
      {"a place another change writes", {At(0x2002, "ab")}, CrcAt(Algorithm::kCrc32, 0x2000, over),
       "'--at 2002' and '--crc CRC-32/ISO-HDLC --at 2000' both change 00002002: give each byte once"},
      {"a place in a part a change gives", {{PatchChange::Kind::kPart, 0, 2, PatchBytes(16, 4), "--part 2"}},
       CrcAt(Algorithm::kSum8, 0x200F, over), "'--part 2' and '--crc SUM-8 --at 200F' both change 0000200F: give each byte once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatchOptions options;
    options.crc = c.crc;
    EXPECT_FILE_ERROR_AT(Patch(Build(lines), c.changes, options), c.message, Path("fw.shx"));
    EXPECT_FALSE(test::Exists(Path("out.shx")));
  }
}

// A byte of the range that is no hex pair has no value: refused, said where, whether the
// records come in order or are read again by address. Outside the range it is no matter.
TEST_F(PatchCrcTest, APairThatIsNoHexInTheRange) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(64, 3), 16)});
  std::string flash = Build(lines);
  const std::size_t line_3 = flash.find(test::Record('3', 0x1010, PatchBytes(64, 3).substr(16, 16)));
  flash[line_3 + 14] = 'g';  // the record at 00001010, its second data byte
  PatchOptions options;
  options.crc = CrcAt(Algorithm::kCrc32, 0x1030, AddressRange::FirstLast(0x1000, 0x102F));
  test::ExpectBadDigitAt([&] { Patch(flash, {}, options); }, Path("fw.shx"), 3, 15, 'g');
  EXPECT_FALSE(test::Exists(Path("out.shx")));
  // A record before it that goes back over the range: the range is read again by address.
  std::string back = flash;
  back.insert(line_3, test::Record('3', 0x1000, "ab") + "\r\n");
  test::ExpectBadDigitAt([&] { Patch(back, {}, options); }, Path("fw.shx"), 4, 15, 'g');
  options.crc = CrcAt(Algorithm::kCrc32, 0x1000, AddressRange::FirstLast(0x1020, 0x103F));
  EXPECT_TRUE(Patch(flash, {}, options).written);
}

// The value goes into the text it was found in: a file that changes between the readings is
// refused, not given a value of what it held before.
TEST_F(PatchCrcTest, AFileThatChangesBetweenTheReadingsIsRefused) {
  const std::vector<Line> lines = Joined({{Other(g)}, Records(0x1000, PatchBytes(128, 7), 32)});
  std::vector<Line> other = lines;
  other[1].data[5] ^= 1;
  test::WriteFile(Path("fw.shx"), Build(lines));
  PatchOptions options;
  options.output_path = Path("out.shx");
  options.crc = CrcAt(Algorithm::kCrc32, 0x1070, AddressRange::FirstLast(0x1000, 0x106F));
  // The patch's own progress, past the first reading: the file is open for the second.
  bool rewritten = false;
  const ProgressSink progress = [&](int percent) {
    if (percent <= 33 || rewritten) return;
    rewritten = true;
    test::WriteFile(Path("fw.shx"), Build(other));
  };
  EXPECT_FILE_ERROR_AT(PatchFlashFile(Path("fw.shx"), {}, progress, options), "it changed while the patch read it",
                       Path("fw.shx"));
  EXPECT_TRUE(rewritten);
  EXPECT_FALSE(test::Exists(Path("out.shx")));
}

}  // namespace
}  // namespace vexmora
