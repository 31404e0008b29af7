// The part list (.lst) a split writes and an assemble reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/io/file_io.h"

namespace vexmora {

inline constexpr std::string_view kPartLinePrefix = "File: ";
inline constexpr std::string_view kAddressLinePrefix = "Addr: ";
inline constexpr std::string_view kDefaultEntryAddress = "00000000";

// One part a list names: its "File: " Number, its "Addr: " load address as it stands
// (empty without that line), and the entry address of the group end record after it.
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

// A list as the jobs that read its parts take it: each part's file is the list's base
// followed by the entry's Number and ".bin" (fw.lst's "File: 2" is fw2.bin, "File: 02"
// fw02.bin), and a Number must be decimal digits, so a list never names a file outside
// its own folder.
struct PartList {
  std::string path;
  std::string base;  // the list's path cut at ".lst"
  std::vector<TFiles> entries;
  std::string HeaderPath() const;
  std::string PartPath(const TFiles& entry) const;
};

// Nullopt for a file that is no list ("Wrong file!"); fails with FileError on a part line
// longer than kMaxPartLine and on a Number that is not decimal digits.
std::optional<PartList> ReadPartList(const std::string& path);

// The part a Number stands for, leading zeros free; nullopt past 4,294,967,295.
std::optional<std::uint32_t> PartNumberValue(std::string_view number);

}  // namespace vexmora
