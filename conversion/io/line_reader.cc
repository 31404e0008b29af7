/*
 * Splits a file into lines through one buffer, handing out views into it rather than copies.
 * Fill() slides the unread text down and reads more behind it, so a view holds only until the next
 * call that may fill. Next() and Window() first go through AtEnd(), which settles what the
 * previous line's end left open. LineWindows keeps several such readers on one path and moves the
 * least recently used when none holds the offset asked for.
 */
#include "conversion/io/line_reader.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace vexmora {

const char* FindLineEndScalar(const char* begin, const char* end) noexcept {
  for (const char* p = begin; p < end; ++p) {
    if (*p == '\r' || *p == '\n' || *p == kEndOfText) return p;
  }
  return end;
}

const char* FindLineEnd(const char* begin, const char* end) noexcept {
#if defined(__SSE2__) || defined(_M_X64)
  // SSE2 is part of every x86-64 CPU, so no run-time check is needed.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eot = _mm_set1_epi8(kEndOfText);
  const char* p = begin;
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, eot));
    const int mask = _mm_movemask_epi8(hit);
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: hits at bytes 5
    // and 9 give 0x220, and p + 5 is returned.
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
  }
  // Fewer than 16 bytes are left, and a full load could read past `end`.
  return FindLineEndScalar(p, end);
#else
  return FindLineEndScalar(begin, end);
#endif
}

LineReader::LineReader(InputFile& file, std::size_t buffer_size)
    : file_(file), capacity_(buffer_size < 64 ? 64 : buffer_size), position_(file.Position()) {}

bool LineReader::Fill() {
  if (file_done_) return false;
  // Made at the first read, so a reader set up early holds no memory until the reading starts.
  if (!buffer_) buffer_ = MakeAlignedBuffer(capacity_ + kReadAlignment);
  const std::size_t held = end_ - begin_;
  // The text kept is placed so that the read lands with the file offset's alignment.
  const std::size_t start = static_cast<std::size_t>((position_ - held) % kReadAlignment);
  // With position_ 1000 and 30 bytes held, start is 970 % 64 = 10, so the read lands at 40, which
  // is 1000 % 64.
  if (begin_ != start) {
    std::memmove(buffer_.get() + start, buffer_.get() + begin_, held);
    begin_ = start;
    end_ = start + held;
  }
  kept_ = begin_;
  if (held == capacity_) return false;
  const std::size_t got = file_.Read(buffer_.get() + end_, capacity_ - held);
  // Read() comes up short only at the end of the file, so no further read is tried.
  if (got < capacity_ - held) file_done_ = true;
  end_ += got;
  position_ += got;
  return got > 0;
}

// The LF of a CR LF may lie beyond the buffer, so it is looked for only when the next line is
// asked for.
void LineReader::SkipLfAfterCr() {
  if (!after_cr_) return;
  if (begin_ == end_) Fill();
  if (begin_ < end_) {
    after_cr_ = false;
    if (buffer_[begin_] == '\n') {
      ++begin_;
      line_end_sum_ += '\n';
      line_end_kinds_ |= 1;
    } else {
      line_end_kinds_ |= 4;
    }
  }
}

// Not a plain query: it may read, step over an LF and add the last line end to the sum, which
// therefore lags behind Next() by one line.
bool LineReader::AtEnd() {
  if (stopped_) return true;
  line_end_sum_ += dropped_end_;
  dropped_end_ = 0;
  SkipLfAfterCr();
  if (begin_ == end_ && !Fill()) {
    // The last line ends at the end of the file, also after a final piece.
    if (in_line_) return false;
    return true;
  }
  // Inside a line a 0x1A is left to Next(), which must still deliver the piece that ends the line.
  if (!in_line_ && buffer_[begin_] == kEndOfText) stopped_ = true;
  return stopped_;
}

bool LineReader::Next(LinePiece& piece) {
  if (AtEnd()) return false;
  const bool starts = !in_line_;
  const char* base = buffer_.get();
  const char* stop = FindLineEnd(base + begin_, base + end_);
  if (stop == base + end_ && !file_done_) {
    // Make room for the whole line if it fits, so most lines come as one piece.
    const std::size_t scanned = end_ - begin_;
    if (scanned < capacity_) {
      Fill();
      base = buffer_.get();
      // Only the new bytes are searched, counted from begin_, which Fill() may have moved.
      stop = FindLineEnd(base + begin_ + scanned, base + end_);
    }
  }
  piece.text = std::string_view(base + begin_, static_cast<std::size_t>(stop - (base + begin_)));
  piece.starts_line = starts;
  if (stop == base + end_ && !file_done_) {
    piece.ends_line = false;
    in_line_ = true;
    begin_ = end_;
    return true;
  }
  piece.ends_line = true;
  in_line_ = false;
  begin_ = static_cast<std::size_t>(stop - base);
  if (begin_ < end_) {
    // begin_ stays on the 0x1A, so it is never consumed.
    if (*stop == kEndOfText) {
      stopped_ = true;
    } else {
      ++begin_;
      dropped_end_ = static_cast<unsigned char>(*stop);
      if (*stop == '\r') {
        after_cr_ = true;
      } else {
        line_end_kinds_ |= 2;
      }
    }
  }
  return true;
}

bool LineReader::MoveTo(std::uint64_t offset) {
  if (!buffer_ && !Fill()) return false;
  // Bytes before kept_ are left over from earlier reads. Starting at file offset 100, the first
  // read lands at buffer_[36], so base is 64 and offsets below 100 are refused.
  const std::uint64_t base = position_ - end_;  // the file offset of buffer_[0]
  if (offset < base + kept_ || offset >= position_) return false;
  begin_ = static_cast<std::size_t>(offset - base);
  in_line_ = after_cr_ = stopped_ = false;
  dropped_end_ = 0;
  return true;
}

std::string_view LineReader::Window(std::size_t want) {
  if (AtEnd() || in_line_) return {};
  // Fill() may move the text, so the view is built after it.
  if (end_ - begin_ < want && !file_done_) Fill();
  return std::string_view(buffer_.get() + begin_, end_ - begin_);
}

// The result points into the buffer or into `storage`; an empty one may be an empty line or the
// end, which AtEnd() tells apart.
std::string_view LineReader::ReadLine(std::string& storage) {
  LinePiece piece;
  if (!Next(piece)) return {};
  if (piece.ends_line) return piece.text;
  storage.assign(piece.text);
  while (Next(piece)) {
    storage.append(piece.text);
    if (piece.ends_line) break;
  }
  return storage;
}

LineReader* LineWindows::At(std::uint64_t offset) {
  ++clock_;
  Window* oldest = nullptr;
  for (Window& window : windows_) {
    if (window.reader->MoveTo(offset)) {
      window.used = clock_;
      return window.reader.get();
    }
    if (oldest == nullptr || window.used < oldest->used) oldest = &window;
  }
  if (windows_.size() < kWindows) {
    windows_.push_back({std::make_unique<InputFile>(path_), nullptr, 0});
    oldest = &windows_.back();
  }
  // Runs are read by address, so the next may lie before this one as well as after.
  const std::uint64_t back = buffer_size_ / 4;
  // With a buffer of 4096 and offset 10000, reading starts at 8976 and reaches up to 13072.
  oldest->file->Seek(offset > back ? offset - back : 0);
  // Made after the Seek, because a reader takes its position from the file when constructed. The
  // reader replaced here is destroyed, so a pointer At() gave out for it ends with it.
  oldest->reader = std::make_unique<LineReader>(*oldest->file, buffer_size_);
  oldest->used = clock_;
  return oldest->reader->MoveTo(offset) ? oldest->reader.get() : nullptr;
}

}  // namespace vexmora
