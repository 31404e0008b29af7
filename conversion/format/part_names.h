// The names every output of a job is derived from: a list's base, the parts beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexmora {

// The header part is part 0; a split numbers the record groups' parts from 1.
inline constexpr std::string_view kHeaderPartNumber = "0";
inline constexpr std::string_view kFirstGroupPartNumber = "1";
inline constexpr std::string_view kPartFileExtension = ".bin";

// `path` without everything from the last `ext` in its file name; folders are never cut.
std::string CutExtension(const std::string& path, std::string_view ext);
// The base every output of `path` is named from: with no `folder`, CutExtension(path, ext);
// else the same name in the folder `folder` beside `path` (created by the job that writes there).
std::string OutputBase(const std::string& path, std::string_view ext, std::string_view folder);
// The folder named `folder` beside `path`.
std::string FolderBeside(const std::string& path, std::string_view folder);
// The base of the outputs of `path` put into `folder_path`: folder_path/name-cut-at-ext.
std::string PartsBaseIn(const std::string& folder_path, const std::string& path, std::string_view ext);
// The part file `number` of the outputs named `base`: base0.bin is the header part.
std::string PartFileName(std::string_view base, std::string_view number);

// The part number `text` is as a split writes numbers (decimal, no leading zero, at most
// 18 digits), or nothing.
std::optional<std::uint64_t> WrittenPartNumber(std::string_view text);
// Whether `name` is a part file a split of `base` (a file name, no folder) may write.
bool IsWrittenPartFile(std::string_view name, std::string_view base);

// Where the part files of a list of another base (theirs + number + ".bin") can be those a
// split of ours writes: only where one base is the other followed by digits. fw.lst names
// fw10.bin, which is the header part of fw1.shx's split; a list of our own base is ours.
class PartNamesInCommon {
 public:
  // Nothing where no part file of `theirs` can be one of `ours` (file names, no folders).
  static std::optional<PartNamesInCommon> Between(std::string_view ours, std::string_view theirs);
  // The number of our part file that their part `number` names, if a split writes it.
  std::optional<std::uint64_t> OurPartNamed(std::string_view number) const;

 private:
  PartNamesInCommon(std::string_view digits, bool ours_longer) : digits_(digits), ours_longer_(ours_longer) {}

  std::string digits_;  // what the longer base has after the shorter one
  bool ours_longer_;
};

}  // namespace vexmora
