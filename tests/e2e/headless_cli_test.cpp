// A deleted data file whose first pages were written over afterwards, as the first
// clusters of a deleted file are the likeliest to be: the scan finds no page 0 and
// offers the database without its file header ("nohead1"), the assembly writes it
// by page number with page 0 rebuilt and says so with status 3, and every table
// whose pages all survived reads as it did in the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/page.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// judge-evidence: no page that differs from the original is reported proved, and
// an output that differs comes with status 3.
int JudgeEvidence(const std::string& original, const std::string& recovered, int exit_code) {
  const std::string cmd = std::string(MDFS_TOOLS_DIR) + "/judge-evidence '" + original + "' '" + recovered + "' " +
                          std::to_string(exit_code) + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Writes a filler pattern over the file's first `bytes` bytes where they lay on the
// image (the file's cluster runs, from the tool's facts).
void OverwriteFileStart(const test::TestImage& img, std::int64_t bytes) {
  std::fstream f(img.image, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open());
  for (const test::ImageRun& run : img.runs) {
    if (run.file_offset >= bytes) continue;
    const std::int64_t n = std::min(run.bytes, bytes - run.file_offset);
    const std::string filler(static_cast<std::size_t>(n), '\xA5');
    f.seekp(run.sector * 512);
    f.write(filler.data(), static_cast<std::streamsize>(n));
  }
  ASSERT_TRUE(f.good());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// True when a row of `rows --all-rows --csv` (columns _state, _page, ...) lies on a
// page below `pages`.
bool RowsOnPagesBelow(const std::string& csv, int pages) {
  const std::vector<std::string> lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t a = lines[i].find(',');
    if (a == std::string::npos) continue;
    const std::size_t b = lines[i].find(',', a + 1);
    const std::string page = lines[i].substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (!page.empty() && std::all_of(page.begin(), page.end(), ::isdigit) && std::stoll(page) < pages) return true;
  }
  return false;
}

// The inferred tables of a `tables` listing: name, rows and columns of each.
struct InferredTable {
  std::string name;
  std::size_t rows = 0, columns = 0;
};
std::vector<InferredTable> InferredTables(const std::string& listing) {
  std::vector<InferredTable> tables;
  bool inferred = false;
  for (const std::string& line : Lines(listing)) {
    if (line == "-- inferred tables --") {
      inferred = true;
      continue;
    }
    InferredTable t;
    const std::size_t at = line.find("\tinferred\t");
    if (!inferred || at == std::string::npos ||
        std::sscanf(line.c_str() + at, "\tinferred\t%zu rows\t%zu columns", &t.rows, &t.columns) != 2)
      continue;
    t.name = line.substr(0, at);
    tables.push_back(std::move(t));
  }
  return tables;
}

// The allocation pages the assembly rebuilt where the first pages were lost (PFS 1,
// GAM 2, SGAM 3), held to the original file's: the report calls them rebuilt, never
// proved; they carry the file's protection; the PFS byte of every page found has
// the original's allocated and IAM bits, and of every page not found says free; the
// GAM marks an extent allocated where the PFS marks a page of it, and otherwise only
// where the original did too (an IAM page found names it); the SGAM claims no mixed
// extent. A page the original's PFS had freed but that was found
// with its header is marked allocated (its page alone cannot tell): counted, so
// that what the rebuilt map cannot know shows.
void CheckRebuiltAllocationPages(const std::string& original, const std::string& written,
                                 const std::vector<std::string>& report) {
  const std::vector<std::uint8_t> orig = test::ReadWholeFile(original), out = test::ReadWholeFile(written);
  const std::int64_t pages = static_cast<std::int64_t>(out.size() / kPageSize);
  ASSERT_GE(pages, 8);
  auto page = [](const std::vector<std::uint8_t>& file, std::int64_t k) {
    return ByteSpan(file).subspan(static_cast<std::size_t>(k) * kPageSize, kPageSize);
  };
  const int protection = page(orig, 1)[header::kFlagsHigh] & 0x0F;
  for (const auto& [k, type] : std::initializer_list<std::pair<int, int>>{{1, page_type::kPfs}, {2, page_type::kGam}, {3, page_type::kSgam}}) {
    SCOPED_TRACE("page " + std::to_string(k));
    ASSERT_GT(report.size(), static_cast<std::size_t>(k) + 1);
    EXPECT_TRUE(Contains(report[static_cast<std::size_t>(k) + 1], "\tunverified\trebuilt\t")) << report[static_cast<std::size_t>(k) + 1];
    const PageHeader h = ReadPageHeader(page(out, k));
    EXPECT_EQ(h.type, type);
    EXPECT_EQ(h.page_number, k);
    EXPECT_EQ(h.file_id, 1);
    EXPECT_EQ(h.protection(), protection);
    EXPECT_TRUE(IsPageValid(page(out, k)));
    // The header fields and record layout a real one has (its log sequence number
    // and protection word aside).
    const ByteSpan real = page(orig, k);
    const PageHeader r = ReadPageHeader(real);
    EXPECT_EQ(h.slot_count, r.slot_count);
    EXPECT_EQ(h.free_count, r.free_count);
    EXPECT_EQ(h.free_data, r.free_data);
    EXPECT_EQ(h.object_id, r.object_id);
    for (std::uint16_t s = 0; s < h.slot_count; ++s)
      EXPECT_EQ(le16(page(out, k), SlotOffset(page(out, k), s) + 2), le16(real, SlotOffset(real, s) + 2)) << "slot " << s;
  }
  std::vector<std::uint8_t> pfs_out(page(out, 1).begin(), page(out, 1).end()), pfs_orig(page(orig, 1).begin(), page(orig, 1).end());
  RestoreTornBits(pfs_out);
  RestoreTornBits(pfs_orig);
  auto pfs_byte = [](const std::vector<std::uint8_t>& pfs, std::int64_t q) {
    return pfs[SlotOffset(pfs, 0) + 4 + static_cast<std::size_t>(q)];
  };
  int freed_kept = 0, lost_in_use = 0;
  for (std::int64_t q = 4; q < std::min<std::int64_t>(pages, kPfsInterval); ++q) {
    const ByteSpan p = page(out, q);
    const bool found = std::any_of(p.begin(), p.end(), [](std::uint8_t b) { return b != 0; });
    const std::uint8_t got = pfs_byte(pfs_out, q), want = pfs_byte(pfs_orig, q);
    if (!found) {
      EXPECT_EQ(got, 0) << "page " << q << " not found";
      if (want & 0x40) ++lost_in_use;
    } else if (want & 0x40) {
      EXPECT_EQ(got & 0x50, want & 0x50) << "page " << q;
    } else if (got & 0x40) {
      ++freed_kept;
    }
  }
  std::vector<std::uint8_t> gam(page(out, 2).begin(), page(out, 2).end()), sgam(page(out, 3).begin(), page(out, 3).end()),
      gam_orig(page(orig, 2).begin(), page(orig, 2).end());
  RestoreTornBits(gam);
  RestoreTornBits(sgam);
  RestoreTornBits(gam_orig);
  auto gam_free = [](const std::vector<std::uint8_t>& map, std::int64_t e) {
    return (map[SlotOffset(map, 1) + 4 + static_cast<std::size_t>(e / 8)] >> (e % 8)) & 1;
  };
  // An extent with a page in use is allocated; one with none only where an IAM page
  // found names it, so never where the original had it free.
  int named_only = 0, lost_allocated = 0;
  for (std::int64_t e = 0; e < pages / 8; ++e) {
    bool used = e == 0;
    for (std::int64_t q = e * 8; q < e * 8 + 8; ++q) used = used || (pfs_byte(pfs_out, q) & 0x40) != 0;
    if (used) {
      EXPECT_EQ(gam_free(gam, e), 0) << "extent " << e;
    } else if (gam_free(gam, e) == 0) {
      EXPECT_EQ(gam_free(gam_orig, e), 0) << "extent " << e << " allocated, free in the original";
      ++named_only;
    } else if (gam_free(gam_orig, e) == 0) {
      ++lost_allocated;
    }
    EXPECT_EQ(sgam[SlotOffset(sgam, 1) + 4 + static_cast<std::size_t>(e / 8)], 0) << "extent " << e;
  }
  std::cout << "  rebuilt PFS: " << freed_kept << " pages found that the original had freed kept allocated, "
            << lost_in_use << " pages in use not found marked free; rebuilt GAM: " << named_only
            << " extents with no page found kept allocated by an IAM page, " << lost_allocated
            << " allocated extents marked free\n";
}

TEST(HeadlessCli, ADataFileWithoutItsFirstPagesIsAssembledByPageNumber) {
  struct Case {
    const char* corpus;
    int lost_pages;
    // Tables with no row on a lost page that nothing names any more: empty ones whose
    // only catalogue row lay on a lost page (2000: sysobjects' first page is page 8).
    int unnamed;
  };
  const std::vector<Case> cases = {
      {"v539_catalog_ajt13a.mdf", 1, 0},  {"v539_catalog_ajt13a.mdf", 16, 1},  // 2000: dtproperties
      {"v655_pubs_itsligo.mdf", 1, 0},    {"v655_pubs_itsligo.mdf", 16, 0},    // 2008
      // 2016: no boot page says the release, yet the system tables' pages are told
      // apart from their own headers.
      {"v852_school_kancheng.mdf", 1, 0}, {"v852_school_kancheng.mdf", 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.corpus) + ", pages 0-" + std::to_string(c.lost_pages - 1) + " lost");
    test::TempDir tmp;
    const std::string original = test::CorpusPath(c.corpus);
    if (original.empty()) GTEST_SKIP() << "corpus file missing: " << c.corpus;
    const test::TestImage img =
        test::MakeTestImage(tmp.dir(), "disk.img", original, {"-t", "fat32", "-s", "257M", "-c", "8", "-S", "deleted"});
    ASSERT_TRUE(img.ok()) << img.stderr_text;
    // The same image before the overwrite, assembled from its head file: what the
    // headless assembly is held to (the layout's own limits, such as torn tails no
    // lead-in completes, are the same in both).
    const std::string whole_set = tmp.file("whole-set");
    ASSERT_EQ(test::RunMdfsalvage({"scan", img.image, "--out", whole_set}, tmp.dir()).exit_code, 0);
    const std::string reference = tmp.file("reference.mdf");
    const auto referenced = test::RunMdfsalvage(
        {"assemble", whole_set, "--head", "hmdf" + img.Text("page0_sector"), "--out", reference}, tmp.dir());
    ASSERT_TRUE(referenced.exit_code == 0 || referenced.exit_code == 3) << referenced.err;
    OverwriteFileStart(img, std::int64_t{c.lost_pages} * static_cast<std::int64_t>(kPageSize));

    // The scan finds pages but no data file: it says so, names the headless head, and ends 3.
    const std::string set = tmp.file("set");
    const auto scan = test::RunMdfsalvage({"scan", img.image, "--out", set}, tmp.dir());
    EXPECT_EQ(scan.exit_code, 3) << scan.err;
    EXPECT_TRUE(Contains(scan.out, "无文件头的数据库" + set + "/nohead1")) << scan.out;
    EXPECT_TRUE(Contains(scan.err, "没有文件头的数据库,组装时用--head nohead1")) << scan.err;
    fs::remove(img.image);
    const auto listed = test::RunMdfsalvage({"set", set}, tmp.dir());
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_TRUE(Contains(listed.out, "nohead1")) << listed.out;

    const std::string out = tmp.file("rebuilt.mdf");
    const auto assembled = test::RunMdfsalvage({"assemble", set, "--head", "nohead1", "--out", out}, tmp.dir());
    ASSERT_EQ(assembled.exit_code, 3) << assembled.err;
    EXPECT_TRUE(Contains(assembled.err, "第0页(文件头)已重建")) << assembled.err;
    // Pages 1-3 (the allocation maps) are rebuilt, not zero-filled.
    if (c.lost_pages > 1) {
      EXPECT_TRUE(Contains(assembled.err, "没有找到、已补零的页: 4-")) << assembled.err;
    }
    // No page that differs from the original is reported proved. Without page 0 the
    // size is the highest page found, up to a whole extent: never-used pages at the
    // end of the original are not written.
    EXPECT_EQ(JudgeEvidence(original, out, assembled.exit_code), 0);
    EXPECT_LE(test::ReadWholeFile(out).size(), test::ReadWholeFile(original).size());
    const std::vector<std::uint8_t> report_bytes = test::ReadWholeFile(out + ".pages.tsv");
    const std::vector<std::string> report = Lines(std::string(report_bytes.begin(), report_bytes.end()));
    ASSERT_GT(report.size(), 1u);
    EXPECT_TRUE(Contains(report[1], "\trebuilt\t")) << report[1];
    if (c.lost_pages > 1) {
      EXPECT_TRUE(Contains(assembled.err, "分配页(PFS/GAM/SGAM)没有找到,已按找到的页重建: 1-3")) << assembled.err;
      CheckRebuiltAllocationPages(original, out, report);
    }

    // The set browses through its headless head as the written file reads: the same
    // listing and rows, incomplete (3) since its page 0 is rebuilt; an export of it
    // is incomplete too.
    const auto tables_out = test::RunMdfsalvage({"tables", out}, tmp.dir());
    const auto tables_set = test::RunMdfsalvage({"tables", set, "--head", "nohead1"}, tmp.dir());
    EXPECT_EQ(tables_set.exit_code, 3) << tables_set.err;
    EXPECT_EQ(tables_set.out, tables_out.out) << tables_set.err;
    EXPECT_TRUE(Contains(tables_set.err, "第0页(文件头)已重建")) << tables_set.err;
    const auto exported = test::RunMdfsalvage({"export", set, "--head", "nohead1", "--to", tmp.file("set.sqlite")}, tmp.dir());
    EXPECT_EQ(exported.exit_code, 3) << exported.err;

    // Tables, by the catalogue of each file. Every table none of whose rows lay on a
    // lost page reads as from the head file, through the written file and through the
    // set alike; with page 0 lost, that is every table. A table whose catalogue rows
    // were lost with those pages comes back as an inferred table with its rows and
    // columns (their values read by a guessed layout); an empty one leaves nothing.
    const auto tables_ref = test::RunMdfsalvage({"tables", reference}, tmp.dir());
    if (c.lost_pages == 1) {
      EXPECT_EQ(tables_out.out, tables_ref.out) << tables_out.err;
    }
    const std::vector<std::string> listed_ref = test::ListedTableNames(tables_ref.out),
                                   listed_out = test::ListedTableNames(tables_out.out);
    std::vector<InferredTable> inferred = InferredTables(tables_out.out);
    int same = 0, untouched = 0, by_inference = 0, by_surviving_columns = 0;
    std::string differing;
    for (const std::string& table : listed_ref) {
      const auto want = test::RunMdfsalvage({"rows", reference, table}, tmp.dir());
      const bool listed = std::find(listed_out.begin(), listed_out.end(), table) != listed_out.end();
      const auto got = listed ? test::RunMdfsalvage({"rows", out, table}, tmp.dir()) : test::CommandResult{};
      const bool lost_rows = RowsOnPagesBelow(test::RunMdfsalvage({"rows", reference, table, "--all-rows", "--csv"}, tmp.dir()).out,
                                              c.lost_pages);
      if (!lost_rows) {
        ++untouched;
        const std::vector<std::string> want_lines = Lines(want.out);
        if (listed) {
          EXPECT_EQ(got.out, want.out) << table;
          EXPECT_EQ(test::RunMdfsalvage({"rows", set, table, "--head", "nohead1"}, tmp.dir()).out, want.out) << table;
          // Deleted records are told from the PFS: the written file's rebuilt one hides
          // no row the set, read without it, gives.
          EXPECT_EQ(test::RunMdfsalvage({"rows", out, table, "--all-rows", "--csv"}, tmp.dir()).out,
                    test::RunMdfsalvage({"rows", set, table, "--head", "nohead1", "--all-rows", "--csv"}, tmp.dir()).out)
              << table;
        } else if (want_lines.size() > 1) {
          const std::pair<std::size_t, std::size_t> shape{want_lines.size() - 1,
                                                          static_cast<std::size_t>(std::count(want_lines[0].begin(), want_lines[0].end(), '\t')) + 1};
          // Its rows come back; how many columns the guess makes is the inference's
          // own measure (tests/rows/lost_tables_test.cpp), reported here.
          auto match = std::find_if(inferred.begin(), inferred.end(),
                                    [&](const InferredTable& t) { return t.rows == shape.first && t.columns == shape.second; });
          if (match == inferred.end())
            match = std::find_if(inferred.begin(), inferred.end(), [&](const InferredTable& t) { return t.rows == shape.first; });
          EXPECT_NE(match, inferred.end()) << table << ": no inferred table of " << shape.first << " rows";
          if (match != inferred.end()) {
            if (match->columns != shape.second) differing += " (" + table + ": " + std::to_string(match->columns) + " columns inferred)";
            // Read by the columns its surviving catalogue rows give (their names head
            // it), it has the original's values, row for row.
            const std::vector<std::string> got_lines = Lines(test::RunMdfsalvage({"rows", out, match->name}, tmp.dir()).out);
            if (!got_lines.empty() && got_lines[0] == want_lines[0]) {
              std::vector<std::string> a(want_lines.begin() + 1, want_lines.end()), b(got_lines.begin() + 1, got_lines.end());
              std::sort(a.begin(), a.end());
              std::sort(b.begin(), b.end());
              EXPECT_EQ(b, a) << table << " read as " << match->name;
              ++by_surviving_columns;
            }
            inferred.erase(match);
            ++by_inference;
          }
        }
      }
      if (got.out == want.out && !got.out.empty()) {
        ++same;
      } else {
        differing += " " + table;
      }
    }
    std::cout << "  " << c.corpus << ", pages 0-" << c.lost_pages - 1 << " lost: " << listed_out.size() << " of "
              << listed_ref.size() << " tables listed, " << same << " with the same rows, " << by_inference
              << " found again as inferred tables, " << by_surviving_columns << " of them with their surviving columns ("
              << untouched << " with no row on a lost page); differing:" << differing
              << "\n";
    EXPECT_EQ(same + by_inference, untouched - c.unnamed);
    if (c.lost_pages == 1) {
      EXPECT_EQ(same, static_cast<int>(listed_ref.size()));
    }
  }
}

// Two databases deleted from two volumes of one disk, each without its first page:
// their page numbers clash, and the scan offers one headless head per database.
// Each written file holds pages of its own database only, never the other's, and
// lists that database's tables; fragments nothing assigns are taken by neither and
// named.
TEST(HeadlessCli, TwoDatabasesWithoutTheirFirstPageAreKeptApart) {
  test::TempDir tmp;
  const std::vector<std::string> corpus = {"v539_catalog_ajt13a.mdf", "v539_huarun_liankunyu.mdf"};
  std::vector<std::vector<std::uint8_t>> originals;
  const std::string disk = tmp.file("disk.img");
  for (std::size_t k = 0; k < corpus.size(); ++k) {
    const std::string original = test::CorpusPath(corpus[k]);
    if (original.empty()) GTEST_SKIP() << "corpus file missing: " << corpus[k];
    originals.push_back(test::ReadWholeFile(original));
    const test::TestImage img = test::MakeTestImage(tmp.dir(), "part" + std::to_string(k) + ".img", original,
                                                    {"-t", "fat32", "-s", "257M", "-c", "8", "-S", "deleted"});
    ASSERT_TRUE(img.ok()) << img.stderr_text;
    OverwriteFileStart(img, static_cast<std::int64_t>(kPageSize));
    // The two volumes one after the other, as partitions of one disk.
    std::ifstream in(img.image, std::ios::binary);
    std::ofstream out(disk, std::ios::binary | std::ios::app);
    out << in.rdbuf();
    ASSERT_TRUE(out.good());
    fs::remove(img.image);
  }
  const std::string set = tmp.file("set");
  const auto scan = test::RunMdfsalvage({"scan", disk, "--whole-disk", "--out", set}, tmp.dir());
  EXPECT_EQ(scan.exit_code, 3) << scan.err;
  EXPECT_TRUE(Contains(scan.out, set + "/nohead1:")) << scan.out;
  EXPECT_TRUE(Contains(scan.out, set + "/nohead1_2:")) << scan.out;
  EXPECT_TRUE(Contains(scan.out, "分成2个数据库")) << scan.out;
  fs::remove(disk);

  std::vector<int> matched(originals.size(), 0);
  for (const std::string head : {"nohead1", "nohead1_2"}) {
    SCOPED_TRACE(head);
    const std::string written = tmp.file(head + ".mdf");
    const auto assembled = test::RunMdfsalvage({"assemble", set, "--head", head, "--out", written}, tmp.dir());
    ASSERT_EQ(assembled.exit_code, 3) << assembled.err;
    const std::vector<std::uint8_t> file = test::ReadWholeFile(written);
    // Pages where the two databases differ: each is one database's or a zero page.
    std::vector<std::int64_t> own(originals.size(), 0);
    const std::vector<std::uint8_t> zero(kPageSize, 0);
    for (std::size_t p = kPageSize; p + kPageSize <= file.size(); p += kPageSize) {
      const std::vector<std::uint8_t> page(file.begin() + static_cast<std::ptrdiff_t>(p),
                                           file.begin() + static_cast<std::ptrdiff_t>(p + kPageSize));
      if (page == zero) continue;
      std::vector<bool> equal(originals.size(), false);
      for (std::size_t k = 0; k < originals.size(); ++k)
        equal[k] = originals[k].size() >= p + kPageSize &&
                   std::equal(page.begin(), page.end(), originals[k].begin() + static_cast<std::ptrdiff_t>(p));
      if (equal[0] != equal[1]) ++own[equal[0] ? 0 : 1];
    }
    const std::size_t mine = own[0] >= own[1] ? 0 : 1;
    EXPECT_GT(own[mine], 0);
    EXPECT_EQ(own[1 - mine], 0) << "pages of " << corpus[1 - mine] << " in the file of " << corpus[mine];
    ++matched[mine];
    // Fragments that nothing assigns are named, not guessed.
    if (Contains(scan.out, "没有采用")) {
      EXPECT_TRUE(Contains(assembled.err, "分不清属于哪个数据库")) << assembled.err;
    }
    std::cout << "  " << head << ": " << own[mine] << " pages of " << corpus[mine] << "\n";
    // Each database's own tables, listed from its own catalogue.
    const auto tables = test::RunMdfsalvage({"tables", written}, tmp.dir());
    const auto tables_original = test::RunMdfsalvage({"tables", test::CorpusPath(corpus[mine])}, tmp.dir());
    EXPECT_EQ(test::ListedTableNames(tables.out), test::ListedTableNames(tables_original.out)) << tables.err;
  }
  EXPECT_EQ(matched, (std::vector<int>{1, 1}));
}

}  // namespace
}  // namespace mdfs
