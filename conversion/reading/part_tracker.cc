/*
 * Turns group starts and data records, taken in file order, into one summary per part: totals,
 * first break, gaps, overlaps and runs. Record64 lines taken in bulk wait in a counter, which is
 * folded into the part before another record or the part's end touches its runs. Each finished run
 * goes to the overlap sweep. A part closes when the next group start opens one, the last in
 * Finish.
 */
#include "conversion/reading/part_tracker.h"

namespace vexmora {

bool PartTracker::GroupStart() {
  const bool opens = seen_record_;
  seen_record_ = true;
  if (opens) {
    const unsigned number = part_.number + 1;
    Close(ended_);
    part_ = PartSummary();
    part_.number = number;
    // No 32-bit address equals kNoData, so Records64 cannot take the new part's first line in
    // place: it goes through DataRecord, which sets the first address.
    next_ = kNoData;
    in_run_ = false;
    known_ = false;
  }
  return opens;
}

void PartTracker::CountRecords64() {
  if (records64_ == 0) return;
  part_.data_records += records64_;
  part_.data_bytes += records64_ * kMaxRecordData;
  // Records wait here only while in_run_ holds, so the last run is theirs. next_ already includes
  // them and must not move again.
  if (kept_ != RunsKept::kNone) part_.runs.back().Extend(records64_ * kMaxRecordData, records64_);
  records64_ = 0;
}

// The last run is done with once the next begins or the part ends: the sweep takes it then.
void PartTracker::EndRun() {
  if (part_.runs.empty()) return;
  const DataRun& run = part_.runs.back();
  sweep_.Add(part_.number, run.range());
  // The sweep has the range by now, so a part holds at most one run at a time in this mode.
  if (kept_ == RunsKept::kSwept) part_.runs.clear();
}

void PartTracker::BeginRun(const DataRun& run) {
  EndRun();
  part_.runs.push_back(run);
  ++runs_made_;
}

void PartTracker::MapOtherRecord(char kind, std::uint32_t address, std::uint64_t bytes, std::uint64_t line) {
  if (kept_ == RunsKept::kNone || bytes == 0) return;
  std::vector<DataRun>& runs = part_.runs;
  if (!runs.empty() && runs.back().kind == kind && runs.back().end == address) {
    runs.back().Extend(bytes);
  } else {
    BeginRun({kind, address, std::uint64_t{address} + bytes, 1, line});
  }
}

void PartTracker::OtherDataRecord(char kind, std::optional<std::uint32_t> address, std::uint64_t bytes,
                                  std::uint64_t line) {
  // Waiting S3 records must reach their run before one of another kind becomes the last.
  CountRecords64();
  in_run_ = false;
  if (address) MapOtherRecord(kind, *address, bytes, line);
}

bool PartTracker::DataRecord(std::string_view address_text, std::uint64_t bytes, std::uint64_t line) {
  CountRecords64();
  seen_record_ = true;
  const bool first = part_.data_records == 0;
  std::uint32_t address = 0;
  const bool valid = address_text.size() == AddressDigitsOf('3') && ParseHexDigits(address_text, address);
  if (first) part_.first_address = std::string(address_text);
  if (!valid) {
    Break(PartBreak::Kind::kBadAddress, address, address_text, line);
  } else if (!first && address != next_) {
    // After data up to FFFFFFFF, 00000000 is where the assemble goes on.
    const PartBreak::Kind kind = next_ >= kAddressSpace && address == next_ - kAddressSpace
                                     ? PartBreak::Kind::kWrap
                                 : address < next_ ? PartBreak::Kind::kOverlap
                                                   : PartBreak::Kind::kGap;
    // With data ending at 00001010, a record at 00001000 is an overlap and one at 00001020 a gap.
    Break(kind, address, address_text, line);
    // After a record whose address is no number, where the data was is unknown.
    if (kind != PartBreak::Kind::kWrap && known_) {
      const bool gap = kind == PartBreak::Kind::kGap;
      std::optional<PartBreak>& first_of_kind = gap ? part_.first_gap : part_.first_overlap;
      if ((gap ? part_.gaps : part_.overlaps)++ == 0) {
        first_of_kind = PartBreak{kind, line, next_, address, {}};
      }
    }
  }
  // The sum is 64 bits wide: 8 bytes at FFFFFFF8 end at exactly 2^32 and fit, 9 do not.
  if (valid && address + bytes > kAddressSpace) {
    Break(PartBreak::Kind::kWrap, address, address_text, line);
  }
  if (valid) {
    // A run goes on only where this record follows the last one; runs of other kinds
    // between them end it.
    const bool goes_on = in_run_ && address == next_;
    if (kept_ != RunsKept::kNone && bytes > 0) {
      if (goes_on) {
        part_.runs.back().Extend(bytes);
      } else {
        BeginRun({'3', address, std::uint64_t{address} + bytes, 1, line});
      }
    }
    // An empty record keeps a run going but begins none. This is tracked even where no runs are
    // kept, since Records64 relies on it.
    in_run_ = goes_on || bytes > 0;
  } else {
    in_run_ = false;
  }
  known_ = valid;
  next_ = std::uint64_t{address} + bytes;
  part_.data_bytes += bytes;
  ++part_.data_records;
  return first;
}

void PartTracker::Break(PartBreak::Kind kind, std::uint32_t found, std::string_view found_text,
                        std::uint64_t line) {
  // One record can report twice, first an overlap and then a wrap; the earlier report stands.
  if (part_.first_break) return;
  PartBreak& b = part_.first_break.emplace();
  b.kind = kind;
  b.line = line;
  if (kind == PartBreak::Kind::kBadAddress) {
    // No address to show: the text as it stands, and where the assemble would go on.
    b.expected = part_.data_records > 0 ? next_ : 0;
    b.found_text = std::string(found_text);
  } else {
    // A part's first record is not counted yet and next_ is still kNoData, so its own address
    // serves as the expected one.
    b.expected = part_.data_records > 0 ? next_ : found;
    b.found = found;
  }
}

// Waiting records are counted first, so that the sweep gets the last run at its full length. part_
// is moved from afterwards and needs a reset before further use.
void PartTracker::Close(PartSummary& into) {
  CountRecords64();
  EndRun();
  if (part_.contiguous() && part_.data_records > 0) part_.end_address = next_;
  into = std::move(part_);
}

PartSummary PartTracker::Finish() {
  PartSummary last;
  Close(last);
  return last;
}

// Finish hands over the last part's last run, so an earlier call would miss it.
PartOverlaps PartTracker::Overlaps() {
  return sweep_.Finish([](unsigned part) { return std::to_string(part); });
}

// Runs stand in file order, so all are compared; without runs the result is the highest 64-bit
// value.
std::uint64_t LowestAddress(const PartSummary& part) {
  std::uint64_t low = ~std::uint64_t{0};
  for (const DataRun& run : part.runs) low = std::min<std::uint64_t>(low, run.first);
  return low;
}

}  // namespace vexmora
