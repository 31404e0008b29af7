// What the Windows file layer meets on Windows: files locked or read-only, long
// and non-ASCII names, drive and share paths, replacing by rename, a killed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "conversion/base/utf.h"
#include "conversion/format/list_file.h"
#include "conversion/format/part_names.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "conversion/io/paths.h"
#include "conversion/io/win32/windows_api.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"
#include "test_util.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8).value();
  return std::wstring(text.begin(), text.end());
}

// A file held open by "another program" with no sharing at all, for the test's scope.
class Locked {
 public:
  explicit Locked(const std::string& path)
      : handle_(::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path;
  }
  ~Locked() { ::CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

void MakeReadOnly(const std::string& path) {
  ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
}

bool Writable(const std::string& path) {
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

bool ReadOnly(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// A symbolic link at `link` to `target`, a name relative to the link's folder with "/":
// the system's own where it makes them, else (wine, whose own are none) a Unix one made
// by ln through the Z: drive. False where neither is there afterwards.
bool MakeLink(const std::string& link, const std::string& target) {
  std::wstring windows_target = Wide(target);
  std::replace(windows_target.begin(), windows_target.end(), L'/', L'\\');
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  ::CreateSymbolicLinkW(Wide(link).c_str(), windows_target.c_str(), kUnprivileged);
  if (::GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const std::string folder(FolderPrefix(link));
  std::wstring command = L"ln -s " + Wide(target) + L" " + Wide(link.substr(NameStart(link)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        Wide(folder).c_str(), &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // wine does not wait for a Unix process: the link is looked for until it is there.
  for (int tries = 0; tries < 500; ++tries) {
    if (::GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(10);
  }
  return false;
}

class Win32FileTest : public test::TempDirTest {
 protected:
  void TearDown() override {
    RemoveTree(L"\\\\?\\" + dir_.wstring());
    TempDirTest::TearDown();
  }

  // In the \\?\ form, so folders deeper than 260 characters go too; read-only
  // files are made writable first, or they would keep their folder.
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveTree(path);
        } else {
          ::DeleteFileW(path.c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
  }

  // Whole files through the library's own long-name-capable layer.
  static void WriteLong(const std::string& path, const std::string& bytes) {
    OutputFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Close();
  }
  static std::string ReadLong(const std::string& path) {
    InputFile file(path);
    std::string bytes(file.Size(), '\0');
    file.ReadExact(bytes.data(), bytes.size());
    return bytes;
  }

  // A flash file of two record groups, 3 and 65 bytes, at `path`.
  static void WriteFlash(const std::string& path) {
    std::string second;
    for (int b = 0; b <= 0x40; ++b) second += static_cast<char>(b);
    const std::string body = test::Header() + "S00600004844521B\r\n" +
                             test::DataRecord(0x00100000, test::Bytes({1, 2, 3})) +
                             "\r\nS70500000000FA\r\nS00600004844521B\r\n" +
                             test::DataRecord(0x1A0, second.substr(0, 64)) + "\r\n" +
                             test::DataRecord(0x1E0, second.substr(64)) + "\r\n";
    std::uint32_t sum = 0;
    for (const unsigned char c : body) sum += c;
    // The true sum, so an assemble gives back exactly this file.
    WriteLong(path, body + FormChecksumRecord(sum));
  }

  std::vector<std::string> Folder(const std::string& name = "Extracted Bin") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(test::FsPath(Path(name)))) {
      names.push_back(test::Utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Win32FileTest, SystemErrorCodes) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {2, "File not found"},   {3, "Invalid filename"},    {15, "Invalid filename"},
      {123, "Invalid filename"}, {161, "Invalid filename"}, {206, "Invalid filename"},
      {267, "Invalid filename"}, {4, "Too many open files"}, {5, "File access denied"},
      {19, "File access denied"}, {39, "Disk full"},         {112, "Disk full"},
      {32, "'x' is open in another program (system error 32)"},
      {33, "'x' is open in another program (system error 33)"}, {1117, "I/O error 1117"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MessageForSystemError(c.code, Path("x")), c.message);
  }
}

// Another program holding a file open: the job fails, naming the file as held open with the
// system's code, and leaves what it wrote before, and nothing after.
TEST_F(Win32FileTest, FileLockedByAnotherProgram) {
  WriteFlash(Path("fw.shx"));
  {
    const Locked lock(Path("fw.shx"));
    EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr),
                      "'fw.shx' is open in another program (system error 32)");
    EXPECT_FALSE(test::Exists(Path("Extracted Bin/fw0.bin")));
  }
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  const std::string list = test::ReadFile(Path("Extracted Bin/fw.lst"));
  {
    const Locked lock(Path("Extracted Bin/fw2.bin"));
    EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr),
                      "'fw2.bin' is open in another program (system error 32)");
  }
  // The split that could not finish leaves the folder as it was, list and all.
  EXPECT_EQ(Folder(), (std::vector<std::string>{"fw.lst", "fw0.bin", "fw1.bin", "fw2.bin"}));
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.lst")), list);
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw1.bin")), test::Bytes({1, 2, 3}));

  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  const std::string flash = test::ReadFile(Path("fw.shx"));
  test::WriteFile(Path("Extracted Bin/fw.shx"), "earlier output");
  {
    const Locked lock(Path("Extracted Bin/fw.shx"));
    EXPECT_FILE_ERROR(CreateShxFile(Path("Extracted Bin/fw.lst"), nullptr, nullptr),
                      "'fw.shx' is open in another program (system error 32)");
  }
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.shx")), "earlier output");
  EXPECT_EQ(Folder().size(), 5u);  // no temporary left
}

TEST_F(Win32FileTest, ReadOnlyFiles) {
  WriteFlash(Path("fw.shx"));
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  test::WriteFile(Path("Extracted Bin/fw.shx"), "earlier output");
  MakeReadOnly(Path("Extracted Bin/fw.shx"));
  if (Writable(Path("Extracted Bin/fw.shx"))) {
    GTEST_SKIP() << "read-only files can be written here (wine run as root maps the attribute "
                    "to permission bits, which root passes)";
  }
  EXPECT_FILE_ERROR(CreateShxFile(Path("Extracted Bin/fw.lst"), nullptr, nullptr),
                    "File access denied");
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.shx")), "earlier output");
  EXPECT_EQ(Folder().size(), 5u);

  MakeReadOnly(Path("Extracted Bin/fw1.bin"));
  EXPECT_FILE_ERROR(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr), "File access denied");
  EXPECT_FALSE(test::Exists(Path("Extracted Bin/fw.lst")));
  // The flash file itself may be read-only: it is only read.
  MakeReadOnly(Path("fw.shx"));
  ::SetFileAttributesW(Wide(Path("Extracted Bin/fw1.bin")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr).parts.size(), 3u);
}

// Where the job may write a read-only file (wine run as root, as root may on Linux), a
// split and an assemble replace it as any other: the new file is read-only too, and no
// temporary stays beside it.
TEST_F(Win32FileTest, ReplacingReadOnlyFilesKeepsTheAttribute) {
  WriteFlash(Path("fw.shx"));
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  const std::string part = test::ReadFile(Path("Extracted Bin/fw2.bin"));
  const std::string list = test::ReadFile(Path("Extracted Bin/fw.lst"));
  test::WriteFile(Path("Extracted Bin/fw2.bin"), "stale part");
  test::WriteFile(Path("Extracted Bin/fw.lst"), list + "stale line\r\n");
  MakeReadOnly(Path("Extracted Bin/fw2.bin"));
  MakeReadOnly(Path("Extracted Bin/fw.lst"));
  if (!Writable(Path("Extracted Bin/fw2.bin"))) {
    GTEST_SKIP() << "read-only files are refused here, as ReadOnlyFiles checks";
  }
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  EXPECT_EQ(Folder(), (std::vector<std::string>{"fw.lst", "fw0.bin", "fw1.bin", "fw2.bin"}));
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw2.bin")), part);
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.lst")), list);
  EXPECT_TRUE(ReadOnly(Path("Extracted Bin/fw2.bin")));
  EXPECT_TRUE(ReadOnly(Path("Extracted Bin/fw.lst")));
  EXPECT_FALSE(ReadOnly(Path("Extracted Bin/fw1.bin")));

  test::WriteFile(Path("Extracted Bin/fw.shx"), "earlier output");
  MakeReadOnly(Path("Extracted Bin/fw.shx"));
  CreateShxFile(Path("Extracted Bin/fw.lst"), nullptr, nullptr);
  EXPECT_TRUE(test::ReadFile(Path("Extracted Bin/fw.shx")) == test::ReadFile(Path("fw.shx")));
  EXPECT_TRUE(ReadOnly(Path("Extracted Bin/fw.shx")));
  EXPECT_EQ(Folder().size(), 5u);
}

// Files staged together where one cannot be put in place: the read-only files replaced
// before it are put back with their attribute, and the read-only temporary of one that
// never was is removed with the rest.
TEST_F(Win32FileTest, StagedFilesPutReadOnlyFilesBack) {
  for (const char* name : {"a", "c"}) {
    test::WriteFile(Path(name), std::string("old ") + name);
    MakeReadOnly(Path(name));
  }
  if (!Writable(Path("a"))) GTEST_SKIP() << "read-only files are refused here, as ReadOnlyFiles checks";
  {
    StagedFiles files(Path(""));
    for (const char* name : {"a", "b", "c"}) {
      BufferedWriter writer(64);
      files.Open(writer, name);
      writer.Append(std::string("new ") + name);
      writer.Close();
    }
    fs::create_directory(dir_ / "b");  // b's place is taken once it was staged
    EXPECT_FILE_ERROR(files.Commit(), "File access denied");
  }
  EXPECT_EQ(Folder(""), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(test::ReadFile(Path("a")), "old a");
  EXPECT_EQ(test::ReadFile(Path("c")), "old c");
  EXPECT_TRUE(ReadOnly(Path("a")));
  EXPECT_TRUE(ReadOnly(Path("c")));
}

// An output that is a symbolic link stays one: the file it leads to is replaced, by a
// temporary made beside that file, for an assemble's output and a split's list alike.
TEST_F(Win32FileTest, OutputThatIsALinkIsReplacedThroughIt) {
  WriteFlash(Path("fw.shx"));
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  const std::string list = test::ReadFile(Path("Extracted Bin/fw.lst"));
  fs::create_directory(dir_ / "kept");
  test::WriteFile(Path("kept/out.shx"), "earlier output");
  test::WriteFile(Path("kept/fw.lst"), "earlier list");
  fs::remove(test::FsPath(Path("Extracted Bin/fw.lst")));
  if (!MakeLink(Path("out.shx"), "kept/out.shx") || !MakeLink(Path("Extracted Bin/fw.lst"), "../kept/fw.lst")) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  EXPECT_EQ(test::ReadFile(Path("kept/fw.lst")), list);
  AssembleOptions options;
  options.output_path = Path("out.shx");
  CreateShxFile(Path("Extracted Bin/fw.lst"), nullptr, nullptr, options);
  EXPECT_TRUE(test::ReadFile(Path("kept/out.shx")) == test::ReadFile(Path("fw.shx")));
  EXPECT_EQ(Folder("kept"), (std::vector<std::string>{"fw.lst", "out.shx"}));
  EXPECT_EQ(Folder(), (std::vector<std::string>{"fw.lst", "fw0.bin", "fw1.bin", "fw2.bin"}));
  // Still links: what their targets hold now is what they read.
  test::WriteFile(Path("kept/out.shx"), "changed since");
  test::WriteFile(Path("kept/fw.lst"), "changed list");
  EXPECT_EQ(test::ReadFile(Path("out.shx")), "changed since");
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw.lst")), "changed list");
}

// What the system calls access denied whoever runs the job: a folder where a file belongs.
TEST_F(Win32FileTest, FoldersWhereFilesBelong) {
  WriteFlash(Path("fw.shx"));
  const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  fs::create_directories(test::FsPath(Path("taken.shx")));
  AssembleOptions options;
  options.output_path = Path("taken.shx");
  EXPECT_FILE_ERROR(CreateShxFile(split.list_path, nullptr, nullptr, options), "File access denied");
  EXPECT_FILE_ERROR(OutputFile(Path("taken.shx")), "File access denied");
  EXPECT_FILE_ERROR(ExtractBinFiles(Path("taken.shx"), nullptr, nullptr), "File access denied");
  EXPECT_EQ(Folder().size(), 4u);
}

TEST_F(Win32FileTest, LongAndOverlongNames) {
  // Over 260 characters in all, each folder name a legal length: it works.
  std::string deep = "d";
  while (Path(deep).size() < 300) deep += "/" + std::string(60, 'f');
  for (std::size_t at = 0; at != std::string::npos;) {
    at = deep.find('/', at + 1);
    CreateFolder(Path(deep.substr(0, at)));
  }
  const std::string flash = Path(deep + "/fw.shx");
  ASSERT_GT(flash.size(), 260u);
  WriteFlash(flash);
  const SplitResult split = ExtractBinFiles(flash, nullptr, nullptr);
  EXPECT_EQ(split.list_path, Path(deep + "/Extracted Bin/fw.lst"));
  CreateShxFile(split.list_path, nullptr, nullptr);
  EXPECT_TRUE(ReadLong(Path(deep + "/Extracted Bin/fw.shx")) == ReadLong(flash));

  // One name of 300 characters is more than any file system takes.
  const std::string overlong = Path(std::string(300, 'n') + ".shx");
  EXPECT_FILE_ERROR(InputFile{overlong}, "Invalid filename");
  EXPECT_FILE_ERROR(OutputFile{overlong}, "Invalid filename");
  EXPECT_FILE_ERROR(InputFile(Path("no/such/folder/fw.shx")), "Invalid filename");
  EXPECT_FILE_ERROR(OutputFile(Path("no/fw0.bin")), "Invalid filename");
}

TEST_F(Win32FileTest, OutputBaseOnWindowsPaths) {
  const std::string dir = Path("");
  const std::string slashed = test::Utf8(dir_.generic_u8string());
  const struct {
    std::string path;
    std::string base;
  } cases[] = {
      {dir + "fw.shx", dir + "Extracted Bin\\fw"},
      {slashed + "/fw.shx", slashed + "/Extracted Bin/fw"},
      {"Q:\\fw.shx", "Q:\\Extracted Bin\\fw"},
      {"Q:fw.shx", "Q:Extracted Bin\\fw"},
      {"\\\\server\\share\\fw.shx", "\\\\server\\share\\Extracted Bin\\fw"},
      {"\\\\server\\share\\v2.shx.d\\FW.SHX", "\\\\server\\share\\v2.shx.d\\Extracted Bin\\FW.SHX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OutputBase(c.path, ".shx", "Extracted Bin"), c.base);
  }
  EXPECT_EQ(CutExtension("C:\\old.lst\\x.lst", ".lst"), "C:\\old.lst\\x");
  EXPECT_EQ(CutExtension("C:x.lst", ".lst"), "C:x");
}

TEST_F(Win32FileTest, NonAsciiNamesSplitAndAssemble) {
  for (const std::string name : {"\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0",
                                 "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0"}) {
    SCOPED_TRACE(name);
    fs::create_directories(test::FsPath(Path(name)));
    const std::string flash = Path(name + "/" + name + ".shx");
    WriteFlash(flash);
    const SplitResult split = ExtractBinFiles(flash, nullptr, nullptr);
    EXPECT_EQ(split.list_path, Path(name + "/Extracted Bin/" + name + ".lst"));
    EXPECT_EQ(test::ReadFile(Path(name + "/Extracted Bin/" + name + "1.bin")), test::Bytes({1, 2, 3}));
    EXPECT_TRUE(CreateShxFile(split.list_path, nullptr, nullptr).written);
    EXPECT_TRUE(test::ReadFile(Path(name + "/Extracted Bin/" + name + ".shx")) ==
                test::ReadFile(flash));
  }
  // A name that is not UTF-8 cannot reach the system as any other name.
  EXPECT_FILE_ERROR(InputFile(Path("") + "fw\xFF.shx"), "Invalid filename");
}

TEST_F(Win32FileTest, ReplacingByRenameKeepsNothingOfTheOldFile) {
  test::WriteFile(Path("fw.lst"), std::string(100000, 'o'));
  WriteListFile(Path("fw.lst"), {"File: 1"});
  EXPECT_EQ(test::ReadFile(Path("fw.lst")), "This file is created by Vexmora\r\nFile: 1\r\n");
  EXPECT_EQ(Folder(""), (std::vector<std::string>{"fw.lst"}));
}

// An output that is no disk file is written into, never replaced: the assemble's bytes
// arrive in a named pipe, and no temporary is made beside it.
TEST_F(Win32FileTest, OutputThatIsAPipeIsWrittenInto) {
  WriteFlash(Path("fw.shx"));
  const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  const std::string pipe = "\\\\.\\pipe\\vexmora_" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string got;
  std::thread reader([&] {
    if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(server, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  });
  AssembleOptions options;
  options.output_path = pipe;
  std::string failure;
  try {
    EXPECT_TRUE(CreateShxFile(split.list_path, nullptr, nullptr, options).written);
  } catch (const FileError& error) {
    failure = error.what();
  }
  // A run that never connected leaves the reader waiting: a client of our own ends it.
  const HANDLE client = ::CreateFileW(Wide(pipe).c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
  reader.join();
  ::CloseHandle(server);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(got.size(), test::ReadFile(Path("fw.shx")).size());
  EXPECT_TRUE(got == test::ReadFile(Path("fw.shx")));
  EXPECT_EQ(Folder(), (std::vector<std::string>{"fw.lst", "fw0.bin", "fw1.bin", "fw2.bin"}));
}

// The process dies while the temporary is being written: the system removes it.
TEST_F(Win32FileTest, KilledRunLeavesNoTemporary) {
  // The child that dies runs this test again from its start, in a folder of its
  // own: it is told this one through its environment.
  constexpr const char* kFolder = "VEXMORA_KILLED_RUN_FOLDER";
  const char* inherited = std::getenv(kFolder);
  const std::string folder = inherited ? inherited : Path("");
  if (!inherited) {
    test::WriteFile(folder + "fw.shx", "earlier output");
    ::_putenv((std::string(kFolder) + "=" + folder).c_str());
  }
  EXPECT_EXIT(
      {
        if (inherited) fs::remove(dir_);
        TempFile file(folder + "fw.shx");
        file.writer().Append(std::string(3 << 20, 'x'));
        file.writer().Flush();
        // The temporary is there while it is written, so the checks below can fail.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(test::FsPath(folder))) ++entries;
        ::TerminateProcess(::GetCurrentProcess(), entries == 2 ? 9 : 1);
      },
      testing::ExitedWithCode(9), "");
  ::_putenv((std::string(kFolder) + "=").c_str());
  EXPECT_EQ(Folder(""), (std::vector<std::string>{"fw.shx"}));
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), "earlier output");
}

// Names Windows gives a device (COM1.bin is the serial port) or stores shorter are refused,
// each against the name the user would see, before any file or folder is touched.
TEST_F(Win32FileTest, DeviceNamesAndDroppedEndingsRefusedBeforeWriting) {
  const std::string device = " is a device name on Windows";
  const std::string drops = " ends in a space or a dot, which Windows drops";
  WriteFlash(Path("fw.shx"));
  const SplitResult split = ExtractBinFiles(Path("fw.shx"), nullptr, nullptr);
  // Flash files that Windows can hold; nul.shx and aux.x.shx would be devices themselves.
  WriteFlash(Path("COM.shx"));
  WriteFlash(Path("Lpt.shx"));
  WriteListFile(Path("COM.lst"), {"File: 1", "Addr: 00100000"});
  test::WriteFile(Path("COM0.bin"), test::Header());
  const auto split_in = [this](const std::string& flash, const std::string& folder = {}) {
    SplitOptions options;
    options.output_folder = folder;
    return [=, this] { ExtractBinFiles(Path(flash), nullptr, nullptr, options); };
  };
  const auto assemble = [](const std::string& list, const std::string& output = {}) {
    AssembleOptions options;
    options.output_path = output;
    return [=] { CreateShxFile(list, nullptr, nullptr, options); };
  };
  const struct {
    std::function<void()> job;
    std::string message;
    std::string path;
  } cases[] = {
      {split_in("COM.shx"), "'COM1.bin'" + device, Path("Extracted Bin/COM1.bin")},
      {split_in("Lpt.shx"), "'Lpt1.bin'" + device, Path("Extracted Bin/Lpt1.bin")},
      {split_in("nul.shx"), "'nul.lst'" + device, Path("Extracted Bin/nul.lst")},
      {split_in("aux.x.shx"), "'aux.x.lst'" + device, Path("Extracted Bin/aux.x.lst")},
      {split_in("fw.shx", Path("o8 ")), "'o8 '" + drops, Path("o8 /fw.lst")},
      {split_in("fw.shx", Path("o8.")), "'o8.'" + drops, Path("o8./fw.lst")},
      {assemble(split.list_path, Path("NUL")), "'NUL'" + device, Path("NUL")},
      {assemble(split.list_path, Path("con")), "'con'" + device, Path("con")},
      {assemble(split.list_path, Path("AUX.shx")), "'AUX.shx'" + device, Path("AUX.shx")},
      {assemble(split.list_path, Path("o8 ")), "'o8 '" + drops, Path("o8 ")},
      {assemble(Path("COM.lst")), "'COM1.bin'" + device, Path("COM1.bin")},
      {[this] { OutputFile file(Path("PRN.bin")); }, "'PRN.bin'" + device, Path("PRN.bin")},
      {[this] { TempFile file(Path("lpt2.shx")); }, "'lpt2.shx'" + device, Path("lpt2.shx")},
  };
  const auto tree = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.push_back(test::Utf8(entry.path()));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FILE_ERROR_AT(c.job(), c.message, c.path);
    EXPECT_EQ(tree(), before);
  }
}

// Windows takes FW1.bin and fw1.bin for one file: another list's parts are refused whatever
// the case of either name.
TEST_F(Win32FileTest, PartsOfAnotherListWhateverTheCase) {
  std::string body = test::Header();
  for (std::uint32_t group = 0; group < 12; ++group) {
    if (group > 0) body += "S70500000000FA\r\n";
    body += "S00600004844521B\r\n" + test::DataRecord(0x1000 * group, test::Bytes({1, 2})) + "\r\n";
  }
  WriteLong(Path("fw.shx"), body + FormChecksumRecord(test::ByteSum(body)));
  WriteFlash(Path("FW1.shx"));
  SplitOptions options;
  options.output_folder = Path("out");
  ExtractBinFiles(Path("fw.shx"), nullptr, nullptr, options);
  const std::string part10 = test::ReadFile(Path("out/fw10.bin"));
  EXPECT_FILE_ERROR(ExtractBinFiles(Path("FW1.shx"), nullptr, nullptr, options),
                    "'FW10.bin' is a part of fw.lst");
  EXPECT_EQ(test::ReadFile(Path("out/fw10.bin")), part10);
  // A list of our own base in another case is ours to replace.
  fs::rename(test::FsPath(Path("out/fw.lst")), test::FsPath(Path("out/FW.lst")));
  EXPECT_NO_THROW(ExtractBinFiles(Path("fw.shx"), nullptr, nullptr, options));
  // Case beyond ASCII, as the file system compares it: \u00C410.bin is \u00E410.bin.
  const std::string upper = "\xC3\x84";
  const std::string lower = "\xC3\xA4";
  WriteLong(Path(upper + ".shx"), body + FormChecksumRecord(test::ByteSum(body)));
  WriteFlash(Path(lower + "1.shx"));
  ExtractBinFiles(Path(upper + ".shx"), nullptr, nullptr, options);
  const std::string upper10 = test::ReadFile(Path("out/" + upper + "10.bin"));
  EXPECT_FILE_ERROR(ExtractBinFiles(Path(lower + "1.shx"), nullptr, nullptr, options),
                    "'" + lower + "10.bin' is a part of " + upper + ".lst");
  EXPECT_EQ(test::ReadFile(Path("out/" + upper + "10.bin")), upper10);
}

// Another run's list, still being written, is no list yet: it neither stops a split nor is
// named by one.
TEST_F(Win32FileTest, TemporaryOfAnotherRunIsNoList) {
  fs::create_directories(test::FsPath(Path("Extracted Bin")));
  TempFile other(Path("Extracted Bin/fw.lst"));
  other.writer().Append("This file is created by Vexmora\r\nFile: 10\r\nFile: 11\r\n");
  other.writer().Flush();
  WriteFlash(Path("fw1.shx"));
  EXPECT_EQ(ExtractBinFiles(Path("fw1.shx"), nullptr, nullptr).parts.size(), 3u);
  // A temporary has a short name of its own, not the target's with a suffix.
  const std::vector<std::string> names = Folder();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0].size(), 19u);
  EXPECT_TRUE(names[0].starts_with(".vx") && names[0].ends_with(".tmp")) << names[0];
}

}  // namespace
}  // namespace vexmora
