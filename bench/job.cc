// bench_job: runs one job through the library with or without a progress sink,
// so the benchmark can show what the progress path costs.
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/io/file_io.h"
#include "conversion/jobs/assemble.h"
#include "conversion/jobs/split.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: bench_job split|assemble PATH [--progress]\n";
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3 || (argc == 4 && std::string_view(argv[3]) != "--progress") || argc > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string_view job = argv[1];
  long calls = 0;
  int last = -1;
  vexmora::ProgressSink progress;
  if (argc == 4) {
    progress = [&](int percent) {
      ++calls;
      last = percent;
    };
  }
  try {
    if (job == "split") {
      vexmora::ExtractBinFiles(argv[2], progress, nullptr);
    } else if (job == "assemble") {
      if (!vexmora::CreateShxFile(argv[2], progress, nullptr).written) return 1;
    } else {
      std::fprintf(stderr, "bench_job: unknown job '%s'\n", argv[1]);
      return 2;
    }
  } catch (const vexmora::FileError& error) {
    std::fprintf(stderr, "bench_job: %s: %s\n", error.path().c_str(), error.what());
    return 1;
  }
  // A sink that is never called would measure nothing.
  if (argc == 4 && (calls < 2 || last != 0)) {
    std::fprintf(stderr, "bench_job: progress sink called %ld times\n", calls);
    return 1;
  }
  return 0;
}
