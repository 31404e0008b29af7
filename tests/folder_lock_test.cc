#include "conversion/folder_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "test_util.h"

namespace vexmora {
namespace {

class FolderLockTest : public test::TempDirTest {};

// A second job waits while the first holds the folder, is told so once, and goes on when
// the first lets go; another folder is no one's.
TEST_F(FolderLockTest, SecondJobWaitsForTheFirst) {
  std::optional<FolderLock> first;
  first.emplace(dir_.string(), nullptr);
  ASSERT_TRUE(first->held());

  std::atomic<int> waits{0};
  std::atomic<bool> second_held{false};
  std::thread second([&] {
    const FolderLock lock(dir_.string(), [&](const std::string&) { ++waits; });
    second_held = lock.held();
  });
  for (int i = 0; i < 2000 && waits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(second_held);
  std::filesystem::create_directories(Path("other"));
  int other_waits = 0;
  EXPECT_TRUE(FolderLock(Path("other"), [&](const std::string&) { ++other_waits; }).held());
  EXPECT_EQ(other_waits, 0);

  first.reset();
  second.join();
  EXPECT_TRUE(second_held);
  EXPECT_EQ(waits, 1);
}

TEST_F(FolderLockTest, NoFolderNoLock) {
  int waits = 0;
  EXPECT_FALSE(FolderLock(Path("missing"), [&](const std::string&) { ++waits; }).held());
  test::WriteFile(Path("file"), "x");
  EXPECT_FALSE(FolderLock(Path("file"), [&](const std::string&) { ++waits; }).held());
  EXPECT_EQ(waits, 0);
}

}  // namespace
}  // namespace vexmora
