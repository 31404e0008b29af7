// <windows.h> for the window's shell, without the macro that would rename the core's TextOut.
#pragma once

#include "conversion/io/win32/windows_api.h"

#undef TextOut
