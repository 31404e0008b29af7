#include "conversion/format/record_problem.h"

#include <string_view>

#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora {

std::string ShownCharacter(char c) {
  if (IsPrintable(c)) return Quoted(std::string_view(&c, 1));
  return "byte " + HexDigits(static_cast<unsigned char>(c), 2);
}

RecordProblem NotHexDigit(std::uint64_t line, std::uint64_t column, char found) {
  return {line, "not a hex digit at column " + std::to_string(column), "0-9, A-F or a-f", ShownCharacter(found)};
}

std::string ProblemText(const RecordProblem& problem) {
  std::string text = problem.what;
  if (!problem.expected.empty()) text += ", expected " + Printable(problem.expected);
  if (!problem.found.empty()) text += ", found " + Printable(problem.found);
  return text;
}

}  // namespace vexmora
