/*
 * Hands the process to RunProgram and returns its result as exit code.
 */
#include "ui/win32/win32_api.h"
#include "ui/win32/win32_form.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  return vexmora::ui::win32::RunProgram(instance, show_command);
}
