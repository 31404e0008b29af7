#include "conversion/io/folder_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "test_util.h"

#if defined(_WIN32)
#include "conversion/io/win32/windows_api.h"
#endif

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

#if defined(_WIN32)
// Another name of a folder; none where the system has none, and why. What making it took
// is taken back when it goes.
struct OtherName {
  std::string name;
  std::string why_none = {};
  std::function<void()> undo = {};
  ~OtherName() {
    if (undo) undo();
  }
};

bool IsFolderAt(const std::string& name) {
  const DWORD attributes = GetFileAttributesW(test::FsPath(name).wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

OtherName ShortName(const std::string& folder) {
  const std::wstring wide = test::FsPath(folder).wstring();
  std::wstring short_name(GetShortPathNameW(wide.c_str(), nullptr, 0), L'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  short_name.resize(length < short_name.size() ? length : 0);
  if (short_name.empty() || short_name == wide) return {"", "the file system keeps no short names here"};
  return {test::Utf8(short_name)};
}

// A drive letter defined onto the folder; under wine, whose drives are links in the
// prefix's dosdevices that such a definition does not reach, Z: ("/") through the link
// of the folder's own drive.
OtherName AnotherDrive(const std::string& folder) {
  const std::wstring target = test::FsPath(folder).wstring();
  const DWORD used = GetLogicalDrives();
  wchar_t drive[] = L"Y:";
  while (drive[0] > L'D' && (used & (1u << (drive[0] - L'A')))) --drive[0];
  const std::wstring root = std::wstring(drive) + L"\\";
  if (drive[0] > L'D' && DefineDosDeviceW(0, drive, target.c_str())) {
    const auto remove = [drive = std::wstring(drive), target] {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(), target.c_str());
    };
    if (IsFolderAt(test::Utf8(root))) return {test::Utf8(root), "", remove};
    remove();
  }
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || folder.size() < 3 || folder[1] != ':') {
    return {"", "no drive letter can be defined onto the folder here"};
  }
  std::string via = "Z:" + std::string(prefix) + "/dosdevices/" +
                    static_cast<char>(std::tolower(static_cast<unsigned char>(folder[0]))) + folder.substr(1);
  for (char& c : via) c = c == '/' ? '\\' : c;
  if (!IsFolderAt(via)) return {"", "wine's Z: does not lead to the prefix's drives here: " + via};
  return {via};
}

std::string Slashed(std::string folder) {
  for (char& c : folder) c = c == '\\' ? '/' : c;
  return folder + "/";
}

struct Spelling {
  const char* name;
  const char* folder;  // made in the test's folder and held under its plain name
  OtherName (*respell)(const std::string& folder);
};

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.name; }

class FolderLockSpellingTest : public test::TempDirTest, public ::testing::WithParamInterface<Spelling> {};

// The second job waits for the folder the first holds, however it spells it, and takes it
// once the first lets go.
TEST_P(FolderLockSpellingTest, WaitsForTheFolderHeldUnderItsPlainName) {
  const std::string folder = Path(GetParam().folder);
  std::filesystem::create_directories(test::FsPath(folder));
  const OtherName other = GetParam().respell(folder);
  if (other.name.empty()) GTEST_SKIP() << other.why_none;
  ASSERT_TRUE(IsFolderAt(other.name)) << other.name;

  std::unique_ptr<Job> second;  // let go of last: it may be waiting for `first`
  std::optional<FolderLock> first;
  first.emplace(folder, nullptr);
  ASSERT_TRUE(first->held());
  second = std::make_unique<Job>(std::vector<FolderClaim>{{other.name, FolderUse::kWrite}});
  ASSERT_TRUE(Eventually([&] { return second->waits > 0 || second->holds; }));
  EXPECT_EQ(second->waits, 1) << other.name << " got a lock of its own";
  EXPECT_FALSE(second->holds);
  first.reset();
  EXPECT_TRUE(Eventually([&] { return second->holds.load(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, FolderLockSpellingTest,
    ::testing::Values(
        Spelling{"LongPathPrefix", "Extracted Bin", [](const std::string& f) { return OtherName{"\\\\?\\" + f}; }},
        Spelling{"DevicePrefix", "Extracted Bin", [](const std::string& f) { return OtherName{"\\\\.\\" + f}; }},
        Spelling{"ShortName", "Extracted Bin", ShortName},
        Spelling{"NonAsciiInAnotherCase", "out\xC3\xA4",
                 [](const std::string& f) {
                   return OtherName{test::Utf8(test::FsPath(f).parent_path() / test::FsPath("OUT\xC3\x84"))};
                 }},
        Spelling{"AnotherDrive", "Extracted Bin", AnotherDrive},
        Spelling{"SlashesAndTrailingSeparator", "Extracted Bin",
                 [](const std::string& f) { return OtherName{Slashed(f)}; }}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

// Folders near the one held, in place or in name, are not it. (Each is tried on a thread
// of its own: a thread that owns a mutex takes it again without waiting.)
TEST_F(FolderLockTest, OtherFoldersAreNotWaitedFor) {
  const std::vector<std::string> others = {Path("Extracted Bin/inner"), Path("Extracted Bim"), dir_.string(),
                                           Path("out\xC3\xA4"), Path("outa")};
  for (const std::string& other : others) std::filesystem::create_directories(test::FsPath(other));
  std::vector<std::unique_ptr<Job>> probes;  // let go of last: they may be waiting for `holder`
  auto holder = std::make_unique<Job>(std::vector<FolderClaim>{{Path("Extracted Bin"), FolderUse::kWrite}});
  ASSERT_TRUE(Eventually([&] { return holder->holds.load(); }));
  for (const std::string& other : others) {
    probes.push_back(std::make_unique<Job>(std::vector<FolderClaim>{{other, FolderUse::kWrite}}));
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_TRUE(Eventually([&] { return probes[i]->holds || probes[i]->waits > 0; }));
    EXPECT_EQ(probes[i]->waits, 0) << others[i];
  }
  // One that waits for another takes its turn and lets go at once.
  for (const auto& probe : probes) probe->release = true;
  holder.reset();
}
#endif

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
