#include "conversion/format/record_kernels.h"
#include "conversion/format/records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <vector>

#include "test_util.h"

namespace vexmora {
namespace {

std::uint32_t TextSum(std::string_view text) {
  return std::accumulate(text.begin(), text.end(), 0u,
                         [](std::uint32_t s, char c) { return s + static_cast<unsigned char>(c); });
}

TEST(RecordChecksum, KnownValues) {
  EXPECT_EQ(RecordChecksum("0500000000"), "FA");
  EXPECT_EQ(RecordChecksum("060000484452"), "1B");
  EXPECT_EQ(RecordChecksum("0543530000"), "64");
  EXPECT_EQ(RecordChecksum("ff"), "00");
  EXPECT_FILE_ERROR(RecordChecksum("0G"), "'$0G' is not a valid integer value");
}

TEST(Records, FixedRecords) {
  EXPECT_EQ(kGroupStartRecord, "S00600004844521B\r\n");
  EXPECT_EQ(FormGroupEndRecord("00000000"), "S70500000000FA\r\n");
  EXPECT_EQ(FormChecksumRecord(0), "S7054353000064");
  EXPECT_EQ(FormChecksumRecord(0x1234), "S705435312341E");
  EXPECT_EQ(FormChecksumRecord(0x12345), FormChecksumRecord(0x2345));
  EXPECT_EQ(FormChecksumRecord(0x088F), "S7054353088FCD");
}

TEST(Records, DataRecordLayoutAndSum) {
  EXPECT_EQ(test::DataRecord(0x00100000, test::Bytes({0x00, 0x11, 0x22, 0x33})),
            "S309001000000011223380");
  EXPECT_EQ(test::DataRecord(0x00100000, test::Bytes({1, 2, 3})), "S30800100000010203E1");
  EXPECT_EQ(test::DataRecord(0x000001E0, test::Bytes({0x40})), "S306000001E040D8");

  std::string data;
  for (int i = 0; i < 64; ++i) data += static_cast<char>(i * 37);
  char line[kMaxDataRecordSize];
  std::uint32_t sum = 7;
  const std::size_t size = FormDataRecord(0xFFFFFFC0, reinterpret_cast<const std::uint8_t*>(data.data()),
                                          64, line, sum);
  const std::string_view text(line, size);
  EXPECT_EQ(size, 144u);
  EXPECT_EQ(text.substr(0, 12), "S345FFFFFFC0");
  EXPECT_EQ(text.substr(142), "\r\n");
  EXPECT_EQ(text.substr(140, 2), RecordChecksum(text.substr(2, 138)));
  // The running sum grows by every character written, CR LF included.
  EXPECT_EQ(sum, 7 + TextSum(text));
}

// The exact test takes 'a' to 'f' alone; the bit test takes them too, and past the hex
// digits every character with both bits of a lower-case letter.
TEST(Records, LowerCaseHex) {
  EXPECT_FALSE(HasLowerCaseHex("S3450123456789ABCDEF"));
  EXPECT_FALSE(HasLowerCaseBits("S3450123456789ABCDEF"));
  for (const char c : std::string_view("abcdef")) {
    EXPECT_TRUE(HasLowerCaseHex(std::string("S30") + c)) << c;
    EXPECT_TRUE(HasLowerCaseBits(std::string("S30") + c)) << c;
  }
  for (const char c : std::string_view("`gz\x7F\xE0\xFF")) {
    EXPECT_FALSE(HasLowerCaseHex(std::string("S30") + c)) << int(c);
    EXPECT_TRUE(HasLowerCaseBits(std::string("S30") + c)) << int(c);
  }
  EXPECT_EQ(LowerCaseHex("S7054353ABCDEF"), "S7054353abcdef");
  EXPECT_EQ(LowerCaseHex("GZgz09af"), "GZgz09af");
}

TEST(Records, DataByteCountLeavesChecksumOut) {
  // length -> bytes: 14 + 2n gives n; an odd length gives one more pair.
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 1}, {16, 1}, {17, 2}, {22, 4}, {142, 64}, {143, 65}};
  for (const auto& [length, bytes] : cases) {
    SCOPED_TRACE(length);
    EXPECT_EQ(DataByteCount(length), bytes);
  }
}

TEST(Records, DecodeHexPairs) {
  std::uint8_t out[4] = {};
  DecodeHexPairs("a0B1c2FF", 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), test::Bytes({0xA0, 0xB1, 0xC2, 0xFF}));
  EXPECT_FILE_ERROR(DecodeHexPairs("00zz11", 3, out), "'$zz' is not a valid integer value");
  EXPECT_FILE_ERROR(DecodeHexPairs("0 ", 1, out), "'$0 ' is not a valid integer value");
  EXPECT_FILE_ERROR(DecodeHexPairs("+1", 1, out), "'$+1' is not a valid integer value");
}

using DecodeFunction = void (*)(const char*, std::size_t, std::uint8_t*);

// Every vector path the machine can run, against the scalar path.
std::vector<std::pair<const char*, DecodeFunction>> DecodePaths() {
  std::vector<std::pair<const char*, DecodeFunction>> paths{{"dispatch", DecodeHexPairs}};
  if (HasAvx2()) paths.emplace_back("avx2", DecodeHexPairsAvx2);
  return paths;
}

std::string MixedHex(std::size_t pairs) {
  std::string hex;
  for (std::size_t b = 0; b < pairs; ++b) {
    hex += "0123456789abcdefABCDEF"[b % 22];
    hex += "0123456789ABCDEFabcdef"[(b * 7) % 22];
  }
  return hex;
}

// The vector paths must give the scalar path's bytes and failures for every input.
TEST(Records, DecodePathsAgree) {
  const std::string hex = MixedHex(256);
  for (const auto& path : DecodePaths()) {
    const DecodeFunction decode = path.second;  // a plain variable: clang 14 cannot capture a binding
    SCOPED_TRACE(path.first);
    for (std::size_t pairs = 0; pairs <= 130; ++pairs) {
      SCOPED_TRACE(pairs);
      std::vector<std::uint8_t> a(pairs + 1), b(pairs + 1);
      decode(hex.data(), pairs, a.data());
      DecodeHexPairsScalar(hex.data(), pairs, b.data());
      EXPECT_EQ(a, b);
    }
    // One bad character anywhere, and a second one after it: the first pair is named.
    for (std::size_t bad = 0; bad < 140; ++bad) {
      SCOPED_TRACE(bad);
      std::string broken = hex.substr(0, 140);
      broken[bad] = "g\r\n\x1A /:@G`"[bad % 10];
      if (bad + 5 < broken.size()) broken[bad + 5] = 'z';
      std::vector<std::uint8_t> out(70);
      const std::string expected =
          "'$" + broken.substr(bad & ~std::size_t{1}, 2) + "' is not a valid integer value";
      EXPECT_FILE_ERROR(decode(broken.data(), 70, out.data()), expected);
    }
  }
}

// Characters that lie next to the hex digits in ASCII, or that end lines.
constexpr std::string_view kNearDigits = "/:@G`g\r\n\x1A \xFF\xB0\x10\x19";

std::string RecordBytes(std::size_t size, int seed) {
  std::string data(size, 0);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 37 + seed * 101);
  return data;
}

TEST(Records, Record64RunPathsAgree) {
  const std::string data = test::Bytes({0x00, 0x7F, 0x80, 0xFF}) + std::string(60, '\xA5');
  std::string line = test::DataRecord(0x0000ABC0, data);
  ASSERT_EQ(line.size(), kRecord64Length);
  for (std::size_t i = 2; i < line.size(); ++i) {
    if (i % 3 == 0) line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
  }
  const auto sum_of = [](const std::string& text) {
    std::uint64_t sum = 0;
    for (unsigned char c : text) sum += c;
    return sum;
  };
  // Records that follow each other, with every line end; a run goes on over all of them.
  std::string run_text;
  const char* const eols[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < 6; ++i) {
    run_text += test::DataRecord(0xF1E2D300 + 64 * static_cast<std::uint32_t>(i), RecordBytes(64, i)) + eols[i % 3];
  }
  run_text.replace(4, 8, "f1E2d300");  // the first address in either case
  const std::string after_run = test::DataRecord(0x5000, data) + "\r\n" + std::string(10, 'x');

  using Path = Record64Run (*)(const char*, std::size_t, std::size_t, std::uint8_t*);
  std::vector<std::pair<const char*, Path>> paths{{"scalar", DecodeRecord64RunScalar},
                                                  {"dispatch", DecodeRecord64Run}};
  if (HasAvx2()) paths.emplace_back("avx2", DecodeRecord64RunAvx2);
  for (const auto& [name, decode] : paths) {
    SCOPED_TRACE(name);
    std::uint8_t out[64 * 8] = {};
    const std::string one = line + "\r\n";
    Record64Run run = decode(one.data(), one.size(), 8, out);
    ASSERT_EQ(run.records, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 64), data);
    EXPECT_EQ(run.first_address, 0x0000ABC0u);
    EXPECT_EQ(run.length, one.size());
    EXPECT_EQ(run.last, 0u);
    EXPECT_EQ(run.char_sum, sum_of(one));

    // A run stops before a gap, and before fewer characters than a record and its line end.
    const std::string text = run_text + after_run;
    run = decode(text.data(), text.size(), 8, out);
    ASSERT_EQ(run.records, 6u);
    EXPECT_EQ(run.first_address, 0xF1E2D300u);
    EXPECT_EQ(run.length, run_text.size());
    EXPECT_EQ(run.char_sum, sum_of(run_text));
    EXPECT_EQ(run.last, run_text.rfind('S'));
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(std::string(reinterpret_cast<char*>(out) + 64 * i, 64) == RecordBytes(64, i)) << i;
    }
    EXPECT_EQ(decode(text.data(), text.size(), 4, out).records, 4u);
    EXPECT_EQ(decode(run_text.data(), run_text.size() - 1, 8, out).records, 5u);
    EXPECT_EQ(decode(after_run.data(), after_run.size(), 8, out).records, 1u);

    // A record past FFFFFFFF is never taken; one that ends there is, and ends the run.
    const std::string top = test::DataRecord(0xFFFFFFC0u, data) + "\r\n" + test::DataRecord(0, data) + "\r\n";
    EXPECT_EQ(decode(top.data(), top.size(), 8, out).records, 1u);
    const std::string past = test::DataRecord(0xFFFFFFC1u, data) + "\r\n";
    EXPECT_EQ(decode(past.data(), past.size(), 8, out).records, 0u);

    // Any non-digit, in the count, address, data or checksum, declines the line; so does
    // a line of 142 characters without its line end there.
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
      for (char c : kNearDigits) {
        std::string broken = one;
        broken[pos] = c;
        if (pos == 0 && c == 'S') continue;
        EXPECT_EQ(decode(broken.data(), broken.size(), 8, out).records, 0u)
            << "position " << pos << " char " << int(c);
      }
    }
    std::string s1 = one;
    s1[1] = '1';
    EXPECT_EQ(decode(s1.data(), s1.size(), 8, out).records, 0u);
    const std::string longer = line + "0\r\n";
    EXPECT_EQ(decode(longer.data(), longer.size(), 8, out).records, 0u);
  }
}

// Every path takes runs of hex digits of any length and case, and declines one other
// character anywhere in them.
TEST(Records, AllHexDigitsPathsAgree) {
  using Path = bool (*)(const char*, std::size_t);
  std::vector<std::pair<const char*, Path>> paths{{"scalar", AllHexDigitsScalar},
                                                  {"dispatch", AllHexDigits}};
  if (HasAvx2()) paths.emplace_back("avx2", AllHexDigitsAvx2);
  std::string digits;
  for (int i = 0; i < 100; ++i) digits += "0123456789abcdefABCDEF"[i % 22];
  for (const auto& [name, check] : paths) {
    SCOPED_TRACE(name);
    for (std::size_t size = 0; size <= digits.size(); ++size) {
      EXPECT_TRUE(check(digits.data(), size)) << size;
      for (std::size_t pos = 0; pos < size; ++pos) {
        for (char c : kNearDigits) {
          std::string broken = digits;
          broken[pos] = c;
          EXPECT_FALSE(check(broken.data(), size)) << size << " " << pos << " " << int(c);
        }
      }
    }
  }
}

// Info's check of a 64-byte record: every path takes "S3" and hex digits of either case,
// whatever the count field and checksum, and declines anything else anywhere in the line.
TEST(Records, HexRecord64PathsAgree) {
  using Path = bool (*)(const char*);
  std::vector<std::pair<const char*, Path>> paths{{"scalar", IsHexRecord64Scalar},
                                                  {"dispatch", IsHexRecord64}};
  if (HasAvx2()) paths.emplace_back("avx2", IsHexRecord64Avx2);
  for (const auto& [name, check] : paths) {
    SCOPED_TRACE(name);
    std::string line = test::DataRecord(0x00ABCDE0, std::string(64, '\x5A'));
    for (std::size_t i = 2; i < line.size(); i += 3) line[i] = static_cast<char>(std::tolower(line[i]));
    EXPECT_TRUE(check(line.data()));
    std::string other_checksum = line;
    other_checksum.back() = other_checksum.back() == '0' ? '1' : '0';
    EXPECT_TRUE(check(other_checksum.data()));
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
      for (char c : kNearDigits) {
        std::string broken = line;
        broken[pos] = c;
        EXPECT_FALSE(check(broken.data())) << "position " << pos << " char " << int(c);
      }
    }
    for (const char* type : {"S1", "S7", "s3"}) {
      std::string other = line;
      other.replace(0, 2, type);
      EXPECT_FALSE(check(other.data())) << type;
    }
  }
}

// Verify's check of a 64-byte record: every path takes sound records of any data and
// case, and declines a non-digit anywhere, another count field or a wrong checksum.
TEST(Records, SoundRecord64PathsAgree) {
  using Path = bool (*)(const char*);
  std::vector<std::pair<const char*, Path>> paths{{"scalar", IsSoundRecord64Scalar},
                                                  {"dispatch", IsSoundRecord64}};
  if (HasAvx2()) paths.emplace_back("avx2", IsSoundRecord64Avx2);
  for (const auto& [name, check] : paths) {
    SCOPED_TRACE(name);
    for (int seed = 0; seed < 64; ++seed) {
      std::string data(64, 0);
      for (int i = 0; i < 64; ++i) data[i] = static_cast<char>(i * seed + seed * 29);
      std::string line = test::DataRecord(0x01234567u * static_cast<unsigned>(seed), data);
      for (std::size_t i = 2; i < line.size(); ++i) {
        if ((i + seed) % 3 == 0) line[i] = static_cast<char>(std::tolower(line[i]));
      }
      EXPECT_TRUE(check(line.data())) << line;
    }
    const std::string line = test::DataRecord(0x0000ABC0, std::string(64, '\xA5'));
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
      for (char c : kNearDigits) {
        std::string broken = line;
        broken[pos] = c;
        EXPECT_FALSE(check(broken.data())) << "position " << pos << " char " << int(c);
      }
      // Another digit changes the sum of the bytes, so the checksum no longer holds.
      if (pos >= 2) {
        std::string changed = line;
        changed[pos] = changed[pos] == '0' ? '8' : '0';
        EXPECT_FALSE(check(changed.data())) << "position " << pos;
      }
    }
    for (const char* type : {"S1", "S2", "S7", "s3"}) {
      std::string other = line;
      other.replace(0, 2, type);
      EXPECT_FALSE(check(other.data())) << type;
    }
    // A count field of 44 with a checksum that holds for it.
    std::string count = "44" + line.substr(4, 136);
    count = "S3" + count + RecordChecksum(count);
    ASSERT_EQ(count.size(), kRecord64Length);
    EXPECT_FALSE(check(count.data()));
  }
}

// Runs of 64-byte records taken in place from two texts: five records with every line
// end, then a line that is no such record; a record that breaks the run, in either text
// or in what the two hold, or a size that cuts one off (a byte must follow its line end),
// ends the run before it. Line ends may differ, and then the run says so.
TEST(Records, SameDataRecordRunPathsAgree) {
  std::vector<std::string> records;
  for (int i = 0; i < 5; ++i) {
    records.push_back(test::DataRecord(0x00400000 + 64 * i, std::string(64, static_cast<char>(i * 37 + 1))));
  }
  for (char& c : records[1]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  records[1][0] = 'S';
  // The records with the given line ends, and where each starts.
  const auto text_of = [&](std::vector<std::string> ends, std::vector<std::size_t>& starts) {
    std::string text;
    starts.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
      starts.push_back(text.size());
      text += records[i] + ends[i];
    }
    starts.push_back(text.size());
    return text + "S70500000000FA\r\n";
  };
  std::vector<std::size_t> starts;
  std::vector<std::size_t> crlf_starts;
  const std::string text = text_of({"\r\n", "\n", "\r", "\r\n", "\n"}, starts);
  const std::string crlf = text_of({"\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}, crlf_starts);
  // Records whose line and the byte after it lie inside the first `size` bytes.
  const auto whole_records = [&](std::size_t size) {
    std::size_t n = 0;
    while (n < 5 && starts[n] + kMaxDataRecordSize <= size) ++n;
    return n;
  };
  const auto sum_of = [](const std::string& t, std::size_t size) {
    return static_cast<std::uint64_t>(TextSum(std::string_view(t).substr(0, size)));
  };
  using Run = SameRecordRun (*)(const char*, std::size_t, const char*, std::size_t);
  std::vector<std::pair<const char*, Run>> paths{{"scalar", SameDataRecordRunScalar},
                                                {"dispatch", SameDataRecordRun}};
  if (HasAvx2()) paths.emplace_back("avx2", SameDataRecordRunAvx2);
  for (const auto& [name, run] : paths) {
    SCOPED_TRACE(name);
    for (std::size_t size = 0; size <= text.size(); ++size) {
      const std::size_t n = whole_records(size);
      for (const SameRecordRun& got : {run(text.data(), size, text.data(), text.size()),
                                       run(text.data(), text.size(), text.data(), size)}) {
        EXPECT_EQ(got.records, n) << size;
        EXPECT_EQ(got.a_bytes, starts[n]) << size;
        EXPECT_EQ(got.b_bytes, starts[n]) << size;
        EXPECT_EQ(got.a_sum, sum_of(text, starts[n])) << size;
        EXPECT_EQ(got.b_sum, got.a_sum) << size;
        EXPECT_TRUE(got.same_line_ends) << size;
      }
    }
    SameRecordRun got = run(text.data(), text.size(), crlf.data(), crlf.size());
    EXPECT_EQ(got.records, 5u);
    EXPECT_EQ(got.a_bytes, starts[5]);
    EXPECT_EQ(got.b_bytes, crlf_starts[5]);
    EXPECT_EQ(got.a_sum, sum_of(text, starts[5]));
    EXPECT_EQ(got.b_sum, sum_of(crlf, crlf_starts[5]));
    EXPECT_FALSE(got.same_line_ends);
    // A lone CR for an LF: the same lengths, other bytes; CR LF for a lone CR: the same
    // first byte, another length.
    std::string cr = text;
    cr[starts[2] - 1] = '\r';
    got = run(text.data(), text.size(), cr.data(), cr.size());
    EXPECT_EQ(got.records, 5u);
    EXPECT_FALSE(got.same_line_ends);
    std::string cr_lf = text;
    cr_lf.insert(starts[3], 1, '\n');
    got = run(text.data(), text.size(), cr_lf.data(), cr_lf.size());
    EXPECT_EQ(got.records, 5u);
    EXPECT_EQ(got.b_bytes, starts[5] + 1);
    EXPECT_FALSE(got.same_line_ends);

    // The third record broken anywhere in both texts, or either text differing in it.
    for (std::size_t pos = starts[2]; pos < starts[2] + kRecord64Length; ++pos) {
      std::string other = text;
      other[pos] = other[pos] == '0' ? '1' : '0';
      for (const SameRecordRun& differ : {run(text.data(), text.size(), other.data(), other.size()),
                                          run(other.data(), other.size(), text.data(), text.size())}) {
        EXPECT_EQ(differ.records, 2u) << pos;
        EXPECT_EQ(differ.a_bytes, starts[2]) << pos;
        EXPECT_EQ(differ.a_sum, sum_of(text, starts[2])) << pos;
      }
      for (char c : kNearDigits) {
        if (pos == starts[2] && c == 'S') continue;
        std::string broken = text;
        broken[pos] = c;
        EXPECT_EQ(run(broken.data(), broken.size(), broken.data(), broken.size()).records, 2u)
            << pos << " " << int(c);
      }
    }
  }
}

// A run's records follow each other from its first address: it ends before a record
// placed elsewhere and before one that would run past FFFFFFFF, where the next run starts.
TEST(Records, SameDataRecordRunFollowsAddresses) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint64_t> runs;  // records of each run in turn
  } cases[] = {
      {"contiguous", {0x400000, 0x400040, 0x400080}, {3}},
      {"a gap", {0x400000, 0x400040, 0x500000, 0x500040}, {2, 2}},
      {"an overlap", {0x400000, 0x400040, 0x400020}, {2, 1}},
      {"up to FFFFFFFF", {0xFFFFFF80, 0xFFFFFFC0}, {2}},
      {"past FFFFFFFF", {0xFFFFFFA0, 0xFFFFFFE0, 0x00000020}, {1, 1, 1}},
      {"on from 00000000", {0xFFFFFFC0, 0x00000000}, {1, 1}},
  };
  using Run = SameRecordRun (*)(const char*, std::size_t, const char*, std::size_t);
  std::vector<std::pair<const char*, Run>> paths{{"scalar", SameDataRecordRunScalar},
                                                {"dispatch", SameDataRecordRun}};
  if (HasAvx2()) paths.emplace_back("avx2", SameDataRecordRunAvx2);
  for (const auto& c : cases) {
    std::string text;
    for (const std::uint32_t address : c.addresses) text += test::DataRecord(address, std::string(64, 'x')) + "\r\n";
    text += "S70500000000FA\r\n";
    for (const auto& [path, run] : paths) {
      SCOPED_TRACE(std::string(c.name) + ", " + path);
      std::size_t at = 0;
      std::size_t record = 0;
      for (const std::uint64_t records : c.runs) {
        const SameRecordRun got = run(text.data() + at, text.size() - at, text.data() + at, text.size() - at);
        EXPECT_EQ(got.records, records);
        EXPECT_EQ(got.first_address, c.addresses[record]);
        at += got.a_bytes;
        record += records;
      }
      EXPECT_EQ(run(text.data() + at, text.size() - at, text.data() + at, text.size() - at).records, 0u);
    }
  }
}

TEST(Records, ByteSumPathsAgree) {
  std::string bytes(1000, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 151 + 7);
  std::fill(bytes.begin() + 300, bytes.begin() + 400, '\xFF');
  using Path = std::uint64_t (*)(const char*, std::size_t);
  std::vector<std::pair<const char*, Path>> paths{{"dispatch", ByteSum}};
  if (HasAvx2()) paths.emplace_back("avx2", ByteSumAvx2);
  for (const auto& [name, sum] : paths) {
    SCOPED_TRACE(name);
    for (std::size_t start : {0, 1, 31, 300}) {
      for (std::size_t size = 0; size <= 300; ++size) {
        std::uint64_t expected = 0;
        for (std::size_t i = start; i < start + size; ++i) {
          expected += static_cast<unsigned char>(bytes[i]);
        }
        EXPECT_EQ(sum(bytes.data() + start, size), expected) << start << " " << size;
        EXPECT_EQ(ByteSumScalar(bytes.data() + start, size), expected) << start << " " << size;
      }
    }
    const std::string ones(std::size_t{1} << 20, '\xFF');
    EXPECT_EQ(sum(ones.data(), ones.size()), 255u * ones.size());
  }
}

// Every size, with data that reaches every digit, and the running sum.
TEST(Records, FormDataRecordPathsAgree) {
  std::vector<std::uint8_t> data(64);
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 73 + 0x9C);
  using Path = std::size_t (*)(std::uint32_t, const std::uint8_t*, std::size_t, char*, std::uint32_t&);
  std::vector<std::pair<const char*, Path>> paths{{"dispatch", FormDataRecord}};
  if (HasAvx2()) paths.emplace_back("avx2", FormDataRecordAvx2);
  for (const auto& [name, form] : paths) {
    SCOPED_TRACE(name);
    for (std::uint32_t address : {0x00000000u, 0x12AB34CDu, 0xFFFFFFC0u}) {
      for (std::size_t size = 1; size <= 64; ++size) {
        SCOPED_TRACE(size);
        char a[kMaxDataRecordSize], b[kMaxDataRecordSize];
        std::uint32_t sum_a = 0xFFFFFF00u, sum_b = 0xFFFFFF00u;
        const std::size_t length_a = form(address, data.data(), size, a, sum_a);
        const std::size_t length_b = FormDataRecordScalar(address, data.data(), size, b, sum_b);
        ASSERT_EQ(length_a, 14 + 2 * size + 2);
        EXPECT_EQ(std::string_view(a, length_a), std::string_view(b, length_b));
        EXPECT_EQ(sum_a, sum_b);
        EXPECT_EQ(sum_a, 0xFFFFFF00u + TextSum(std::string_view(b, length_b)));
      }
    }
  }
}

}  // namespace
}  // namespace vexmora
