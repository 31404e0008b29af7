// Every failure of the split and assemble jobs provoked for real: the exact
// message, every file left afterwards with its exact bytes, and no descriptor
// left open. Anything that changes process-wide state (limits, capabilities)
// runs in a forked child that reports back through a pipe.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>

#include "conversion/format/list_file.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;

// Every file and folder under a folder, by relative name; folders and links hold a marker.
using Files = std::map<std::string, std::string>;
const std::string kFolder = "<folder>";
const std::string kLink = "<link>";

Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink()) {
      files[name] = kLink;
    } else if (entry.is_directory()) {
      files[name] = kFolder;
    } else {
      files[name] = test::ReadFile(entry.path().string());
    }
  }
  return files;
}

// Prepares the child for its job; returns why the sandbox refuses, or "".
using Prepare = std::function<std::string()>;

std::string LowestFreeDescriptor(int& fd) {
  fd = ::open("/dev/null", O_RDONLY);
  if (fd < 0) return "cannot open /dev/null";
  ::close(fd);
  return "";
}

// Lets the job open `extra` more files than are open now.
Prepare LimitOpenFiles(int extra) {
  return [extra] {
    int fd = -1;
    if (auto refused = LowestFreeDescriptor(fd); !refused.empty()) return refused;
    rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(fd + extra);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit(RLIMIT_NOFILE) refused");
    return std::string();
  };
}

// A full disk: writes end short at `bytes` per file, then fail with EFBIG.
Prepare LimitFileSize(rlim_t bytes) {
  return [bytes] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit(RLIMIT_FSIZE) refused");
    return std::string();
  };
}

// Root passes every permission check: drop the capabilities that let it, then
// prove on a mode-000 file that access is now denied.
Prepare DenyAccess() {
  return [] {
    char probe[] = "/tmp/vexmora_probe_XXXXXX";
    const int fd = ::mkstemp(probe);
    if (fd < 0) return std::string("cannot create a probe file");
    ::fchmod(fd, 0);
    ::close(fd);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    std::string refused;
    if (::syscall(SYS_capget, &header, data) != 0) {
      refused = "capget refused";
    } else {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
      }
      if (::syscall(SYS_capset, &header, data) != 0) refused = "capset refused";
    }
    if (refused.empty()) {
      const int again = ::open(probe, O_RDONLY);
      if (again >= 0) {
        ::close(again);
        refused = "a mode-000 file still opens without CAP_DAC_OVERRIDE";
      }
    }
    ::unlink(probe);
    return refused;
  };
}

// Links another user (nobody, 65534) made take root to make them.
Prepare AsRoot() {
  return [] {
    return ::geteuid() == 0 ? std::string() : std::string("links of another user are made as root (lchown)");
  };
}

// A symbolic link `name` to `target` that belongs to nobody.
void PlantLink(const std::string& target, const std::string& name) {
  fs::create_symlink(target, name);
  if (::lchown(name.c_str(), 65534, 65534) != 0) {
    // Not root: the case is skipped in the child.
  }
}

// Counted without opening anything, so it works when no descriptor is left.
int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) count += ::fcntl(fd, F_GETFD) != -1;
  return count;
}

struct Outcome {
  std::string skipped;  // why the sandbox refused the recipe
  std::string message;  // the failure's message, or "no failure"
  bool completed = false;
  int fds_before = -1;
  int fds_after = -2;
};

// Runs `job` in a forked child after `prepare`; the child reports through a pipe.
Outcome RunInChild(const Prepare& prepare, const std::function<void(const MessageSink&)>& job) {
  int channel[2];
  if (::pipe(channel) != 0) return {"pipe() refused", "", false, -1, -2};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return {"fork() refused", "", false, -1, -2};
  }
  if (pid == 0) {
    ::close(channel[0]);
    Outcome o;
    try {
      rlimit files, size;
      ::getrlimit(RLIMIT_NOFILE, &files);
      ::getrlimit(RLIMIT_FSIZE, &size);
      // The sanitizers' checks need a descriptor or two of their own.
      const auto lift_limits = [&] {
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::setrlimit(RLIMIT_FSIZE, &size);
      };
      o.skipped = prepare ? prepare() : "";
      if (o.skipped.empty()) {
        o.message = "no failure";
        o.fds_before = OpenDescriptors();
        try {
          job([&o](const std::string& text) { o.completed = o.completed || text == kCompleted; });
        } catch (const FileError& error) {
          lift_limits();
          o.message = error.what();
        }
        lift_limits();
        o.fds_after = OpenDescriptors();
      }
    } catch (const std::exception& error) {
      o.message = std::string("child threw: ") + error.what();
    }
    const std::string report = std::to_string(o.fds_before) + " " + std::to_string(o.fds_after) +
                               " " + (o.completed ? "1" : "0") + "\n" + o.skipped + "\n" + o.message;
    const ssize_t ignored = ::write(channel[1], report.data(), report.size());
    (void)ignored;
    // The child must never return into the test runner.
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome o;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    o.message = "child ended abnormally, status " + std::to_string(status);
    return o;
  }
  int completed = 0;
  std::sscanf(report.c_str(), "%d %d %d", &o.fds_before, &o.fds_after, &completed);
  o.completed = completed != 0;
  const auto first = report.find('\n');
  const auto second = report.find('\n', first + 1);
  o.skipped = report.substr(first + 1, second - first - 1);
  o.message = report.substr(second + 1);
  return o;
}

struct Case {
  const char* name;
  std::function<void()> setup;  // changes the common fixture
  Prepare prepare;
  std::string message;
  std::function<void(Files&)> left;  // turns the fixture's files into what must be left
};

class FaultTest : public test::TempDirTest {
 protected:
  void TearDown() override {
    // Modes set by a case must not keep the folder from being removed.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    TempDirTest::TearDown();
  }

  void MakeMode(const std::string& name, fs::perms mode) { fs::permissions(Path(name), mode); }

  // Runs every case on a fresh fixture made by `fixture` and checks what it leaves.
  void RunCases(const std::vector<Case>& cases, const std::function<void()>& fixture,
                const std::function<void(const MessageSink&)>& job) {
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TearDown();
      fs::create_directories(dir_);
      fixture();
      if (c.setup) c.setup();
      Files left = Snapshot(dir_);
      if (c.left) c.left(left);

      const Outcome o = RunInChild(c.prepare, job);
      if (!o.skipped.empty()) {
        skipped.push_back(std::string(c.name) + ": " + o.skipped);
        continue;
      }
      EXPECT_EQ(o.message, c.message);
      EXPECT_FALSE(o.completed);
      EXPECT_EQ(o.fds_after, o.fds_before) << "a descriptor was left open";
      const Files got = Snapshot(dir_);
      EXPECT_EQ(got.size(), left.size());
      for (const auto& [name, bytes] : left) {
        const auto it = got.find(name);
        if (it == got.end()) {
          ADD_FAILURE() << name << " is missing";
        } else if (it->second != bytes) {
          ADD_FAILURE() << name << " holds " << it->second.size() << " bytes, not the "
                        << bytes.size() << " expected";
        }
      }
      for (const auto& [name, bytes] : got) {
        if (!left.count(name)) ADD_FAILURE() << name << " was left behind";
      }
    }
    if (!skipped.empty()) {
      std::string reasons;
      for (const auto& s : skipped) reasons += "\n  " + s;
      GTEST_SKIP() << "the sandbox refused:" << reasons;
    }
  }
};

std::string GroupBytes(std::size_t size, int seed) {
  std::string data(size, 0);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 29 + seed * 11 + (i >> 7));
  return data;
}

std::string Group(std::uint32_t address, const std::string& data) {
  return std::string(test::kGroupStart) + "\r\n" + test::DataRecords(address, data, "\r\n");
}

const std::string kOut = "Extracted Bin/";
constexpr const char* kCannotLock = " (the folder cannot be locked against other jobs, so this one does not go on)";

class SplitFaultTest : public FaultTest {
 protected:
  const std::string header_ = test::Header();
  const std::string d1_ = GroupBytes(100, 1);
  const std::string d2_ = GroupBytes(20000, 2);

  void Fixture() {
    test::WriteFile(Path("fw.shx"), header_ + Group(0x100, d1_) + "S70500000000FA\r\n" +
                                        Group(0x200, d2_) + "S7054353000064");
    fs::create_directories(Path(kOut));
    test::WriteFile(Path(kOut + "fw0.bin"), "old 0");
    test::WriteFile(Path(kOut + "fw1.bin"), "old 1");
    test::WriteFile(Path(kOut + "fw.lst"), "old list");
  }

  void Run(const std::vector<Case>& cases, const std::string& flash = "fw.shx") {
    RunCases(cases, [this] { Fixture(); }, [this, flash](const MessageSink& message) {
      ExtractBinFiles(Path(flash), nullptr, message);
    });
  }
};

TEST_F(SplitFaultTest, FlashFileThatCannotBeRead) {
  Run({
      {"missing", [this] { fs::remove(Path("fw.shx")); }, nullptr, "File not found", nullptr},
      {"unreadable", [this] { MakeMode("fw.shx", fs::perms::none); }, DenyAccess(), "File access denied",
       nullptr},
      {"no descriptor left", nullptr, LimitOpenFiles(0), "Too many open files", nullptr},
      {"8,171 bytes", [this] { test::WriteFile(Path("fw.shx"), header_.substr(0, 8171)); }, nullptr,
       "Read beyond end of file", nullptr},
      {"the system fails the read",
       [this] {
         fs::remove(Path("fw.shx"));
         fs::create_symlink("/proc/self/mem", Path("fw.shx"));  // reads at offset 0 fail with EIO
       },
       nullptr, "I/O error 5", nullptr},
  });
}

TEST_F(SplitFaultTest, FlashFileNameThatIsNotValid) {
  // The folder created beside a flash file in a missing folder fails silently.
  Run({{"missing folder", nullptr, nullptr, "Invalid filename", nullptr}}, "no/fw.shx");
  Run({{"name over 255 bytes", nullptr, nullptr, "Invalid filename", nullptr}},
      std::string(300, 'n') + ".shx");
}

// Whatever fails, the folder is as it was: the earlier list and parts, no temporary.
TEST_F(SplitFaultTest, OutputsThatCannotBeCreated) {
  Run({
      {"output folder read-only", [this] { MakeMode(kOut, fs::perms::owner_read | fs::perms::owner_exec); },
       DenyAccess(), "File access denied", nullptr},
      // Neither its lock nor its other lists can be had: the split must not go on without them.
      {"output folder that cannot be read",
       [this] {
         WriteListFile(Path(kOut + "f.lst"), {"File: 1", "File: 2", "File: 3", "File: 4", "File: 5", "File: 6",
                                              "File: 7", "File: 8", "File: 9", "File: 10"});
         test::WriteFile(Path(kOut + "f10.bin"), "part 10 of f.lst");
         MakeMode(kOut, fs::perms::owner_write | fs::perms::owner_exec);
       },
       DenyAccess(), std::string(kAccessDenied) + kCannotLock, nullptr},
      {"part file 0 read-only", [this] { MakeMode(kOut + "fw0.bin", fs::perms::owner_read); }, DenyAccess(),
       "File access denied", nullptr},
      {"part file 0 is a folder",
       [this] {
         fs::remove(Path(kOut + "fw0.bin"));
         fs::create_directory(Path(kOut + "fw0.bin"));
       },
       nullptr, "File access denied", nullptr},
      {"output folder is a file",
       [this] {
         fs::remove_all(Path(kOut));
         test::WriteFile(Path("Extracted Bin"), "a file");
       },
       nullptr, "Invalid filename", nullptr},
      {"one descriptor: flash file only", nullptr, LimitOpenFiles(1), "Too many open files", nullptr},
      {"part file 1 read-only", [this] { MakeMode(kOut + "fw1.bin", fs::perms::owner_read); }, DenyAccess(),
       "File access denied", nullptr},
      {"the list read-only", [this] { MakeMode(kOut + "fw.lst", fs::perms::owner_read); }, DenyAccess(),
       "File access denied", nullptr},
      {"another list that cannot be read",
       [this] {
         test::WriteFile(Path(kOut + "fw1.lst"), "This file is created by Vexmora\r\n");
         MakeMode(kOut + "fw1.lst", fs::perms::none);
       },
       DenyAccess(), "'fw1.lst' could not be read to check that none of its parts is overwritten: File access denied",
       nullptr},
  });
}

// Another user's links in place of the outputs, as planted in a shared folder: refused
// before any output is touched, the files they point at as they were.
TEST_F(SplitFaultTest, LinksOfAnotherUser) {
  const auto victims = [this] {
    fs::create_directory(Path("victim"));
    test::WriteFile(Path("victim/secret.txt"), "secret");
    test::WriteFile(Path("victim/important.conf"), "important");
  };
  const auto replace = [this](const std::string& name, const std::string& target) {
    fs::remove_all(Path(name));
    PlantLink(target, Path(name));
  };
  // The setup of a case: the victims, and their link in place of the output `name`.
  const auto link_as = [&](const std::string& name, const std::string& target) {
    return [&, name, target] {
      victims();
      replace(kOut + name, target);
    };
  };
  Run({
      {"part 0", link_as("fw0.bin", "../victim/secret.txt"), AsRoot(), "'fw0.bin' is a link of another user",
       nullptr},
      {"the list", link_as("fw.lst", "../victim/important.conf"), AsRoot(), "'fw.lst' is a link of another user",
       nullptr},
      {"part 2, which the split would create", link_as("fw2.bin", "../victim/new.txt"), AsRoot(),
       "'fw2.bin' is a link of another user", nullptr},
      {"the output folder",
       [&] {
         victims();
         test::WriteFile(Path("victim/fw0.bin"), "victim's part");
         replace("Extracted Bin", "victim");
       },
       AsRoot(), "'Extracted Bin' is a link of another user", nullptr},
      {"the list, through a link of root's own",
       [&] {
         victims();
         PlantLink("../victim/important.conf", Path(kOut + "theirs"));
         fs::remove(Path(kOut + "fw.lst"));
         fs::create_symlink("theirs", Path(kOut + "fw.lst"));
       },
       AsRoot(), "'theirs' is a link of another user", nullptr},
  });
}

// A folder asked for that cannot be made says why, at the level that failed.
TEST_F(SplitFaultTest, OutputFolderThatCannotBeMade) {
  const auto run = [this](const std::vector<Case>& cases) {
    RunCases(cases, [this] { Fixture(); }, [this](const MessageSink& message) {
      SplitOptions options;
      options.output_folder = Path("ro/a/b");
      ExtractBinFiles(Path("fw.shx"), nullptr, message, options);
    });
  };
  run({
      {"read-only folder",
       [this] {
         fs::create_directory(Path("ro"));
         MakeMode("ro", fs::perms::owner_read | fs::perms::owner_exec);
       },
       DenyAccess(), "File access denied", nullptr},
      {"a file in the way", [this] { test::WriteFile(Path("ro"), "a file"); }, nullptr,
       "Invalid filename", nullptr},
  });
}

TEST_F(SplitFaultTest, FailuresWhileWritingTheParts) {
  Run({
      {"bad pair in the 20th record of part 2",
       [this] {
         std::string flash = test::ReadFile(Path("fw.shx"));
         std::size_t at = flash.rfind("S00600004844521B");
         for (int i = 0; i < 20; ++i) at = flash.find("\r\nS3", at + 1);
         flash.replace(at + 2 + 12 + 6, 2, "xZ");
         test::WriteFile(Path("fw.shx"), flash);
       },
       nullptr, "'$xZ' is not a valid integer value", nullptr},
      // Every file may grow to 9,000 bytes: part 2 ends short there.
      {"disk full in part 2", nullptr, LimitFileSize(9000), "Disk full", nullptr},
  });
}

TEST_F(SplitFaultTest, DiskFullWhileWritingTheList) {
  // 1,200 empty groups: every part fits, the list of some 13 KB does not.
  std::string text;
  for (int i = 0; i < 1200; ++i) text += "S00600004844521B\r\n";
  Run({{"list over the limit", [&] { test::WriteFile(Path("fw.shx"), header_ + text); },
        LimitFileSize(9000), "Disk full", nullptr}});
}

class AssembleFaultTest : public FaultTest {
 protected:
  const std::string d1_ = GroupBytes(100, 3);
  const std::string d2_ = GroupBytes(70, 4);

  void Fixture() {
    test::WriteFile(Path("p0.bin"), "HDR");
    test::WriteFile(Path("p1.bin"), d1_);
    test::WriteFile(Path("p2.bin"), d2_);
    test::WriteFile(Path("p.lst"),
                    "This file is created by Vexmora\r\nFile: 1\r\nAddr: 00100000\r\nFile: 2\r\nAddr: 00200000\r\n");
    test::WriteFile(Path("p.shx"), "earlier flash file");
  }

  void Run(const std::vector<Case>& cases, const std::string& list = "p.lst") {
    RunCases(cases, [this] { Fixture(); }, [this, list](const MessageSink& message) {
      CreateShxFile(Path(list), nullptr, message);
    });
  }
};

// M8: whatever fails, the earlier flash file stays as it was and no temporary is left.
TEST_F(AssembleFaultTest, EveryFailureLeavesTheFolderAsItWas) {
  const auto list = [this](const std::string& lines) {
    return [this, lines] { test::WriteFile(Path("p.lst"), "This file is created by Vexmora\r\n" + lines); };
  };
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  Run({
      {"list missing", [this] { fs::remove(Path("p.lst")); }, nullptr, "File not found", nullptr},
      {"list unreadable", [this] { MakeMode("p.lst", fs::perms::none); }, DenyAccess(), "File access denied",
       nullptr},
      {"header part missing", [this] { fs::remove(Path("p0.bin")); }, nullptr, "File not found", nullptr},
      {"listed part missing", [this] { fs::remove(Path("p2.bin")); }, nullptr, "File not found", nullptr},
      {"listed part unreadable", [this] { MakeMode("p2.bin", fs::perms::none); }, DenyAccess(),
       "File access denied", nullptr},
      {"output read-only", [this] { MakeMode("p.shx", read_only); }, DenyAccess(), "File access denied",
       nullptr},
      {"folder read-only", [this] { MakeMode(".", fs::perms::owner_read | fs::perms::owner_exec); },
       DenyAccess(), "File access denied", nullptr},
      {"folder that cannot be read", [this] { MakeMode(".", fs::perms::owner_write | fs::perms::owner_exec); },
       DenyAccess(), std::string(kAccessDenied) + kCannotLock, nullptr},
      {"no descriptor left", nullptr, LimitOpenFiles(0), "Too many open files", nullptr},
      {"one descriptor: no output", nullptr, LimitOpenFiles(1), "Too many open files", nullptr},
      {"bad address of the second part", list("File: 1\r\nAddr: 00100000\r\nFile: 2\r\nAddr: 0010G000\r\n"),
       nullptr, "'$0010G000' is not a valid integer value", nullptr},
      {"second part without address", list("File: 1\r\nAddr: 00100000\r\nFile: 2\r\n"), nullptr,
       "'$' is not a valid integer value", nullptr},
      {"disk full", nullptr, LimitFileSize(200), "Disk full", nullptr},
  });
}

// An output that is a link is followed only when it is the user's own, and says so when
// it leads nowhere a file can be made.
TEST_F(AssembleFaultTest, OutputThatIsALink) {
  Run({{"of another user",
        [this] {
          fs::create_directory(Path("victim"));
          test::WriteFile(Path("victim/important.conf"), "important");
          fs::remove(Path("p.shx"));
          PlantLink("victim/important.conf", Path("p.shx"));
        },
        AsRoot(), "'p.shx' is a link of another user", nullptr},
       {"into a folder that is not there",
        [this] {
          fs::remove(Path("p.shx"));
          fs::create_symlink("nowhere/p.shx", Path("p.shx"));
        },
        nullptr, "'p.shx' is a link into a folder that does not exist", nullptr}});
}

TEST_F(AssembleFaultTest, ListNameThatIsNotValid) {
  Run({{"missing folder", nullptr, nullptr, "Invalid filename", nullptr}}, "no/p.lst");
  Run({{"name over 255 bytes", nullptr, nullptr, "Invalid filename", nullptr}},
      std::string(300, 'n') + ".lst");
}

}  // namespace
}  // namespace vexmora
