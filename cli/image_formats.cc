#include "image_formats.h"

#include <array>
#include <string>

#include "conversion/io/paths.h"

namespace vexmora::cli {
namespace {

struct Name {
  std::string_view text;
  ImageFormat format;
};
constexpr std::array<Name, 3> kNames = {{
    {"srec", ImageFormat::kSrec},
    {"ihex", ImageFormat::kIhex},
    {"bin", ImageFormat::kBinary},
}};

constexpr std::array<Name, 8> kExtensions = {{
    {".srec", ImageFormat::kSrec},
    {".s19", ImageFormat::kSrec},
    {".s28", ImageFormat::kSrec},
    {".s37", ImageFormat::kSrec},
    {".mot", ImageFormat::kSrec},
    {".hex", ImageFormat::kIhex},
    {".ihex", ImageFormat::kIhex},
    {".bin", ImageFormat::kBinary},
}};

// The file name of `path`, its letters in lower case, for telling extensions.
std::string LowerCaseName(std::string_view path) {
  std::string name(path.substr(NameStart(path)));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}

}  // namespace

std::string_view NameOf(ImageFormat format) {
  for (const Name& name : kNames) {
    if (name.format == format) return name.text;
  }
  return {};
}

std::optional<ImageFormat> FormatOfName(std::string_view text) {
  for (const Name& name : kNames) {
    if (name.text == text) return name.format;
  }
  return std::nullopt;
}

std::optional<ImageFormat> FormatOfPath(std::string_view path) {
  const std::string name = LowerCaseName(path);
  for (const Name& extension : kExtensions) {
    if (name.size() > extension.text.size() && name.ends_with(extension.text)) return extension.format;
  }
  return std::nullopt;
}

bool IsFlashFileName(std::string_view path) {
  const std::string name = LowerCaseName(path);
  return name.size() > 4 && name.ends_with(".shx");
}

}  // namespace vexmora::cli
