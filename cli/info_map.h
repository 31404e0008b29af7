// info --map: one memory map of a whole flash file, by address, as text or as one JSON document.
#pragma once

#include <string>

namespace vexmora {
struct FlashSummary;
}

namespace vexmora::cli {

// The map of every run the reading kept, then the warnings split would give.
std::string InfoMapText(const FlashSummary& summary);
std::string InfoMapJson(const FlashSummary& summary);

}  // namespace vexmora::cli
