// Interrupts on POSIX: signals that remove the temporaries and end the process as they
// would have, held off while files are put in place.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "conversion/io/file_io_native.h"
#include "conversion/io/interrupts.h"

namespace vexmora {
namespace {

std::atomic<void (*)() noexcept> g_interrupt_also{nullptr};

extern "C" void RemoveTemporariesAndStop(int signal) {
  staging::RemoveAll([](const char* path) noexcept { ::unlink(path); });
  if (const auto also = g_interrupt_also.load()) also();
  // The handler was reset on entry: delivered once this returns, the signal ends
  // the process as it would have, and the parent sees which signal it was.
  ::raise(signal);
}

}  // namespace

namespace native {

void HoldInterrupts(bool hold) noexcept {
  // What the caller had blocked stays blocked afterwards.
  thread_local sigset_t before;
  if (!hold) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
  ::pthread_sigmask(SIG_BLOCK, &signals, &before);
}

void HoldForTemporary(bool) noexcept {}

}  // namespace native

void RemoveTemporariesOnInterrupt(void (*also)() noexcept) {
  g_interrupt_also.store(also);
  // A file size limit makes a write fail, the job then failing as on a full disk, rather
  // than end the process with its temporaries.
  struct sigaction size_limit {};
  if (::sigaction(SIGXFSZ, nullptr, &size_limit) == 0 && size_limit.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemoveTemporariesAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace vexmora
