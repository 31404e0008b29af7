/*
 * Reads one image file forward and hands out its data records one at a time. Binary input is cut
 * into blocks. Text goes through a sliding window of whole lines, each decoded into one shared
 * buffer, checked, and then either given out or used to change the state that later lines depend
 * on: the address base, the entry address and the closing line. Each data record leaves its place
 * behind, from which this reader or another can resume, since a place carries the line number and
 * base along with the offset.
 */
#include "conversion/jobs/import/image_records.h"

#include <algorithm>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/record_problem.h"
#include "conversion/format/record_types.h"
#include "conversion/format/records.h"

namespace vexmora::import_internal {
namespace {

std::string Hex2(unsigned value) { return HexDigits(value & 0xFF, 2); }

std::uint64_t BigEndian(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return value;
}

// "32 bytes from FFFFFFF0 run past FFFFFFFF", where they do.
bool RunsPast(std::uint64_t address, std::uint64_t size) { return address + size > kAddressSpace; }
std::string RunsPastText(std::uint64_t address, std::uint64_t size) {
  return Counted(size, "byte", "bytes") + " from " + HexDigits(address, 8) + " run past FFFFFFFF";
}

}  // namespace

ImageRecordReader::ImageRecordReader(const std::string& path, ImageFormat format, std::uint64_t binary_address,
                                     std::optional<ImagePlace> start, std::size_t buffer_size)
    : path_(path), format_(format), binary_address_(binary_address) {
  file_ = std::make_unique<InputFile>(path);
  size_ = file_->Size();
  if (start) {
    start_offset_ = start->offset;
    line_ = start->line == 0 ? 0 : start->line - 1;
    base_ = start->base;
    file_->Seek(start_offset_);
  }
  if (format == ImageFormat::kBinary) {
    // The whole file is checked once here, so NextBinary need not check its blocks. An empty
    // binary passes and gives no records.
    if (size_ > 0 && RunsPast(binary_address, size_)) {
      throw FileError("a binary of " + RunsPastText(binary_address, size_), path_);
    }
    binary_offset_ = start_offset_;
    binary_ = std::make_unique<std::uint8_t[]>(kBinaryRecordSize);
    return;
  }
  longest_line_ = format == ImageFormat::kSrec ? kLongestSrecLine : kLongestIhexLine;
  // The window must hold the longest line with its line end, and a byte past it.
  reader_ = std::make_unique<LineReader>(*file_, std::max<std::size_t>(buffer_size, 4 * longest_line_));
}

std::uint64_t ImageRecordReader::consumed() const noexcept {
  // At the end all bytes from the start place on count as read, even those after a 0x1A. A start
  // place past the file's size gives 0 and does not wrap around.
  if (ended_) return size_ > start_offset_ ? size_ - start_offset_ : 0;
  if (format_ == ImageFormat::kBinary) return binary_offset_ - start_offset_;
  // Text has no window until the first line is asked for.
  if (window_ == nullptr) return 0;
  return window_offset_ + static_cast<std::uint64_t>(cursor_ - window_) - start_offset_;
}

bool ImageRecordReader::Next(ImageRecord& record) {
  if (ended_) return false;
  return format_ == ImageFormat::kBinary ? NextBinary(record) : NextText(record);
}

bool ImageRecordReader::NextBinary(ImageRecord& record) {
  const std::size_t got = file_->Read(binary_.get(), kBinaryRecordSize);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  // The address follows from the file offset, so it stays right after a start or move into the
  // middle of the file.
  record.address = binary_address_ + binary_offset_;
  record.data = binary_.get();
  record.size = got;
  record.line = 0;
  here_ = {binary_offset_, 0, 0};
  binary_offset_ += got;
  return true;
}

// Sets the line number and base as they were before the record at `place`, then gets to its bytes
// the cheapest way: a seek for a binary, a step of the cursor where the window still has the line,
// or a new line reader.
void ImageRecordReader::MoveTo(const ImagePlace& place, std::size_t read_size) {
  line_ = place.line == 0 ? 0 : place.line - 1;
  base_ = place.base;
  // Read again from before it, the end-of-file or termination record is still to come.
  if (closing_line_ >= place.line) closing_line_ = 0;
  if (format_ == ImageFormat::kBinary) {
    file_->Seek(place.offset);
    binary_offset_ = place.offset;
    ended_ = false;
    return;
  }
  // Only a place before limit_ will do, as a line that starts later may not be whole in the
  // window. Once the text has ended, Finish has released the reader and the window is not used
  // again.
  if (!ended_ && window_ != nullptr && place.offset >= window_offset_ &&
      place.offset < window_offset_ + static_cast<std::uint64_t>(limit_ - window_)) {
    cursor_ = window_ + (place.offset - window_offset_);
    return;
  }
  // A run far from where the reading stands: only as much is read as it may need.
  file_->Seek(place.offset);
  start_offset_ = place.offset;
  reader_ = std::make_unique<LineReader>(*file_, std::max<std::size_t>(read_size, 4 * longest_line_));
  // With the old window forgotten, Refill does not tell the new reader to consume bytes that were
  // taken from the old one.
  window_ = cursor_ = limit_ = end_ = nullptr;
  text_stopped_ = false;
  ended_ = false;
}

bool ImageRecordReader::Refill() {
  // Only the lines already read are given up; the line at the cursor becomes the start of the next
  // window.
  if (window_ != nullptr) reader_->Consume(static_cast<std::size_t>(cursor_ - window_));
  // Room for the longest line and a two-character line end. For S-records that is 516, so in a
  // window of 1000 bytes limit_ is at 485, and a line starting at 484 still has 516 bytes before
  // the end.
  const std::size_t want = longest_line_ + 2;
  const std::string_view window = reader_->Window(want);
  if (window.empty()) return false;
  window_ = cursor_ = window.data();
  end_ = window.data() + window.size();
  // A window shorter than asked for holds the rest of the file, every line of it whole.
  limit_ = window.size() < want ? end_ : end_ - (want - 1);
  window_offset_ = reader_->OffsetOf(window_);
  return true;
}

// Reached at the end of the file and at a 0x1A alike. Intel HEX must have had its end-of-file
// record by then; an S-record file may end without a termination record.
bool ImageRecordReader::Finish() {
  if (format_ == ImageFormat::kIhex && closing_line_ == 0) {
    // A file cut short loses its end-of-file record: what is missing cannot be told otherwise.
    if (line_ != 0) Fail("the file ends here with no end-of-file record");
    throw FileError("no end-of-file record: the file is empty", path_);
  }
  ended_ = true;
  reader_->Release();
  return false;
}

bool ImageRecordReader::NextText(ImageRecord& record) {
  for (;;) {
    // After a 0x1A the window must not be refilled, or the bytes behind it would be read as lines.
    if (cursor_ >= limit_ && (text_stopped_ || !Refill())) return Finish();
    const char* const line = cursor_;
    // One character past the longest line is looked at, enough to tell a line that is too long.
    // With less than that left, the search stops at end_, and the last line may lack a line end.
    const bool room = static_cast<std::size_t>(end_ - line) > longest_line_;
    const char* const scan_end = room ? line + longest_line_ + 1 : end_;
    const char* const stop = FindLineEnd(line, scan_end);
    const std::size_t size = static_cast<std::size_t>(stop - line);
    ++line_;
    if (size > longest_line_) {
      Fail("longer than any record of the format (more than " + std::to_string(longest_line_) + " characters)");
    }
    if (stop == end_) {
      cursor_ = end_;
    } else if (*stop == '\n') {
      cursor_ = stop + 1;
    } else if (*stop == '\r') {
      // CR LF is taken as one line end and a lone CR as one too. Counting the LF on its own would
      // put every later line number off.
      cursor_ = stop + 1 + (stop + 1 < end_ && stop[1] == '\n');
    } else {
      // 0x1A: nothing after it is text.
      cursor_ = stop;
      limit_ = stop;
      text_stopped_ = true;
    }
    // Line numbers count empty lines too, since line_ is raised before this.
    if (size == 0) continue;
    // Taken before the line is read, because a place holds the base that the earlier lines left.
    const std::uint64_t base = base_;
    const bool data = format_ == ImageFormat::kSrec ? SrecLine(line, size, record) : IhexLine(line, size, record);
    if (data) {
      record.line = line_;
      here_ = {window_offset_ + static_cast<std::uint64_t>(line - window_), line_, base};
      return true;
    }
  }
}

void ImageRecordReader::Fail(const std::string& what) const {
  FileError error("line " + std::to_string(line_) + ": " + what, path_);
  error.set_line(line_);
  throw error;
}

// Returns the number of pairs, with their bytes in bytes_. The length check in NextText keeps them
// inside it: at most 256 for an S-record and 260 for Intel HEX, of 264. A bad character is
// reported ahead of an odd length, as it names the exact column.
std::size_t ImageRecordReader::DecodeLine(const char* hex, std::size_t size, std::size_t column, unsigned& sum) {
  const std::size_t pairs = size / 2;
  std::uint8_t* const out = bytes_.data();
  bool bad = false;
  try {
    // The vector path where the CPU has one; a bad pair is looked for again below.
    DecodeHexPairs(hex, pairs, out);
  } catch (const TextError&) {
    bad = true;
  }
  // The pairs leave out the last digit of an odd length: of 7 characters 3 pairs are decoded, and
  // the seventh is looked at only here.
  if (size % 2 != 0 && kHexValue[static_cast<unsigned char>(hex[size - 1])] == 0xFF) bad = true;
  if (bad) {
    for (std::size_t i = 0; i < size; ++i) {
      if (kHexValue[static_cast<unsigned char>(hex[i])] != 0xFF) continue;
      TextError error("line " + std::to_string(line_) + ": " +
                          ProblemText(NotHexDigit(line_, column + i, hex[i])),
                      path_);
      error.set_line(line_);
      error.set_column(column + i, hex[i]);
      throw error;
    }
  }
  if (size % 2 != 0) Fail("an odd number of hex digits (" + std::to_string(size) + ")");
  // The sum takes in the checksum byte too, which the callers subtract again.
  sum = static_cast<unsigned>(ByteSum(reinterpret_cast<const char*>(out), pairs));
  return pairs;
}

bool ImageRecordReader::SrecLine(const char* line, std::size_t size, ImageRecord& record) {
  if (line[0] != 'S') Fail("starts with " + ShownCharacter(line[0]) + ", not S");
  if (size < 2) Fail("'S' with no record type after it");
  const char type = line[1];
  const RecordType row = RecordTypeOf(type);
  if (row.role == RecordRole::kUnknown) Fail(Quoted(Printable(std::string_view(line, 2))) + " is no record type");
  unsigned sum = 0;
  const std::size_t pairs = DecodeLine(line + 2, size - 2, 3, sum);
  if (pairs == 0) Fail("the record ends before its count");
  const std::size_t count = bytes_[0];
  // The count covers all that follows it, checksum included: an S1 record with 16 data bytes has
  // count 13 hex, that is 19, for 2 address bytes, 16 of data and 1 checksum.
  if (count != pairs - 1) {
    Fail("count " + Hex2(static_cast<unsigned>(count)) + " says " + Counted(count, "byte", "bytes") +
         ", the line holds " + std::to_string(pairs - 1));
  }
  const std::size_t address_bytes = row.address_digits / 2;
  // Words for a message alone: a line that passes makes no string.
  const auto name = [type] { return std::string("S") + type; };
  // Records that carry no data must have exactly the address and checksum; the others need at
  // least those, which keeps data_size below from wrapping.
  if (row.role == RecordRole::kCount || row.role == RecordRole::kEnd) {
    if (count != address_bytes + 1) {
      Fail("an " + name() + " record holds a " + std::to_string(address_bytes) +
           "-byte address and no data, this one " + Counted(count - 1, "byte", "bytes") + " before its checksum");
    }
  } else if (count < address_bytes + 1) {
    Fail("count " + Hex2(static_cast<unsigned>(count)) + " leaves no room for an " + name() + " record's " +
         std::to_string(address_bytes) + "-byte address and checksum");
  }
  const unsigned checksum = bytes_[count];
  // The low byte of the sum of count, address and data, with its bits inverted: S9030000FC sums to
  // 03 without its checksum, and that inverted is FC.
  const unsigned expected = ~(sum - checksum) & 0xFF;
  if (checksum != expected) Fail("checksum is " + Hex2(checksum) + ", the record's bytes give " + Hex2(expected));
  const std::uint64_t address = BigEndian(bytes_.data() + 1, address_bytes);
  if (row.role == RecordRole::kEnd) {
    entry_ = static_cast<std::uint32_t>(address);
    closing_line_ = line_;
    return false;
  }
  // Header and count records are checked like the rest but give nothing, and they may also follow
  // the termination record.
  if (row.role != RecordRole::kData) return false;
  // Bytes after the end would be dropped unseen by anything that stops there.
  if (closing_line_ != 0) Fail("data after the termination record on line " + std::to_string(closing_line_));
  const std::size_t data_size = count - address_bytes - 1;
  if (data_size == 0) return false;
  if (RunsPast(address, data_size)) Fail(RunsPastText(address, data_size));
  record.address = address;
  // Points into bytes_, so the next line decoded overwrites it.
  record.data = bytes_.data() + 1 + address_bytes;
  record.size = data_size;
  return true;
}

bool ImageRecordReader::IhexLine(const char* line, std::size_t size, ImageRecord& record) {
  // Stricter than for S-records: after the end-of-file record any line that is not empty fails,
  // whatever its type.
  if (closing_line_ != 0) Fail("a line after the end-of-file record on line " + std::to_string(closing_line_));
  if (line[0] != ':') Fail("starts with " + ShownCharacter(line[0]) + ", not ':'");
  unsigned sum = 0;
  const std::size_t pairs = DecodeLine(line + 1, size - 1, 2, sum);
  // The five are the count, two address bytes, the type and the checksum. Here the count covers
  // the data bytes alone.
  if (pairs < 5) Fail("too short for a record: " + Counted(pairs, "byte", "bytes") + " after ':', at least 5");
  const std::size_t count = bytes_[0];
  if (count != pairs - 5) {
    Fail("count " + Hex2(static_cast<unsigned>(count)) + " says " + Counted(count, "data byte", "data bytes") +
         ", the line holds " + std::to_string(pairs - 5));
  }
  const unsigned type = bytes_[3];
  if (type > 5) Fail("record type " + Hex2(type) + " is none of 00 to 05");
  // Indexed by type, so the check for types above 5 must come first. Type 0 may have any count and
  // is left out of the comparison.
  static constexpr std::size_t kTypeSizes[] = {0, 0, 2, 4, 2, 4};
  if (type != 0 && count != kTypeSizes[type]) {
    Fail("a type " + Hex2(type) + " record holds " + Counted(kTypeSizes[type], "data byte", "data bytes") +
         ", this one " + std::to_string(count));
  }
  const unsigned checksum = bytes_[pairs - 1];
  // The checksum brings the sum of all bytes to 0 modulo 256: :00000001FF sums to 01 without it,
  // and 0 - 01 is FF.
  const unsigned expected = (0u - (sum - checksum)) & 0xFF;
  if (checksum != expected) Fail("checksum is " + Hex2(checksum) + ", the record's bytes give " + Hex2(expected));
  const std::uint8_t* const data = bytes_.data() + 4;
  switch (type) {
    case 0: {
      if (count == 0) return false;
      // Past a 64 KiB boundary a record goes on linearly, not around to the segment's start.
      const std::uint64_t address = base_ + BigEndian(bytes_.data() + 1, 2);
      if (RunsPast(address, count)) Fail(RunsPastText(address, count));
      record.address = address;
      record.data = data;
      record.size = count;
      return true;
    }
    case 1:
      closing_line_ = line_;
      return false;
    // A segment counts in steps of 16, so 1234 gives base 12340. Types 2 and 4 each replace the
    // whole base, so the last one read holds for the data after it.
    case 2:
      base_ = BigEndian(data, 2) << 4;
      return false;
    // Segment and offset are joined into one address: 1000 and 0020 give 10020.
    case 3:
      entry_ = static_cast<std::uint32_t>((BigEndian(data, 2) << 4) + BigEndian(data + 2, 2));
      return false;
    // The upper 16 bits of the address: 0800 gives base 08000000.
    case 4:
      base_ = BigEndian(data, 2) << 16;
      return false;
    default:
      entry_ = static_cast<std::uint32_t>(BigEndian(data, 4));
      return false;
  }
}

}  // namespace vexmora::import_internal
