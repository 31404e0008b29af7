#include "conversion/jobs/patch/changes_given.h"

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/format/list_file.h"
#include "conversion/io/file_io.h"
#include "conversion/jobs/patch.h"

namespace vexmora {

void patch_internal::CheckHeaderBlock(const std::optional<std::string>& header, const std::string& path) {
  if (header && header->size() != kHeaderSize) {
    throw FileError("a header block holds " + std::string(kHeaderSizeText) + " bytes, not " + Grouped(header->size()), path);
  }
}

std::string ReadChangeFile(const std::string& path) {
  InputFile file(path);
  const std::uint64_t size = file.Size();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0) file.ReadExact(bytes.data(), bytes.size());
  return bytes;
}

ListChanges ChangesFromList(const std::string& list_path) {
  const std::optional<PartList> list = ReadPartList(list_path);
  if (!list) throw FileError(std::string(kWrongFile), list_path);
  ListChanges changes;
  const std::string header_path = list->HeaderPath();
  changes.header = ReadChangeFile(header_path);
  if (changes.header.size() != kHeaderSize) {
    throw FileError("it holds " + Counted(changes.header.size(), "byte", "bytes") +
                        ": a header block holds " + std::string(kHeaderSizeText),
                    header_path);
  }
  for (const TFiles& entry : list->entries) {
    const std::optional<std::uint32_t> number = PartNumberValue(entry.Number);
    if (!number) {
      throw FileError("there is no part " + entry.Number + ": a flash file has at most 4,294,967,295 parts", list_path);
    }
    PatchChange change;
    change.kind = PatchChange::Kind::kPart;
    change.part = *number;
    change.file = list->PartPath(entry);
    change.name = "part " + entry.Number + " of " + list_path;
    changes.parts.push_back(std::move(change));
  }
  return changes;
}

}  // namespace vexmora
