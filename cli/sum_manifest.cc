#include "sum_manifest.h"

#include <algorithm>

#include "conversion/base/error.h"
#include "conversion/base/wording.h"
#include "conversion/format/records.h"
#include "conversion/io/file_io.h"
#include "options.h"

namespace vexmora::cli {
namespace {

constexpr std::string_view kHeadingOpen = "==> ";
constexpr std::string_view kHeadingClose = " <==";

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Rows(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += i + 1 < row.size() ? Padded(row[i], widths[i] + 2) : row[i];
    text += line + "\n";
  }
  return text;
}

std::vector<std::string> ValuesOf(const std::vector<Algorithm>& algorithms, const std::vector<DigestValue>& values) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < algorithms.size(); ++i) texts.push_back(HexOf(algorithms[i], values[i]));
  return texts;
}

// Back from Escaped: \\ and \xNN.
std::optional<std::string> Unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      plain += '\\';
      ++i;
    } else {
      std::uint32_t byte = 0;
      if (i + 3 >= text.size() || text[i + 1] != 'x' || !ParseHexDigits(text.substr(i + 2, 2), byte)) return std::nullopt;
      plain += static_cast<char>(byte);
      i += 3;
    }
  }
  return plain;
}

// The path a heading names: as it stands, or quoted with its bytes escaped (HeadingName).
std::optional<std::string> HeadingPath(std::string_view shown) {
  if (shown.size() < 2 || !shown.starts_with('\'') || !shown.ends_with('\'')) return std::string(shown);
  return Unescaped(shown.substr(1, shown.size() - 2));
}

std::string ReadWholeFile(const std::string& path) {
  InputFile file(path);
  std::string text(static_cast<std::size_t>(file.Size()), '\0');
  if (!text.empty()) file.ReadExact(text.data(), text.size());
  return text;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Reads the manifest's lines into sections; every complaint names its line.
class ManifestReader {
 public:
  explicit ManifestReader(const std::string& path) : path_(path) {}

  std::vector<ManifestSection> Read() {
    const std::string text = ReadWholeFile(path_);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      if (line.ends_with('\r')) line.remove_suffix(1);
      ++line_;
      Line(line);
      at = end + 1;
    }
    if (sections_.empty()) Fail("holds no section: no line '==> FLASHFILE <=='");
    return std::move(sections_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw FileError(line_ > 0 ? "line " + std::to_string(line_) + ": " + what : what, path_);
  }

  void Line(std::string_view line) {
    if (Words(line).empty() || line.starts_with('#')) return;
    if (line.starts_with(kHeadingOpen) && line.ends_with(kHeadingClose) &&
        line.size() >= kHeadingOpen.size() + kHeadingClose.size()) {
      const std::optional<std::string> name =
          HeadingPath(line.substr(kHeadingOpen.size(), line.size() - kHeadingOpen.size() - kHeadingClose.size()));
      if (!name || name->empty()) Fail("a heading that names no file");
      sections_.push_back({*name, {}, {}, {}});
      return;
    }
    if (sections_.empty()) Fail("a line before the first '==> FLASHFILE <==': " + Quoted(Printable(line)));
    ManifestSection& section = sections_.back();
    if (section.algorithms.empty()) {
      Columns(section, Words(line));
    } else {
      section.rows.push_back(Row(section, Words(line)));
    }
  }

  // "part first last bytes ALGORITHM..." or "first last fill bytes ALGORITHM...".
  void Columns(ManifestSection& section, const std::vector<std::string_view>& words) {
    const bool parts = !words.empty() && words[0] == "part";
    const std::vector<std::string_view> fixed = parts ? std::vector<std::string_view>{"part", "first", "last", "bytes"}
                                                      : std::vector<std::string_view>{"first", "last", "fill", "bytes"};
    if (words.size() <= fixed.size() || !std::equal(fixed.begin(), fixed.end(), words.begin())) {
      Fail("not a column line ('part first last bytes ...' or 'first last fill bytes ...')");
    }
    for (std::size_t i = fixed.size(); i < words.size(); ++i) {
      const std::optional<Algorithm> algorithm = AlgorithmNamed(words[i]);
      if (!algorithm) Fail("no algorithm is called " + Quoted(Printable(words[i])));
      section.algorithms.push_back(*algorithm);
    }
    if (!parts) section.range_fill = 0;
  }

  ManifestRow Row(ManifestSection& section, const std::vector<std::string_view>& words) {
    if (words.size() != section.algorithms.size() + 4) Fail("a row of " + std::to_string(words.size()) + " words, not " + std::to_string(section.algorithms.size() + 4));
    ManifestRow row;
    row.line = line_;
    std::size_t next = 0;
    if (!section.range_fill) {
      std::optional<std::size_t> number = words[0] == "header" ? std::optional<std::size_t>(0) : ParseCount(words[0]);
      if (!number || (words[0] != "header" && *number == 0)) Fail("not a part: " + Quoted(Printable(words[0])));
      row.part = static_cast<unsigned>(*number);
      next = 1;
    }
    row.span = Span(words[next], words[next + 1]);
    next += 2;
    if (section.range_fill) {
      std::uint32_t fill = 0;
      if (words[next].size() != 2 || !ParseHexDigits(words[next], fill)) Fail("not a fill byte: " + Quoted(Printable(words[next])));
      if (section.rows.empty()) section.range_fill = static_cast<std::uint8_t>(fill);
      if (row.span.empty() || !section.rows.empty()) Fail("a range's section holds one row, of a range");
      ++next;
    }
    const std::optional<std::size_t> bytes = ParseCount(words[next]);
    if (!bytes && words[next] != "0") Fail("not a byte count: " + Quoted(Printable(words[next])));
    row.bytes = bytes.value_or(0);
    ++next;
    for (const Algorithm algorithm : section.algorithms) {
      const std::optional<DigestValue> value = ParseValue(algorithm, words[next]);
      if (!value) Fail("not a " + std::string(InfoOf(algorithm).name) + " value: " + Quoted(Printable(words[next])));
      row.values.push_back(*value);
      ++next;
    }
    return row;
  }

  AddressRange Span(std::string_view first, std::string_view last) {
    if (first == "-" && last == "-") return {};
    const std::optional<std::uint32_t> from = ParseAddress(first);
    const std::optional<std::uint32_t> to = ParseAddress(last);
    if (!from || !to || *from > *to) Fail("not two addresses in order: " + Quoted(Printable(first)) + " " + Quoted(Printable(last)));
    return AddressRange::FirstLast(*from, *to);
  }

  const std::string& path_;
  std::uint64_t line_ = 0;
  std::vector<ManifestSection> sections_;
};

}  // namespace

std::string RowName(const ManifestRow& row, bool range) {
  if (range) return HexDigits(row.span.first, 8) + "-" + HexDigits(row.span.last(), 8);
  return row.part == 0 ? "header" : "part " + std::to_string(row.part);
}

std::string ManifestText(const SumResult& sum) {
  std::string text;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> columns = sum.range ? std::vector<std::string>{"first", "last", "fill", "bytes"}
                                               : std::vector<std::string>{"part", "first", "last", "bytes"};
  for (const Algorithm algorithm : sum.algorithms) columns.emplace_back(InfoOf(algorithm).name);
  rows.push_back(std::move(columns));
  if (const std::optional<RangeSum>& range = sum.range) {
    const std::uint64_t fill = range->range.size() - range->image_bytes;
    text += "# " + Grouped(range->image_bytes) + " of the range's " + Counted(range->range.size(), "byte", "bytes") +
            " from records, " + Grouped(fill) + " fill\n";
    std::vector<std::string> row = {HexDigits(range->range.first, 8), HexDigits(range->range.last(), 8),
                                    HexDigits(range->fill, 2), std::to_string(range->range.size())};
    for (std::string& value : ValuesOf(sum.algorithms, range->values)) row.push_back(std::move(value));
    rows.push_back(std::move(row));
  }
  for (const PartSum& part : sum.parts) {
    const bool data = !part.span.empty();
    std::vector<std::string> row = {part.number == 0 ? "header" : std::to_string(part.number),
                                    data ? HexDigits(part.span.first, 8) : "-", data ? HexDigits(part.span.last(), 8) : "-",
                                    std::to_string(part.bytes)};
    for (std::string& value : ValuesOf(sum.algorithms, part.values)) row.push_back(std::move(value));
    rows.push_back(std::move(row));
  }
  return text + Rows(rows);
}

std::vector<ManifestSection> ReadManifest(const std::string& manifest_path) {
  return ManifestReader(manifest_path).Read();
}

}  // namespace vexmora::cli
