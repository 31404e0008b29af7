#include "conversion/jobs/patch/patch_reading.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/error.h"
#include "conversion/format/records.h"

namespace vexmora::patch_internal {

void PatchReading::Read(EditedCopy* copy, ProgressMeter& meter, CrcImage* crc) {
  copy_ = copy;
  crc_ = crc;
  TextScan& scan = flash_.scan();
  auto take = [this](const char* record, std::uint64_t line) { return TakeRecord(record, line); };
  auto handle = [this](const LinePiece& piece, std::uint64_t line) { Handle(piece, line); };
  try {
    while (scan.Step(take, handle)) {
      // Settled: every line before the latest one begun, but never the last line that is
      // not empty, which may be the closing record.
      if (copy_ != nullptr) copy_->Settled(last_line_ != kNoLine ? std::min(latest_line_, last_line_) : latest_line_);
      const std::uint64_t copied = copy_ != nullptr ? copy_->copied() : 0;
      meter.Update(scan.consumed() + std::min<std::uint64_t>(copied, scan.consumed()));
    }
  } catch (const FileError& error) {
    if (!error.path().empty()) throw;
    throw FileError(error.what(), path_);
  }
  EndRun();
  EndPart();
  reader_.CloseAll();
  closing_ = flash_.Closing();
  flash_.Close();
  plan_.CheckAll(parts_seen_);
}

// A 64-byte data record in place: taken when no change reaches it.
bool PatchReading::TakeRecord(const char* record, std::uint64_t line) {
  // Only "S3" and hex digits: any other line, one with a line end in it too, goes the general way.
  if (!IsHexRecord64(record)) return false;
  latest_line_ = flash_.scan().OffsetOf(record);
  if (!started_) StartPart(tracker_.number());
  const std::uint32_t address = EightHexDigitsValue(record + kAddressOffset);
  const AddressRange bytes = AddressRange::Sized(address, kMaxRecordData);
  if (plan_.AtReaches(bytes)) return false;
  const bool digesting = crc_ != nullptr && crc_->Digesting(bytes);
  std::uint8_t data[kMaxRecordData];
  if ((part_.change() != kNoChange || digesting) && !DecodeRecord64(record, data)) return false;
  if (part_.change() != kNoChange) {
    if (!part_.Same(reinterpret_cast<const char*>(data), kMaxRecordData)) return false;
    plan_.PartWrote(part_.change(), bytes);
  }
  // No change reaches it, or its part's gives the bytes it holds: they stay as they are.
  if (digesting) crc_->Bytes(data, address, kMaxRecordData);
  Place({.kind = '3', .bytes = bytes, .line = latest_line_, .line_number = line, .part_change = part_.change(),
         .stream = part_.stream()});
  tracker_.Records64(record, address, 1, line);
  part_.Passed(kMaxRecordData);
  last_line_ = kNoLine;
  return true;
}

void PatchReading::Handle(const LinePiece& piece, std::uint64_t line) {
  if (piece.starts_line) StartLine(piece);
  held_.Keep(piece.text, type_ != 0);
  if (comparing_) part_.Feed(piece.text);
  if (crc_line_) FeedCrc(piece.text, line);
  if (!piece.ends_line) return;
  const LineHead& head = flash_.scan().line_head();
  if (head.length() > 0) {
    last_line_ = line_offset_;
    last_length_ = head.length();
    // Only a line that is no data record can be the closing one: no other is looked through.
    closing_lower_case_ = type_ == 0 && ClosingLowerCase(held_.text());
  }
  if (head.kind() == RecordKind::kGroupStart) {
    EndRun();
    if (tracker_.GroupStart()) {
      EndPart();
      part_.Restart();
      StartPart(tracker_.number());
    } else if (!started_) {
      StartPart(tracker_.number());
    }
    return;
  }
  if (type_ != 0) EndRecord(line);
}

void PatchReading::StartLine(const LinePiece& piece) {
  if (!started_) StartPart(tracker_.number());
  line_offset_ = flash_.scan().OffsetOf(piece.text.data());
  latest_line_ = line_offset_;
  held_.Start();
  type_ = DataRecordType(flash_.scan().line_head().head());
  // In a part that changes, the split's bytes of every S3 record are held against it.
  comparing_ = type_ == '3' && part_.change() != kNoChange;
  part_.StartLine(comparing_);
  std::uint32_t address = 0;
  crc_line_ = crc_ != nullptr && type_ != 0 && DataRecordAddress(flash_.scan().line_head().head(), type_, address) &&
              crc_->Digesting(address);
  if (crc_line_) {
    crc_address_ = address;
    crc_bytes_ = 0;
    crc_pairs_.Reset(DataOffsetOf(type_));
  }
}

void PatchReading::FeedCrc(std::string_view text, std::uint64_t line) {
  try {
    crc_pairs_.Feed(text);
  } catch (TextError& error) {
    // A byte of the range is no hex pair: the image has no value there.
    error.set_path(path_);
    error.set_line(line);
    throw;
  }
}

void PatchReading::CrcPairs(const char* hex, std::size_t pairs) {
  const std::uint64_t offset = crc_bytes_;
  crc_bytes_ += pairs;
  const std::size_t part = type_ == '3' ? part_.change() : kNoChange;
  crc_->Pairs(hex, crc_address_ + offset, pairs, part, part_.stream() + offset);
}

// A data record read to its end.
void PatchReading::EndRecord(std::uint64_t line) {
  if (!started_) StartPart(tracker_.number());
  const LineHead& head = flash_.scan().line_head();
  const std::uint64_t bytes = DataByteCount(head.length(), type_);
  std::uint32_t address = 0;
  const bool placed = DataRecordAddress(head.head(), type_, address);
  const AddressRange range = AddressRange::Sized(address, bytes);
  const bool at_reaches = placed && plan_.AtReaches(range);
  if (comparing_ && placed && bytes > 0) plan_.PartWrote(part_.change(), range);
  const bool changed = (at_reaches || part_.differs()) && Change(line, address, bytes);
  if (placed) {
    Place({.kind = type_, .bytes = range, .line = line_offset_, .line_number = line, .changed = changed,
           .part_change = part_.change(), .stream = part_.stream()});
  } else if (bytes > 0) {
    EndRun();  // its bytes are in the part's data, and in no place of the image
  }
  if (type_ == '3') {
    tracker_.DataRecord(DataRecordAddressText(head.head()), bytes, line);
    part_.Passed(bytes);
  }
}

bool PatchReading::Change(std::uint64_t line, std::uint64_t address, std::uint64_t bytes) {
  held_.CheckSound(line, path_);
  const std::string& kept = held_.text();
  const SoundRecord sound = Sound(kept, type_);
  std::string data = sound.data;
  if (part_.change() != kNoChange && type_ == '3') part_.CopyOver(data);
  const std::vector<Reach>& at = plan_.at();
  ForEachReaching(at, AddressRange::Sized(address, bytes), [&](std::size_t index, const AddressRange& piece) {
    const auto size = static_cast<std::size_t>(piece.size());
    std::memcpy(data.data() + (piece.first - address),
                reader_.At(at[index].change, piece.first - at[index].bytes.first, size), size);
    plan_.Covered(index, piece);
  });
  if (data == sound.data) return false;
  if (runs_.ascends()) tally_.Add(address, sound.data.data(), data.data(), data.size());
  std::string text = Rewritten(kept, sound, data);
  delta_ += static_cast<std::int64_t>(SumOf(text)) - static_cast<std::int64_t>(SumOf(kept));
  Hand({line_offset_, kept.size(), std::move(text)});
  ++records_;
  return true;
}

void PatchReading::StartPart(unsigned number) {
  started_ = true;
  part_.Start(plan_.PartChange(number));
  part_number_ = number;
  parts_seen_ = number;
}

void PatchReading::EndPart() {
  if (!started_) StartPart(tracker_.number());
  if (part_.change() == kNoChange) return;
  plan_.PartRead(part_number_, part_.change(), part_.stream());
  part_.Close();
}

PatchResult PatchReading::Result(const std::optional<std::string>& header) {
  PatchResult result;
  result.records = records_;
  result.closing = closing_;
  if (header) {
    const char* old = flash_.input().header.get();
    for (std::size_t i = 0; i < kHeaderSize; ++i) result.header_bytes += (*header)[i] != old[i];
    delta_ += static_cast<std::int64_t>(SumOf(*header)) -
              static_cast<std::int64_t>(SumOf(std::string_view(old, kHeaderSize)));
  }
  if (closing_.matches() && last_line_ != kNoLine) {
    const auto sum = static_cast<std::uint16_t>(static_cast<std::int64_t>(closing_.sum) + delta_);
    result.closing_sum = sum;
    if (sum != closing_.recorded_sum) {
      Hand({last_line_, static_cast<std::size_t>(last_length_), ClosingText(sum, closing_lower_case_)});
      result.closing_rewritten = true;
    }
  } else {
    result.closing_sum = closing_.recorded_sum;
  }
  return result;
}

}  // namespace vexmora::patch_internal
