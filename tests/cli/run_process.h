// Runs a program as a user's shell would, with what it prints caught in files.
#pragma once

#include <string>
#include <vector>

namespace vexmora::test {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `folder`, stdin empty, stdout and stderr into files.
Outcome RunIn(const std::string& folder, const std::string& program,
              const std::vector<std::string>& args);

}  // namespace vexmora::test
