// When vexmora-cli keeps its console open for the help: only with nothing to do, alone in it.
#include <gtest/gtest.h>

#include "cli/console.h"

namespace vexmora::cli {
namespace {

TEST(ConsoleTest, HelpHoldsOnlyAConsoleOfItsOwnWithNoArguments) {
  struct Case {
    const char* name;
    std::size_t arguments;
    unsigned long console_processes;
    bool holds;
  };
  const Case cases[] = {
      {"double-clicked in Explorer", 0, 1, true},
      {"typed in cmd, which shares the console", 0, 2, false},
      {"under a batch file in cmd", 0, 3, false},
      {"no console: a pipe, a service, POSIX", 0, 0, false},
      {"a shortcut with arguments", 1, 1, false},
      {"arguments in cmd", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HoldsConsoleForHelp(c.arguments, c.console_processes), c.holds);
  }
}

}  // namespace
}  // namespace vexmora::cli
