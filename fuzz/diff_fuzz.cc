// diff on a flash file and a second one made from it (the same, other line ends, a byte
// changed, added or removed, lower case, another text, another header, a record moved,
// copied, turned into S1 or S2, the lines in another order, one more group), checked
// against a plain memory image of each file: address -> byte, the later record winning.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion/io/file_io.h"
#include "conversion/jobs/diff.h"
#include "conversion/jobs/verify.h"
#include "conversion/reading/inspect.h"
#include "fuzz_util.h"

namespace vexmora::fuzz {
namespace {

// Builds two flash files from one input, runs the diff on them, and checks each number, range and
// pairing it reports against a slow model that looks at single addresses. Mutate shapes the two
// texts, and ImageOf turns each file into a map of the bytes that win and of the groups that write
// them. Pairing joins the groups of both files that share addresses, and Compare counts the
// differences by those joined sets. CheckPairs then holds the recorded parts and ranges against
// all of this. Failures are settled first, because an image stops at its first bad pair and is
// incomplete from there on. Two more runs, with short range lists and with an early stop, are
// compared with the first.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The record text as the line rules read it: up to and with the first 0x1A.
std::string_view ReadText(std::string_view flash) {
  const std::string_view text = flash.substr(kHeaderSize);
  const auto end = text.find('\x1A');
  // The 0x1A itself is kept, so a text closed by one differs from the same text without it, while
  // the characters behind it play no part.
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

// Filled from the last digit backwards; digits that do not fit are dropped from the front, so
// 12345 in four digits gives 2345.
std::string Hex(std::uint64_t value, std::size_t digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kDigits[value & 15];
  return text;
}

// The lines of a text with their own line ends, for the modes that move lines about.
struct Line {
  std::string text;
  // As it stood: CR LF, LF or a lone CR. Empty for a last line that runs up to the end of the text
  // or to the 0x1A.
  std::string end;
};
struct Lines {
  std::vector<Line> lines;
  std::string tail;  // from the 0x1A on
};

// Nothing is lost: Joined on an unchanged result gives the text back exactly. Every round passes
// at least one character, because a line without text still has its line end.
Lines Cut(std::string_view text) {
  Lines cut;
  std::size_t i = 0;
  while (i < text.size() && text[i] != 0x1A) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n' && text[j] != 0x1A) ++j;
    std::size_t k = j;
    // CR LF counts as one line end of two characters. At a 0x1A or at the end of the text `k`
    // stays at `j`, which leaves the line end empty.
    if (k < text.size() && text[k] != 0x1A) k += text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n' ? 2 : 1;
    cut.lines.push_back({std::string(text.substr(i, j - i)), std::string(text.substr(j, k - j))});
    i = k;
  }
  cut.tail = std::string(text.substr(i));
  return cut;
}

// A line moved off the end gets a line end, so that it stays a line of its own.
std::string Joined(const Lines& cut) {
  std::string text;
  for (std::size_t i = 0; i < cut.lines.size(); ++i) {
    const Line& line = cut.lines[i];
    text += line.text + (line.end.empty() && i + 1 < cut.lines.size() ? "\r\n" : line.end);
  }
  return text + cut.tail;
}

// Any type other than 1 or 2 gets eight digits, so callers must know beforehand that they hold a
// data record.
std::size_t AddressDigits(char type) { return type == '1' ? 4 : type == '2' ? 6 : 8; }

bool IsDataRecord(const std::string& line) {
  return line.size() >= 2 && line[0] == 'S' && (line[1] == '1' || line[1] == '2' || line[1] == '3');
}

// The address starts at the fifth character, after the type and the count. The count is not
// compared with the line's length; a short line or a digit that is not hex gives no address.
std::optional<std::uint64_t> AddressOf(const std::string& line) {
  if (!IsDataRecord(line)) return std::nullopt;
  const std::size_t digits = AddressDigits(line[1]);
  if (line.size() < 4 + digits) return std::nullopt;
  std::uint64_t address = 0;
  for (std::size_t i = 4; i < 4 + digits; ++i) {
    if (HexDigit(line[i]) < 0) return std::nullopt;
    address = address * 16 + static_cast<std::uint64_t>(HexDigit(line[i]));
  }
  return address;
}

// The first data record with an address at or after line `from`, going round.
std::optional<std::size_t> RecordNear(const Lines& cut, std::size_t from) {
  // With five lines and `from` at 3 the order is 3, 4, 0, 1, 2. Without lines the loop does not
  // run, so there is no remainder by zero.
  for (std::size_t i = 0; i < cut.lines.size(); ++i) {
    const std::size_t at = (from + i) % cut.lines.size();
    if (AddressOf(cut.lines[at].text)) return at;
  }
  return std::nullopt;
}

// An S3 record as S1 or S2 where its address has room in four or six digits.
std::string Narrowed(const std::string& line) {
  const std::optional<std::uint64_t> address = AddressOf(line);
  if (!address || line[1] != '3') return line;
  const char type = *address <= 0xFFFF ? '1' : *address <= 0xFFFFFF ? '2' : '3';
  if (type == '3') return line;
  // An address that could be read means at least 12 characters, so both cuts are in range.
  // S30900001234 becomes S1091234: count and checksum are carried over unchanged, and ImageOf uses
  // neither.
  return std::string("S") + type + line.substr(2, 2) + Hex(*address, AddressDigits(type)) + line.substr(12);
}

// What one file's text writes, read the plain way.
struct Group {
  bool has_s3 = false;
  std::string address;  // the address field of its first S3 record, as it stands
  std::optional<std::uint64_t> first;  // of its first record that writes anything
  // Starts at the maximum so that the first record sets it. It can lie below `first`, as records
  // may come in any address order, and it means something only when writes() is true.
  std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
  // One past the highest address written.
  std::uint64_t end = 0;
  std::uint64_t bytes = 0;  // of the image, its own
  bool writes() const { return first.has_value(); }
};
// The byte that holds an address in the end, and the group whose record put it there.
struct Placed {
  std::uint8_t value = 0;
  unsigned group = 0;  // from 0
};
struct Image {
  std::optional<std::string> error;  // the diff's message for the first pair that is not hex
  // There is one group from the start, so records before any S0 have a place and groups.back() is
  // valid.
  std::vector<Group> groups{Group()};
  std::map<std::uint64_t, Placed> bytes;
  // Every group that writes an address, overwritten or not.
  std::map<std::uint64_t, std::vector<unsigned>> writers;
  // The pointer stays good as long as the image does, since nothing is added to the maps after
  // ImageOf has returned.
  const Placed* At(std::uint64_t address) const {
    const auto at = bytes.find(address);
    return at == bytes.end() ? nullptr : &at->second;
  }
};

Image ImageOf(std::string_view flash) {
  Image image;
  bool seen_record = false;  // an S0 before any S0 or S3 opens no group
  for (const std::string& line : LinesOf(flash.substr(kHeaderSize))) {
    if (line.size() >= 2 && line[0] == 'S' && line[1] == '0') {
      // For the lines S1, S0, S3, S0 the first S0 opens nothing, as S1 and S2 records do not set
      // `seen_record`; the second one does. That makes two groups, and the S1 shares the first
      // with the S3.
      if (seen_record) image.groups.emplace_back();
      seen_record = true;
      continue;
    }
    if (!IsDataRecord(line)) continue;
    const auto number = static_cast<unsigned>(image.groups.size() - 1);
    Group& group = image.groups.back();
    if (line[1] == '3') {
      seen_record = true;
      // Taken from the first S3 even if that record carries no data or its address is not hex, and
      // shorter than eight characters when the line is.
      if (!group.has_s3) group.address = line.size() > 4 ? line.substr(4, 8) : "";
      group.has_s3 = true;
    }
    // S1 cc aaaa dd.. ss, S2 and S3 with six and eight address digits: a pair is data
    // only when a character follows it, so the checksum stays out.
    std::string data;
    // In S1051000AABBCC the data starts at 8. AA and BB are taken; at 12 no character follows the
    // pair, so CC stays out.
    for (std::size_t p = 4 + AddressDigits(line[1]); p + 2 < line.size(); p += 2) {
      const int hi = HexDigit(line[p]), lo = HexDigit(line[p + 1]);
      // A bad data pair fails the file even when the record's address cannot be read. A bad digit
      // in the address alone is no failure: such a record is passed over below.
      if (hi < 0 || lo < 0) {
        image.error = Shown("'$" + line.substr(p, 2) + "' is not a valid integer value");
        return image;
      }
      data += static_cast<char>(hi * 16 + lo);
    }
    const std::optional<std::uint64_t> address = AddressOf(line);
    if (!address || data.empty()) continue;
    if (!group.first) group.first = *address;
    group.low = std::min(group.low, *address);
    // Addresses have 64 bits here, so a record near FFFFFFFF runs on past it instead of going
    // round to 0.
    group.end = std::max(group.end, *address + data.size());
    for (std::size_t k = 0; k < data.size(); ++k) {
      // Assignment lets the later record win, while `writers` keeps every group that touched the
      // address, with repeats if one group writes it twice.
      image.bytes[*address + k] = {static_cast<std::uint8_t>(data[k]), number};
      image.writers[*address + k].push_back(number);
    }
  }
  // Counted only when all lines are read, because a later group can take over bytes that an
  // earlier one wrote.
  for (const auto& [address, placed] : image.bytes) ++image.groups[placed.group].bytes;
  return image;
}

// The groups of both files joined where they write an address in common: A's group g is
// node g, B's follow A's.
class Pairing {
 public:
  // Both images are held by reference and must outlive the pairing.
  Pairing(const Image& a, const Image& b) : a_(a), b_(b), parent_(a.groups.size() + b.groups.size()) {
    std::iota(parent_.begin(), parent_.end(), 0);
    for (const auto& [address, in_a] : a.writers) {
      const auto in_b = b.writers.find(address);
      if (in_b == b.writers.end()) continue;
      // Joining each writer on one side to the first writer on the other is enough for a single
      // set. If A's groups 0 and 2 and B's group 1 write an address, all three end up together.
      // Two groups of one file that overlap where the other file writes nothing are not joined by
      // that.
      for (unsigned g : in_a) Join(g, Node(true, in_b->second.front()));
      for (unsigned g : in_b->second) Join(Node(true, g), in_a.front());
    }
    // Sizes are taken after the last join, since a root can still change until then.
    for (std::size_t node = 0; node < parent_.size(); ++node) {
      if (Writes(node)) ++sizes_[Root(node)];
    }
  }
  std::size_t Node(bool b, unsigned group) const { return b ? a_.groups.size() + group : group; }
  bool Writes(std::size_t node) const {
    return node < a_.groups.size() ? a_.groups[node].writes() : b_.groups[node - a_.groups.size()].writes();
  }
  // Shortens the path while it climbs, which is why even a lookup needs a pairing that is not
  // const.
  std::size_t Root(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  // The groups that write anything, by their set.
  const std::map<std::size_t, std::size_t>& sizes() const { return sizes_; }

 private:
  void Join(std::size_t x, std::size_t y) {
    x = Root(x);
    y = Root(y);
    // The smaller node becomes the root, so a set is known by its smallest node whatever the order
    // of the joins.
    if (x != y) parent_[std::max(x, y)] = std::min(x, y);
  }
  const Image& a_;
  const Image& b_;
  std::vector<std::size_t> parent_;
  std::map<std::size_t, std::size_t> sizes_;
};

struct Counts {
  std::uint64_t differing = 0;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const Counts&) const = default;
};

// Both images side by side: what differs, counted by the set of groups that owns it.
struct Compared {
  Counts total;
  std::map<std::size_t, Counts> by_set;
};

Compared Compare(const Image& a, const Image& b, Pairing& pairing) {
  Compared compared;
  for (const auto& [address, in_a] : a.bytes) {
    const Placed* in_b = b.At(address);
    // This makes an entry for each set that owns a byte of A, even when nothing in it differs. A
    // byte both files write is counted under A's owner; B's owner is in the same set, because the
    // shared address joined them.
    Counts& set = compared.by_set[pairing.Root(pairing.Node(false, in_a.group))];
    if (!in_b) {
      ++set.removed;
      ++compared.total.removed;
    } else if (in_b->value != in_a.value) {
      ++set.differing;
      ++compared.total.differing;
    }
  }
  for (const auto& [address, in_b] : b.bytes) {
    // Addresses in both files were settled in the first loop; only B's own are left.
    if (a.At(address)) continue;
    ++compared.by_set[pairing.Root(pairing.Node(true, in_b.group))].added;
    ++compared.total.added;
  }
  return compared;
}

// Keeps copies of all it is given, in the order given, and counts the header calls so that a
// repeated or absent one shows.
class Recorder : public DiffSink {
 public:
  void Header(const HeaderDiff& header) override {
    ++headers_;
    header_ = header;
  }
  void Part(const PartDiff& part) override { parts_.push_back(part); }
  int headers_ = 0;
  HeaderDiff header_;
  std::vector<PartDiff> parts_;
};

// After RunDiff either `summary` or `error` is set, not both. On a failure the recorder holds
// whatever was handed over before it.
struct Outcome {
  std::optional<DiffSummary> summary;
  std::optional<FileError> error;
  Recorder recorder;
};

Outcome RunDiff(const std::string& path_a, const std::string& path_b, const DiffOptions& options) {
  Outcome outcome;
  const int fds = OpenFdCount();
  try {
    outcome.summary = DiffFlashFiles(path_a, path_b, outcome.recorder, nullptr, options);
  } catch (const FileError& failure) {
    outcome.error = failure;
  }
  FUZZ_CHECK(OpenFdCount() == fds, "a descriptor leaked");
  return outcome;
}

// A failure is that of a file the model finds a bad pair in, with the message for its first.
void CheckFailure(const FileError& error, const Image& a, const Image& b, const std::string& path_a,
                  const std::string& path_b) {
  // Message and path must fit the same file. When both files hold a bad pair, a report on either
  // one is accepted.
  const bool as_a = a.error && *a.error == error.what() && error.path() == path_a;
  const bool as_b = b.error && *b.error == error.what() && error.path() == path_b;
  FUZZ_CHECK(as_a || as_b, error.path() + ": " + error.what() + " / A: " + a.error.value_or("none") +
                               " / B: " + b.error.value_or("none"));
}

// Where a range may hold an address: its kind there, and the groups that own it.
struct Owners {
  DiffRange::Kind kind = DiffRange::Kind::kDiffer;
  bool written = false;  // by either file
  bool equal = false;    // both write it, the same byte
  const Placed* a = nullptr;
  const Placed* b = nullptr;
  // Compares who owns the address and not what is there: `written`, `equal` and the byte values
  // are left out. The null tests come first, so a group is read only when both sides have one.
  bool operator==(const Owners& other) const {
    return kind == other.kind && (a == nullptr) == (other.a == nullptr) && (b == nullptr) == (other.b == nullptr) &&
           (!a || a->group == other.a->group) && (!b || b->group == other.b->group);
  }
};

Owners OwnersAt(const Image& a, const Image& b, std::uint64_t address) {
  Owners owners;
  owners.a = a.At(address);
  owners.b = b.At(address);
  owners.written = owners.a || owners.b;
  // An address that neither file writes also comes out as kOnlyA, so `written` or `equal` has to
  // be looked at along with the kind.
  owners.kind = !owners.b ? DiffRange::Kind::kOnlyA : !owners.a ? DiffRange::Kind::kOnlyB : DiffRange::Kind::kDiffer;
  owners.equal = owners.a && owners.b && owners.a->value == owners.b->value;
  return owners;
}

std::string RangeName(const DiffRange& range) {
  const char* kind = range.kind == DiffRange::Kind::kDiffer ? "differ" : range.kind == DiffRange::Kind::kOnlyA ? "only A" : "only B";
  return std::string(kind) + " " + Hex(range.first, 8) + "-" + Hex(range.last, 8);
}

// Every address of a range is of its kind and owned by the pair's groups; a differing
// range starts and ends on a differing byte, with fewer than 16 equal bytes in any gap.
void CheckRange(const DiffRange& range, const Image& a, const Image& b, Pairing& pairing, std::size_t set) {
  const std::string where = RangeName(range);
  // Each address of a range must be written by a file, so its length cannot exceed both images
  // together. Checking this first keeps a wild range from running the loop below for very long.
  FUZZ_CHECK(range.first <= range.last && range.last - range.first < a.bytes.size() + b.bytes.size(), where);
  std::uint64_t differing = 0;
  std::uint64_t equal_run = 0;
  // The end is tested at the bottom, so the last address is examined too and a range of one byte
  // gets one round.
  for (std::uint64_t address = range.first;; ++address) {
    const Owners owners = OwnersAt(a, b, address);
    const std::string at = where + " at " + Hex(address, 8);
    FUZZ_CHECK(owners.written && owners.kind == range.kind, at);
    // In a differing range both files own the byte, and A's group is enough because B's lies in
    // the same set.
    const Placed* owner = owners.a ? owners.a : owners.b;
    FUZZ_CHECK(pairing.Root(pairing.Node(!owners.a, owner->group)) == set, at + ": owned by another pair");
    if (range.kind == DiffRange::Kind::kDiffer) {
      // The run starts again at each differing byte, so the limit applies to every gap on its own
      // and not to the equal bytes of the range in total.
      equal_run = owners.equal ? equal_run + 1 : 0;
      FUZZ_CHECK(equal_run < kRangeMergeGap, at);
      if (!owners.equal) ++differing;
      if (address == range.first || address == range.last) FUZZ_CHECK(!owners.equal, at + ": an end is equal");
    } else {
      ++differing;
    }
    if (address == range.last) break;
  }
  FUZZ_CHECK(range.differing_bytes == differing, where);
}

// Two ranges next to each other that the same groups own, with nothing between them
// that is not theirs, were one range.
void CheckSplit(const DiffRange& x, const DiffRange& y, const Image& a, const Image& b) {
  if (x.kind != y.kind) return;
  const Owners end = OwnersAt(a, b, x.last);
  if (!(OwnersAt(a, b, y.first) == end)) return;
  // The caller has checked that x ends before y starts, so this does not go below zero. A range
  // ending at 100F and one starting at 1014 have a gap of 4.
  const std::uint64_t gap = y.first - x.last - 1;
  // Ranges that only one file writes hold no foreign bytes, so they must be joined only when they
  // touch.
  if (x.kind != DiffRange::Kind::kDiffer) {
    FUZZ_CHECK(gap != 0, RangeName(x) + " and " + RangeName(y) + " not joined");
    return;
  }
  if (gap >= kRangeMergeGap) return;
  for (std::uint64_t address = x.last + 1; address < y.first; ++address) {
    const Owners owners = OwnersAt(a, b, address);
    // One byte in the gap that differs, is unwritten or belongs to other groups is reason enough
    // for two ranges. Only a gap without such a byte reaches the failure below.
    if (!owners.equal || !(owners == end)) return;
  }
  FUZZ_CHECK(false, RangeName(x) + " and " + RangeName(y) + " not joined");
}

// `previous` is the last number seen on this side, 0 before the first, and is moved on here; the
// numbers must rise strictly. The range check on the number comes before it is used as an index.
void CheckPartShown(const DiffPart& part, const Image& image, std::size_t& previous, const std::string& where) {
  FUZZ_CHECK(part.number >= 1 && part.number <= image.groups.size() && part.number > previous, where);
  previous = part.number;
  const Group& group = image.groups[part.number - 1];
  // Has to come before `group.first` is read, which is empty for a group that writes nothing.
  FUZZ_CHECK(group.writes(), where + ": a group that writes nothing");
  FUZZ_CHECK(part.address == group.address, where + ": address " + part.address + ", by hand " + group.address);
  FUZZ_CHECK(part.first == *group.first && part.low == group.low && part.end == group.end, where);
  FUZZ_CHECK(part.bytes == group.bytes, where + ": " + std::to_string(part.bytes) + " bytes, by hand " +
                                            std::to_string(group.bytes));
}

// The pairs of a diff read to the end, against the images; `all_listed` where no range
// was left out of the lists.
void CheckPairs(const std::vector<PartDiff>& pairs, const Image& a, const Image& b, Pairing& pairing,
                const Compared& compared, bool all_listed) {
  std::set<std::size_t> sets_seen;
  std::uint64_t previous_low = 0;
  Counts total;
  std::vector<DiffRange> ranges;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PartDiff& pair = pairs[i];
    const std::string where = "pair " + std::to_string(i + 1);
    FUZZ_CHECK(!pair.a.empty() || !pair.b.empty(), where + " of no part");
    std::size_t previous = 0;
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
    std::set<std::size_t> sets;
    for (const DiffPart& part : pair.a) {
      CheckPartShown(part, a, previous, where + " A part " + std::to_string(part.number));
      sets.insert(pairing.Root(pairing.Node(false, part.number - 1)));
      low = std::min(low, part.low);
    }
    previous = 0;
    for (const DiffPart& part : pair.b) {
      CheckPartShown(part, b, previous, where + " B part " + std::to_string(part.number));
      sets.insert(pairing.Root(pairing.Node(true, part.number - 1)));
      low = std::min(low, part.low);
    }
    // Every part shown, from either file, must lead to the same root.
    FUZZ_CHECK(sets.size() == 1, where + ": parts that write no address in common");
    const std::size_t set = *sets.begin();
    FUZZ_CHECK(sets_seen.insert(set).second, where + ": its parts shown twice");
    // The numbers rise strictly and all parts are of one set, so an equal count means that the set
    // is complete.
    FUZZ_CHECK(pairing.sizes().at(set) == pair.a.size() + pair.b.size(), where + ": a part missing");
    // Pairs come in the order of their lowest address on either side; equal ones are allowed.
    FUZZ_CHECK(low >= previous_low, where + ": out of address order");
    previous_low = low;

    const auto counted = compared.by_set.find(set);
    // A set without an entry has nothing that differs, the same as one with zeros.
    const Counts want = counted == compared.by_set.end() ? Counts() : counted->second;
    const Counts got{pair.differing_bytes, pair.added_bytes, pair.removed_bytes};
    FUZZ_CHECK(got == want, where + ": " + std::to_string(got.differing) + "/" + std::to_string(got.added) + "/" +
                                std::to_string(got.removed) + " bytes differ/added/removed, by hand " +
                                std::to_string(want.differing) + "/" + std::to_string(want.added) + "/" +
                                std::to_string(want.removed));
    total.differing += got.differing;
    total.added += got.added;
    total.removed += got.removed;
    // The flag belongs to one part against one part. As soon as a side has none or several it must
    // be false, whatever the addresses are.
    FUZZ_CHECK(pair.address_differs ==
                   (pair.a.size() == 1 && pair.b.size() == 1 && pair.a[0].low != pair.b[0].low),
               where + ": first address");
    // `range_count` counts all ranges, while the list may be cut short by the options.
    FUZZ_CHECK(pair.ranges.size() <= pair.range_count, where);
    FUZZ_CHECK((pair.range_count == 0) == (want == Counts()), where + ": ranges without a difference or none");
    if (all_listed) FUZZ_CHECK(pair.ranges.size() == pair.range_count, where + ": a range left out");
    Counts in_ranges;
    for (std::size_t r = 0; r < pair.ranges.size(); ++r) {
      const DiffRange& range = pair.ranges[r];
      if (r > 0) FUZZ_CHECK(pair.ranges[r - 1].last < range.first, where + ": " + RangeName(range) + " out of order");
      CheckRange(range, a, b, pairing, set);
      std::uint64_t& count = range.kind == DiffRange::Kind::kDiffer ? in_ranges.differing
                             : range.kind == DiffRange::Kind::kOnlyB ? in_ranges.added
                                                                     : in_ranges.removed;
      count += range.differing_bytes;
      ranges.push_back(range);
    }
    // The listed ranges add up to the pair's counts only when none was left out.
    if (all_listed) FUZZ_CHECK(in_ranges == got, where + ": the ranges hold other counts");
  }
  FUZZ_CHECK(sets_seen.size() == pairing.sizes().size(), "a pair missing");
  FUZZ_CHECK(total == compared.total, "the pairs' sums");
  // The ranges of all pairs go into one order, as those of different pairs can alternate in the
  // address space. They still must not overlap, and neighbours from two pairs pass CheckSplit
  // because their owners differ.
  std::sort(ranges.begin(), ranges.end(), [](const DiffRange& x, const DiffRange& y) { return x.first < y.first; });
  for (std::size_t r = 1; r < ranges.size(); ++r) {
    FUZZ_CHECK(ranges[r - 1].last < ranges[r].first, RangeName(ranges[r - 1]) + " meets " + RangeName(ranges[r]));
    CheckSplit(ranges[r - 1], ranges[r], a, b);
  }
}

// In file order and by the lowest address, not the first one written. Groups that write nothing
// are left out, so an index here is not a part number.
std::vector<std::uint64_t> GroupStarts(const Image& image) {
  std::vector<std::uint64_t> starts;
  for (const Group& group : image.groups) {
    if (group.writes()) starts.push_back(group.low);
  }
  return starts;
}

// A diff with fewer ranges listed finds the same, its lists cut short.
void CheckListedFewer(const Outcome& fewer, const Outcome& all, std::size_t listed) {
  FUZZ_CHECK(fewer.summary.has_value() && !fewer.error, "a failure with fewer ranges listed");
  const DiffSummary& x = *fewer.summary;
  const DiffSummary& y = *all.summary;
  FUZZ_CHECK(x.same() == y.same() && x.identical == y.identical && x.parts_differ == y.parts_differ &&
                 x.differing_bytes == y.differing_bytes && x.ranges == y.ranges && x.added_bytes == y.added_bytes &&
                 x.removed_bytes == y.removed_bytes && x.group_starts_differ == y.group_starts_differ &&
                 x.one_pass == y.one_pass && x.a.group_starts == y.a.group_starts &&
                 x.b.group_starts == y.b.group_starts,
             "the summary with fewer ranges listed");
  const std::vector<PartDiff>& p = fewer.recorder.parts_;
  const std::vector<PartDiff>& q = all.recorder.parts_;
  FUZZ_CHECK(p.size() == q.size(), "pairs with fewer ranges listed");
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The short list must be the beginning of the full one. With `listed` at 0 the lists are empty
    // while all counts stay the same.
    std::vector<DiffRange> cut = q[i].ranges;
    if (cut.size() > listed) cut.resize(listed);
    FUZZ_CHECK(p[i].a == q[i].a && p[i].b == q[i].b && p[i].address_differs == q[i].address_differs &&
                   p[i].range_count == q[i].range_count && p[i].differing_bytes == q[i].differing_bytes &&
                   p[i].added_bytes == q[i].added_bytes && p[i].removed_bytes == q[i].removed_bytes &&
                   p[i].ranges == cut,
               "pair " + std::to_string(i + 1) + " with " + std::to_string(listed) + " ranges listed");
  }
}

// The second file made from the first, or both, as `mode` says.
void Mutate(unsigned mode, const std::uint8_t* control, const std::string& rest, std::string& text_a,
            std::string& text_b, std::string& header_b) {
  // The control bytes make a number up to 65535, which each mode reduces to a place in the text,
  // the header or the lines.
  const std::size_t at = control[1] << 8 | control[2];
  const std::size_t p = rest.empty() ? 0 : at % rest.size();
  Lines cut = Cut(rest);
  const std::size_t lines = cut.lines.size();
  // A second line place, apart from the first.
  const std::size_t other = (control[2] * 7u + control[1]) % (lines + 1);
  const auto copy_record = [&](bool change) {
    const std::optional<std::size_t> k = RecordNear(cut, lines == 0 ? 0 : at % lines);
    if (!k) return;
    Line copy = cut.lines[*k];
    const std::size_t data = 4 + AddressDigits(copy.text[1]);
    if (change && copy.text.size() > data + 2) {
      // The last two characters are left out of the choice, so the change falls on the data and
      // not on the checksum pair, which is not adjusted.
      char& c = copy.text[data + control[2] % (copy.text.size() - data - 2)];
      // Goes one digit up, with F becoming 0, so the value changes for certain. A character that
      // is not hex stays as it is.
      if (HexDigit(c) >= 0) c = "0123456789ABCDEF"[(HexDigit(c) + 1) % 16];
    }
    if (copy.end.empty()) copy.end = "\r\n";
    cut.lines.insert(cut.lines.begin() + static_cast<std::ptrdiff_t>(other), copy);
  };
  switch (mode) {
    case 1: text_b = Replaced(rest, "\r\n", "\n"); break;
    // Flipping the lowest bit turns a 0 into a 1 and an S into an R, which is enough to make a
    // record vanish from the image.
    case 2: if (!rest.empty()) text_b[p] = static_cast<char>(text_b[p] ^ 1); break;
    // One character more or less shifts the digit pairs in the rest of that line.
    case 3: if (!rest.empty()) text_b.insert(p, 1, rest[p]); break;
    case 4: if (!rest.empty()) text_b.erase(p, 1); break;
    case 5:
      // A record starts with a capital S, so B then writes nothing and all that A holds is
      // removed.
      for (char& c : text_b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 6: text_a = rest.substr(0, p); text_b = rest.substr(p); break;
    // Inverting all bits makes exactly one header byte differ, whatever it was.
    case 7: header_b[at % kHeaderSize] = static_cast<char>(~header_b[at % kHeaderSize]); break;
    case 8:  // a record's address moved, a little or far
      if (const std::optional<std::size_t> k = RecordNear(cut, lines == 0 ? 0 : at % lines)) {
        std::string& line = cut.lines[*k].text;
        const std::size_t digits = AddressDigits(line[1]);
        // The second control byte is read as signed, giving -128 to 127, and is multiplied by 16
        // when the first is odd.
        std::int64_t delta = static_cast<std::int8_t>(control[2]) * (control[1] & 1 ? 16 : 1);
        // A move by 0 would change nothing, so the top bit of the address is flipped instead: 8000
        // for an S1 record.
        if (delta == 0) delta = std::int64_t{1} << (4 * digits - 1);
        const std::uint64_t mask = (std::uint64_t{1} << (4 * digits)) - 1;
        // The mask keeps the result within the record's own width: an S1 address 0010 moved by -32
        // becomes FFF0. RecordNear returns only lines whose address can be read, so the value is
        // there.
        line.replace(4, digits, Hex((*AddressOf(line) + static_cast<std::uint64_t>(delta)) & mask, digits));
        text_b = Joined(cut);
      }
      break;
    case 9: copy_record(false); text_b = Joined(cut); break;
    case 10: std::reverse(cut.lines.begin(), cut.lines.end()); text_b = Joined(cut); break;
    case 11:
      for (Line& line : cut.lines) line.text = Narrowed(line.text);
      text_b = Joined(cut);
      break;
    case 12: copy_record(true); text_b = Joined(cut); break;
    case 13:  // a file that writes an address twice, and the same lines the other way round
      copy_record(true);
      text_a = Joined(cut);
      std::reverse(cut.lines.begin(), cut.lines.end());
      text_b = Joined(cut);
      break;
    case 14:
      // An S0 put in front of all records opens no new group; further down it cuts one in two.
      cut.lines.insert(cut.lines.begin() + static_cast<std::ptrdiff_t>(lines == 0 ? 0 : at % (lines + 1)),
                       Line{"S00600004844521B", "\r\n"});
      text_b = Joined(cut);
      break;
    case 15:
      // `other` can be equal to `lines`, so it is reduced once more. Both places may be the same
      // line, which leaves the files alike.
      if (lines > 1) std::swap(cut.lines[at % lines], cut.lines[other % lines]);
      text_b = Joined(cut);
      break;
    default: break;
  }
}

}  // namespace

void TestOneInput(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  // The first four bytes steer the run and the rest is the record text, which may be empty.
  if (size < 4) return;
  const unsigned mode = data[0] % 16;
  // Sizes go from 64 to 1842 in steps of 7, so that lines fall across the buffer's edge at many
  // different places; FF gives 1 MiB instead.
  const std::size_t buffer = data[3] == 0xFF ? std::size_t{1} << 20 : 64 + data[3] * std::size_t{7};
  const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  // The low half of the first byte chose the mode; the high half seeds the header.
  const std::string header = Header(static_cast<std::uint8_t>(data[0] >> 4));

  std::string text_a = rest;
  std::string text_b = rest;
  std::string header_b = header;
  Mutate(mode, data, rest, text_a, text_b, header_b);
  const std::string flash_a = header + text_a;
  const std::string flash_b = header_b + text_b;
  const std::string path_a = dir + "/a.shx";
  const std::string path_b = dir + "/b.shx";
  WriteFile(path_a, flash_a);
  WriteFile(path_b, flash_b);
  const Image a = ImageOf(flash_a);
  const Image b = ImageOf(flash_b);

  DiffOptions options;
  options.buffer_size = buffer;
  // No list is cut in this run, so the ranges can be checked in full and serve as the measure for
  // the run with short lists.
  options.listed_ranges = std::numeric_limits<std::size_t>::max();
  const Outcome all = RunDiff(path_a, path_b, options);
  if (all.error) {
    CheckFailure(*all.error, a, b, path_a, path_b);
    return;
  }
  // Checked before the images are used any further, since one with an error holds only what came
  // before the bad pair.
  FUZZ_CHECK(!a.error && !b.error, "no failure where a file holds a pair that is not hex");
  const DiffSummary& summary = *all.summary;

  FUZZ_CHECK(all.recorder.headers_ == 1, "the header given " + std::to_string(all.recorder.headers_) + " times");
  const HeaderDiff& header_diff = all.recorder.header_;
  std::uint64_t header_differing = 0;
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    if (header[i] == header_b[i]) continue;
    // `header_differing` is still the index of this difference here. Differences beyond the listed
    // ones are counted without being compared.
    if (header_differing < header_diff.first.size()) {
      const HeaderByte& byte = header_diff.first[header_differing];
      FUZZ_CHECK(byte.offset == i && byte.a == static_cast<std::uint8_t>(header[i]) &&
                     byte.b == static_cast<std::uint8_t>(header_b[i]),
                 "header byte " + std::to_string(i));
    }
    ++header_differing;
  }
  FUZZ_CHECK(header_diff.differing_bytes == header_differing &&
                 header_diff.first.size() == std::min<std::uint64_t>(header_differing, kListedHeaderBytes) &&
                 summary.header_differing_bytes == header_differing && summary.header_same == (header_differing == 0),
             "header");

  Pairing pairing(a, b);
  const Compared compared = Compare(a, b, pairing);
  CheckPairs(all.recorder.parts_, a, b, pairing, compared, true);
  FUZZ_CHECK(summary.differing_bytes == compared.total.differing && summary.added_bytes == compared.total.added &&
                 summary.removed_bytes == compared.total.removed,
             "the summary's sums");
  std::uint64_t range_count = 0;
  unsigned parts_differ = 0;
  for (const PartDiff& pair : all.recorder.parts_) {
    range_count += pair.range_count;
    // A pair counts as differing when one side is empty, when the parts start at different
    // addresses, or when it has a range.
    if (pair.a.empty() || pair.b.empty() || pair.address_differs || pair.range_count > 0) ++parts_differ;
  }
  FUZZ_CHECK(summary.ranges == range_count && summary.parts_differ == parts_differ, "the summary's counts");

  // All groups count as parts here, including those that write nothing and therefore appear in no
  // pair.
  FUZZ_CHECK(summary.a.parts == a.groups.size() && summary.b.parts == b.groups.size(), "parts");
  FUZZ_CHECK(summary.a.path == path_a && summary.b.path == path_b && summary.a.size == flash_a.size() &&
                 summary.b.size == flash_b.size(),
             "files");
  FUZZ_CHECK(summary.a.group_starts == GroupStarts(a) && summary.b.group_starts == GroupStarts(b), "group starts");
  // The file order was checked just above; sorted copies are compared because groups in another
  // order do not make two files differ.
  std::vector<std::uint64_t> starts_a = GroupStarts(a);
  std::vector<std::uint64_t> starts_b = GroupStarts(b);
  std::sort(starts_a.begin(), starts_a.end());
  std::sort(starts_b.begin(), starts_b.end());
  FUZZ_CHECK(summary.group_starts_differ == (starts_a != starts_b), "group starts differ");
  // The sizes are compared first, as std::equal takes B to be at least as long as A. Groups are
  // left out on purpose: who wrote a byte does not matter to the image.
  const bool images_same = a.bytes.size() == b.bytes.size() &&
                           std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), [](const auto& x, const auto& y) {
                             return x.first == y.first && x.second.value == y.second.value;
                           });
  // Line ends, record types and the order of records have no say here, so files with different
  // texts can still be the same.
  const bool same = header_differing == 0 && images_same && starts_a == starts_b;
  FUZZ_CHECK(summary.same() == same, same ? "same missed" : "not the same");
  FUZZ_CHECK(!summary.stopped_early, "stopped early, unasked");
  // Stricter than `same`: the texts must match character by character up to the 0x1A. Behind it
  // only the length counts, through the file sizes.
  const bool identical = flash_a.size() == flash_b.size() && header_differing == 0 &&
                         ReadText(flash_a) == ReadText(flash_b);
  FUZZ_CHECK(summary.identical == identical, identical ? "identical missed" : "not identical");

  // The closing records as info reads them.
  for (const auto& [path, file] : {std::pair{path_a, summary.a}, std::pair{path_b, summary.b}}) {
    // A separate reader gives the expected closing record, so the diff's reading of it is checked
    // against another path through the text.
    const ClosingRecord closing = InspectFlashFile(path, nullptr).closing;
    FUZZ_CHECK(file.closing == closing, path);
  }

  // A few ranges listed, through the largest buffer.
  const std::size_t listed = data[3] % 5;
  options.listed_ranges = listed;
  options.buffer_size = DiffOptions().buffer_size;
  CheckListedFewer(RunDiff(path_a, path_b, options), all, listed);

  // Read only for an answer, the answer is the same.
  options.buffer_size = buffer;
  options.stop_at_first_difference = true;
  const Outcome quick = RunDiff(path_a, path_b, options);
  FUZZ_CHECK(!quick.error, quick.error ? quick.error->what() : "");
  // Only the answer is compared, since a run that may stop early need not have complete counts.
  FUZZ_CHECK(quick.summary->same() == same, "the answer read to the first difference");
}

}  // namespace vexmora::fuzz
