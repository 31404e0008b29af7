// The split job on arbitrary record text, checked against a plain second reading
// of the line rules, the parts, the list and the write points.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/file_io.h"
#include "conversion/split.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

constexpr std::size_t kPending = 10231;  // decoded bytes the job holds between write points

struct Expected {
  std::vector<std::string> parts{""};  // part 1 first
  std::vector<std::string> list_lines{"File: 1"};
  std::optional<std::string> error;
  std::uint64_t consumed = 0;
};

Expected SplitByHand(std::string_view text) {
  Expected e;
  std::size_t committed = 0;  // bytes of the current part at its last write point
  unsigned since_write = 0;
  bool seen_record = false, new_part = true;
  for (const std::string& line : LinesOf(text)) {
    e.consumed += line.size();
    const bool group_start = line.size() >= 2 && line[0] == 'S' && line[1] == '0';
    const bool data = line.size() >= 2 && line[0] == 'S' && line[1] == '3';
    if (group_start) {
      if (seen_record) {
        e.parts.emplace_back();
        committed = 0;
        since_write = 0;
        new_part = true;
        e.list_lines.push_back("File: " + std::to_string(e.parts.size()));
      }
      seen_record = true;
    } else if (data) {
      seen_record = true;
      ++since_write;
      if (new_part) {
        new_part = false;
        e.list_lines.push_back("Addr: " + (line.size() > 4 ? line.substr(4, 8) : std::string()));
      }
      std::string& part = e.parts.back();
      // A pair is data only when a character follows it: the checksum stays out.
      for (std::size_t p = 12; p + 2 < line.size(); p += 2) {
        if (part.size() - committed == kPending) committed = part.size();
        const int hi = HexDigit(line[p]), lo = HexDigit(line[p + 1]);
        if (hi < 0 || lo < 0) {
          e.error = Shown("'$" + line.substr(p, 2) + "' is not a valid integer value");
          part.resize(committed);
          return e;
        }
        part += static_cast<char>(hi * 16 + lo);
      }
    }
    if (since_write == 16) {
      committed = e.parts.back().size();
      since_write = 0;
    }
  }
  return e;
}

std::string Header(std::uint8_t variant) {
  std::string header(kHeaderSize, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>(i * 7 + variant);
  // Line ends and 0x1A in the header must change nothing.
  if (variant & 1) header.replace(kHeaderSize - 2, 2, "\r\n");
  if (variant & 2) header[100] = 0x1A;
  return header;
}

}  // namespace
}  // namespace vexmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexmora;
  using namespace vexmora::fuzz;
  if (size == 0) return 0;
  const std::string& dir = ScratchFolder();
  EmptyFolder(dir);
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
  const int fds = OpenFdCount();
  try {
    ExtractBinFiles(dir + "/fw.shx", [&](int p) { progress.push_back(p); },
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
    return 0;
  }

  const Expected e = SplitByHand(std::string_view(flash).substr(kHeaderSize));
  FUZZ_CHECK(error == e.error, error.value_or("no failure") + " / " + e.error.value_or("no failure"));
  FUZZ_CHECK(completed == !e.error, "Completed! after a failure or missing");
  FUZZ_CHECK(ReadFile(out + "/fw0.bin") == flash.substr(0, kHeaderSize), "part 0");
  for (std::size_t k = 0; k < e.parts.size(); ++k) {
    const std::string name = out + "/fw" + std::to_string(k + 1) + ".bin";
    bool exists = false;
    const std::string got = ReadFile(name, &exists);
    FUZZ_CHECK(exists && got == e.parts[k], name);
  }
  bool list_exists = false;
  const std::string list = ReadFile(out + "/fw.lst", &list_exists);
  if (e.error) {
    FUZZ_CHECK(!list_exists, "a list is left after a failed split");
  } else {
    std::string want = "This file is created by Vexmora\r\n";
    for (const auto& line : e.list_lines) want += line + "\r\n";
    FUZZ_CHECK(list == want, list);
  }
  // Part files, part 0 and the list: nothing else, no temporary file.
  FUZZ_CHECK(FolderNames(out).size() == e.parts.size() + 1 + (e.error ? 0 : 1), "stray files");

  FUZZ_CHECK(!progress.empty() && progress.front() == 0, "first progress is not 0");
  if (!e.error) {
    FUZZ_CHECK(progress.back() == 0 && progress.size() >= 2, "no final 0");
    const std::uint64_t text_size = flash.size() - kHeaderSize;
    const int last = text_size == 0 ? 0
                                    : static_cast<int>(std::nearbyint(
                                          static_cast<double>(e.consumed) / text_size * 100.0));
    FUZZ_CHECK(progress[progress.size() - 2] == last, std::to_string(progress[progress.size() - 2]));
  }
  for (std::size_t i = 1; i + (e.error ? 0 : 1) < progress.size(); ++i) {
    FUZZ_CHECK(progress[i] > progress[i - 1], "progress repeats or goes back");
  }
  return 0;
}
