// Whole off-row values read from damaged files: each break in a value's chain gives
// the part found and a marker of how much is missing, and leaves the rest of the row
// and the other rows intact.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "core/bytes.h"
#include "core/page.h"
#include "generated_database.h"
#include "rows/catalog_loader.h"
#include "rows/lob_reader.h"
#include "rows/table_browse.h"
#include "support/corpus.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

constexpr std::int32_t kGeneratedPageObject = 1234567;  // mdfgen's in-row allocation unit

struct Grid {
  std::unique_ptr<BrowseState> state = std::make_unique<BrowseState>();
  PageSource source;
  test::ScriptedOperator op;
  GridRowSink sink;
};

std::unique_ptr<Grid> ReadAll(const std::string& path, LobDisplay display) {
  auto g = std::make_unique<Grid>();
  g->state->decoder.SetCodePage("CP1252");
  if (!BrowseDataFile(*g->state, g->source, g->op, path).loaded) return nullptr;
  g->state->lob_display = display;
  SelectTable(*g->state, "t");
  BrowseTable(*g->state, g->source, g->sink, g->op);
  return g;
}

// Offset in the file of the first row's pointer to its `big` value.
std::size_t BigPointerOffset(const std::vector<std::uint8_t>& file) {
  for (std::size_t p = 0; p + kPageSize <= file.size(); p += kPageSize) {
    std::vector<std::uint8_t> restored(file.begin() + static_cast<std::ptrdiff_t>(p),
                                       file.begin() + static_cast<std::ptrdiff_t>(p + kPageSize));
    RestoreTornBits(restored);  // the slot array ends on a sector's protected last byte
    const ByteSpan page(restored);
    if (page[1] != page_type::kData || les32(page, 24) != kGeneratedPageObject) continue;
    const std::size_t off = le16(page, kPageSize - 2);
    const std::size_t f = le16(page, off + 2);
    const std::size_t b = (le16(page, off + f) + 7) / 8;
    const std::size_t v = le16(page, off + f + 2 + b);
    return p + off + f + 4 + b + 2 * v;  // variable column 1 starts after the offsets
  }
  return 0;
}

TEST(LobReader, DamagedChainsGiveMarkedPartialValues) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  // Three rows whose big value has three data records (8040 + 8040 + 3920 bytes).
  const test::GeneratedDatabase g = test::Generate(tmp, 3, 5, 655, 20000);
  ASSERT_FALSE(g.mdf.empty());
  const auto good = ReadAll(g.mdf, LobDisplay::Whole);
  ASSERT_TRUE(good);
  ASSERT_EQ(good->sink.DataRows(), 3);
  const std::vector<std::uint8_t> original = test::ReadWholeFile(g.mdf);
  const std::size_t ptr = BigPointerOffset(original);
  ASSERT_GT(ptr, 0u);
  auto link_page = [&](const std::vector<std::uint8_t>& f, int k) { return le32(f, ptr + 12 + 12 * k + 4); };

  using Damage = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* what;
    Damage damage;
    std::uint64_t missing;
  };
  const std::uint64_t rest = 20000 - 8040;
  const std::vector<Case> cases = {
      {"second page zeroed", [&](auto& f) { std::fill_n(f.begin() + link_page(f, 1) * kPageSize, kPageSize, 0); }, rest},
      {"second page of another object", [&](auto& f) { put32(f, link_page(f, 1) * kPageSize + 24, 99); }, rest},
      {"second link back to the first page", [&](auto& f) { put32(f, ptr + 12 + 12 + 4, link_page(f, 0)); }, rest},
      {"second link past the file end", [&](auto& f) { put32(f, ptr + 12 + 12 + 4, 0x00FFFFFF); }, rest},
      {"length 0x7FFFFFFF", [&](auto& f) { put32(f, ptr + 12 + 24, 0x7FFFFFFF); }, 0x7FFFFFFFull - 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> file = original;
    c.damage(file);
    const std::string path = tmp.file("damaged.mdf");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(file.data()),
                                                                   static_cast<std::streamsize>(file.size()));
    const auto bad = ReadAll(path, LobDisplay::Whole);
    ASSERT_TRUE(bad);
    ASSERT_EQ(bad->sink.DataRows(), 3);
    EXPECT_EQ(bad->state->damaged_values, 1);
    // The table is incomplete while a value is: rows and the window say so (status 3).
    Shortfall shortfall;
    AddTableShortfall(*bad->state, "t", shortfall);
    EXPECT_EQ(shortfall.items, std::vector<std::string>{"表t有1个值不完整"});
    const std::string marker = "…[缺少" + std::to_string(c.missing) + "字节]";
    const std::string big = bad->sink.Cell(2, 1), whole = good->sink.Cell(2, 1);
    ASSERT_GT(big.size(), marker.size());
    EXPECT_EQ(big.substr(big.size() - marker.size()), marker);
    const std::string found = big.substr(0, big.size() - marker.size());
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(whole.compare(0, found.size(), found), 0) << "the part found is the value's start";
    for (int col : {1, 3, 4}) EXPECT_EQ(bad->sink.Cell(col, 1), good->sink.Cell(col, 1)) << "column " << col;
    for (int row : {2, 3})
      for (int col = 1; col <= 4; ++col) EXPECT_EQ(bad->sink.Cell(col, row), good->sink.Cell(col, row));
  }
}

// The grid shows lobdata and keeps each pointer, from which the viewer reads the
// whole value later; NULL and empty stay apart.
TEST(LobReader, GridKeepsPointersForLaterReading) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  const test::GeneratedDatabase g = test::Generate(tmp, 2, 5, 611, 12000);
  ASSERT_FALSE(g.mdf.empty());
  const auto grid = ReadAll(g.mdf, LobDisplay::Placeholder);
  const auto whole = ReadAll(g.mdf, LobDisplay::Whole);
  ASSERT_TRUE(grid && whole);
  EXPECT_EQ(grid->sink.Cell(2, 1), "lobdata");
  EXPECT_EQ(grid->sink.Cell(3, 1), "");        // empty, in the row
  EXPECT_EQ(grid->sink.Cell(4, 2), "<NULL>");  // ovf of row 2
  EXPECT_EQ(grid->sink.Lob(3, 1), nullptr);
  EXPECT_EQ(grid->sink.Lob(4, 2), nullptr);
  for (int col : {2, 4}) {
    const LobRef* ref = grid->sink.Lob(col, 1);
    ASSERT_NE(ref, nullptr);
    LobReader reader(grid->source, grid->state->summary, grid->state->lob_index);
    const WholeValue v = reader.ReadWholeValue(*ref);
    EXPECT_FALSE(v.damaged) << v.damage;
    EXPECT_EQ(v.bytes.size(), col == 2 ? 12000u : 8000u);
    EXPECT_EQ(DamageMarker(v), "");
  }
}

}  // namespace
}  // namespace mdfs
