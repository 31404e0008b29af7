/*
 * Runs ImageRecordReader over S-record, Intel HEX and raw binary files and compares what comes out
 * with known addresses, bytes and line numbers. A test builds a text from record lines, Write puts
 * it in the temporary folder, and ReadAll drains a reader over it into a Reading that the
 * expectations look at. The places saved there are fed back into new readers to prove that a
 * reading can resume. Malformed input must end in a FileError whose message and place are compared
 * exactly, and files written by objcopy and srec_cat are read where those tools are installed.
 */
#include "conversion/jobs/import/image_records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>

#include "test_util.h"

namespace vexmora::import_internal {
namespace {

using test::Bytes;
using test::Record;

using test::IhexRecord;
using test::Lines;

// Count 00, offset 0000, type 01, no data. The checksum is the two's complement of the byte sum:
// 0x100 - 0x01 = 0xFF.
const std::string kIhexEnd = ":00000001FF";

struct Got {
  std::uint64_t address;
  std::string bytes;
  std::uint64_t line;
  bool operator==(const Got&) const = default;
};
// Lets a failed comparison print a record as its address and size instead of its raw bytes. Hex
// mode sticks to the stream, so decimal is set again before the size and the line.
std::ostream& operator<<(std::ostream& out, const Got& got) {
  return out << "{" << std::hex << got.address << std::dec << ", " << got.bytes.size() << " bytes, line "
             << got.line << "}";
}

// What one pass over a file gave. places[i] belongs to records[i]: a reader started there gives
// records[i] again, not the record after it.
struct Reading {
  std::vector<Got> records;
  std::vector<ImagePlace> places;
  std::optional<std::uint32_t> entry;
  std::uint64_t consumed = 0;
};

// Reads to the end and collects everything the reader tells. Bad input leaves this function as an
// exception, from the constructor or from Next, and the records collected so far are lost with it.
// The default buffer is 1 MiB; tests pass smaller ones so that records fall across its edges.
Reading ReadAll(const std::string& path, ImageFormat format, std::uint64_t binary_address = 0,
                std::optional<ImagePlace> start = std::nullopt, std::size_t buffer = std::size_t{1} << 20) {
  ImageRecordReader reader(path, format, binary_address, start, buffer);
  Reading reading;
  ImageRecord record;
  while (reader.Next(record)) {
    EXPECT_GT(record.size, 0u);
    // The record is a pointer and a size, and the same ImageRecord is filled again by the next
    // call, so the bytes are copied out here.
    reading.records.push_back({record.address, std::string(reinterpret_cast<const char*>(record.data), record.size),
                               record.line});
    // Taken straight after Next, while the reader still stands at this record; after a further
    // Next it would name a later one.
    reading.places.push_back(reader.Here());
  }
  // Asking again after the end must give false once more, neither a stale record nor an error.
  EXPECT_FALSE(reader.Next(record));
  // Read after the loop because the records that name an entry address may follow the data, as S7,
  // S8 and S9 do.
  reading.entry = reader.entry_address();
  reading.consumed = reader.consumed();
  return reading;
}

// The records joined, where they follow each other from the first one's address.
std::string Joined(const std::vector<Got>& records, std::uint64_t& first) {
  // An empty list gives an empty image and sets first to 0. A gap or overlap is reported but does
  // not stop the joining, so the caller's comparison of the bytes still runs.
  std::string image;
  first = records.empty() ? 0 : records.front().address;
  for (const Got& got : records) {
    EXPECT_EQ(got.address, first + image.size()) << "a gap or overlap at line " << got.line;
    image += got.bytes;
  }
  return image;
}

// The same size and seed give the same bytes on any platform, since the standard fixes the output
// of mt19937. The cast keeps the low 8 bits of each number.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, 0);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Write uses one file name, so a second call replaces the text of the first although the path it
// returns is the same. A test must finish reading one text before it writes the next.
class ImageRecords : public test::TempDirTest {
 protected:
  std::string Write(const std::string& bytes) {
    test::WriteFile(Path("in"), bytes);
    return Path("in");
  }
};

// Every S-record type: S0 checked and passed over, S1/S2/S3 at their address widths, S5 and
// S6 passed over, a data record of no bytes and empty lines passed over, hex of either case.
TEST_F(ImageRecords, SrecRecordTypes) {
  // The whole line is lowered and its S put back, so the case of the hex digits is the one thing
  // that differs from a usual record.
  std::string s3 = Record('3', 0x89ABCDEF, Bytes({0xDE, 0xAD}));
  for (char& c : s3) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  s3[0] = 'S';
  const std::string text = Lines({Record('0', 0, "HDR"), Record('1', 0x1234, Bytes({1, 2, 3})), "",
                                  Record('2', 0x345678, Bytes({0xFF})), s3, Record('1', 0x2000, ""),
                                  Record('5', 3, ""), Record('6', 3, ""), Record('9', 0x1234, "")});
  const Reading reading = ReadAll(Write(text), ImageFormat::kSrec);
  const std::vector<Got> expected = {
      {0x1234, Bytes({1, 2, 3}), 2}, {0x345678, Bytes({0xFF}), 4}, {0x89ABCDEF, Bytes({0xDE, 0xAD}), 5}};
  EXPECT_EQ(reading.records, expected);
  // The count takes in the lines passed over as well, so at the end it equals the size of the
  // file.
  EXPECT_EQ(reading.consumed, text.size());

  // The entry address comes from the address field of S7, S8 or S9, at 4, 3 or 2 bytes. Two
  // termination records in a row are accepted, and a file with none is complete but has no entry.
  const struct {
    std::string end;
    std::optional<std::uint32_t> entry;
  } ends[] = {{Record('7', 0xFEDCBA98, ""), 0xFEDCBA98u},
              {Record('8', 0xABCDEF, ""), 0xABCDEFu},
              {Record('9', 0x1234, ""), 0x1234u},
              {Record('9', 0x1111, "") + "\n" + Record('7', 0x2222, ""), 0x2222u},  // the last one
              {"", std::nullopt}};
  for (const auto& c : ends) {
    SCOPED_TRACE(c.end);
    const Reading ended = ReadAll(Write(Lines({Record('3', 0x100, "ab"), c.end})), ImageFormat::kSrec);
    EXPECT_EQ(ended.records, (std::vector<Got>{{0x100, "ab", 1}}));
    EXPECT_EQ(ended.entry, c.entry);
  }
}

// Every Intel HEX type: 00 at base + offset, 02 and 04 setting the base (each replacing the
// other), a record across a 64 KiB boundary going on linearly, 03 and 05 giving the entry.
TEST_F(ImageRecords, IhexRecordTypes) {
  // A type 02 base is its value times 16: 0x1234 gives 0x12340, and offset 0x10 makes 0x12350. A
  // type 04 base is the upper half of the address: 0x0800 gives 0x08000000. The 16 bytes at offset
  // 0xFFF8 run on to 0x08010007 rather than wrapping to offset 0. The later 02 record with 0x0010
  // drops the 0x0800 base, so the last byte lands at 0x100 + 2. Empty lines after the end record
  // are allowed.
  const std::string text = Lines({IhexRecord(0, 0x0100, Bytes({1, 2})), IhexRecord(2, 0, Bytes({0x12, 0x34})),
                                  IhexRecord(0, 0x0010, Bytes({3})), IhexRecord(4, 0, Bytes({0x08, 0x00})),
                                  IhexRecord(0, 0xFFF8, std::string(16, 'x')), "", IhexRecord(0, 0x0000, ""),
                                  IhexRecord(2, 0, Bytes({0x00, 0x10})), IhexRecord(0, 0x0002, Bytes({4})), kIhexEnd, "", ""});
  const Reading reading = ReadAll(Write(text), ImageFormat::kIhex);
  const std::vector<Got> expected = {{0x0100, Bytes({1, 2}), 1},
                                     {0x12340 + 0x10, Bytes({3}), 3},
                                     {0x0800FFF8, std::string(16, 'x'), 5},
                                     {0x102, Bytes({4}), 9}};
  EXPECT_EQ(reading.records, expected);
  EXPECT_EQ(reading.entry, std::nullopt);

  // Type 03 holds a segment and an offset: 1234:5678 gives 0x12340 + 0x5678 = 0x179B8. Type 05
  // holds the 32-bit address itself. In the last case the later record wins, and FFFF:FFFF gives
  // 0x10FFEF, with no wrap at 1 MiB.
  const struct {
    std::vector<std::string> starts;
    std::uint32_t entry;
  } starts[] = {{{IhexRecord(3, 0, Bytes({0x12, 0x34, 0x56, 0x78}))}, 0x12340 + 0x5678},
                {{IhexRecord(5, 0, Bytes({0xFE, 0xDC, 0xBA, 0x98}))}, 0xFEDCBA98},
                {{IhexRecord(5, 0, Bytes({0, 0, 0, 1})), IhexRecord(3, 0, Bytes({0xFF, 0xFF, 0xFF, 0xFF}))}, 0xFFFF0 + 0xFFFF}};
  for (const auto& c : starts) {
    SCOPED_TRACE(c.starts.front());
    std::vector<std::string> lines = {IhexRecord(0, 0x20, "q")};
    lines.insert(lines.end(), c.starts.begin(), c.starts.end());
    lines.push_back(kIhexEnd);
    const Reading started = ReadAll(Write(Lines(lines)), ImageFormat::kIhex);
    EXPECT_EQ(started.records, (std::vector<Got>{{0x20, "q", 1}}));
    EXPECT_EQ(started.entry, c.entry);
  }
}

// CR LF, LF and lone CR read alike, mixed too, with or without a last line end; a 0x1A ends
// the text wherever it stands; and no buffer size shows, the smallest included.
TEST_F(ImageRecords, LineEndsAndBuffers) {
  std::vector<std::string> srec;
  std::vector<std::string> ihex;
  std::vector<Got> expected;
  // Record i starts at i times 64 KiB and holds 1 to 200 bytes, so line lengths vary and no two
  // records touch. In Intel HEX the page number goes into a type 04 record: i = 399 is 0x018F,
  // giving the base 0x018F0000.
  for (unsigned i = 0; i < 400; ++i) {
    const std::string data = test::StepBytes(1 + i % 200, static_cast<int>(i));
    srec.push_back(Record('3', 0x10000 * i, data));
    ihex.push_back(IhexRecord(4, 0, Bytes({static_cast<int>(i >> 8), static_cast<int>(i & 0xFF)})));
    ihex.push_back(IhexRecord(0, 0, data));
    expected.push_back({0x10000 * i, data, i + 1});
  }
  std::vector<Got> ihex_expected = expected;
  for (Got& got : ihex_expected) got.line = 2 * got.line;
  ihex.push_back(kIhexEnd);

  // Goes round CR LF, lone CR and LF. No line here is empty, so a lone CR is followed by an S or a
  // colon and cannot be taken for half of a CR LF.
  const auto mixed = [](const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    return text;
  };
  // In the 0x1A cases the characters after it would be refused as records, so a reading that
  // succeeds shows that they were not looked at.
  const struct {
    const char* name;
    std::string srec;
    std::string ihex;
  } texts[] = {
      {"crlf", Lines(srec, "\r\n"), Lines(ihex, "\r\n")},
      {"lf", Lines(srec, "\n"), Lines(ihex, "\n")},
      {"cr", Lines(srec, "\r"), Lines(ihex, "\r")},
      {"mixed", mixed(srec), mixed(ihex)},
      {"no last line end", Lines(srec, "\r\n").substr(0, Lines(srec, "\r\n").size() - 2),
       Lines(ihex, "\r").substr(0, Lines(ihex, "\r").size() - 1)},
      {"0x1a after the last line", Lines(srec) + "\x1A" + "S1 not text", Lines(ihex, "\r") + "\x1A" + "junk"},
      {"0x1a ending the last line", Lines(srec).substr(0, Lines(srec).size() - 1) + "\x1A\n" + "S1",
       Lines(ihex).substr(0, Lines(ihex).size() - 1) + "\x1A" + ":junk"},
  };
  for (const auto& c : texts) {
    // A size of 0 must still work although no line fits in it. With 3000 bytes a few lines fit and
    // others fall across the edge, and 1 MiB takes a whole text at once.
    for (std::size_t buffer : {std::size_t{0}, std::size_t{3000}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
      EXPECT_EQ(ReadAll(Write(c.srec), ImageFormat::kSrec, 0, std::nullopt, buffer).records, expected);
      EXPECT_EQ(ReadAll(Write(c.ihex), ImageFormat::kIhex, 0, std::nullopt, buffer).records, ihex_expected);
    }
  }
}

// A reader started at the place of any record, one after an 04 record among them, gives
// the records from that one on exactly as the first reading did.
TEST_F(ImageRecords, ResumesAtAPlace) {
  // 300000 bytes in pieces of 250 make 1200 records over five 64 KiB pages, far more than the
  // 5000-byte buffer used below.
  const std::string data = RandomBytes(300000, 7);
  std::vector<std::string> srec = {Record('0', 0, "x")};
  std::vector<std::string> ihex = {IhexRecord(2, 0, Bytes({0x10, 0x00}))};
  for (std::size_t at = 0; at < data.size(); at += 250) {
    const std::string piece = data.substr(at, 250);
    srec.push_back(Record('3', static_cast<std::uint32_t>(0x20000000 + at), piece));
    // True for the first piece that starts in a page, as pieces start 250 bytes apart. The piece
    // at 65500 crosses into page 1 under the old base; the next, at 65750, is 214 bytes into that
    // page and gets the 04 record with 0x2001 before it. At 0 the 04 record replaces the type 02
    // base from the first line.
    if (at % 0x10000 < 250) {
      ihex.push_back(IhexRecord(4, 0, Bytes({0x20, static_cast<int>(at >> 16)})));
    }
    ihex.push_back(IhexRecord(0, static_cast<unsigned>(at & 0xFFFF), piece));
  }
  ihex.push_back(kIhexEnd);
  const struct {
    ImageFormat format;
    std::string text;
  } files[] = {{ImageFormat::kSrec, Lines(srec, "\r\n")},
               {ImageFormat::kIhex, Lines(ihex, "\r")},
               {ImageFormat::kBinary, data}};
  for (const auto& file : files) {
    SCOPED_TRACE(static_cast<int>(file.format));
    const std::string path = Write(file.text);
    // The address argument is passed for all three formats, but the text formats carry their own
    // addresses; the check that the image starts at 0x20000000 would fail if it were added to
    // them.
    const Reading first = ReadAll(path, file.format, 0x20000000, std::nullopt, 5000);
    std::uint64_t address = 0;
    ASSERT_EQ(Joined(first.records, address), data);
    EXPECT_EQ(address, 0x20000000u);
    EXPECT_EQ(first.consumed, file.text.size());
    // The first, second, middle and last records, so resuming is tried at both ends of the file as
    // well as inside it.
    std::vector<std::size_t> picks = {0, 1, first.records.size() / 2, first.records.size() - 1};
    if (file.format == ImageFormat::kIhex) {
      // The record right after the second 04 record, whose base it needs.
      const auto after = std::find_if(first.records.begin(), first.records.end(),
                                      [](const Got& got) { return got.address >= 0x20010000; });
      // A resumed reader starts behind the 04 record and never sees it. The place has to carry the
      // base, or this record would come out at offset 0xD6 of a wrong page.
      picks.push_back(static_cast<std::size_t>(after - first.records.begin()));
      EXPECT_EQ(first.places[picks.back()].base, 0x20010000u);
    }
    for (const std::size_t pick : picks) {
      SCOPED_TRACE(pick);
      const Reading again = ReadAll(path, file.format, 0x20000000, first.places[pick], 5000);
      // Line numbers are part of the comparison, so the place must also carry the line for the
      // count to go on from there.
      EXPECT_EQ(again.records, std::vector<Got>(first.records.begin() + static_cast<std::ptrdiff_t>(pick),
                                                first.records.end()));
      ASSERT_FALSE(again.places.empty());
      EXPECT_EQ(again.places.front(), first.places[pick]);
      // A resumed reader counts from the place where it started, not from the start of the file.
      EXPECT_EQ(again.consumed, file.text.size() - first.places[pick].offset);
    }
  }
}

// Each refusal names its line; a character that is no hex digit its column too.
TEST_F(ImageRecords, Refusals) {
  constexpr ImageFormat kSrec = ImageFormat::kSrec;
  constexpr ImageFormat kIhex = ImageFormat::kIhex;
  // The checksum is the ones' complement of the byte sum: 05 + 10 + 00 + 61 + 62 = D8, which gives
  // 27. The whole line is 14 characters, 12 of them hex digits after the S1, which is where the 13
  // in the odd-digit case comes from.
  const std::string s1 = Record('1', 0x1000, "ab");  // S1 05 1000 6162 checksum
  // Changes a copy, so s1 stays intact for the other cases. The index counts from 0 and the
  // reported column from 1: index 9 is column 10.
  const auto with = [](std::string line, std::size_t at, char c) {
    line[at] = c;
    return line;
  };
  // A column of 0 means that the message names none. Where a line has two faults the table fixes
  // which is told: s1 with a space added has an odd length too, but the bad digit is reported. The
  // length limits follow from a one-byte count: 4 + 2 * 255 = 514 characters for an S-record, 1 +
  // 2 * (5 + 255) = 521 for Intel HEX. A count takes in address, data and checksum in S-records
  // but the data alone in Intel HEX.
  const struct {
    ImageFormat format;
    std::vector<std::string> lines;
    std::uint64_t line;
    std::string message;
    std::uint64_t column = 0;
  } cases[] = {
      {kSrec, {s1, "X1050000FA"}, 2, "starts with 'X', not S"},
      {kSrec, {s1, " " + s1}, 2, "starts with ' ', not S"},
      {kSrec, {s1, "", Record('4', 0, "")}, 3, "'S4' is no record type"},
      {kSrec, {"SA030000FC"}, 1, "'SA' is no record type"},
      {kSrec, {"S"}, 1, "'S' with no record type after it"},
      {kSrec, {"S1"}, 1, "the record ends before its count"},
      {kSrec, {s1 + "0"}, 1, "an odd number of hex digits (13)"},
      {kSrec, {with(s1, 9, 'g')}, 1, "not a hex digit at column 10, expected 0-9, A-F or a-f, found 'g'", 10},
      {kSrec, {s1, s1 + " "}, 2, "not a hex digit at column 15, expected 0-9, A-F or a-f, found ' '", 15},
      {kSrec, {s1 + "00"}, 1, "count 05 says 5 bytes, the line holds 6"},
      {kSrec, {s1.substr(0, s1.size() - 2)}, 1, "count 05 says 5 bytes, the line holds 4"},
      {kSrec, {with(s1, 13, s1[13] == '0' ? '1' : '0')}, 1,
       std::string("checksum is ") + (s1[12] + std::string(1, s1[13] == '0' ? '1' : '0')) +
           ", the record's bytes give " + s1.substr(12)},
      {kSrec, {"S304000000FB"}, 1, "count 04 leaves no room for an S3 record's 4-byte address and checksum"},
      {kSrec, {"S9070000123400" "00B2"}, 1,
       "an S9 record holds a 2-byte address and no data, this one 6 bytes before its checksum"},
      {kSrec, {Record('1', 0, "a"), Record('5', 1, "x")}, 2,
       "an S5 record holds a 2-byte address and no data, this one 3 bytes before its checksum"},
      {kSrec, {Record('3', 0xFFFFFFF0, std::string(32, 'z'))}, 1, "32 bytes from FFFFFFF0 run past FFFFFFFF"},
      {kSrec, {s1, Record('9', 0, ""), "", Record('3', 0, "")}, 4, "data after the termination record on line 2"},
      {kSrec, {s1, "S3" + std::string(600, '0')}, 2, "longer than any record of the format (more than 514 characters)"},
      {kIhex, {IhexRecord(0, 0, "a"), "S1050000FA", kIhexEnd}, 2, "starts with 'S', not ':'"},
      {kIhex, {IhexRecord(0, 0, "a") + "0", kIhexEnd}, 1, "an odd number of hex digits (13)"},
      {kIhex, {with(IhexRecord(0, 0, "a"), 3, 'x'), kIhexEnd}, 1,
       "not a hex digit at column 4, expected 0-9, A-F or a-f, found 'x'", 4},
      {kIhex, {IhexRecord(0, 0, "ab").substr(0, 13), kIhexEnd}, 1, "count 02 says 2 data bytes, the line holds 1"},
      {kIhex, {":000000", kIhexEnd}, 1, "too short for a record: 3 bytes after ':', at least 5"},
      {kIhex, {IhexRecord(6, 0, ""), kIhexEnd}, 1, "record type 06 is none of 00 to 05"},
      {kIhex, {IhexRecord(1, 0, "a")}, 1, "a type 01 record holds 0 data bytes, this one 1"},
      {kIhex, {IhexRecord(2, 0, "abc"), kIhexEnd}, 1, "a type 02 record holds 2 data bytes, this one 3"},
      {kIhex, {IhexRecord(3, 0, "ab"), kIhexEnd}, 1, "a type 03 record holds 4 data bytes, this one 2"},
      {kIhex, {IhexRecord(4, 0, "a"), kIhexEnd}, 1, "a type 04 record holds 2 data bytes, this one 1"},
      {kIhex, {IhexRecord(5, 0, "abcde"), kIhexEnd}, 1, "a type 05 record holds 4 data bytes, this one 5"},
      {kIhex, {IhexRecord(0, 0x10, "a", 1), kIhexEnd}, 1,
       "checksum is " + IhexRecord(0, 0x10, "a", 1).substr(11) + ", the record's bytes give " +
           IhexRecord(0, 0x10, "a").substr(11)},
      {kIhex, {IhexRecord(4, 0, Bytes({0xFF, 0xFF})), IhexRecord(0, 0xFFF8, std::string(9, 'a')), kIhexEnd}, 2,
       "9 bytes from FFFFFFF8 run past FFFFFFFF"},
      {kIhex, {IhexRecord(0, 0, "a"), kIhexEnd, "", IhexRecord(0, 1, "b")}, 4, "a line after the end-of-file record on line 2"},
      {kIhex, {IhexRecord(0, 0, "a"), kIhexEnd, " "}, 3, "a line after the end-of-file record on line 2"},
      {kIhex, {IhexRecord(0, 0, "a"), IhexRecord(0, 1, "b"), ""}, 3, "the file ends here with no end-of-file record"},
      {kIhex, {}, 0, "no end-of-file record: the file is empty"},
      {kIhex, {":" + std::string(530, '0'), kIhexEnd}, 1,
       "longer than any record of the format (more than 521 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string path = Write(Lines(c.lines));
    // Caught by reference, so the error keeps its real type for the dynamic_cast below; a copy as
    // FileError would lose it.
    try {
      ReadAll(path, c.format);
      ADD_FAILURE() << "no failure";
    } catch (const FileError& error) {
      const std::string prefix = c.line == 0 ? "" : "line " + std::to_string(c.line) + ": ";
      EXPECT_EQ(error.what(), prefix + c.message);
      EXPECT_EQ(error.path(), path);
      EXPECT_EQ(error.place().line, c.line);
      EXPECT_EQ(error.place().column, c.column);
      // A bad character must come as a TextError, and a refusal without a column must not, so
      // callers can tell the two apart by type.
      EXPECT_EQ(dynamic_cast<const TextError*>(&error) != nullptr, c.column != 0);
    }
  }
}

// The records that end exactly at FFFFFFFF are taken; a binary one byte longer is refused.
TEST_F(ImageRecords, LastAddress) {
  // 16 bytes from FFFFFFF0 fill the address space to its last byte. The address after them is
  // 0x100000000, which no longer fits in 32 bits, so a 32-bit end would wrap to 0 and break the
  // range check.
  const std::string top = Record('3', 0xFFFFFFF0, std::string(16, 'z'));
  EXPECT_EQ(ReadAll(Write(Lines({top})), ImageFormat::kSrec).records,
            (std::vector<Got>{{0xFFFFFFF0, std::string(16, 'z'), 1}}));
  // The base FFFF0000 plus offset FFF8 is FFFFFFF8, and 8 bytes reach exactly FFFFFFFF.
  const std::string ihex = Lines({IhexRecord(4, 0, Bytes({0xFF, 0xFF})), IhexRecord(0, 0xFFF8, std::string(8, 'a')), kIhexEnd});
  EXPECT_EQ(ReadAll(Write(ihex), ImageFormat::kIhex).records, (std::vector<Got>{{0xFFFFFFF8, std::string(8, 'a'), 2}}));

  const std::string path = Write(std::string(32, 'b'));
  EXPECT_EQ(ReadAll(path, ImageFormat::kBinary, 0xFFFFFFE0).records,
            (std::vector<Got>{{0xFFFFFFE0, std::string(32, 'b'), 0}}));
  // The constructor alone must refuse this, before a record is asked for: 32 bytes from FFFFFFE1
  // would need the address 0x100000000.
  EXPECT_FILE_ERROR_AT(ImageRecordReader(path, ImageFormat::kBinary, 0xFFFFFFE1),
                       "a binary of 32 bytes from FFFFFFE1 run past FFFFFFFF", path);
  // An empty binary gives no records and is no error, even at the last address.
  EXPECT_TRUE(ReadAll(Write(""), ImageFormat::kBinary, 0xFFFFFFFF).records.empty());
}

// Files that objcopy and srec_cat write from a random binary read back to exactly that binary.
TEST_F(ImageRecords, ReadsWhatOtherToolsWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "objcopy and srec_cat are run on the build machine only";
#else
  const std::string data = RandomBytes(200000, 11);
  const std::string binary = Path("random.bin");
  test::WriteFile(binary, data);
  // The entry differs by tool: objcopy moves the start address along with the data and writes it
  // out, so 0x08004000 is expected, while the srec_cat files are expected to name none.
  const struct {
    const char* tool;
    std::string command;
    ImageFormat format;
    std::optional<std::uint32_t> entry;
  } tools[] = {
      {"objcopy", "objcopy -I binary -O srec --change-addresses 0x08004000", ImageFormat::kSrec, 0x08004000u},
      {"objcopy", "objcopy -I binary -O ihex --change-addresses 0x08004000", ImageFormat::kIhex, 0x08004000u},
      {"srec_cat", "srec_cat -Output_Block_Size 200", ImageFormat::kSrec, std::nullopt},
      {"srec_cat", "srec_cat", ImageFormat::kIhex, std::nullopt},
  };
  // Counts the tools that really ran, so that a machine with neither reports a skip instead of a
  // pass that tested nothing.
  int ran = 0;
  for (const auto& t : tools) {
    SCOPED_TRACE(t.command);
    // A command that cannot be started gives a status other than 0, and that tool is passed over.
    if (std::system((std::string(t.tool) + " --version > /dev/null 2>&1").c_str()) != 0) continue;
    const std::string out = Path("out");
    std::string command = t.command;
    // srec_cat wants each file followed by its format and takes the offset as a filter on the
    // input; objcopy takes plain input and output names. The quotes keep a path with spaces in one
    // piece.
    if (std::string(t.tool) == "srec_cat") {
      command += " '" + binary + "' -binary -offset 0x08004000 -o '" + out + "' " +
                 (t.format == ImageFormat::kSrec ? "-Motorola" : "-Intel");
    } else {
      command += " '" + binary + "' '" + out + "'";
    }
    // Stops the test here because the tools share one output name: after a failed run the file of
    // the tool before it could still be there and be read in its place.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Reading reading = ReadAll(out, t.format);
    std::uint64_t address = 0;
    EXPECT_EQ(Joined(reading.records, address), data);
    EXPECT_EQ(address, 0x08004000u);
    EXPECT_EQ(reading.entry, t.entry);
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither objcopy nor srec_cat is installed";
#endif
}

}  // namespace
}  // namespace vexmora::import_internal
