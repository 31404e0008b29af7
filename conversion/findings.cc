/*
 * Builds a summary of a flash file's record text line by line and turns it into warning sentences.
 * GroupStart, DataRecord and OtherLine must be called in file order, since they share part_, the
 * part being read, and next_, the address just past its latest data. Place compares each data
 * record's address with next_, and Break keeps the part's first mismatch. Finish closes the last
 * part and hands the summary over; Warnings works from that summary alone.
 */
#include "findings.h"

#include "wording.h"

namespace vexmora {
namespace {

void AddLeftOut(std::vector<std::string>& warnings, const LeftOutRecords& left_out, const char* type) {
  if (left_out.records == 0) return;
  warnings.push_back(Grouped(left_out.records) + " " + type +
                     (left_out.records == 1 ? " data record (" : " data records (") +
                     Counted(left_out.bytes, "byte", "bytes") +
                     (left_out.records == 1 ? ") was" : ") were") +
                     " not extracted: parts hold S3 data only");
}

std::string BreakWarning(const PartSummary& part) {
  const PartBreak& b = *part.first_break;
  const std::string where = "part " + std::to_string(part.number);
  const std::string line = std::to_string(b.line);
  switch (b.kind) {
    case PartBreak::Kind::kGap:
    case PartBreak::Kind::kOverlap: {
      const bool gap = b.kind == PartBreak::Kind::kGap;
      // The larger address comes first, so the unsigned difference cannot go below zero: 00001080
      // found where 00001040 was next is a gap of 64 bytes, the reverse an overlap of 64.
      const std::uint64_t size = gap ? b.found - b.expected : b.expected - b.found;
      const std::string next = HexDigits(b.expected, 8);
      return where + " has a " + Grouped(size) + "-byte " +
             (gap ? "gap" : "overlap") + " at line " + line + " (" + HexDigits(b.found, 8) + ", where " +
             next + " was next): assembled, the data from there on moves to " + next;
    }
    case PartBreak::Kind::kWrap:
      return where + " runs past FFFFFFFF at line " + line +
             ": its data from there on goes to 00000000 and up";
    case PartBreak::Kind::kBadAddress:
      return where + ": the address '" + Printable(b.found_text) + "' of line " + line +
             " is not 8 hex digits: where its data belongs is unknown";
  }
  return where;
}

// "1 thing (line L): what it means", or "N things (the first is line L): what they mean".
void AddCounted(std::vector<std::string>& warnings, const CountedLines& counted, const char* one,
                const char* many, const char* one_meaning, const char* many_meaning) {
  if (counted.lines == 0) return;
  const std::string line = std::to_string(counted.first_line);
  warnings.push_back(counted.lines == 1
                         ? std::string(one) + " (line " + line + "): " + one_meaning
                         : Grouped(counted.lines) + " " + many + " (the first is line " + line + "): " + many_meaning);
}

}  // namespace

std::vector<std::string> Warnings(const FlashSummary& summary) {
  std::vector<std::string> warnings;
  AddLeftOut(warnings, summary.s1_records, "S1");
  AddLeftOut(warnings, summary.s2_records, "S2");
  AddCounted(warnings, summary.lines_not_records, "1 line is not an S-record", "lines are not S-records",
             "whatever it holds is missing from the parts", "whatever they hold is missing from the parts");
  AddCounted(warnings, summary.odd_length_records, "1 data record has an odd length",
             "data records have an odd length", "the last byte it gave its part is made of checksum digits",
             "the last byte each gave its part is made of checksum digits");
  for (const PartSummary& part : summary.parts) {
    if (part.first_break) warnings.push_back(BreakWarning(part));
  }
  // At most one of these three applies. The sums are compared last because both are filled in only
  // for a readable closing record.
  const ClosingRecord& closing = summary.closing;
  if (!closing.present) {
    warnings.push_back(
        "no closing checksum record: the file may be cut short, and its 16-bit sum cannot be checked");
  } else if (!closing.sum_readable) {
    warnings.push_back(
        "the closing checksum record's sum is not hex: the 16-bit sum cannot be checked");
  } else if (!closing.matches()) {
    warnings.push_back("the closing checksum record holds " + HexDigits(closing.recorded_sum, 4) +
                       ", the 16-bit sum is " + HexDigits(closing.sum, 4) +
                       ": the file was changed after it was written");
  }
  return warnings;
}

SummaryBuilder::SummaryBuilder() { part_.number = 1; }

bool SummaryBuilder::GroupStart() {
  // Data before the first S0 has already set seen_record_ through Place, so that S0 opens part 2;
  // an S0 that comes first opens nothing.
  const bool opens = seen_record_;
  seen_record_ = true;
  if (opens) {
    // Read before ClosePart, which moves part_ into the summary and leaves nothing in it to rely
    // on.
    const unsigned number = part_.number + 1;
    ClosePart();
    part_ = PartSummary();
    part_.number = number;
    next_ = kNoData;
  }
  return opens;
}

// Settles the run of full records held as a bare count, each worth kMaxRecordData bytes: with 64,
// three pending records add 192 bytes. Zeroing the count makes a second call add nothing.
void SummaryBuilder::CountFullRecords() {
  part_.data_records += full_records_;
  part_.data_bytes += full_records_ * kMaxRecordData;
  full_records_ = 0;
}

void SummaryBuilder::DataRecord(std::string_view head, std::uint64_t length, std::uint64_t line) {
  const std::uint64_t bytes = DataByteCount(length);
  // "S3" and an odd number of digits: the checksum's first digit ends up in the data.
  if (length % 2 == 1 && bytes > 0) {
    if (summary_.odd_length_records.lines++ == 0) summary_.odd_length_records.first_line = line;
  }
  Place(DataRecordAddressText(head), bytes, line);
}

void SummaryBuilder::Place(std::string_view address_text, std::uint64_t bytes, std::uint64_t line) {
  // Pending full records go in first, because data_records decides below whether this record is
  // the part's first or has a predecessor to follow.
  CountFullRecords();
  seen_record_ = true;
  std::uint32_t address = 0;
  const bool valid = address_text.size() == 8 && ParseHexDigits(address_text, address);
  if (part_.data_records == 0) part_.first_address = std::string(address_text);
  if (!valid) {
    Break(PartBreak::Kind::kBadAddress, address, address_text, line);
  } else if (part_.data_records > 0 && address != next_) {
    // After data up to FFFFFFFF, 00000000 is where the assemble goes on.
    const PartBreak::Kind kind = next_ >= kAddressSpace && address == next_ - kAddressSpace
                                     ? PartBreak::Kind::kWrap
                                 : address < next_ ? PartBreak::Kind::kOverlap
                                                   : PartBreak::Kind::kGap;
    Break(kind, address, address_text, line);
  }
  // The sum is 64 bits wide, so it can pass the end: 32 bytes at FFFFFFF0 do, while 16 bytes there
  // fill the space exactly. If the address was already out of place, Break keeps that finding
  // instead.
  if (valid && address + bytes > kAddressSpace) {
    Break(PartBreak::Kind::kWrap, address, address_text, line);
  }
  // Moved on only after the Break calls, which read next_ and data_records as they stood before
  // this record.
  next_ = std::uint64_t{address} + bytes;
  part_.data_bytes += bytes;
  ++part_.data_records;
}

void SummaryBuilder::Break(PartBreak::Kind kind, std::uint32_t found, std::string_view found_text,
                           std::uint64_t line) {
  if (part_.first_break) return;
  PartBreak& b = part_.first_break.emplace();
  b.kind = kind;
  b.line = line;
  if (kind == PartBreak::Kind::kBadAddress) {
    // No address to show: the text as it stands, and where the assemble would go on.
    b.expected = part_.data_records > 0 ? next_ : 0;
    b.found_text = std::string(found_text);
  } else {
    // A wrap inside the part's first record has no earlier data to follow, so the record's own
    // address is the expected one.
    b.expected = part_.data_records > 0 ? next_ : found;
    b.found = found;
  }
}

void SummaryBuilder::OtherLine(std::string_view head, std::uint64_t length, std::uint64_t line) {
  ++summary_.other_lines;
  if (length == 0) return;
  // 0 means the line does not start with S and a second character. Case matters, so s1 ends up
  // among the lines that are not records, as S4 does.
  const char type = head.size() >= 2 && head[0] == 'S' ? head[1] : 0;
  // S-record types with data after an address of 2 (S1) or 3 (S2) bytes.
  if (type == '1' || type == '2') {
    LeftOutRecords& left_out = type == '1' ? summary_.s1_records : summary_.s2_records;
    const std::uint64_t fixed = type == '1' ? 10 : 12;  // S, type, count, address, checksum
    ++left_out.records;
    // An S1 line of 42 characters has 10 fixed ones, leaving 32 digits or 16 bytes. A line too
    // short for the fixed fields adds a record but no bytes.
    left_out.bytes += length > fixed ? (length - fixed) / 2 : 0;
  } else if (!(type >= '0' && type <= '9' && type != '4')) {
    if (summary_.lines_not_records.lines++ == 0) summary_.lines_not_records.first_line = line;
  }
}

void SummaryBuilder::ClosePart() {
  CountFullRecords();
  // next_ is one past the last byte, so 64 bytes from 00001000 end at 00001040. An empty or broken
  // part gets no end address.
  if (part_.contiguous() && part_.data_records > 0) part_.end_address = next_;
  summary_.parts.push_back(std::move(part_));
}

// The summary is moved out, so this is the builder's last call. ClosePart adds the current part
// even when it holds no data, so the result has at least one part.
FlashSummary SummaryBuilder::Finish(std::uint64_t header_size, const ClosingRecord& closing) {
  ClosePart();
  summary_.header_size = header_size;
  summary_.closing = closing;
  return std::move(summary_);
}

ClosingRecord LastRecord::Closing(std::uint64_t header_sum) const noexcept {
  ClosingRecord closing;
  closing.present = IsChecksumRecord();
  std::uint32_t recorded = 0;
  closing.sum_readable = closing.present && ParseHexDigits(head().substr(8, 4), recorded);
  if (closing.sum_readable) {
    closing.recorded_sum = static_cast<std::uint16_t>(recorded);
    // Cut to 16 bits like the field it is compared with: 1F000 and 2345 add up to 21345, which
    // leaves 1345.
    closing.sum = static_cast<std::uint16_t>(header_sum + sum_before_);
  }
  return closing;
}

}  // namespace vexmora
