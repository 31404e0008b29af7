#include "conversion/io/file_io.h"

#include <gtest/gtest.h>

#include <map>

#include "test_util.h"

namespace vexmora {
namespace {

class FileIoTest : public test::TempDirTest {};

TEST_F(FileIoTest, OpeningCarriesMessageAndPath) {
  try {
    InputFile file(Path("missing"));
    FAIL();
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "File not found");
    EXPECT_EQ(error.path(), Path("missing"));
  }
  EXPECT_FILE_ERROR(InputFile(Path("a/b")), "Invalid filename");
  EXPECT_FILE_ERROR(InputFile(test::Utf8(dir_)), "File access denied");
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

// The names of standard output, which the jobs write into and the lock code passes over; on
// POSIX /dev/stdout and /dev/fd/1 by name, since on a pipe they lead to no file.
TEST(IsStandardOutput, TheNamesOfStandardOutputAlone) {
#if defined(_WIN32)
  const bool posix = false;
#else
  const bool posix = true;
#endif
  const std::pair<const char*, bool> cases[] = {
      {"-", true},       {"/dev/stdout", posix}, {"/dev/fd/1", posix}, {"./-", false},
      {"--", false},     {"", false},            {"/dev/stderr", false}, {"/dev/fd/10", false},
      {"stdout", false}, {"/dev/stdout/", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(IsStandardOutput(path), expected) << path;
}

// The temporary fits wherever the target does: every name the system takes can be an output,
// and a name it does not take fails as itself, with nothing left behind.
TEST_F(FileIoTest, TempFileTakesEveryNameAnOutputCan) {
  for (const std::size_t length : {239, 251, 255}) {
    SCOPED_TRACE(length);
    const std::string target = Path(std::string(length, 'n'));
    TempFile file(target);
    file.writer().Append("new");
    file.Commit();
    EXPECT_EQ(FileSize(target), 3u);
    std::filesystem::remove(test::FsPath(target));
  }
  const std::string overlong = Path(std::string(256, 'n'));
  EXPECT_FILE_ERROR_AT(TempFile(overlong).Commit(), "Invalid filename", overlong);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 0);
}

// Files staged together reach their places all at once on Commit(). One that cannot be
// put in place makes Commit() put back every file it had replaced; none is left half
// done and no temporary stays, whichever way it ends.
TEST_F(FileIoTest, StagedFilesAreAllOrNothing) {
  namespace fs = std::filesystem;
  const std::string folder = test::Utf8(dir_);
  const auto stage = [](StagedFiles& files, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      BufferedWriter writer(64);
      files.Open(writer, name);
      writer.Append("new " + name);
      writer.Close();
    }
  };
  const auto files_here = [this] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      files[test::Utf8(entry.path().filename())] =
          entry.is_directory() ? "(folder)" : test::ReadFile(test::Utf8(entry.path()));
    }
    return files;
  };
  test::WriteFile(Path("a"), "old a");
  test::WriteFile(Path("c"), "old c");
  const auto before = files_here();
  {
    StagedFiles files(folder);
    stage(files, {"a", "b", "c"});
  }
  EXPECT_EQ(files_here(), before) << "staged files reached their places without Commit()";

  {
    // d's place is taken by a folder once it was staged: a, b and c go back.
    StagedFiles files(folder);
    stage(files, {"a", "b", "c", "d"});
    fs::create_directory(dir_ / "d");
    EXPECT_FILE_ERROR(files.Commit(), "File access denied");
  }
  auto expected = before;
  expected["d"] = "(folder)";
  EXPECT_EQ(files_here(), expected);
  {
    // The last put in place is the first put back: a place taken twice (two names that a
    // case-blind file system takes for one) ends with what it held before either.
    StagedFiles files(folder);
    stage(files, {"a", "a", "e"});
    fs::create_directory(dir_ / "e");
    EXPECT_FILE_ERROR(files.Commit(), "File access denied");
  }
  expected["e"] = "(folder)";
  EXPECT_EQ(files_here(), expected);
  fs::remove(dir_ / "d");
  fs::remove(dir_ / "e");

  {
    StagedFiles files(folder);
    stage(files, {"a", "b", "c"});
    files.Commit();
  }
  EXPECT_EQ(files_here(), (std::map<std::string, std::string>{{"a", "new a"}, {"b", "new b"}, {"c", "new c"}}));
}

}  // namespace
}  // namespace vexmora
