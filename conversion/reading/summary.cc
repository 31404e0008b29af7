/*
 * Gathers what one pass over a flash file's S-record lines finds, then words the findings as
 * warnings. SummaryBuilder::Line sends data records and group starts to the part tracker and sorts
 * the rest into counters. An end record that is no checksum record can be classed only by the line
 * after it, so it waits in pending_end_. Finish settles it, adds the last part and gives the
 * summary away, so it has to be the last call on a builder.
 */
#include "conversion/reading/summary.h"

#include <algorithm>
#include <utility>

#include "conversion/base/wording.h"
#include "conversion/reading/text_scan.h"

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

// One gap or overlap said as it is; more of them counted, the first said.
std::string GapWarning(const std::string& where, const PartBreak& b, std::uint64_t count) {
  const bool gap = b.kind == PartBreak::Kind::kGap;
  // The lower address is taken from the higher, as the unsigned difference would wrap the other
  // way. Expected 0x1000 and found 0x1040 is a 64-byte gap; expected 0x1040 and found 0x1000 is a
  // 64-byte overlap.
  const std::uint64_t size = gap ? b.found - b.expected : b.expected - b.found;
  const std::string next = HexDigits(b.expected, 8);
  const std::string line = std::to_string(b.line);
  if (count == 1) {
    return where + " has a " + Grouped(size) + "-byte " + (gap ? "gap" : "overlap") + " at line " + line +
           " (" + HexDigits(b.found, 8) + ", where " + next +
           " was next): assembled, the data from there on moves to " + next;
  }
  // Several breaks give no single shift, so only the direction is said: closing a gap lowers
  // addresses, laying overlapping data end to end raises them.
  return where + " has " + Grouped(count) + (gap ? " gaps" : " overlaps") + " (the first: " +
         Counted(size, "byte", "bytes") + " at line " + line + ", " + HexDigits(b.found, 8) + " where " + next +
         " was next): assembled, the data from there on moves " + (gap ? "down" : "up");
}

// Every break of a part, in the order of the first of each kind.
void AddBreakWarnings(std::vector<std::string>& warnings, const PartSummary& part) {
  const std::string where = "part " + std::to_string(part.number);
  std::vector<std::pair<std::uint64_t, std::string>> found;
  const PartBreak& b = *part.first_break;
  const std::string line = std::to_string(b.line);
  // A first break that is a gap or an overlap adds nothing here: both are worded below from their
  // own fields, which come with counts.
  if (b.kind == PartBreak::Kind::kWrap) {
    found.emplace_back(b.line, where + " runs past FFFFFFFF at line " + line +
                                   ": its data from there on goes to 00000000 and up");
  } else if (b.kind == PartBreak::Kind::kBadAddress) {
    found.emplace_back(b.line, where + ": the address '" + Printable(b.found_text) + "' of line " + line +
                                   " is not 8 hex digits: where its data belongs is unknown");
  }
  if (part.first_gap) found.emplace_back(part.first_gap->line, GapWarning(where, *part.first_gap, part.gaps));
  if (part.first_overlap) {
    found.emplace_back(part.first_overlap->line, GapWarning(where, *part.first_overlap, part.overlaps));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [at, text] : found) warnings.push_back(std::move(text));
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
  AddCounted(warnings, summary.records_not_hex, "1 data record has a data pair that is not hex",
             "data records have a data pair that is not hex", "the split stops there with an error",
             "the split stops at the first with an error");
  for (const PartSummary& part : summary.parts) {
    if (part.first_break) AddBreakWarnings(warnings, part);
  }
  AddOverlapWarnings(warnings, summary.overlaps);
  const ClosingRecord& closing = summary.closing;
  // Each test relies on the one before it: a sum can be read only from a record that is there, and
  // compared only once read. At most one closing warning is added.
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

void SummaryBuilder::EndRecordEndsNoGroup() {
  OtherLines& other = summary_.other;
  // Each such record is counted, but only the first 20 are kept. The copy has to come before the
  // move below, which may empty the address text.
  if (other.entry_records++ < kKeptEntryRecords) other.first_entries.push_back(*pending_end_);
  other.last_entry = std::move(pending_end_);
  // A moved-from optional still holds a value, so without the reset the same record would be
  // settled again at the next line.
  pending_end_.reset();
}

PartChange SummaryBuilder::Line(const LineHead& line, std::uint64_t number) {
  // The held record is settled first, since this line may be an end record that takes its place.
  // Two S7 entry records and then a group start count as one entry record and one group end.
  if (pending_end_) {
    if (line.kind() == RecordKind::kGroupStart) {
      ++summary_.other.group_ends;
      pending_end_.reset();
    } else {
      EndRecordEndsNoGroup();
    }
  }
  switch (line.kind()) {
    case RecordKind::kGroupStart:
      if (!parts_.GroupStart()) return PartChange::kNone;
      summary_.parts.push_back(parts_.ended());
      return PartChange::kNextPart;
    case RecordKind::kData:
      return DataRecord(line.head(), line.length(), number) ? PartChange::kFirstData : PartChange::kNone;
    case RecordKind::kOther:
      OtherLine(line.head(), line.length(), number);
      break;
  }
  return PartChange::kNone;
}

bool SummaryBuilder::DataRecord(std::string_view head, std::uint64_t length, std::uint64_t line) {
  const std::uint64_t bytes = DataByteCount(length);
  // "S3" and an odd number of digits: the checksum's first digit ends up in the data.
  if (length % 2 == 1 && bytes > 0) {
    if (summary_.odd_length_records.lines++ == 0) summary_.odd_length_records.first_line = line;
  }
  return parts_.DataRecord(DataRecordAddressText(head), bytes, line);
}

void SummaryBuilder::LeftOutRecord(char type, std::string_view head, std::uint64_t length, std::uint64_t line) {
  // Any type but '1' is counted as S2, so callers must pass only '1' or '2'.
  LeftOutRecords& left_out = type == '1' ? summary_.s1_records : summary_.s2_records;
  const std::uint64_t bytes = DataByteCount(length, type);
  ++left_out.records;
  left_out.bytes += bytes;
  std::uint32_t address = 0;
  // A record whose address cannot be read is still counted and still reaches the tracker, with no
  // address rather than the 0 set above.
  const bool placed = DataRecordAddress(head, type, address);
  parts_.OtherDataRecord(type, placed ? std::optional<std::uint32_t>(address) : std::nullopt, bytes, line);
}

void SummaryBuilder::OtherLine(std::string_view head, std::uint64_t length, std::uint64_t line) {
  ++summary_.other_lines;
  OtherLines& other = summary_.other;
  if (length == 0) {
    ++other.empty;
    return;
  }
  const char type = LineType(head);
  switch (RoleOf(type)) {
    case RecordRole::kData:  // S1 or S2: an S3 line is a data line, never another one
      LeftOutRecord(type, head, length, line);
      break;
    case RecordRole::kEnd:
      if (IsChecksumRecord(head, length)) {
        ++other.checksum_records;
      } else {
        // substr throws when its start lies past the end, so the offset is capped: a line cut
        // short before its address gives an empty one.
        const std::string_view address = head.substr(std::min(head.size(), kAddressOffset), AddressDigitsOf(type));
        // The address is copied because `head` views a buffer that the next line overwrites.
        pending_end_ = EntryRecord{type, std::string(address), line};
      }
      break;
    case RecordRole::kCount:
      ++other.count_records;
      break;
    case RecordRole::kGroupStart:  // a line of its own kind, never another one
      break;
    case RecordRole::kUnknown:
      if (summary_.lines_not_records.lines++ == 0) summary_.lines_not_records.first_line = line;
      break;
  }
}

std::string StartRecordShown(std::string_view line, bool whole) {
  // S0, count, address, data, checksum: the data shown as the bytes it holds.
  constexpr std::size_t kNoData = RecordLength('0', 0);
  // The length is tested first so that the subtraction below cannot wrap, and the digits because
  // DecodeHexPairs throws on a pair that is not hex. The count field is not compared with the
  // length.
  if (whole && line.size() >= kNoData && line.size() % 2 == 0 && AllHexDigits(line.data() + 2, line.size() - 2)) {
    // A 14-character record, of which 10 are not data, gives (14 - 10) / 2 = 2 bytes.
    std::string data((line.size() - kNoData) / 2, '\0');
    DecodeHexPairs(line.data() + DataOffsetOf('0'), data.size(), reinterpret_cast<std::uint8_t*>(data.data()));
    return Escaped(data);
  }
  return Escaped(line) + (whole ? "" : "...");
}

void SummaryBuilder::GroupStartText(std::string_view text, bool whole, std::uint64_t line) {
  // The constant includes a line end and `text` does not, so it is cut off before comparing. A
  // text that is not whole is kept even if it matches so far.
  if (whole && text == kGroupStartRecord.substr(0, kGroupStartRecord.size() - kLineEndSize)) return;
  parts_.StartRecordText({StartRecordShown(text, whole), line});
}

FlashSummary SummaryBuilder::Finish(std::uint64_t header_size, const ClosingRecord& closing) {
  // No group start can follow any more, so a record still held is an entry record.
  if (pending_end_) EndRecordEndsNoGroup();
  // The part still open is added unconditionally, so a summary has at least one part.
  summary_.parts.push_back(parts_.Finish());
  summary_.overlaps = parts_.Overlaps();
  summary_.header_size = header_size;
  summary_.closing = closing;
  // A member is not moved on return unless told to; the builder holds no usable summary
  // afterwards.
  return std::move(summary_);
}

}  // namespace vexmora
