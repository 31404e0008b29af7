#include "conversion/folder_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "test_util.h"

namespace vexmora {
namespace {

class FolderLockTest : public test::TempDirTest {};

// Polls for a state another thread reaches; the other thread is never timed.
bool Eventually(const std::function<bool()>& reached) {
  for (int i = 0; i < 10000; ++i) {
    if (reached()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return reached();
}

// A job on its own thread: told when it waits, and when it holds its folders.
class Job {
 public:
  explicit Job(std::vector<FolderClaim> claims) {
    thread_ = std::thread([this, claims] {
      const FolderLocks locks(claims, [this](const std::string&) { ++waits; });
      holds = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  ~Job() {
    release = true;
    thread_.join();
  }
  std::atomic<int> waits{0};
  std::atomic<bool> holds{false};
  std::atomic<bool> release{false};

 private:
  std::thread thread_;
};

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
  EXPECT_TRUE(Eventually([&] { return waits == 1; }));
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
  EXPECT_FALSE(FolderLocks({{dir_.string(), FolderUse::kRead}, {Path("missing"), FolderUse::kWrite}}, nullptr).held());
  EXPECT_EQ(waits, 0);
}

// Two jobs that claim two folders in opposite orders take them in one order: whichever
// folder comes first, a job waiting for it holds nothing yet. Were claims taken as given,
// each job would hold its first folder while it waits for the other's.
TEST_F(FolderLockTest, FoldersAreTakenInOneOrderWhateverTheClaims) {
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  // Holds `held`, starts a job claiming `other` then `held`, and tells whether the job
  // holds `other` while it waits.
  const auto holds_other_while_waiting = [&](const std::string& held, const std::string& other) {
    std::optional<FolderLock> holder;
    holder.emplace(Path(held), nullptr);
    auto job = std::make_unique<Job>(
        std::vector<FolderClaim>{{Path(other), FolderUse::kWrite}, {Path(held), FolderUse::kWrite}});
    EXPECT_TRUE(Eventually([&] { return job->waits == 1; }));
    auto probe = std::make_unique<Job>(std::vector<FolderClaim>{{Path(other), FolderUse::kWrite}});
    EXPECT_TRUE(Eventually([&] { return probe->holds || probe->waits > 0; }));
    const bool holds_other = probe->waits > 0;
    // Each lets go in turn: the holder, then whichever of the two holds what the other waits for.
    holder.reset();
    EXPECT_TRUE(Eventually([&] { return job->holds || probe->holds; }));
    if (job->holds) {
      job.reset();
      probe.reset();
    } else {
      probe.reset();
      job.reset();
    }
    return holds_other;
  };
  const bool first = holds_other_while_waiting("a", "b");
  const bool second = holds_other_while_waiting("b", "a");
  EXPECT_NE(first, second) << "each job took its claims in the order given";
}

// One folder claimed under two spellings, to read and to write, is locked once, for
// writing: the job neither waits for itself nor lets a reader in.
TEST_F(FolderLockTest, OneFolderUnderTwoNamesIsLockedOnceForWriting) {
  std::filesystem::create_directories(Path("sub"));
  auto job = std::make_unique<Job>(std::vector<FolderClaim>{{dir_.string(), FolderUse::kRead},
                                                            {Path("sub/.."), FolderUse::kWrite}});
  ASSERT_TRUE(Eventually([&] { return job->holds.load(); })) << "the job waits for itself";
  EXPECT_EQ(job->waits, 0);
  Job reader({{Path("."), FolderUse::kRead}});
  EXPECT_TRUE(Eventually([&] { return reader.waits == 1; }));
  EXPECT_FALSE(reader.holds);
  job.reset();
  EXPECT_TRUE(Eventually([&] { return reader.holds.load(); }));
}

#if !defined(_WIN32)
// Readers share a folder; a writer waits for them, and they for it. (A Windows mutex has
// no shared mode: there readers take turns too.)
TEST_F(FolderLockTest, ReadersShareAWriterIsAlone) {
  auto reader = std::make_unique<Job>(std::vector<FolderClaim>{{dir_.string(), FolderUse::kRead}});
  ASSERT_TRUE(Eventually([&] { return reader->holds.load(); }));
  {
    Job second_reader({{dir_.string(), FolderUse::kRead}});
    EXPECT_TRUE(Eventually([&] { return second_reader.holds.load(); }));
    EXPECT_EQ(second_reader.waits, 0);
  }
  auto writer = std::make_unique<Job>(std::vector<FolderClaim>{{dir_.string(), FolderUse::kWrite}});
  EXPECT_TRUE(Eventually([&] { return writer->waits == 1; }));
  reader.reset();
  EXPECT_TRUE(Eventually([&] { return writer->holds.load(); }));
  Job late_reader({{dir_.string(), FolderUse::kRead}});
  EXPECT_TRUE(Eventually([&] { return late_reader.waits == 1; }));
  writer.reset();
  EXPECT_TRUE(Eventually([&] { return late_reader.holds.load(); }));
}
#endif

}  // namespace
}  // namespace vexmora
