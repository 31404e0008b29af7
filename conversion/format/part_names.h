// The names every output of a job is derived from: a list's base, the parts beside it.
#pragma once

#include <string>
#include <string_view>

namespace vexmora {

// `path` without everything from the last `ext` in its file name; folders are never cut.
std::string CutExtension(const std::string& path, std::string_view ext);
// The folder named `folder` beside `path`.
std::string FolderBeside(const std::string& path, std::string_view folder);
// The base of the outputs of `path` put into `folder_path`: folder_path/name-cut-at-ext.
std::string PartsBaseIn(const std::string& folder_path, const std::string& path, std::string_view ext);
// The part file `number` of the outputs named `base`: base0.bin is the header part.
std::string PartFileName(std::string_view base, std::string_view number);

}  // namespace vexmora
