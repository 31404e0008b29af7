// The changes as they are given beside the addresses: a header block, a split's list and
// its files (ChangesFromList and ReadChangeFile, declared in jobs/patch.h, are here too).
#pragma once

#include <optional>
#include <string>

namespace vexmora::patch_internal {

// Refuses a header block of another size than the file's, naming `path`.
void CheckHeaderBlock(const std::optional<std::string>& header, const std::string& path);

}  // namespace vexmora::patch_internal
