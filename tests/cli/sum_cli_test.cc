// sum as scripts run it: its values against Python's zlib, hashlib and crcmod over the split's
// part files and export's raw binary, and its manifest checked after a round trip and an edit.
#include <sstream>

#include "cli_test_util.h"
#include "conversion/base/wording.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vexmora {
namespace {

// Each algorithm's value over each file named, one line "NAME VALUE" each, with Python's own
// libraries; the byte sums by Python's sum().
constexpr const char* kPythonDigests = R"(
import hashlib, sys, zlib
import crcmod.predefined as p
fun = {n: p.mkCrcFun(n) for n in ("crc-32c", "crc-ccitt-false", "xmodem", "modbus")}
for path in sys.argv[1:]:
    d = open(path, "rb").read()
    print("CRC-32/ISO-HDLC %08X" % zlib.crc32(d))
    print("CRC-32/ISCSI %08X" % fun["crc-32c"](d))
    print("CRC-16/IBM-3740 %04X" % fun["crc-ccitt-false"](d))
    print("CRC-16/XMODEM %04X" % fun["xmodem"](d))
    print("CRC-16/MODBUS %04X" % fun["modbus"](d))
    print("SUM-8 %02X" % (sum(d) & 0xFF))
    print("SUM-16 %04X" % (sum(d) & 0xFFFF))
    print("SUM-32 %08X" % (sum(d) & 0xFFFFFFFF))
    print("SHA-256 " + hashlib.sha256(d).hexdigest())
)";

class SumCliTest : public test::CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    // Three parts, in records of several lengths, each part's bytes one after the other.
    std::string text = test::DataRecords(0x08000000, test::StepBytes(5000, 1), "\r\n") + test::kGroupEnd + "\r\n" +
                       test::kGroupStart + "\r\n" + test::DataRecords(0x08010000, test::StepBytes(333, 2), "\r\n", 17) +
                       test::DataRecords(0x0801014D, test::StepBytes(40, 3), "\r\n") + test::kGroupEnd + "\r\n" +
                       test::kGroupStart + "\r\n" + test::DataRecords(0x20000000, test::StepBytes(1, 4), "\r\n");
    test::WriteFile(Path("fw.shx"), test::Closed(text));
  }

  Outcome Ok(const std::vector<std::string>& args) {
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, 0) << args.front() << "\n" << r.err;
    return r;
  }

  // Python's values for `file`, by the algorithms' names; empty where Python or crcmod is missing.
  std::map<std::string, std::string> PythonDigests(const std::string& file) {
#ifdef _WIN32
    (void)file;
    return {};
#else
    if (::access("/usr/bin/python3", X_OK) != 0) return {};
    const Outcome r = test::RunIn(test::Utf8(dir_), "/usr/bin/python3", {"-c", kPythonDigests, file});
    if (r.code != 0) return {};
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string name, value; lines >> name >> value;) values[name] = value;
    return values;
#endif
  }
};

const std::vector<std::string> kEvery = {"--algorithm", "crc-32,crc-32c,crc-16/ccitt-false,crc-16/xmodem",
                                         "--algorithm", "CRC-16/MODBUS", "--algorithm", "sum-8,sum-16,sum-32,sha256"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every part's values are Python's over the part file the split writes; a range's are Python's
// over the raw binary export writes of it.
TEST_F(SumCliTest, ValuesAreThoseOfPythonsOwnLibraries) {
  if (PythonDigests("fw.shx").empty()) GTEST_SKIP() << "python3 with crcmod is not here";
  Ok({"split", "-q", "fw.shx", "-o", "parts"});
  const Json sum = JsonParser(Ok(With({"sum", "fw.shx", "--json"}, kEvery)).out).Document();
  const Json& parts = sum["parts"];
  ASSERT_EQ(parts.items.size(), 4u);
  for (std::size_t i = 0; i < parts.items.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const std::string part_file = "parts/fw" + std::to_string(i) + ".bin";
    const std::map<std::string, std::string> python = PythonDigests(part_file);
    ASSERT_EQ(python.size(), 9u);
    EXPECT_EQ(parts.items[i]["bytes"].number, static_cast<double>(test::ReadFile(Path(part_file)).size()));
    for (const auto& [name, value] : python) EXPECT_EQ(parts.items[i]["values"][name].text, value) << name;
  }

  Ok({"export", "-q", "fw.shx", "--range", "0800FF00-080102FF", "--fill", "A5", "-o", "range.bin"});
  const std::map<std::string, std::string> python = PythonDigests("range.bin");
  const Json range = JsonParser(Ok(With({"sum", "fw.shx", "--range", "0800FF00-080102FF", "--fill", "A5", "--json"}, kEvery)).out).Document();
  const Json& values = range["range"]["values"];
  for (const auto& [name, value] : python) EXPECT_EQ(values[name].text, value) << name;
  EXPECT_EQ(range["range"]["image_bytes"].number, 333 + 40);
}

// A manifest of the flash file says OK for every part after a split and assemble; after a
// one-byte edit it names the one part that changed, and sum --check exits 1.
TEST_F(SumCliTest, AManifestChecksARoundTripAndNamesTheEditedPart) {
  const Outcome manifest = Ok({"sum", "fw.shx"});
  test::WriteFile(Path("fw.sums"), manifest.out);
  EXPECT_EQ(manifest.out.substr(0, 15), "==> fw.shx <==\n");
  Ok({"split", "-q", "fw.shx", "-o", "parts"});
  Ok({"assemble", "-q", "parts/fw.lst", "-o", "fw.shx"});
  Outcome r = Ok({"sum", "--check", "fw.sums"});
  EXPECT_EQ(r.out, "fw.shx: header: OK\nfw.shx: part 1: OK\nfw.shx: part 2: OK\nfw.shx: part 3: OK\n");

  Ok({"patch", "-q", "fw.shx", "--at", "08010005", "--bytes", "EE", "--in-place"});
  r = Run({"sum", "--check", "fw.sums"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "fw.shx: header: OK\nfw.shx: part 1: OK\nfw.shx: part 2: FAILED, its CRC-32/ISO-HDLC and SHA-256 differ\n"
                   "fw.shx: part 3: OK\n");
  EXPECT_EQ(r.err, "vexmora-cli: fw.sums: WARNING: 1 of 4 parts did NOT match\n");
  r = Run({"sum", "-q", "--check", "fw.sums"});
  EXPECT_EQ(r.out, "fw.shx: part 2: FAILED, its CRC-32/ISO-HDLC and SHA-256 differ\n");
  r = Run({"sum", "--check", "fw.sums", "--json"});
  EXPECT_EQ(r.code, 1);
  const Json checked = JsonParser(r.out).Document();
  EXPECT_FALSE(checked["ok"].boolean);
  EXPECT_EQ(checked["error"]["kind"].text, "not_verified");
  const Json& rows = checked["files"].items.at(0)["rows"];
  ASSERT_EQ(rows.items.size(), 4u);
  EXPECT_TRUE(rows.items[1]["ok"].boolean);
  EXPECT_FALSE(rows.items[2]["ok"].boolean);
  EXPECT_EQ(rows.items[2]["differs"].items.size(), 2u);

  // A part whose records leave a gap comes back from the assemble with its bytes moved up.
  test::WriteFile(Path("gap.shx"), test::Closed(test::DataRecords(0x100, test::StepBytes(64, 5), "\r\n") +
                                                test::DataRecords(0x180, test::StepBytes(64, 6), "\r\n")));
  test::WriteFile(Path("gap.sums"), Ok({"sum", "gap.shx"}).out);
  Ok({"split", "-q", "gap.shx", "-o", "gap"});
  Ok({"assemble", "-q", "gap/gap.lst", "-o", "gap.shx"});
  EXPECT_EQ(Run({"sum", "--check", "gap.sums"}).out, "gap.shx: header: OK\ngap.shx: part 1: FAILED, its load addresses differ\n");

  // A range's manifest, and a part the file no longer has.
  test::WriteFile(Path("range.sums"), Ok({"sum", "fw.shx", "--range", "08010000-0801000F", "--algorithm", "sum-8"}).out);
  EXPECT_EQ(Ok({"sum", "--check", "range.sums"}).out, "fw.shx: 08010000-0801000F: OK\n");
  test::WriteFile(Path("extra.sums"), manifest.out + "4       -         -         0      00000000         " +
                                          std::string(64, '0') + "\n");
  r = Run({"sum", "--check", "extra.sums"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("fw.shx: part 4: FAILED, not in the file\n"), std::string::npos) << r.out;
}

// Every file is summed though one before it cannot be read; the exit status says one failed.
TEST_F(SumCliTest, ManyFilesEachInItsSection) {
  test::WriteFile(Path("b c.shx"), test::ReadFile(Path("fw.shx")));
  const Outcome r = Run({"sum", "--algorithm", "sum-8", "fw.shx", "none.shx", "b c.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vexmora-cli: none.shx: File not found\n");
  const std::string section = "part    first     last      bytes  SUM-8\n";
  EXPECT_EQ(r.out.find("==> fw.shx <==\n" + section), 0u) << r.out;
  EXPECT_NE(r.out.find("\n\n==> b c.shx <==\n" + section), std::string::npos) << r.out;
  // The file that could not be read has a heading alone: no sums to hold it to.
  test::WriteFile(Path("both.sums"), r.out);
  const Outcome check = Run({"sum", "-q", "--check", "both.sums"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.out, "none.shx: FAILED, the manifest holds no sums for it\n");
}

TEST_F(SumCliTest, RefusalsSayWhatIsWrong) {
  const std::string usage = " (see 'vexmora-cli sum --help')\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  test::WriteFile(Path("bad.sums"), "==> fw.shx <==\npart first last bytes CRC-99\n");
  test::WriteFile(Path("short.sums"), "==> fw.shx <==\npart first last bytes SUM-8\nheader - - 8172\n");
  const Case cases[] = {
      {{"sum"}, 2, "vexmora-cli: sum: missing FLASHFILE" + usage},
      {{"sum", "fw.shx", "--algorithm", "crc-99"}, 2,
       "vexmora-cli: sum: no algorithm is called 'crc-99'; there are CRC-32/ISO-HDLC, CRC-32/ISCSI, CRC-16/IBM-3740, "
       "CRC-16/XMODEM, CRC-16/MODBUS, SUM-8, SUM-16, SUM-32, SHA-256" + usage},
      {{"sum", "fw.shx", "--fill", "00"}, 2,
       "vexmora-cli: sum: '--fill' is for --range: a part's bytes have no gaps to fill" + usage},
      {{"sum", "fw.shx", "--range", "20-10"}, 2,
       "vexmora-cli: sum: option '--range' needs FIRST-LAST, two hex addresses in order, not '20-10'" + usage},
      {{"sum", "--check", "bad.sums", "fw.shx"}, 2,
       "vexmora-cli: sum: '--check' sums the files MANIFEST names, not 'fw.shx'" + usage},
      {{"sum", "--check", "bad.sums", "--algorithm", "sum-8"}, 2,
       "vexmora-cli: sum: '--algorithm' and '--check' do not go together: the manifest says what to sum" + usage},
      {{"sum", "--check", "bad.sums"}, 1, "vexmora-cli: bad.sums: line 2: no algorithm is called 'CRC-99'\n"},
      {{"sum", "--check", "short.sums"}, 1, "vexmora-cli: short.sums: line 3: a row of 4 words, not 5\n"},
      {{"sum", "--check", "none.sums"}, 1, "vexmora-cli: none.sums: File not found\n"},
  };
  for (const Case& c : cases) ExpectFailure(c.args, c.code, c.err);
}

}  // namespace
}  // namespace vexmora
