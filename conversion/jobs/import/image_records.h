// The data records of one S-record, Intel HEX or raw binary image, in file order, their bytes
// decoded and every record checked, for the import to place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conversion/format/image_format.h"
#include "conversion/io/files.h"
#include "conversion/io/line_reader.h"

namespace vexmora::import_internal {


// One data record of an input, its bytes decoded: `size` > 0 bytes from `address`.
struct ImageRecord {
  std::uint64_t address = 0;           // load address of its first byte (ihex: with its base)
  const std::uint8_t* data = nullptr;  // valid until the next call of Next
  std::size_t size = 0;
  std::uint64_t line = 0;              // counted from 1; binary: 0
};

// Where a reading can start again at a record: its line's file offset, its line number and
// what the lines before it left in force (ihex: the base that 02/04 records set).
struct ImagePlace {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t base = 0;
  bool operator==(const ImagePlace&) const = default;
};

// A record at fault throws FileError about the path with the line set ("line 12: checksum is
// 3F, the record's bytes give 3E"); a character that is no hex digit throws TextError with its
// column as well. Empty lines are passed over; a 0x1A byte ends the text.
class ImageRecordReader {
 public:
  // Reads `path` from its start, or from `start` (a place Here() gave for a record of the
  // same file) where given. `binary_address`: where a raw binary's first byte goes.
  ImageRecordReader(const std::string& path, ImageFormat format, std::uint64_t binary_address = 0,
                    std::optional<ImagePlace> start = std::nullopt,
                    std::size_t buffer_size = std::size_t{1} << 20);
  ImageRecordReader(const ImageRecordReader&) = delete;
  ImageRecordReader& operator=(const ImageRecordReader&) = delete;

  // The next data record; false at the end of the input. Records of no data bytes are passed over.
  bool Next(ImageRecord& record);
  // The place of the record Next gave last, to start another reader there.
  ImagePlace Here() const noexcept { return here_; }
  // Makes the next record the one at `place` (a place Here() gave): in the text read where
  // it still holds it, else read again from there, `read_size` bytes at a time.
  void MoveTo(const ImagePlace& place, std::size_t read_size);
  // Once Next gave false: the entry address of its termination record (S7/S8/S9) or its
  // start address record (ihex 05; 03 as segment * 16 + offset), where it has one; the last one read.
  std::optional<std::uint32_t> entry_address() const noexcept { return entry_; }
  std::uint64_t size() const noexcept { return size_; }  // the file's size
  // Bytes of it read so far, for progress: from the start place on, all of them once Next gave false.
  std::uint64_t consumed() const noexcept;

  // The longest line of each format: a count of FF and its digits after the start.
  static constexpr std::size_t kLongestSrecLine = 2 + 2 + 2 * 255;
  static constexpr std::size_t kLongestIhexLine = 1 + 2 + 4 + 2 + 2 * 255 + 2;
  // A raw binary is given in records of this many bytes.
  static constexpr std::size_t kBinaryRecordSize = std::size_t{1} << 16;

 private:
  bool NextText(ImageRecord& record);
  bool NextBinary(ImageRecord& record);
  bool Refill();
  bool Finish();
  // Each takes one non-empty line of `size` characters; true where it is a data record of
  // some bytes, which it puts in `record`.
  bool SrecLine(const char* line, std::size_t size, ImageRecord& record);
  bool IhexLine(const char* line, std::size_t size, ImageRecord& record);
  // Decodes the `size` characters from `hex` as pairs into bytes_; the failure of the first
  // character that is no hex digit, `column` (from 1) being the column of hex[0].
  std::size_t DecodeLine(const char* hex, std::size_t size, std::size_t column, unsigned& sum);
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  ImageFormat format_;
  std::uint64_t binary_address_;
  std::unique_ptr<InputFile> file_;
  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<std::uint8_t[]> binary_;
  std::uint64_t size_ = 0;
  std::uint64_t start_offset_ = 0;
  std::size_t longest_line_ = 0;

  // The window taken from the line reader: lines from `cursor_` are read until `limit_`,
  // before which every line that fits the format ends inside the window.
  const char* window_ = nullptr;
  const char* cursor_ = nullptr;
  const char* limit_ = nullptr;
  const char* end_ = nullptr;
  std::uint64_t window_offset_ = 0;  // the file offset of window_[0]
  bool text_stopped_ = false;        // a 0x1A ended the text
  bool ended_ = false;               // Next gave false

  std::uint64_t line_ = 0;  // of the line read last
  std::uint64_t base_ = 0;
  std::uint64_t binary_offset_ = 0;
  std::uint64_t closing_line_ = 0;  // the line of the termination or end-of-file record, or 0
  std::optional<std::uint32_t> entry_;
  ImagePlace here_;
  // A record's bytes from its count to its checksum.
  std::array<std::uint8_t, 256 + 8> bytes_{};
};

}  // namespace vexmora::import_internal
