#include "run_process.h"

#include "conversion/io/win32/windows_api.h"

#include "../test_util.h"
#include "conversion/base/utf.h"

namespace vexmora::test {
namespace {

std::wstring Wide(const std::string& utf8) {
  // Text that does not convert becomes an empty string.
  const std::u16string text = Utf8ToUtf16(utf8).value_or(u"");
  return std::wstring(text.begin(), text.end());
}

// One argument as the C run time's command-line parser reads it back.
std::wstring Quote(const std::wstring& arg) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  // Counts backslashes held back until the next character shows how to write them. One before a
  // quote becomes 2 * 1 + 1 = 3, which reads back as a backslash and a literal quote; one before a
  // letter stays single.
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so backslashes at the end double as well; otherwise the last would
  // escape that quote.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable, which the child needs to use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Outcome RunIn(const std::string& folder, const std::string& program,
              const std::vector<std::string>& args) {
  const std::string out_path = folder + "\\.stdout";
  const std::string err_path = folder + "\\.stderr";
  // The program's own name comes first, because the child takes the first item as argv[0].
  std::wstring command_line = Quote(Wide(program));
  for (const auto& arg : args) command_line += L" " + Quote(Wide(arg));

  Outcome outcome;
  const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = Inheritable(Wide(out_path), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = Inheritable(Wide(err_path), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring application = Wide(program);
  const std::wstring directory = Wide(folder);
  // No console: none is needed, and wine would start a console host that outlives the run.
  bool started = false;
  // Up to five tries, 200 ms apart; an error other than ERROR_INTERNAL_ERROR ends them at once.
  for (int attempt = 0; !started && attempt < 5; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
              err != INVALID_HANDLE_VALUE &&
              ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               DETACHED_PROCESS, nullptr, directory.c_str(), &startup, &process);
    // wine, while it is still starting its own services, now and then fails a start so.
    if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  // The child holds its own inherited handles, so these can be closed while it runs.
  for (const HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (!started) {
    outcome.err = "could not start " + program + ": error " + std::to_string(::GetLastError());
    return outcome;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) outcome.code = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
  ::DeleteFileW(Wide(out_path).c_str());
  ::DeleteFileW(Wide(err_path).c_str());
  return outcome;
}

}  // namespace vexmora::test
