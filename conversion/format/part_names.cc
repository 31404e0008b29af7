/*
 * Forms the names of part files from a list's path and takes such names apart again. A base is the
 * path without its extension, optionally moved into a folder beside it, and a part file is base,
 * number and extension. Since a base may itself end in digits, two different bases can lead to the
 * same file name, which PartNamesInCommon works out.
 */
#include "conversion/format/part_names.h"

#include "conversion/base/wording.h"
#include "conversion/io/paths.h"

namespace vexmora {

std::string CutExtension(const std::string& path, std::string_view ext) {
  // The last one, so the split of fw.lst.shx (fw.lst.lst) assembles back its own parts.
  const std::size_t start = NameStart(path);
  // A match before the name belongs to a folder, as in a.lst/fw, and leaves the path whole.
  const auto found = path.rfind(ext);
  return found == std::string::npos || found < start ? path : path.substr(0, found);
}

std::string FolderBeside(const std::string& path, std::string_view folder) {
  return std::string(FolderPrefix(path)) + std::string(folder);
}

std::string PartsBaseIn(const std::string& folder_path, const std::string& path, std::string_view ext) {
  return JoinPath(folder_path, CutExtension(path.substr(NameStart(path)), ext));
}

std::string OutputBase(const std::string& path, std::string_view ext, std::string_view folder) {
  if (folder.empty()) return CutExtension(path, ext);
  return PartsBaseIn(FolderBeside(path, folder), path, ext);
}

std::string PartFileName(std::string_view base, std::string_view number) {
  std::string name(base);
  name += number;
  name += kPartFileExtension;
  return name;
}

std::optional<std::uint64_t> WrittenPartNumber(std::string_view text) {
  // Eighteen digits fit in 64 bits, so stoull cannot overflow. "0" passes but "02" does not.
  if (text.size() > 18 || !IsDecimal(text) || (text[0] == '0' && text.size() > 1)) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

bool IsWrittenPartFile(std::string_view name, std::string_view base) {
  // The size test keeps base and extension from sharing characters and number_size from going
  // below zero: fw12.bin with base fw leaves 12.
  if (name.size() < base.size() + kPartFileExtension.size() || !name.starts_with(base) ||
      !name.ends_with(kPartFileExtension)) {
    return false;
  }
  const std::size_t number_size = name.size() - base.size() - kPartFileExtension.size();
  return WrittenPartNumber(name.substr(base.size(), number_size)).has_value();
}

std::optional<PartNamesInCommon> PartNamesInCommon::Between(std::string_view ours, std::string_view theirs) {
  // Windows takes FW1.lst for fw1.lst and Ä10.bin for ä10.bin: one file each.
  const std::string_view ours_after = DigitsAfterName(ours, theirs);
  if (!ours_after.empty()) return PartNamesInCommon(ours_after, true);
  const std::string_view theirs_after = DigitsAfterName(theirs, ours);
  if (!theirs_after.empty()) return PartNamesInCommon(theirs_after, false);
  return std::nullopt;
}

// With ours fw1 and theirs fw, their 12 is our 2, while their 102 leaves 02, which is refused.
// With the two bases swapped, their 2 is our 12.
std::optional<std::uint64_t> PartNamesInCommon::OurPartNamed(std::string_view number) const {
  // theirs + number == ours + ours_number
  if (!ours_longer_) return WrittenPartNumber(digits_ + std::string(number));
  if (!number.starts_with(digits_)) return std::nullopt;
  return WrittenPartNumber(number.substr(digits_.size()));
}

}  // namespace vexmora
