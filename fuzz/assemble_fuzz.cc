// The assemble job on a list and parts generated from the input, checked against
// records formed by hand, against M8 (a failure leaves the earlier output alone)
// and, for a full-size header, against a split of what it wrote.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "conversion/io/file_io.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

// Generates a header, up to four part files and a list in `dir`, runs the assemble job on them,
// and compares the outcome with one computed independently from the same files. AssembleByHand
// predicts the output bytes, the failure message and the address wraps; TestOneInput holds these
// against the file on disk, the callbacks and the returned result. A refused list or a predicted
// failure ends the run after the earlier output has been checked. Only a successful run goes on to
// the progress checks and, with a full-size header, to the split back.
constexpr int kParts = 4;

// `format` must take exactly one unsigned int. The buffer holds 15 characters and the longest
// format used here gives eight.
std::string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct Outcome {
  std::optional<std::string> error;
  std::string flash;
  std::vector<AddressWrap> wraps;  // parts whose records run past FFFFFFFF
  std::vector<std::string> split_lines;  // the list a split of `flash` gives back
  std::uint64_t total = 0, data = 0;
};

// The order of the checks decides which message wins when several things are wrong: all numbers
// first, then the header, then the parts in list order, and the addresses only while the records
// are formed.
Outcome AssembleByHand(const std::vector<TFiles>& entries, const std::string& dir) {
  Outcome o;
  for (const auto& e : entries) {
    // An empty number fails too. Leading zeros pass and stay in the file name, so 01 stands for
    // p01.bin and not p1.bin.
    bool digits = !e.Number.empty();
    for (char c : e.Number) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      o.error = Shown("'" + e.Number + "' is not a valid integer value");
      return o;
    }
  }
  bool exists = false;
  o.flash = ReadFile(dir + "/p0.bin", &exists);
  if (!exists) o.error = "File not found";
  o.total = o.flash.size();
  for (const auto& e : entries) {
    if (o.error) return o;
    const std::string name = "p" + e.Number + ".bin";
    // A part listed twice is counted twice, and the header is counted as well. This total is what
    // the final percentage is taken of.
    o.total += ReadFile(dir + "/" + name, &exists).size();
    // The length is tested before existence, since a name this long would otherwise be reported as
    // not found. With "p" and ".bin" around it, a number of 250 digits still fits and one of 251
    // does not.
    if (name.size() > 255) o.error = "Invalid filename";
    else if (!exists) o.error = "File not found";
  }
  if (o.error) return o;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TFiles& e = entries[i];
    // The group end record stands between parts only; after the last part the checksum record
    // follows directly.
    if (i > 0) o.flash += "S70500000000FA\r\n";
    const std::string part = ReadFile(dir + "/p" + e.Number + ".bin");
    std::uint32_t address = 0;
    // An empty part without an address is accepted, as no record needs one. An empty part with a
    // malformed address still fails.
    if (!(e.Address.empty() && part.empty())) {
      // Leading zeros do not count towards the limit of eight digits: 00001234ABCD has 12
      // characters but passes with eight significant ones. A field of zeros alone gives address 0.
      std::size_t first = e.Address.find_first_not_of('0');
      if (first == std::string::npos) first = e.Address.size();
      bool ok = !e.Address.empty() && e.Address.size() - first <= 8;
      for (std::size_t k = first; ok && k < e.Address.size(); ++k) {
        ok = HexDigit(e.Address[k]) >= 0;
        address = address * 16 + static_cast<unsigned>(HexDigit(e.Address[k]));
      }
      if (!ok) {
        o.error = Shown("'$" + e.Address + "' is not a valid integer value");
        return o;
      }
    }
    // The sum is formed in 64 bits. 64 bytes at FFFFFFC0 end exactly at 100000000 and are no wrap;
    // 65 bytes are.
    if (address + part.size() > (std::uint64_t{1} << 32)) {
      o.wraps.push_back({e.Number, address, part.size()});
    }
    o.flash += "S00600004844521B\r\n";
    o.split_lines.push_back("File: " + std::to_string(i + 1));
    // An empty part leaves no S3 record behind, so a split has no address to give back for it.
    if (!part.empty()) o.split_lines.push_back("Addr: " + Hex("%08X", address));
    // `address` has 32 bits, so in a part that runs past FFFFFFFF it goes on from 0.
    for (std::size_t at = 0; at < part.size(); at += 64, address += 64) {
      const std::string bytes = part.substr(at, 64);
      // The count covers four address bytes, the data and the checksum: 64 data bytes give 69,
      // written as 45. The same variable then goes on as the checksum's sum, so the record must
      // take its count before anything is added.
      unsigned sum = static_cast<unsigned>(bytes.size() + 5);
      std::string record = "S3" + Hex("%02X", sum) + Hex("%08X", address);
      for (int shift = 24; shift >= 0; shift -= 8) sum += (address >> shift) & 0xFF;
      for (unsigned char b : bytes) {
        record += Hex("%02X", b);
        sum += b;
      }
      o.flash += record + Hex("%02X", ~sum & 0xFF) + "\r\n";
      o.data += bytes.size();
    }
  }
  // Without parts the output is the header and the checksum record, which a split still lists as
  // one file without an address.
  if (entries.empty()) o.split_lines.push_back("File: 1");
  // The sum runs over everything so far, header and line ends included, so it has to be taken
  // before the closing record is appended.
  unsigned sum16 = 0;
  for (unsigned char c : o.flash) sum16 += c;
  sum16 &= 0xFFFF;
  // For a sum of 1234 the bytes 05, 43, 53, 12 and 34 add up to E1, whose complement is 1E:
  // S705435312341E. No line end follows it.
  const unsigned check = ~(0x05 + 0x43 + 0x53 + (sum16 >> 8) + (sum16 & 0xFF)) & 0xFF;
  o.flash += "S7054353" + Hex("%04X", sum16) + Hex("%02X", check);
  return o;
}

std::string FullHeader(std::uint8_t seed) {
  std::string header(kHeaderSize, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>(i * 13 + seed);
  return header;
}

// Case 4 can give up to 12 characters that are still a valid address, because the extra ones are
// leading zeros. The default case mostly gives text that has to be refused.
std::string AddressText(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return "";
    case 1:
    case 2: return Hex("%08X", in.ConsumeIntegral<std::uint32_t>());
    case 3: return Hex("%x", in.ConsumeIntegral<std::uint32_t>());
    case 4: return "0000" + Hex("%X", in.ConsumeIntegral<std::uint32_t>());
    default: return in.ConsumeRandomLengthString(10);
  }
}

// Seven choices in ten name one of the generated parts, often the same one twice. "0" names the
// header file as a part, and a number such as 05 names a file that is not written here.
std::string NumberText(FuzzedDataProvider& in) {
  const int choice = in.ConsumeIntegralInRange(0, 9);
  if (choice < 7) return std::to_string(choice % kParts + 1);
  if (choice == 7) return "0";
  if (choice == 8) return "0" + std::to_string(in.ConsumeIntegralInRange(1, 9));
  return in.ConsumeRandomLengthString(6);
}

}  // namespace

void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  FuzzedDataProvider in(data, size);

  const bool full_header = in.ConsumeBool();
  if (in.ConsumeIntegralInRange(0, 15) != 0) {
    WriteFile(dir + "/p0.bin", full_header ? FullHeader(in.ConsumeIntegral<std::uint8_t>())
                                           : in.ConsumeRandomLengthString(32));
  }
  const bool earlier = in.ConsumeBool();
  if (earlier) WriteFile(dir + "/p.shx", "earlier flash file");
  for (int k = 1; k <= kParts; ++k) {
    // One part in eight is left out to reach the missing file failure. 160 bytes make at most
    // three records, of 64, 64 and 32 bytes.
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
      WriteFile(dir + "/p" + std::to_string(k) + ".bin", in.ConsumeRandomLengthString(160));
    }
  }
  std::string list = "This file is created by Vexmora\r\n";
  if (in.ConsumeIntegralInRange(0, 4) == 0) {
    // This takes all the input that is left, so every other draw has to come before it.
    list = in.ConsumeRemainingBytesAsString();
  } else {
    const char* const ends[] = {"\r\n", "\n", "\r"};
    const int count = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
      const char* end = ends[in.ConsumeIntegralInRange(0, 2)];
      list += "File: " + NumberText(in) + end;
      const std::string address = AddressText(in);
      if (!address.empty() || in.ConsumeBool()) list += "Addr: " + address + end;
    }
  }
  WriteFile(dir + "/p.lst", list);
  // Counted after the last input is written, so that any growth comes from the job itself.
  const auto files_before = FolderNames(dir).size();

  // Both callbacks append to this one list, which keeps the order between percentages and
  // messages.
  std::vector<std::string> events;
  std::optional<std::string> error;
  AssembleResult result;
  const int fds = OpenFdCount();
  try {
    result = CreateShxFile(dir + "/p.lst", [&](int p) { events.push_back(std::to_string(p)); },
                           [&](const std::string& m) { events.push_back(m); });
  } catch (const FileError& failure) {
    error = failure.what();
  }
  const bool written = result.written;
  FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");

  const auto entries = ListByHand(list);
  bool exists = false;
  const std::string flash = ReadFile(dir + "/p.shx", &exists);
  const std::size_t files_after = FolderNames(dir).size();
  if (!entries) {
    FUZZ_CHECK(!error && !written, error.value_or("written"));
    FUZZ_CHECK(events == std::vector<std::string>{"Wrong file!"}, "no Wrong file!");
  }
  const Outcome o = entries ? AssembleByHand(*entries, dir) : Outcome{};
  // For a refused list `o` is empty, so the same comparison demands that no failure was thrown
  // either.
  if (!entries || o.error) {
    FUZZ_CHECK(error == o.error, error.value_or("no failure") + " / " + o.error.value_or("none"));
    FUZZ_CHECK(exists == earlier && (!earlier || flash == "earlier flash file"), "earlier output harmed");
    FUZZ_CHECK(files_after == files_before, "a temporary file is left");
    return;
  }
  FUZZ_CHECK(!error && written, error.value_or("not written"));
  FUZZ_CHECK(exists && flash == o.flash, flash);
  FUZZ_CHECK(result.wraps == o.wraps, std::to_string(result.wraps.size()) + " parts past FFFFFFFF");
  // An earlier p.shx is replaced and adds no name to the folder; otherwise exactly one appears.
  FUZZ_CHECK(files_after == files_before + (earlier ? 0 : 1), "stray files");
  FUZZ_CHECK(events.size() >= 2 && events[events.size() - 2] == "Completed!" && events.back() == "0",
             "no Completed! then 0");
  // The last two events are the message and the closing "0", so the loop stops before them; the
  // rest are percentages that must rise strictly.
  for (std::size_t i = 1; i + 2 < events.size(); ++i) {
    FUZZ_CHECK(std::stoi(events[i]) > std::stoi(events[i - 1]), "progress repeats or goes back");
  }
  if (o.data > 0) {
    // The header counts in the total but not in the data: 96 part bytes behind a 32-byte header
    // end at 75. Halves round to even, so 12.5 gives 12.
    const int last = static_cast<int>(std::nearbyint(static_cast<double>(o.data) / o.total * 100.0));
    FUZZ_CHECK(events[events.size() - 3] == std::to_string(last), events[events.size() - 3]);
  } else {
    FUZZ_CHECK(events.size() == 2, "progress without data bytes");
  }

  if (full_header) {
    SplitOptions options;
    // The split gets its own folder, since its p1.bin and the rest would otherwise overwrite the
    // inputs that are compared below.
    options.output_folder = dir + "/back";
    const SplitResult back = ExtractBinFiles(dir + "/p.shx", nullptr, nullptr, options);
    // The split says of the parts written what the assemble said of them, by their numbers in the list.
    PartOverlaps split_said = back.summary.overlaps;
    for (PartOverlap& pair : split_said.pairs) {
      // The split numbers its parts by position from 1, while the assemble names them by the
      // list's numbers. With a list of 3, 1 the split's part 1 becomes "3".
      pair.earlier = (*entries)[std::stoul(pair.earlier) - 1].Number;
      pair.later = (*entries)[std::stoul(pair.later) - 1].Number;
    }
    FUZZ_CHECK(split_said == result.overlaps, std::to_string(result.overlaps.pairs.size()) + " pairs overlap");
    std::string want = "This file is created by Vexmora\r\n";
    for (const auto& line : o.split_lines) want += line + "\r\n";
    FUZZ_CHECK(ReadFile(dir + "/back/p.lst") == want, "split lists other parts");
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const std::string part = ReadFile(dir + "/p" + (*entries)[i].Number + ".bin");
      FUZZ_CHECK(ReadFile(dir + "/back/p" + std::to_string(i + 1) + ".bin") == part, "part differs");
    }
  }
}

}  // namespace vexmora::fuzz
