// diff's findings as one JSON document, printed a piece at a time as they come.
#include <string>
#include <vector>

#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "diff_render.h"
#include "diff_words.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace diff_words {

// The names are values in the JSON output, so scripts may depend on them. With no default case, a
// compiler can warn when a new kind lacks a name; the empty string is only reached by a value
// outside the enumeration.
const char* RangeKindName(DiffRange::Kind kind) {
  switch (kind) {
    case DiffRange::Kind::kDiffer: return "differ";
    case DiffRange::Kind::kOnlyA: return "only_a";
    case DiffRange::Kind::kOnlyB: return "only_b";
  }
  return "";
}

}  // namespace diff_words

// Starts the document and leaves two things open on purpose: the outer object and the "parts"
// array. Part adds elements to that array and End closes both, so the calls must come as Header,
// then Part for each pair, then End.
void DiffJson::Header(const HeaderDiff& header) {
  bar_.Erase();
  json_.BeginObject(JsonWriter::Layout::kBlock).Key("header").BeginObject()
      .Key("same").Bool(header.same())
      .Key("differing_bytes").Number(header.differing_bytes)
      .Key("first").BeginArray();
  // A header of 8,172 bytes has offsets below 10000 hex, so four digits are enough: offset 16 is
  // written as 0010.
  for (const HeaderByte& byte : header.first) {
    json_.BeginObject()
        .Key("offset").String(HexDigits(byte.offset, 4))
        .Key("a").String(HexDigits(byte.a, 2))
        .Key("b").String(HexDigits(byte.b, 2))
        .EndObject();
  }
  json_.EndArray().EndObject().Key("parts").BeginArray(JsonWriter::Layout::kBlock);
  // Take hands over the text gathered so far, so each piece is printed once and the document need
  // not be held in memory whole.
  Write(stdout, json_.Take());
}

// Adds one element to the open array. Each side is a list of parts.
void DiffJson::Part(const PartDiff& pair) {
  bar_.Erase();
  json_.BeginObject().Key("same").Bool(pair.same());
  // Key returns the writer with a name waiting for its value, so the helper called on it must
  // write exactly one value, here an array.
  WriteSide(json_.Key("a"), pair.a);
  WriteSide(json_.Key("b"), pair.b);
  // The count of ranges stands beside the list because --max limits how many are listed, so a
  // reader can tell that some were left out.
  json_.Key("address_differs").Bool(pair.address_differs)
      .Key("differing_bytes").Number(pair.differing_bytes)
      .Key("added_bytes").Number(pair.added_bytes)
      .Key("removed_bytes").Number(pair.removed_bytes)
      .Key("range_count").Number(pair.range_count)
      .Key("ranges").BeginArray();
  for (const DiffRange& range : pair.ranges) {
    // Both ends are inclusive, hence the + 1. A merged range may hold equal bytes: if only 100 and
    // 108 hex differ, it spans 9 bytes, of which 2 differ.
    json_.BeginObject()
        .Key("kind").String(diff_words::RangeKindName(range.kind))
        .Key("first").String(diff_words::Address(range.first))
        .Key("last").String(diff_words::Address(range.last))
        .Key("bytes").Number(range.last - range.first + 1)
        .Key("differing_bytes").Number(range.differing_bytes)
        .EndObject();
  }
  json_.EndArray().EndObject();
  Write(stdout, json_.Take());
}

// Closes the "parts" array first, then adds what is known only after the whole comparison: group
// starts, both files, the layout and the totals.
void DiffJson::End(const DiffSummary& summary) {
  bar_.Erase();
  const diff_words::GroupStarts apart = diff_words::GroupStartsApart(summary);
  json_.EndArray().Key("group_starts").BeginObject().Key("same").Bool(!summary.group_starts_differ);
  WriteAddresses(json_.Key("only_a"), apart.only_a);
  WriteAddresses(json_.Key("only_b"), apart.only_b);
  json_.EndObject();
  WriteFile(json_.Key("a"), summary.a);
  WriteFile(json_.Key("b"), summary.b);
  // The "differs" array is written even when it stays empty, so its key can be relied on. It may
  // be empty while "same" is false, namely when the images themselves differ.
  json_.Key("layout").BeginObject().Key("same").Bool(summary.identical).Key("differs").BeginArray();
  // What differs in the layout says something only where the images are the same.
  if (summary.same() && !summary.identical) {
    for (const std::string& name : summary.layout.Names()) json_.String(name);
  }
  json_.EndArray().EndObject()
      .Key("same").Bool(summary.same())
      .Key("identical").Bool(summary.identical)
      .Key("one_pass").Bool(summary.one_pass)
      .Key("summary").BeginObject()
      .Key("parts_differ").Number(summary.parts_differ)
      .Key("differing_bytes").Number(summary.differing_bytes)
      .Key("ranges").Number(summary.ranges)
      .Key("added_bytes").Number(summary.added_bytes)
      .Key("removed_bytes").Number(summary.removed_bytes)
      .Key("header_differing_bytes").Number(summary.header_differing_bytes)
      .Key("text").String(diff_words::SummaryText(summary))
      .EndObject()
      .EndObject();
  Write(stdout, json_.Take());
}

void DiffJson::WriteSide(JsonWriter& json, const std::vector<DiffPart>& parts) {
  json.BeginArray();
  for (const DiffPart& part : parts) {
    // The end of a part is one past its last byte, so an end of 1000 hex gives a last address of
    // FFF. An address text that is empty becomes null.
    json.BeginObject()
        .Key("number").Number(part.number)
        .Key("address").StringOrNull(!part.address.empty(), Printable(part.address))
        .Key("first").String(diff_words::Address(part.first))
        .Key("low").String(diff_words::Address(part.low))
        .Key("last").String(diff_words::Address(part.end - 1))
        .Key("bytes").Number(part.bytes)
        .EndObject();
  }
  json.EndArray();
}

// Writes an empty array, not null, when there are no addresses.
void DiffJson::WriteAddresses(JsonWriter& json, const std::vector<std::uint64_t>& addresses) {
  json.BeginArray();
  for (std::uint64_t address : addresses) json.String(diff_words::Address(address));
  json.EndArray();
}

void DiffJson::WriteFile(JsonWriter& json, const DiffFile& file) {
  json.BeginObject()
      .Key("path").String(file.path)
      .Key("size").Number(file.size)
      .Key("parts").Number(file.parts)
      .Key("other_lines").Number(file.other_lines)
      .Key("checksum_record");
  // The key "checksum_record" is already written and waits for its value, so this call must come
  // next, before another key.
  WriteChecksumRecord(json, file.closing);
  json.Key("warnings").BeginArray();
  for (const std::string& warning : file.warnings) json.String(warning);
  json.EndArray().EndObject();
}

}  // namespace vexmora::cli
