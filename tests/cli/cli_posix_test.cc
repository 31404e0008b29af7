// vexmora-cli on POSIX alone: the modes and symbolic links of the files it replaces,
// and assembles stopped by a signal. Each runs the built program in a child process.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "cli_test_util.h"
#include "conversion/format/list_file.h"
#include "conversion/format/records.h"
#include "conversion/io/folder_lock.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class CliPosixTest : public test::CliFolderTest {
 protected:
  // A header part, part 1 with `size` bytes and, when `second` is given, a second part
  // under that name; the list p.lst names them.
  void Parts(std::size_t size, const std::string& second = "") {
    test::WriteFile(Path("p0.bin"), test::Header());
    test::WriteFile(Path("p1.bin"), std::string(size, '\x42'));
    std::vector<std::string> lines{"File: 1", "Addr: 00100000"};
    if (!second.empty()) lines.insert(lines.end(), {"File: 2", "Addr: 00200000"});
    WriteListFile(Path("p.lst"), lines);
  }
};

// A file replaced keeps its permissions; -o is followed through a symbolic link, which
// stays; -o for split makes every folder level it lacks.
TEST_F(CliPosixTest, OutputsKeepWhatTheUserHad) {
  Parts(100);
  ASSERT_EQ(Run({"-q", "assemble", "p.lst", "-o", "fresh.shx"}).code, 0);
  const std::string assembled = test::ReadFile(Path("fresh.shx"));
  EXPECT_EQ(ModeOf(Path("fresh.shx")), 0666 & ~Umask());

  test::WriteFile(Path("p.shx"), "earlier");
  ::chmod(Path("p.shx").c_str(), 0640);
  ASSERT_EQ(Run({"-q", "assemble", "p.lst"}).code, 0);
  EXPECT_EQ(test::ReadFile(Path("p.shx")), assembled);
  EXPECT_EQ(ModeOf(Path("p.shx")), 0640u);

  fs::create_directory(Path("real"));
  test::WriteFile(Path("real/out.shx"), "earlier");
  ::chmod(Path("real/out.shx").c_str(), 0600);
  fs::create_symlink("real/out.shx", Path("link.shx"));
  fs::create_symlink("real/new.shx", Path("dangling.shx"));
  for (const char* link : {"link.shx", "dangling.shx"}) {
    SCOPED_TRACE(link);
    const test::Outcome r = Run({"assemble", "p.lst", "-o", link});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string(link) + "\n");
    EXPECT_TRUE(fs::is_symlink(Path(link)));
  }
  EXPECT_EQ(test::ReadFile(Path("real/out.shx")), assembled);
  EXPECT_EQ(ModeOf(Path("real/out.shx")), 0600u);
  EXPECT_EQ(test::ReadFile(Path("real/new.shx")), assembled);
  EXPECT_EQ(Names(Path("real")), (std::set<std::string>{"new.shx", "out.shx"}));

  test::WriteFile(Path("fw.shx"), assembled);
  ASSERT_EQ(Run({"-q", "split", "fw.shx", "-o", "a/b/c"}).code, 0);
  EXPECT_EQ(test::ReadFile(Path("a/b/c/fw1.bin")), std::string(100, '\x42'));
  ::chmod(Path("a/b/c/fw.lst").c_str(), 0600);
  ASSERT_EQ(Run({"-q", "split", "fw.shx", "-o", "a/b/c"}).code, 0);
  EXPECT_EQ(ModeOf(Path("a/b/c/fw.lst")), 0600u);
}

// An output that is a FIFO or a device is written into as it is, never replaced: the
// bytes arrive in the FIFO, and /dev/null's twin made here stays a device.
TEST_F(CliPosixTest, OutputsThatAreNoRegularFileAreWrittenInto) {
  Parts(100);
  ASSERT_EQ(Run({"-q", "assemble", "p.lst", "-o", "fw.shx"}).code, 0);
  const std::string assembled = test::ReadFile(Path("fw.shx"));
  ASSERT_EQ(Run({"-q", "split", "fw.shx", "-o", "ref"}).code, 0);
  const std::string list = test::ReadFile(Path("ref/fw.lst"));
  fs::create_directory(Path("out"));

  const struct {
    const char* name;
    bool fifo;  // a FIFO, or a character device as /dev/null is
    std::string node;
    std::vector<std::string> args;
    std::string bytes;  // what the FIFO's reader gets
  } cases[] = {
      {"assemble -o FIFO", true, "o.shx", {"-q", "assemble", "p.lst", "-o", "o.shx"}, assembled},
      {"assemble -o device", false, "o.shx", {"-q", "assemble", "p.lst", "-o", "o.shx"}, ""},
      {"split, list is a FIFO", true, "out/fw.lst", {"-q", "split", "fw.shx", "-o", "out"}, list},
      {"split, list is a device", false, "out/fw.lst", {"-q", "split", "fw.shx", "-o", "out"}, ""},
      {"split, part 0 is a FIFO", true, "out/fw0.bin", {"-q", "split", "fw.shx", "-o", "out"},
       test::Header()},
  };
  const dev_t null_device = ::makedev(1, 3);
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string node = Path(c.node);
    fs::remove(node);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    } else if (::mknod(node.c_str(), S_IFCHR | 0666, null_device) != 0) {
      skipped.push_back(std::string(c.name) + ": mknod refused (" + std::strerror(errno) + ")");
      continue;
    }
    // Read and write ends both open here: the run never waits for a reader, and what it
    // writes (under the pipe's 64 KiB) waits in the FIFO.
    const int reader = c.fifo ? ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    const test::Outcome r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    if (c.fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced";
      std::string got;
      char buffer[4096];
      for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
      ::close(reader);
      EXPECT_EQ(got.size(), c.bytes.size());
      EXPECT_TRUE(got == c.bytes);
    } else {
      EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == null_device) << "replaced";
    }
    fs::remove(node);
  }
  EXPECT_EQ(Names(Path("out")), (std::set<std::string>{"fw.lst", "fw1.bin"})) << "a temporary was left";
  if (!skipped.empty()) {
    std::string reasons;
    for (const auto& s : skipped) reasons += "\n  " + s;
    GTEST_SKIP() << "not shown here:" << reasons;
  }
}

// Makes open() with O_TMPFILE fail as on a file system without it, for this process
// and what it runs: the temporary then has a name from the start.
bool RefuseUnnamedFiles() {
#if defined(__x86_64__)
  const unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The flags, the third argument; its low half on this little-endian machine.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(__u64)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return false;
#endif
}

// What the files open in process `pid` are, by the links in /proc.
std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    files.push_back(fs::read_symlink(entry.path(), ignored).string());
  }
  return files;
}

// A flash file through a pipe splits; --strict, which reads it twice, says why it cannot,
// and writes nothing.
TEST_F(CliPosixTest, SplitFromAPipe) {
  test::WriteFile(Path("fw.shx"), test::Header() + test::DataRecord(0x100, std::string(16, 'x')) +
                                      "\r\n" + FormChecksumRecord(0) + "\r\n");
  const std::string cli = VEXMORA_CLI;
  test::Outcome r = test::RunIn(dir_.string(), "/bin/sh",
                                {"-c", "cat fw.shx | '" + cli + "' -q split /dev/stdin -o piped"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::ReadFile(Path("piped/stdin1.bin")), std::string(16, 'x'));
  r = test::RunIn(dir_.string(), "/bin/sh",
                  {"-c", "cat fw.shx | '" + cli + "' -q split --strict /dev/stdin -o strict"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vexmora-cli: /dev/stdin: --strict reads the flash file twice, and a pipe can be "
                   "read only once: give it a file\n");
  EXPECT_FALSE(fs::exists(Path("strict")));
}

// A run of vexmora-cli in the test's folder, started and not waited for; stderr to `err`.
pid_t Start(const std::string& folder, const std::vector<std::string>& args, const std::string& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (err_fd < 0 || null_fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err_fd, 2);
    std::vector<char*> argv{const_cast<char*>(VEXMORA_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VEXMORA_CLI, argv.data());
    ::_exit(127);
  }
  return pid;
}

int ExitOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A flash file of `groups` record groups of 16 KiB each.
std::string FlashOf(int groups, char fill) {
  std::string text = test::Header();
  for (int i = 0; i < groups; ++i) {
    text += "S00600004844521B\r\n";
    for (unsigned r = 0; r < 256; ++r) {
      text += test::DataRecord(0x100000u * static_cast<unsigned>(i) + 64 * r, std::string(64, fill)) + "\r\n";
    }
  }
  return text + FormChecksumRecord(0) + "\r\n";
}

// Jobs that write into one folder take turns: a split waits, and says so, while another
// job holds the folder; two splits started together never both write, so fw.lst (12 parts)
// and fw1.lst (whose parts are fw10.bin and on) never name one another's files.
TEST_F(CliPosixTest, OneJobPerFolder) {
  test::WriteFile(Path("fw.shx"), FlashOf(12, 'a'));
  test::WriteFile(Path("fw1.shx"), FlashOf(3, 'b'));
  fs::create_directories(Path("out"));
  std::optional<FolderLock> held;
  held.emplace(Path("out"), nullptr);
  ASSERT_TRUE(held->held());
  const pid_t pid = Start(dir_.string(), {"-q", "split", "fw.shx", "-o", "out"}, Path("err"));
  bool waiting = false;
  for (int i = 0; i < 2000 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waiting = test::ReadFile(Path("err")) == "vexmora-cli: out: waiting for another job in this folder\n";
  }
  EXPECT_TRUE(waiting) << test::ReadFile(Path("err"));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the split did not wait";
  EXPECT_FALSE(fs::exists(Path("out/fw.lst")));
  held.reset();
  EXPECT_EQ(ExitOf(pid), 0);
  EXPECT_TRUE(fs::exists(Path("out/fw.lst")));

  // What each list assembles to when its split ran alone.
  for (const std::string name : {"fw", "fw1"}) {
    ASSERT_EQ(Run({"-q", "split", name + ".shx", "-o", "alone-" + name}).code, 0);
    ASSERT_EQ(Run({"-q", "assemble", "alone-" + name + "/" + name + ".lst", "-o", name + "-alone.shx"}).code, 0);
  }
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(Path("race"));
    fs::create_directories(Path("race"));
    const pid_t a = Start(dir_.string(), {"-q", "split", "fw.shx", "-o", "race"}, Path("err-a"));
    const pid_t b = Start(dir_.string(), {"-q", "split", "fw1.shx", "-o", "race"}, Path("err-b"));
    const int code_a = ExitOf(a);
    const int code_b = ExitOf(b);
    // Whichever came second finds the first one's list and refuses.
    EXPECT_EQ(code_a + code_b, 1) << test::ReadFile(Path("err-a")) << test::ReadFile(Path("err-b"));
    const std::string winner = code_a == 0 ? "fw" : "fw1";
    ASSERT_EQ(Run({"-q", "assemble", "race/" + winner + ".lst", "-o", "back.shx"}).code, 0);
    EXPECT_TRUE(test::ReadFile(Path("back.shx")) == test::ReadFile(Path(winner + "-alone.shx"))) << winner;
  }
}

// The exit code of `pid`, or -2 where it has not ended within a minute: then it is killed,
// so a job that waits in a circle fails the test rather than hanging it.
int ExitWithin(pid_t pid) {
  for (int i = 0; i < 60000; ++i) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -2;
}

// Whether the job writing to `err` comes to say that it waits for `folder`.
bool SaysItWaits(const std::string& err, const std::string& folder) {
  const std::string said = "vexmora-cli: " + folder + ": waiting for another job in this folder\n";
  for (int i = 0; i < 10000; ++i) {
    if (test::ReadFile(err) == said) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Every file of `from` copied over its namesake in `to`, as a split writing there would.
void CopyFiles(const std::string& from, const std::string& to) {
  for (const auto& entry : fs::directory_iterator(from)) {
    fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// An in-place patch opens its file only once it holds the folder: a patch that finished
// while it waited is kept, not overwritten by a copy of the text before it.
TEST_F(CliPosixTest, InPlacePatchReadsItsFileOnlyUnderTheLock) {
  const std::string original = test::FlashFile({{0x1000, std::string(256, 'a')}});
  test::WriteFile(Path("fw.shx"), original);
  fs::create_directories(Path("aside"));
  test::WriteFile(Path("aside/original.shx"), original);
  std::optional<FolderLock> held;
  held.emplace(dir_.string(), nullptr);
  const pid_t second = Start(dir_.string(), {"-q", "patch", "fw.shx", "--at", "1000", "--bytes", "11", "--in-place"},
                             Path("err"));
  ASSERT_TRUE(SaysItWaits(Path("err"), ".")) << test::ReadFile(Path("err"));
  // The first patch, done while the second waits: its file put in place as a patch does.
  ASSERT_EQ(Run({"-q", "patch", "aside/original.shx", "--at", "1040", "--bytes", "22", "-o", "aside/first.shx"}).code,
            0);
  fs::rename(Path("aside/first.shx"), Path("fw.shx"));
  held.reset();
  EXPECT_EQ(ExitWithin(second), 0) << test::ReadFile(Path("err"));
  ASSERT_EQ(Run({"-q", "patch", "aside/original.shx", "--at", "1000", "--bytes", "11", "--at", "1040", "--bytes",
                 "22", "-o", "aside/both.shx"}).code,
            0);
  EXPECT_TRUE(test::ReadFile(Path("fw.shx")) == test::ReadFile(Path("aside/both.shx")));
  EXPECT_EQ(Run({"verify", "fw.shx"}).code, 0);
}

// A list and its parts are read as a set under their folder's lock: an assemble or a
// patch --from that starts while a split replaces them reads all of the new split, never
// the old list with new parts.
TEST_F(CliPosixTest, ListsAreReadOnlyUnderTheirFoldersLock) {
  for (const std::string name : {"a", "b"}) {
    fs::create_directories(Path(name));
    test::WriteFile(Path(name + "/fw.shx"), FlashOf(3, name[0]));
    ASSERT_EQ(Run({"-q", "split", name + "/fw.shx", "-o", "parts-" + name}).code, 0);
  }
  ASSERT_EQ(Run({"-q", "assemble", "parts-b/fw.lst", "-o", "b/assembled.shx"}).code, 0);
  fs::create_directories(Path("o"));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    std::string expected;
  } jobs[] = {
      {"assemble", {"-q", "assemble", "p/fw.lst", "-o", "o/out.shx"}, "o/out.shx", "b/assembled.shx"},
      // B's parts in A's layout, which is B's own.
      {"patch --from", {"-q", "patch", "a/fw.shx", "--from", "p/fw.lst", "-o", "o/patched.shx"}, "o/patched.shx",
       "b/fw.shx"},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    fs::remove_all(Path("p"));
    fs::create_directories(Path("p"));
    CopyFiles(Path("parts-a"), Path("p"));
    std::optional<FolderLock> held;
    held.emplace(Path("p"), nullptr);
    const pid_t pid = Start(dir_.string(), job.args, Path("err"));
    EXPECT_TRUE(SaysItWaits(Path("err"), "p")) << test::ReadFile(Path("err"));
    CopyFiles(Path("parts-b"), Path("p"));
    held.reset();
    EXPECT_EQ(ExitWithin(pid), 0) << test::ReadFile(Path("err"));
    EXPECT_TRUE(test::ReadFile(Path(job.output)) == test::ReadFile(Path(job.expected)));
  }
}

// Jobs started together on shared folders, ten rounds each: two in-place patches of one
// file; an assemble beside a split into its list's folder; two assembles that each read
// the folder the other writes. Every job ends, both changes are kept or one is refused,
// and whatever is written verifies.
TEST_F(CliPosixTest, JobsStartedTogetherTakeTurns) {
  const std::string original = test::FlashFile({{0x1000, std::string(4096, 'a')}});
  for (const std::string name : {"a", "b"}) {
    fs::create_directories(Path(name));
    test::WriteFile(Path(name + "/fw.shx"), FlashOf(3, name[0]));
    ASSERT_EQ(Run({"-q", "split", name + "/fw.shx", "-o", "parts-" + name}).code, 0);
    ASSERT_EQ(Run({"-q", "assemble", "parts-" + name + "/fw.lst", "-o", name + "/assembled.shx"}).code, 0);
  }
  fs::create_directories(Path("o"));
  fs::create_directories(Path("aside"));
  test::WriteFile(Path("aside/original.shx"), original);
  ASSERT_EQ(Run({"-q", "patch", "aside/original.shx", "--at", "1000", "--bytes", "11", "--at", "1800", "--bytes",
                 "22", "-o", "aside/both.shx"}).code,
            0);
  // Both jobs started at once; each must end, and end well.
  const auto together = [this](const std::vector<std::string>& one, const std::vector<std::string>& two) {
    SCOPED_TRACE(one[1] + " beside " + two[1]);
    const pid_t first = Start(dir_.string(), one, Path("err-1"));
    const pid_t second = Start(dir_.string(), two, Path("err-2"));
    EXPECT_EQ(ExitWithin(first), 0) << test::ReadFile(Path("err-1"));
    EXPECT_EQ(ExitWithin(second), 0) << test::ReadFile(Path("err-2"));
  };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    test::WriteFile(Path("fw.shx"), original);
    together({"-q", "patch", "fw.shx", "--at", "1000", "--bytes", "11", "--in-place"},
             {"-q", "patch", "fw.shx", "--at", "1800", "--bytes", "22", "--in-place"});
    EXPECT_TRUE(test::ReadFile(Path("fw.shx")) == test::ReadFile(Path("aside/both.shx"))) << "a change was lost";
    EXPECT_EQ(Run({"verify", "fw.shx"}).code, 0);

    fs::remove_all(Path("p"));
    fs::create_directories(Path("p"));
    CopyFiles(Path("parts-a"), Path("p"));
    together({"-q", "assemble", "p/fw.lst", "-o", "o/out.shx"}, {"-q", "split", "b/fw.shx", "-o", "p"});
    const std::string out = test::ReadFile(Path("o/out.shx"));
    EXPECT_TRUE(out == test::ReadFile(Path("a/assembled.shx")) || out == test::ReadFile(Path("b/assembled.shx")))
        << "the assemble read parts of two splits";

    fs::create_directories(Path("q"));
    CopyFiles(Path("parts-a"), Path("q"));
    together({"-q", "assemble", "p/fw.lst", "-o", "q/x.shx"}, {"-q", "assemble", "q/fw.lst", "-o", "p/x.shx"});
  }
}

// An assemble stopped by a signal while it writes: the signal ends it as the signal's
// own (shells show 130, 143, 129), with no temporary left, the earlier flash file as it
// was and, for the signals it can catch, the progress line erased.
TEST_F(CliPosixTest, InterruptedAssembleLeavesNoTemporary) {
  const struct {
    int signal;
    bool named;  // the temporary has a name while written (no O_TMPFILE)
  } cases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGKILL, false},
      {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},
  };
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.named ? ", named temporary" : ""));
    TearDown();
    fs::create_directories(dir_);
    Parts(64 * 1024, "fifo");
    // The second part is a pipe that never ends: the run waits there, its output half written.
    ASSERT_EQ(::mkfifo(Path("p2.bin").c_str(), 0600), 0);
    const int pipe_end = ::open(Path("p2.bin").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipe_end, 0);
    test::WriteFile(Path("p.shx"), "earlier flash file");
    const std::set<std::string> before = Names(dir_.string());

    // Standard error is a terminal, so the bar is drawn there.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    const std::string terminal_name = ::ptsname(terminal);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int err = ::open(terminal_name.c_str(), O_WRONLY | O_NOCTTY);
      const int out = ::open("/dev/null", O_WRONLY);
      if (err < 0 || out < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (c.named && !RefuseUnnamedFiles()) ::_exit(77);
      ::execl(VEXMORA_CLI, VEXMORA_CLI, "assemble", "p.lst", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string shown;
    const auto drain = [&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    };
    // Waits until the run reads the pipe with its output open.
    std::string temporary;
    bool reading = false;
    bool refused = false;
    for (int wait = 0; wait < 2000 && !(reading && !temporary.empty()); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      drain();
      reading = false;
      temporary.clear();
      for (const std::string& file : OpenFiles(pid)) {
        if (file == Path("p2.bin")) reading = true;
        if (file.starts_with(dir_.string()) && (file.ends_with(".tmp") || file.ends_with(" (deleted)"))) {
          temporary = file;
        }
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ::close(terminal);
        ::close(pipe_end);
        refused = WIFEXITED(status) && WEXITSTATUS(status) == 77;
        ASSERT_TRUE(refused) << "the run ended before the signal, status " << status;
        break;
      }
    }
    if (refused) {
      skipped.push_back("no seccomp filter to stand in for a file system without O_TMPFILE");
      continue;
    }
    ASSERT_TRUE(reading && !temporary.empty()) << "the run never got to part 2";
    const bool unnamed = temporary.ends_with(" (deleted)");
    if (c.named) {
      ASSERT_FALSE(unnamed) << temporary;
      EXPECT_TRUE(test::Exists(temporary));
    } else if (!unnamed) {
      // Without O_TMPFILE nothing can take away a name from a process killed outright.
      const int probe = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (probe >= 0) ::close(probe);
      EXPECT_LT(probe, 0) << "the file system has O_TMPFILE, yet the temporary has a name";
      skipped.push_back(std::string(strsignal(c.signal)) + ": no O_TMPFILE on this file system");
      if (c.signal == SIGKILL) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(terminal);
        ::close(pipe_end);
        continue;
      }
    }

    ASSERT_EQ(::kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    drain();
    ::close(terminal);
    ::close(pipe_end);

    EXPECT_EQ(Names(dir_.string()), before) << "a temporary was left";
    EXPECT_EQ(test::ReadFile(Path("p.shx")), "earlier flash file");
    EXPECT_NE(shown.find("%"), std::string::npos) << "no bar was drawn";
    if (c.signal != SIGKILL) {
      std::string erase(49, ' ');
      erase.front() = erase.back() = '\r';
      EXPECT_TRUE(shown.ends_with(erase)) << shown;
    }
  }
  if (!skipped.empty()) {
    std::string reasons;
    for (const auto& s : skipped) reasons += "\n  " + s;
    GTEST_SKIP() << "not shown here:" << reasons;
  }
}

// Every file in `folder` with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = test::ReadFile(entry.path().string());
  }
  return files;
}

// A split stopped by a signal with some parts written and one being written: they were
// all temporaries, and the folder holds the earlier split's files as they were.
TEST_F(CliPosixTest, InterruptedSplitLeavesTheFolderAsItWas) {
  test::WriteFile(Path("fw.shx"), FlashOf(3, 'a'));
  ASSERT_EQ(Run({"-q", "split", "fw.shx", "-o", "out"}).code, 0);
  const auto before = Contents(Path("out"));
  fs::create_directories(Path("live"));
  // More than the reader's buffer takes at once, so that some parts are complete, one is
  // being written and the rest never comes.
  const std::string text = FlashOf(60, 'b');
  const std::size_t sent = text.size() * 3 / 4;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_EQ(::mkfifo(Path("live/fw.shx").c_str(), 0600), 0);
    const int pipe_end = ::open(Path("live/fw.shx").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipe_end, 0);
    const pid_t pid = Start(dir_.string(), {"-q", "split", "live/fw.shx", "-o", "out"}, Path("err"));
    for (std::size_t done = 0; done < sent;) {
      const ssize_t put = ::write(pipe_end, text.data() + done, sent - done);
      ASSERT_GT(put, 0);
      done += static_cast<std::size_t>(put);
    }
    // Waits until the split has staged what it was given.
    std::size_t staged = 0;
    for (int wait = 0, still = 0; wait < 2000 && still < 20; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::size_t now = 0;
      for (const std::string& name : Names(Path("out"))) now += name.ends_with(".tmp");
      still = now == staged ? still + 1 : 0;
      staged = now;
    }
    ASSERT_GE(staged, 10u) << "the split never got that far";
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(Contents(Path("out")) == before) << "the folder changed";
    ::close(pipe_end);
    fs::remove(Path("live/fw.shx"));
  }
}

// A patch in place stopped while it writes leaves the file as it was and nothing beside it.
TEST_F(CliPosixTest, InterruptedInPlacePatchLeavesTheFileAsItWas) {
  // Large enough that the writing lasts a while.
  const std::string flash = FlashOf(600, 'a');
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    test::WriteFile(Path("fw.shx"), flash);
    test::WriteFile(Path("err"), "");
    const std::set<std::string> before = Names(dir_.string());
    const pid_t pid = Start(dir_.string(), {"-q", "patch", "fw.shx", "--at", "10", "--bytes", "62", "--in-place"},
                            Path("err"));
    std::string temporary;
    for (int wait = 0; wait < 100000 && temporary.empty(); ++wait) {
      for (const std::string& file : OpenFiles(pid)) {
        if (file.starts_with(dir_.string()) && (file.ends_with(".tmp") || file.ends_with(" (deleted)"))) temporary = file;
      }
      if (temporary.empty()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_FALSE(temporary.empty()) << "the patch never wrote its output";
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(test::ReadFile(Path("fw.shx")) == flash) << "the file changed";
    // Only a temporary with a name can outlive a process killed outright.
    if (signal != SIGKILL || temporary.ends_with(" (deleted)")) {
      EXPECT_EQ(Names(dir_.string()), before) << "a temporary was left";
    }
  }
}

// A split that meets the file size limit fails as on a full disk, the folder as it was;
// the limit's signal would have ended it with its temporaries left.
TEST_F(CliPosixTest, SplitAtTheFileSizeLimitFails) {
  test::WriteFile(Path("fw.shx"), FlashOf(3, 'a'));
  ASSERT_EQ(Run({"-q", "split", "fw.shx", "-o", "out"}).code, 0);
  const auto before = Contents(Path("out"));
  test::WriteFile(Path("fw.shx"), FlashOf(3, 'b'));
  const std::string cli = VEXMORA_CLI;
  // 20 blocks of 512 bytes: the header part fits, a part of 16 KiB does not.
  const test::Outcome r =
      test::RunIn(dir_.string(), "/bin/sh", {"-c", "ulimit -f 20 && exec '" + cli + "' -q split fw.shx -o out"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "vexmora-cli: out/fw1.bin: Disk full\n");
  EXPECT_TRUE(Contents(Path("out")) == before) << "the folder changed";
}

}  // namespace
}  // namespace vexmora
