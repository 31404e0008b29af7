// The record text of a flash file read group by group as the split reads it: each group's
// data bytes, in file order, handed to a part sink. The split writes them into part files;
// a job that sums the parts digests them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/base/error.h"
#include "conversion/format/part_names.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/reading/summary.h"
#include "conversion/reading/text_scan.h"

namespace vexmora {

// The data pairs of the data record line that `piece` starts, to `parts` (as GroupReading's
// Parts takes them), up to the line's last piece, which `next(piece)` reads.
template <typename Parts, typename Next>
void AppendDataLine(LinePiece& piece, Parts& parts, Next&& next) {
  if (piece.ends_line) {
    parts.AppendPairs(piece.text.data() + kDataOffset, DataByteCount(piece.text.size()));
    return;
  }
  // A line longer than the read buffer: decode it as it streams past.
  HexPairStream<PairsTo<&Parts::AppendPairs>> pairs({&parts});
  pairs.Feed(piece.text);
  while (!piece.ends_line && next(piece)) pairs.Feed(piece.text);
}

// `Parts` takes what the reading finds, in file order:
//   void Open(const std::string& number);     // a part begins (part 1 before anything)
//   void FirstData(const std::string& address);  // its first data record, by its address text
//   void Close(const std::string& address);   // it ends, with its first data record's address text
//   void AppendPairs(const char* hex, std::size_t pairs);  // data pairs of the part, in order
//   void RecordTaken();                        // one data record's pairs are all appended
//   Record64Run AppendRecord64Run(std::string_view text);  // Record64 lines from text's start,
//                                              // as many as it takes (none is fine)
//   void Abandon() noexcept;                   // the reading failed
// A template, so that the reading costs no call per record.
template <typename Parts>
class GroupReading {
 public:
  // `kept`: kAll for a summary that shows where each part's bytes sit.
  GroupReading(FlashReading& flash, Parts& parts, RunsKept kept = RunsKept::kSwept)
      : flash_(flash), scan_(flash.scan()), parts_(parts), builder_(kept) {}

  // Reads the record text to its end and closes the file; a bad pair's failure names its line.
  FlashSummary Read() {
    parts_.Open(std::string(kFirstGroupPartNumber));
    flash_.meter().Send(0);
    try {
      LinePiece piece;
      do {
        if (builder_.parts().has_data()) TakeRecord64Runs();
      } while (TakeLine(piece));
      parts_.Close(builder_.parts().address());
    } catch (TextError& error) {
      parts_.Abandon();
      if (error.place().line == 0) error.set_line(scan_.line());
      throw;
    } catch (...) {
      parts_.Abandon();
      throw;
    }
    flash_.Close();
    return builder_.Finish(kHeaderSize, flash_.Closing());
  }

 private:
  // Runs of data records of 64 bytes as written, taken in place; the first line that is
  // anything else goes the general way (TakeLine).
  void TakeRecord64Runs() {
    const std::string_view window = scan_.Window(kMaxDataRecordSize);
    std::size_t taken = 0;
    std::uint64_t records = 0;
    std::uint64_t char_sum = 0;
    std::size_t last_record = 0;
    for (;;) {
      // Runs end where the sink takes no more, and where a record does not follow the one before.
      const Record64Run run = parts_.AppendRecord64Run(window.substr(taken));
      if (run.records == 0) break;
      builder_.Records64(window.data() + taken, run.first_address, run.records, scan_.line() + records + 1);
      last_record = taken + run.last;
      records += run.records;
      char_sum += run.char_sum;
      taken += run.length;
    }
    if (records > 0) scan_.Took(taken, records, char_sum, window.data() + last_record);
  }

  // The next line, whole; false at the end of the text.
  bool TakeLine(LinePiece& piece) {
    if (!scan_.Next(piece)) return false;
    const std::uint64_t line = scan_.line();
    if (scan_.line_head().kind() == RecordKind::kData) {
      AppendData(piece);
      parts_.RecordTaken();
    }
    while (!piece.ends_line && scan_.Next(piece)) {
    }
    PartChanged(builder_.Line(scan_.line_head(), line));
    return true;
  }

  // The data of the data record line that `piece` starts, up to the line's last piece.
  void AppendData(LinePiece& piece) {
    // A line in one piece: a failure names the digit's column.
    const bool whole = piece.ends_line;
    const char* const data = piece.text.data() + kDataOffset;
    const std::size_t pairs = DataByteCount(piece.text.size());
    try {
      AppendDataLine(piece, parts_, [this](LinePiece& next) { return scan_.Next(next); });
    } catch (TextError& error) {
      if (whole) PlaceBadDigit(error, data, 2 * pairs, kDataOffset);
      throw;
    }
  }

  void PartChanged(PartChange change) {
    switch (change) {
      case PartChange::kNextPart:
        parts_.Close(builder_.parts().ended().first_address);
        parts_.Open(std::to_string(builder_.parts().number()));
        break;
      case PartChange::kFirstData:
        parts_.FirstData(builder_.parts().address());
        break;
      case PartChange::kNone:
        break;
    }
  }

  FlashReading& flash_;
  TextScan& scan_;
  Parts& parts_;
  SummaryBuilder builder_;
};

}  // namespace vexmora
