// The split job on arbitrary record text, checked against a plain second reading
// of the line rules, the parts and the list; a split that fails leaves the folder as it was.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "conversion/io/file_io.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/export.h"
#include "conversion/jobs/import.h"
#include "conversion/jobs/split.h"
#include "conversion/jobs/sum.h"
#include "conversion/digest/digest.h"
#include "conversion/jobs/verify.h"
#include "conversion/reading/image_reader.h"
#include "conversion/reading/inspect.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

// Part 1 and its list line exist from the start, so a text without records still gives one empty
// part.
struct Expected {
  std::vector<std::string> parts{""};  // part 1 first
  std::vector<std::string> list_lines{"File: 1"};
  std::optional<std::string> error;
  std::uint64_t consumed = 0;
};

// Walks the lines once: S0 opens a part if an S0 or S3 came before, S3 adds data to the current
// part. It stops at the first pair that is not hex, and the caller then looks at error and no
// longer at the parts.
Expected SplitByHand(std::string_view text) {
  Expected e;
  bool seen_record = false, new_part = true;
  for (const std::string& line : LinesOf(text)) {
    e.consumed += line.size();
    const bool group_start = line.size() >= 2 && line[0] == 'S' && line[1] == '0';
    const bool data = line.size() >= 2 && line[0] == 'S' && line[1] == '3';
    if (group_start) {
      if (seen_record) {
        e.parts.emplace_back();
        new_part = true;
        e.list_lines.push_back("File: " + std::to_string(e.parts.size()));
      }
      seen_record = true;
    } else if (data) {
      seen_record = true;
      if (new_part) {
        new_part = false;
        // The address text is listed unchecked, so a short line gives fewer digits or none.
        // new_part lets just the first S3 record of a part get here, even one without data.
        e.list_lines.push_back("Addr: " + (line.size() > 4 ? line.substr(4, 8) : std::string()));
      }
      std::string& part = e.parts.back();
      // A pair is data only when a character follows it: the checksum stays out.
      for (std::size_t p = 12; p + 2 < line.size(); p += 2) {
        const int hi = HexDigit(line[p]), lo = HexDigit(line[p + 1]);
        if (hi < 0 || lo < 0) {
          e.error = Shown("'$" + line.substr(p, 2) + "' is not a valid integer value");
          return e;
        }
        part += static_cast<char>(hi * 16 + lo);
      }
    }
  }
  return e;
}

bool AllHex(std::string_view text) {
  for (char c : text) {
    if (HexDigit(c) < 0) return false;
  }
  return true;
}

// Bytes with every one outside space to tilde, and the backslash, written as an escape.
std::string EscapedByHand(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    // Doubling the backslash keeps the text unambiguous: a backslash, x, 0 and A in the data
    // cannot be mistaken for an escaped line feed.
    shown += c == '\\' ? std::string("\\\\") : byte >= 0x20 && byte < 0x7F ? std::string(1, c) : std::string(escape);
  }
  return shown;
}

// A group start record shown: its data, where the whole line is hex of an even length.
std::string StartRecordByHand(const std::string& line, bool whole) {
  // S00600004844521B has 16 characters: the pairs from 8 on are 48, 44 and 52, shown as HDR, and
  // the last pair is the checksum. A cut record is shown as raw text with dots, since its last
  // pair need not be the checksum.
  if (whole && line.size() >= 10 && line.size() % 2 == 0 && AllHex(line.substr(2))) {
    std::string data;
    for (std::size_t p = 8; p + 2 < line.size(); p += 2) {
      data += static_cast<char>(HexDigit(line[p]) * 16 + HexDigit(line[p + 1]));
    }
    return EscapedByHand(data);
  }
  return EscapedByHand(line) + (whole ? "" : "...");
}

// What the split finds in the record text, read the plain way: line by line, with the
// byte offset each line starts at for the sum before the last record.
FlashSummary SummaryByHand(std::string_view flash) {
  const std::string_view text = flash.substr(kHeaderSize);
  FlashSummary s;
  s.header_size = kHeaderSize;
  PartSummary part;
  part.number = 1;
  std::uint64_t next = 0;  // where the part's data ends, once it has a record
  bool seen_record = false;
  std::uint64_t line_number = 0;
  std::size_t last_start = 0;
  std::string last_line;  // the last line that is not empty
  bool in_run = false;    // the last record went into the part's last run, an S3 run ending at next
  bool known = false;     // the last S3 record's address was a number: a break from it counts
  std::optional<EntryRecord> pending;  // an S7, S8 or S9 record: a group end if S0 comes next
  const auto entry = [&] {
    if (s.other.entry_records++ < kKeptEntryRecords) s.other.first_entries.push_back(*pending);
    s.other.last_entry = pending;
    pending.reset();
  };
  const auto close_part = [&] {
    part.end_address = part.contiguous() && part.data_records > 0 ? next : 0;
    s.parts.push_back(part);
  };
  const auto first = [](CountedLines& counted, std::uint64_t line) {
    if (counted.lines++ == 0) counted.first_line = line;
  };
  std::size_t i = 0;
  while (i < text.size() && text[i] != 0x1A) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n' && text[j] != 0x1A) ++j;
    const std::string line(text.substr(i, j - i));
    ++line_number;
    if (!line.empty()) {
      last_line = line;
      last_start = i;
    }
    if (pending) {
      if (line.size() >= 2 && line[0] == 'S' && line[1] == '0') {
        ++s.other.group_ends;
        pending.reset();
      } else {
        entry();
      }
    }
    const auto brk = [&](PartBreak::Kind kind, std::uint32_t found, std::uint64_t expected) {
      if (part.first_break) return;
      PartBreak b;
      b.kind = kind;
      b.line = line_number;
      b.expected = expected;
      if (kind == PartBreak::Kind::kBadAddress) {
        b.found_text = line.size() > 4 ? line.substr(4, 8) : "";
      } else {
        b.found = found;
      }
      part.first_break = b;
    };
    if (line.size() >= 2 && line[0] == 'S' && line[1] == '0') {
      if (seen_record) {
        close_part();
        part = PartSummary();
        part.number = static_cast<unsigned>(s.parts.size() + 1);
        in_run = false;
        known = false;
      }
      seen_record = true;
      const bool whole = line.size() <= kKeptStartRecord;
      const std::string kept = whole ? line : line.substr(0, kKeptStartRecord);
      if (!(whole && line == "S00600004844521B")) {
        part.start_record = StartRecord{StartRecordByHand(kept, whole), line_number};
      }
    } else if (line.size() >= 2 && line[0] == 'S' && line[1] == '3') {
      seen_record = true;
      const std::uint64_t bytes = line.size() < 15 ? 0 : (line.size() - 13) / 2;
      if (line.size() % 2 == 1 && bytes > 0) first(s.odd_length_records, line_number);
      const std::string address_text = line.size() > 4 ? line.substr(4, 8) : "";
      if (part.data_records == 0) part.first_address = address_text;
      const bool valid = address_text.size() == 8 && AllHex(address_text);
      const std::uint32_t address = valid ? static_cast<std::uint32_t>(std::stoul(address_text, nullptr, 16)) : 0;
      const std::uint64_t expected = part.data_records > 0 ? next : address;
      if (!valid) {
        brk(PartBreak::Kind::kBadAddress, 0, part.data_records > 0 ? next : 0);
      } else if (part.data_records > 0 && address != next) {
        const PartBreak::Kind kind = next == address + (std::uint64_t{1} << 32) ? PartBreak::Kind::kWrap
                                     : address < next                           ? PartBreak::Kind::kOverlap
                                                                                : PartBreak::Kind::kGap;
        brk(kind, address, expected);
        if (kind != PartBreak::Kind::kWrap && known) {
          const bool gap = kind == PartBreak::Kind::kGap;
          if ((gap ? part.gaps : part.overlaps)++ == 0) {
            (gap ? part.first_gap : part.first_overlap) = PartBreak{kind, line_number, next, address, {}};
          }
        }
      }
      known = valid;
      // A run goes on where the record follows the one before it in the same run.
      if (valid) {
        if (!(in_run && address == next)) in_run = false;
        if (!in_run && bytes > 0) part.runs.push_back({'3', address, address, 0, line_number});
        if (bytes > 0) {
          part.runs.back().end += bytes;
          ++part.runs.back().records;
          in_run = true;
        }
      } else {
        in_run = false;
      }
      if (valid && address + bytes > (std::uint64_t{1} << 32)) brk(PartBreak::Kind::kWrap, address, expected);
      if (valid) next = address + bytes;
      part.data_bytes += bytes;
      ++part.data_records;
    } else {
      ++s.other_lines;
      const char type = line.size() >= 2 && line[0] == 'S' ? line[1] : 0;
      if (line.empty()) {
        ++s.other.empty;
      } else if (type == '1' || type == '2') {
        LeftOutRecords& left = type == '1' ? s.s1_records : s.s2_records;
        const std::size_t digits = type == '1' ? 4 : 6;
        // One byte per pair after the address that has a character after it, as in S3.
        const std::size_t data = digits + 4;
        const std::uint64_t bytes = line.size() >= data + 3 ? (line.size() - data - 1) / 2 : 0;
        ++left.records;
        left.bytes += bytes;
        in_run = false;
        if (line.size() >= 4 + digits && AllHex(line.substr(4, digits)) && bytes > 0) {
          const auto address = static_cast<std::uint32_t>(std::stoul(line.substr(4, digits), nullptr, 16));
          if (!part.runs.empty() && part.runs.back().kind == type && part.runs.back().end == address) {
            part.runs.back().end += bytes;
            ++part.runs.back().records;
          } else {
            part.runs.push_back({type, address, address + bytes, 1, line_number});
          }
        }
      } else if (type == '7' && line.size() == 14 && line.compare(2, 6, "054353") == 0) {
        ++s.other.checksum_records;
      } else if (type == '7' || type == '8' || type == '9') {
        const std::size_t digits = static_cast<std::size_t>(2 * ('9' - type + 2));
        pending = EntryRecord{type, line.size() > 4 ? line.substr(4, digits) : "", line_number};
      } else if (type == '5' || type == '6') {
        ++s.other.count_records;
      } else if (!(type >= '0' && type <= '9' && type != '4')) {
        first(s.lines_not_records, line_number);
      }
    }
    if (j == text.size() || text[j] == 0x1A) break;
    i = j + (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n' ? 2 : 1);
  }
  if (pending) entry();
  close_part();
  ClosingRecord& c = s.closing;
  c.present = last_line.size() == 14 && last_line.compare(0, 2, "S7") == 0 &&
              last_line.compare(2, 6, "054353") == 0;
  c.sum_readable = c.present && AllHex(last_line.substr(8, 4));
  if (c.sum_readable) {
    c.recorded_sum = static_cast<std::uint16_t>(std::stoul(last_line.substr(8, 4), nullptr, 16));
    unsigned sum = 0;
    for (std::size_t k = 0; k < kHeaderSize + last_start; ++k) sum += static_cast<unsigned char>(flash[k]);
    c.sum = static_cast<std::uint16_t>(sum);
  }
  return s;
}

// Every pair of parts that write the same addresses, found address by address: the
// names, the lowest range both write and how many ranges; the parts' spans are not set.
std::vector<PartOverlap> OverlapsByHand(const std::vector<PartSummary>& parts) {
  std::vector<std::vector<std::uint32_t>> written(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    for (const DataRun& run : parts[k].runs) {
      for (std::uint64_t a = run.first; a < run.end; ++a) written[k].push_back(static_cast<std::uint32_t>(a));
    }
    std::sort(written[k].begin(), written[k].end());
    written[k].erase(std::unique(written[k].begin(), written[k].end()), written[k].end());
  }
  std::vector<PartOverlap> pairs;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      std::vector<std::uint32_t> both;
      std::set_intersection(written[i].begin(), written[i].end(), written[j].begin(), written[j].end(),
                            std::back_inserter(both));
      if (both.empty()) continue;
      PartOverlap pair;
      pair.earlier = std::to_string(parts[i].number);
      pair.later = std::to_string(parts[j].number);
      pair.first = pair.last = both[0];
      pair.ranges = 1;
      for (std::size_t k = 1; k < both.size(); ++k) {
        if (both[k] != both[k - 1] + 1) {
          ++pair.ranges;
        } else if (pair.ranges == 1) {
          pair.last = both[k];
        }
      }
      pairs.push_back(pair);
    }
  }
  return pairs;
}

// The sweep's pairs are those by hand, the first ones by the address where they meet.
void CheckOverlaps(const PartOverlaps& got, const std::vector<PartSummary>& parts) {
  const std::vector<PartOverlap> all = OverlapsByHand(parts);
  FUZZ_CHECK(!got.unchecked, "overlaps unchecked");
  FUZZ_CHECK(got.more == (all.size() > kListedOverlaps), std::to_string(all.size()) + " pairs overlap by hand");
  FUZZ_CHECK(got.pairs.size() == std::min(all.size(), kListedOverlaps), std::to_string(got.pairs.size()) + " pairs");
  for (std::size_t i = 0; i < got.pairs.size(); ++i) {
    const PartOverlap& pair = got.pairs[i];
    FUZZ_CHECK(i == 0 || got.pairs[i - 1].first <= pair.first, "pairs out of address order");
    const auto same = std::find_if(all.begin(), all.end(), [&](const PartOverlap& p) {
      return p.earlier == pair.earlier && p.later == pair.later;
    });
    FUZZ_CHECK(same != all.end(), "parts " + pair.earlier + " and " + pair.later + " do not overlap");
    FUZZ_CHECK(same->first == pair.first && same->last == pair.last && same->ranges == pair.ranges,
               "parts " + pair.earlier + " and " + pair.later + ": where they overlap");
  }
  for (const PartOverlap& p : all) {
    FUZZ_CHECK(!got.more || p.first >= got.pairs.back().first, "a pair that meets lower left out");
  }
}

}  // namespace

// The image as the reading of one pass gives it, while its records ascend, and as the
// reading by address gives it: the same bytes, and the same findings as info's.
void CheckImageScan(const std::string& path) {
  using Image = std::vector<std::pair<std::uint64_t, std::uint8_t>>;
  const auto take = [](ImageQueue& queue, Image& image) {
    for (; !queue.empty(); queue.Drop(queue.front().size)) {
      for (std::size_t i = 0; i < queue.front().size; ++i) image.emplace_back(queue.front().address + i, queue.data()[i]);
    }
  };
  ImageScan scan(path, nullptr);
  Image scanned;
  while (scan.Step()) take(scan.queue(), scanned);
  take(scan.queue(), scanned);
  const ImagePlan plan = scan.Finish();
  FUZZ_CHECK(plan.summary == InspectFlashFile(path, nullptr), "the one-pass reading finds otherwise");
  if (!scan.whole()) return;
  ImageReader reader(path, RunPlaces(plan.summary), plan.run_offsets, std::size_t{1} << 16);
  Image read;
  while (reader.Fill()) take(reader.queue(), read);
  FUZZ_CHECK(scanned == read, "the one-pass reading gives other bytes");
}

// Where the split keeps every byte at its address (contiguous parts that do not overlap, no
// S1 or S2 data, every data pair decoded whole) and every part has data, the image through
// Intel HEX and back `--like` the file is its assembled form.
void CheckImageRoundTrip(const SplitResult& result, const std::string& dir) {
  const FlashSummary& found = result.summary;
  if (found.s1_records.records + found.s2_records.records + found.odd_length_records.lines + found.records_not_hex.lines > 0 ||
      !found.overlaps.pairs.empty() || found.overlaps.more || found.overlaps.unchecked || found.parts.empty()) {
    return;
  }
  for (const PartSummary& part : found.parts) {
    if (!part.contiguous() || part.data_bytes == 0) return;
  }
  ExportOptions exported;
  exported.format = ImageFormat::kIhex;
  exported.output_path = dir + "/fw.hex";
  FUZZ_CHECK(ExportFlashFile(dir + "/fw.shx", nullptr, exported).written, "export wrote nothing");
  ImportOptions imported;
  imported.like_path = dir + "/fw.shx";
  imported.output_path = dir + "/back.shx";
  ImportImages({{dir + "/fw.hex", ImageFormat::kIhex}}, nullptr, imported);
  AssembleOptions assembled;
  assembled.output_path = dir + "/assembled.shx";
  FUZZ_CHECK(CreateShxFile(result.list_path, nullptr, nullptr, assembled).written, "assemble wrote nothing");
  FUZZ_CHECK(ReadFile(dir + "/back.shx") == ReadFile(dir + "/assembled.shx"), "export and import --like differ from assemble");
}

// The sum of each part is that of the bytes the split writes for it (`parts`, part 1 first),
// in a small reading buffer and on two threads, in one reading or each part read apart;
// where the split fails, so does the sum.
void CheckSums(const std::string& path, const std::string& header, const Expected& e, SumOptions::Apart apart) {
  SumOptions options;
  options.algorithms = {Algorithm::kSha256, Algorithm::kCrc32, Algorithm::kSum16};
  options.workers = 2;
  options.reading.buffer_size = 200;
  options.parts_apart = apart;
  std::optional<std::string> error;
  SumResult sum;
  try {
    sum = SumFlashFile(path, nullptr, options);
  } catch (const FileError& failure) {
    error = failure.what();
  }
  FUZZ_CHECK(error == e.error, "sum: " + error.value_or("no failure"));
  if (error) return;
  FUZZ_CHECK(sum.parts.size() == e.parts.size() + 1, "sum: parts");
  for (std::size_t k = 0; k < sum.parts.size(); ++k) {
    const std::string& bytes = k == 0 ? header : e.parts[k - 1];
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    FUZZ_CHECK(sum.parts[k].bytes == bytes.size(), "sum: bytes of part " + std::to_string(k));
    for (std::size_t a = 0; a < options.algorithms.size(); ++a) {
      FUZZ_CHECK(sum.parts[k].values[a] == DigestOf(options.algorithms[a], {data, bytes.size()}),
                 "sum: part " + std::to_string(k));
    }
  }
}

void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  if (size == 0) return;
  const std::string out = dir + "/Extracted Bin";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A first byte of FF makes the whole input the flash file: mostly a short one.
  const std::string flash = data[0] == 0xFF ? text : Header(data[0]) + text;
  WriteFile(dir + "/fw.shx", flash);
  ::mkdir(out.c_str(), 0777);
  WriteFile(out + "/fw0.bin", "old header");
  WriteFile(out + "/fw.lst", "old list");

  std::vector<int> progress;
  bool completed = false;
  std::optional<std::string> error;
  SplitResult result;
  const int fds = OpenFdCount();
  try {
    result = ExtractBinFiles(dir + "/fw.shx", [&](int p) { progress.push_back(p); },
                    [&](const std::string& m) {
                      FUZZ_CHECK(m == "Completed!", m);
                      completed = true;
                    });
  } catch (const FileError& failure) {
    error = failure.what();
  }
  FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");

  if (flash.size() < kHeaderSize) {
    FUZZ_CHECK(error && *error == "Read beyond end of file", error.value_or("no failure"));
    FUZZ_CHECK(ReadFile(out + "/fw0.bin") == "old header", "part 0 touched by a short file");
    FUZZ_CHECK(ReadFile(out + "/fw.lst") == "old list", "list touched by a short file");
    FUZZ_CHECK(FolderNames(out).size() == 2, "outputs created for a short file");
    return;
  }

  const Expected e = SplitByHand(std::string_view(flash).substr(kHeaderSize));
  FUZZ_CHECK(error == e.error, error.value_or("no failure") + " / " + e.error.value_or("no failure"));
  FUZZ_CHECK(completed == !e.error, "Completed! after a failure or missing");
  CheckSums(dir + "/fw.shx", flash.substr(0, kHeaderSize), e, SumOptions::Apart::kNever);
  CheckSums(dir + "/fw.shx", flash.substr(0, kHeaderSize), e, SumOptions::Apart::kAlways);
  if (e.error) {
    FUZZ_CHECK(ReadFile(out + "/fw0.bin") == "old header", "part 0 changed by a failed split");
    FUZZ_CHECK(ReadFile(out + "/fw.lst") == "old list", "list changed by a failed split");
    FUZZ_CHECK(FolderNames(out).size() == 2, "a failed split left a file");
    // The pair the split stopped at is a finding of info's, so --strict stops before it.
    FUZZ_CHECK(InspectFlashFile(dir + "/fw.shx", nullptr).records_not_hex.lines > 0,
               "info misses the pair the split stops at");
    FUZZ_CHECK(!progress.empty() && progress.front() == 0, "first progress is not 0");
    for (std::size_t i = 1; i < progress.size(); ++i) {
      FUZZ_CHECK(progress[i] > progress[i - 1], "progress repeats or goes back");
    }
    return;
  }
  FUZZ_CHECK(ReadFile(out + "/fw0.bin") == flash.substr(0, kHeaderSize), "part 0");
  for (std::size_t k = 0; k < e.parts.size(); ++k) {
    const std::string name = out + "/fw" + std::to_string(k + 1) + ".bin";
    bool exists = false;
    const std::string got = ReadFile(name, &exists);
    FUZZ_CHECK(exists && got == e.parts[k], name);
  }
  bool list_exists = false;
  const std::string list = ReadFile(out + "/fw.lst", &list_exists);
  FUZZ_CHECK(list_exists, "no list");
  std::string want = "This file is created by Vexmora\r\n";
  for (const auto& line : e.list_lines) want += line + "\r\n";
  FUZZ_CHECK(list == want, list);
  // What the split found in its pass, and what info finds in its own.
  FlashSummary found = SummaryByHand(flash);
  CheckOverlaps(result.summary.overlaps, found.parts);
  found.overlaps = result.summary.overlaps;
  // The split keeps no runs.
  FlashSummary found_without_runs = found;
  for (PartSummary& part : found_without_runs.parts) {
    part.runs.clear();
    part.start_record.reset();
  }
  FUZZ_CHECK(result.summary == found_without_runs, std::to_string(Warnings(result.summary).size()) + " warnings, " +
                                                       std::to_string(Warnings(found).size()) + " by hand");
  FUZZ_CHECK(InspectFlashFile(dir + "/fw.shx", nullptr) == found, "info finds otherwise");
  // Part files, part 0 and the list: nothing else, no temporary file.
  FUZZ_CHECK(FolderNames(out).size() == e.parts.size() + 2, "stray files");

  FUZZ_CHECK(!progress.empty() && progress.front() == 0, "first progress is not 0");
  FUZZ_CHECK(progress.back() == 0 && progress.size() >= 2, "no final 0");
  const std::uint64_t text_size = flash.size() - kHeaderSize;
  const int last = text_size == 0 ? 0
                                  : static_cast<int>(std::nearbyint(
                                        static_cast<double>(e.consumed) / text_size * 100.0));
  FUZZ_CHECK(progress[progress.size() - 2] == last, std::to_string(progress[progress.size() - 2]));
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    FUZZ_CHECK(progress[i] > progress[i - 1], "progress repeats or goes back");
  }
  CheckImageScan(dir + "/fw.shx");
  CheckImageRoundTrip(result, dir);
}

}  // namespace vexmora::fuzz
