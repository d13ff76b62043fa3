// Data files written by tools/mdfgen with deleted, updated, dropped and truncated
// rows. The live part must stay exactly what the tool reads today (tables, rows,
// check), and the truth file must say where each row that is no longer live lies,
// byte for byte, since tests of deleted-row reading will trust it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/page.h"
#include "support/corpus.h"
#include "support/generated_truth.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

constexpr int kRows = 400;

// Ids of the CSV rows (after the header line).
std::multiset<int> CsvIds(const std::string& csv) {
  std::multiset<int> ids;
  for (std::size_t at = csv.find("\r\n") + 2; at < csv.size(); at = csv.find("\r\n", at) + 2) ids.insert(std::stoi(csv.substr(at)));
  return ids;
}

// A row record's length from its own header: the end of its last variable column.
std::size_t RecordLength(ByteSpan page, std::size_t off) {
  const std::size_t columns_at = off + le16(page, off + 2);
  const std::size_t vars_at = columns_at + 2 + (le16(page, columns_at) + 7) / 8;
  const std::size_t vars = le16(page, vars_at);
  return le16(page, vars_at + 2 + 2 * (vars - 1)) & 0x7FFF;
}

enum class Second { None, Dropped, Truncated };

struct Case {
  const char* name;
  const char* args;
  bool (*deleted)(int id);
  bool (*updated)(int id);  // among the rows not deleted
  Second second;
};

TEST(GeneratedHistory, LiveRowsStayExactAndTruthLocatesTheRest) {
  const Case cases[] = {
      {"ghost", "--delete every:3 --update every:5", [](int id) { return id % 3 == 0; },
       [](int id) { return id % 5 == 0; }, Second::None},
      {"cleaned", "--delete every:3 --deleted-state cleaned --update every:5", [](int id) { return id % 3 == 0; },
       [](int id) { return id % 5 == 0; }, Second::None},
      // Whole pages of deleted rows, partly written over.
      {"reused", "--delete first:150 --deleted-state reused", [](int id) { return id <= 150; },
       [](int) { return false; }, Second::None},
      {"dropped", "--drop-table --delete ids:1,2,400", [](int id) { return id == 1 || id == 2 || id == 400; },
       [](int) { return false; }, Second::Dropped},
      {"truncated", "--truncate-table --deleted-state cleaned --update ids:7", [](int) { return false; },
       [](int id) { return id == 7; }, Second::Truncated},
  };
  test::TempDir tmp;
  for (int version : {539, 611, 655}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(version));
      const std::string stem = tmp.file(std::string(c.name) + std::to_string(version));
      const std::string mdf = stem + ".mdf", csv = stem + ".csv";
      const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(kRows) +
                              " --seed 3 --version " + std::to_string(version) + " " + c.args + " --out " + mdf +
                              " --csv " + csv + " --truth " + stem + ".tsv";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      const std::vector<test::GeneratedTruthRow> truth = test::ReadGeneratedTruth(stem + ".tsv");

      // The live rows: every row not deleted, the updated ones with their new name,
      // and the later rows written over deleted ones (ids after kRows).
      const test::CommandResult rows = test::RunMdfsalvage({"rows", mdf, "t", "--csv"}, tmp.dir());
      ASSERT_EQ(rows.exit_code, 0) << rows.err;
      const auto want = test::ReadWholeFile(csv);
      EXPECT_EQ(rows.out, std::string(want.begin(), want.end()));
      std::multiset<int> live;
      for (int id = 1; id <= kRows; ++id)
        if (!c.deleted(id)) live.insert(id);
      int later = 0;
      for (const test::GeneratedTruthRow& t : truth) later += t.state == "partial" || t.state == "overwritten";
      for (int id = kRows + 1; id <= kRows + later; ++id) live.insert(id);
      EXPECT_EQ(CsvIds(rows.out), live);
      for (int id = 1; id <= kRows; ++id) {
        if (c.deleted(id) || !c.updated(id)) continue;
        const std::size_t at = rows.out.find("\r\n" + std::to_string(id) + ",");
        ASSERT_NE(at, std::string::npos) << id;
        EXPECT_NE(rows.out.substr(at, rows.out.find("\r\n", at + 2) - at).find(" (updated)"), std::string::npos) << id;
      }

      const test::CommandResult tables = test::RunMdfsalvage({"tables", mdf}, tmp.dir());
      // The second table's rows lie on deallocated pages: listed apart from the live
      // tables (dropped_tables_test.cpp reads them). The truncation here had ghost
      // cleanup take the old allocation unit's catalogue rows (2005 and later) out of
      // their slots: nothing names the old pages' table.
      std::string deleted = "-- dropped or truncated tables --\nt2\t" +
                            std::string(c.second == Second::Truncated ? "truncated" : "dropped") + "\t" +
                            std::to_string(kRows) + " rows\n";
      if (c.second == Second::Truncated && version != 539)
        deleted = "-- dropped or truncated tables --\ndropped_table_1234667\tdropped\tlayout unknown\tobject 1234667\t6 pages\n";
      EXPECT_EQ(tables.out.substr(tables.out.find('\n') + 1),
                c.second == Second::Truncated ? "t\nt2\n" + deleted : c.second == Second::Dropped ? "t\n" + deleted : "t\n");
      const test::CommandResult check = test::RunMdfsalvage({"check", mdf}, tmp.dir());
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      // A truncated table has no live row: its old pages carry its object id (2000) or
      // an allocation unit it no longer has, and only the allocation maps or the
      // catalogue tell them from live ones.
      if (c.second == Second::Truncated) {
        const test::CommandResult t2 = test::RunMdfsalvage({"rows", mdf, "t2", "--csv"}, tmp.dir());
        EXPECT_EQ(t2.exit_code, 0);
        EXPECT_EQ(t2.out, "id,big,name,note,created,amount,price,flag,guid\r\n");
      }

      // Each truth line against the bytes.
      std::vector<std::uint8_t> file = test::ReadWholeFile(mdf);
      for (std::size_t p = 0; p < file.size() / kPageSize; ++p)
        RestoreTornBits(MutableByteSpan(file.data() + p * kPageSize, kPageSize));
      auto page_of = [&](std::int64_t p) { return ByteSpan(file.data() + p * kPageSize, kPageSize); };
      const ByteSpan pfs = page_of(1), gam = page_of(2);
      // The PFS row holds a byte a page behind its 4-byte row header; the GAM's bitmap
      // row (a bit an extent, set when free) follows its 94-byte header row.
      auto pfs_byte = [&](std::int64_t p) { return pfs[kPageHeaderSize + 4 + static_cast<std::size_t>(p)]; };
      auto extent_free = [&](std::int64_t p) {
        return (gam[kPageHeaderSize + 94 + 4 + static_cast<std::size_t>(p / 64)] >> (p / 8 % 8) & 1) != 0;
      };
      std::map<std::int64_t, int> ghosts;
      std::multiset<int> deleted_ids, old_images;
      for (const test::GeneratedTruthRow& t : truth) {
        SCOPED_TRACE(t.state + " page " + std::to_string(t.page) + " offset " + std::to_string(t.offset));
        ASSERT_LT(t.page * kPageSize, file.size());
        const ByteSpan page = page_of(t.page);
        const std::size_t slots = le16(page, header::kSlotCount);
        std::size_t pointed = slots;
        for (std::size_t s = 0; s < slots; ++s)
          if (SlotOffset(page, s) == t.offset) pointed = s;
        if (t.state == "deallocated") {
          EXPECT_EQ(t.table, "t2");
          EXPECT_EQ(pointed, static_cast<std::size_t>(t.slot));
          EXPECT_EQ(RecordLength(page, t.offset), t.length);
          EXPECT_EQ(pfs_byte(t.page) & 0x40, 0);
          EXPECT_TRUE(extent_free(t.page));
          continue;
        }
        EXPECT_EQ(t.table, "t");
        EXPECT_EQ(pfs_byte(t.page) & 0x40, 0x40);
        if (t.state == "old-image") {
          old_images.insert(std::stoi(t.values));
        } else {
          deleted_ids.insert(std::stoi(t.values));
        }
        if (t.state == "ghost") {
          ++ghosts[t.page];
          EXPECT_EQ(pointed, static_cast<std::size_t>(t.slot));
          EXPECT_EQ(page[t.offset], 0x3c);
          EXPECT_EQ(t.status, 0x3c);
          EXPECT_EQ(pfs_byte(t.page) & 0x08, 0x08);
        } else if (t.state == "free-space" || t.state == "old-image") {
          EXPECT_EQ(pointed, slots) << "no slot points at it";
          EXPECT_EQ(page[t.offset], t.status);
          EXPECT_EQ(t.status, t.state == "old-image" ? 0x30 : 0x3c);
          EXPECT_EQ(RecordLength(page, t.offset), t.length);
          EXPECT_EQ(t.intact, t.length);
        } else {
          // A later row now starts where the deleted one did: all of it, or all but
          // `intact` bytes at the end.
          ASSERT_TRUE(t.state == "overwritten" || t.state == "partial") << t.state;
          EXPECT_LT(pointed, slots) << "the later row's slot";
          EXPECT_EQ(page[t.offset], 0x30);
          EXPECT_EQ(RecordLength(page, t.offset) + t.intact, t.length);
          EXPECT_EQ(t.intact == 0, t.state == "overwritten");
        }
      }
      for (std::int64_t p = 0; p < static_cast<std::int64_t>(file.size() / kPageSize); ++p) {
        const ByteSpan page = page_of(p);
        // The table's pages: allocated in its own (uniform) extents.
        if (page[header::kType] != page_type::kData || (pfs_byte(p) & 0x60) != 0x40) continue;
        EXPECT_EQ(le16(page, header::kGhostCount), ghosts.count(p) ? ghosts[p] : 0) << "page " << p;
        if (!ghosts.count(p)) {
          EXPECT_EQ(pfs_byte(p) & 0x08, 0) << "page " << p;
        }
      }
      std::multiset<int> want_deleted, want_old;
      for (int id = 1; id <= kRows; ++id) {
        if (c.deleted(id)) want_deleted.insert(id);
        else if (c.updated(id)) want_old.insert(id);
      }
      EXPECT_EQ(deleted_ids, want_deleted);
      EXPECT_EQ(old_images, want_old);
    }
  }
}

}  // namespace
}  // namespace mdfs
