/*
 * Forks a child that sends its output to two files in the folder and becomes the program, while
 * the parent waits, reads both files and deletes them. If the fork or the wait fails, the code
 * stays -1.
 */
#include "run_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "../test_util.h"

namespace vexmora::test {

Outcome RunIn(const std::string& folder, const std::string& program,
              const std::vector<std::string>& args) {
  const std::string out_path = folder + "/.stdout";
  const std::string err_path = folder + "/.stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir, so a relative folder still resolves from the caller's
    // directory. _exit skips the exit handlers and stdio buffers copied from the parent.
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return outcome;
  // A program ended by a signal has no exit code and reports -1.
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return outcome;
}

}  // namespace vexmora::test
