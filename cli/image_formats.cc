#include "image_formats.h"

#include <array>
#include <string>

#include "conversion/io/paths.h"

namespace vexmora::cli {
namespace {

struct Name {
  std::string_view text;
  ImageKind kind;
};
constexpr std::array<Name, 3> kNames = {{
    {"srec", ImageKind::kSrec},
    {"ihex", ImageKind::kIhex},
    {"bin", ImageKind::kBinary},
}};

constexpr std::array<Name, 8> kExtensions = {{
    {".srec", ImageKind::kSrec},
    {".s19", ImageKind::kSrec},
    {".s28", ImageKind::kSrec},
    {".s37", ImageKind::kSrec},
    {".mot", ImageKind::kSrec},
    {".hex", ImageKind::kIhex},
    {".ihex", ImageKind::kIhex},
    {".bin", ImageKind::kBinary},
}};

}  // namespace

std::string_view NameOf(ImageKind kind) {
  for (const Name& name : kNames) {
    if (name.kind == kind) return name.text;
  }
  return {};
}

std::optional<ImageKind> KindOfName(std::string_view text) {
  for (const Name& name : kNames) {
    if (name.text == text) return name.kind;
  }
  return std::nullopt;
}

std::optional<ImageKind> KindOfPath(std::string_view path) {
  std::string name(path.substr(NameStart(path)));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const Name& extension : kExtensions) {
    if (name.size() > extension.text.size() && name.ends_with(extension.text)) return extension.kind;
  }
  return std::nullopt;
}

}  // namespace vexmora::cli
