/*
 * Builds the test files and holds the checks that tests share. Texts grow from single records to
 * whole files: DataRecords joins lines from DataRecord, and FlashFile puts them into groups.
 * FlashFile and Closed sum the finished body last, so a change to the text after that no longer
 * matches its checksum record. Paths are passed as UTF-8 strings and go through FsPath where a
 * file is opened. ModelValue works out CRCs and sums on its own, to compare with the digest code
 * under test.
 */
#include "test_util.h"

#if defined(_WIN32)
#include "conversion/io/win32/windows_api.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "conversion/digest/digest.h"
#include "conversion/format/records.h"
#include "conversion/io/folder_lock.h"

namespace vexmora::test {

void TempDirTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterised tests have "/" in their names. Left in, it would make nested folders, and
  // TearDown would remove just the innermost.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // create_directories accepts a folder that already exists, so the random suffix is what keeps
  // two runs of the same test apart.
  std::random_device seed;
  dir_ = std::filesystem::temp_directory_path() /
         ("vexmora_" + name + "_" + std::to_string(seed()));
  std::filesystem::create_directories(dir_);
}

std::string FlashFileDirTest::Write(const std::string& bytes) {
  const std::string path = Path("fw.shx");
  WriteFile(path, bytes);
  return path;
}

std::string Native(std::string path) {
#if defined(_WIN32)
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

void TempDirTest::TearDown() {
  // With an error code, a removal that fails, say for a file still open on Windows, does not throw
  // out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from turning LF into CR LF, which would change the byte sums.
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT leaves just this function: the test is marked as failed, but the caller goes
  // on.
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string, just as an empty file does; Exists tells
  // them apart.
  bytes << in.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(FsPath(path)); }

int OpenFdCount() {
#if defined(_WIN32)
  DWORD handles = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
  return static_cast<int>(handles);
#else
  int count = 0;
  // The iterator's own descriptor is counted too, so compare two calls rather than rely on the
  // number itself.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

// The thread starts in the initialiser list, so thread_ must stay declared after both flags, which
// the thread uses at once. Waiting for held_ means the folder is already locked when the
// constructor returns.
FolderHeldElsewhere::FolderHeldElsewhere(const std::string& folder, std::function<bool()> until)
    : thread_([this, folder, until = std::move(until)] {
        const FolderLock lock(folder, nullptr);
        held_ = true;
        // `until` runs on this thread, not the test's, so whatever it reads must be fit for
        // sharing between threads.
        for (int i = 0; i < 20000 && !release_ && !(until && until()); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }) {
  while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FolderHeldElsewhere::~FolderHeldElsewhere() {
  // Must come before the join, which would otherwise wait for `until` or the time limit.
  release_ = true;
  thread_.join();
}

std::string Header(char fill) {
  std::string header(8172, fill);
  if (fill == 0) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      // 7 is odd, so the low byte runs through all 256 values before it repeats. Index 0 gives 3;
      // index 1 gives 10, which is LF and becomes 'x'.
      char c = static_cast<char>(i * 7 + 3);
      if (c == '\r' || c == '\n' || c == 0x1A) c = 'x';
      header[i] = c;
    }
  }
  return header;
}

std::string DataRecord(std::uint32_t address, const std::string& data) {
  char line[kMaxDataRecordSize];
  std::uint32_t sum = 0;
  // The buffer holds one record of the largest size, so `data` must fit in that. The sum is
  // dropped, since callers add up the finished text instead.
  const std::size_t size = FormDataRecord(address, reinterpret_cast<const std::uint8_t*>(data.data()),
                                          data.size(), line, sum);
  return std::string(line, size - 2);
}

std::string IhexRecord(unsigned type, unsigned offset, const std::string& data, unsigned checksum_error) {
  std::string fields;
  // The count is a single byte, so `data` may have at most 255 bytes.
  fields += static_cast<char>(data.size());
  fields += static_cast<char>(offset >> 8);
  fields += static_cast<char>(offset);
  fields += static_cast<char>(type);
  fields += data;
  unsigned sum = 0;
  std::string line = ":";
  // Unsigned, so that bytes from 0x80 up do not give a negative index into the digits.
  for (unsigned char c : fields) {
    sum += c;
    line += "0123456789ABCDEF"[c >> 4];
    line += "0123456789ABCDEF"[c & 15];
  }
  // The two's complement of the sum. Type 1 at offset 0 without data sums to 1, so the checksum is
  // FF and the line :00000001FF.
  const unsigned checksum = (0u - sum + checksum_error) & 0xFF;
  line += "0123456789ABCDEF"[checksum >> 4];
  line += "0123456789ABCDEF"[checksum & 15];
  return line;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

std::string Record(char type, std::uint32_t address, const std::string& data) {
  const int address_bytes = type == '2' || type == '6' || type == '8'   ? 3
                            : type == '3' || type == '7' ? 4
                                                          : 2;
  std::string fields;
  // The count covers address, data and the checksum byte. It must fit in one byte, which leaves
  // 250 data bytes for an S3 record.
  fields += static_cast<char>(data.size() + static_cast<std::size_t>(address_bytes) + 1);
  for (int shift = 8 * (address_bytes - 1); shift >= 0; shift -= 8) {
    fields += static_cast<char>(address >> shift);
  }
  fields += data;
  unsigned sum = 0;
  std::string line = std::string("S") + type;
  for (unsigned char c : fields) {
    sum += c;
    line += "0123456789ABCDEF"[c >> 4];
    line += "0123456789ABCDEF"[c & 15];
  }
  // The ones' complement of the sum. For S1 at 0x1234 with the byte 0x41, 04 + 12 + 34 + 41 is 8B,
  // so the checksum is 74 and the line S10412344174.
  const unsigned checksum = ~sum & 0xFF;
  line += "0123456789ABCDEF"[checksum >> 4];
  line += "0123456789ABCDEF"[checksum & 15];
  return line;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  // Taking ints lets callers write 0x80 and above in braces without a narrowing error.
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

std::string StepBytes(std::size_t size, int seed) {
  std::string data(size, 0);
  // 13 is odd, so 256 bytes in a row are all different.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 13 + seed);
  return data;
}

std::string FlashFile(const std::vector<Group>& groups, const std::string& eol,
                      std::size_t record_size, const std::string& header) {
  std::string body = header;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The last group gets no end record; the checksum record follows its data directly.
    if (g > 0) body += kGroupEnd + eol;
    body += kGroupStart + eol;
    body += DataRecords(groups[g].address, groups[g].data, eol, record_size);
  }
  return body + FormChecksumRecord(ByteSum(body));
}

std::string DataRecords(std::uint32_t address, const std::string& data, const std::string& eol,
                        std::size_t record_size) {
  std::string text;
  // The last record takes what is left: 200 bytes at 64 each give 64, 64, 64 and 8. Empty data
  // gives no records, and a `record_size` of 0 would never finish.
  for (std::size_t i = 0; i < data.size(); i += record_size) {
    text += DataRecord(address + static_cast<std::uint32_t>(i), data.substr(i, record_size)) + eol;
  }
  return text;
}

std::string Closed(const std::string& text) {
  const std::string body = Header() + text;
  return body + FormChecksumRecord(ByteSum(body));
}

namespace {

// A CRC as the catalogue gives it: its width, polynomial, initial value, whether its input
// and output are reflected, and what the result is XORed with.
struct CrcParameters {
  int width;
  std::uint64_t poly;
  std::uint64_t init;
  bool reflected;
  std::uint64_t xor_out;
};

// The register always shifts left, with the polynomial in its unreflected form. A reflected CRC is
// had by feeding each byte lowest bit first and mirroring the register at the end.
std::uint64_t BitwiseCrc(const CrcParameters& crc, const std::string& bytes) {
  const std::uint64_t top = std::uint64_t{1} << (crc.width - 1);
  // For width 16 this is 0xFFFF. It drops the bit shifted out at the top, which `out` has already
  // saved.
  const std::uint64_t mask = (top << 1) - 1;
  std::uint64_t value = crc.init;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    for (int i = 0; i < 8; ++i) {
      // A reflected CRC takes each byte's lowest bit first.
      const bool in = ((byte >> (crc.reflected ? i : 7 - i)) & 1) != 0;
      const bool out = (value & top) != 0;
      value = (value << 1) & mask;
      if (in != out) value ^= crc.poly;
    }
  }
  if (crc.reflected) {
    std::uint64_t reflected = 0;
    // Bit 0 changes places with bit width - 1, and so on inwards.
    for (int i = 0; i < crc.width; ++i) reflected |= ((value >> i) & 1) << (crc.width - 1 - i);
    value = reflected;
  }
  return value ^ crc.xor_out;
}

DigestValue BigEndian(std::uint64_t value, std::size_t size) {
  DigestValue out;
  out.size = size;
  // Higher bytes are dropped, which is how the sums wrap: 0x1234 gives 34 for size 1 and 12 34 for
  // size 2.
  for (std::size_t i = 0; i < size; ++i) out.bytes[size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

}  // namespace

DigestValue ModelValue(Algorithm algorithm, const std::string& bytes) {
  std::uint64_t sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  switch (algorithm) {
    case Algorithm::kCrc32:
      return BigEndian(BitwiseCrc({32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF}, bytes), 4);
    case Algorithm::kCrc32c:
      return BigEndian(BitwiseCrc({32, 0x1EDC6F41, 0xFFFFFFFF, true, 0xFFFFFFFF}, bytes), 4);
    case Algorithm::kCrc16CcittFalse:
      return BigEndian(BitwiseCrc({16, 0x1021, 0xFFFF, false, 0}, bytes), 2);
    case Algorithm::kCrc16Xmodem:
      return BigEndian(BitwiseCrc({16, 0x1021, 0, false, 0}, bytes), 2);
    case Algorithm::kCrc16Modbus:
      return BigEndian(BitwiseCrc({16, 0x8005, 0xFFFF, true, 0}, bytes), 2);
    case Algorithm::kSum8:
      return BigEndian(sum, 1);
    case Algorithm::kSum16:
      return BigEndian(sum, 2);
    case Algorithm::kSum32:
      return BigEndian(sum, 4);
    case Algorithm::kSha256:
      break;
  }
  return DigestOf(algorithm, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string ValueInImage(Algorithm algorithm, const DigestValue& value, bool big_endian) {
  std::string bytes(reinterpret_cast<const char*>(value.bytes), value.size);
  // The value holds its most significant byte first, so a CRC of CB F4 39 26 goes into a
  // little-endian image as 26 39 F4 CB.
  if (algorithm != Algorithm::kSha256 && !big_endian) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

std::uint32_t ByteSum(const std::string& bytes) {
  std::uint32_t sum = 0;
  // As signed chars, bytes from 0x80 up would be subtracted.
  for (const unsigned char c : bytes) sum += c;
  return sum;
}

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

void ExpectParts(const FlashSummary& summary, const std::vector<ExpectedPart>& expected) {
  // Has to stop here on a mismatch, as the loop indexes summary.parts by the expected count.
  ASSERT_EQ(summary.parts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(expected[i].number));
    const PartSummary& part = summary.parts[i];
    EXPECT_EQ(part.number, expected[i].number);
    EXPECT_EQ(part.first_address, expected[i].first_address);
    EXPECT_EQ(part.data_bytes, expected[i].bytes);
    EXPECT_EQ(part.data_records, expected[i].records);
    EXPECT_EQ(part.contiguous(), expected[i].contiguous);
    if (part.contiguous() && part.data_records > 0) {
      EXPECT_EQ(part.end_address, expected[i].end);
    }
  }
}

void ExpectFileError(const std::function<void()>& run, const std::string& message,
                     const std::optional<std::string>& about) {
  try {
    // An exception of another type is not caught here and passes on to the caller.
    run();
    ADD_FAILURE() << "no failure, expected: " << message;
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), message);
    if (about) {
      EXPECT_EQ(error.path(), *about);
    }
  }
}

void ExpectBadDigitAt(const std::function<void()>& run, const std::string& about, std::uint64_t line,
                      std::uint64_t column, char found) {
  try {
    run();
    ADD_FAILURE() << "no failure, expected one at line " << line;
  } catch (const FileError& error) {
    // Catching the base class and testing the type here lets the place checks below still report
    // when the error is not a TextError.
    EXPECT_NE(dynamic_cast<const TextError*>(&error), nullptr) << error.what();
    EXPECT_EQ(error.path(), about) << error.what();
    EXPECT_EQ(error.place().line, line) << error.what();
    EXPECT_EQ(error.place().column, column) << error.what();
    EXPECT_EQ(error.place().found, found) << error.what();
  }
}

}  // namespace vexmora::test
