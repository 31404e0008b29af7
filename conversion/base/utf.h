// UTF-8 inside the program, UTF-16 at the Windows system calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexmora {

// Text as the system takes it, or nullopt where `text` is not UTF-8. Lone
// surrogates pass as their three-byte forms (WTF-8), so every name the system
// can hand over comes back to it unchanged.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// The same for text to show: a byte that is not part of UTF-8 becomes the
// character of its value, so nothing is dropped.
std::u16string Utf8ToUtf16Lenient(std::string_view text);
// The system's text as UTF-8 (lone surrogates as WTF-8).
std::string Utf16ToUtf8(std::u16string_view text);
// The length in bytes (1 to 4) of the UTF-8 character at text[at], or 0 where the bytes
// there are none: unlike the system's names, text for other programs has no surrogates.
std::size_t Utf8CharLength(std::string_view text, std::size_t at);

}  // namespace vexmora
