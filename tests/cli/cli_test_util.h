// What every test of the built vexmora-cli shares: a folder to run it in, and its checks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../test_util.h"
#include "json_parser.h"
#include "run_process.h"

namespace vexmora::test {

// A fresh folder per test, where vexmora-cli runs.
class CliFolderTest : public TempDirTest {
 protected:
  Outcome Run(const std::vector<std::string>& args) { return RunIn(Utf8(dir_), VEXMORA_CLI, args); }

  // Runs `args`: exit status `code`, nothing on standard output, exactly `err` on standard error.
  void ExpectFailure(const std::vector<std::string>& args, int code, const std::string& err) {
    SCOPED_TRACE(err);
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
};

}  // namespace vexmora::test

namespace vexmora {

using test::Json;
using test::JsonParser;
using test::Outcome;

}  // namespace vexmora
