#include "ui_test_util.h"

#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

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

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TColor ColorAt(const QImage& image, int x, int y) { return ColorOf(ChannelsAt(image, x, y)); }

RGBBytes ChannelsAt(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return {static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
          static_cast<std::uint8_t>(qBlue(rgb))};
}

}  // namespace vexmora::ui::test
