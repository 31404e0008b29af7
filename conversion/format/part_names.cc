#include "conversion/format/part_names.h"

#include "conversion/io/paths.h"

namespace vexmora {

std::string CutExtension(const std::string& path, std::string_view ext) {
  // The last one, so the split of fw.lst.shx (fw.lst.lst) assembles back its own parts.
  const std::size_t start = NameStart(path);
  const auto found = path.rfind(ext);
  return found == std::string::npos || found < start ? path : path.substr(0, found);
}

std::string FolderBeside(const std::string& path, std::string_view folder) {
  return std::string(FolderPrefix(path)) + std::string(folder);
}

std::string PartsBaseIn(const std::string& folder_path, const std::string& path, std::string_view ext) {
  return JoinPath(folder_path, CutExtension(path.substr(NameStart(path)), ext));
}

std::string PartFileName(std::string_view base, std::string_view number) {
  std::string name(base);
  name += number;
  name += ".bin";
  return name;
}

}  // namespace vexmora
