// How a path splits into folder and file name, and which names a file system keeps and
// takes for one, on each platform's terms. Paths are UTF-8 text everywhere in the
// library; the file layer converts them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmora {

// POSIX: "/" separates and ":" is an ordinary character. Windows: "\" and "/"
// separate, and a drive's ":" ends the folder part (C:fw.shx is fw.shx on C).
enum class PathStyle { kPosix, kWindows };

#if defined(_WIN32)
inline constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

bool IsSeparator(char c, PathStyle style = kNativePathStyle);
// Where the file name of `path` begins.
std::size_t NameStart(std::string_view path, PathStyle style = kNativePathStyle);
// The text before the file name, to which a sibling's name is appended: its
// last separator included (C:\ for a file in a drive root, \\server\share\ for
// one in a share's root), the drive alone for C:fw.shx, empty for a bare name.
std::string_view FolderPrefix(std::string_view path, PathStyle style = kNativePathStyle);
// The folder `path` is in, as the folder's own name: FolderPrefix without the separators
// that end it, but for a root's (/, C:\); empty for a bare name.
std::string FolderOf(std::string_view path, PathStyle style = kNativePathStyle);
// `name` inside `folder`; a separator is added only where `folder` lacks one
// ("/" on Windows too where `folder` has "/" and no "\").
std::string JoinPath(std::string_view folder, std::string_view name,
                     PathStyle style = kNativePathStyle);

// Why Windows would not keep a file under `path` as named: a level of it is a device name
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case, with any extension), or ends in
// a space or a dot, which Windows drops. Empty where nothing is wrong, and always for
// PathStyle::kPosix, where these are ordinary names.
std::string WindowsNameFault(std::string_view path, PathStyle style = kNativePathStyle);
// The same for a device name alone: what no input may name, for reading a device would take
// its data or wait for it without end.
std::string DeviceNameFault(std::string_view path, PathStyle style = kNativePathStyle);
// Fails with WindowsNameFault's text against `path`, to be called before anything is written.
void CheckWindowsName(const std::string& path, PathStyle style = kNativePathStyle);
// Whether the file system takes `a` and `b` for one name: on Windows as the system compares
// file names (ignoring case, beyond ASCII too; a Windows style on another system folds ASCII
// alone, for it has no table of the system's), elsewhere byte for byte.
bool SameName(std::string_view a, std::string_view b, PathStyle style = kNativePathStyle);
// Whether the file system takes the names `a` and `b` (UTF-8) for one: on Windows the
// system's own comparison of file names, ignoring case; elsewhere byte for byte. The file
// layer's, for it asks the system.
bool SameFileName(std::string_view a, std::string_view b) noexcept;
// The decimal digits that `longer` has after a name that is `shorter` as file names compare
// ("10" for FW10 after fw on Windows); empty where it has none such.
std::string_view DigitsAfterName(std::string_view longer, std::string_view shorter,
                                 PathStyle style = kNativePathStyle);

}  // namespace vexmora
