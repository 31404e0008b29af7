// vexmora-cli started as Explorer starts it: alone in a console of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "../test_util.h"
#include "conversion/io/win32/windows_api.h"
#include "conversion/version.h"

namespace vexmora {
namespace {

class ConsoleWin32Test : public test::TempDirTest {
 protected:
  // Starts the CLI in a new console with `args`, its standard input a pipe this test
  // holds and its output in a file.
  void Start(const std::wstring& args) {
    Close();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ASSERT_TRUE(::CreatePipe(&input_, &typing_, &inherit, 0));
    ::SetHandleInformation(typing_, HANDLE_FLAG_INHERIT, 0);
    // A file of its own for each start: the last one's console may still hold its file.
    const std::string out_name = "out" + std::to_string(++starts_) + ".txt";
    out_path_ = Path(out_name);
    const std::wstring out_wide = dir_ / out_name;
    const HANDLE out = ::CreateFileW(out_wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = out;
    startup.hStdError = out;
    const std::string program = VEXMORA_CLI;
    const std::wstring application(program.begin(), program.end());
    std::wstring command_line = L"vexmora-cli " + args;
    PROCESS_INFORMATION info{};
    bool started = false;
    // wine, while it is still starting its own services, now and then fails a start.
    for (int attempt = 0; !started && attempt < 5; ++attempt) {
      if (attempt > 0) ::Sleep(200);
      started = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info);
      if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    ::CloseHandle(out);
    ::CloseHandle(input_);
    input_ = nullptr;
    ASSERT_TRUE(started) << "error " << ::GetLastError();
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
  }

  void Type(const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(typing_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }

  // Its exit code once it has ended, within a generous minute.
  DWORD Ended() {
    EXPECT_EQ(::WaitForSingleObject(process_, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

  void Close() {
    if (process_) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, 10000);
      ::CloseHandle(process_);
    }
    if (typing_) ::CloseHandle(typing_);
    process_ = typing_ = nullptr;
  }

  void TearDown() override {
    Close();
    // A console closes a moment after its program: until then it holds the output file.
    constexpr auto kFailed = static_cast<std::uintmax_t>(-1);
    std::error_code busy;
    for (int attempt = 0; attempt < 50 && std::filesystem::remove_all(dir_, busy) == kFailed; ++attempt) ::Sleep(100);
    test::TempDirTest::TearDown();
  }

  HANDLE input_ = nullptr;
  HANDLE typing_ = nullptr;
  HANDLE process_ = nullptr;
  std::string out_path_;
  int starts_ = 0;
};

TEST_F(ConsoleWin32Test, WithNoArgumentsTheHelpStaysUntilEnter) {
  Start(L"");
  // Still there with nothing typed: it waits for the line, not for a time.
  EXPECT_EQ(::WaitForSingleObject(process_, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  Type("\r\n");
  EXPECT_EQ(Ended(), 0u);
  const std::string out = test::ReadFile(out_path_);
  EXPECT_EQ(out.rfind("usage: vexmora-cli [--quiet] COMMAND [OPTIONS] FILE\n", 0), 0u) << out;
  const std::string prompt = "\n\nPress Enter to close this window.";
  EXPECT_TRUE(out.size() > prompt.size() && out.ends_with(prompt)) << out;
}

TEST_F(ConsoleWin32Test, WithArgumentsNothingWaits) {
  Start(L"--version");
  EXPECT_EQ(Ended(), 0u);
  EXPECT_EQ(test::ReadFile(out_path_), "Vexmora " + std::string(kProgramVersion) + "\n");
  Start(L"splt");
  EXPECT_EQ(Ended(), 2u);
}

}  // namespace
}  // namespace vexmora
