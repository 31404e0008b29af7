#include "conversion/reading/inspect.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/format/flash_file.h"
#include "conversion/format/records.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {

FlashSummary InspectFlashFile(const std::string& path, const ProgressSink& progress,
                              const ReadingOptions& options) {
  FlashReading flash(path, progress, options.buffer_size);
  flash.meter().Send(0);
  TextScan& scan = flash.scan();
  SummaryBuilder builder(RunsKept::kAll);
  // A record of hex digits only is taken whole; any other line goes the general way, where
  // the data pairs the split would decode are looked at.
  const auto take_record = [&](const char* record, std::uint64_t line) {
    if (!IsHexFullDataRecord(record)) return false;
    builder.FullDataRecord(record, EightHexDigitsValue(record + 4), line);
    return true;
  };
  bool pairs_hex = true;
  HexPairStream pairs([&pairs_hex](const char* hex, std::size_t n) {
    if (pairs_hex && !AllHexDigits(hex, 2 * n)) pairs_hex = false;
  });
  // A group start record's line, as much of it as is kept.
  std::string start_record;
  const auto handle = [&](const LinePiece& piece, std::uint64_t line) {
    if (piece.starts_line) {
      pairs.Reset();
      pairs_hex = true;
      start_record.clear();
    }
    const RecordKind kind = scan.line_head().kind();
    if (kind == RecordKind::kGroupStart && start_record.size() <= kKeptStartRecord) {
      start_record.append(piece.text.substr(0, kKeptStartRecord + 1 - start_record.size()));
    }
    if (kind != RecordKind::kData) {
      if (!piece.ends_line) return;
      builder.Line(scan.line_head(), line);
      if (kind == RecordKind::kGroupStart) {
        const bool whole = start_record.size() <= kKeptStartRecord;
        if (!whole) start_record.resize(kKeptStartRecord);
        builder.GroupStartText(start_record, whole, line);
      }
      return;
    }
    pairs.Feed(piece.text);
    if (!piece.ends_line) return;
    if (!pairs_hex) builder.DataPairNotHex(line);
    builder.Line(scan.line_head(), line);
  };
  while (scan.Step(take_record, handle)) {
  }

  flash.Finish();
  return builder.Finish(kHeaderSize, flash.Closing());
}

}  // namespace vexmora
