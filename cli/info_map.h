// info --map: one memory map of a whole flash file, by address, as text or as JSON.
#pragma once

#include <string>

namespace vexmora {
struct FlashSummary;
}

namespace vexmora::cli {

class JsonWriter;

// The map of every run the reading kept, then the warnings split would give.
std::string InfoMapText(const FlashSummary& summary);
// The same as the members of the JSON object open in `json`.
void WriteInfoMapJson(JsonWriter& json, const FlashSummary& summary);

}  // namespace vexmora::cli
