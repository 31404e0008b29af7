// Reads text by the line rules: a line ends at CR LF, a lone CR or a lone LF;
// a 0x1A byte ends the text for good and is never consumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/io/files.h"

namespace vexmora {

inline constexpr char kEndOfText = 0x1A;

// Address of the first CR, LF or 0x1A in [begin, end), or `end`.
const char* FindLineEnd(const char* begin, const char* end) noexcept;
const char* FindLineEndScalar(const char* begin, const char* end) noexcept;

// One stretch of a line. A line that fits in the buffer comes as one piece
// (starts and ends it); a longer one comes as several, so no line is ever held whole.
struct LinePiece {
  std::string_view text;
  bool starts_line = true;
  bool ends_line = true;
};

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;

  // Reads `file` from its current position.
  explicit LineReader(InputFile& file, std::size_t buffer_size = kDefaultBufferSize);

  bool AtEnd();
  // The next piece of the current or next line; false at the end of the text.
  bool Next(LinePiece& piece);
  // A whole line, joined in `storage` when it spans pieces.
  std::string_view ReadLine(std::string& storage);

  // For callers that take many whole lines at once: the buffered text from the
  // start of the next line, refilled to at least `want` bytes where the file has
  // them; empty inside a line or at the end of the text.
  std::string_view Window(std::size_t want);
  // Takes the first `size` bytes of the window: whole lines with their line ends,
  // none holding a 0x1A, the last ending in CR LF, LF, or a CR with no LF after it.
  void Consume(std::size_t size) noexcept { begin_ += size; }

  // Gives the buffer back once the reading is over; the reader reads nothing more.
  void Release() noexcept {
    buffer_.reset();
    begin_ = end_ = kept_ = 0;
    file_done_ = true;
  }

  // Byte sum of the line ends dropped by Next before the current piece began (an LF
  // after a CR included); the line ends inside stretches taken with Consume are not in it.
  std::uint64_t LineEndSum() const noexcept { return line_end_sum_; }

  // Which line ends the lines read so far had, as bits: 1 CR LF, 2 LF, 4 a lone CR (the
  // ends inside stretches taken with Consume left out).
  unsigned LineEndKinds() const noexcept { return line_end_kinds_; }

  // File offset of `at`, a byte of the last piece or window, while no other call has
  // come between.
  std::uint64_t OffsetOf(const char* at) const noexcept {
    return position_ - (end_ - static_cast<std::size_t>(at - buffer_.get()));
  }
  // Makes the next piece start a line at file offset `offset`, where the buffer still
  // holds that byte (reading the first stretch if it has none yet); false where it does not.
  bool MoveTo(std::uint64_t offset);

  // File offset where the next line starts, once the last piece ended its line.
  std::uint64_t NextLineOffset() {
    AtEnd();
    return position_ - (end_ - begin_);
  }

 private:
  bool Fill();
  void SkipLfAfterCr();

  InputFile& file_;
  AlignedBuffer buffer_;      // capacity_ bytes of text from an offset below kReadAlignment
  std::size_t capacity_;
  std::uint64_t position_;    // file offset of the next read
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t kept_ = 0;      // the buffer holds the file's bytes from here to end_
  bool file_done_ = false;
  bool in_line_ = false;     // the last piece did not end its line
  bool after_cr_ = false;    // an LF next belongs to the CR before it
  bool stopped_ = false;     // a 0x1A was reached
  std::uint64_t line_end_sum_ = 0;
  unsigned char dropped_end_ = 0;
  unsigned line_end_kinds_ = 0;  // the CR or LF of the last line, counted when the next begins
};

// A few readers into one file, each keeping its place, for runs read in turns by address
// (a record far from what it writes over): only the least recently used one moves.
class LineWindows {
 public:
  LineWindows(std::string path, std::size_t buffer_size) : path_(std::move(path)), buffer_size_(buffer_size) {
    windows_.reserve(kWindows);
  }

  // A reader whose next piece starts the line at file offset `offset`; nullptr where the
  // file no longer reaches it.
  LineReader* At(std::uint64_t offset);

 private:
  struct Window {
    std::unique_ptr<InputFile> file;
    std::unique_ptr<LineReader> reader;
    std::uint64_t used;
  };
  static constexpr std::size_t kWindows = 4;

  std::string path_;
  std::size_t buffer_size_;
  std::vector<Window> windows_;
  std::uint64_t clock_ = 0;
};

}  // namespace vexmora
