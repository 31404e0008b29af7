#include "conversion/file_io.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "test_util.h"

namespace vexmora {
namespace {

class FileIoTest : public test::TempDirTest {};

TEST_F(FileIoTest, MessagesFromErrno) {
  EXPECT_EQ(MessageForErrno(ENOENT, Path("x")), "File not found");
  EXPECT_EQ(MessageForErrno(ENOENT, Path("no/x")), "Invalid filename");
  EXPECT_EQ(MessageForErrno(ENAMETOOLONG, Path("x")), "Invalid filename");
  EXPECT_EQ(MessageForErrno(EMFILE, Path("x")), "Too many open files");
  EXPECT_EQ(MessageForErrno(EACCES, Path("x")), "File access denied");
  EXPECT_EQ(MessageForErrno(EISDIR, Path("x")), "File access denied");
  EXPECT_EQ(MessageForErrno(ENOSPC, Path("x")), "Disk full");
  EXPECT_EQ(MessageForErrno(EIO, Path("x")), "I/O error 5");
}

TEST_F(FileIoTest, OpeningCarriesMessageAndPath) {
  try {
    InputFile file(Path("missing"));
    FAIL();
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "File not found");
    EXPECT_EQ(error.path(), Path("missing"));
  }
  EXPECT_FILE_ERROR(InputFile(Path("a/b")), "Invalid filename");
  EXPECT_FILE_ERROR(InputFile(dir_.string()), "File access denied");
  EXPECT_FILE_ERROR(OutputFile(Path("a/b")), "Invalid filename");
  EXPECT_FILE_ERROR(InputFile(std::string("x\0y", 3)), "Invalid filename");
  test::WriteFile(Path("short"), "abc");
  InputFile file(Path("short"));
  char buffer[4];
  EXPECT_FILE_ERROR(file.ReadExact(buffer, 4), "Read beyond end of file");
}

// Only what was committed reaches the disk when a job gives up.
TEST_F(FileIoTest, BufferedWriterCommitPoints) {
  BufferedWriter writer(16);
  writer.Open(Path("out"));
  writer.Append("0123456789");
  writer.Commit();
  writer.Append("abcdefghijklmnopqrstuvwxyz");  // larger than the buffer
  EXPECT_EQ(writer.uncommitted(), 26u);
  writer.FlushCommittedAndClose();
  EXPECT_EQ(test::ReadFile(Path("out")), "0123456789");

  writer.Open(Path("out"));
  for (int i = 0; i < 10; ++i) {
    writer.Append("0123456789");
    writer.Commit();
  }
  writer.Close();
  EXPECT_EQ(test::ReadFile(Path("out")).size(), 100u);
}

// Space asked for ahead is given back: the file ends where the writes ended.
TEST_F(FileIoTest, PreallocatedFileKeepsItsWrittenSize) {
  for (std::uint64_t ahead : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{1} << 20}) {
    SCOPED_TRACE(ahead);
    OutputFile file(Path("pre"));
    file.Preallocate(ahead);
    file.Write("0123456789", 10);
    file.Close();
    EXPECT_EQ(test::ReadFile(Path("pre")), "0123456789");
  }
}

TEST_F(FileIoTest, TempFileReplacesOnlyOnCommit) {
  test::WriteFile(Path("t"), "old");
  {
    TempFile file(Path("t"));
    file.writer().Append("new");
  }
  EXPECT_EQ(test::ReadFile(Path("t")), "old");
  {
    TempFile file(Path("t"));
    file.writer().Append("new");
    file.Commit();
  }
  EXPECT_EQ(test::ReadFile(Path("t")), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  EXPECT_FILE_ERROR(TempFile(Path("no/t")), "Invalid filename");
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
TEST_F(FileIoTest, TempFileFailuresNameTheTarget) {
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
    try {
      c.job();
      ADD_FAILURE() << "no failure";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.path(), c.path);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 0);
  }
}

}  // namespace
}  // namespace vexmora
