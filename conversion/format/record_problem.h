// What is wrong with a record line, as verify says it and every job that refuses one.
#pragma once

#include <cstdint>
#include <string>

namespace vexmora {

struct RecordProblem {
  std::uint64_t line = 0;  // counted from 1, the first line after the header block
  std::string what;
  std::string expected;
  std::string found;
};

// A character as a message shows it: quoted when printable, else its code ("byte 1A").
std::string ShownCharacter(char c);
// What verify says of a character of a record that is no hex digit, at `column` (from 1).
RecordProblem NotHexDigit(std::uint64_t line, std::uint64_t column, char found);
// "what, expected X, found Y", the text from the file made printable: a problem as verify
// words it, for every job that names one.
std::string ProblemText(const RecordProblem& problem);

}  // namespace vexmora
