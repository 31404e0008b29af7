// patch: bytes of a flash file changed in place, every other byte of it kept.
#include <algorithm>

#include "command.h"
#include "console.h"
#include "conversion/base/address_range.h"
#include "conversion/base/wording.h"
#include "conversion/digest/algorithms.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/patch.h"
#include "json.h"
#include "options.h"
#include "patch_plan.h"
#include "progress_bar.h"
#include "report.h"

namespace vexmora::cli {
namespace {

constexpr Option kPatchOptions[] = {
    {.name = "--at", .value = OptionValue::kText, .value_name = "ADDR",
     .help = "the bytes of the next --bytes or --file go from load address ADDR (hex);\n"
             "right after --crc, the value goes there",
     .repeats = true},
    {.name = "--bytes", .value = OptionValue::kText, .value_name = "HEX",
     .help = "these bytes, as hex digits (0A0B0C)", .repeats = true},
    {.name = "--file", .value = OptionValue::kText, .value_name = "BIN",
     .help = "the bytes of the file BIN: from --at's address, or as --part's data", .repeats = true},
    {.name = "--part", .value = OptionValue::kCount, .value_name = "N",
     .help = "part N's data bytes as split writes them, from the next --file\n"
             "(its length), put back where the part's records hold them",
     .repeats = true},
    {.name = "--from", .value = OptionValue::kText, .value_name = "LIST",
     .help = "every part a split's list names, and its header part (8,172 bytes)"},
    {.name = "--crc", .value = OptionValue::kText, .value_name = "A",
     .help = "write algorithm A's value over the patched image (CRC-32, CRC-32C,\n"
             "CRC-16/CCITT-FALSE, CRC-16/XMODEM, CRC-16/MODBUS, SUM-8, SUM-16,\n"
             "SUM-32, SHA-256) from the --at ADDR right after it"},
    {.name = "--over", .value = OptionValue::kText, .value_name = "FIRST-LAST",
     .help = "the load addresses --crc's value covers (hex), its own place outside"},
    {.name = "--fill", .value = OptionValue::kText, .value_name = "BYTE",
     .help = "what --crc counts where no record writes an address of the range\n"
             "(hex, default FF)"},
    {.name = "--big-endian", .help = "the value of --crc most significant byte first (default least;\n"
                                      "SHA-256 is written in its own order)"},
    {.name = "--output", .letter = 'o', .value = OptionValue::kText, .value_name = "OUT",
     .help = "write the patched file to OUT; - (or /dev/stdout) is standard output, where\n"
             "a failure or refusal midway cannot take back what was written"},
    {.name = "--in-place", .help = "replace FLASHFILE with the patched file"},
    {.name = "--dry-run", .help = "write nothing; show each range's bytes before and after"},
    kJsonOption,
};

// The summary line names no more ranges than this: with 11 ranges it lists 8 and ends in "and 3
// more". The JSON document and the dry run's listing name them all.
constexpr std::size_t kListedRanges = 8;

// Bytes shown on each side of a range in the dry run's text; the JSON document holds them whole.
constexpr std::size_t kShownBytes = 32;

void Check(const Invocation& run) {
  const PatchPlan plan = PatchPlanOf(run);
  if (plan.changes.empty() && !plan.crc) {
    Fail(run.command, "no change given (--at ADDR --bytes HEX, --at ADDR --file BIN, --part N --file BIN, --from LIST)");
  }
  const bool output = run.Has("--output");
  const bool in_place = run.Has("--in-place");
  if (output && in_place) Fail(run.command, "'-o' and '--in-place' exclude each other");
  if (output && run.Has("--json") && IsStandardOutput(*run.Value("--output"))) {
    Fail(run.command, "'--json' and '-o " + *run.Value("--output") + "' would both write to standard output");
  }
  if (!output && !in_place && !run.Has("--dry-run")) {
    Fail(run.command, "missing -o OUT or --in-place (or --dry-run): where should the patched file go?");
  }
}

// The order of the tests matters: a record that did not match before is reported as left alone,
// and only one that matched can read as unchanged or as "old -> new".
std::string ClosingText(const PatchResult& result) {
  const ClosingRecord& closing = result.closing;
  if (!closing.present) return "no closing checksum record";
  if (!closing.matches()) return "closing checksum record left as it was";
  if (!result.closing_rewritten) return "closing checksum record " + HexDigits(closing.recorded_sum, 4) + ", unchanged";
  return "closing checksum record " + HexDigits(closing.recorded_sum, 4) + " -> " + HexDigits(result.closing_sum, 4);
}

// How the value's bytes stand in the image; none for a single byte.
std::string_view ByteOrder(const WrittenCrc& crc) {
  if (crc.crc.algorithm == Algorithm::kSha256) return "digest";
  if (crc.bytes.size() == 1) return "";
  return crc.crc.big_endian ? "big-endian" : "little-endian";
}

// "CRC-32/ISO-HDLC of 00001000-000010FB (its gaps FF): 1C291CA3, written little-endian at 000010FC-000010FF"
std::string CrcText(const WrittenCrc& written) {
  const PatchCrc& crc = written.crc;
  std::string text = std::string(InfoOf(crc.algorithm).name) + " of " + HexDigits(crc.over.first, 8) + "-" +
                     HexDigits(crc.over.last(), 8);
  if (written.image_bytes < crc.over.size()) text += " (its gaps " + HexDigits(crc.fill, 2) + ")";
  text += ": " + HexOf(crc.algorithm, written.value) + ", written";
  const std::string_view order = ByteOrder(written);
  if (!order.empty() && order != "digest") text += " " + std::string(order);
  return text + " at " + HexDigits(written.place.first, 8) + "-" + HexDigits(written.place.last(), 8);
}

std::string SummaryText(const PatchResult& result, bool dry_run) {
  std::string text = std::string(dry_run ? "would patch " : "patched ") +
                     Counted(result.records, "record", "records") + " (";
  if (result.range_count == 0) {
    text += "no byte differs from what the file holds";
  } else {
    text += Counted(result.bytes, "byte", "bytes") + " in " +
            Counted(result.range_count, "range", "ranges") + ": ";
    for (std::size_t i = 0; i < result.ranges.size() && i < kListedRanges; ++i) {
      const AddressRange& range = result.ranges[i];
      text += (i == 0 ? "" : ", ") + HexDigits(range.first, 8) + "-" + HexDigits(range.last(), 8);
    }
    if (result.range_count > kListedRanges) text += " and " + Grouped(result.range_count - kListedRanges) + " more";
  }
  text += ")";
  if (result.header_bytes > 0) text += "; header: " + Counted(result.header_bytes, "byte", "bytes") + " changed";
  if (result.crc) text += "; " + CrcText(*result.crc);
  return text + "; " + ClosingText(result);
}

// A range's bytes as they come, before and after, each shown up to its first kShownBytes.
class Shown {
 public:
  void Start(const AddressRange& range) {
    size_ = range.size();
    given_ = 0;
  }
  // The next piece; true once the last has come.
  bool Add(std::string& text, std::string_view bytes) {
    if (given_ < kShownBytes) text += HexBytes(bytes.substr(0, kShownBytes - given_));
    given_ += bytes.size();
    if (given_ < size_) return false;
    if (size_ > kShownBytes) text += "...";
    given_ = 0;
    return true;
  }

 private:
  std::uint64_t size_ = 0;
  std::uint64_t given_ = 0;
};

// --dry-run: the summary, then each range's bytes before and after as the job finds them.
class RangeLines : public PatchSink {
 public:
  explicit RangeLines(ProgressBar& bar) : bar_(bar) {}
  void Begin(const PatchResult& result) override {
    bar_.Erase();
    Write(stdout, SummaryText(result, true) + "\n");
  }
  void Range(const AddressRange& range) override {
    line_ = "  " + HexDigits(range.first, 8) + "-" + HexDigits(range.last(), 8) + ": ";
    shown_.Start(range);
  }
  void Before(std::string_view bytes) override {
    if (shown_.Add(line_, bytes)) line_ += " -> ";
  }
  void After(std::string_view bytes) override {
    if (!shown_.Add(line_, bytes)) return;
    Write(stdout, line_ + "\n");
  }

 private:
  ProgressBar& bar_;
  std::string line_;
  Shown shown_;
};

// --json: the document written out as the job finds the ranges, each with all its bytes.
class JsonRanges : public PatchSink {
 public:
  JsonRanges(ProgressBar& bar, const PatchOptions& options) : bar_(bar), options_(options) {}
  void Begin(const PatchResult& result) override {
    bar_.Erase();
    begun_ = true;
    json_.BeginObject(JsonWriter::Layout::kBlock)
        .Key("output").StringOrNull(!options_.dry_run, options_.output_path)
        .Key("dry_run").Bool(options_.dry_run)
        .Key("records").Number(result.records)
        .Key("bytes").Number(result.bytes)
        .Key("ranges").BeginArray(JsonWriter::Layout::kBlock);
    Write(stdout, json_.Take());
  }
  void Range(const AddressRange& range) override {
    size_ = range.size();
    given_ = 0;
    json_.BeginObject()
        .Key("first").String(HexDigits(range.first, 8))
        .Key("last").String(HexDigits(range.last(), 8))
        .Key("bytes").Number(size_)
        .Key("before").BeginString();
  }
  void Before(std::string_view bytes) override {
    if (Piece(bytes)) json_.EndString().Key("after").BeginString();
    Write(stdout, json_.Take());
  }
  void After(std::string_view bytes) override {
    if (Piece(bytes)) json_.EndString().EndObject();
    Write(stdout, json_.Take());
  }
  // The rest once the job is done.
  void End(const PatchResult& result, const std::vector<std::string>& warnings) {
    const ClosingRecord& closing = result.closing;
    json_.EndArray().Key("header_bytes").Number(result.header_bytes);
    if (result.crc) Crc(*result.crc);
    json_.Key("closing_checksum_record").BeginObject()
        .Key("present").Bool(closing.present)
        .Key("matched").Bool(closing.matches())
        .Key("before").StringOrNull(closing.present && closing.sum_readable, HexDigits(closing.recorded_sum, 4))
        .Key("after").StringOrNull(closing.present && closing.sum_readable, HexDigits(result.closing_sum, 4))
        .Key("rewritten").Bool(result.closing_rewritten)
        .EndObject()
        .Key("warnings").BeginArray();
    for (const std::string& warning : warnings) json_.String(warning);
    json_.EndArray().Key("text").String(SummaryText(result, options_.dry_run)).EndObject();
    Write(stdout, json_.Take());
  }
  // Whether part of the document is out, so that a failure must end it rather than stand alone.
  bool begun() const noexcept { return begun_; }
  // The document cut short where it stands, its failure the last member.
  void Fail(const FailureReport& failure) {
    WriteError(json_.Unwind(1), failure);
    Write(stdout, json_.EndObject().Take());
  }

 private:
  // Only where one was asked for: the document is as it was without.
  void Crc(const WrittenCrc& written) {
    const PatchCrc& crc = written.crc;
    const std::string_view order = ByteOrder(written);
    json_.Key("crc").BeginObject()
        .Key("algorithm").String(std::string(InfoOf(crc.algorithm).name))
        .Key("over").BeginObject()
        .Key("first").String(HexDigits(crc.over.first, 8))
        .Key("last").String(HexDigits(crc.over.last(), 8))
        .Key("fill").String(HexDigits(crc.fill, 2))
        .Key("image_bytes").Number(written.image_bytes)
        .EndObject()
        .Key("value").String(HexOf(crc.algorithm, written.value))
        .Key("written").BeginObject()
        .Key("first").String(HexDigits(written.place.first, 8))
        .Key("last").String(HexDigits(written.place.last(), 8))
        .Key("byte_order").StringOrNull(!order.empty(), std::string(order))
        .Key("bytes").String(HexBytes(written.bytes))
        .EndObject()
        .EndObject();
  }

  // True once the range's last piece on this side has come.
  bool Piece(std::string_view bytes) {
    json_.StringPiece(HexBytes(bytes));
    given_ += bytes.size();
    if (given_ < size_) return false;
    given_ = 0;
    return true;
  }

  ProgressBar& bar_;
  const PatchOptions& options_;
  JsonWriter json_;
  std::uint64_t size_ = 0;
  std::uint64_t given_ = 0;
  bool begun_ = false;
};

int PatchFile(const Invocation& run, ProgressBar& bar) {
  const PatchPlan plan = PatchPlanOf(run);
  PatchOptions options;
  options.dry_run = run.Has("--dry-run");
  if (!options.dry_run) options.output_path = run.Has("--in-place") ? run.file() : *run.Value("--output");
  options.waiting = Waiting;
  options.listed_ranges = kListedRanges;
  options.crc = plan.crc;
  JsonRanges json(bar, options);
  RangeLines lines(bar);
  if (run.Has("--json")) {
    options.sink = &json;
  } else if (options.dry_run && !run.Has("--quiet")) {
    options.sink = &lines;
  }
  PatchResult result;
  try {
    result = PatchFlashFile(run.file(), plan.changes, bar.sink(), options);
  } catch (const FileError& error) {
    // Writing the output can still fail once the ranges went out.
    if (!json.begun()) throw;
    bar.Erase();
    const FailureReport failure = JobFailureReport(error, run, run.file());
    FailureLine(failure.path, failure.message);
    json.Fail(failure);
    return kExitFailure;
  }
  bar.Erase();
  const std::vector<std::string> warnings = Warnings(result);
  if (run.Has("--json")) {
    json.End(result, warnings);
  } else if (!run.Has("--quiet") && !options.dry_run) {
    // Standard output may hold the patched file, and nothing else.
    Write(IsStandardOutput(options.output_path) ? stderr : stdout, SummaryText(result, false) + "\n");
  }
  Warn(run.file(), warnings);
  return 0;
}

}  // namespace

constinit const Command kPatchCommand = {
    .name = "patch",
    .synopsis = "patch FLASHFILE CHANGE... (-o OUT | --in-place) [--dry-run] [--json]\n"
                "    CHANGE: --at ADDR --bytes HEX|--file BIN, --part N --file BIN, --from LIST\n"
                "    [--crc A --at ADDR --over FIRST-LAST [--fill BYTE] [--big-endian]]",
    .summary = "change bytes where the records hold them, every other byte kept",
    .about =
        "usage: vexmora-cli patch [--quiet] FLASHFILE CHANGE... (-o OUT | --in-place)\n"
        "                         [--dry-run] [--json]\n"
        "  CHANGE: --at ADDR --bytes HEX | --at ADDR --file BIN | --part N --file BIN\n"
        "          | --from LIST\n"
        "  and a CRC: --crc A --at ADDR --over FIRST-LAST [--fill BYTE] [--big-endian]\n"
        "\n"
        "Changes bytes of FLASHFILE by load address, as it holds them: only the data fields\n"
        "and record checksums of the records that hold a changed byte are written again, in\n"
        "the record's letter case, and every other byte of the file stays as it was (header,\n"
        "other lines, line ends, record sizes, gaps). Where a record writes an address a\n"
        "record before it wrote, both are changed. The closing checksum record gets the new\n"
        "16-bit sum where it matched before; otherwise it is left as it was, with a warning.\n"
        "Changes apply in the order given; two that change one address are refused, as is an\n"
        "address no data record holds (patch adds no bytes), a part file of another length\n"
        "than its part, and a record to change that is not a sound data record: then nothing\n"
        "is written. The output is written aside and put in place once complete, as assemble\n"
        "writes. Prints what changed (on stderr with -o -); exits 0 when done, 1 when\n"
        "refused or failed, 2 on a usage error.\n"
        "\n"
        "--crc writes algorithm A's value over the load addresses FIRST to LAST of the image\n"
        "as the other changes leave it (the later record's byte where two write one address,\n"
        "--fill where none does) from ADDR on, least significant byte first unless\n"
        "--big-endian; its place must lie outside the range, where records hold bytes, and\n"
        "no other change may write it. The file is read once more, first, for the value.\n",
    .options = kPatchOptions,
    .quiet_help = "print nothing on success but warnings",
    .exit_statuses = "0 done; 1 refused or failed; 2 a usage error",
    .help_column = 18,
    .file_name = "FLASHFILE",
    .run = PatchFile,
    .check = Check,
};

}  // namespace vexmora::cli
