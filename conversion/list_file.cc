/*
 * Writes a list as a creator line followed by the caller's lines, and reads one back into entries,
 * each begun by a part line and completed by the address line after it.
 */
#include "list_file.h"

#include "conversion/version.h"
#include "file_io.h"
#include "line_reader.h"

namespace vexmora {

void WriteListFile(const std::string& path, const std::vector<std::string>& lines,
                   const Permissions& inherited) {
  TempFile file(path, inherited);
  BufferedWriter& out = file.writer();
  out.Append(kCreatorLine);
  out.Append("\r\n", 2);
  for (const auto& line : lines) {
    out.Append(line);
    out.Append("\r\n", 2);
    out.Commit();
  }
  // Reached only once every line is appended; an exception earlier leaves the file uncommitted.
  file.Commit();
}

std::optional<std::vector<TFiles>> ReadListFile(const std::string& path) {
  InputFile file(path);
  LineReader reader(file, 64 * 1024);
  std::string storage;
  // No value means an empty file or a first line without the title; a titled list without part
  // lines gives an empty vector.
  if (reader.AtEnd()) return std::nullopt;
  if (reader.ReadLine(storage).find(kProgramTitle) == std::string_view::npos) return std::nullopt;

  std::vector<TFiles> entries;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine(storage);
    if (line.substr(0, kPartLinePrefix.size()) == kPartLinePrefix) {
      // The default address stays unless an address line follows before the next part line; of
      // several, the last wins.
      entries.push_back({std::string(line.substr(kPartLinePrefix.size())), std::string(),
                         std::string(kDefaultEntryAddress)});
    } else if (line.substr(0, kAddressLinePrefix.size()) == kAddressLinePrefix && !entries.empty()) {
      // An address line before any part line has no entry to belong to.
      entries.back().Address = std::string(line.substr(kAddressLinePrefix.size()));
    }
  }
  return entries;
}

}  // namespace vexmora
