// Damaged input on the command line: a size field that lies, a zeroed boot page, a
// truncated file or fragment-set member, a page whose slot count was zeroed, and
// arguments out of range. Each must end with a bounded output, the "incomplete"
// status 3 and a summary of what is missing, or a clear rejection; and what survives
// must still come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "assemble/output_size.h"
#include "core/page.h"
#include "support/corpus.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string CorpusPath(const std::string& name) {
  if (std::string path = test::CorpusPath(name); !path.empty()) return path;
  throw std::runtime_error("corpus file missing: " + name);
}

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The recorded size on page 0 (8192 bytes at record_offset) set to pages: the four
// bytes in front of the first four 0xFF bytes from the page's first record on, as
// the page reads with its torn bits put back.
bool PatchRecordedSize(Bytes& file, std::size_t record_offset, std::int32_t recorded, std::int32_t pages) {
  Bytes page(file.begin() + static_cast<std::ptrdiff_t>(record_offset),
             file.begin() + static_cast<std::ptrdiff_t>(record_offset + 8192));
  RestoreTornBits(page);
  const auto first_record = static_cast<std::size_t>(le16(ByteSpan(page), 8190));
  for (std::size_t i = std::max<std::size_t>(first_record, 4); i + 4 <= 8189; ++i) {
    if (page[i] == 0xFF && page[i + 1] == 0xFF && page[i + 2] == 0xFF && page[i + 3] == 0xFF) {
      if (les32(ByteSpan(page), i - 4) != recorded || (i - 4) % 512 > 508) return false;
      for (int b = 0; b < 4; ++b)
        file[record_offset + i - 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(pages >> (8 * b));
      return true;
    }
  }
  return false;
}

// The data page of a user table (allocation unit index part 256 and up) with the
// most slots; -1 when none holds more than 2.
std::int64_t FullestUserDataPage(const Bytes& bytes) {
  std::int64_t victim = -1;
  std::uint16_t most = 2;
  for (std::size_t p = 16; (p + 1) * 8192 <= bytes.size(); ++p) {
    const PageHeader h = ReadPageHeader(ByteSpan(bytes).subspan(p * 8192, 8192));
    if (h.type == page_type::kData && h.index_id >= 256 && h.slot_count > most) {
      victim = static_cast<std::int64_t>(p);
      most = h.slot_count;
    }
  }
  return victim;
}

// In the 2005 LittleItaly file, the large root of one ProductImages value (page
// 215 slot 5: one link, to its 4232 bytes at page 234 slot 0) is made to link to
// page 235 slot 0, a full data record of another image: long enough to fill the
// link, but of another blob id.
void LinkRootToOtherValue(Bytes& b) {
  const std::size_t page = 215 * 8192;
  const std::size_t root = page + le16(ByteSpan(b), page + 8190 - 2 * 5);
  ASSERT_EQ(le16(ByteSpan(b), root + 12), 5) << "not a large root";
  ASSERT_EQ(le32(ByteSpan(b), root + 28), 234u);
  b[root + 28] = 235;
  b[root + 34] = 0;
  b[root + 35] = 0;
}

// A scanned fragment set of a real data file, made once for the whole program.
struct ScannedSet {
  std::string original;  // the data file copied onto the image
  std::string dir;       // the fragment set
  std::string head;      // hmdf<sector>
  std::int64_t pages = 0;
  bool ok = false;
};

const ScannedSet& Scanned() {
  static const test::TempDir tmp;
  static ScannedSet s = [&] {
    ScannedSet r;
    r.original = CorpusPath("v539_huarun_liankunyu.mdf");
    const test::TestImage img = test::MakeTestImage(
        tmp.dir(), "damaged.img", r.original,
        {"-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted", "-r", "8"});
    if (!img.ok()) {
      ADD_FAILURE() << img.stderr_text;
      return r;
    }
    r.dir = tmp.file("set");
    const auto scan = test::RunMdfsalvage({"scan", img.image, "--out", r.dir}, tmp.dir());
    EXPECT_EQ(scan.exit_code, 0) << scan.err;
    r.head = "hmdf" + img.Text("page0_sector");
    r.pages = static_cast<std::int64_t>(fs::file_size(r.original) / 8192);
    r.ok = scan.exit_code == 0 && fs::exists(r.dir + "/" + r.head);
    return r;
  }();
  return s;
}

// A copy of the scanned set that a case may damage.
std::string CopySet(const test::TempDir& tmp, const ScannedSet& s, const std::string& name) {
  const std::string dir = tmp.file(name);
  fs::copy(s.dir, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dir;
}

TEST(DamagedInputCli, FragmentSetReproductions) {
  test::TempDir tmp;
  const ScannedSet& s = Scanned();
  ASSERT_TRUE(s.ok);
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> damage;
    std::vector<std::string> verb;  // after DIR --head HEAD --out OUT
    int exit_code;
    std::vector<std::string> err_has;   // stderr lines that must appear
    std::vector<std::string> out_has;   // stdout texts that must appear
    std::int64_t max_pages;             // the output holds at most this many pages
  };
  const std::string head = s.head;
  auto head_size_lies = [&](const std::string& dir) {
    Bytes h = test::ReadWholeFile(dir + "/" + head);
    ASSERT_TRUE(PatchRecordedSize(h, 0, static_cast<std::int32_t>(s.pages), 0x7FFFFFFF));
    WriteBytes(dir + "/" + head, h);
  };
  const std::vector<Case> cases = {
      {"recorded size 0x7FFFFFFF, assemble", head_size_lies, {"assemble", "--fill-gaps"}, 3,
       {"/2147483647页"}, {"记录的文件大小2147483647页没有佐证"}, s.pages},
      {"recorded size 0x7FFFFFFF, combine", head_size_lies, {"combine"}, 3,
       {"/2147483647页"}, {"组合完毕"}, s.pages},
      {"truncated head file",
       [&](const std::string& dir) {
         const auto records = fs::file_size(dir + "/" + head) / 8196;
         ASSERT_GT(records, 34u);  // page 32 names the data file and must stay
         fs::resize_file(dir + "/" + head, (records - 4) * 8196);
       },
       {"assemble", "--no-fill-gaps"}, 3, {"不完整:写入"}, {}, s.pages},
      {"truncated fragment table", [&](const std::string& dir) { fs::resize_file(dir + "/ctlinfo1", 7696); },
       {"assemble", "--no-fill-gaps"}, 3, {"不完整:写入"}, {}, s.pages},
      {"intact set", [](const std::string&) {}, {"assemble", "--fill-gaps"}, 0, {}, {"正确,系统找到文件大小等于文件实际大小"}, s.pages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = CopySet(tmp, s, std::string("set-") + std::to_string(&c - cases.data()));
    c.damage(dir);
    const std::string out = tmp.file("out.mdf");
    fs::remove(out);
    std::vector<std::string> args = {c.verb[0], dir, "--head", head, "--out", out};
    args.insert(args.end(), c.verb.begin() + 1, c.verb.end());
    const auto r = test::RunMdfsalvage(args, tmp.dir());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const auto& e : c.err_has) EXPECT_TRUE(Contains(r.err, e)) << e << "\n" << r.err;
    for (const auto& o : c.out_has) EXPECT_TRUE(Contains(r.out, o)) << o << "\n" << r.out;
    if (c.exit_code == 3 && !r.err.empty()) {
      EXPECT_EQ(Lines(r.err).back().rfind("不完整:", 0), 0u) << "the summary is the last line";
    }
    ASSERT_TRUE(fs::exists(out));
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(out)), c.max_pages * 8192);
    // The evidence report beside it is bounded too: a line per written page at most.
    if (fs::exists(out + ".pages.tsv")) {
      EXPECT_LE(static_cast<std::int64_t>(fs::file_size(out + ".pages.tsv")), (c.max_pages + 2) * 400);
    }
  }
}

TEST(DamagedInputCli, BrowsingTheSetListsWhatTheAssembledFileLists) {
  test::TempDir tmp;
  const ScannedSet& s = Scanned();
  ASSERT_TRUE(s.ok);
  const std::string out = tmp.file("assembled.mdf");
  const auto assembled = test::RunMdfsalvage({"assemble", s.dir, "--head", s.head, "--out", out}, tmp.dir());
  ASSERT_TRUE(assembled.exit_code == 0 || assembled.exit_code == 3) << assembled.err;
  // The set's pages are read where the assembly takes them from, torn tails
  // completed from the lead-in blocks: the listing is the assembled file's, and
  // incomplete exactly when the assembly or the file's listing is.
  const auto from_set = test::RunMdfsalvage({"tables", s.dir, "--head", s.head}, tmp.dir());
  const auto from_file = test::RunMdfsalvage({"tables", out}, tmp.dir());
  EXPECT_EQ(from_set.exit_code, std::max(from_file.exit_code, assembled.exit_code)) << from_set.err;
  if (from_set.exit_code == 3) {
    EXPECT_EQ(Lines(from_set.err).back().rfind("不完整:", 0), 0u) << from_set.err;
  }
  EXPECT_GT(Lines(from_file.out).size(), 2u);
  EXPECT_EQ(from_set.out, from_file.out);
  EXPECT_EQ(from_set.out, test::RunMdfsalvage({"tables", s.original}, tmp.dir()).out);
}

// Data files damaged in place: the listing or the rows that survive, status 3 and
// what is missing.
TEST(DamagedInputCli, DataFileReproductions) {
  test::TempDir tmp;
  const std::string pubs = CorpusPath("v655_pubs_itsligo.mdf");
  const auto intact = test::RunMdfsalvage({"tables", pubs}, tmp.dir());
  ASSERT_EQ(intact.exit_code, 0) << intact.err;
  const Bytes bytes = test::ReadWholeFile(pubs);
  const auto pages = static_cast<std::int64_t>(bytes.size() / 8192);

  // roysched's data page (all of its 86 rows), and the data page of the catalogue's
  // sysobjects that the 2000 file's first one links on to.
  const std::int64_t roysched = FullestUserDataPage(bytes);
  ASSERT_GT(roysched, 0);
  const std::string catalog2000 = CorpusPath("v539_catalog_ajt13a.mdf");
  const std::string littleitaly = CorpusPath("v611_littleitaly_apress-ecommerce.mdf");

  struct Case {
    const char* name;
    std::string corpus;
    std::function<void(Bytes&)> damage;
    std::vector<std::string> verb;  // after FILE
    std::vector<std::string> err_has;
    bool same_listing;  // stdout equals the intact file's listing
    std::vector<std::string> out_has = {};
  };
  const std::vector<Case> cases = {
      // A catalogue page that cannot be read: the tables it held are not listed, and
      // the last line names the system table and the page.
      {"zeroed sysobjects page of a 2000 file", catalog2000,
       [](Bytes& b) { std::fill(b.begin() + 127 * 8192, b.begin() + 128 * 8192, 0); }, {"tables"},
       {"系统表sysobjects有1页无法读取(页127)"}, false},
      {"zeroed sysschobjs page of a 2012 file", CorpusPath("v706_mvcmusicstore_asdeoz.mdf"),
       [](Bytes& b) { std::fill(b.begin() + 245 * 8192, b.begin() + 246 * 8192, 0); }, {"tables"},
       {"系统表sysschobjs有1页无法读取(页245)"}, false},
      // A byte of a record changed behind the page checksum's back: every row is still
      // read, and the page is named.
      {"data page failing its checksum", pubs,
       [&](Bytes& b) { b[static_cast<std::size_t>(roysched) * 8192 + 200] ^= 0x01; }, {"rows", "roysched"},
       {"表roysched有1页校验失败或未经证明(页" + std::to_string(roysched) + ")"}, false},
      // A text page of an image value zeroed: the part found, marked, status 3.
      {"zeroed text page of an image value", littleitaly,
       [](Bytes& b) { std::fill(b.begin() + 240 * 8192, b.begin() + 241 * 8192, 0); }, {"rows", "ProductImages"},
       {"表ProductImages有1个值不完整"}, false, {"…[缺少"}},
      // A byte of an image's data changed behind its text page's checksum: the
      // value is read, and the page is named.
      {"text page failing its checksum", littleitaly, [](Bytes& b) { b[240 * 8192 + 4000] ^= 0x01; },
       {"rows", "ProductImages"}, {"表ProductImages有1页校验失败或未经证明(页240)"}, false},
      // A root whose link names another value's data record: the other value's
      // bytes are not taken for this one.
      {"root linked to another value's data", littleitaly, [](Bytes& b) { LinkRootToOtherValue(b); },
       {"rows", "ProductImages"}, {"表ProductImages有1个值不完整"}, false, {"…[缺少"}},
      {"zeroed boot page", pubs, [](Bytes& b) { std::fill(b.begin() + 9 * 8192, b.begin() + 10 * 8192, 0); },
       {"tables"}, {"未知的数据库版本号0,按目录页推断为SQL2008读取"}, true},
      {"zeroed boot page of a 2012 file", CorpusPath("v706_mvcmusicstore_asdeoz.mdf"),
       [](Bytes& b) { std::fill(b.begin() + 9 * 8192, b.begin() + 10 * 8192, 0); }, {"tables"},
       {"按目录页推断为SQL2008读取"}, false},
      {"boot page cut off", pubs, [](Bytes& b) { b.resize(9 * 8192 + 5000); }, {"tables"},
       {"引导页(第9页)无法读取"}, false},
      {"file cut to a third", pubs, [&](Bytes& b) { b.resize(static_cast<std::size_t>(pages / 3) * 8192); }, {"tables"},
       {"文件只有" + std::to_string(pages / 3) + "/" + std::to_string(pages) + "页"}, false},
      {"file cut in half, rows", pubs, [&](Bytes& b) { b.resize(static_cast<std::size_t>(pages / 2) * 8192); },
       {"rows", "roysched"}, {"文件只有" + std::to_string(pages / 2) + "/" + std::to_string(pages) + "页"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = test::ReadWholeFile(c.corpus);
    c.damage(damaged);
    const std::string file = tmp.file("damaged.mdf");
    WriteBytes(file, damaged);
    std::vector<std::string> args = {c.verb[0], file};
    args.insert(args.end(), c.verb.begin() + 1, c.verb.end());
    const auto r = test::RunMdfsalvage(args, tmp.dir());
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    for (const auto& e : c.err_has) EXPECT_TRUE(Contains(r.err, e)) << e << "\n" << r.err;
    if (!r.err.empty()) {
      EXPECT_EQ(Lines(r.err).back().rfind("不完整:", 0), 0u) << r.err;
    }
    for (const auto& o : c.out_has) EXPECT_TRUE(Contains(r.out, o)) << o;
    if (c.same_listing) {
      // Same version tag and tables; the display text names what the boot page says.
      const auto tag = [](const std::string& out) { return out.substr(0, out.find('\t')); };
      const auto tables = [](const std::string& out) { return out.substr(out.find('\n') + 1); };
      EXPECT_EQ(tag(r.out), tag(intact.out));
      EXPECT_EQ(tables(r.out), tables(intact.out));
    }
  }
}

// A data file this program wrote whose evidence report calls a page unproved: the
// bytes pass their own check, but the rows read from that page are named and the
// status is 3; a table on proved pages reads complete. A report that does not
// list every page is some other file's and counts for nothing.
TEST(DamagedInputCli, PagesTheEvidenceReportDoesNotProveAreNamed) {
  test::TempDir tmp;
  const std::string pubs = CorpusPath("v655_pubs_itsligo.mdf");
  const Bytes bytes = test::ReadWholeFile(pubs);
  const std::int64_t roysched = FullestUserDataPage(bytes);
  ASSERT_GT(roysched, 0);
  const std::string file = tmp.file("recovered.mdf");
  WriteBytes(file, bytes);
  auto report = [&](std::int64_t pages) {
    std::string text = "page\tstatus\tsource\ttail\n";
    for (std::int64_t k = 0; k < pages; ++k)
      text += std::to_string(k) + "\t" + (k == roysched ? "unproved" : "checksum ok") + "\thead record " +
              std::to_string(k) + "\t\n";
    WriteBytes(file + ".pages.tsv", Bytes(text.begin(), text.end()));
  };
  report(static_cast<std::int64_t>(bytes.size() / 8192));
  const auto doubted = test::RunMdfsalvage({"rows", file, "roysched"}, tmp.dir());
  EXPECT_EQ(doubted.exit_code, 3) << doubted.err;
  EXPECT_TRUE(Contains(doubted.err, "表roysched有1页校验失败或未经证明(页" + std::to_string(roysched) + ")")) << doubted.err;
  EXPECT_EQ(Lines(doubted.out).size(), Lines(test::RunMdfsalvage({"rows", pubs, "roysched"}, tmp.dir()).out).size());
  EXPECT_EQ(test::RunMdfsalvage({"rows", file, "authors"}, tmp.dir()).exit_code, 0);
  report(10);
  EXPECT_EQ(test::RunMdfsalvage({"rows", file, "roysched"}, tmp.dir()).exit_code, 0);
}

// A zeroed slot count on one data page of a user table (allocation unit index
// part 256 and up): that table's rows all come
// back, read along the slot array, the page is named and the status is 3; every
// other table reads complete.
TEST(DamagedInputCli, ZeroedSlotCountKeepsTheRows) {
  test::TempDir tmp;
  const std::string pubs = CorpusPath("v655_pubs_itsligo.mdf");
  Bytes bytes = test::ReadWholeFile(pubs);
  // The fullest such page: roysched's, with all its 86 rows.
  const std::int64_t victim = FullestUserDataPage(bytes);
  ASSERT_GT(victim, 0);
  const auto off = static_cast<std::size_t>(victim) * 8192 + header::kSlotCount;
  bytes[off] = bytes[off + 1] = 0;
  const std::string file = tmp.file("slots.mdf");
  WriteBytes(file, bytes);

  const auto listing = test::RunMdfsalvage({"tables", pubs}, tmp.dir());
  int damaged_tables = 0;
  for (const std::string& table : Lines(listing.out)) {
    if (table.rfind("SQL", 0) == 0) continue;  // the version line
    SCOPED_TRACE(table);
    const auto want = test::RunMdfsalvage({"rows", pubs, table}, tmp.dir());
    const auto got = test::RunMdfsalvage({"rows", file, table}, tmp.dir());
    ASSERT_EQ(want.exit_code, 0) << want.err;
    EXPECT_EQ(got.out, want.out) << "rows lost";
    if (got.exit_code == 3) {
      ++damaged_tables;
      EXPECT_TRUE(Contains(got.err, "页页头损坏(页" + std::to_string(victim) + ")")) << got.err;
    } else {
      EXPECT_EQ(got.exit_code, 0) << got.err;
    }
  }
  EXPECT_EQ(damaged_tables, 1);
}

// A value cut short is one account: rows and export name the same table and count,
// both end with status 3, and every export format carries the marker rows shows
// (SQLite, where the value is a BLOB, in its table of partial values).
TEST(DamagedInputCli, PartialValuesKeepTheirMarkerInEveryExport) {
  test::TempDir tmp;
  Bytes bytes = test::ReadWholeFile(CorpusPath("v611_littleitaly_apress-ecommerce.mdf"));
  std::fill(bytes.begin() + 240 * 8192, bytes.begin() + 241 * 8192, 0);  // a text page of ProductImages
  const std::string file = tmp.file("partial.mdf");
  WriteBytes(file, bytes);
  const std::string account = "表ProductImages有1个值不完整";
  const auto rows = test::RunMdfsalvage({"rows", file, "ProductImages"}, tmp.dir());
  EXPECT_EQ(rows.exit_code, 3) << rows.err;
  EXPECT_TRUE(Contains(rows.out, "…[缺少")) << "rows shows the marker";
  EXPECT_TRUE(Contains(rows.err, account)) << rows.err;

  struct Format {
    const char* to;
    std::vector<std::string> must_hold;  // in the output's bytes
  };
  const std::vector<Format> formats = {
      {"out.sqlite", {"mdfsalvage_partial_values", "…[缺少"}},
      {"out.sql", {" /* …[缺少"}},
      {"csvdir", {"…[缺少"}},
      {"out.jsonl", {"…[缺少"}},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.to);
    const std::string to = tmp.file(f.to);
    const auto r = test::RunMdfsalvage({"export", file, "--to", to, "--table", "ProductImages"}, tmp.dir());
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, account)) << r.err;
    EXPECT_TRUE(Contains(r.out, "1 values marked partial")) << r.out;
    std::string written;
    for (const std::string& path : fs::is_directory(to) ? std::vector<std::string>{to + "/ProductImages.csv"}
                                                       : std::vector<std::string>{to}) {
      const Bytes b = test::ReadWholeFile(path);
      written.append(b.begin(), b.end());
    }
    for (const std::string& m : f.must_hold) EXPECT_TRUE(Contains(written, m)) << m;
  }
}

TEST(DamagedInputCli, ArgumentsOutOfRangeAreRejected) {
  test::TempDir tmp;
  const std::string pubs = CorpusPath("v655_pubs_itsligo.mdf");
  const std::string img = tmp.file("none.img");
  WriteBytes(img, Bytes(512 * 64, 0));
  const ScannedSet& s = Scanned();
  ASSERT_TRUE(s.ok);
  const std::vector<std::vector<std::string>> cases = {
      {"scan", img, "--out", tmp.file("o1"), "--file-id", "65537"},
      {"scan", img, "--out", tmp.file("o2"), "--file-id", "70000"},
      {"scan", img, "--out", tmp.file("o3"), "--file-id=-5"},
      {"scan", img, "--out", tmp.file("o4"), "--file-id", "0"},
      {"set", s.dir, "--file-id=-1"},
      {"tables", pubs, "--codepage", ""},
      {"rows", pubs, "titles", "--codepage", ""},
      {"next-fragment", s.dir, "--after-row", "0"},
      {"next-fragment", s.dir, "--after-row", "999999"},
      {"next-fragment", s.dir, "--after-page=-1"},
      {"next-fragment", s.dir, "--after-page", "x"},
      {"rows", pubs, "titles", "--limit", "abc"},
      {"rows", pubs, "titles", "--limit=-5"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = test::RunMdfsalvage(args, tmp.dir());
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty()) << "nothing done: " << r.out;
  }
  // A head names a file of a fragment set: given with a data file, it is refused
  // rather than ignored.
  const auto head_on_file = test::RunMdfsalvage({"tables", pubs, "--head", "nohead1"}, tmp.dir(), "C");
  EXPECT_EQ(head_on_file.exit_code, 1);
  EXPECT_TRUE(Contains(head_on_file.err, "only to a fragment set")) << head_on_file.err;
  EXPECT_TRUE(head_on_file.out.empty()) << head_on_file.out;
}

// The room check refuses a plan larger than the file system and names both sizes.
TEST(OutputRoom, RefusesWhatDoesNotFit) {
  test::TempDir tmp;
  EXPECT_TRUE(EnsureRoomForOutput(tmp.file("small.mdf"), 10).ok());
  const std::int64_t huge = std::int64_t{1} << 40;  // 8 PiB of pages
  const Status refused = EnsureRoomForOutput(tmp.file("huge.mdf"), huge);
  ASSERT_FALSE(refused.ok());
  const std::string& told = refused.error().message;
  EXPECT_TRUE(Contains(told, std::to_string(huge * 8192) + "字节")) << told;
  EXPECT_TRUE(Contains(told, "字节可用")) << told;
  EXPECT_FALSE(fs::exists(tmp.file("huge.mdf")));
}

}  // namespace
}  // namespace mdfs
