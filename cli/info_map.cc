#include "info_map.h"

#include <algorithm>
#include <cstddef>

#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/reading/memory_map.h"
#include "json.h"

namespace vexmora::cli {
namespace {

// Both ends inclusive, as info's runs and diff's ranges are shown; past FFFFFFFF the last
// address takes a ninth digit.
std::string MapFirst(const MapEntry& entry) { return HexDigits(entry.range.first, 8); }
std::string MapLast(const MapEntry& entry) { return HexDigits(entry.range.last(), 8); }
std::string MapRange(const MapEntry& entry) { return MapFirst(entry) + "-" + MapLast(entry); }

std::string MapKind(char kind) { return std::string("S") + kind; }

// "part 2 line 8", its record type where it is not S3.
std::string MapWriterText(const MapWriter& writer) {
  std::string text = "part " + std::to_string(writer.part) + " line " + std::to_string(writer.line);
  if (writer.kind != '3') text += " (" + MapKind(writer.kind) + ")";
  return text;
}

std::string MapWhatText(const MapEntry& entry) {
  switch (entry.type) {
    case MapEntry::Type::kRun: {
      const MapWriter& run = entry.writers.front();
      std::string text = MapKind(run.kind) + " run: part " + std::to_string(run.part) + " line " +
                         std::to_string(run.line) + ", " + Counted(entry.records, "record", "records");
      // The image holds them there; the flash would take them at 00000000 on.
      if (entry.range.end > kAddressSpace) {
        text += ", " + Counted(entry.range.end - kAddressSpace, "byte", "bytes") + " past FFFFFFFF";
      }
      // Parts hold S3 data alone; the image holds the others' all the same.
      if (run.kind != '3') text += " (in no part file)";
      return text;
    }
    case MapEntry::Type::kGap:
      return "gap";
    case MapEntry::Type::kOverlap:
      break;
  }
  std::string text = "overlap";
  if (entry.writer_count > entry.writers.size()) {
    text += " of " + Grouped(entry.writer_count) + " runs, the latest " + Grouped(entry.writers.size());
  }
  for (std::size_t i = 0; i < entry.writers.size(); ++i) {
    text += (i == 0 ? ": " : ", ") + MapWriterText(entry.writers[i]);
  }
  return text + "; the image keeps " + MapWriterText(entry.writers.back());
}

std::string MapTotals(const MemoryMap& map) {
  std::string text = "image: " + Counted(map.image_bytes, "byte", "bytes");
  if (!map.span.empty()) text += " in " + HexDigits(map.span.first, 8) + "-" + HexDigits(map.span.last(), 8);
  return text + "; " + Counted(map.runs, "run", "runs") + " (" + Counted(map.run_bytes, "byte", "bytes") + "), " +
         Counted(map.gaps, "gap", "gaps") + " (" + Counted(map.gap_bytes, "byte", "bytes") + "), " +
         Counted(map.overlaps, "overlap", "overlaps") + " (" + Counted(map.overlap_bytes, "byte", "bytes") + ")\n";
}

void WriteMapWriter(JsonWriter& json, const MapWriter& writer) {
  json.BeginObject()
      .Key("part").Number(writer.part)
      .Key("line").Number(writer.line)
      .Key("kind").String(MapKind(writer.kind))
      .EndObject();
}

void WriteMapEntry(JsonWriter& json, const MapEntry& entry) {
  static constexpr const char* kTypeNames[] = {"run", "gap", "overlap"};
  json.BeginObject()
      .Key("type").String(kTypeNames[static_cast<int>(entry.type)])
      .Key("first").String(MapFirst(entry))
      .Key("last").String(MapLast(entry))
      .Key("bytes").Number(entry.range.size());
  if (entry.type == MapEntry::Type::kRun) {
    const MapWriter& run = entry.writers.front();
    json.Key("kind").String(MapKind(run.kind))
        .Key("part").Number(run.part)
        .Key("line").Number(run.line)
        .Key("records").Number(entry.records);
  } else if (entry.type == MapEntry::Type::kOverlap) {
    json.Key("writer_count").Number(entry.writer_count).Key("writers").BeginArray();
    for (const MapWriter& writer : entry.writers) WriteMapWriter(json, writer);
    WriteMapWriter(json.EndArray().Key("kept"), entry.writers.back());
  }
  json.EndObject();
}

}  // namespace

std::string InfoMapText(const FlashSummary& summary) {
  const MemoryMap map = MapMemory(summary);
  // Columns as wide as their widest value.
  std::size_t range_width = 17;
  std::size_t bytes_width = 5;
  for (const MapEntry& entry : map.entries) {
    range_width = std::max(range_width, MapRange(entry).size());
    bytes_width = std::max(bytes_width, Grouped(entry.range.size()).size());
  }
  const int range_column = static_cast<int>(range_width);
  const int bytes_column = static_cast<int>(bytes_width);
  std::string text = Format("%-*s  %*s  what\n", range_column, "range", bytes_column, "bytes");
  for (const MapEntry& entry : map.entries) {
    text += Format("%-*s  %*s  %s\n", range_column, MapRange(entry).c_str(), bytes_column,
                   Grouped(entry.range.size()).c_str(), MapWhatText(entry).c_str());
  }
  text += MapTotals(map);
  for (const std::string& warning : Warnings(summary)) text += "warning: " + warning + "\n";
  return text;
}

void WriteInfoMapJson(JsonWriter& json, const FlashSummary& summary) {
  using Layout = JsonWriter::Layout;
  const MemoryMap map = MapMemory(summary);
  json.Key("span");
  if (map.span.empty()) {
    json.Null();
  } else {
    json.BeginObject()
        .Key("first").String(HexDigits(map.span.first, 8))
        .Key("last").String(HexDigits(map.span.last(), 8))
        .EndObject();
  }
  json.Key("image_bytes").Number(map.image_bytes)
      .Key("runs").Number(map.runs)
      .Key("run_bytes").Number(map.run_bytes)
      .Key("gaps").Number(map.gaps)
      .Key("gap_bytes").Number(map.gap_bytes)
      .Key("overlaps").Number(map.overlaps)
      .Key("overlap_bytes").Number(map.overlap_bytes)
      .Key("entries").BeginArray(Layout::kBlock);
  for (const MapEntry& entry : map.entries) WriteMapEntry(json, entry);
  json.EndArray().Key("warnings").BeginArray(Layout::kBlock);
  for (const std::string& warning : Warnings(summary)) json.String(warning);
  json.EndArray();
}

}  // namespace vexmora::cli
