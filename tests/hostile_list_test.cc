// Lists whose part numbers try to reach files outside the list's folder.
#include <gtest/gtest.h>

#include "conversion/jobs/assemble.h"
#include "test_util.h"

namespace vexmora {
namespace {

class HostileListTest : public test::TempDirTest {};

TEST_F(HostileListTest, PartNumbersThatAreNotDigitsStopBeforeAnyPartIsRead) {
  namespace fs = std::filesystem;
  test::WriteFile(Path("p0.bin"), "H");
  test::WriteFile(Path("p1.bin"), "1");
  // Decoys where each number would lead if it were used as a name, so only the
  // check of the number itself can stop the run.
  fs::create_directories(Path("p/etc"));
#if defined(_WIN32)
  // Windows drops a name's trailing dots: p..\x.bin is p\x.bin.
  test::WriteFile(Path("p/x.bin"), "x");
  constexpr int kFixtures = 12;
#else
  fs::create_directories(Path("p.."));
  test::WriteFile(Path("p../x.bin"), "x");
  constexpr int kFixtures = 13;
#endif
  test::WriteFile(Path("p/etc/passwd.bin"), "pw");
  fs::create_directories(Path("p1"));
  test::WriteFile(Path("2.bin"), "2");
  test::WriteFile(Path("p 1.bin"), " 1");
  test::WriteFile(Path("p+1.bin"), "+1");
  test::WriteFile(Path("p1x.bin"), "1x");

  const struct {
    const char* name;
    std::string number;
    std::string message;
  } cases[] = {
      {"parent folder", "../x", "'../x' is not a valid integer value"},
      {"absolute path", "/etc/passwd", "'/etc/passwd' is not a valid integer value"},
      {"through a folder", "1/../2", "'1/../2' is not a valid integer value"},
      {"leading space", " 1", "' 1' is not a valid integer value"},
      {"sign", "+1", "'+1' is not a valid integer value"},
      {"trailing letter", "1x", "'1x' is not a valid integer value"},
      {"embedded NUL", std::string("1\0x", 3), "'1\\0x' is not a valid integer value"},
      {"empty", "", "'' is not a valid integer value"},
      {"10,000 digits", std::string(10000, '7'), "Invalid filename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Path("p.lst"),
                    "This file is created by Vexmora\r\nFile: 1\r\nAddr: 0\r\nFile: " + c.number +
                        "\r\nAddr: 0\r\n");
    const int fds = test::OpenFdCount();
    EXPECT_FILE_ERROR(CreateShxFile(Path("p.lst"), nullptr, nullptr), c.message);
    EXPECT_EQ(test::OpenFdCount(), fds);
    EXPECT_FALSE(test::Exists(Path("p.shx")));
  }
  // Nothing was created anywhere: the folder holds the fixtures and the list only.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir_), {}), kFixtures);
}

}  // namespace
}  // namespace vexmora
