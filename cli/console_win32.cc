// The command line on Windows: UTF-16 arguments and consoles, UTF-8 to pipes and files.
#include "conversion/io/win32/windows_api.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "console.h"
#include "conversion/base/utf.h"
#include "conversion/io/file_io.h"
#include "wildcards.h"

namespace vexmora::cli {
namespace {

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// The names in `folder` (as typed, empty for the current one), folders among them; none
// where it cannot be listed.
std::vector<std::string> NamesIn(std::string_view folder) {
  std::vector<std::string> names;
  std::optional<std::u16string> pattern = Utf8ToUtf16(folder);
  if (!pattern) return names;
  *pattern += u'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern->c_str()), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName))));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

}  // namespace

std::vector<std::string> FileArguments(const std::string& arg) {
  if (!HasWildcard(arg)) return {arg};
  const std::size_t name_start = WildcardNameStart(arg);
  const std::string_view folder = std::string_view(arg).substr(0, name_start);
  if (HasWildcard(folder)) throw NoMatch{arg, std::string(kNoFolderMatch)};
  std::vector<std::string> files = MatchingNames(std::string_view(arg).substr(name_start), NamesIn(folder));
  if (files.empty()) throw NoMatch{arg, std::string(kNoMatch)};
  // Each name after the folder as it was typed, as a shell gives it.
  for (std::string& file : files) file.insert(0, folder);
  return files;
}

void WriteErrorFromSignalHandler(std::string_view text) noexcept {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::vector<std::string> Arguments(int, char**) {
  // argv is in the ANSI code page, which cannot hold every file name.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) {
    const std::wstring_view arg = wide[i];
    args.push_back(Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()),
                                                   arg.size())));
  }
  ::LocalFree(wide);
  return args;
}

void PrepareStreams() {
  // Text mode would turn every "\n" into CR LF.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

unsigned long ConsoleProcessCount() {
  // Two slots: enough to tell one process from several.
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2);
}

bool IsTerminal(std::FILE* stream) {
  DWORD mode;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

void Write(std::FILE* stream, std::string_view text) {
  if (!IsTerminal(stream)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    // The C run time buffers standard error on a file or a pipe: a log is told at once.
    if (stream == stderr) std::fflush(stream);
    return;
  }
  // A console takes characters, not bytes in whatever its code page is.
  std::fflush(stream);
  const std::u16string wide = Utf8ToUtf16Lenient(text);
  DWORD written;
  ::WriteConsoleW(HandleOf(stream), wide.data(), static_cast<DWORD>(wide.size()), &written,
                  nullptr);
}

std::string OutputFailure() {
  // The C run time keeps the system's own code of a failed write beside errno.
  const unsigned long code = _doserrno;
  if (code != 0) return MessageForSystemError(static_cast<int>(code), "");
  return errno == ENOSPC ? std::string(kDiskFull) : "I/O error";
}

}  // namespace vexmora::cli
