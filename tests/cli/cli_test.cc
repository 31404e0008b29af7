// Runs the built vexmora-cli as a user would and checks what it prints and how it exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_util.h"
#if defined(_WIN32)
#include "conversion/io/win32/windows_api.h"
#endif
#include "conversion/format/list_file.h"
#include "conversion/format/records.h"

namespace vexmora {
namespace {

using test::ByteSum;
using test::RunIn;

// An S0 record: count 06, address 0000, the three bytes 48 44 52, checksum 1B. 06+48+44+52 is E4,
// and its complement is 1B. The CR LF is part of the constant, so pushing it as a line into
// WriteFlash, which adds its own line end, leaves an empty line after it.
constexpr const char* kGroupStart = "S00600004844521B\r\n";

class CliTest : public test::CliFolderTest {
 protected:
  // The worked example's two parts behind a full header: fw.lst, fw0.bin, fw1.bin, fw2.bin.
  void WriteParts() {
    // The header is part 0: it has a file but no entry in the list, which starts at File 1. The
    // listings count it as 8172 bytes.
    test::WriteFile(Path("fw0.bin"), test::Header());
    test::WriteFile(Path("fw1.bin"), test::Bytes({1, 2, 3}));
    std::string second;
    // The bound is inclusive: 0 to 0x40 makes 65 bytes, one more than a 64-byte data record holds,
    // so part 2 needs a second record. The values take in 00, 0A, 0D and 1A, which a file read or
    // written in text mode would change.
    for (int b = 0; b <= 0x40; ++b) second += static_cast<char>(b);
    test::WriteFile(Path("fw2.bin"), second);
    // The second address is short and in lower case on purpose. It has to come out of the assemble
    // as the eight digits 000001A0.
    WriteListFile(Path("fw.lst"), {"File: 1", "Addr: 00100000", "File: 2", "Addr: 1a0"});
  }

  // The flash file those parts assemble to, as its text lines (without line ends).
  std::vector<std::string> FlashLines() const {
    // The same 65 bytes WriteParts puts in fw2.bin. The two loops have to stay alike, or the
    // assembled file no longer matches these lines.
    std::string second;
    for (int b = 0; b <= 0x40; ++b) second += static_cast<char>(b);
    return {"S00600004844521B",
            "S30800100000010203E1",
            "S70500000000FA",
            "S00600004844521B",
            test::DataRecord(0x1A0, second.substr(0, 64)),
            "S306000001E040D8"};
  }

  // Header, `lines` with CR LF, and the checksum record for `sum_offset` more than their sum.
  std::string WriteFlash(const std::vector<std::string>& lines, int sum_offset = 0) {
    // The sum runs over the header as well as the lines with their CR LF, so the body has to be
    // complete before the checksum record is formed from it.
    std::string body = test::Header();
    for (const auto& line : lines) body += line + "\r\n";
    test::WriteFile(Path("fw.shx"), body + FormChecksumRecord(ByteSum(body) + sum_offset));
    // Returns the true sum of the body even when sum_offset made the written record differ, so a
    // caller can tell the expected value from the found one.
    return test::Hex4(ByteSum(body));
  }
};

TEST_F(CliTest, VersionAndHelp) {
  Outcome r = Run({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Vexmora 0.0.2\n");
  EXPECT_EQ(r.err, "");

  r = Run({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("usage: vexmora-cli", 0), 0u) << r.out;
  for (const char* command : {"split", "assemble", "info", "verify", "diff", "patch", "export", "import"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos);
    const Outcome help = Run({command, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: vexmora-cli ") + command + " ", 0), 0u)
        << help.out;
    EXPECT_EQ(help.err, "");
  }
}

// The top-level help lists, for every command it lists, what each exit status means for that
// command; each status a command exits with is listed for it with the meaning it had.
TEST_F(CliTest, EachCommandsExitStatusesAreItsOwn) {
  const std::string overview = Run({"--help"}).out;
  std::vector<std::string> listed;  // as the completions read them
  std::istringstream lines(overview);
  for (std::string line; std::getline(lines, line) && line != "exit status:";) {
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && std::islower(static_cast<unsigned char>(line[2]))) {
      listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  ASSERT_FALSE(lines.eof()) << "no exit status section in:\n" << overview;
  std::map<std::string, std::map<int, std::string>> meaning;  // command, status: its meaning
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    std::istringstream words(line);
    std::string name, statuses;
    words >> name >> std::ws;
    std::getline(words, statuses);
    rows.push_back(name);
    for (std::size_t at = 0; at < statuses.size();) {
      const std::size_t end = std::min(statuses.find("; ", at), statuses.size());
      const std::string entry = statuses.substr(at, end - at);
      meaning[name][std::stoi(entry)] = entry;
      at = end + 2;
    }
  }
  EXPECT_EQ(rows, listed);

  WriteFlash(FlashLines());
  WriteParts();
  std::vector<std::string> changed = FlashLines();
  changed[1] = test::DataRecord(0x00100000, std::string("\x01\x02\x04", 3));
  std::string body = test::Header();
  for (const auto& line : changed) body += line + "\r\n";
  test::WriteFile(Path("changed.shx"), body + FormChecksumRecord(ByteSum(body)));
  test::WriteFile(Path("open.shx"), body);  // no closing checksum record: a warning, a problem
  const struct {
    std::vector<std::string> args;
    int code;
    std::string meaning;  // part of what the help says that status means
  } cases[] = {
      {{"split", "fw.shx", "-o", "parts"}, 0, "0 written"},
      {{"split", "--strict", "open.shx"}, 1, "stopped by --strict"},
      {{"split", "none.shx"}, 1, "failed"},
      {{"split", "--frob", "fw.shx"}, 2, "2 a usage error"},
      {{"assemble", "fw.lst", "-o", "new.shx"}, 0, "0 written"},
      {{"assemble", "none.lst"}, 1, "failed"},
      {{"assemble", "fw.lst", "fw.lst"}, 2, "2 a usage error"},
      {{"info", "fw.shx"}, 0, "0 read"},
      {{"info", "none.shx"}, 1, "a file that cannot be read"},
      {{"info", "-o", "x", "fw.shx"}, 2, "2 a usage error"},
      {{"verify", "fw.shx"}, 0, "0 all holds"},
      {{"verify", "open.shx"}, 1, "a problem found"},
      {{"verify", "none.shx"}, 1, "a file that cannot be read"},
      {{"verify", "--strict", "fw.shx"}, 2, "2 a usage error"},
      // Of many files, any that fails fails the run.
      {{"info", "fw.shx", "none.shx", "fw.shx"}, 1, "a file that cannot be read"},
      {{"verify", "fw.shx", "open.shx", "fw.shx"}, 1, "a problem found"},
      {{"verify", "fw.shx", "none.shx"}, 1, "a file that cannot be read"},
      {{"info", "fw.shx", "fw.shx"}, 0, "0 read"},
      {{"diff", "fw.shx", "fw.shx"}, 0, "0 the same"},
      {{"diff", "fw.shx", "changed.shx"}, 1, "1 they differ"},
      {{"diff", "fw.shx", "none.shx"}, 2, "a file that cannot be read"},
      {{"diff", "fw.shx"}, 2, "2 a usage error"},
      {{"patch", "fw.shx", "--at", "100000", "--bytes", "07", "-o", "patched.shx"}, 0, "0 done"},
      {{"patch", "fw.shx", "--at", "0", "--bytes", "00", "-o", "refused.shx"}, 1, "refused"},
      {{"patch", "none.shx", "--at", "0", "--bytes", "00", "-o", "failed.shx"}, 1, "failed"},
      {{"patch", "fw.shx", "-o", "x.shx"}, 2, "2 a usage error"},
      {{"export", "fw.shx", "-o", "fw.hex"}, 0, "0 written"},
      {{"export", "--strict", "open.shx", "-o", "open.hex"}, 1, "stopped by --strict"},
      {{"export", "none.shx", "-o", "none.hex"}, 1, "failed"},
      {{"export", "fw.shx", "-o", "fw.image"}, 2, "2 a usage error"},
      {{"import", "fw.hex", "--like", "fw.shx", "-o", "back.shx"}, 0, "0 written"},
      {{"import", "none.hex", "--like", "fw.shx", "-o", "none.shx"}, 1, "failed"},
      {{"import", "fw.hex", "-o", "back.shx"}, 2, "2 a usage error"},
      {{"sum", "fw.shx"}, 0, "0 summed"},
      {{"sum", "none.shx"}, 1, "a file that cannot be read"},
      {{"sum", "fw.shx", "--fill", "00"}, 2, "2 a usage error"},
      {{"help", "split"}, 0, "0"},
  };
  std::map<std::string, std::set<int>> tried;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    tried[c.args[0]].insert(r.code);
    ASSERT_TRUE(meaning[c.args[0]].count(r.code)) << "the help gives " << c.args[0] << " no " << r.code;
    EXPECT_NE(meaning[c.args[0]][r.code].find(c.meaning), std::string::npos) << meaning[c.args[0]][r.code];
  }
  // Every command's listed statuses were each seen here, so a new one needs its cases.
  for (const std::string& name : listed) {
    std::set<int> statuses;
    for (const auto& [code, text] : meaning[name]) statuses.insert(code);
    EXPECT_EQ(tried[name], statuses) << name;
  }
}

// The completions offer the options each command's help lists: every one of them, with
// a value where the help names one, is an option the command takes, and the top-level help
// names it too.
TEST_F(CliTest, EveryOptionTheHelpListsIsTaken) {
  const std::string overview = Run({"--help"}).out;
  for (const char* command : {"split", "assemble", "info", "verify", "diff", "patch", "export", "import"}) {
    SCOPED_TRACE(command);
    const std::string help = Run({command, "--help"}).out;
    // The command's lines in the overview, up to the next command's.
    const std::size_t at = overview.find(std::string("\n  ") + command + " ");
    ASSERT_NE(at, std::string::npos);
    std::size_t next = at + 1;
    while ((next = overview.find("\n  ", next)) != std::string::npos && !std::islower(static_cast<unsigned char>(overview[next + 3]))) ++next;
    const std::string synopsis = overview.substr(at, next - at);
    std::istringstream lines(help.substr(help.find("\noptions:\n")));
    std::size_t listed = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  -", 0) != 0) continue;
      std::istringstream words(line);
      std::vector<std::string> names;
      std::string word;
      while (words >> word && word[0] == '-') {
        names.push_back(word.back() == ',' ? word.substr(0, word.size() - 1) : word);
      }
      // "-o, --output DIR": the first word after the names is the value's, in capitals
      // (FIRST-LAST too).
      const bool takes_value =
          word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ-") == std::string::npos;
      // By either of its names: the command's own in its synopsis, the shared ones below.
      const bool shared = names.back() == "--quiet" || names.back() == "--help";
      const std::string& where = shared ? overview.substr(overview.find("\noptions:\n")) : synopsis;
      EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        for (const char* before : {" ", "[", "(", "|"}) {
          if (where.find(before + name) != std::string::npos) return true;
        }
        return false;
      })) << line << "\nnot in:" << where;
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {command, name};
        if (takes_value) args.push_back("1");
        args.push_back("--help");
        const Outcome r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, help);
      }
      ++listed;
    }
    EXPECT_GE(listed, 2u);  // --quiet and --help at least
  }
}

TEST_F(CliTest, UsageErrorsExit2WithOneLine) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "missing command (see 'vexmora-cli --help')"},
      {{"frobnicate", "fw.shx"}, "unknown command 'frobnicate' (see 'vexmora-cli --help')"},
      {{"--frob"}, "unknown option '--frob' (see 'vexmora-cli --help')"},
      {{"split"}, "split: missing FLASHFILE (see 'vexmora-cli split --help')"},
      {{"assemble", "a.lst", "b.lst"},
       "assemble: unexpected argument 'b.lst' (see 'vexmora-cli assemble --help')"},
      {{"info", "-o", "x", "fw.shx"}, "info: unknown option '-o' (see 'vexmora-cli info --help')"},
      {{"verify", "--strict", "fw.shx"},
       "verify: unknown option '--strict' (see 'vexmora-cli verify --help')"},
      {{"split", "a.shx", "b.shx"}, "split: unexpected argument 'b.shx' (see 'vexmora-cli split --help')"},
      // With --json on the line the failure is a JSON document too, wherever the parse stopped.
      {{"info", "--json", "--frob", "fw.shx"}, "info: unknown option '--frob' (see 'vexmora-cli info --help')"},
      {{"verify", "fw.shx", "--frob", "--json"}, "verify: unknown option '--frob' (see 'vexmora-cli verify --help')"},
      {{"split", "--json", "fw.shx", "-o"}, "split: option '-o' needs an argument (see 'vexmora-cli split --help')"},
      {{"assemble", "--json", "fw.lst", "-o", "-"},
       "assemble: '--json' and '-o -' would both write to standard output (see 'vexmora-cli assemble --help')"},
      {{"--json"}, "unknown option '--json' (see 'vexmora-cli --help')"},
      {{"split", "fw.shx", "-o"},
       "split: option '-o' needs an argument (see 'vexmora-cli split --help')"},
      {{"split", "-o", "a", "--output", "b", "fw.shx"},
       "split: option '--output' given twice (see 'vexmora-cli split --help')"},
      {{"splt", "fw.shx"}, "unknown command 'splt'; did you mean 'split'?"},
      {{"verfy", "fw.shx"}, "unknown command 'verfy'; did you mean 'verify'?"},
      {{"info", "--jsn", "fw.shx"}, "info: unknown option '--jsn'; did you mean '--json'?"},
      {{"split", "--output2=x", "fw.shx"},
       "split: unknown option '--output2=x'; did you mean '--output'?"},
      {{"info", "-qx", "fw.shx"}, "info: unknown option '-x' (see 'vexmora-cli info --help')"},
      {{"help", "splt"}, "unknown command 'splt'; did you mean 'split'?"},
      // The beginning of one command, or one in another letter case, is taken for it.
      {{"sp", "fw.shx"}, "unknown command 'sp'; did you mean 'split'?"},
      {{"a", "fw.lst"}, "unknown command 'a'; did you mean 'assemble'?"},
      {{"SPLIT", "fw.shx"}, "unknown command 'SPLIT'; did you mean 'split'?"},
      {{"Verfy", "fw.shx"}, "unknown command 'Verfy'; did you mean 'verify'?"},
      {{"info", "--JSON", "fw.shx"}, "info: unknown option '--JSON'; did you mean '--json'?"},
      // A slip is one or two letters of a word more than twice as long.
      {{"difx", "a", "b"}, "unknown command 'difx'; did you mean 'diff'?"},
      {{"dixx", "a", "b"}, "unknown command 'dixx' (see 'vexmora-cli --help')"},
      {{"verixx", "fw.shx"}, "unknown command 'verixx'; did you mean 'verify'?"},
      {{"help", "split", "fw.shx"}, "split: unexpected argument 'fw.shx' (see 'vexmora-cli split --help')"},
  };
  for (const auto& c : cases) ExpectFailure(c.args, 2, "vexmora-cli: " + c.message + "\n");
  EXPECT_FALSE(test::Exists(Path("Extracted Bin")));
}

// The forms command-line users reach for: attached and bundled short options, = for
// long ones, help as a command, --version anywhere.
TEST_F(CliTest, OptionForms) {
  // The long forms give the expected text for the other spellings, so a change in the help's
  // wording needs no change here.
  const Outcome help = Run({"--help"});
  const Outcome split_help = Run({"split", "--help"});
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"help"}, help.out},
      {{"help", "split"}, split_help.out},
      {{"-h", "split"}, split_help.out},
      {{"split", "-qh"}, split_help.out},
      {{"split", "--version"}, "Vexmora 0.0.2\n"},
      {{"info", "fw.shx", "--version"}, "Vexmora 0.0.2\n"},
  };
  // These rows run before fw.shx exists. "info fw.shx --version" therefore has to answer the
  // version without trying to open the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // The help command is not among the six names the help tests loop over, so its line in the list
  // is checked here.
  EXPECT_NE(help.out.find("  help [COMMAND]"), std::string::npos);

  // Written after the help and version rows, which must work without it. The splits below all read
  // this file.
  WriteFlash(FlashLines());
  // Five ways to say the same thing: output folder "a". In "-qoa" the letters after the o are its
  // value, while in "-qo a" the o ends the bundle and takes the next argument.
  const std::vector<std::vector<std::string>> splits = {
      {"split", "fw.shx", "-oa"},          {"split", "-qoa", "fw.shx"},
      {"-q", "split", "-o", "a", "fw.shx"}, {"split", "--output=a", "-q", "fw.shx"},
      {"split", "-qo", "a", "fw.shx"},
  };
  for (const auto& args : splits) {
    SCOPED_TRACE(testing::PrintToString(args));
    // The folder left by the spelling before would satisfy the check below, so each run has to
    // make its own. On the first round there is nothing to remove, which remove_all doesn't treat
    // as an error.
    std::filesystem::remove_all(test::FsPath(Path("a")));
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, 0);
    // Standard output is not compared, because the first spelling has no -q and prints its
    // listing.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::Exists(Path("a/fw2.bin")));
    // If the value of -o had been lost, the split would still succeed but write to the default
    // folder.
    EXPECT_FALSE(test::Exists(Path("Extracted Bin")));
  }
  // A value is taken as it stands, even one that looks like options.
  const Outcome odd = Run({"split", "-o", "-qx", "fw.shx"});
  EXPECT_EQ(odd.code, 0) << odd.err;
  // "-qx" must become the folder's name. Read as options it would be -q and an unknown -x, with
  // exit code 2.
  EXPECT_TRUE(test::Exists(Path("-qx/fw2.bin")));
}

TEST_F(CliTest, AssembleThenSplitAndBack) {
  WriteParts();
  Outcome r = Run({"assemble", "fw.lst"});
  EXPECT_EQ(r.code, 0);
  // Without -o the output takes the list's name with the ending .shx, and that name is what gets
  // printed.
  EXPECT_EQ(r.out, "fw.shx\n");
  EXPECT_EQ(r.err, "");  // stderr is no terminal: no progress bar
  const std::string flash = test::ReadFile(Path("fw.shx"));
  // Put together here and not with WriteFlash, because that would write over the assembled fw.shx,
  // which the split below has to read.
  std::string expected = test::Header();
  for (const auto& line : FlashLines()) expected += line + "\r\n";
  EXPECT_EQ(flash, expected + FormChecksumRecord(ByteSum(expected)));

  r = Run({"split", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  // Fields are separated by tabs: path, then "header" or the address in eight digits, then the
  // size in bytes, ungrouped. Part 2's 65 bytes come from two records of 64 and 1. The list comes
  // last and has no size.
  EXPECT_EQ(r.out, test::Native("Extracted Bin/fw0.bin\theader\t8172\n"
                                 "Extracted Bin/fw1.bin\t00100000\t3\n"
                                 "Extracted Bin/fw2.bin\t000001A0\t65\n"
                                 "Extracted Bin/fw.lst\tlist\n"));
  EXPECT_EQ(r.err, "");
  // Compared with the original input, so bytes such as 00, 0A and 1A have to survive the way
  // through hex and back.
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw2.bin")), test::ReadFile(Path("fw2.bin")));

  // -o puts the outputs elsewhere under the same names, and nothing beside the input.
  r = Run({"split", "fw.shx", "-o", "parts"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, test::Native("parts/fw0.bin\theader\t8172\nparts/fw1.bin\t00100000\t3\n"
                                 "parts/fw2.bin\t000001A0\t65\nparts/fw.lst\tlist\n"));
  // Assembles from the folder the split wrote, with the global option before the command and the
  // long option with "=". The result must equal the first flash file byte for byte, although the
  // list it came from was written by the program and not by WriteParts.
  r = Run({"--quiet", "assemble", "--output=again.shx", "parts/fw.lst"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::ReadFile(Path("again.shx")), flash);
  // With --output the default place, beside the list, has to stay empty.
  EXPECT_FALSE(test::Exists(Path("parts/fw.shx")));

  // The default folder already holds the files of the first split, so this also shows that a
  // second split over them succeeds.
  r = Run({"split", "-q", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

// assemble and patch --from read a list by one rule: a part's file is the list's base and
// the number as written, leading zeros and all, and the number is the part it stands for.
TEST_F(CliTest, AssembleAndPatchReadAListByOneRule) {
  WriteParts();
  ASSERT_EQ(Run({"-q", "assemble", "fw.lst"}).code, 0);
  test::WriteFile(Path("z0.bin"), test::Header());
  test::WriteFile(Path("z01.bin"), test::Bytes({9, 2, 3}));
  test::WriteFile(Path("z0000000002.bin"), test::ReadFile(Path("fw2.bin")));
  WriteListFile(Path("z.lst"), {"File: 01", "Addr: 00100000", "File: 0000000002", "Addr: 1a0"});
  Outcome r = Run({"-q", "assemble", "z.lst", "-o", "assembled.shx"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Run({"-q", "patch", "fw.shx", "--from", "z.lst", "-o", "patched.shx"});
  ASSERT_EQ(r.code, 0) << r.err;
  // fw.shx is in the assemble's own layout, so the two are the same bytes.
  EXPECT_TRUE(test::ReadFile(Path("patched.shx")) == test::ReadFile(Path("assembled.shx")));
}

TEST_F(CliTest, FailuresExit1WithPathAndMessage) {
  test::WriteFile(Path("notalist.lst"), "File: 1\r\n");
  test::WriteFile(Path("short.shx"), "S0");
  std::filesystem::create_directory(dir_ / "parts");
  test::WriteFile(Path("badhex.shx"), test::Header() + kGroupStart + "S306000000000G00\r\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"assemble", "notalist.lst"},
       "vexmora-cli: notalist.lst: Wrong file! (its first line does not name Vexmora: is it a list a "
       "split wrote?)\n"},
      {{"info", "nope/fw.shx"}, "vexmora-cli: nope/fw.shx: Invalid filename (there is no folder 'nope')\n"},
      {{"info", "parts"}, "vexmora-cli: parts: File access denied ('parts' is a folder)\n"},
      {{"assemble", "missing.lst"}, "vexmora-cli: missing.lst: File not found\n"},
      {{"split", "short.shx"},
       "vexmora-cli: short.shx: Read beyond end of file (shorter than a flash file's 8,172-byte "
       "header)\n"},
      // Where the bad pair stands, as verify says it.
      {{"split", "badhex.shx"},
       "vexmora-cli: badhex.shx: 2: not a hex digit at column 14, expected 0-9, A-F or a-f, found 'G'\n"},
      {{"info", "missing.shx"}, "vexmora-cli: missing.shx: File not found\n"},
      {{"verify", "short.shx"},
       "vexmora-cli: short.shx: Read beyond end of file (shorter than a flash file's 8,172-byte "
       "header)\n"},
      // A file where the output folder was to be.
      {{"split", "badhex.shx", "-o", "short.shx/parts"}, "vexmora-cli: short.shx: Invalid filename ('short.shx' is a file)\n"},
      {{"split", "badhex.shx", "-o", "badhex.shx"}, "vexmora-cli: badhex.shx: Invalid filename ('badhex.shx' is a file)\n"},
      // With --json the same failure is a JSON document too, on stdout: by every command.
      {{"assemble", "--json", "notalist.lst"},
       "vexmora-cli: notalist.lst: Wrong file! (its first line does not name Vexmora: is it a list a "
       "split wrote?)\n"},
      {{"assemble", "missing.lst", "--json"}, "vexmora-cli: missing.lst: File not found\n"},
      {{"info", "--json", "parts"}, "vexmora-cli: parts: File access denied ('parts' is a folder)\n"},
      {{"verify", "--json", "short.shx"},
       "vexmora-cli: short.shx: Read beyond end of file (shorter than a flash file's 8,172-byte "
       "header)\n"},
      {{"split", "--json", "badhex.shx"},
       "vexmora-cli: badhex.shx: 2: not a hex digit at column 14, expected 0-9, A-F or a-f, found 'G'\n"},
      {{"export", "--json", "missing.shx", "-o", "x.hex"}, "vexmora-cli: missing.shx: File not found\n"},
      {{"import", "--json", "x.hex", "--like", "missing.shx", "-o", "x.shx"}, "vexmora-cli: missing.shx: File not found\n"},
      {{"patch", "--json", "missing.shx", "--at", "0", "--bytes", "00", "-o", "x.shx"},
       "vexmora-cli: missing.shx: File not found\n"},
  };
  for (const auto& c : cases) ExpectFailure(c.args, 1, c.err);
  EXPECT_FALSE(test::Exists(Path("notalist.shx")));
  EXPECT_FALSE(test::Exists(Path("x.shx")));
  // A value that reads "--json" asks for no JSON.
  const Outcome value = Run({"split", "-o", "--json"});
  EXPECT_EQ(value.code, 2);
  EXPECT_EQ(value.out, "");
  EXPECT_EQ(value.err, "vexmora-cli: split: missing FLASHFILE (see 'vexmora-cli split --help')\n");
}

// -o - (and on POSIX /dev/stdout, which on a pipe names no file) puts the output on standard
// output byte for byte, and nothing else there: assemble prints no path, patch its summary on
// stderr, and patch's JSON, which would share standard output, is refused.
TEST_F(CliTest, StandardOutputAsTheOutput) {
  WriteParts();
  ASSERT_EQ(Run({"assemble", "fw.lst"}).code, 0);
  const std::string flash = test::ReadFile(Path("fw.shx"));
  const std::vector<std::string> patch = {"patch", "fw.shx", "--at", "100001", "--bytes", "FF"};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Outcome r = Run(with(patch, {"-o", "patched.shx"}));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string summary = r.out;
  const std::string patched = test::ReadFile(Path("patched.shx"));
  ASSERT_NE(patched, flash);

  r = Run({"assemble", "-o", "-", "fw.lst"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out == flash) << r.out.size();
  EXPECT_EQ(r.err, "");
  r = Run(with(patch, {"-o", "-"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out == patched) << r.out.size();
  EXPECT_EQ(r.err, summary);
  r = Run(with(patch, {"-qo-"}));
  EXPECT_TRUE(r.out == patched) << r.out.size();
  EXPECT_EQ(r.err, "");
  r = Run(with(patch, {"--json", "-o", "-"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(test::ExpectErrorDocument(r.out, r.err), "usage");
  EXPECT_EQ(r.err.rfind("vexmora-cli: patch: '--json' and '-o -' would both write to standard output", 0), 0u)
      << r.err;
  EXPECT_TRUE(test::ReadFile(Path("fw.shx")) == flash);

#if !defined(_WIN32)
  // Through a pipe, as `| cmp - expected` reads it, for both names of standard output.
  const std::string cli = VEXMORA_CLI;
  for (const char* name : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    r = RunIn(test::Utf8(dir_), "/bin/sh",
              {"-c", cli + " assemble -o " + name + " fw.lst | cmp - fw.shx && " + cli + " patch fw.shx --at 100001" +
                         " --bytes FF -o " + name + " | cmp - patched.shx"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.err, summary);
    // Standard output a file with text before: written on after it, the file not replaced.
    r = RunIn(test::Utf8(dir_), "/bin/sh",
              {"-c", std::string("{ printf before; ") + cli + " assemble -o " + name + " fw.lst; } >both"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(test::ReadFile(Path("both")) == "before" + flash) << test::ReadFile(Path("both")).size();
  }
#endif
}

// Output that could not be written is no success.
TEST_F(CliTest, StandardOutputThatCannotBeWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no full device like /dev/full to point standard output at";
#endif
  WriteFlash(FlashLines());
  for (const char* args : {" --version", " info fw.shx"}) {
    SCOPED_TRACE(args);
    const Outcome r =
        RunIn(test::Utf8(dir_), "/bin/sh", {"-c", std::string(VEXMORA_CLI) + args + " >/dev/full"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "vexmora-cli: standard output: Disk full\n");
  }
  // An output that fills up once patch --json has printed its ranges: the document it began
  // ends with the failure as its last member, still one JSON document.
  const Outcome r = Run({"patch", "--json", "fw.shx", "--at", "100000", "--bytes", "07", "-o", "/dev/full"});
  EXPECT_EQ(r.code, 1);
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  ASSERT_FALSE(parser.failed()) << r.out;
  EXPECT_EQ(doc["ranges"].items.size(), 1u);
  EXPECT_EQ(test::ExpectErrorMember(doc["error"], r.err), "file");
  EXPECT_EQ(doc["error"]["message"].text, "Disk full");
}

TEST_F(CliTest, InfoText) {
  std::vector<std::string> lines = FlashLines();
  lines[1] = test::DataRecord(0x00100000, test::Bytes({1, 2, 3})) + "\r\n";  // one empty line more
  lines.push_back(test::DataRecord(0x1E2, "x"));                             // a gap in part 2
  // Keeps the sum for the expected text, since it covers the header and can't be read off the
  // lines above.
  const std::string sum = WriteFlash(lines);
  const Outcome r = Run({"info", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // The end column is the address after the last byte, but a run gives its last byte: 65 bytes
  // from 1A0 end with 1E0. The next record starts at 1E2, so 1E1 is missing. Part 2 is then two
  // runs with 65+1 = 66 bytes, and its end is a dash.
  EXPECT_EQ(r.out,
            "header: 8,172 bytes\n"
            "part  first     end       data bytes  records  contiguous\n"
            "1     00100000  00100003           3        1  yes\n"
            "2     000001A0  -                 66        3  no\n"
            "      000001A0-000001E0  65 bytes  from line 6\n"
            "      000001E2-000001E2  1 byte  from line 8\n"
            "other lines: 3 (1 group end record, 1 checksum record, 1 empty line)\n"
            "checksum record: " +
                sum +
                ", matches the 16-bit sum\n"
                "warning: part 2 has a 1-byte gap at line 8 (000001E2, where 000001E1 was next): "
                "assembled, the data from there on moves to 000001E1\n");

  // --max N ranges a part, then a count of the rest; a record with an entry address by it,
  // a group start record of its own by its data.
  WriteFlash({test::Record('0', 0, std::string("BOOT\x01\\", 6)), test::DataRecord(0x10, "a"),
              test::DataRecord(0x20, "b"), test::DataRecord(0x30, "c"), test::Record('7', 0x08011D89, "")});
  // The three one-byte records lie 16 apart, so they make three runs. With --max 1 the first is
  // shown and the other two are counted.
  const Outcome ranges = Run({"info", "--max", "1", "fw.shx"});
  // Compared from part 1's row on. 17 is the length of "checksum record: ", so what follows that
  // label is compared with itself and is in effect left out of the check. The control byte is
  // shown as \x01 and the backslash doubled.
  EXPECT_EQ(ranges.out.substr(ranges.out.find("\n1 ")),
            "\n1     00000010  -                  3        3  no\n"
            "      group start record 'BOOT\\x01\\\\', line 1\n"
            "      00000010-00000010  1 byte  from line 2\n"
            "      ... and 2 more runs\n"
            "other lines: 2 (1 checksum record, 1 S7 record with entry address 08011D89, line 5)\n"
            "checksum record: " + ranges.out.substr(ranges.out.find("checksum record: ") + 17));

  // The offset of 1 makes the closing record one higher than the real sum, the one thing wrong
  // with this file.
  WriteFlash(FlashLines(), 1);
  const Outcome wrong = Run({"info", "fw.shx"});
  EXPECT_EQ(wrong.code, 0);  // info reports; verify judges
  EXPECT_NE(wrong.out.find("does not match the 16-bit sum"), std::string::npos) << wrong.out;
}

// Without --max info lists as many ranges of a part as its help says it does by default, then
// counts the rest; the same as --max with that number.
TEST_F(CliTest, InfoListsAsManyRangesAsItsHelpSaysByDefault) {
  const std::string help = Run({"info", "--help"}).out;
  const std::size_t at = help.find("(default ", help.find("--max N"));
  ASSERT_NE(at, std::string::npos) << help;
  const std::size_t listed = std::stoul(help.substr(at + 9));
  ASSERT_GT(listed, 0u);
  for (const std::size_t runs : {listed, listed + 1}) {
    SCOPED_TRACE(runs);
    std::vector<std::string> lines = {test::kGroupStart};
    // Each record a range of its own: a gap before every one.
    for (std::size_t i = 0; i < runs; ++i) lines.push_back(test::DataRecord(static_cast<std::uint32_t>(0x100 * i), "a"));
    WriteFlash(lines);
    const Outcome r = Run({"info", "fw.shx"});
    EXPECT_EQ(r.code, 0);
    std::size_t shown = 0;
    for (std::size_t from = 0; (from = r.out.find("\n      000", from)) != std::string::npos; ++from) ++shown;
    EXPECT_EQ(shown, listed) << r.out;
    EXPECT_EQ(r.out.find("... and 1 more run\n") != std::string::npos, runs > listed) << r.out;
    EXPECT_EQ(r.out, Run({"info", "--max", std::to_string(listed), "fw.shx"}).out);
  }
}

// JSON is UTF-8: text that is UTF-8 stands as it is, and each byte that is not, from 0x80
// on, is the lone surrogate U+DC00 + its value, which the reader maps back to the byte.
TEST_F(CliTest, JsonTextIsUtf8AndOtherBytesMapBack) {
  // An address field as the file holds it: a UTF-8 character, then two bytes of none.
  WriteFlash({"S305\xC3\xBC\xFF\x80" "000000", test::DataRecord(0x10, "a")});
  const Outcome info = Run({"info", "--json", "fw.shx"});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"first_address\": \"\xC3\xBC\\uDCFF\\uDC800000\""), std::string::npos) << info.out;
  JsonParser parser(info.out);
  const Json doc = parser.Document();
  ASSERT_FALSE(parser.failed()) << info.out;
  EXPECT_EQ(doc["parts"].items[0]["first_address"].text, "\xC3\xBC\xFF\x80" "0000");

  // A path as the system gives it: UTF-8 of one to four bytes a character, and on POSIX any
  // bytes at all: each from 0x80 on alone, an overlong form, a surrogate, one past 10FFFF,
  // one cut short, and DEL, which JSON may escape.
  std::string name = "fw-\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80";
  std::string written = name;
#if !defined(_WIN32)
  name += " \x7F";
  written += " \\u007F";
  for (int b = 0x80; b <= 0xFF; ++b) {
    name += static_cast<char>(b);  // no two of them UTF-8
    written += "\\u" + test::Hex4(0xDC00 + b);
  }
  name += " \xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82";
  written += " \\uDCC0\\uDC80 \\uDCED\\uDCA0\\uDC80 \\uDCF4\\uDC90\\uDC80\\uDC80 \\uDCE2\\uDC82";
#endif
  name += ".shx";
  written += ".shx";
  test::WriteFile(Path(name), test::ReadFile(Path("fw.shx")));
  const Outcome diff = Run({"diff", "--json", "fw.shx", name});
  EXPECT_EQ(diff.code, 0) << diff.err;
  EXPECT_NE(diff.out.find("\"path\": \"" + written + "\""), std::string::npos) << diff.out;
  JsonParser diff_parser(diff.out);
  const Json diff_doc = diff_parser.Document();
  ASSERT_FALSE(diff_parser.failed()) << diff.out;
  EXPECT_EQ(diff_doc["b"]["path"].text, name);
}

TEST_F(CliTest, InfoJsonParsesBack) {
  std::vector<std::string> lines = FlashLines();
  // An address field no list would hold, to see it escaped: a quote, a backslash, a control byte.
  lines.push_back(kGroupStart);
  // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
  // the zeros would become part of \x01. The address field is the next eight characters after
  // S305, here the three odd ones and five zeros.
  lines.push_back(
      "S305\"\\\x01"
      "0000000000");
  // A group with no data at the end: it still has to appear as part 4, with null addresses and 0
  // bytes. This constant's second line end makes the second empty line.
  lines.push_back(kGroupStart);
  const std::string sum = WriteFlash(lines, 0);

  const Outcome r = Run({"info", "--json", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  // Has to hold before the fields are looked at. After a failed parse the checks below would fail
  // one by one without showing the reason.
  ASSERT_FALSE(parser.failed()) << r.out;
  EXPECT_EQ(doc["header_size"].number, 8172);
  EXPECT_EQ(doc["other_lines"].number, 4);  // group end, two empty lines, checksum record
  const Json& parts = doc["parts"];
  ASSERT_EQ(parts.items.size(), 4u);
  // Addresses are text or null. Part 2's end is the address after its data: 1A0 + 65 bytes = 1E1.
  // Part 3's record has five digits after the address. Less two for the checksum that leaves
  // three, which round up to 2 bytes, whatever its count field says.
  const struct {
    double number;
    Json::Type first_type;
    std::string first;
    Json::Type end_type;
    std::string end;
    double bytes, records;
    bool contiguous;
  } expected[] = {
      {1, Json::Type::kString, "00100000", Json::Type::kString, "00100003", 3, 1, true},
      {2, Json::Type::kString, "000001A0", Json::Type::kString, "000001E1", 65, 2, true},
      {3, Json::Type::kString,
       "\"\\\x01"
       "00000",
       Json::Type::kNull, "", 2, 1, false},
      {4, Json::Type::kNull, "", Json::Type::kNull, "", 0, 0, true},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const Json& part = parts.items[i];
    EXPECT_EQ(part["number"].number, expected[i].number);
    EXPECT_EQ(part["first_address"].type, expected[i].first_type);
    EXPECT_EQ(part["first_address"].text, expected[i].first);
    EXPECT_EQ(part["end_address"].type, expected[i].end_type);
    EXPECT_EQ(part["end_address"].text, expected[i].end);
    EXPECT_EQ(part["data_bytes"].number, expected[i].bytes);
    EXPECT_EQ(part["data_records"].number, expected[i].records);
    EXPECT_EQ(part["contiguous"].type, Json::Type::kBool);
    EXPECT_EQ(part["contiguous"].boolean, expected[i].contiguous);
    // A part has a first_break exactly when it isn't contiguous, so a reader can rely on either
    // field.
    EXPECT_EQ(part["first_break"].type,
              expected[i].contiguous ? Json::Type::kNull : Json::Type::kObject);
  }
  // Part 2's two records follow each other: one run, both ends inclusive.
  const Json& runs = parts.items[1]["runs"];
  ASSERT_EQ(runs.items.size(), 1u);
  EXPECT_EQ(runs.items[0]["kind"].text, "S3");
  EXPECT_EQ(runs.items[0]["first"].text, "000001A0");
  EXPECT_EQ(runs.items[0]["last"].text, "000001E0");
  EXPECT_EQ(runs.items[0]["bytes"].number, 65);
  EXPECT_EQ(runs.items[0]["records"].number, 2);
  EXPECT_EQ(runs.items[0]["line"].number, 5);
  EXPECT_EQ(parts.items[2]["runs"].items.size(), 0u);  // its address is no number
  EXPECT_EQ(parts.items[0]["start_record"].type, Json::Type::kNull);  // the assemble's own
  const Json& other = doc["other"];
  EXPECT_EQ(other["group_end_records"].number, 1);
  EXPECT_EQ(other["empty_lines"].number, 2);
  EXPECT_EQ(other["checksum_records"].number, 1);
  EXPECT_EQ(other["entry_records"].number, 0);
  const Json& bad = parts.items[2]["first_break"];
  EXPECT_EQ(bad["kind"].text, "bad_address");
  EXPECT_EQ(bad["line"].number, 9);
  EXPECT_EQ(bad["expected"].type, Json::Type::kNull);
  // The characters must come back from the JSON just as they were in the file, which shows that
  // quote, backslash and control byte were escaped correctly.
  EXPECT_EQ(bad["found"].text, expected[2].first);
  for (const char* name : {"s1_records", "s2_records"}) {
    EXPECT_EQ(doc[name]["records"].number, 0);
    EXPECT_EQ(doc[name]["bytes"].number, 0);
  }
  EXPECT_EQ(doc["lines_not_records"]["first_line"].type, Json::Type::kNull);
  EXPECT_EQ(doc["odd_length_records"]["records"].number, 1);  // 17 characters
  EXPECT_EQ(doc["odd_length_records"]["first_line"].number, 9);
  // One warning is for the odd record length and one for the address. The second is checked by its
  // beginning, as the rest quotes the unprintable field.
  ASSERT_EQ(doc["warnings"].items.size(), 2u);
  EXPECT_EQ(doc["warnings"].items[1].text.rfind("part 3: the address '", 0), 0u);
  const Json& closing = doc["checksum_record"];
  EXPECT_TRUE(closing["present"].boolean);
  EXPECT_TRUE(closing["matches"].boolean);
  EXPECT_EQ(closing["sum"].text, sum);
  EXPECT_EQ(closing["recorded_sum"].text, sum);

  // Without a checksum record its sums are null, not made up.
  test::WriteFile(Path("open.shx"), test::Header() + kGroupStart);
  // A lone group start already makes a part, so the one warning to expect is that the checksum
  // record is missing.
  const Json open = JsonParser(Run({"info", "--json", "open.shx"}).out).Document();
  EXPECT_FALSE(open["checksum_record"]["present"].boolean);
  EXPECT_EQ(open["checksum_record"]["matches"].type, Json::Type::kNull);
  EXPECT_EQ(open["checksum_record"]["sum"].type, Json::Type::kNull);
  ASSERT_EQ(open["warnings"].items.size(), 1u);
  EXPECT_EQ(open["warnings"].items[0].text,
            "no closing checksum record: the file may be cut short, and its 16-bit sum cannot be "
            "checked");
  EXPECT_EQ(open["parts"].items.size(), 1u);
}

// One small flash file per finding: the split says it in one warning line each and goes
// on; --strict stops before anything is written; info shows the same warnings.
TEST_F(CliTest, SplitWarnsOfWhatItLeavesOut) {
  const std::string g = "S00600004844521B";
  const std::string d64 = std::string(64, '\x5A');
  const std::string s1 = test::Record('1', 0x0100, std::string(16, 'a'));
  const std::string rec = test::DataRecord(0x1000, d64);
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool closed;  // ends with a checksum record that matches
    std::vector<std::string> warnings;
  } cases[] = {
      {".s19 file",
       {test::Record('0', 0, "fw.s19"), s1, s1, test::Record('1', 0x0120, std::string(13, 'b')),
        "S9030000FC"},
       false,
       {"3 S1 data records (45 bytes) were not extracted: parts hold S3 data only",
        "no closing checksum record: the file may be cut short, and its 16-bit sum cannot be "
        "checked"}},
      {"S2 record",
       {g, test::Record('2', 0x012345, std::string(1200, 'c'))},
       true,
       {"1 S2 data record (1,200 bytes) was not extracted: parts hold S3 data only"}},
      {"gap",
       {g, rec, test::DataRecord(0x1050, "0123456789abcdef")},
       true,
       {"part 1 has a 16-byte gap at line 3 (00001050, where 00001040 was next): assembled, the "
        "data from there on moves to 00001040"}},
      {"overlap in part 2",
       {g, rec, "S70500000000FA", g, test::DataRecord(0x2000, d64.substr(0, 32)),
        test::DataRecord(0x2010, d64)},
       true,
       {"part 2 has a 16-byte overlap at line 6 (00002010, where 00002020 was next): assembled, "
        "the data from there on moves to 00002020"}},
      {"trailing space",
       {g, test::DataRecord(0x1000, "abcd") + " "},
       true,
       {"1 data record has an odd length (line 2): the last byte it gave its part is made of "
        "checksum digits"}},
      {"trailing spaces on two records",
       {g, test::DataRecord(0x1000, "abcd") + " ", test::DataRecord(0x1005, "efgh") + " "},
       true,
       {"2 data records have an odd length (the first is line 2): the last byte each gave its part is made "
        "of checksum digits"}},
      {"byte-order mark",
       {"\xEF\xBB\xBF" + g, rec},
       true,
       {"1 line is not an S-record (line 1): whatever it holds is missing from the parts"}},
      {"leading spaces",
       {g, "  " + rec, test::DataRecord(0x1040, d64), "  " + test::DataRecord(0x1080, d64)},
       true,
       {"2 lines are not S-records (the first is line 2): whatever they hold is missing from the "
        "parts"}},
      {"truncated",
       {g, rec, test::DataRecord(0x1040, d64).substr(0, 20)},
       false,
       {"no closing checksum record: the file may be cut short, and its 16-bit sum cannot be "
        "checked"}},
      {"lower-case s3",
       {g, "s3" + rec.substr(2)},
       true,
       {"1 line is not an S-record (line 2): whatever it holds is missing from the parts"}},
      {"past FFFFFFFF",
       {g, test::DataRecord(0xFFFFFFC0u, d64), test::DataRecord(0, "ab")},
       true,
       {"part 1 runs past FFFFFFFF at line 3: its data from there on goes to 00000000 and up"}},
      {"address not hex",
       {g, rec, rec.substr(0, 6) + "G" + rec.substr(7)},
       true,
       {"part 1: the address '00G01000' of line 3 is not 8 hex digits: where its data belongs is "
        "unknown"}},
      {"groups that overlap",
       {g, rec, "S70500000000FA", g, test::DataRecord(0x1030, d64)},
       true,
       {"part 1 (00001000-0000103F) and part 2 (00001030-0000106F) overlap at 00001030-0000103F: the "
        "later one is what the flash keeps"}},
      {"a group past FFFFFFFF over the next",
       {g, test::DataRecord(0xFFFFFFC0u, d64), test::DataRecord(0, d64), g, test::DataRecord(0x20, d64.substr(0, 32))},
       true,
       {"part 1 runs past FFFFFFFF at line 3: its data from there on goes to 00000000 and up",
        "part 1 (FFFFFFC0-0000003F) and part 2 (00000020-0000003F) overlap at 00000020-0000003F: the later one "
        "is what the flash keeps"}},
      // Part 2 over both runs of part 1, its own records out of order; part 3 touches part 2.
      {"groups that overlap in two ranges",
       {g, rec, test::DataRecord(0x2000, d64), "S70500000000FA", g, test::DataRecord(0x1FF0, d64.substr(0, 32)),
        test::DataRecord(0x1020, d64), test::DataRecord(0x1060, d64), g, test::DataRecord(0x10A0, d64)},
       true,
       {"part 1 has a 4,032-byte gap at line 3 (00002000, where 00001040 was next): assembled, the data "
        "from there on moves to 00001040",
        "part 2 has a 4,080-byte overlap at line 7 (00001020, where 00002010 was next): assembled, the data "
        "from there on moves to 00002010",
        "part 1 (00001000-0000203F) and part 2 (00001020-0000200F) overlap at 00001020-0000103F and in 1 more "
        "range: the later one is what the flash keeps"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDirTest::TearDown();
    std::filesystem::create_directories(dir_);
    std::string body = test::Header();
    for (const auto& line : c.lines) body += line + "\r\n";
    test::WriteFile(Path("fw.shx"), c.closed ? body + FormChecksumRecord(ByteSum(body)) : body);
    std::string warned;
    for (const auto& w : c.warnings) warned += "vexmora-cli: fw.shx: warning: " + w + "\n";

    Outcome r = Run({"split", "--strict", "fw.shx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, warned + "vexmora-cli: fw.shx: stopped by --strict: nothing written\n");
    EXPECT_FALSE(test::Exists(Path("Extracted Bin")));

    r = Run({"split", "fw.shx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(test::Native("Extracted Bin/fw0.bin\theader\t8172\n"), 0), 0u) << r.out;
    EXPECT_EQ(r.err, warned);
    EXPECT_TRUE(test::Exists(Path("Extracted Bin/fw.lst")));

    r = Run({"info", "fw.shx"});
    std::string shown;
    for (const auto& w : c.warnings) shown += "warning: " + w + "\n";
    ASSERT_GE(r.out.size(), shown.size());
    EXPECT_EQ(r.out.substr(r.out.size() - shown.size()), shown);

    r = Run({"info", "--json", "fw.shx"});
    JsonParser parser(r.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << r.out;
    std::vector<std::string> listed;
    for (const Json& w : doc["warnings"].items) listed.push_back(w.text);
    EXPECT_EQ(listed, c.warnings);
  }
  // An ordinary flash file gives no warning, and --strict changes nothing for it.
  WriteParts();
  ASSERT_EQ(Run({"assemble", "fw.lst"}).code, 0);
  const Outcome r = Run({"split", "--strict", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::ReadFile(Path("Extracted Bin/fw2.bin")), test::ReadFile(Path("fw2.bin")));
}

TEST_F(CliTest, AssembleWarnsOfDataPastFFFFFFFF) {
  WriteParts();
  // Replaces the list from WriteParts. From FFFFFFF0 there is room for 16 bytes up to the top, so
  // 65-16 = 49 bytes wrap to 0.
  WriteListFile(Path("fw.lst"), {"File: 1", "Addr: 00100000", "File: 2", "Addr: FFFFFFF0"});
  // A marker in the output's place. If it is still there after the strict run, the file was
  // neither replaced nor emptied.
  test::WriteFile(Path("fw.shx"), "earlier");
  const std::string warning =
      "vexmora-cli: fw.lst: warning: part 2 runs past FFFFFFFF: 49 of its 65 bytes from FFFFFFF0 "
      "wrap to 00000000\n";
  Outcome r = Run({"assemble", "--strict", "fw.lst"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning + "vexmora-cli: fw.lst: stopped by --strict: nothing written\n");
  EXPECT_EQ(test::ReadFile(Path("fw.shx")), "earlier");

  // -q drops the name of the output but not the warning, and without --strict the file is written.
  r = Run({"-q", "assemble", "fw.lst"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning);
  // verify takes it as the file it is, and says where the data runs past the top.
  r = Run({"verify", "fw.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "5: data runs past FFFFFFFF, expected no data past FFFFFFFF, found 64 bytes from "
            "FFFFFFF0\nvexmora-cli: fw.shx: does not verify (1 problem)\n");
}

TEST_F(CliTest, VerifyReportsLineNumbers) {
  WriteFlash(FlashLines());
  Outcome r = Run({"verify", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "OK\n");
  EXPECT_EQ(r.err, "");
  r = Run({"verify", "--quiet", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");

  // Line 2's record checksum E1 made E2, and a checksum record one more than the sum.
  std::vector<std::string> lines = FlashLines();
  lines[1] = "S30800100000010203E2";
  const std::string sum = WriteFlash(lines, 1);
  const std::string written = test::Hex4(std::stoul(sum, nullptr, 16) + 1);
  r = Run({"verify", "fw.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "2: record checksum wrong, expected E1, found E2\n"
            "7: 16-bit sum wrong, expected " +
                sum + ", found " + written +
                "\n"
                "vexmora-cli: fw.shx: does not verify (2 problems)\n");

  // A file without the closing record is no assembled flash file; a-f are digits too.
  test::WriteFile(Path("fw.shx"), test::Header() + kGroupStart + "S309001000000011223G\r\n" +
                                      "S9030000FC\r\n");
  r = Run({"verify", "fw.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "2: not a hex digit at column 20, expected 0-9, A-F or a-f, found 'G'\n"
            "3: no closing checksum record: not an assembled flash file, found S9030000FC\n"
            "vexmora-cli: fw.shx: does not verify (2 problems)\n");
}

TEST_F(CliTest, VerifyListsTwentyProblemsThenCountsTheRest) {
  std::vector<std::string> lines = {"S00600004844521B"};
  // The same record 23 times, each with E2 for E1. The repeated address gives no problem of its
  // own, so the total stays 23.
  for (int i = 0; i < 23; ++i) lines.push_back("S30800100000010203E2");
  WriteFlash(lines);
  const Outcome r = Run({"verify", "fw.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  std::string expected;
  for (int line = 2; line <= 21; ++line) {
    expected += std::to_string(line) + ": record checksum wrong, expected E1, found E2\n";
  }
  expected += "and 3 more problems\nvexmora-cli: fw.shx: does not verify (23 problems)\n";
  EXPECT_EQ(r.err, expected);
}

// Of many files, info and verify give each a section of its own, "==> NAME <==" and then what
// that file alone prints, a blank line between; every file is read even after one that fails,
// and the run fails when any did. With --json one document holds each file's own.
TEST_F(CliTest, ManyFilesOneSectionEach) {
  WriteFlash(FlashLines());
  const std::string flash = test::ReadFile(Path("fw.shx"));
  test::WriteFile(Path("open.shx"), flash.substr(0, flash.rfind("S3", flash.size() - 3)));  // no checksum record
  test::WriteFile(Path("'quoted.shx"), flash);
  struct File {
    std::string name;
    std::string heading;  // a name that could pass for another is quoted, its bytes escaped
  };
  std::vector<File> files = {{"fw.shx", "fw.shx"}, {"open.shx", "open.shx"}, {"missing.shx", "missing.shx"},
                             {"'quoted.shx", "''quoted.shx'"}};
#if !defined(_WIN32)
  test::WriteFile(Path("new\n==> line.shx"), flash);
  files.push_back({"new\n==> line.shx", "'new\\x0A==> line.shx'"});
#endif
  files.push_back({"fw.shx", "fw.shx"});
  for (const char* command : {"info", "verify"}) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(command) + (quiet ? " --quiet" : ""));
      std::vector<std::string> base = {command};
      if (quiet) base.push_back("--quiet");
      std::vector<std::string> args = base;
      std::string out, err;
      int code = 0;
      for (std::size_t i = 0; i < files.size(); ++i) {
        std::vector<std::string> one = base;
        one.push_back(files[i].name);
        const Outcome alone = Run(one);
        // verify --quiet prints nothing on success, headings neither.
        if (!(quiet && std::string_view(command) == "verify")) {
          out += (i == 0 ? "==> " : "\n==> ") + files[i].heading + " <==\n";
        }
        out += alone.out;
        err += alone.err;
        code = std::max(code, alone.code);
        args.push_back(files[i].name);
      }
      EXPECT_EQ(code, 1);  // open.shx does not verify, and missing.shx cannot be read
      const Outcome r = Run(args);
      EXPECT_EQ(r.code, code);
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, err);
    }

    // --json: {"files": [each file's own document, its path first], "failed": N}.
    std::vector<std::string> args = {command, "--json"};
    std::string err;
    double failed = 0;
    std::vector<Json> alone;
    for (const File& file : files) {
      const Outcome one = Run({command, "--json", file.name});
      alone.push_back(JsonParser(one.out).Document());
      err += one.err;
      if (one.code != 0) ++failed;
      args.push_back(file.name);
    }
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, err);
    JsonParser parser(r.out);
    const Json doc = parser.Document();
    ASSERT_FALSE(parser.failed()) << r.out;
    EXPECT_EQ(doc.members.size(), 2u);
    EXPECT_EQ(doc["failed"].number, failed);
    ASSERT_EQ(doc["files"].items.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].name);
      Json entry = doc["files"].items[i];
      EXPECT_EQ(entry["path"].text, files[i].name);
      entry.members.erase("path");
      EXPECT_TRUE(entry == alone[i]) << r.out;
    }
  }
  // All read: 0.
  EXPECT_EQ(Run({"verify", "fw.shx", "'quoted.shx"}).code, 0);
}

// split, assemble and verify in JSON: split's parts as its listing gives them, assemble's
// parts the same where it reads that split's list, the warnings as stderr says them, and what
// --strict stopped said by the document's "error"; verify's problems as its lines say them.
TEST_F(CliTest, SplitAssembleAndVerifyJson) {
  WriteParts();
  Outcome r = Run({"assemble", "--json", "fw.lst"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  Json doc = JsonParser(r.out).Document();
  EXPECT_TRUE(doc["written"].boolean);
  EXPECT_EQ(doc["output"].text, "fw.shx");
  EXPECT_EQ(doc["size"].number, static_cast<double>(test::ReadFile(Path("fw.shx")).size()));
  EXPECT_TRUE(doc["warnings"].items.empty());
  const struct {
    Json::Type address_type;
    std::string address;  // as 8 hex digits, the list's "1a0" too
    double size;
  } listed[] = {{Json::Type::kNull, "", 8172}, {Json::Type::kString, "00100000", 3}, {Json::Type::kString, "000001A0", 65}};
  ASSERT_EQ(doc["parts"].items.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& part = doc["parts"].items[i];
    EXPECT_EQ(part["number"].number, static_cast<double>(i));
    EXPECT_EQ(part["path"].text, "fw" + std::to_string(i) + ".bin");
    EXPECT_EQ(part["address"].type, listed[i].address_type);
    EXPECT_EQ(part["address"].text, listed[i].address);
    EXPECT_EQ(part["size"].number, listed[i].size);
  }
  EXPECT_EQ(Run({"-q", "assemble", "--json", "fw.lst"}).out, r.out);  // --json is what --quiet leaves

  const std::string listing = Run({"split", "fw.shx", "-o", "parts"}).out;
  r = Run({"split", "--json", "fw.shx", "-o", "parts"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  doc = JsonParser(r.out).Document();
  EXPECT_TRUE(doc["written"].boolean);
  std::string shown;
  for (const Json& part : doc["parts"].items) {
    shown += part["path"].text + "\t" + (part["number"].number == 0 ? "header" : part["address"].text) + "\t" +
             std::to_string(static_cast<int>(part["size"].number)) + "\n";
  }
  EXPECT_EQ(shown + doc["list"].text + "\tlist\n", listing);
  const Json assembled = JsonParser(Run({"assemble", "--json", doc["list"].text, "-o", "again.shx"}).out).Document();
  EXPECT_TRUE(assembled["parts"] == doc["parts"]) << r.out;

  // A gap: warned of in both, and --strict stops both before anything is written.
  WriteFlash({kGroupStart, test::DataRecord(0x1000, "ab"), test::DataRecord(0x1010, "cd")});
  WriteListFile(Path("fw.lst"), {"File: 1", "Addr: FFFFFFFF", "File: 2", "Addr: 1a0"});
  for (const std::vector<std::string>& job : {std::vector<std::string>{"split", "fw.shx", "-o", "gap"},
                                               std::vector<std::string>{"assemble", "fw.lst", "-o", "wrap.shx"}}) {
    SCOPED_TRACE(job[0]);
    std::vector<std::string> args = job;
    args.push_back("--json");
    r = Run(args);
    EXPECT_EQ(r.code, 0);
    doc = JsonParser(r.out).Document();
    ASSERT_EQ(doc["warnings"].items.size(), 1u);
    EXPECT_EQ(r.err, "vexmora-cli: " + job[1] + ": warning: " + doc["warnings"].items[0].text + "\n");
    EXPECT_EQ(doc.members.count("error"), 0u);  // written: no failure
    std::filesystem::remove_all(test::FsPath(Path(job[3])));

    args.push_back("--strict");
    r = Run(args);
    EXPECT_EQ(r.code, 1);
    doc = JsonParser(r.out).Document();
    EXPECT_FALSE(doc["written"].boolean);
    EXPECT_TRUE(doc["parts"].items.empty());
    EXPECT_EQ(doc[job[0] == "split" ? "list" : "size"].type, Json::Type::kNull);
    EXPECT_EQ(doc["warnings"].items.size(), 1u);
    EXPECT_EQ(test::ExpectErrorMember(doc["error"], r.err), "strict");
    EXPECT_EQ(doc["error"]["message"].text, "stopped by --strict: nothing written");
    EXPECT_FALSE(test::Exists(Path(job[3])));
  }

  // verify: its problems as its lines on stderr give them.
  std::vector<std::string> lines = FlashLines();
  lines[1] = "S30800100000010203E2";
  WriteFlash(lines, 1);
  r = Run({"verify", "--json", "fw.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, Run({"verify", "fw.shx"}).err);
  doc = JsonParser(r.out).Document();
  EXPECT_FALSE(doc["ok"].boolean);
  EXPECT_EQ(doc["problem_count"].number, 2);
  std::string said;
  for (const Json& problem : doc["problems"].items) {
    said += std::to_string(static_cast<int>(problem["line"].number)) + ": " + problem["what"].text + ", expected " +
            problem["expected"].text + ", found " + problem["found"].text + "\n";
  }
  EXPECT_EQ(said, r.err.substr(0, r.err.find("vexmora-cli: ")));
  EXPECT_EQ(test::ExpectErrorMember(doc["error"], r.err), "not_verified");
  WriteFlash(FlashLines());
  for (const char* quiet : {"--json", "-q"}) {
    r = Run({"verify", "--json", quiet, "fw.shx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "{\n  \"ok\": true,\n  \"problem_count\": 0,\n  \"problems\": []\n}\n");
  }
}

// cmd passes * and ? on as typed, so on Windows the CLI matches them in its file arguments
// itself: in the order bash gives (by byte), a hidden name only for a pattern that starts with
// a dot, and a pattern that matches nothing fails before anything runs, as bash's failglob
// does. Elsewhere the shell has expanded them, and a name stands as it is, * and all.
TEST_F(CliTest, WildcardsInFileArguments) {
  WriteFlash(FlashLines());
  const std::string flash = test::ReadFile(Path("fw.shx"));
  std::filesystem::create_directories(test::FsPath(Path("sub")));
  for (const char* name : {"b.shx", "a.shx", ".hidden.shx", "sub/c.shx", "c.txt"}) test::WriteFile(Path(name), flash);
#if defined(_WIN32)
  Outcome r = Run({"verify", "*.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "==> a.shx <==\nOK\n\n==> b.shx <==\nOK\n\n==> fw.shx <==\nOK\n");
  // The folder as typed before each name, letters in either case, patterns one after another.
  r = Run({"info", "sub\\?.SHX", "fw.*"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Run({"info", "sub\\c.shx", "fw.shx"}).out);
  EXPECT_EQ(r.out.rfind("==> sub\\c.shx <==\n", 0), 0u) << r.out;
  // One match is one file, as if typed.
  r = Run({"verify", ".*.shx"});
  EXPECT_EQ(r.out, "OK\n");
  // Counted once expanded: split takes one file.
  ExpectFailure({"split", "?.shx"}, 2, "vexmora-cli: split: unexpected argument 'b.shx' (see 'vexmora-cli split --help')\n");
  // Matching nothing: nothing runs, not even for the other files.
  ExpectFailure({"verify", "fw.shx", "*.nothing"}, 1, "vexmora-cli: *.nothing: no file matches this pattern\n");
  ExpectFailure({"info", "s*\\c.shx"}, 1,
                "vexmora-cli: s*\\c.shx: no file matches this pattern: '*' and '?' are matched in a file's name, "
                "not in its folders\n");
  r = Run({"verify", "--json", "fw.shx", "*.nothing"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(test::ExpectErrorDocument(r.out, r.err), "no_match");
  // An option's value is no pattern: -o names that file, which Windows refuses.
  r = Run({"export", "fw.shx", "-o", "*.hex"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find("no file matches"), std::string::npos) << r.err;
#else
  test::WriteFile(Path("*.shx"), flash);
  const Outcome r = Run({"verify", "*.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "OK\n");
  ExpectFailure({"verify", "?.shx"}, 1, "vexmora-cli: ?.shx: File not found\n");
#endif
}

// Counts a person reads are grouped in thousands in every command; addresses, line numbers
// and the split's listing, which is for scripts, are not.
TEST_F(CliTest, CountsAreGroupedInThousands) {
  std::vector<std::string> lines = {"S00600004844521B"};
  // 19 records of 64 bytes follow one another and make 1,216 bytes, which is 4C0 in hex and so the
  // end address in the table.
  for (int i = 0; i < 19; ++i) lines.push_back(test::DataRecord(64 * i, std::string(64, 'g')));
  lines.insert(lines.end(), 1001, "S9030000FC");
  WriteFlash(lines);
  Outcome r = Run({"info", "fw.shx"});
  // The cut keeps the line end before the checksum record's line, hence the +1. The sum and what
  // follows are not part of this test.
  EXPECT_EQ(r.out.substr(0, r.out.find("\nchecksum record") + 1),
            "header: 8,172 bytes\n"
            "part  first     end       data bytes  records  contiguous\n"
            "1     00000000  000004C0       1,216       19  yes\n"
            "other lines: 1,002 (1 checksum record, 1,001 records with an entry address (the first: "
            "S9 0000, line 21))\n");
  r = Run({"split", "fw.shx"});
  EXPECT_EQ(r.out, test::Native("Extracted Bin/fw0.bin\theader\t8172\n"
                                 "Extracted Bin/fw1.bin\t00000000\t1216\n"
                                 "Extracted Bin/fw.lst\tlist\n"));

  // Replaces the lines of the first half. With 20 of the 1,021 bad records listed, 1,001 remain,
  // so both the rest and the total need a separator.
  lines.assign(1021, "S30800100000010203E2");
  lines.insert(lines.begin(), "S00600004844521B");
  WriteFlash(lines);
  r = Run({"verify", "fw.shx"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.ends_with("\n21: record checksum wrong, expected E1, found E2\n"
                              "and 1,001 more problems\n"
                              "vexmora-cli: fw.shx: does not verify (1,021 problems)\n"))
      << r.err;
}

// Names outside ASCII reach the jobs whole and come back whole in what is printed (UTF-8).
TEST_F(CliTest, NonAsciiNames) {
  WriteFlash(FlashLines());
  const std::string flash = test::ReadFile(Path("fw.shx"));
  for (const std::string name : {"\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0",
                                 "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0"}) {
    SCOPED_TRACE(name);
    std::filesystem::create_directories(test::FsPath(Path(name)));
    test::WriteFile(Path(name + "/" + name + ".shx"), flash);
    Outcome r = Run({"split", name + "/" + name + ".shx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const std::string parts = name + "/Extracted Bin/" + name;
    EXPECT_EQ(r.out, parts + "0.bin\theader\t8172\n" + parts + "1.bin\t00100000\t3\n" + parts +
                         "2.bin\t000001A0\t65\n" + parts + ".lst\tlist\n");
    r = Run({"assemble", parts + ".lst", "-o", name + ".shx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, name + ".shx\n");
    EXPECT_TRUE(test::ReadFile(Path(name + ".shx")) == flash);
    r = Run({"info", name + "/missing.shx"});
    EXPECT_EQ(r.err, "vexmora-cli: " + name + "/missing.shx: File not found\n");
  }
}

// A job that waits for another says so at once, where its standard error is a file, not
// only once the wait is over: a log shows why nothing happens, and a job killed while it
// waits has said it.
TEST_F(CliTest, TheWaitingLineIsSaidAtOnce) {
  WriteFlash(FlashLines());
  std::filesystem::create_directories(test::FsPath(Path("out")));
  std::atomic<bool> said{false};
  Outcome r;
  {
    // Another job in the folder, until this one has said it waits; one that says nothing is
    // let go after a while, and the test fails.
    test::FolderHeldElsewhere other(Path("out"), [&] {
      said = test::ReadFile(Path(".stderr")).find("waiting for another job in this folder") != std::string::npos;
      return said.load();
    });
    r = Run({"--quiet", "split", "fw.shx", "-o", "out"});
  }
  EXPECT_TRUE(said);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "vexmora-cli: out: waiting for another job in this folder\n");
}

#if defined(_WIN32)
// Paths as a Windows user types them, and a file another program holds open.
TEST_F(CliTest, WindowsPathsAndLocks) {
  WriteFlash(FlashLines());
  std::filesystem::create_directories(test::FsPath(Path("sub")));
  test::WriteFile(Path("sub/fw.shx"), test::ReadFile(Path("fw.shx")));
  Outcome r = Run({"--quiet", "split", "sub\\fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(test::Exists(Path("sub/Extracted Bin/fw2.bin")));
  r = Run({"assemble", "sub\\Extracted Bin\\fw.lst"});
  EXPECT_EQ(r.out, "sub\\Extracted Bin\\fw.shx\n");
  // A whole path, from the drive down.
  r = Run({"split", Path("sub/fw.shx")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind(Path("sub/Extracted Bin/fw0.bin") + "\theader\t8172\n", 0), 0u) << r.out;

  // A file another program holds open is named as that, by every job that would replace it,
  // whether the program lets others write it or not.
  const std::string patched = "sub/Extracted Bin/fw.shx";
  const struct {
    std::vector<std::string> args;
    std::string held;
  } jobs[] = {
      {{"assemble", "sub/Extracted Bin/fw.lst"}, "sub/Extracted Bin/fw.shx"},
      {{"split", "sub/fw.shx"}, "sub/Extracted Bin/fw.lst"},
      {{"patch", patched, "--at", "100000", "--bytes", "FF", "--in-place"}, patched},
  };
  for (const auto& job : jobs) {
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
      SCOPED_TRACE(job.held + (share == 0 ? ", shared with none" : ", shared for reading and writing"));
      const std::string before = test::ReadFile(Path(job.held));
      const HANDLE held = ::CreateFileW(test::FsPath(Path(job.held)).wstring().c_str(), GENERIC_READ, share,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      r = Run(job.args);
      ::CloseHandle(held);
      EXPECT_EQ(r.code, 1);
      const std::string name = job.held.substr(job.held.rfind('/') + 1);
      EXPECT_TRUE(r.err == "vexmora-cli: " + job.held + ": '" + name + "' is open in another program (system error 32)\n" ||
                  r.err == "vexmora-cli: " + job.held + ": '" + name + "' is open in another program (system error 5)\n")
          << r.err;
      EXPECT_EQ(test::ReadFile(Path(job.held)), before);
    }
  }
}
#endif

#if defined(_WIN32)
// A name Windows gives a device or shortens is refused before anything is made, with the
// path as typed and the name as the user sees it.
TEST_F(CliTest, WindowsDeviceNamesAndDroppedEndings) {
  WriteParts();
  WriteFlash(FlashLines());
  test::WriteFile(Path("COM.shx"), test::ReadFile(Path("fw.shx")));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"split", "COM.shx"},
       "vexmora-cli: Extracted Bin\\COM1.bin: 'COM1.bin' is a device name on Windows\n"},
      {{"split", "fw.shx", "-o", "o8 "},
       "vexmora-cli: o8 \\fw.lst: 'o8 ' ends in a space or a dot, which Windows drops\n"},
      {{"assemble", "fw.lst", "-o", "NUL"},
       "vexmora-cli: NUL: 'NUL' is a device name on Windows\n"},
      {{"assemble", "fw.lst", "-o", "AUX.shx"},
       "vexmora-cli: AUX.shx: 'AUX.shx' is a device name on Windows\n"},
      // The device spelled with a colon, for outputs and inputs alike.
      {{"assemble", "fw.lst", "-o", "NUL:"}, "vexmora-cli: NUL:: 'NUL:' is a device name on Windows\n"},
      {{"assemble", "fw.lst", "-o", "COM1:"}, "vexmora-cli: COM1:: 'COM1:' is a device name on Windows\n"},
      {{"assemble", "fw.lst", "-o", "aux:"}, "vexmora-cli: aux:: 'aux:' is a device name on Windows\n"},
      {{"info", "COM1:"}, "vexmora-cli: COM1:: 'COM1:' is a device name on Windows\n"},
      {{"verify", "NUL:"}, "vexmora-cli: NUL:: 'NUL:' is a device name on Windows\n"},
  };
  for (const auto& c : cases) ExpectFailure(c.args, 1, c.err);
  EXPECT_FALSE(test::Exists(Path("Extracted Bin")));
  EXPECT_FALSE(test::Exists(Path("o8")));
}
#endif

// On a terminal the bar is drawn on stderr, then erased before the output is printed.
TEST_F(CliTest, ProgressBarOnlyOnATerminal) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a terminal, made here by script(1); under wine no console can be attached";
#endif
  if (!test::Exists("/usr/bin/script")) GTEST_SKIP() << "script (util-linux) not installed";
  std::vector<std::string> lines = {"S00600004844521B"};
  // 200 records of 64 bytes give the bar enough steps to be drawn many times, which the count of
  // frames below relies on.
  for (int i = 0; i < 200; ++i) lines.push_back(test::DataRecord(64 * i, std::string(64, 'v')));
  WriteFlash(lines);
  // 47 is the bar's full width: 40 cells and two brackets, a blank, three places for the number
  // and the percent sign. The first carriage return goes back to its start, the blanks cover it,
  // and the second leaves the cursor there.
  const std::string erase = "\r" + std::string(47, ' ') + "\r";

  for (const char* command : {"info", "verify", "split"}) {
    SCOPED_TRACE(command);
    const std::string shell = std::string(VEXMORA_CLI) + " " + command + " fw.shx";
    // script runs the command on a terminal of its own. -q drops its own messages, -e passes on
    // the command's exit code, and the record it keeps goes to /dev/null. Standard output and
    // stderr both end up in r.out, in the order they were written.
    Outcome r = RunIn(test::Utf8(dir_), "/usr/bin/script", {"-q", "-e", "-c", shell, "/dev/null"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("\r[" + std::string(40, ' ') + "]   0%", 0), 0u) << r.out;
    // The last erase is the one that counts, as the output has to come right after it.
    const auto erased = r.out.rfind(erase);
    ASSERT_NE(erased, std::string::npos) << r.out;
    // Nothing but the bar before the output, which starts on a clean line.
    EXPECT_EQ(r.out.find_first_not_of(" \r#[]%0123456789"), erased + erase.size()) << r.out;
    // Redrawn only when the value changes, and the value only rises but for split's final 0.
    std::vector<int> drawn;
    // After "] " the number takes three places, padded with blanks that stoi skips: "]  42%" gives
    // 42. The search stops at the erase, so brackets in the output don't matter.
    for (auto at = r.out.find("] "); at < erased; at = r.out.find("] ", at + 1)) {
      drawn.push_back(std::stoi(r.out.substr(at + 2, 3)));
    }
    // Makes sure the order check below has something to compare and that the middle frame taken
    // further down exists.
    ASSERT_GE(drawn.size(), 10u);
    for (std::size_t i = 1; i < drawn.size(); ++i) {
      if (std::string_view(command) == "split" && i + 1 == drawn.size()) {
        EXPECT_EQ(drawn[i], 0);
      } else {
        EXPECT_GT(drawn[i], drawn[i - 1]) << i;
      }
    }
    // The division drops the fraction: 49 percent of 40 cells is 19.6, so 19 are filled. The
    // middle frame is used because the ends would be nearly empty or full.
    const auto filled = static_cast<std::size_t>(drawn[drawn.size() / 2] * 40 / 100);
    EXPECT_NE(r.out.find("[" + std::string(filled, '#') + std::string(40 - filled, ' ') + "] "),
              std::string::npos);

    r = RunIn(
        test::Utf8(dir_), "/usr/bin/script",
        {"-q", "-e", "-c", std::string(VEXMORA_CLI) + " -q " + command + " fw.shx", "/dev/null"});
    EXPECT_EQ(r.code, 0);
    // None of the three commands prints a percent sign in its output for this file, so finding one
    // would mean that a bar was drawn in spite of -q.
    EXPECT_EQ(r.out.find('%'), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vexmora
