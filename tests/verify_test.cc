#include "conversion/jobs/verify.h"

#include <gtest/gtest.h>

#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/inspect.h"
#include "test_util.h"

namespace vexmora {
namespace {

using test::Closed;
using test::DataRecords;

class VerifyTest : public test::FlashFileDirTest {};

// Each case breaks line 2 and closes the file with the right sum, so line 2 is the one problem.
TEST_F(VerifyTest, VerifyFindsTheFirstProblemOfARecord) {
  const std::string good = test::DataRecord(0x00100000, test::StepBytes(3, 1));  // S3080010000001 0E 1B 1C
  std::string lower = good;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower[0] = 'S';
  const struct {
    const char* name;
    std::string line;
    std::string what;  // empty when the record passes
    std::string expected;
    std::string found;
  } cases[] = {
      {"record checksum", good.substr(0, good.size() - 2) + "00", "record checksum wrong",
       good.substr(good.size() - 2), "00"},
      {"count field", "S309" + good.substr(4), "count field wrong", "08", "09"},
      {"hex digit", good.substr(0, 10) + "G" + good.substr(11), "not a hex digit at column 11",
       "0-9, A-F or a-f", "'G'"},
      {"control byte", "S3\a" + good.substr(3), "not a hex digit at column 3", "0-9, A-F or a-f",
       "byte 07"},
      {"space at the end", good + " ", "not a hex digit at column 21", "0-9, A-F or a-f", "' '"},
      {"odd length", good + "0", "odd number of characters", "an even number", "21"},
      {"odd length, counted in thousands", good + std::string(1000, '0') + "0", "odd number of characters",
       "an even number", "1,021"},
      {"reserved type", "S4" + good.substr(2), "unknown record type",
       "S0, S1, S2, S3, S5, S6, S7, S8 or S9", "'S4'"},
      {"lower-case s", "s3" + good.substr(2), "unknown record type",
       "S0, S1, S2, S3, S5, S6, S7, S8 or S9", "'s3'"},
      {"one character", "S", "unknown record type", "S0, S1, S2, S3, S5, S6, S7, S8 or S9", "'S'"},
      {"type alone", "S3", "record too short for its type", "at least 14 characters", "2"},
      {"no address", "S301FE", "record too short for its type", "at least 14 characters", "6"},
      {"S1 without its checksum", "S1020000", "record too short for its type",
       "at least 10 characters", "8"},
      {"lower-case digits pass", lower, "", "", ""},
      {"other known types pass", "S10500000102F7", "", "", ""},
      {"an empty line passes", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(test::kGroupStart) + "\r\n" + c.line + "\r\n" + good + "\r\n";
    const VerifyResult result = VerifyFlashFile(Write(Closed(text)), nullptr);
    if (c.what.empty()) {
      EXPECT_TRUE(result.ok()) << result.problems.front().what;
      continue;
    }
    ASSERT_EQ(result.problem_count, 1u);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 2u);
    EXPECT_EQ(result.problems[0].what, c.what);
    EXPECT_EQ(result.problems[0].expected, c.expected);
    EXPECT_EQ(result.problems[0].found, c.found);
  }
}

// Each record type's address width, as verify measures a record and info reads an entry
// address: a record of no data passes with an address of its type's width, and is too
// short with one byte less.
TEST_F(VerifyTest, EveryRecordTypeHasItsAddressWidth) {
  // A record of `type` whose count and checksum hold for an address of `bytes` zero bytes.
  const auto with_address_of = [](char type, int bytes) {
    const std::string fields = HexDigits(static_cast<std::uint64_t>(bytes) + 1, 2) + std::string(2 * bytes, '0');
    return std::string("S") + type + fields + RecordChecksum(fields);
  };
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const struct {
    char type;
    int address_bytes;
  } types[] = {{'0', 2}, {'1', 2}, {'2', 3}, {'3', 4}, {'5', 2}, {'6', 3}, {'7', 4}, {'8', 3}, {'9', 2}};
  for (const auto& t : types) {
    SCOPED_TRACE(std::string("S") + t.type);
    EXPECT_TRUE(VerifyFlashFile(Write(Closed(g + with_address_of(t.type, t.address_bytes) + "\r\n")), nullptr).ok());
    const VerifyResult result =
        VerifyFlashFile(Write(Closed(g + with_address_of(t.type, t.address_bytes - 1) + "\r\n")), nullptr);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].what, "record too short for its type");
    EXPECT_EQ(result.problems[0].expected, "at least " + std::to_string(6 + 2 * t.address_bytes) + " characters");
    if (t.type >= '7') {
      const std::string entry = test::Record(t.type, 0x12345678u >> (8 * (4 - t.address_bytes)), "");
      const FlashSummary summary = InspectFlashFile(Write(Closed(g + entry + "\r\n")), nullptr);
      EXPECT_EQ(summary.other.first_entries,
                (std::vector<EntryRecord>{{t.type, std::string("12345678").substr(0, 2 * t.address_bytes), 2}}));
    }
  }
}

// The wide and the scalar digit checks must agree with the hex table on every byte value.
TEST_F(VerifyTest, VerifyTakesExactlyTheHexDigitsAsDigits) {
  const std::string record = test::DataRecord(0x00100000, test::StepBytes(64, 7));
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    if (c == '\r' || c == '\n' || c == kEndOfText) continue;
    SCOPED_TRACE(value);
    for (std::size_t column : {std::size_t{20}, record.size() - 1}) {
      std::string line = record;
      line[column - 1] = c;
      const VerifyResult result = VerifyFlashFile(
          Write(Closed(std::string(test::kGroupStart) + "\r\n" + line + "\r\n")), nullptr);
      const bool reported =
          result.problem_count == 1 &&
          result.problems[0].what == "not a hex digit at column " + std::to_string(column);
      EXPECT_EQ(reported, kHexValue[static_cast<unsigned char>(c)] == 0xFF) << column;
    }
  }
}

TEST_F(VerifyTest, VerifyChecksTheClosingRecord) {
  constexpr const char* kNoChecksumRecord = "no closing checksum record: not an assembled flash file";
  const std::string text = std::string(test::kGroupStart) + "\r\n" + test::DataRecord(0, "abc") + "\r\n";
  const std::string body = test::Header() + text;
  const std::uint16_t sum = static_cast<std::uint16_t>(test::ByteSum(body));
  const struct {
    const char* name;
    std::string file;
    std::uint64_t line;
    const char* what;
    std::string expected;
    std::string found;
  } cases[] = {
      {"wrong 16-bit sum", body + FormChecksumRecord(sum ^ 0x0100), 3, "16-bit sum wrong",
       FormChecksumRecord(sum).substr(8, 4), FormChecksumRecord(sum ^ 0x0100).substr(8, 4)},
      {"no checksum record", body, 2, kNoChecksumRecord, "", test::DataRecord(0, "abc")},
      {"a long last record is cut", body + test::DataRecord(0, test::StepBytes(20, 1)), 3, kNoChecksumRecord,
       "", test::DataRecord(0, test::StepBytes(20, 1)).substr(0, 24) + "..."},
      {"header only", test::Header(), 1, kNoChecksumRecord, "", ""},
      {"empty lines only", test::Header() + "\r\n\n", 3, kNoChecksumRecord, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyResult result = VerifyFlashFile(Write(c.file), nullptr);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].line, c.line);
    EXPECT_EQ(result.problems[0].what, c.what);
    EXPECT_EQ(result.problems[0].expected, c.expected);
    EXPECT_EQ(result.problems[0].found, c.found);
  }
}

// Records are sound each; what is wrong is that the group's data runs past FFFFFFFF.
TEST_F(VerifyTest, VerifyReportsDataPastFFFFFFFF) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  std::string top = test::DataRecord(0xFFFFFFC0u, test::StepBytes(64, 1));
  std::string lower_top = top;
  for (std::size_t i = 4; i < 12; ++i) lower_top[i] = static_cast<char>(std::tolower(top[i]));
  const std::string zero = test::DataRecord(0, test::StepBytes(64, 2));
  const struct {
    const char* name;
    std::string text;
    std::uint64_t line;  // 0 when it verifies
    std::string found;
  } cases[] = {
      {"a 64-byte record across", g + test::DataRecord(0xFFFFFFE0u, test::StepBytes(64, 1)) + "\r\n", 2,
       "64 bytes from FFFFFFE0"},
      {"a short record across", g + test::DataRecord(0xFFFFFFF8u, test::StepBytes(9, 1)) + "\r\n", 2,
       "9 bytes from FFFFFFF8"},
      {"00000000 right after", g + top + "\r\n" + zero + "\r\n", 3,
       "00000000 right after data up to FFFFFFFF"},
      {"the same in lower case", g + lower_top + "\r\n" + zero + "\r\n", 3,
       "00000000 right after data up to FFFFFFFF"},
      {"up to FFFFFFFF", g + top + "\r\n", 0, ""},
      {"a new group at 00000000", g + top + "\r\n" + test::kGroupEnd + "\r\n" + g + zero + "\r\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyResult result = VerifyFlashFile(Write(Closed(c.text)), nullptr);
    if (c.line == 0) {
      EXPECT_TRUE(result.ok()) << result.problems.front().what;
      continue;
    }
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].line, c.line);
    EXPECT_EQ(result.problems[0].what, "data runs past FFFFFFFF");
    EXPECT_EQ(result.problems[0].expected, "no data past FFFFFFFF");
    EXPECT_EQ(result.problems[0].found, c.found);
  }
}

TEST_F(VerifyTest, VerifyListsTheFirstProblemsAndCountsAll) {
  std::string text = std::string(test::kGroupStart) + "\r\n";
  for (int i = 0; i < 25; ++i) text += "S3FF\r\n";
  const std::string path = Write(Closed(text));

  VerifyResult result = VerifyFlashFile(path, nullptr);
  EXPECT_EQ(result.problem_count, 25u);
  ASSERT_EQ(result.problems.size(), kListedProblems);
  EXPECT_EQ(result.problems.front().line, 2u);
  EXPECT_EQ(result.problems.back().line, 21u);

  ReadingOptions options;
  options.listed_problems = 3;
  result = VerifyFlashFile(path, nullptr, options);
  EXPECT_EQ(result.problem_count, 25u);
  EXPECT_EQ(result.problems.size(), 3u);
}

// Lines longer than the reader's buffer come in pieces; with an odd buffer size a
// digit pair straddles two pieces.
TEST_F(VerifyTest, LinesLongerThanTheReadBuffer) {
  const std::string record = test::DataRecord(0x00100000, test::StepBytes(64, 5));  // 142 characters
  const std::string text = std::string(test::kGroupStart) + "\r\n" + record + "\r\n";
  for (std::size_t buffer : {std::size_t{64}, std::size_t{65}}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    ReadingOptions options;
    options.buffer_size = buffer;
    EXPECT_TRUE(VerifyFlashFile(Write(Closed(text)), nullptr, options).ok());
    const FlashSummary summary = InspectFlashFile(Write(Closed(text)), nullptr, options);
    test::ExpectParts(summary, {{1, "00100000", 64, 1, true, 0x00100040}});
    EXPECT_TRUE(summary.closing.matches());

    for (std::size_t column = 3; column <= record.size(); ++column) {
      std::string bad = record;
      bad[column - 1] = 'x';
      const VerifyResult result = VerifyFlashFile(
          Write(Closed(std::string(test::kGroupStart) + "\r\n" + bad + "\r\n")), nullptr, options);
      ASSERT_EQ(result.problem_count, 1u) << column;
      EXPECT_EQ(result.problems[0].what, "not a hex digit at column " + std::to_string(column));
    }

    std::string wrong_checksum = record;
    wrong_checksum.back() = wrong_checksum.back() == '0' ? '1' : '0';
    VerifyResult result =
        VerifyFlashFile(Write(Closed(std::string(test::kGroupStart) + "\r\n" + wrong_checksum + "\r\n")),
                        nullptr, options);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].what, "record checksum wrong");
    EXPECT_EQ(result.problems[0].expected, record.substr(record.size() - 2));

    result = VerifyFlashFile(Write(Closed(std::string(test::kGroupStart) + "\r\n" + record + "0\r\n")),
                             nullptr, options);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].what, "odd number of characters");
    EXPECT_EQ(result.problems[0].found, "143");

    // A record longer than any count field can say.
    const std::string long_line = "S3FF00000000" + std::string(600, 'A');
    result = VerifyFlashFile(Write(Closed(std::string(test::kGroupStart) + "\r\n" + long_line + "\r\n")),
                             nullptr, options);
    ASSERT_EQ(result.problem_count, 1u);
    EXPECT_EQ(result.problems[0].what, "count field wrong");
    EXPECT_EQ(result.problems[0].expected, "130");  // 304 bytes follow the count field
    EXPECT_EQ(result.problems[0].found, "FF");
  }
}

// The file read with a buffer of 143 bytes, which never holds a 64-byte record and the
// byte after it at once, takes every line the general way: the fast path must agree.
void ExpectSameAsGeneralPath(const std::string& path) {
  ReadingOptions general;
  general.buffer_size = 143;
  general.listed_problems = 1000;
  const FlashSummary expected = InspectFlashFile(path, nullptr, general);
  const VerifyResult expected_problems = VerifyFlashFile(path, nullptr, general);
  for (std::size_t buffer : {std::size_t{1} << 20, std::size_t{4099}, std::size_t{300}}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    ReadingOptions options = general;
    options.buffer_size = buffer;
    const FlashSummary summary = InspectFlashFile(path, nullptr, options);
    EXPECT_TRUE(summary == expected) << Warnings(summary).size() << " warnings, not "
                                     << Warnings(expected).size();

    const VerifyResult result = VerifyFlashFile(path, nullptr, options);
    EXPECT_EQ(result.problem_count, expected_problems.problem_count);
    ASSERT_EQ(result.problems.size(), expected_problems.problems.size());
    for (std::size_t i = 0; i < result.problems.size(); ++i) {
      const RecordProblem& a = result.problems[i];
      const RecordProblem& b = expected_problems.problems[i];
      EXPECT_EQ(a.line, b.line) << i;
      EXPECT_EQ(a.what, b.what) << i;
      EXPECT_EQ(a.expected, b.expected) << i;
      EXPECT_EQ(a.found, b.found) << i;
    }
  }
}

// Runs of 64-byte records broken by everything the fast path must leave to the general one.
TEST_F(VerifyTest, FastPathAgreesWithTheGeneralPath) {
  const std::string g = std::string(test::kGroupStart) + "\r\n";
  const std::string good = test::DataRecord(0x00100000, test::StepBytes(64, 9));
  const char* const eols[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r\n", "\n\n"};
  std::string every_eol;
  for (int i = 0; i < 300; ++i) {
    every_eol += test::DataRecord(0x1000 + 64 * static_cast<std::uint32_t>(i), test::StepBytes(64, i)) +
                 eols[i % 6];
  }
  // Two sound records whose line ends fall where a 64-byte record's would.
  const std::string two_in_one = test::DataRecord(0x100, test::StepBytes(30, 1)) + "\r\n" +
                                 test::DataRecord(0x11E, test::StepBytes(26, 2)) + "\r\n";
  std::string look_alikes = two_in_one;
  look_alikes += test::DataRecord(0x100, test::StepBytes(30, 1)) + "\n" + "S3" + std::string(139, '0') + "\n";
  look_alikes += test::DataRecord(0x100, test::StepBytes(30, 1)) + "\r" + "S3" + std::string(139, '0') + "\r";
  for (const char* type : {"S1", "S0", "S7", "s3"}) look_alikes += type + good.substr(2) + "\r\n";
  // A count field of 44 whose record checksum holds.
  const std::string fields = "44" + good.substr(4, 136);
  look_alikes += "S3" + fields + RecordChecksum(fields) + "\r\n";
  // An address that is not hex, read up to its bad digit, would run on from the record before.
  look_alikes += g + test::DataRecord(0xFFFFFFD0u, test::StepBytes(64, 3)) + "\r\n" + good.substr(0, 4) +
                 "0010G000" + good.substr(12) + "\r\n" + g;
  look_alikes += good + "0\r\n" + good.substr(1) + "\r\n" + good + "\r\n";
  std::string bad_digits;
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    std::string bad = good;
    bad[pos] = "x G\xFF"[pos % 4];
    bad_digits += good + "\r\n" + bad + "\r\n";
  }
  std::string runs;
  for (int i = 0; i < 4; ++i) {
    runs += g + DataRecords(0x4000 * static_cast<std::uint32_t>(i), test::StepBytes(6400, i), "\r\n");
  }
  const std::string first_run = g + DataRecords(0, test::StepBytes(6400, 1), "\r\n");
  const std::string middle_checksum = FormChecksumRecord(0x1234) + "\r\n";
  const std::string second_run = DataRecords(0x1900, test::StepBytes(6400, 2), "\n");
  const std::string short_run = DataRecords(0, test::StepBytes(640, 1), "\r\n");

  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"every line end", Closed(g + every_eol)},
      {"look-alikes", Closed(g + every_eol.substr(0, 1440) + look_alikes + every_eol)},
      {"bad digits at every position", Closed(g + bad_digits)},
      {"groups and gaps", Closed(runs + DataRecords(0x10, test::StepBytes(640, 1), "\r\n") + runs)},
      {"checksum record in the middle", Closed(first_run + middle_checksum + second_run)},
      {"checksum record in the middle, none at the end",
       test::Header() + first_run + middle_checksum + second_run},
      {"0x1A inside a run", Closed(first_run) + "\r\n" + short_run + "\x1A" + short_run},
      {"no line end after the last record", test::Header() + first_run + good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsGeneralPath(Write(c.file));
  }
  // The general path itself is held to the right answers elsewhere; these two close well.
  EXPECT_TRUE(VerifyFlashFile(Write(cases[0].file), nullptr).ok());
  EXPECT_TRUE(InspectFlashFile(Write(cases[4].file), nullptr).closing.matches());
}

}  // namespace
}  // namespace vexmora
