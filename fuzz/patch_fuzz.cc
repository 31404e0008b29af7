// patch on a small flash file made from the input (S1, S2 and S3 records of either case,
// gaps, addresses written twice, unsound records, a closing record or none) with one to
// three changes, checked against a model of the patch written out plainly: what it refuses,
// the output byte for byte, the ranges it reports, and what diff and verify say after it.
// PATCH_FUZZ_SHOW=FILE writes the flash file of an input there and prints it with its changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/format/flash_file.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/diff.h"
#include "conversion/jobs/patch.h"
#include "conversion/jobs/verify.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

// Turns the fuzzer's input into decisions and filler. Next hands out the input bytes in order, and
// Noise stretches two seed bytes into record data, so what gets built depends on nothing but the
// input and can be replayed.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Past the end it yields 0, so a short input still decodes to a complete flash file and set of
  // changes.
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  // Record data comes from a generator the input seeds, so the input stays short.
  std::uint8_t Noise() {
    // These steps map a zero state to zero, so the state has to stay nonzero for the bytes to
    // vary.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint8_t>(state_ >> 24);
  }
  // The two bytes alter just the low 16 bits of the constant. Its high bits stay set, so no seed
  // can give the zero state.
  void Seed(std::uint8_t a, std::uint8_t b) { state_ = 0x9E3779B97F4A7C15ull ^ (a << 8 | b); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint64_t state_ = 1;
};

// Writes exactly the asked number of digits, padded with zeros, and drops what does not fit:
// 0x1234 with two digits gives "34".
std::string Hex(std::uint64_t value, int digits, bool lower) {
  const char* set = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = set[value & 15];
  return text;
}

// True for empty text, so callers test the length where digits must be present.
bool AllHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

std::size_t Digits(char type) { return type == '1' ? 4 : type == '2' ? 6 : 8; }

// A line of the record text as the model reads it.
struct Line {
  std::string text;
  std::string end;
  char type = 0;  // '1', '2' or '3' for a data record
  unsigned part = 0;
  bool placed = false;  // its address field is hex
  std::uint64_t address = 0;
  std::vector<int> bytes;  // one per pair after the address with a character after it; -1 not hex
  // Right length, hex throughout and a count field that fits. The checksum value plays no part, so
  // a record whose checksum alone is wrong can still be rewritten.
  bool sound = false;
  bool lower = false;
  bool hex_pairs() const {
    return std::none_of(bytes.begin(), bytes.end(), [](int b) { return b < 0; });
  }
};

void Read(Line& line) {
  Line fresh;
  fresh.text = std::move(line.text);
  fresh.end = std::move(line.end);
  line = std::move(fresh);
  const std::string& t = line.text;
  line.type = t.size() >= 2 && t[0] == 'S' && (t[1] == '1' || t[1] == '2' || t[1] == '3') ? t[1] : 0;
  if (line.type == 0) return;
  const std::size_t at = 4 + Digits(line.type);
  line.placed = t.size() >= at && AllHex(std::string_view(t).substr(4, at - 4));
  if (line.placed) {
    for (std::size_t i = 4; i < at; ++i) line.address = line.address * 16 + static_cast<unsigned>(HexDigit(t[i]));
  }
  for (std::size_t i = at; i + 2 < t.size(); i += 2) {
    const int hi = HexDigit(t[i]);
    const int lo = HexDigit(t[i + 1]);
    line.bytes.push_back(hi < 0 || lo < 0 ? -1 : hi * 16 + lo);
  }
  const std::string_view rest = std::string_view(t).substr(2);
  line.lower = std::any_of(rest.begin(), rest.end(), [](char c) { return c >= 'a' && c <= 'f'; });
  line.sound = t.size() % 2 == 0 && t.size() >= at + 2 && AllHex(rest) &&
               static_cast<std::size_t>(HexDigit(t[2]) * 16 + HexDigit(t[3])) == (t.size() - 4) / 2;
  // The record checksum too: the bytes after the type sum to FF in their low byte.
  unsigned sum = 0;
  for (std::size_t i = 2; line.sound && i < t.size(); i += 2) sum += static_cast<unsigned>(HexDigit(t[i]) * 16 + HexDigit(t[i + 1]));
  line.sound = line.sound && (sum & 0xFF) == 0xFF;
}

// Builds a sound record; its checksum is the low byte of the inverted sum of count, address and
// data bytes. S1 at 0x1000 holding AB: the count is 1 + 2 + 1 = 4, the sum 04 + 10 + 00 + AB = BF,
// the checksum 40. Data must be 0 to 255, so a -1 for a bad pair has no place here.
std::string RecordText(char type, std::uint64_t address, const std::vector<int>& data, bool lower) {
  const std::size_t digits = Digits(type);
  const std::uint64_t count = data.size() + digits / 2 + 1;
  unsigned sum = static_cast<unsigned>(count);
  for (std::size_t i = 0; i < digits / 2; ++i) sum += static_cast<unsigned>(address >> (8 * i)) & 0xFF;
  std::string text = std::string("S") + type + Hex(count, 2, lower) + Hex(address, static_cast<int>(digits), lower);
  for (int b : data) {
    text += Hex(static_cast<unsigned>(b), 2, lower);
    sum += static_cast<unsigned>(b);
  }
  return text + Hex(~sum & 0xFF, 2, lower);
}

// For the sum 0x1234 the bytes 05, 43, 53, 12 and 34 add to E1, so the record ends in 1E.
std::string ClosingText(std::uint16_t sum, bool lower) {
  const unsigned check = ~(0x05u + 0x43 + 0x53 + (sum >> 8) + (sum & 0xFF)) & 0xFF;
  return "S7054353" + Hex(sum, 4, lower) + Hex(check, 2, lower);
}

// Characters are added as unsigned, so header bytes above 7F count as 128 to 255 whatever the sign
// of char. Callers cut the total to 16 bits.
std::uint64_t SumOf(std::string_view text) {
  std::uint64_t sum = 0;
  for (unsigned char c : text) sum += c;
  return sum;
}

// header and lines are the source, the other fields are derived from them and stay stale after an
// edit until ReadAll runs again.
struct Flash {
  std::string header;
  std::vector<Line> lines;
  unsigned parts = 1;
  std::vector<std::string> data;      // each part's S3 bytes, part 1 first
  std::vector<bool> data_hex;         // and whether all of them are hex pairs
  // With 64-bit keys a record that runs past FFFFFFFF goes on upward instead of wrapping to 0. A
  // pair that is not hex sits here as -1.
  std::map<std::uint64_t, int> image;  // the last record's byte at each address

  std::string Text() const {
    std::string text = header;
    for (const Line& line : lines) text += line.text + line.end;
    return text;
  }
  // The last line that is not empty, when it is "S705" "4353" SSSS CC.
  std::optional<std::size_t> Closing() const {
    // Trailing empty lines are skipped, but the first line with text decides: if it is not a
    // closing record, one further up does not count.
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (lines[i].text.empty()) continue;
      const std::string& t = lines[i].text;
      if (t.size() == 14 && t.compare(0, 4, "S705") == 0 && t.compare(4, 4, "4353") == 0) return i;
      return std::nullopt;
    }
    return std::nullopt;
  }
  std::uint16_t SumBefore(std::size_t line) const {
    std::uint64_t sum = SumOf(header);
    for (std::size_t i = 0; i < line; ++i) sum += SumOf(lines[i].text) + SumOf(lines[i].end);
    return static_cast<std::uint16_t>(sum);
  }
  bool ClosingMatches() const {
    const auto at = Closing();
    if (!at) return false;
    const std::string sum = lines[*at].text.substr(8, 4);
    // The hex test guards stoul, which would throw or stop early at a letter such as G.
    return AllHex(sum) && std::stoul(sum, nullptr, 16) == SumBefore(*at);
  }
};

// Parts, part data and the image, by the part rules.
void ReadAll(Flash& flash) {
  bool seen = false;  // an S0 or an S3 record came before
  flash.parts = 1;
  flash.data.assign(1, {});
  flash.data_hex.assign(1, true);
  flash.image.clear();
  for (Line& line : flash.lines) {
    Read(line);
    if (line.text.size() >= 2 && line.text[0] == 'S' && line.text[1] == '0') {
      // The first S0 belongs to part 1 unless an S3 came before it. S0 S3 S0 S3 gives two parts
      // and so does S3 S0 S3, while S1 or S2 records ahead of the first S0 do not count as a
      // start.
      if (seen) {
        ++flash.parts;
        flash.data.emplace_back();
        flash.data_hex.push_back(true);
      }
      seen = true;
    }
    line.part = flash.parts;
    if (line.type == '3') {
      seen = true;
      // A pair that is not hex goes in as 0 so that lengths and offsets within the part hold, and
      // data_hex marks the part. A record without a readable address adds its bytes here but not
      // to the image.
      for (int b : line.bytes) flash.data.back() += static_cast<char>(b < 0 ? 0 : b);
      if (!line.hex_pairs()) flash.data_hex.back() = false;
    }
    if (line.type != 0 && line.placed) {
      for (std::size_t i = 0; i < line.bytes.size(); ++i) flash.image[line.address + i] = line.bytes[i];
    }
  }
}

// ---- the flash file made from the input
const std::uint64_t kBases[] = {0x0, 0x1000, 0x7FC0, 0xFFC0, 0x00100000, 0x00FFFF00, 0x08000000, 0xFFFFE000};

std::vector<int> NoiseBytes(Bytes& in, std::size_t n) {
  std::vector<int> data(n);
  for (int& b : data) b = in.Noise();
  return data;
}

// An unsound record, or one whose checksum alone is wrong, from a sound one.
std::string Spoiled(std::string text, std::uint8_t how, std::size_t data_at) {
  switch (how % 7) {
    case 0: text[3] = text[3] == '0' ? '1' : '0'; break;         // count field
    case 1: text += '0'; break;                                   // odd length
    case 2: text.back() = text.back() == '0' ? '1' : '0'; break;  // the checksum alone
    case 3: text.back() = 'G'; break;
    case 4: text[5] = 'X'; break;                                 // address field
    case 5: if (text.size() > data_at + 2) text[data_at + 1] = 'Z'; break;
    default: text.resize(data_at); text += "00"; break;           // no data bytes
  }
  return text;
}

// Spends the input in a fixed order: header choice, seed, record count, first address, then a few
// bytes per record. Another order would give saved inputs another meaning. flags holds the line
// ends in bits 0 and 1, the letter case in bit 2 and the closing record in bits 3 to 7.
Flash Make(Bytes& in, std::uint8_t flags) {
  Flash flash;
  flash.header = Header(in.Next());
  in.Seed(in.Next(), in.Next());
  const unsigned ends = flags & 3;
  const bool lower_often = flags & 4;
  const std::size_t count = in.Next() % 24;
  // Several bases lie just under the end of an address field, such as 0xFFC0, 64 below the end of
  // S1's 16 bits, so that records meet those limits.
  std::uint64_t next = kBases[in.Next() % 8];
  std::vector<std::uint64_t> written;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t kind = in.Next();
    Line line;
    line.end = ends == 0 ? "\n" : ends == 1 ? "\r\n" : (in.Noise() & 1 ? "\n" : "\r\n");
    const bool lower = (kind & 0x80) && (lower_often || (kind & 0x40));
    // Kinds 1 to 8 and 13 to 15 give a plain S3 record, 0 an S0, 9 an S1, 10 an S2, 11 a line
    // without data and 12 a spoiled record.
    const unsigned what = kind % 16;
    if (what == 0) {
      line.text = kind & 0x10 ? "S0030000FC" : "S00600004844521B";
    } else if (what == 11) {
      const char* others[] = {"S70500000000FA", "S5030001FB", "", "junk", "S9030000FC", "s3050000100099", "S", "S7"};
      line.text = others[(kind >> 4) % 8];
    } else {
      const char type = what == 9 ? '1' : what == 10 ? '2' : what == 12 ? "1233"[kind >> 4 & 3] : '3';
      const std::uint8_t where = in.Next();
      // Follow on, leave a gap of 1 to 64, go back to an earlier record or jump to a base.
      // Starting 0 to 3 bytes after an earlier record's address is the direct way to addresses
      // written twice.
      switch (where % 4) {
        case 0: break;
        case 1: next += 1 + where / 4; break;
        case 2: if (!written.empty()) next = written[where / 4 % written.size()] + where / 64; break;
        default: next = kBases[where / 4 % 8] + where / 32 * 8; break;
      }
      const std::uint64_t limit = type == '1' ? 0xFFFF : type == '2' ? 0xFFFFFF : 0xFFFFFFFF;
      const std::size_t n = what >= 13 ? 64 : 1 + in.Next() % 64;
      std::uint64_t address = next & limit;
      // Moves the record down so that its last byte is the highest address its field can hold. S1
      // at 0xFFF0 with 32 bytes would end at 0x10010, so it starts at 0xFFE0 instead.
      if (address + n > limit + 1) address = limit + 1 - n;
      line.text = RecordText(type, address, NoiseBytes(in, n), lower);
      if (what == 12) line.text = Spoiled(line.text, in.Next(), 4 + Digits(type));
      written.push_back(address);
      next = address + n;
    }
    flash.lines.push_back(line);
  }
  // The closing record: none, matching, another sum, no hex sum, another count field.
  const unsigned closing = flags >> 5;
  if (closing >= 2) {
    const bool lower = lower_often && (flags & 0x10);
    // Taken before the line is added, since the sum covers the text in front of the closing
    // record. One more than that gives a record that is well formed but does not match.
    const std::uint16_t sum = static_cast<std::uint16_t>(SumOf(flash.Text()) + (closing == 5 ? 1 : 0));
    Line line;
    line.text = ClosingText(sum, lower);
    if (closing == 6) line.text[9] = 'G';
    if (closing == 7) line.text.replace(2, 2, "06");
    line.end = flags & 8 ? "\r\n" : "";
    flash.lines.push_back(line);
  }
  ReadAll(flash);
  return flash;
}

// ---- the changes
std::vector<PatchChange> Changes(Bytes& in, const Flash& flash) {
  // These point into flash.lines, so the lines must not move while changes are chosen. Records
  // without data are left out because the offset below is taken modulo the byte count.
  std::vector<const Line*> data;
  for (const Line& line : flash.lines) {
    if (line.type != 0 && line.placed && !line.bytes.empty()) data.push_back(&line);
  }
  std::vector<PatchChange> changes;
  const unsigned count = 1 + in.Next() % 3;
  for (unsigned c = 0; c < count; ++c) {
    const std::uint8_t kind = in.Next();
    const std::uint8_t how = in.Next();
    PatchChange change;
    if (kind % 4 == 3) {
      change.kind = PatchChange::Kind::kPart;
      change.part = kind / 4 % 16 == 15 ? 0 : 1 + kind / 4 % (flash.parts + 1);
      change.name = "--part " + std::to_string(change.part);
      // Begins with the part's present bytes, so how decides what departs from them: nothing in
      // case 0, the length in cases 1 and 2, the content in the others.
      change.bytes = change.part >= 1 && change.part <= flash.parts ? flash.data[change.part - 1] : std::string();
      std::string& bytes = change.bytes;
      switch (how % 6) {
        case 0: break;
        case 1: bytes += static_cast<char>(how); break;
        case 2: if (!bytes.empty()) bytes.pop_back(); break;
        case 3:
          for (std::size_t i = how / 8; i < bytes.size(); i += 1 + how / 8) bytes[i] = static_cast<char>(~bytes[i]);
          break;
        default: if (!bytes.empty()) bytes[how % bytes.size()] ^= static_cast<char>(1 + how / 64); break;
      }
    } else {
      change.kind = PatchChange::Kind::kAt;
      std::size_t n = 1 + in.Next() % 80;
      if (data.empty() || kind % 4 == 2) {
        // Outside the data, or just past a record.
        change.address = data.empty() || (how & 1) ? kBases[how / 2 % 8] + how / 16
                                                   : data[how / 2 % data.size()]->address + data[how / 2 % data.size()]->bytes.size();
      } else {
        const Line& line = *data[how % data.size()];
        const std::size_t offset = in.Next() % line.bytes.size();
        change.address = line.address + offset;
        // Inside the record, or across its end.
        if (kind % 4 == 0) n = 1 + n % (line.bytes.size() - offset);
      }
      // An empty change reaches no address, so the model lets it through without effect, even
      // outside the data.
      if (kind >= 0xF8) n = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const auto it = flash.image.find(change.address + i);
        // Bits 4 and 5 choose how near the change is to what is there: 0x20 copies the present
        // bytes, 0x10 copies them and then alters one, the rest is noise. Where the image has no
        // hex byte, noise fills in.
        const bool same = ((kind & 0x30) == 0x10 || (kind & 0x30) == 0x20) && it != flash.image.end() && it->second >= 0;
        change.bytes += static_cast<char>(same ? it->second : in.Noise());
      }
      if ((kind & 0x30) == 0x10 && !change.bytes.empty()) change.bytes[how % change.bytes.size()] ^= 0x5A;
      change.name = "--at " + Hex(change.address, 8, false);
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

// ---- the model of the patch
struct Model {
  bool refused = false;
  std::string why;
  std::string output;
  std::uint64_t records = 0;
  std::vector<PatchedRange> ranges;
  std::set<std::uint64_t> changed;
  bool closing_rewritten = false;
  std::uint16_t closing_sum = 0;
  std::uint64_t header_bytes = 0;
};

Model Refused(std::string why) {
  Model model;
  model.refused = true;
  model.why = std::move(why);
  return model;
}

// First come the refusals that follow from the changes and the file as it was, then a copy is
// rewritten line by line, which may still refuse at an unsound record. Comparing the image before
// and after gives the ranges.
Model Patched(const Flash& flash, const std::vector<PatchChange>& changes, const std::optional<std::string>& header) {
  std::map<unsigned, std::size_t> parts;
  for (std::size_t c = 0; c < changes.size(); ++c) {
    const PatchChange& change = changes[c];
    if (change.kind != PatchChange::Kind::kPart) continue;
    if (parts.contains(change.part)) return Refused("a part given twice");
    parts[change.part] = c;
    if (change.part < 1 || change.part > flash.parts) return Refused("no such part");
    if (!flash.data_hex[change.part - 1]) return Refused("a pair that is not hex in the part");
    if (change.bytes.size() != flash.data[change.part - 1].size()) return Refused("a part of another length");
  }
  // Who reaches each address.
  std::map<std::uint64_t, std::size_t> owner;
  const auto reach = [&](std::uint64_t address, std::size_t c) {
    // emplace keeps an earlier owner. One change may reach an address again, as a part does with
    // two overlapping records, but a second change is refused even with equal bytes.
    const auto [it, fresh] = owner.emplace(address, c);
    return fresh || it->second == c;
  };
  for (std::size_t c = 0; c < changes.size(); ++c) {
    const PatchChange& change = changes[c];
    if (change.kind != PatchChange::Kind::kAt) continue;
    for (std::size_t i = 0; i < change.bytes.size(); ++i) {
      if (!reach(change.address + i, c)) return Refused("two changes of one address");
      if (!flash.image.contains(change.address + i)) return Refused("an address no record holds");
    }
  }
  // A part change owns the addresses of its S3 records, so it clashes with an address change
  // inside them, and with another given part that holds the same address.
  for (const Line& line : flash.lines) {
    if (line.type != '3' || !line.placed || !parts.contains(line.part)) continue;
    for (std::size_t i = 0; i < line.bytes.size(); ++i) {
      if (!reach(line.address + i, parts[line.part])) return Refused("two changes of one address");
    }
  }

  Model model;
  Flash out = flash;
  if (header) {
    out.header = *header;
    for (std::size_t i = 0; i < kHeaderSize; ++i) model.header_bytes += (*header)[i] != flash.header[i];
  }
  std::map<unsigned, std::uint64_t> stream;  // each part's S3 bytes before the line
  for (Line& line : out.lines) {
    if (line.type == 0) continue;
    // Offset of the line's first byte in the part's data. S3 lines without a readable address
    // advance it too, in step with how ReadAll gathered the bytes.
    const std::uint64_t at = stream[line.part];
    if (line.type == '3') stream[line.part] += line.bytes.size();
    bool rewrite = false;
    std::vector<int> data = line.bytes;
    if (line.type == '3' && parts.contains(line.part)) {
      const std::string& bytes = changes[parts[line.part]].bytes;
      for (std::size_t i = 0; i < data.size(); ++i) {
        // A part rewrites just the records where a byte differs, so an unsound record whose bytes
        // stay the same does not stop it.
        if (data[i] != static_cast<unsigned char>(bytes[at + i])) rewrite = true;
        data[i] = static_cast<unsigned char>(bytes[at + i]);
      }
    }
    if (line.placed) {
      for (std::size_t i = 0; i < data.size(); ++i) {
        // This runs for each record that holds the address, S1 and S2 included, and not just the
        // last one, so overlapping records all get the new byte.
        const auto it = owner.find(line.address + i);
        if (it == owner.end() || changes[it->second].kind != PatchChange::Kind::kAt) continue;
        const PatchChange& change = changes[it->second];
        data[i] = static_cast<unsigned char>(change.bytes[line.address + i - change.address]);
        // Set even for an equal byte: an address change on an unsound record is refused whether or
        // not it alters anything, unlike a part.
        rewrite = true;
      }
    }
    if (!rewrite) continue;
    if (!line.sound || !line.placed) return Refused("an unsound record to rewrite");
    // Equal bytes keep the line's text as it stands, a wrong checksum included, and the record is
    // not counted.
    if (data == line.bytes) continue;
    ++model.records;
    // The count and address keep their text; their values, and so the checksum, are the same.
    const std::size_t at_data = 4 + Digits(line.type);
    // The rebuilt text has one letter case throughout, so the old first characters go back over it
    // to keep mixed case in the count and address.
    line.text = RecordText(line.type, line.address, data, line.lower).replace(0, at_data, line.text, 0, at_data);
  }
  const auto closing = flash.Closing();
  // Judged on the file before the change: a sum that was already wrong is left as it is.
  if (closing && flash.ClosingMatches()) {
    model.closing_sum = out.SumBefore(*closing);
    Line& line = out.lines[*closing];
    // Changes can cancel out: data 41 to 42 with a checksum of 55 to 54 adds 1 and takes 1 off, so
    // the sum holds and the record keeps its text.
    if (model.closing_sum != std::stoul(line.text.substr(8, 4), nullptr, 16)) {
      const bool lower = std::any_of(line.text.begin(), line.text.end(), [](char c) { return c >= 'a' && c <= 'f'; });
      line.text = ClosingText(model.closing_sum, lower);
      model.closing_rewritten = true;
    }
  }
  ReadAll(out);
  model.output = out.Text();
  for (const auto& [address, before] : flash.image) {
    const int after = out.image.at(address);
    if (after == before) continue;
    model.changed.insert(address);
    // The map runs in rising order, so a step of more than 1 starts a new range. A byte changed in
    // one record but covered by an unchanged later one gives no range. No -1 gets here, as a
    // record holding one is not rewritten.
    if (model.ranges.empty() || model.ranges.back().last() + 1 != address) model.ranges.push_back({address, {}, {}});
    model.ranges.back().before += static_cast<char>(before);
    model.ranges.back().after += static_cast<char>(after);
  }
  return model;
}

std::string Shown(const std::vector<PatchedRange>& ranges) {
  std::string text;
  for (const PatchedRange& range : ranges) {
    text += Hex(range.first, 8, false) + "+" + std::to_string(range.after.size()) + " ";
  }
  return text;
}

class Recorder : public DiffSink {
 public:
  void Header(const HeaderDiff&) override {}
  void Part(const PartDiff& part) override {
    ranges_.insert(ranges_.end(), part.ranges.begin(), part.ranges.end());
  }
  std::vector<DiffRange> ranges_;
};

// diff between the file and the patched one: the changed addresses, no others.
void CheckDiff(const std::string& path, const std::string& out, const Model& model) {
  Recorder recorder;
  DiffOptions options;
  // The ranges are added up below, so none may be held back. The made file has at most 23 data
  // records of about 64 bytes, far below this.
  options.listed_ranges = std::size_t{1} << 20;
  const DiffSummary summary = DiffFlashFiles(path, out, recorder, nullptr, options);
  FUZZ_CHECK(summary.header_differing_bytes == model.header_bytes, "diff: header bytes");
  FUZZ_CHECK(summary.differing_bytes == model.changed.size(),
             "diff: " + std::to_string(summary.differing_bytes) + " bytes, the model " +
                 std::to_string(model.changed.size()) + ": " + Shown(model.ranges));
  FUZZ_CHECK(summary.added_bytes == 0 && summary.removed_bytes == 0, "diff: bytes added or removed");
  std::uint64_t listed = 0;
  for (const DiffRange& range : recorder.ranges_) {
    const std::string where = "diff range " + Hex(range.first, 8, false) + "-" + Hex(range.last, 8, false);
    FUZZ_CHECK(range.kind == DiffRange::Kind::kDiffer, where);
    FUZZ_CHECK(model.changed.contains(range.first) && model.changed.contains(range.last), where);
    // A range may span equal bytes as long as its ends differ: with changes at 10 and 12, a range
    // 10-12 is right if it reports 2 differing bytes.
    const auto inside = std::distance(model.changed.lower_bound(range.first), model.changed.upper_bound(range.last));
    FUZZ_CHECK(range.differing_bytes == static_cast<std::uint64_t>(inside), where);
    listed += range.differing_bytes;
  }
  FUZZ_CHECK(listed == model.changed.size(), "diff: ranges overlap or miss bytes");
}

}  // namespace

void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  if (size < 4) return;
  Bytes in(data, size);
  const std::uint8_t flags = in.Next();
  const std::uint8_t run = in.Next();
  const Flash flash = Make(in, flags);
  const std::vector<PatchChange> changes = Changes(in, flash);
  std::optional<std::string> header;
  if (run & 0x80) {
    header = run & 0x40 ? Header(in.Next()) : flash.header;
    (*header)[in.Next() * 37 % kHeaderSize] ^= 0x21;
  }
  // Last, so inputs written before it read as they did: which changes come from files, and
  // how many ranges the result keeps.
  const std::uint8_t given = in.Next();
  const std::size_t listed = (given >> 5) == 0 ? 8 : (given >> 5) - 1;
  const Model model = Patched(flash, changes, header);
  // A failing input made readable: the record text and the changes.
  if (const char* show = std::getenv("PATCH_FUZZ_SHOW")) {
    WriteFile(show, flash.Text());
    for (const Line& line : flash.lines) {
      std::fprintf(stderr, "%s%s\n", line.text.c_str(), line.end == "\n" ? "" : line.end.empty() ? " (no line end)" : " (CR LF)");
    }
    for (const PatchChange& change : changes) {
      std::string bytes;
      for (char c : change.bytes) bytes += Hex(static_cast<unsigned char>(c), 2, false);
      std::fprintf(stderr, "%s: %s%s\n", change.name.c_str(), bytes.c_str(),
                   given >> (&change - changes.data()) & 1 ? " (from a file)" : "");
    }
    std::fprintf(stderr, "header %s, model: %s\n", header ? "given" : "kept", model.refused ? model.why.c_str() : "patched");
  }

  const std::string path = dir + "/in.shx";
  const std::string out = dir + "/out.shx";
  const std::string text = flash.Text();
  WriteFile(path, text);
  std::vector<PatchChange> patched = changes;
  std::size_t files = 0;
  for (std::size_t i = 0; i < patched.size() && i < 3; ++i) {
    if ((given >> i & 1) == 0) continue;
    patched[i].file = dir + "/change" + std::to_string(i) + ".bin";
    WriteFile(patched[i].file, patched[i].bytes);
    patched[i].bytes.clear();
    ++files;
  }
  PatchedRanges ranges;
  PatchOptions options;
  options.sink = &ranges;
  options.listed_ranges = listed;
  options.output_path = out;
  options.header = header;
  options.buffer_size = (run & 0x3F) == 0x3F ? std::size_t{1} << 20 : 64 + (run & 0x3F) * std::size_t{7};
  const std::string detail = model.why + " | " + Shown(model.ranges);

  const int fds = OpenFdCount();
  for (const bool dry : {true, false}) {
    options.dry_run = dry;
    int last_percent = -1;
    const ProgressSink progress = [&](int percent) {
      FUZZ_CHECK(percent >= last_percent && percent <= 100, std::to_string(percent));
      last_percent = percent;
    };
    std::optional<PatchResult> result;
    std::optional<FileError> error;
    try {
      ranges.ranges.clear();
      result = PatchFlashFile(path, patched, progress, options);
    } catch (const FileError& failure) {
      error = failure;
    }
    FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");
    bool exists = false;
    const std::string written = ReadFile(out, &exists);
    FUZZ_CHECK(ReadFile(path) == text, "the input changed");
    if (model.refused) {
      FUZZ_CHECK(error.has_value(), "not refused: " + model.why);
      FUZZ_CHECK(error->path() == path, error->path());
      FUZZ_CHECK(!exists && FolderNames(dir).size() == 1 + files, "a refused patch wrote something");
      continue;
    }
    FUZZ_CHECK(!error.has_value(), std::string(error ? error->what() : "") + " | " + detail);
    FUZZ_CHECK(result->written == !dry && exists == !dry, "written");
    FUZZ_CHECK(FolderNames(dir).size() == (dry ? 1u : 2u) + files, "files left in the folder");
    FUZZ_CHECK(result->records == model.records,
               std::to_string(result->records) + " records, the model " + std::to_string(model.records));
    FUZZ_CHECK(ranges.ranges == model.ranges, Shown(ranges.ranges) + "| the model " + detail);
    FUZZ_CHECK(result->range_count == model.ranges.size() && result->bytes == model.changed.size(),
               std::to_string(result->range_count) + " ranges of " + std::to_string(result->bytes) + " bytes");
    std::vector<AddressRange> first;
    for (std::size_t i = 0; i < model.ranges.size() && i < listed; ++i) {
      first.push_back(AddressRange::FirstLast(model.ranges[i].first, model.ranges[i].last()));
    }
    FUZZ_CHECK(result->ranges == first, "the ranges listed in the result");
    FUZZ_CHECK(result->header_bytes == model.header_bytes, "header bytes");
    FUZZ_CHECK(result->closing_rewritten == model.closing_rewritten, "closing record rewritten");
    if (model.closing_rewritten) FUZZ_CHECK(result->closing_sum == model.closing_sum, "closing sum");
    if (dry) continue;
    FUZZ_CHECK(result->output_path == out, result->output_path);
    if (written != model.output) {
      std::size_t at = 0;
      while (at < written.size() && at < model.output.size() && written[at] == model.output[at]) ++at;
      const auto around = [&](const std::string& s) {
        return at - kHeaderSize < s.size() ? s.substr(at > 40 ? at - 40 : 0, 80) : std::string();
      };
      Fail("output differs from the model", "at " + std::to_string(at) + ": '" + around(written) + "' the model '" +
                                                around(model.output) + "'");
    }
  }

  if (model.refused) return;
  const bool hex_pairs = std::all_of(flash.lines.begin(), flash.lines.end(),
                                     [](const Line& line) { return line.hex_pairs(); });
  if (hex_pairs) CheckDiff(path, out, model);
  const VerifyResult before = VerifyFlashFile(path, nullptr);
  const VerifyResult after = VerifyFlashFile(out, nullptr);
  FUZZ_CHECK(after.problem_count <= before.problem_count,
             std::to_string(before.problem_count) + " problems before, " + std::to_string(after.problem_count) + " after");
}

}  // namespace vexmora::fuzz
