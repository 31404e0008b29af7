// The import job on S-record and Intel HEX texts and raw binaries generated from the input,
// checked against a plain model of address to byte: where two records write one address
// with other bytes it must fail naming them, where a line is at fault it must fail there,
// else the flash file must be the one formed by hand and split back into the model's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversion/base/error.h"
#include "conversion/format/records.h"
#include "conversion/jobs/import.h"
#include "conversion/jobs/split.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

constexpr std::uint64_t kSpace = std::uint64_t{1} << 32;

std::string Hex(const char* format, std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
  return text;
}

// The byte the generator puts at `address` unless it asks for another: one address written
// twice gets the same byte.
std::uint8_t Canonical(std::uint64_t address, std::uint8_t seed) {
  return static_cast<std::uint8_t>(address * 151 + (address >> 9) + seed);
}

// One write of a byte, and where it came from.
struct Write {
  std::size_t input;
  std::uint64_t line;  // 0 for a raw binary
  std::uint8_t byte;
};

// The first place the reading must fail at: inputs are read in order, each from its start.
struct Fault {
  std::size_t input;
  std::uint64_t line;  // 0: the input as a whole
};

struct Model {
  std::map<std::uint64_t, std::vector<Write>> writes;
  std::optional<Fault> fault;
  std::uint64_t records = 0;           // data records of some bytes
  std::vector<std::uint32_t> entries;  // per input, 0 where none

  void Fail(std::size_t input, std::uint64_t line) {
    if (!fault) fault = Fault{input, line};
  }
  bool Conflict(std::uint64_t address) const {
    const std::vector<Write>& all = writes.at(address);
    return std::any_of(all.begin(), all.end(), [&](const Write& w) { return w.byte != all.front().byte; });
  }
};

struct Chunk {
  std::uint64_t address;
  std::string bytes;
};

std::uint64_t Address(FuzzedDataProvider& in, const std::vector<Chunk>& earlier) {
  // Near earlier records, so they meet and overlap; near the 64 KiB and 4 GiB edges.
  static constexpr std::uint64_t kBases[] = {0, 0x1000, 0xFFC0, 0xFFFC0, 0xFFFFC0, 0xFFFFFFC0};
  const int choice = in.ConsumeIntegralInRange(0, 9);
  std::uint64_t address;
  if (choice < 4 && !earlier.empty()) {
    address = earlier[in.ConsumeIntegralInRange<std::size_t>(0, earlier.size() - 1)].address +
              in.ConsumeIntegralInRange(0, 48);
  } else if (choice < 9) {
    address =
        kBases[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kBases) - 1)] + in.ConsumeIntegralInRange(0, 96);
  } else {
    address = in.ConsumeIntegral<std::uint32_t>();
  }
  return address % kSpace;
}

std::vector<Chunk> Chunks(FuzzedDataProvider& in, std::vector<Chunk>& all, std::uint8_t seed, int most,
                          std::size_t longest) {
  std::vector<Chunk> chunks;
  const int count = in.ConsumeIntegralInRange(0, most);
  for (int i = 0; i < count; ++i) {
    if (!all.empty() && in.ConsumeIntegralInRange(0, 7) == 0) {
      // The same record again.
      chunks.push_back(all[in.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)]);
      all.push_back(chunks.back());
      continue;
    }
    Chunk chunk{Address(in, all), {}};
    chunk.bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, longest));
    for (std::size_t k = 0; k < chunk.bytes.size(); ++k) {
      chunk.bytes[k] = static_cast<char>(Canonical(chunk.address + k, seed));
    }
    if (!chunk.bytes.empty() && in.ConsumeIntegralInRange(0, 5) == 0) {
      // Another byte where the others write the canonical one.
      chunk.bytes[in.ConsumeIntegralInRange<std::size_t>(0, chunk.bytes.size() - 1)] ^=
          static_cast<char>(1 + in.ConsumeIntegral<std::uint8_t>() % 255);
    }
    chunks.push_back(chunk);
    all.push_back(chunk);
  }
  return chunks;
}

// The model's part of a data record's bytes read at `line`.
void Data(Model& model, std::size_t input, std::uint64_t line, const Chunk& chunk) {
  if (chunk.bytes.empty()) return;
  if (chunk.address + chunk.bytes.size() > kSpace) return model.Fail(input, line);
  ++model.records;
  for (std::size_t k = 0; k < chunk.bytes.size(); ++k) {
    model.writes[chunk.address + k].push_back({input, line, static_cast<std::uint8_t>(chunk.bytes[k])});
  }
}

std::string SrecLine(char type, std::uint64_t address, const std::string& data) {
  const int width = type == '2' || type == '8' || type == '6' ? 3 : type == '3' || type == '7' ? 4 : 2;
  std::string fields;
  fields += static_cast<char>(data.size() + width + 1);
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) fields += static_cast<char>(address >> shift);
  fields += data;
  unsigned sum = 0;
  std::string line = std::string("S") + type;
  for (unsigned char c : fields) {
    sum += c;
    line += Hex("%02llX", c);
  }
  return line + Hex("%02llX", ~sum & 0xFF);
}

std::string IhexLine(unsigned type, std::uint64_t offset, const std::string& data) {
  std::string fields;
  fields += static_cast<char>(data.size());
  fields += static_cast<char>(offset >> 8);
  fields += static_cast<char>(offset);
  fields += static_cast<char>(type);
  fields += data;
  unsigned sum = 0;
  std::string line = ":";
  for (unsigned char c : fields) {
    sum += c;
    line += Hex("%02llX", c);
  }
  return line + Hex("%02llX", (0u - sum) & 0xFF);
}

std::string BigEndian(std::uint64_t value, int bytes) {
  std::string text;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) text += static_cast<char>(value >> shift);
  return text;
}

// The text's lines; a line's number is its index + 1. Empty lines are lines too.
struct Text {
  std::vector<std::string> lines;
  std::vector<std::size_t> data_lines;  // where a data record stands, to corrupt
  void Add(std::string line) { lines.push_back(std::move(line)); }
  std::uint64_t next() const { return lines.size() + 1; }
};

Text SrecText(FuzzedDataProvider& in, Model& model, std::size_t input, const std::vector<Chunk>& chunks) {
  Text text;
  if (in.ConsumeBool()) text.Add(SrecLine('0', 0, "HDR"));
  bool ended = false;
  for (const Chunk& chunk : chunks) {
    if (in.ConsumeIntegralInRange(0, 9) == 0) text.Add("");
    if (in.ConsumeIntegralInRange(0, 11) == 0) text.Add(SrecLine('5', text.lines.size(), ""));
    if (in.ConsumeIntegralInRange(0, 29) == 0) {
      // Data after a termination record.
      text.Add(SrecLine('9', 0, ""));
      ended = true;
    }
    const char lowest = chunk.address <= 0xFFFF ? '1' : chunk.address <= 0xFFFFFF ? '2' : '3';
    const char type = static_cast<char>(in.ConsumeIntegralInRange<int>(lowest, '3'));
    if (ended) model.Fail(input, text.next());
    Data(model, input, text.next(), chunk);
    text.data_lines.push_back(text.lines.size());
    std::string line = SrecLine(type, chunk.address, chunk.bytes);
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      for (std::size_t k = 2; k < line.size(); ++k) line[k] = static_cast<char>(std::tolower(line[k]));
    }
    text.Add(line);
  }
  if (in.ConsumeBool()) {
    static constexpr char kEnds[] = {'9', '8', '7'};
    const char type = kEnds[in.ConsumeIntegralInRange(0, 2)];
    // What the termination record's address field holds: 16, 24 or 32 bits.
    const std::uint64_t mask = type == '9' ? 0xFFFF : type == '8' ? 0xFFFFFF : 0xFFFFFFFF;
    const std::uint64_t entry = in.ConsumeBool() ? 0 : in.ConsumeIntegral<std::uint32_t>() & mask;
    text.Add(SrecLine(type, entry, ""));
    model.entries[input] = static_cast<std::uint32_t>(entry);
  } else if (ended) {
    model.entries[input] = 0;
  }
  return text;
}

Text IhexText(FuzzedDataProvider& in, Model& model, std::size_t input, const std::vector<Chunk>& chunks) {
  Text text;
  std::uint64_t base = 0;
  for (const Chunk& chunk : chunks) {
    if (in.ConsumeIntegralInRange(0, 9) == 0) text.Add("");
    const bool fits = chunk.address >= base && chunk.address - base <= 0xFFFF;
    if (!fits || in.ConsumeIntegralInRange(0, 5) == 0) {
      if (chunk.address < 0x100000 && in.ConsumeBool()) {
        // A segment base: 16 times the segment, the record's offset from there.
        const std::uint64_t segment =
            std::min<std::uint64_t>(chunk.address >> 4, 0xFFFF) -
            in.ConsumeIntegralInRange<std::uint64_t>(0, std::min<std::uint64_t>(chunk.address >> 4, 0x0F00));
        base = segment << 4;
        text.Add(IhexLine(2, 0, BigEndian(segment, 2)));
      } else {
        base = chunk.address & 0xFFFF0000;
        text.Add(IhexLine(4, 0, BigEndian(chunk.address >> 16, 2)));
      }
    }
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
      const std::uint32_t entry = in.ConsumeIntegral<std::uint32_t>();
      if (in.ConsumeBool()) {
        text.Add(IhexLine(5, 0, BigEndian(entry, 4)));
        model.entries[input] = entry;
      } else {
        text.Add(IhexLine(3, 0, BigEndian(entry, 4)));
        model.entries[input] = static_cast<std::uint32_t>((entry >> 16) * 16 + (entry & 0xFFFF));
      }
    }
    // Past 64 KiB of its base a record goes on in a line.
    Data(model, input, text.next(), chunk);
    text.data_lines.push_back(text.lines.size());
    text.Add(IhexLine(0, chunk.address - base, chunk.bytes));
  }
  const int end = in.ConsumeIntegralInRange(0, 15);
  if (end == 0) {
    // No end-of-file record: at fault where the text ends, or as a whole where it is empty.
    model.Fail(input, text.lines.size());
  } else {
    text.Add(":00000001FF");
    if (end == 1) {
      text.Add("");
      text.Add(":00000001FF");
      model.Fail(input, text.lines.size());
    }
  }
  return text;
}

// A data record's line made wrong: a digit of another value, a character that is no digit,
// or one digit short.
void Corrupt(FuzzedDataProvider& in, std::string& line, std::size_t first_digit) {
  const int how = in.ConsumeIntegralInRange(0, 2);
  if (how == 2) {
    line.pop_back();
    return;
  }
  const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(first_digit, line.size() - 1);
  if (how == 1) {
    line[at] = "gZ :x"[in.ConsumeIntegralInRange(0, 4)];
  } else {
    const int value = (HexDigit(line[at]) + in.ConsumeIntegralInRange(1, 15)) % 16;
    line[at] = "0123456789ABCDEF"[value];
  }
}

// The flash file assemble writes for these groups of the model's bytes.
std::string FlashByHand(const std::string& header, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& groups,
                        const std::map<std::uint64_t, std::vector<Write>>& writes) {
  std::string flash = header;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) flash += "S70500000000FA\r\n";
    flash += "S00600004844521B\r\n";
    for (std::uint64_t at = groups[g].first; at < groups[g].second; at += 64) {
      const std::uint64_t end = std::min(at + 64, groups[g].second);
      std::string data;
      for (std::uint64_t a = at; a < end; ++a) data += static_cast<char>(writes.at(a).front().byte);
      flash += SrecLine('3', at, data) + "\r\n";
    }
  }
  unsigned sum16 = 0;
  for (unsigned char c : flash) sum16 += c;
  sum16 &= 0xFFFF;
  const unsigned check = ~(0x05 + 0x43 + 0x53 + (sum16 >> 8) + (sum16 & 0xFF)) & 0xFF;
  return flash + "S7054353" + Hex("%04llX", sum16) + Hex("%02llX", check);
}

// "'path' line 3" or "'path' (its byte 2)": what the import names of a place.
std::string PlaceText(const std::vector<ImportInput>& inputs, const Write& write, std::uint64_t address) {
  const ImportInput& input = inputs[write.input];
  if (input.format == ImageFormat::kBinary) {
    return "'" + input.path + "' (its byte " + std::to_string(address - input.address) + ")";
  }
  return "'" + input.path + "' line " + std::to_string(write.line);
}

// One generated run: the inputs as written, what the model makes of them, the options.
struct Case {
  Model model;
  std::vector<ImportInput> inputs;
  std::vector<Text> texts;
  std::vector<std::string> binaries;
  std::vector<Chunk> all;
  ImportOptions options;
  std::string header;
};

// Input `i`: S-record, Intel HEX, or a raw binary of one record of up to 64 KiB, placed by
// its address.
void MakeInput(FuzzedDataProvider& in, Case& c, int i, std::uint8_t seed, const std::string& dir) {
  const int kind = in.ConsumeIntegralInRange(0, 4);
  ImportInput input;
  if (kind == 4) {
    const std::vector<Chunk> chunk = Chunks(in, c.all, seed, 1, 200);
    input = {dir + "/in" + std::to_string(i) + ".bin", ImageFormat::kBinary,
             static_cast<std::uint32_t>(chunk.empty() ? 0 : chunk[0].address)};
    if (!chunk.empty()) {
      c.binaries[i] = chunk[0].bytes;
      if (chunk[0].address + chunk[0].bytes.size() > kSpace) {
        c.model.Fail(i, 0);
      } else {
        Data(c.model, i, 0, chunk[0]);
      }
    }
    c.texts.emplace_back();
  } else {
    const std::vector<Chunk> chunks = Chunks(in, c.all, seed, 10, 40);
    const bool srec = kind < 2;
    input = {dir + "/in" + std::to_string(i) + (srec ? ".srec" : ".hex"), srec ? ImageFormat::kSrec : ImageFormat::kIhex,
             0};
    c.texts.push_back(srec ? SrecText(in, c.model, i, chunks) : IhexText(in, c.model, i, chunks));
  }
  c.inputs.push_back(input);
}

// Sometimes one data record made wrong: the reading fails there, or at a fault before it.
void MaybeCorrupt(FuzzedDataProvider& in, Case& c) {
  if (in.ConsumeIntegralInRange(0, 5) != 0) return;
  const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, c.inputs.size() - 1);
  Text& text = c.texts[i];
  if (text.data_lines.empty()) return;
  const std::size_t at = text.data_lines[in.ConsumeIntegralInRange<std::size_t>(0, text.data_lines.size() - 1)];
  Corrupt(in, text.lines[at], c.inputs[i].format == ImageFormat::kSrec ? 2 : 1);
  const std::optional<Fault>& fault = c.model.fault;
  if (!fault || fault->input > i || (fault->input == i && fault->line > at + 1)) c.model.fault = Fault{i, at + 1};
}

Case MakeCase(FuzzedDataProvider& in, const std::string& dir) {
  Case c;
  const int count = in.ConsumeIntegralInRange(1, 3);
  const std::uint8_t seed = in.ConsumeIntegral<std::uint8_t>();
  c.model.entries.assign(count, 0);
  c.binaries.resize(count);
  for (int i = 0; i < count; ++i) MakeInput(in, c, i, seed, dir);
  MaybeCorrupt(in, c);
  static constexpr const char* kEnds[] = {"\r\n", "\n", "\r"};
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    std::string bytes = c.binaries[i];
    const char* eol = kEnds[in.ConsumeIntegralInRange(0, 2)];
    for (const std::string& line : c.texts[i].lines) bytes += line + eol;
    WriteFile(c.inputs[i].path, bytes);
  }
  c.header = Header(in.ConsumeIntegral<std::uint8_t>());
  WriteFile(dir + "/header.bin", c.header);
  c.options.header_path = dir + "/header.bin";
  c.options.output_path = dir + "/out.shx";
  c.options.buffer_size = in.ConsumeIntegralInRange<std::size_t>(1, 8192);
  for (int k = in.ConsumeIntegralInRange(0, 2); k > 0 && !c.all.empty(); --k) {
    c.options.group_starts.push_back(static_cast<std::uint32_t>(
        (c.all[in.ConsumeIntegralInRange<std::size_t>(0, c.all.size() - 1)].address + in.ConsumeIntegralInRange(0, 40)) %
        kSpace));
  }
  return c;
}

// "A and B both write ADDRESS, with other bytes (X and Y)": some address the model has two
// bytes for, and records that write each.
void CheckConflictNamed(const Case& c, const std::string& message) {
  const std::size_t both = message.find(" both write ");
  FUZZ_CHECK(both != std::string::npos && message.size() >= both + 12 + 8, message);
  std::uint32_t address = 0;
  FUZZ_CHECK(ParseHexDigits(message.substr(both + 12, 8), address), message);
  FUZZ_CHECK(c.model.writes.count(address) && c.model.Conflict(address), message);
  const std::vector<Write>& writes = c.model.writes.at(address);
  bool named = false;
  for (const Write& a : writes) {
    for (const Write& b : writes) {
      if (a.byte == b.byte) continue;
      named = named || message == PlaceText(c.inputs, a, address) + " and " + PlaceText(c.inputs, b, address) +
                                      " both write " + Hex("%08llX", address) + ", with other bytes (" +
                                      Hex("%02llX", a.byte) + " and " + Hex("%02llX", b.byte) + ")";
    }
  }
  FUZZ_CHECK(named, message);
}

// Where the model fails the import: the first fault's place, else the conflict, else no data.
void CheckRefused(const Case& c, const FileError& error, bool conflict) {
  const std::string message = error.what();
  if (c.model.fault) {
    const Fault& fault = *c.model.fault;
    FUZZ_CHECK(error.path() == c.inputs[fault.input].path, error.path() + ": " + message);
    FUZZ_CHECK(error.place().line == fault.line, message + " (model: line " + std::to_string(fault.line) + ")");
  } else if (conflict) {
    CheckConflictNamed(c, message);
  } else {
    FUZZ_CHECK(message == "holds no data byte: there is nothing to import", message);
  }
}

using Groups = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // first, end

// One group per stretch of following addresses, cut at each group start inside it.
Groups GroupsByHand(const Case& c) {
  const std::vector<std::uint32_t>& starts = c.options.group_starts;
  Groups groups;
  for (const auto& [address, writes] : c.model.writes) {
    const bool starts_here = std::find(starts.begin(), starts.end(), address) != starts.end();
    if (!groups.empty() && groups.back().second == address && !starts_here) {
      groups.back().second = address + 1;
    } else {
      groups.emplace_back(address, address + 1);
    }
  }
  return groups;
}

void CheckResult(const Case& c, const ImportResult& result, const Groups& groups) {
  std::string starts_text;
  for (const std::uint32_t start : c.options.group_starts) starts_text += Hex(" %08llX", start);
  FUZZ_CHECK(result.groups.size() == groups.size(), std::to_string(result.groups.size()) + " groups, the model " +
                                                        std::to_string(groups.size()) + "; cut at" + starts_text);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    FUZZ_CHECK(result.groups[g].first == groups[g].first && result.groups[g].end == groups[g].second,
               Hex("%08llX", result.groups[g].first));
  }
  FUZZ_CHECK(result.bytes == c.model.writes.size(), std::to_string(result.bytes) + " bytes");
  FUZZ_CHECK(result.records == c.model.records, std::to_string(result.records) + " records");
  std::vector<std::string> dropped;
  for (const DroppedEntry& entry : result.dropped_entries) {
    dropped.push_back(entry.path + Hex(" %08llX", entry.address));
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    if (c.model.entries[i] != 0) expected.push_back(c.inputs[i].path + Hex(" %08llX", c.model.entries[i]));
  }
  FUZZ_CHECK(dropped == expected, std::to_string(dropped.size()) + " entry addresses dropped");
}

// The flash file as formed by hand, and read back by the split: every part at its group's
// address, holding the model's bytes.
void CheckFlashFile(const Case& c, const Groups& groups, const std::string& dir) {
  const std::string flash = ReadFile(c.options.output_path);
  FUZZ_CHECK(flash == FlashByHand(c.header, groups, c.model.writes), flash);
  SplitOptions split;
  split.output_folder = dir + "/back";
  ExtractBinFiles(c.options.output_path, nullptr, nullptr, split);
  const auto list = ListByHand(ReadFile(dir + "/back/out.lst"));
  FUZZ_CHECK(list && list->size() == groups.size(), "split lists other parts");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    FUZZ_CHECK((*list)[g].Address == Hex("%08llX", groups[g].first), (*list)[g].Address);
    const std::string part = ReadFile(dir + "/back/out" + std::to_string(g + 1) + ".bin");
    FUZZ_CHECK(part.size() == groups[g].second - groups[g].first, "part size");
    for (std::size_t k = 0; k < part.size(); ++k) {
      FUZZ_CHECK(static_cast<std::uint8_t>(part[k]) == c.model.writes.at(groups[g].first + k).front().byte, "part byte");
    }
  }
}

}  // namespace

void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  FuzzedDataProvider in(data, size);
  const Case c = MakeCase(in, dir);
  const std::size_t files_before = FolderNames(dir).size();
  const int fds = OpenFdCount();
  std::optional<FileError> error;
  ImportResult result;
  try {
    result = ImportImages(c.inputs, nullptr, c.options);
  } catch (const FileError& failure) {
    error = failure;
  }
  FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");
  bool conflict = false;
  for (const auto& [address, writes] : c.model.writes) conflict = conflict || c.model.Conflict(address);
  if (c.model.fault || conflict || c.model.writes.empty()) {
    FUZZ_CHECK(error, "imported where it must fail");
    FUZZ_CHECK(FolderNames(dir).size() == files_before, "a file was left");
    CheckRefused(c, *error, conflict);
    return;
  }
  FUZZ_CHECK(!error, error ? error->what() : "");
  const Groups groups = GroupsByHand(c);
  CheckResult(c, result, groups);
  CheckFlashFile(c, groups, dir);
}

}  // namespace vexmora::fuzz
