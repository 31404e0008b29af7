/*
 * Turns a job's FileError into the words that follow the path: a bad character in the text is told
 * by its place, other failures by their message plus a hint found by looking at the path on disk.
 */
#include "conversion/jobs/failure_text.h"

#include "conversion/base/wording.h"
#include "conversion/format/record_problem.h"
#include "conversion/io/paths.h"

namespace vexmora {
namespace {

std::string Hint(std::string_view message, const std::string& path) {
  if (message == kInvalidFilename) {
    // A file where a folder was to be made or gone through.
    if (IsFile(path)) return " (" + Quoted(path) + " is a file)";
    // Trailing separators go, but a lone one stays, as it names the root. A folder that does exist
    // gets no hint.
    std::string folder(FolderPrefix(path));
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    if (!folder.empty() && !IsFolder(folder)) return " (there is no folder " + Quoted(folder) + ")";
  } else if (message == kWrongFile) {
    return std::string(kNotAListNote);
  } else if (message == kAccessDenied && IsFolder(path)) {
    return " (" + Quoted(path) + " is a folder)";
  }
  return {};
}

}  // namespace

std::string FailureReason(const FileError& error, const std::string& path, std::string_view short_read_note) {
  const TextPlace& place = error.place();
  // Only a place with both line and column set points at a character.
  if (place.line != 0 && place.column != 0) {
    return std::to_string(place.line) + ": " + ProblemText(NotHexDigit(place.line, place.column, place.found));
  }
  std::string reason = error.what();
  if (reason == kReadBeyondEnd) reason += short_read_note;
  return reason + Hint(reason, path);
}

}  // namespace vexmora
