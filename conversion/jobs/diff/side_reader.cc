#include "conversion/jobs/diff/side_reader.h"

#include "conversion/base/error.h"
#include "conversion/format/flash_file.h"

namespace vexmora::diff_internal {

void SideReader::Step() {
  took_run_ = false;
  has_piece_ = false;
  auto take = [this](const char* record, std::uint64_t line) { return TakeRecord(record, line); };
  auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
  bool more = false;
  try {
    more = flash_.scan().Step(take, handle);
  } catch (TextError& error) {
    // A data pair that is not hex names no file; with two files read, say which, and where.
    if (error.path().empty()) error.set_path(path_);
    if (error.place().line == 0) error.set_line(flash_.scan().line());
    throw;
  } catch (FileError& error) {
    if (error.path().empty()) error.set_path(path_);
    throw;
  }
  if (!more) text_ended_ = true;
}

void SideReader::TookSameRecords(std::string_view window, std::size_t size, std::uint64_t records,
                                 std::uint32_t first_address, std::uint64_t byte_sum,
                                 const char* last_record) {
  Ascend(first_address, records * kMaxRecordData);
  const std::uint64_t runs = builder_.parts().runs_made();
  builder_.Records64(window.data(), first_address, records, flash_.scan().line() + 1);
  if (builder_.parts().runs_made() > runs) run_offsets_.push_back(flash_.scan().OffsetOf(window.data()));
  const std::uint64_t last = first_address + (records - 1) * kMaxRecordData;
  layout_.SameRun(LayoutPrint::Key('3', first_address, kMaxRecordData),
                  LayoutPrint::Key('3', last, kMaxRecordData));
  flash_.scan().Took(size, records, byte_sum, last_record);
}

bool SideReader::TakeRecord(const char* record, std::uint64_t line) {
  const std::uint32_t address = EightHexDigitsValue(record + kAddressOffset);
  if (!decode_) {
    if (!IsHexRecord64(record)) return false;
  } else if (!DecodeRecord64(record, queue_.Add(address, kMaxRecordData, part()))) {
    queue_.TakeBack(kMaxRecordData);
    return false;
  }
  Ascend(address, kMaxRecordData);
  const std::uint64_t runs = builder_.parts().runs_made();
  builder_.Record64(record, address, line);
  if (builder_.parts().runs_made() > runs) run_offsets_.push_back(flash_.scan().OffsetOf(record));
  layout_.Record('3', address, kMaxRecordData);
  layout_.LineEnd(record + kRecord64Length);
  // Once a lower-case letter is seen, no other record's case need be looked at.
  if (!layout_.lower_case && HasLowerCaseBits(std::string_view(record + 2, kRecord64Length - 2))) {
    layout_.lower_case = true;
  }
  took_run_ = true;
  return true;
}

void SideReader::Handle(const LinePiece& piece, std::uint64_t line) {
  last_piece_ = piece;
  has_piece_ = true;
  in_line_ = !piece.ends_line;
  if (piece.starts_line) StartLine(piece);
  if (type_ != 0) {
    pairs_.Feed(piece.text);
    if (!layout_.lower_case && HasLowerCaseBits(piece.text)) layout_.lower_case = true;
  }
  if (!piece.ends_line) return;
  const std::uint64_t runs = builder_.parts().runs_made();
  if (type_ != 0 && placed_) {
    // The bytes are those the tracker counts for the record.
    Ascend(address_, line_bytes_);
    layout_.Record(type_, address_, line_bytes_);
  }
  builder_.Line(flash_.scan().line_head(), line);
  if (builder_.parts().runs_made() > runs) run_offsets_.push_back(line_offset_);
}

void SideReader::StartLine(const LinePiece& piece) {
  const std::string_view head = flash_.scan().line_head().head();
  line_offset_ = flash_.scan().OffsetOf(piece.text.data());
  type_ = DataRecordType(head);
  std::uint32_t address = 0;
  placed_ = type_ != 0 && DataRecordAddress(head, type_, address);
  if (placed_) {
    address_ = address;
    Ascend(address_, 0);
  }
  line_bytes_ = 0;
  pairs_.Reset(DataOffsetOf(type_));
}

void SideReader::AppendPairs(const char* hex, std::size_t pairs) {
  if (pairs == 0) return;
  if (!decode_) {
    // Only where the records go is wanted now.
  } else if (placed_) {
    DecodeHexPairs(hex, pairs, queue_.Add(address_ + line_bytes_, pairs, part()));
  } else {
    // Placed nowhere, but the split decodes them all the same.
    scratch_.resize(pairs);
    DecodeHexPairs(hex, pairs, scratch_.data());
  }
  line_bytes_ += pairs;
}

}  // namespace vexmora::diff_internal
