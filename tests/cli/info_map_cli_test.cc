// vexmora-cli info --map run as a user would: the map as text and as JSON, whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_util.h"

namespace vexmora::info_map_test {
namespace {

using test::DataRecord;
using test::kGroupStart;
using test::StepBytes;

class InfoMapCliTest : public test::CliFolderTest {
 protected:
  // A flash file of `lines` as fw.shx, closed by its checksum record.
  void WriteFlash(const std::vector<std::string>& lines) {
    test::WriteFile(Path("fw.shx"), test::Closed(test::Lines(lines, "\r\n")));
  }

  // Two parts that overlap, an S1 record between them, a gap, and a part that runs past FFFFFFFF.
  void WriteFixture() {
    WriteFlash({kGroupStart, DataRecord(0x100, StepBytes(64, 1)), DataRecord(0x140, StepBytes(64, 2)),
                test::Record('1', 0x1C0, StepBytes(16, 3)), test::kGroupEnd, kGroupStart,
                DataRecord(0x120, StepBytes(32, 4)), test::kGroupEnd, kGroupStart,
                DataRecord(0xFFFFFFF8, StepBytes(16, 5))});
  }
};

TEST_F(InfoMapCliTest, Text) {
  WriteFixture();
  Outcome r = Run({"info", "--map", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "range                       bytes  what\n"
            "00000100-0000017F             128  S3 run: part 1 line 2, 2 records\n"
            "00000120-0000013F              32  S3 run: part 2 line 7, 1 record\n"
            "00000120-0000013F              32  overlap: part 1 line 2, part 2 line 7; the image keeps part 2 line 7\n"
            "00000180-000001BF              64  gap\n"
            "000001C0-000001CF              16  S1 run: part 1 line 4, 1 record (in no part file)\n"
            "000001D0-FFFFFFF7   4,294,966,824  gap\n"
            "FFFFFFF8-100000007             16  S3 run: part 3 line 10, 1 record, 8 bytes past FFFFFFFF\n"
            "image: 160 bytes in 00000100-100000007; 4 runs (192 bytes), 2 gaps (4,294,966,888 bytes), "
            "1 overlap (32 bytes)\n"
            "warning: 1 S1 data record (16 bytes) was not extracted: parts hold S3 data only\n"
            "warning: part 3 runs past FFFFFFFF at line 10: its data from there on goes to 00000000 and up\n"
            "warning: part 1 (00000100-000001CF) and part 2 (00000120-0000013F) overlap at 00000120-0000013F: "
            "the later one is what the flash keeps\n");

  // Runs that neither meet nor overlap, as info lists them; many writers of the same bytes,
  // the latest listed.
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    lines.push_back(kGroupStart);
    lines.push_back(DataRecord(0x10, StepBytes(4, i)));
  }
  WriteFlash(lines);
  r = Run({"info", "--map", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\n00000010-00000013      4  overlap of 10 runs, the latest 8: part 3 line 6, part 4 line 8, "
                       "part 5 line 10, part 6 line 12, part 7 line 14, part 8 line 16, part 9 line 18, part 10 "
                       "line 20; the image keeps part 10 line 20\n"
                       "image: 4 bytes in 00000010-00000013; 10 runs (40 bytes), 0 gaps (0 bytes), 1 overlap "
                       "(4 bytes)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(InfoMapCliTest, Json) {
  WriteFixture();
  const Outcome r = Run({"info", "--map", "--json", "fw.shx"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n"
            "  \"span\": {\"first\": \"00000100\", \"last\": \"100000007\"},\n"
            "  \"image_bytes\": 160,\n"
            "  \"runs\": 4,\n"
            "  \"run_bytes\": 192,\n"
            "  \"gaps\": 2,\n"
            "  \"gap_bytes\": 4294966888,\n"
            "  \"overlaps\": 1,\n"
            "  \"overlap_bytes\": 32,\n"
            "  \"entries\": [\n"
            "    {\"type\": \"run\", \"first\": \"00000100\", \"last\": \"0000017F\", \"bytes\": 128, \"kind\": \"S3\", "
            "\"part\": 1, \"line\": 2, \"records\": 2},\n"
            "    {\"type\": \"run\", \"first\": \"00000120\", \"last\": \"0000013F\", \"bytes\": 32, \"kind\": \"S3\", "
            "\"part\": 2, \"line\": 7, \"records\": 1},\n"
            "    {\"type\": \"overlap\", \"first\": \"00000120\", \"last\": \"0000013F\", \"bytes\": 32, "
            "\"writer_count\": 2, \"writers\": [{\"part\": 1, \"line\": 2, \"kind\": \"S3\"}, {\"part\": 2, \"line\": 7, "
            "\"kind\": \"S3\"}], \"kept\": {\"part\": 2, \"line\": 7, \"kind\": \"S3\"}},\n"
            "    {\"type\": \"gap\", \"first\": \"00000180\", \"last\": \"000001BF\", \"bytes\": 64},\n"
            "    {\"type\": \"run\", \"first\": \"000001C0\", \"last\": \"000001CF\", \"bytes\": 16, \"kind\": \"S1\", "
            "\"part\": 1, \"line\": 4, \"records\": 1},\n"
            "    {\"type\": \"gap\", \"first\": \"000001D0\", \"last\": \"FFFFFFF7\", \"bytes\": 4294966824},\n"
            "    {\"type\": \"run\", \"first\": \"FFFFFFF8\", \"last\": \"100000007\", \"bytes\": 16, \"kind\": \"S3\", "
            "\"part\": 3, \"line\": 10, \"records\": 1}\n"
            "  ],\n"
            "  \"warnings\": [\n"
            "    \"1 S1 data record (16 bytes) was not extracted: parts hold S3 data only\",\n"
            "    \"part 3 runs past FFFFFFFF at line 10: its data from there on goes to 00000000 and up\",\n"
            "    \"part 1 (00000100-000001CF) and part 2 (00000120-0000013F) overlap at 00000120-0000013F: the later one "
            "is what the flash keeps\"\n"
            "  ]\n"
            "}\n");

  // Read back as a program would: every entry's bytes from its ends, the image's bytes from the runs and overlaps.
  JsonParser parser(r.out);
  const Json doc = parser.Document();
  ASSERT_FALSE(parser.failed()) << r.out;
  double image = 0;
  for (const Json& entry : doc["entries"].items) {
    const double first = static_cast<double>(std::stoull(entry["first"].text, nullptr, 16));
    const double last = static_cast<double>(std::stoull(entry["last"].text, nullptr, 16));
    EXPECT_EQ(entry["bytes"].number, last - first + 1);
    if (entry["type"].text == "run") image += entry["bytes"].number;
    if (entry["type"].text == "overlap") image -= entry["bytes"].number * (entry["writer_count"].number - 1);
  }
  EXPECT_EQ(doc["image_bytes"].number, image);
  EXPECT_EQ(doc["entries"].items[2]["kept"]["part"].number, 2);
}

}  // namespace
}  // namespace vexmora::info_map_test
