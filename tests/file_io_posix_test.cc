// The POSIX file layer: errno's messages and a full disk met by a temporary.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "conversion/io/file_io.h"
#include "test_util.h"

namespace vexmora {
namespace {

class FileIoPosixTest : public test::TempDirTest {};

TEST_F(FileIoPosixTest, MessagesFromErrno) {
  EXPECT_EQ(MessageForSystemError(ENOENT, Path("x")), "File not found");
  EXPECT_EQ(MessageForSystemError(ENOENT, Path("no/x")), "Invalid filename");
  EXPECT_EQ(MessageForSystemError(ENAMETOOLONG, Path("x")), "Invalid filename");
  EXPECT_EQ(MessageForSystemError(EMFILE, Path("x")), "Too many open files");
  EXPECT_EQ(MessageForSystemError(EACCES, Path("x")), "File access denied");
  EXPECT_EQ(MessageForSystemError(EISDIR, Path("x")), "File access denied");
  EXPECT_EQ(MessageForSystemError(ENOSPC, Path("x")), "Disk full");
  EXPECT_EQ(MessageForSystemError(EIO, Path("x")), "I/O error 5");
}

// Writes past a lowered soft file size limit end short, then fail: a full disk
// in-process. The limit and the signal are restored when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_;
  void (*old_handler_)(int);
};

// The temporary is gone after a failure: every failure names the file asked for.
TEST_F(FileIoPosixTest, TempFileFailuresNameTheTarget) {
  const struct {
    const char* name;
    std::function<void()> job;
    std::string message;
    std::string path;
  } cases[] = {
      {"cannot be created", [this] { TempFile file(Path("no/t")); }, "Invalid filename", Path("no/t")},
      {"write fails",
       [this] {
         TempFile file(Path("t"));
         file.writer().Append(std::string(100, 'x'));
         const FileSizeLimit limit(16);
         file.Commit();
       },
       "Disk full", Path("t")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FILE_ERROR_AT(c.job(), c.message, c.path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 0);
  }
}

// Where the file system allows, the temporary has no name until it is complete, so a
// process killed while writing leaves nothing.
TEST_F(FileIoPosixTest, TempFileHasNoNameUntilCommitted) {
  const int probe = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no O_TMPFILE on the file system of " << dir_;
  ::close(probe);
  test::WriteFile(Path("t"), "earlier");
  {
    TempFile file(Path("t"));
    file.writer().Append(std::string(5000, 'x'));
    file.writer().Flush();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    file.Commit();
  }
  EXPECT_EQ(test::ReadFile(Path("t")), std::string(5000, 'x'));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// Each call that writes or removes an output refuses a link of another user by itself,
// also where no check of the folder came first; the file it points at is left as it was.
TEST_F(FileIoPosixTest, LinksOfAnotherUserAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root (lchown)";
  test::WriteFile(Path("victim"), "victim");
  std::filesystem::create_symlink("victim", Path("link"));
  ASSERT_EQ(::lchown(Path("link").c_str(), 65534, 65534), 0);
  const struct {
    const char* name;
    std::function<void()> job;
  } cases[] = {
      {"OutputFile", [this] { OutputFile file(Path("link")); }},
      {"TempFile", [this] { TempFile file(Path("link")); }},
      {"StagedFiles",
       [this] {
         StagedFiles files(test::Utf8(dir_));
         BufferedWriter writer;
         files.Open(writer, "link");
       }},
      {"CheckLinksIn", [this] { CheckLinksIn(test::Utf8(dir_), [](std::string_view) { return true; }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FILE_ERROR_AT(c.job(), "'link' is a link of another user", Path("link"));
    EXPECT_EQ(test::ReadFile(Path("victim")), "victim");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  }
}

}  // namespace
}  // namespace vexmora
