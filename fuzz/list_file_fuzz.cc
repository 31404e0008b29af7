// ReadListFile on arbitrary text, and the line reader under it with small
// buffers, both checked against a plain second reading of the line rules.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/format/list_file.h"
#include "conversion/io/file_io.h"
#include "conversion/io/line_reader.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

// Order counts, and nullopt matches only nullopt, so a rejected list is not taken for an empty
// one.
bool Same(const std::optional<std::vector<TFiles>>& a, const std::optional<std::vector<TFiles>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const TFiles &x = (*a)[i], &y = (*b)[i];
    if (x.Number != y.Number || x.Address != y.Address || x.EntryAddress != y.EntryAddress) return false;
  }
  return true;
}

}  // namespace

void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = dir + "/parts.lst";
  WriteFile(path, text);
  const int fds = OpenFdCount();

  const auto entries = ReadListFile(path);
  FUZZ_CHECK(Same(entries, ListByHand(text)), "entries differ");

  // Buffers of 64 bytes and up make lines cross block ends and come in pieces.
  const auto want = LinesOf(text);
  const std::size_t buffer = 64 + (size > 0 ? data[0] % 64 : 0);
  {
    InputFile file(path);
    LineReader reader(file, buffer);
    std::string storage;
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine(storage));
    FUZZ_CHECK(lines == want, "ReadLine differs");
  }
  {
    InputFile file(path);
    LineReader reader(file, buffer);
    std::vector<std::string> lines;
    LinePiece piece;
    bool open = false;
    while (reader.Next(piece)) {
      FUZZ_CHECK(piece.starts_line == !open, "piece starts a line twice or not at all");
      FUZZ_CHECK(piece.text.size() <= buffer, "piece longer than the buffer");
      if (piece.starts_line) lines.emplace_back();
      lines.back().append(piece.text);
      open = !piece.ends_line;
    }
    FUZZ_CHECK(!open, "the last line never ended");
    FUZZ_CHECK(lines == want, "pieces differ");
  }
  FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");
}

}  // namespace vexmora::fuzz
