#include "patch_plan.h"

#include "conversion/base/wording.h"
#include "conversion/format/records.h"

namespace vexmora::cli {
namespace {

// Pairs of hex digits as the bytes they stand for.
std::optional<std::string> BytesOf(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0 || !AllHexDigits(text.data(), text.size())) return std::nullopt;
  std::string bytes(text.size() / 2, '\0');
  DecodeHexPairs(text.data(), bytes.size(), reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

// --crc A --at ADDR, and the options that go with it wherever they stand.
void PlanCrc(const Invocation& run, const std::string& name, const std::string& at, PatchPlan& plan) {
  PatchCrc crc;
  crc.algorithm = AlgorithmOption(run, name);
  crc.address = *ParseAddress(at);
  crc.name = "--crc " + name + " --at " + at;
  const std::optional<AddressRange> range = RangeOption(run, "--over");
  if (!range) Fail(run.command, "'--crc " + name + "' needs --over FIRST-LAST: the addresses its value covers");
  crc.over = *range;
  crc.fill = FillOption(run).value_or(crc.fill);
  crc.big_endian = run.Has("--big-endian");
  if (crc.big_endian && crc.algorithm == Algorithm::kSha256) {
    Fail(run.command, "'--big-endian' means nothing for SHA-256: a digest is written in its own order");
  }
  plan.crc = std::move(crc);
}

// The bytes of `file` from the --at or the --part before it.
PatchChange FileChange(const std::optional<std::string>& at, const std::optional<std::string>& part, std::string name,
                       const std::string& file) {
  PatchChange change;
  change.name = std::move(name);
  if (at) {
    change.address = *ParseAddress(*at);
  } else {
    change.kind = PatchChange::Kind::kPart;
    change.part = static_cast<unsigned>(*ParseCount(*part));
  }
  change.file = file;
  return change;
}

// The options that go with --crc, given without it.
void RefuseCrcOptions(const Invocation& run) {
  for (const char* option : {"--over", "--fill", "--big-endian"}) {
    if (run.Has(option)) Fail(run.command, "'" + std::string(option) + "' goes with --crc A --at ADDR");
  }
}

}  // namespace

PatchPlan PatchPlanOf(const Invocation& run) {
  PatchPlan plan;
  std::optional<std::string> at;  // the --at waiting for its bytes
  std::optional<std::string> part;
  std::optional<std::string> crc;  // the --crc waiting for its --at
  bool crc_placed = false;         // the option before was the --at right after --crc
  const auto pending = [&] { return at ? "--at " + *at : "--part " + *part; };
  const auto unfinished = [&] {
    std::string text = "'";
    text += pending();
    return text + "' needs --bytes or --file after it";
  };
  for (const auto& [name, value] : run.given()) {
    if (crc) {
      // The --at right after --crc is the value's place, and takes no bytes.
      if (name != "--at") Fail(run.command, "'--crc " + *crc + "' needs --at ADDR right after it: where the value goes");
      if (!ParseAddress(value)) Fail(run.command, "option '--at' needs a hex address, not " + Quoted(value));
      PlanCrc(run, *crc, value, plan);
      crc.reset();
      crc_placed = true;
      continue;
    }
    if (crc_placed && (name == "--bytes" || name == "--file")) {
      Fail(run.command, "'" + plan.crc->name + "' takes no " + std::string(name) + ": the value goes there");
    }
    crc_placed = false;
    const bool opens = name == "--at" || name == "--part" || name == "--from" || name == "--crc";
    if (opens && (at || part)) Fail(run.command, unfinished());
    if (name == "--crc") {
      crc = value;
    } else if (name == "--at") {
      if (!ParseAddress(value)) Fail(run.command, "option '--at' needs a hex address, not " + Quoted(value));
      at = value;
    } else if (name == "--part") {
      part = value;
    } else if (name == "--bytes") {
      if (!at) Fail(run.command, "--bytes " + value + " needs --at ADDR before it");
      const std::optional<std::string> bytes = BytesOf(value);
      if (!bytes) Fail(run.command, "option '--bytes' needs pairs of hex digits, not " + Quoted(value));
      plan.changes.push_back({PatchChange::Kind::kAt, *ParseAddress(*at), 0, *bytes, "--at " + *at});
      at.reset();
    } else if (name == "--file") {
      if (!at && !part) Fail(run.command, "--file " + value + " needs --at ADDR or --part N before it");
      plan.changes.push_back(FileChange(at, part, pending() + " --file " + value, value));
      at.reset();
      part.reset();
    } else if (name == "--from") {
      PatchChange change;
      change.kind = PatchChange::Kind::kList;
      change.name = "--from " + value;
      change.list = value;
      plan.changes.push_back(std::move(change));
    }
  }
  if (at || part) Fail(run.command, unfinished());
  if (crc) Fail(run.command, "'--crc " + *crc + "' needs --at ADDR right after it: where the value goes");
  if (!plan.crc) RefuseCrcOptions(run);
  return plan;
}


}  // namespace vexmora::cli
