// What the Windows half's files share: HANDLEs, the system's form of a name, read-only
// attributes, and the rule for links of other users.
#pragma once

#include <string>

#include "conversion/io/files.h"
#include "conversion/io/win32/windows_api.h"

namespace vexmora::native {

inline HANDLE Handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle Native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

inline int LastError() { return static_cast<int>(::GetLastError()); }

// The name as the system takes it. Long names get the \\?\ form, which lifts
// the 260-character limit but takes only full paths with "\". Fails with
// "Invalid filename" where the system cannot take it.
std::wstring SystemPath(const std::string& path);

// A file (no folder) with the read-only attribute, Windows' form of a mode without write
// permission.
bool IsReadOnlyFile(DWORD attributes);

// In a shared folder anyone may plant a link to a file that only the user running the job
// may write: a symbolic link at `path` (`name` as the system takes it) is followed only
// where that user or the system made it, or its owner cannot be read. Fails against `known`.
void CheckLinkOwner(const std::wstring& name, const std::string& path, const std::string& known);

}  // namespace vexmora::native
