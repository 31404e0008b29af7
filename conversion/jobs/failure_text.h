// How a front end that names the file says why a job failed: the system's message, what its
// few words leave out, and where in a flash file's text the input is at fault.
#pragma once

#include <string>
#include <string_view>

#include "conversion/base/wording.h"
#include "conversion/format/flash_file.h"
#include "conversion/io/file_io.h"

namespace vexmora {

namespace failure_text_internal {
inline constexpr std::string_view kShorterThan = " (shorter than a flash file's ";
inline constexpr std::string_view kByteHeader = "-byte header)";
}  // namespace failure_text_internal

// Said after "Read beyond end of file" for a flash file: its only short read is the header's,
// " (shorter than a flash file's 8,172-byte header)".
inline constexpr std::string_view kShortFlashFile =
    JoinedText<failure_text_internal::kShorterThan, kHeaderSizeText, failure_text_internal::kByteHeader>;

// What "Wrong file!" means, for a user who gave something else than a list.
inline constexpr std::string_view kNotAListNote =
    " (its first line does not name Vexmora: is it a list a split wrote?)";

// The reason for a failure about `path` (its own path, else the job's file), to follow that
// path: for a character of a flash file that is no hex digit what verify says of it ("23: not
// a hex digit at column 21, expected 0-9, A-F or a-f, found 'Z'"); otherwise the message with
// what the system's words leave out (" (there is no folder 'nope')", " ('parts' is a folder)",
// " ('fw.shx' is a file)"), and `short_read_note` after a short read.
std::string FailureReason(const FileError& error, const std::string& path, std::string_view short_read_note = {});

}  // namespace vexmora
