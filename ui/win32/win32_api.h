// <windows.h> for the window's shell, without the macro that would rename the core's TextOut.
#pragma once

#include "conversion/windows_api.h"

#undef TextOut
