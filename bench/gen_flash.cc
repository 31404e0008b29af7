// gen_flash: writes a flash file of about a given size for the benchmark, in the
// layout the assemble job writes: an 8,172-byte header, record groups of 64-byte
// S3 records with CR LF, group end records between groups, a closing checksum
// record. Groups are contiguous from address 0, so a peer that writes one image
// from the whole text gives exactly the bytes of our parts one after another.
// --changes N writes the same file with N data bytes far apart changed, its records and
// closing sum sound: a patched build to diff against.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 8172;
constexpr std::size_t kRecordData = 64;
// Text per 64 data bytes: S3 count addr(8) data(128) checksum CR LF.
constexpr std::size_t kRecordText = 144;
constexpr char kDigits[] = "0123456789ABCDEF";

struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Firmware-like bytes: code-ish noise, erased runs, zero padding, strings, tables.
void FillMixed(std::vector<std::uint8_t>& data, Random& random) {
  static const char kText[] = "Vexmora bench firmware build 1.2.3 (c) nobody; error %d at %08x\n";
  std::size_t i = 0;
  while (i < data.size()) {
    const std::uint64_t r = random.Next();
    std::size_t run = 256 + (r >> 8) % 8192;
    if (run > data.size() - i) run = data.size() - i;
    switch (r % 8) {
      case 0:
        std::memset(&data[i], 0xFF, run);
        break;
      case 1:
        std::memset(&data[i], 0x00, run);
        break;
      case 2:
        for (std::size_t k = 0; k < run; ++k) data[i + k] = static_cast<std::uint8_t>(kText[k % (sizeof kText - 1)]);
        break;
      case 3:
        for (std::size_t k = 0; k < run; ++k) data[i + k] = static_cast<std::uint8_t>(k * 7 + (k >> 8));
        break;
      default:
        for (std::size_t k = 0; k < run; k += 8) {
          const std::uint64_t v = random.Next();
          std::memcpy(&data[i + k], &v, run - k < 8 ? run - k : 8);
        }
    }
    i += run;
  }
}

class Output {
 public:
  explicit Output(const char* path) : file_(std::fopen(path, "wb")), path_(path) {
    if (!file_) Fail("cannot create");
  }
  void Put(const void* data, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) sum_ += static_cast<const std::uint8_t*>(data)[k];
    if (std::fwrite(data, 1, size, file_) != size) Fail("cannot write");
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  std::uint32_t sum() const { return sum_; }
  void Close() {
    if (std::fclose(file_) != 0) Fail("cannot write");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "gen_flash: %s: %s\n", path_, what);
    std::exit(1);
  }
  std::FILE* file_;
  const char* path_;
  std::uint32_t sum_ = 0;
};

void PutHex(std::string& out, std::uint8_t b) {
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

// S3 count addr data checksum CR LF
std::string DataRecord(std::uint32_t address, const std::uint8_t* data, std::size_t size) {
  std::string line = "S3";
  const auto count = static_cast<std::uint8_t>(size + 5);
  unsigned sum = count;
  PutHex(line, count);
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto b = static_cast<std::uint8_t>(address >> shift);
    PutHex(line, b);
    sum += b;
  }
  for (std::size_t k = 0; k < size; ++k) {
    PutHex(line, data[k]);
    sum += data[k];
  }
  PutHex(line, static_cast<std::uint8_t>(~sum));
  return line + "\r\n";
}

}  // namespace

constexpr const char* kUsage =
    "usage: gen_flash OUT SIZE [GROUPS] [SEED] [--changes N]\n"
    "  writes a flash file of about SIZE bytes (suffix k, M or G allowed)\n";

int main(int argc, char** argv) {
  // Asked for, the usage is the answer; given a wrong command line, the reason it failed.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::size_t changes = 0;
  if (argc >= 3 && std::strcmp(argv[argc - 2], "--changes") == 0) {
    changes = std::strtoull(argv[argc - 1], nullptr, 10);
    argc -= 2;
  }
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  char* end = nullptr;
  double size = std::strtod(argv[2], &end);
  if (*end == 'k') size *= 1e3;
  if (*end == 'M') size *= 1e6;
  if (*end == 'G') size *= 1e9;
  const int groups = argc > 3 ? std::atoi(argv[3]) : 4;
  Random random{argc > 4 ? std::strtoull(argv[4], nullptr, 10) | 1 : 0x9E3779B97F4A7C15ull};
  if (groups < 1 || size < kHeaderSize) {
    std::fprintf(stderr, "gen_flash: SIZE must exceed the header and GROUPS be at least 1\n");
    return 2;
  }

  // Data bytes that give about `size` bytes of file; a short last record is kept.
  const auto records = static_cast<std::size_t>((size - kHeaderSize) / kRecordText);
  const std::size_t total = records * kRecordData + (records > 0 ? 37 : 0);
  std::vector<std::uint8_t> data(total);
  FillMixed(data, random);

  Output out(argv[1]);
  std::vector<std::uint8_t> header(kHeaderSize);
  FillMixed(header, random);
  // Spread evenly, each off the grid by less than half a step, so none lies near another.
  const std::size_t step = changes > 0 ? total / changes : 0;
  for (std::size_t k = 0; k < changes && step > 0; ++k) {
    data[k * step + (step > 1 ? k * 7919 % (step / 2) : 0)] ^= 0x5A;
  }
  out.Put(header.data(), header.size());

  // Groups of uneven sizes, every one but the last a whole number of records.
  std::size_t start = 0;
  for (int g = 0; g < groups; ++g) {
    std::size_t length = total - start;
    if (g + 1 < groups) {
      const std::size_t share = (total / kRecordData) * (g % 2 ? 3 : 1) / (2 * groups);
      length = std::min(length, share * kRecordData);
    }
    if (g > 0) out.Put("S70500000000FA\r\n");
    out.Put("S00600004844521B\r\n");
    for (std::size_t k = 0; k < length; k += kRecordData) {
      const std::size_t n = length - k < kRecordData ? length - k : kRecordData;
      out.Put(DataRecord(static_cast<std::uint32_t>(start + k), &data[start + k], n));
    }
    start += length;
  }
  // S7 05 4353 sum(4) checksum, no line end
  const auto sum16 = static_cast<std::uint16_t>(out.sum());
  std::string closing = "S7";
  const std::uint8_t fields[] = {0x05, 0x43, 0x53, static_cast<std::uint8_t>(sum16 >> 8),
                                 static_cast<std::uint8_t>(sum16)};
  unsigned byte_sum = 0;
  for (std::uint8_t b : fields) {
    PutHex(closing, b);
    byte_sum += b;
  }
  PutHex(closing, static_cast<std::uint8_t>(~byte_sum));
  out.Put(closing);
  out.Close();
  return 0;
}
