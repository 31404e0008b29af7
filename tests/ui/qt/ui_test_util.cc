#include "ui_test_util.h"

#include <fstream>
#include <iterator>
#include <random>

namespace vexmora::ui::test {

ScratchFolder::ScratchFolder() {
  std::random_device random;
  dir_ = std::filesystem::temp_directory_path() /
         ("vexmora-ui-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(dir_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SmallFlashFile() {
  std::string header(8172, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>('A' + i % 26);
  return header + "S00600004844521B\r\nS30800100000010203E1\r\nS7054353088FCD";
}

TColor ColorAt(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16;
}

}  // namespace vexmora::ui::test
