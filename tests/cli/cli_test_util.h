// What every test of the built vexmora-cli shares: a folder to run it in, and its checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../test_util.h"
#include "json_parser.h"
#include "run_process.h"

namespace vexmora::test {

// The kinds a JSON error document may name.
inline const std::vector<std::string> kFailureKinds = {"usage", "file", "not_verified", "strict", "no_match",
                                                        "internal"};

// The last line of `err` ("vexmora-cli: PATH: MESSAGE", or with no PATH for a usage error),
// said again by the members of `error` ({"path", "message", "kind"}); returns the kind,
// one of kFailureKinds.
inline std::string ExpectErrorMember(const Json& error, const std::string& err) {
  std::string line = err.ends_with('\n') ? err.substr(0, err.size() - 1) : err;
  if (const std::size_t before = line.rfind('\n'); before != std::string::npos) line.erase(0, before + 1);
  EXPECT_EQ(error.type, Json::Type::kObject);
  EXPECT_EQ(error.members.size(), 3u);
  const Json& path = error["path"];
  const std::string where = path.type == Json::Type::kNull ? "" : path.text + ": ";
  EXPECT_EQ("vexmora-cli: " + where + error["message"].text, line);
  const std::string& kind = error["kind"].text;
  EXPECT_NE(std::find(kFailureKinds.begin(), kFailureKinds.end(), kind), kFailureKinds.end()) << kind;
  // A usage error concerns the command line, not a file.
  EXPECT_EQ(kind == "usage", path.type == Json::Type::kNull) << kind;
  return kind;
}

// `out` is the error document alone, {"error": ...}, for the failure `err` ends with; its kind.
inline std::string ExpectErrorDocument(const std::string& out, const std::string& err) {
  JsonParser parser(out);
  const Json doc = parser.Document();
  EXPECT_FALSE(parser.failed()) << out;
  EXPECT_EQ(doc.members.size(), 1u) << out;
  return ExpectErrorMember(doc["error"], err);
}

// A fresh folder per test, where vexmora-cli runs.
class CliFolderTest : public TempDirTest {
 protected:
  Outcome Run(const std::vector<std::string>& args) { return RunIn(Utf8(dir_), VEXMORA_CLI, args); }

  // Runs `args`: exit status `code`, exactly `err` on standard error, and nothing on standard
  // output, or with --json on the line the error document that says what err's last line says.
  void ExpectFailure(const std::vector<std::string>& args, int code, const std::string& err) {
    SCOPED_TRACE(err);
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, code);
    if (std::find(args.begin(), args.end(), "--json") == args.end()) {
      EXPECT_EQ(r.out, "");
    } else {
      if (ExpectErrorDocument(r.out, err) == "usage") {
        EXPECT_EQ(code, 2);
      }
    }
    EXPECT_EQ(r.err, err);
  }
};

}  // namespace vexmora::test

namespace vexmora {

using test::Json;
using test::JsonParser;
using test::Outcome;

}  // namespace vexmora
