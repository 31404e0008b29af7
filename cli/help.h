// The help texts, made from the command table: the overview lists every command, a
// command's help its options. The man page and the completions are read from them.
#pragma once

#include <span>
#include <string>

#include "command.h"

namespace vexmora::cli {

std::string OverviewHelp(std::span<const Command* const> commands);
std::string CommandHelp(const Command& command);

}  // namespace vexmora::cli
