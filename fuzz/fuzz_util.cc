/*
 * Holds the libFuzzer entry point and the helpers a target uses to build its input files and check
 * results. Each input runs in one scratch folder per process, emptied before the target's
 * TestOneInput is called. The list reader works from a line splitter written out here, so its
 * answers can be compared with the library's. A failed check prints its reason and aborts, which
 * libFuzzer reports as a crash.
 */
#include "fuzz_util.h"

#include "conversion/jobs/split.h"

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexmora::fuzz {

namespace {

std::string MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexmora_fuzz_XXXXXX";
  if (!::mkdtemp(pattern.data())) Fail("mkdtemp", pattern);
  // The atexit handler can capture nothing, so the path is kept in a static. It is constructed
  // before the handler is registered, and so is still alive when the handler runs.
  static std::string removed_at_exit;
  removed_at_exit = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removed_at_exit, ignored);
  });
  return pattern;
}

const std::string& ScratchFolder() {
  static const std::string folder = MakeScratch();
  return folder;
}

void EmptyFolder(const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) Fail("cannot write fixture", path);
}

std::string ReadFile(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = in.is_open();
  std::ostringstream bytes;
  if (in.is_open()) bytes << in.rdbuf();
  return bytes.str();
}

// The count takes in "." and ".." and the descriptor opendir itself holds, so only a difference
// between two calls means anything. Without /proc it is 0.
int OpenFdCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// "a\r\n\rb" gives "a", "" and "b": CR LF moves on by 2, the lone CR by 1. A line end closing the
// text adds no empty line after it.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size() && text[i] != 0x1A) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n' && text[j] != 0x1A) ++j;
    lines.emplace_back(text.substr(i, j - i));
    if (j == text.size() || text[j] == 0x1A) break;
    i = j + (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::optional<std::vector<TFiles>> ListByHand(std::string_view text) {
  const auto lines = LinesOf(text);
  if (lines.empty() || lines[0].find("Vexmora") == std::string::npos) return std::nullopt;
  std::vector<TFiles> entries;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("File: ", 0) == 0) {
      entries.push_back({line.substr(6), "", "00000000"});
    } else if (line.rfind("Addr: ", 0) == 0 && !entries.empty()) {
      // An address goes to the latest "File: " entry; one without an address keeps "00000000".
      entries.back().Address = line.substr(6);
    }
  }
  return entries;
}

std::string Shown(const std::string& message) {
  std::string shown;
  for (char c : message) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// abort skips the atexit handlers, so the scratch folder stays behind after a failure.
void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

std::string Header(std::uint8_t variant) {
  std::string header(kHeaderSize, '\0');
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>(i * 7 + variant);
  // The low two bits act separately: variant 3 has both the closing CR LF and the 0x1A.
  if (variant & 1) header.replace(kHeaderSize - 2, 2, "\r\n");
  if (variant & 2) header[100] = 0x1A;
  return header;
}

}  // namespace vexmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = vexmora::fuzz::ScratchFolder();
  vexmora::fuzz::EmptyFolder(dir);
  vexmora::fuzz::TestOneInput(data, size, dir);
  return 0;
}
