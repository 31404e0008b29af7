// diff's findings rendered as they come: as text, or as one JSON document.
#pragma once

#include <cstddef>
#include <vector>

#include "conversion/jobs/diff.h"
#include "json.h"

namespace vexmora::cli {

class ProgressBar;

// Renders the findings as they come, erasing the progress bar before each piece.
class DiffRenderer : public DiffSink {
 public:
  virtual void End(const DiffSummary& summary) = 0;
};

class DiffText : public DiffRenderer {
 public:
  // `listed`: the addresses that open a group in one file only, listed at most.
  DiffText(ProgressBar& bar, std::size_t listed) : bar_(bar), listed_(listed) {}

  void Header(const HeaderDiff& header) override;
  void Part(const PartDiff& pair) override;
  void End(const DiffSummary& summary) override;

 private:
  ProgressBar& bar_;
  std::size_t listed_;
};

// One JSON document, printed as the findings come.
class DiffJson : public DiffRenderer {
 public:
  explicit DiffJson(ProgressBar& bar) : bar_(bar) {}

  void Header(const HeaderDiff& header) override;
  void Part(const PartDiff& pair) override;
  void End(const DiffSummary& summary) override;

 private:
  static void WriteSide(JsonWriter& json, const std::vector<DiffPart>& parts);
  static void WriteAddresses(JsonWriter& json, const std::vector<std::uint64_t>& addresses);
  static void WriteFile(JsonWriter& json, const DiffFile& file);

  ProgressBar& bar_;
  JsonWriter json_;
};

}  // namespace vexmora::cli
