// The part list (.lst) and the names every output is derived from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/version.h"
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

// `path` without everything from the first `ext` in its file name; folders are never cut.
std::string CutExtension(const std::string& path, std::string_view ext);
// With no folder, CutExtension(path, ext). Otherwise the folder beside `path` is
// created (its outcome ignored) and the result is folder/name-cut-at-ext.
std::string OutputBase(const std::string& path, std::string_view ext, std::string_view folder);
// Same, with the outputs going into `folder_path` itself.
std::string OutputBaseIn(const std::string& folder_path, const std::string& path,
                         std::string_view ext);
// The names alone, creating nothing: `folder` beside `path`, and folder_path/name-cut-at-ext.
std::string FolderBeside(const std::string& path, std::string_view folder);
std::string BaseIn(const std::string& folder_path, const std::string& path, std::string_view ext);

// Writes the creator line and `lines`, each with CR LF, through a temporary
// file renamed over `path` once complete; a new file takes `inherited` permissions.
void WriteListFile(const std::string& path, const std::vector<std::string>& lines,
                   const Permissions& inherited = {});
// The entries, or nullopt when the first line lacks the program title.
std::optional<std::vector<TFiles>> ReadListFile(const std::string& path);

}  // namespace vexmora
