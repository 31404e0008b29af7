#include "conversion/jobs/split/collisions.h"

#include <vector>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/io/file_io.h"
#include "conversion/io/paths.h"

namespace vexmora::split_internal {
namespace {

std::vector<std::string> ListsIn(const std::string& folder) {
  try {
    return FileNamesIn(folder, ".lst");
  } catch (const FileError& error) {
    throw FileError(std::string(error.what()) +
                        " (the folder cannot be listed to check that no other list's parts are overwritten)",
                    error.path());
  }
}

// The part numbers the list `name` names, its header part's first; nothing for a file
// that is no list.
std::optional<std::vector<std::string>> PartNumbersListed(const std::string& folder, const std::string& name) {
  std::optional<std::vector<TFiles>> entries;
  try {
    entries = ReadListFile(JoinPath(folder, name));
  } catch (const FileError& error) {
    throw FileError(Quoted(name) + " could not be read to check that none of its parts is overwritten: " +
                    error.what());
  }
  if (!entries) return std::nullopt;
  std::vector<std::string> numbers{std::string(kHeaderPartNumber)};
  for (TFiles& entry : *entries) {
    if (IsDecimal(entry.Number)) numbers.push_back(std::move(entry.Number));
  }
  return numbers;
}

}  // namespace

std::optional<Collision> FirstCollision(const std::string& folder, const std::string& base) {
  const std::string ours = base.substr(NameStart(base));
  std::optional<Collision> first;
  for (const std::string& name : ListsIn(folder)) {
    // A list no part name of which can be ours is not read.
    const std::optional<PartNamesInCommon> common = PartNamesInCommon::Between(ours, CutExtension(name, ".lst"));
    if (!common) continue;
    const std::optional<std::vector<std::string>> numbers = PartNumbersListed(folder, name);
    if (!numbers) continue;
    for (const std::string& number : *numbers) {
      const std::optional<std::uint64_t> part = common->OurPartNamed(number);
      if (part && (!first || *part < first->part)) {
        first = Collision{*part, PartFileName(ours, std::to_string(*part)), name};
      }
    }
  }
  return first;
}

}  // namespace vexmora::split_internal
