// Interrupts on Windows: the console's handler removes the staged temporaries once what is
// under way is done, and lets the system end the process.
#include <atomic>

#include "conversion/io/file_io_native.h"
#include "conversion/io/interrupts.h"
#include "conversion/io/win32/win32_calls.h"

namespace vexmora {
namespace native {
namespace {
std::atomic<int> g_holds{0};
std::atomic<bool> g_stopping{false};  // the console's handler has taken over
}  // namespace

void HoldInterrupts(bool hold) noexcept {
  if (!hold) {
    g_holds.fetch_sub(1);
    return;
  }
  g_holds.fetch_add(1);
  if (!g_stopping.load()) return;
  // The handler removes the temporaries and the process ends: nothing more is begun.
  g_holds.fetch_sub(1);
  for (;;) ::Sleep(INFINITE);
}

void HoldForTemporary(bool hold) noexcept { HoldInterrupts(hold); }

}  // namespace native

namespace {

void (*g_on_interrupt)() noexcept = nullptr;

// Runs on a thread of its own; FALSE lets the system end the process as it would have.
BOOL WINAPI OnConsoleInterrupt(DWORD) {
  // A temporary being made, or files being put in place, are done first; then the job
  // begins nothing more.
  native::g_stopping.store(true);
  while (native::g_holds.load() > 0) ::Sleep(1);
  staging::RemoveAll([](const char* path) noexcept { native::Remove(path); });
  if (g_on_interrupt != nullptr) g_on_interrupt();
  return FALSE;
}

}  // namespace

void RemoveTemporariesOnInterrupt(void (*also)() noexcept) {
  // A temporary being written is marked for deletion, and the system removes it when the
  // process ends; the staged ones, closed already, the handler removes.
  g_on_interrupt = also;
  ::SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
}

}  // namespace vexmora
