#include "conversion/jobs/split/group_parts.h"

#include "conversion/base/error.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/format/records.h"
#include "conversion/io/line_reader.h"
#include "conversion/jobs/split/part_file.h"

namespace vexmora::split_internal {

// The reading of the record text, line by line, and what it has written so far.
class GroupPartsWriter {
 public:
  GroupPartsWriter(FlashReading& flash, StagedFiles& outputs, const std::string& base)
      : flash_(flash), scan_(flash.scan()), outputs_(outputs), base_(base) {
    OpenPart(std::string(kFirstGroupPartNumber));
  }

  GroupParts Write() {
    flash_.meter().Send(0);
    try {
      LinePiece piece;
      do {
        if (builder_.parts().has_data()) TakeRecord64Runs();
      } while (TakeLine(piece));
      written_.parts.push_back(part_.Close(builder_.parts().address()));
    } catch (TextError& error) {
      part_.Abandon();
      if (error.place().line == 0) error.set_line(scan_.line());
      throw;
    } catch (...) {
      part_.Abandon();
      throw;
    }
    flash_.Close();
    written_.summary = builder_.Finish(kHeaderSize, flash_.Closing());
    return std::move(written_);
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
      // Runs end at write points, and where a record does not follow the one before.
      const Record64Run run = part_.AppendRecord64Run(window.substr(taken));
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
      part_.RecordTaken();
    }
    while (!piece.ends_line && scan_.Next(piece)) {
    }
    PartChanged(builder_.Line(scan_.line_head(), line));
    return true;
  }

  // The data of the data record line that `piece` starts, up to the line's last piece.
  void AppendData(LinePiece& piece) {
    if (piece.ends_line) {
      const std::size_t pairs = DataByteCount(piece.text.size());
      const char* const data = piece.text.data() + kDataOffset;
      try {
        part_.AppendPairs(data, pairs);
      } catch (TextError& error) {
        PlaceBadDigit(error, data, 2 * pairs, kDataOffset);
        throw;
      }
      return;
    }
    // A line longer than the read buffer: decode it as it streams past.
    HexPairStream<PairsTo<&PartFile::AppendPairs>> pairs({&part_});
    pairs.Feed(piece.text);
    while (!piece.ends_line && scan_.Next(piece)) pairs.Feed(piece.text);
  }

  void PartChanged(PartChange change) {
    switch (change) {
      case PartChange::kNextPart:
        written_.parts.push_back(part_.Close(builder_.parts().ended().first_address));
        OpenPart(std::to_string(builder_.parts().number()));
        break;
      case PartChange::kFirstData:
        // The part's first data record gives the list its address.
        written_.list_lines.push_back(std::string(kAddressLinePrefix) + builder_.parts().address());
        break;
      case PartChange::kNone:
        break;
    }
  }

  void OpenPart(const std::string& number) {
    part_.Open(outputs_, PartFileName(base_, number));
    written_.list_lines.push_back(std::string(kPartLinePrefix) + number);
  }

  FlashReading& flash_;
  TextScan& scan_;
  StagedFiles& outputs_;
  const std::string& base_;
  SummaryBuilder builder_{RunsKept::kSwept};
  PartFile part_;
  GroupParts written_;
};

GroupParts WriteGroupParts(FlashReading& flash, StagedFiles& outputs, const std::string& base) {
  GroupPartsWriter writer(flash, outputs, base);
  return writer.Write();
}

}  // namespace vexmora::split_internal
