// What an interrupt does to the files being written.
#pragma once

namespace vexmora {

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP or SIGQUIT on POSIX; a signal the
// process ignores stays ignored) removes every temporary that has a name, calls `also`
// (nullptr or a function safe in a signal handler), and ends the process as the signal
// would have; a write past the file size limit fails as on a full disk (SIGXFSZ ignored).
// On Windows the console's interrupt does the same, and the system removes a temporary
// still open.
void RemoveTemporariesOnInterrupt(void (*also)() noexcept);

}  // namespace vexmora
