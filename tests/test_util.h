// Temporary folders, small file helpers and flash file builders for the tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/digest/algorithms.h"
#include "conversion/io/file_io.h"
#include "conversion/reading/summary.h"

namespace vexmora::test {

// The UTF-8 text of a path and back: never the system's narrow code page.
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path FsPath(const std::string& utf8);

// `path` with "/" written as the platform's separator.
std::string Native(std::string path);

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // `name` inside the test's folder, "/" in it written as the platform's separator.
  std::string Path(const std::string& name) const { return Utf8(dir_ / FsPath(Native(name))); }

  std::filesystem::path dir_;
};

// A fresh folder for the flash file fw.shx, which a test writes as often as it likes.
class FlashFileDirTest : public TempDirTest {
 protected:
  // Writes `bytes` as fw.shx; its path.
  std::string Write(const std::string& bytes);
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Descriptors (handles on Windows) the process holds open.
int OpenFdCount();

// Another job in `folder`: a thread of its own holds the folder's lock from the constructor
// on, until Release(), or until `until` (asked every millisecond) says it may go; it goes
// after 20 s in any case, so that a job that never asks cannot hang a test.
class FolderHeldElsewhere {
 public:
  explicit FolderHeldElsewhere(const std::string& folder, std::function<bool()> until = nullptr);
  ~FolderHeldElsewhere();
  FolderHeldElsewhere(const FolderHeldElsewhere&) = delete;
  FolderHeldElsewhere& operator=(const FolderHeldElsewhere&) = delete;
  void Release() noexcept { release_ = true; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// Header bytes 0..255 repeating, with no CR, LF or 0x1A.
std::string Header(char fill = 0);
// A data record line as the assemble job writes it, without line end.
std::string DataRecord(std::uint32_t address, const std::string& data);
// An S-record of `type` ('1' for S1, ...) with its address width and checksum, without line end.
std::string Record(char type, std::uint32_t address, const std::string& data);
std::string Bytes(std::initializer_list<int> values);
// An Intel HEX record line of `type` at `offset`, without line end; its checksum right
// unless `checksum_error` is added to it.
std::string IhexRecord(unsigned type, unsigned offset, const std::string& data, unsigned checksum_error = 0);
// The lines, each followed by `eol`.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\n");
// `size` bytes where byte i is i * 13 + seed: data that differs at every offset and by seed.
std::string StepBytes(std::size_t size, int seed);
// The sum of the byte values, as a flash file's checksum record counts them.
std::uint32_t ByteSum(const std::string& bytes);
// The low 16 bits of `value` as four upper-case hex digits, as a checksum record holds a sum.
std::string Hex4(std::uint32_t value);
// The data records of `data` from `address`, `record_size` bytes each, every one followed by `eol`.
std::string DataRecords(std::uint32_t address, const std::string& data, const std::string& eol,
                        std::size_t record_size = 64);
// The header, `text`, then the checksum record for exactly those bytes.
std::string Closed(const std::string& text);
// The records that open and close a group, without line end.
inline constexpr const char* kGroupStart = "S00600004844521B";
inline constexpr const char* kGroupEnd = "S70500000000FA";

// A part's load address and bytes, for building flash files.
struct Group {
  std::uint32_t address;
  std::string data;
};
// The header, the groups in data records of `record_size` bytes with `eol` after every
// line (group end records between groups), then the checksum record for those bytes.
std::string FlashFile(const std::vector<Group>& groups, const std::string& eol = "\r\n",
                      std::size_t record_size = 64, const std::string& header = Header());

// The value of `algorithm` over `bytes` by a plain model of it, apart from the digest floor's
// libraries: a CRC bit by bit from the catalogue's parameters, a sum added up. SHA-256 has no
// model here and is the digest floor's.
DigestValue ModelValue(Algorithm algorithm, const std::string& bytes);
// `value` as a value's bytes are written into an image: a CRC or sum least significant byte
// first unless `big_endian`, a digest in its own order.
std::string ValueInImage(Algorithm algorithm, const DigestValue& value, bool big_endian);

// What a part of a FlashSummary must hold; its end address only where it is contiguous
// and has data records.
struct ExpectedPart {
  unsigned number;
  std::string first_address;
  std::uint64_t bytes;
  std::uint64_t records;
  bool contiguous;
  std::uint64_t end;
};
void ExpectParts(const FlashSummary& summary, const std::vector<ExpectedPart>& expected);

// Expects `run` to throw FileError with exactly `message`, about the file `about` where
// one is given.
void ExpectFileError(const std::function<void()>& run, const std::string& message,
                     const std::optional<std::string>& about = std::nullopt);

// Expects `run` to throw FileError about `about` for a character that is no hex digit, found
// at `line` and `column` (from 1) of the text.
void ExpectBadDigitAt(const std::function<void()>& run, const std::string& about, std::uint64_t line,
                      std::uint64_t column, char found);

// Expects `statement` to throw FileError with exactly `message`.
#define EXPECT_FILE_ERROR(statement, message)                                             \
  do {                                                                                    \
    SCOPED_TRACE(#statement);                                                             \
    ::vexmora::test::ExpectFileError([&] { statement; }, std::string(message));           \
  } while (0)

// The same, and the failure is about the file `about`.
#define EXPECT_FILE_ERROR_AT(statement, message, about)                                   \
  do {                                                                                    \
    SCOPED_TRACE(#statement);                                                             \
    ::vexmora::test::ExpectFileError([&] { statement; }, std::string(message), std::string(about)); \
  } while (0)

}  // namespace vexmora::test
