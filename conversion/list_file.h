// The part list (.lst) a split writes and an assemble reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"

namespace vexmora {

inline constexpr std::string_view kPartLinePrefix = "File: ";
inline constexpr std::string_view kAddressLinePrefix = "Addr: ";
inline constexpr std::string_view kDefaultEntryAddress = "00000000";

struct TFiles {
  std::string Number;
  std::string Address;
  std::string EntryAddress;
};

// Writes the creator line (kCreatorLine) and `lines`, each with CR LF, through a temporary
// file renamed over `path` once complete.
void WriteListFile(const std::string& path, const std::vector<std::string>& lines);
// The same text, into `out`.
void WriteListLines(BufferedWriter& out, const std::vector<std::string>& lines);
// The longest part line ("File: " or "Addr: " included) a list may hold: above the
// longest path either system takes (32,767 characters on Windows), and no more of any
// line than this is kept.
inline constexpr std::size_t kMaxPartLine = 32 * 1024;

struct ListReading {
  // Nullopt when the list is not taken: its first line lacks the program title, or
  // a part line is longer than kMaxPartLine.
  std::optional<std::vector<TFiles>> entries;
  std::uint64_t long_line = 0;  // that part line's number, counted from 1; 0 for the title
};
ListReading ReadList(const std::string& path);
// "line N is longer than a part line can be (32,768 characters)"
std::string LongPartLineMessage(std::uint64_t line);

// The entries of ReadList, nullopt for either reason.
std::optional<std::vector<TFiles>> ReadListFile(const std::string& path);

}  // namespace vexmora
