// The part list (.lst) a split writes and an assemble reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"

namespace vexmora {

inline constexpr std::string_view kPartLinePrefix = "File: ";
inline constexpr std::string_view kAddressLinePrefix = "Addr: ";
inline constexpr std::string_view kDefaultEntryAddress = "00000000";

struct TFiles {
  std::string Number;
  std::string Address;
  std::string EntryAddress;
};

// Writes the creator line (kCreatorLine) and `lines`, each with CR LF, through a temporary
// file renamed over `path` once complete; a new file takes `inherited` permissions.
void WriteListFile(const std::string& path, const std::vector<std::string>& lines,
                   const Permissions& inherited = {});
// The entries, or nullopt when the first line lacks the program title.
std::optional<std::vector<TFiles>> ReadListFile(const std::string& path);

}  // namespace vexmora
