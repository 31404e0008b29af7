#include "conversion/format/list_file.h"

#include <algorithm>

#include "conversion/base/wording.h"
#include "conversion/format/part_names.h"
#include "conversion/io/file_io.h"
#include "conversion/io/line_reader.h"
#include "conversion/version.h"

namespace vexmora {

void WriteListLines(BufferedWriter& out, const std::vector<std::string>& lines) {
  out.Append(kCreatorLine);
  out.Append("\r\n", 2);
  for (const auto& line : lines) {
    out.Append(line);
    out.Append("\r\n", 2);
  }
}

void WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
  TempFile file(path);
  WriteListLines(file.writer(), lines);
  file.Commit();
}

namespace {

// Reads the first line piece by piece for the program title. Of the text before a piece
// only its end is kept, as much as a title begun there and ended in the piece needs.
bool FirstLineHasTitle(LineReader& reader) {
  // A title split between pieces has at most all but one of its characters on either side of the
  // cut, so this many from each side are enough to find it.
  const std::size_t keep = kProgramTitle.size() - 1;
  std::string carried;
  bool found = false;
  LinePiece piece;
  while (reader.Next(piece)) {
    if (!found) {
      const std::string_view text = piece.text;
      carried.append(text.substr(0, keep));
      found = carried.find(kProgramTitle) != std::string::npos ||
              text.find(kProgramTitle) != std::string_view::npos;
      if (text.size() >= keep) {
        carried.assign(text.substr(text.size() - keep));
      } else if (carried.size() > keep) {
        carried.erase(0, carried.size() - keep);
      }
    }
    if (piece.ends_line) break;
  }
  return found;
}

// The next line, or as much of it as is needed to know it is longer than `limit`.
struct BoundedLine {
  std::string_view text;
  bool too_long = false;
};

BoundedLine ReadBoundedLine(LineReader& reader, std::string& storage, std::size_t limit) {
  LinePiece piece;
  if (!reader.Next(piece)) return {};
  // This is a view of the reader's piece, to be used before the next read; a line that is split or
  // too long is gathered in `storage` instead.
  if (piece.ends_line && piece.text.size() <= limit) return {piece.text};
  // One character past the limit is enough to prove the line too long. The loop below drops the
  // rest but still reads to the line's end, where the next call has to start.
  storage.assign(piece.text.substr(0, limit + 1));
  while (!piece.ends_line && reader.Next(piece)) {
    if (storage.size() <= limit) storage.append(piece.text.substr(0, limit + 1 - storage.size()));
  }
  return {storage, storage.size() > limit};
}

}  // namespace

std::string LongPartLineMessage(std::uint64_t line) {
  return "line " + std::to_string(line) + " is longer than a part line can be (" +
         Grouped(kMaxPartLine) + " characters)";
}

ListReading ReadList(const std::string& path) {
  InputFile file(path);
  LineReader reader(file, 64 * 1024);
  if (reader.AtEnd() || !FirstLineHasTitle(reader)) return {};

  std::vector<TFiles> entries;
  std::string storage;
  for (std::uint64_t number = 2; !reader.AtEnd(); ++number) {
    const BoundedLine line = ReadBoundedLine(reader, storage, kMaxPartLine);
    const bool part_line = line.text.starts_with(kPartLinePrefix);
    // An address line before any part line has no entry to belong to.
    const bool address_line = line.text.starts_with(kAddressLinePrefix) && !entries.empty();
    if (!part_line && !address_line) continue;
    // Tested after the line's kind, so an overlong line of another sort is passed over and does
    // not end the reading.
    if (line.too_long) return {std::nullopt, number};
    if (part_line) {
      entries.push_back({std::string(line.text.substr(kPartLinePrefix.size())), std::string(),
                         std::string(kDefaultEntryAddress)});
    } else {
      // A second address line for the same part replaces the first.
      entries.back().Address = std::string(line.text.substr(kAddressLinePrefix.size()));
    }
  }
  return {std::move(entries)};
}

std::optional<std::vector<TFiles>> ReadListFile(const std::string& path) {
  return ReadList(path).entries;
}

std::string PartList::HeaderPath() const { return PartFileName(base, kHeaderPartNumber); }

std::string PartList::PartPath(const TFiles& entry) const { return PartFileName(base, entry.Number); }

std::optional<PartList> ReadPartList(const std::string& path) {
  ListReading reading = ReadList(path);
  // Comes before the test of entries, which are absent in this case too and would make the file
  // pass for one that is no list.
  if (reading.long_line != 0) throw FileError(LongPartLineMessage(reading.long_line), path);
  if (!reading.entries) return std::nullopt;
  for (const TFiles& entry : *reading.entries) {
    if (!IsDecimal(entry.Number)) throw FileError("'" + entry.Number + "' is not a valid integer value", path);
  }
  return PartList{path, OutputBase(path, ".lst", ""), std::move(*reading.entries)};
}

// "0042" has its first other digit at index 2 and gives 42; "000" has none, so `first` is clamped
// to the size and the value is 0. At most ten digits reach stoull, which keeps it in range, and
// 4294967296 is then refused by its value.
std::optional<std::uint32_t> PartNumberValue(std::string_view number) {
  const std::size_t first = std::min(number.find_first_not_of('0'), number.size());
  if (!IsDecimal(number) || number.size() - first > 10) return std::nullopt;
  const std::uint64_t value = number.size() == first ? 0 : std::stoull(std::string(number.substr(first)));
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace vexmora
