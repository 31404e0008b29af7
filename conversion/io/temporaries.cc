// Temporaries: their fresh random names beside the files they will replace, and standard
// output where an output names it.
#include <cstring>
#include <random>

#include "conversion/io/file_io_native.h"
#include "conversion/io/paths.h"

namespace vexmora {

void FormatTempName(std::uint64_t number, char* out) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::memcpy(out, ".vx", 3);
  for (int i = 0; i < 12; ++i) out[3 + i] = kDigits[(number >> (4 * (11 - i))) & 0xF];
  std::memcpy(out + 15, ".tmp", 5);
}

std::string TempPathBeside(std::string_view place, std::uint64_t number) {
  char name[kTempNameSize];
  FormatTempName(number, name);
  return std::string(FolderPrefix(place)) + name;
}

std::uint64_t MakeNumberedBeside(const std::string& place, const std::string& target,
                                 const std::function<int(const std::string& name)>& make,
                                 const Announce& announce) {
  // Seeded once: a split makes a temporary for every part, and there may be thousands.
  thread_local std::mt19937_64 random(std::random_device{}());
  // A name of its own, not the target's with a suffix: one of a fixed, short length fits
  // wherever the target does, and contains no ".lst" for a split to take for a list.
  for (int attempt = 0;; ++attempt) {
    // Never 0, which stands for no temporary.
    const std::uint64_t number = (random() & 0xFFFFFFFFFFFFull) | 1;
    const std::string candidate = TempPathBeside(place, number);
    if (announce) announce(candidate, number, true);
    int code = 0;
    try {
      code = make(candidate);
    } catch (const FileError& error) {
      if (announce) announce(candidate, number, false);
      // The user never gave the temporary's name.
      throw FileError(error.what(), target);
    }
    if (code == 0) return number;
    if (announce) announce(candidate, number, false);
    const FailureKind kind = native::KindOf(code, target);
    if (kind == FailureKind::kExists && attempt < 100) continue;
    ThrowFailure(kind, target, code);
  }
}

Replacement StandardOutputReplacement(const std::string& target) {
  Replacement file;
  file.place = target;
  file.handle = native::OpenStandardOutput(target);
  file.direct = true;
  file.stream = true;
  return file;
}

}  // namespace vexmora
