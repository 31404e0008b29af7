#include "ui/core/segmented_bar.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/layout.h"

namespace vexmora::ui {
namespace {

constexpr RGBBytes kMagenta{255, 0, 255};

// The classic scheme's values, written out so that a wrong system colour shows.
char Letter(RGBBytes pixel) {
  if (pixel == kMagenta) return '.';
  if (pixel == RGBBytes{128, 128, 128}) return 's';  // button shadow
  if (pixel == RGBBytes{255, 255, 255}) return 'w';  // button highlight
  if (pixel == RGBBytes{212, 208, 200}) return 'f';  // button face
  if (pixel == RGBBytes{10, 36, 106}) return 'h';    // highlight
  return '?';
}

// The bar on a canvas whose origin is one pixel in, so the border shows what it reached outside.
Picture PaintBar(TSize size, int minimum, int maximum, int position) {
  Picture picture(size.width + 2, size.height + 2, kMagenta);
  PictureSurface surface(&picture);
  Canvas canvas(&surface);
  canvas.SetOrigin({1, 1});
  PaintSegmentedBar(canvas, size, minimum, maximum, position);
  return picture;
}

std::vector<std::string> Rows(const Picture& picture) {
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); ++y) {
    std::string row;
    for (int x = 0; x < picture.width(); ++x) row += Letter(picture.Pixel(x, y));
    rows.push_back(row);
  }
  return rows;
}

// The pictures as the Qt shell's bar painted them before the core did.
TEST(PaintSegmentedBar, PaintsTheClassicPicture) {
  struct Case {
    const char* name;
    TSize size;
    int minimum;
    int maximum;
    int position;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"empty", {20, 9}, 0, 100, 0,
       {"......................",
        ".sssssssssssssssssssw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".wwwwwwwwwwwwwwwwwwww.",
        "......................"}},
      // 6 of 16 columns: the second chunk shows whole from the fill's last column.
      {"a part", {20, 9}, 0, 100, 40,
       {"......................",
        ".sssssssssssssssssssw.",
        ".sffffffffffffffffffw.",
        ".sfhhhffhhhfffffffffw.",
        ".sfhhhffhhhfffffffffw.",
        ".sfhhhffhhhfffffffffw.",
        ".sfhhhffhhhfffffffffw.",
        ".sfhhhffhhhfffffffffw.",
        ".sffffffffffffffffffw.",
        ".wwwwwwwwwwwwwwwwwwww.",
        "......................"}},
      {"full, the last chunk cut at the inner edge", {20, 9}, 0, 100, 100,
       {"......................",
        ".sssssssssssssssssssw.",
        ".sffffffffffffffffffw.",
        ".sfhhhffhhhffhhhffhfw.",
        ".sfhhhffhhhffhhhffhfw.",
        ".sfhhhffhhhffhhhffhfw.",
        ".sfhhhffhhhffhhhffhfw.",
        ".sfhhhffhhhffhhhffhfw.",
        ".sffffffffffffffffffw.",
        ".wwwwwwwwwwwwwwwwwwww.",
        "......................"}},
      // A quarter of the range above its minimum: 4 columns, one chunk.
      {"a range not from 0", {20, 9}, 10, 30, 15,
       {"......................",
        ".sssssssssssssssssssw.",
        ".sffffffffffffffffffw.",
        ".sfhhhffffffffffffffw.",
        ".sfhhhffffffffffffffw.",
        ".sfhhhffffffffffffffw.",
        ".sfhhhffffffffffffffw.",
        ".sfhhhffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".wwwwwwwwwwwwwwwwwwww.",
        "......................"}},
      {"an empty range", {20, 9}, 5, 5, 5,
       {"......................",
        ".sssssssssssssssssssw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".sffffffffffffffffffw.",
        ".wwwwwwwwwwwwwwwwwwww.",
        "......................"}},
      {"one inner row: chunks one pixel wide", {12, 5}, 0, 100, 100,
       {"..............",
        ".sssssssssssw.",
        ".sffffffffffw.",
        ".sfhffhffhffw.",
        ".sffffffffffw.",
        ".wwwwwwwwwwww.",
        ".............."}},
      {"no inside", {3, 3}, 0, 100, 100,
       {".....",
        ".ssw.",
        ".sfw.",
        ".www.",
        "....."}},
      {"one row high", {6, 1}, 0, 100, 100,
       {"........",
        ".wwwwww.",
        "........"}},
      {"one column wide", {1, 3}, 0, 100, 100,
       {"...",
        ".w.",
        ".w.",
        ".w.",
        "..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(PaintBar(c.size, c.minimum, c.maximum, c.position)), c.rows);
  }
}

// The window's own bar: inner height 21 gives chunks 14 wide, 16 apart from column 2,
// over rows 2 to 22; the inner edge at column 318 cuts the twentieth.
TEST(PaintSegmentedBar, ChunksOfTheWindowsBar) {
  const TSize size{layout::kProgressBar1.width, layout::kProgressBar1.height};
  ASSERT_EQ(size, (TSize{321, 25}));
  struct Case {
    int position;
    int chunks;
    int last_column;
  };
  const Case cases[] = {{1, 1, 15}, {37, 8, 127}, {50, 10, 159}, {99, 20, 318}, {100, 20, 318}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const Picture picture = PaintBar(size, layout::kProgressMin, layout::kProgressMax, c.position);
    const std::vector<std::string> rows = Rows(picture);
    // Rows and columns of the bar are one more in the picture.
    std::vector<std::pair<int, int>> runs;
    const std::string& middle = rows[1 + 12];
    for (int x = 0; x < static_cast<int>(middle.size()); ++x) {
      if (middle[x] != 'h') continue;
      if (runs.empty() || runs.back().second != x - 2) runs.emplace_back(x - 1, x - 1);
      else runs.back().second = x - 1;
    }
    ASSERT_EQ(static_cast<int>(runs.size()), c.chunks);
    for (int i = 0; i < c.chunks; ++i) {
      EXPECT_EQ(runs[i].first, 2 + 16 * i) << "chunk " << i;
      EXPECT_EQ(runs[i].second, i + 1 < c.chunks ? 2 + 16 * i + 13 : c.last_column) << "chunk " << i;
    }
    for (int y = 2; y <= 22; ++y) EXPECT_EQ(rows[1 + y], middle) << "row " << y;
    EXPECT_EQ(rows[1 + 1].substr(3, 317), std::string(317, 'f'));
    EXPECT_EQ(rows[1 + 23].substr(3, 317), std::string(317, 'f'));
  }
}

}  // namespace
}  // namespace vexmora::ui
