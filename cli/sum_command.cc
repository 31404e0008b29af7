// sum: CRCs and digests of flash files' images, part by part or over a range, and the check
// of a manifest that an earlier sum printed.
#include <algorithm>
#include <cstdio>
#include <map>

#include "command.h"
#include "console.h"
#include "conversion/base/wording.h"
#include "conversion/digest/algorithms.h"
#include "conversion/format/records.h"
#include "conversion/jobs/failure_text.h"
#include "conversion/jobs/sum.h"
#include "each_file.h"
#include "json.h"
#include "options.h"
#include "progress_bar.h"
#include "report.h"
#include "sum_manifest.h"

namespace vexmora::cli {
namespace {

constexpr Option kSumOptions[] = {
    {.name = "--range", .value = OptionValue::kText, .value_name = "FIRST-LAST",
     .help = "one value per algorithm over the image's bytes at load\n"
             "addresses FIRST to LAST (hex), in place of one per part"},
    {.name = "--fill", .value = OptionValue::kText, .value_name = "BYTE",
     .help = "with --range: what the image holds where no record\n"
             "writes (hex, default FF)"},
    {.name = "--algorithm", .value = OptionValue::kText, .value_name = "A",
     .help = "CRC-32, CRC-32C, CRC-16/CCITT-FALSE, CRC-16/XMODEM,\n"
             "CRC-16/MODBUS, SUM-8, SUM-16, SUM-32 or SHA-256, or a\n"
             "catalogue name of one (CRC-32/ISO-HDLC); again, or A,B,\n"
             "for more (default CRC-32 and SHA-256)",
     .repeats = true},
    {.name = "--check", .value = OptionValue::kText, .value_name = "MANIFEST",
     .help = "sum again each file MANIFEST (what sum printed) names,\n"
             "and say of each part OK or FAILED"},
    kJsonOption,
};

SumOptions SumOptionsOf(const Invocation& run) {
  SumOptions options;
  for (const auto& [option, value] : run.given()) {
    if (option != "--algorithm") continue;
    for (std::size_t at = 0; at <= value.size();) {
      const std::size_t comma = std::min(value.find(',', at), value.size());
      const std::string name = value.substr(at, comma - at);
      const Algorithm algorithm = AlgorithmOption(run, name);
      if (std::find(options.algorithms.begin(), options.algorithms.end(), algorithm) == options.algorithms.end()) {
        options.algorithms.push_back(algorithm);
      }
      at = comma + 1;
    }
  }
  options.range = RangeOption(run, "--range");
  if (const std::optional<std::uint8_t> fill = FillOption(run)) {
    if (!options.range) Fail(run.command, "'--fill' is for --range: a part's bytes have no gaps to fill");
    options.fill = *fill;
  }
  options.waiting = Waiting;
  return options;
}

void CheckSum(const Invocation& run) {
  SumOptionsOf(run);
  if (run.Has("--check")) {
    for (const std::string_view option : {"--range", "--fill", "--algorithm"}) {
      if (run.Has(option)) Fail(run.command, Quoted(option) + " and '--check' do not go together: the manifest says what to sum");
    }
    if (!run.files.empty()) Fail(run.command, "'--check' sums the files MANIFEST names, not " + Quoted(run.files.front()));
  } else if (run.files.empty()) {
    Fail(run.command, "missing FLASHFILE");
  }
}

// {"NAME": "VALUE", ...}, by the algorithms' names.
void WriteValues(JsonWriter& json, const std::vector<Algorithm>& algorithms, const std::vector<DigestValue>& values) {
  json.BeginObject();
  for (std::size_t i = 0; i < algorithms.size(); ++i) json.Key(InfoOf(algorithms[i]).name).String(HexOf(algorithms[i], values[i]));
  json.EndObject();
}

// The members of one file's document, into the object open in `json`.
void WriteSumJson(JsonWriter& json, const SumResult& sum) {
  json.Key("algorithms").BeginArray();
  for (const Algorithm algorithm : sum.algorithms) json.String(InfoOf(algorithm).name);
  json.EndArray().Key("parts").BeginArray(JsonWriter::Layout::kBlock);
  for (const PartSum& part : sum.parts) {
    const bool data = !part.span.empty();
    json.BeginObject()
        .Key("part").Number(part.number)
        .Key("name").String(part.number == 0 ? "header" : "part " + std::to_string(part.number))
        .Key("first").StringOrNull(data, HexDigits(part.span.first, 8))
        .Key("last").StringOrNull(data, data ? HexDigits(part.span.last(), 8) : "")
        .Key("bytes").Number(part.bytes)
        .Key("values");
    WriteValues(json, sum.algorithms, part.values);
    json.EndObject();
  }
  json.EndArray().Key("range");
  if (sum.range) {
    json.BeginObject()
        .Key("first").String(HexDigits(sum.range->range.first, 8))
        .Key("last").String(HexDigits(sum.range->range.last(), 8))
        .Key("fill").String(HexDigits(sum.range->fill, 2))
        .Key("bytes").Number(sum.range->range.size())
        .Key("image_bytes").Number(sum.range->image_bytes)
        .Key("values");
    WriteValues(json, sum.algorithms, sum.range->values);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("warnings").BeginArray(JsonWriter::Layout::kBlock);
  for (const std::string& warning : Warnings(sum.summary)) json.String(warning);
  json.EndArray();
}

int SumFile(const Invocation& run, const FileTurn& turn) {
  const SumResult sum = SumFlashFile(turn.path, turn.bar.sink(), SumOptionsOf(run));
  turn.bar.Erase();
  if (turn.json) {
    WriteSumJson(*turn.json, sum);
  } else {
    Write(stdout, ManifestText(sum));
  }
  Warn(turn.path, Warnings(sum.summary));
  return 0;
}

// What differs between a row of the manifest and the same part summed now.
std::vector<std::string> Differences(const ManifestSection& section, const ManifestRow& row, AddressRange span,
                                     std::uint64_t bytes, const std::vector<DigestValue>& values) {
  std::vector<std::string> differ;
  if (row.span != span) differ.emplace_back("load addresses");
  if (row.bytes != bytes) differ.emplace_back("bytes");
  for (std::size_t i = 0; i < section.algorithms.size(); ++i) {
    if (row.values[i] != values[i]) differ.emplace_back(InfoOf(section.algorithms[i]).name);
  }
  return differ;
}

// The check of a manifest, file by file and row by row.
class ManifestCheck {
 public:
  ManifestCheck(const Invocation& run, ProgressBar& bar) : run_(run), bar_(bar), json_out_(run.Has("--json")) {}

  int Run() {
    const std::string manifest = *run_.Value("--check");
    std::vector<ManifestSection> sections;
    try {
      sections = ReadManifest(manifest);
    } catch (const FileError& error) {
      return Failure(run_, manifest, FailureReason(error, manifest), FailureKind::kFile);
    }
    if (json_out_) json_.BeginObject(JsonWriter::Layout::kBlock).Key("manifest").String(manifest).Key("files").BeginArray(JsonWriter::Layout::kBlock);
    for (const ManifestSection& section : sections) CheckSection(section);
    std::vector<std::string> tally;
    if (failed_ > 0) {
      tally.push_back(Grouped(failed_) + " of " + Grouped(rows_) + (rows_ == 1 ? " part" : " parts") + " did NOT match");
    }
    if (unreadable_ > 0) tally.push_back(Counted(unreadable_, "file", "files") + " could not be read");
    if (json_out_) {
      json_.EndArray().Key("rows").Number(rows_).Key("failed").Number(failed_).Key("unreadable").Number(unreadable_)
          .Key("ok").Bool(tally.empty());
      // As verify's document ends where a file does not verify.
      if (!tally.empty()) WriteError(json_, {manifest, tally.front(), FailureKind::kNotVerified});
      Write(stdout, json_.EndObject().Take());
    }
    // The tally comes after the rows it counts, wherever the two streams go.
    std::fflush(stdout);
    for (const std::string& line : tally) Write(stderr, "vexmora-cli: " + manifest + ": WARNING: " + line + "\n");
    return failed_ == 0 && unreadable_ == 0 ? 0 : kExitFailure;
  }

 private:
  void CheckSection(const ManifestSection& section) {
    if (section.algorithms.empty()) return Unsummed(section);
    SumOptions options;
    options.algorithms = section.algorithms;
    options.waiting = Waiting;
    const bool range = section.range_fill.has_value();
    if (range && !section.rows.empty()) {
      options.range = section.rows.front().span;
      options.fill = *section.range_fill;
    }
    if (json_out_) json_.BeginObject(JsonWriter::Layout::kBlock).Key("path").String(section.path);
    try {
      const SumResult sum = SumFlashFile(section.path, bar_.sink(), options);
      bar_.Erase();
      if (json_out_) json_.Key("error").Null().Key("rows").BeginArray(JsonWriter::Layout::kBlock);
      if (range) {
        CheckRange(section, sum);
      } else {
        CheckParts(section, sum);
      }
      if (json_out_) json_.EndArray();
    } catch (const FileError& error) {
      bar_.Erase();
      ++unreadable_;
      const std::string& about = error.path().empty() ? section.path : error.path();
      const FailureReport failure{about, FailureReason(error, about, kShortFlashFile), FailureKind::kFile};
      FailureLine(failure.path, failure.message);
      if (json_out_) {
        WriteError(json_, failure);
        json_.Key("rows").BeginArray().EndArray();
      } else {
        Write(stdout, HeadingName(section.path) + ": FAILED, it could not be read\n");
      }
    }
    if (json_out_) json_.EndObject();
  }

  // A file the manifest names with no sums, for the sum that wrote it could not read it.
  void Unsummed(const ManifestSection& section) {
    ++rows_;
    ++failed_;
    constexpr std::string_view kNone = "the manifest holds no sums for it";
    if (!json_out_) {
      Write(stdout, HeadingName(section.path) + ": FAILED, " + std::string(kNone) + "\n");
      return;
    }
    json_.BeginObject(JsonWriter::Layout::kBlock).Key("path").String(section.path).Key("error").Null()
        .Key("rows").BeginArray().BeginObject().Key("name").String("").Key("part").Null().Key("ok").Bool(false)
        .Key("differs").BeginArray().EndArray().Key("missing").String(kNone).EndObject().EndArray().EndObject();
  }

  void CheckParts(const ManifestSection& section, const SumResult& sum) {
    std::map<unsigned, const PartSum*> parts;
    for (const PartSum& part : sum.parts) parts[part.number] = &part;
    std::map<unsigned, bool> listed;
    for (const ManifestRow& row : section.rows) {
      listed[row.part] = true;
      const auto found = parts.find(row.part);
      if (found == parts.end()) {
        Said(section, RowName(row, false), row.part, {}, "not in the file");
        continue;
      }
      const PartSum& part = *found->second;
      Said(section, RowName(row, false), row.part, Differences(section, row, part.span, part.bytes, part.values), {});
    }
    for (const PartSum& part : sum.parts) {
      if (listed.count(part.number)) continue;
      ManifestRow unlisted;
      unlisted.part = part.number;
      Said(section, RowName(unlisted, false), part.number, {}, "not in the manifest");
    }
  }

  void CheckRange(const ManifestSection& section, const SumResult& sum) {
    for (const ManifestRow& row : section.rows) {
      Said(section, RowName(row, true), std::nullopt,
           Differences(section, row, sum.range->range, sum.range->range.size(), sum.range->values), {});
    }
  }

  // One row checked: OK, or FAILED with what differs, or why it has nothing to hold against.
  void Said(const ManifestSection& section, const std::string& name, std::optional<unsigned> part,
            const std::vector<std::string>& differ, std::string_view missing) {
    ++rows_;
    const bool ok = differ.empty() && missing.empty();
    if (!ok) ++failed_;
    if (json_out_) {
      json_.BeginObject().Key("name").String(name).Key("part").NumberOrNull(part.has_value(), part.value_or(0))
          .Key("ok").Bool(ok).Key("differs").BeginArray();
      for (const std::string& what : differ) json_.String(what);
      json_.EndArray().Key("missing").StringOrNull(!missing.empty(), missing).EndObject();
      return;
    }
    std::string line = HeadingName(section.path) + ": " + name + ": ";
    if (ok) {
      if (run_.Has("--quiet")) return;
      line += "OK";
    } else if (!missing.empty()) {
      line += "FAILED, " + std::string(missing);
    } else {
      line += "FAILED, its ";
      for (std::size_t i = 0; i < differ.size(); ++i) {
        line += (i == 0 ? "" : i + 1 == differ.size() ? " and " : ", ") + differ[i];
      }
      line += differ.size() == 1 && differ[0] != "load addresses" ? " differs" : " differ";
    }
    Write(stdout, line + "\n");
  }

  const Invocation& run_;
  ProgressBar& bar_;
  const bool json_out_;
  JsonWriter json_;
  std::uint64_t rows_ = 0;
  std::uint64_t failed_ = 0;
  std::uint64_t unreadable_ = 0;
};

int Sum(const Invocation& run, ProgressBar& bar) {
  if (!run.Has("--check")) return EachFile(run, bar, SumFile, Headings::kAlways);
  // No file on the command line for the failure to name: the manifest is the one.
  try {
    return ManifestCheck(run, bar).Run();
  } catch (const std::exception& error) {
    return Failure(run, *run.Value("--check"), error.what(), FailureKind::kInternal);
  }
}

}  // namespace

constinit const Command kSumCommand = {
    .name = "sum",
    .synopsis = "sum FLASHFILE... [--range FIRST-LAST] [--fill BYTE] [--algorithm A]...\n"
                "    [--json]   or: sum --check MANIFEST [--json]",
    .summary = "the image's CRCs and digests, per part or over a range",
    .about =
        "usage: vexmora-cli sum [--quiet] FLASHFILE... [--range FIRST-LAST] [--fill BYTE]\n"
        "                       [--algorithm A]... [--json]\n"
        "       vexmora-cli sum [--quiet] --check MANIFEST [--json]\n"
        "\n"
        "Reads each FLASHFILE as split reads it and writes nothing. Prints a section per\n"
        "file, headed '==> FLASHFILE <==': a line naming the columns, then one row for the\n"
        "header block and one per part (number, lowest and highest load address of its\n"
        "data, its bytes, and each algorithm's value over the bytes its part file holds).\n"
        "With --range, one row of values over the image's bytes from FIRST to LAST, by load\n"
        "address (a later record winning where two write one address), the gaps filled.\n"
        "CRCs and sums are printed in upper-case hex, most significant digit first;\n"
        "SHA-256 in lower case, as sha256sum prints it. What sum prints is a manifest:\n"
        "--check MANIFEST sums each file again and prints 'FILE: part N: OK' or what\n"
        "differs, as sha256sum -c does. What the split would warn of is said as warnings.\n",
    .options = kSumOptions,
    .quiet_help = "no progress bar; with --check, print only what FAILED",
    .exit_statuses = "0 summed, or all matches; 1 a file that cannot be read or a part that differs; 2 a usage error",
    .help_column = 24,
    .file_name = "FLASHFILE",
    .files = 0,
    .more_files = true,
    .short_read_note = kShortFlashFile,
    .run = Sum,
    .check = CheckSum,
};

}  // namespace vexmora::cli
