#include "scan/page_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>

#include "core/binary_file.h"
#include "core/convert.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"
#include "support/fake_sector_source.h"
#include "support/page_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kFound = "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件";

// Page n of a small data file of `pages` pages with file id `id`: page 0 records
// the size, page 1 is the first PFS page, page 32 names the file "c:\db\shop.mdf".
// Byte 4000 marks the page (n & 0xFF) and byte 4001 the file id.
Bytes FilePage(int n, int pages, std::uint16_t id = 1) {
  test::PageBuilder b;
  b.FileId(id).PageNumber(n).Byte(4000, n & 0xFF).Byte(4001, id & 0xFF).Byte(4002, (n >> 8) & 0xFF);
  if (n == 0) {
    b.Type(15).ObjectId(99);
    Bytes row(16, 0);
    put32(row, 4, static_cast<std::uint32_t>(pages));
    put32(row, 8, 0xFFFFFFFF);
    b.AddRecord(row);
  } else if (n == 1) {
    b.Type(11).ObjectId(99);
    b.AddRecord(Bytes(8, 0x40));
  } else if (n == 32) {
    b.AddRecord(test::Wide("shop  c:\\db\\shop.mdf"));
  } else {
    b.AddRecord(Bytes(20, static_cast<std::uint8_t>(n)));
  }
  return b.BuildTorn(1);
}

// A disk image: pages first..first+count-1 of the file placed from sector at.
void Place(test::FakeSectorSource& src, std::int64_t at, int first, int count, int pages, std::uint16_t id = 1) {
  for (int i = 0; i < count; ++i) src.Put(at + 16 * i, FilePage(first + i, pages, id));
}

Bytes ReadAll(const std::string& path) {
  BinaryFile f = BinaryFile::OpenRead(path);
  Bytes b(static_cast<std::size_t>(std::max<std::int64_t>(f.Size(), 0)));
  f.ReadAt(0, b);
  return b;
}

std::vector<FragmentRecord> Fragments(const std::string& path) {
  Bytes b = ReadAll(path);
  std::vector<FragmentRecord> out;
  for (std::size_t at = 0; at + kFragmentRecordSize <= b.size(); at += kFragmentRecordSize)
    out.push_back(DecodeFragmentRecord(ByteSpan(b.data() + at, kFragmentRecordSize)));
  return out;
}

// (page number, sector) of every page record of a head file or page file.
std::vector<std::pair<int, int>> Records(const std::string& path) {
  Bytes b = ReadAll(path);
  std::vector<std::pair<int, int>> out;
  for (std::size_t at = 0; at + kPageRecordSize <= b.size(); at += kPageRecordSize) {
    ByteSpan rec(b.data() + at, kPageRecordSize);
    out.emplace_back(les32(rec, 32), PageRecordSector(rec));
  }
  return out;
}

// A partition image of another file system: boot byte 13 gives 8 sectors per
// cluster; no free-cluster map.
struct ScanFixture {
  test::TempDir tmp;
  test::ScriptedOperator op;
  ScannerState state;
  test::FakeSectorSource* src;
  ScanOptions o;

  explicit ScanFixture(std::int64_t sectors = 20000) {
    auto fake = std::make_unique<test::FakeSectorSource>(sectors);
    if (sectors > 0) fake->At(0)[13] = 8;
    src = fake.get();
    state.SourceHandle = std::move(fake);
    o.source = ScanSource::PartitionImage;
  }
  ScanOutcome Run() {
    op.save_paths.push_back(tmp.file("allmdf"));
    return RunScan(o, state, op);
  }
  std::string F(const std::string& name) const { return tmp.file(name); }
};

TEST(PageScanner, ContiguousFileBecomesOneHeadFile) {
  for (bool format_mode : {false, true}) {
    SCOPED_TRACE(format_mode ? "format mode" : "deleted mode");
    ScanFixture fx;
    Place(*fx.src, 2048, 0, 40, 40);
    fx.o.format_mode = format_mode;
    bool button2_disabled = false, options_disabled = false;
    std::string spfile;
    fx.o.disable_scan_start = [&] { button2_disabled = true; };
    fx.o.disable_options = [&] { options_disabled = true; };
    fx.o.page_file_chosen = [&](const std::string& p) { spfile = p; };
    ScanOutcome r = fx.Run();

    EXPECT_EQ(r.status, ScanStatus::Completed);
    EXPECT_TRUE(r.open_set);
    EXPECT_EQ(r.page_file_path, fx.F("allmdf"));
    EXPECT_EQ(r.head_files, std::vector<std::string>{fx.F("hmdf2048")});
    EXPECT_TRUE(button2_disabled && options_disabled);
    EXPECT_EQ(spfile, fx.F("allmdf"));
    EXPECT_EQ(fx.op.dialogs, std::vector<std::string>{"save:保存MDF碎片信息,请确保空间足够|allmdf"});
    EXPECT_EQ(fx.op.memo1, (std::vector<std::string>{"正在扫描,请等候.....", "找到MDF文件c:\\db\\shop.mdf,大小320KB",
                                                     "扫描完成"}));
    EXPECT_EQ(fx.op.told, std::vector<std::string>{kFound});
    EXPECT_EQ(fx.op.fields[0], 20000);  // source sectors
    EXPECT_EQ(fx.op.pumps, format_mode ? 20000 : 2500);

    Bytes head = ReadAll(fx.F("hmdf2048"));
    ASSERT_EQ(head.size(), 40 * kPageRecordSize);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(0, std::memcmp(head.data() + i * kPageRecordSize, FilePage(i, 40).data(), kPageSize)) << i;
      ASSERT_EQ(PageRecordSector(ByteSpan(head.data() + i * kPageRecordSize, kPageRecordSize)), 2048 + 16 * i);
    }
    EXPECT_TRUE(ReadAll(fx.F("allmdf")).empty());
    EXPECT_TRUE(ReadAll(fx.F("ctlinfo1")).empty());
    EXPECT_EQ(ReadAll(fx.F("sysinfo")), (Bytes{8, 0}));
  }
}

TEST(PageScanner, OtherRunsGoToThePageFileWithTheirLeadIn) {
  ScanFixture fx;
  Place(*fx.src, 1000, 0, 20, 100);    // head: pages 0..19 (20 pages: not reported)
  Place(*fx.src, 4000, 20, 5, 100);    // pages 20..24
  Place(*fx.src, 9000, 60, 3, 100);    // pages 60..62
  Place(*fx.src, 12000, 5, 2, 100, 2); // another file id: ignored
  Bytes zero_page = FilePage(7, 100);
  put32(zero_page, 32, 0);
  fx.src->Put(14000, zero_page);       // page number 0 that is no file header page
  std::memset(fx.src->At(4000 - 15), 0xAB, 15 * 512);
  fx.src->At(3999)[511] = 0xCD;
  ScanOutcome r = fx.Run();

  EXPECT_EQ(r.status, ScanStatus::Completed);
  EXPECT_EQ(fx.op.memo1, (std::vector<std::string>{"正在扫描,请等候.....", "扫描完成"}));
  EXPECT_EQ(Records(fx.F("hmdf1000")).size(), 20u);
  EXPECT_EQ(Records(fx.F("allmdf")), (std::vector<std::pair<int, int>>{
                                         {20, 4000}, {21, 4016}, {22, 4032}, {23, 4048}, {24, 4064},
                                         {60, 9000}, {61, 9016}, {62, 9032}}));
  auto frags = Fragments(fx.F("ctlinfo1"));
  ASSERT_EQ(frags.size(), 2u);
  EXPECT_EQ(std::make_tuple(frags[0].filepos, frags[0].length, frags[0].pageid, frags[0].at),
            std::make_tuple(5, 5, 20, 4000));
  EXPECT_EQ(std::make_tuple(frags[1].filepos, frags[1].length, frags[1].pageid, frags[1].at),
            std::make_tuple(8, 3, 60, 9000));
  EXPECT_EQ(frags[0].lead_in[0], 0xAB);
  EXPECT_EQ(frags[0].lead_in[kLeadInSize - 1], 0xCD);
}

// What the pages of a gap hold decides whether a run bridges it: pages the run may
// hold there (all zero, or a damaged copy of the page that proves itself) are
// bridged; anything else ends the run in front of the gap, and the page after the
// gap starts a fragment of its own.
TEST(PageScanner, RunsBridgeGapsOnlyOverPagesTheRunMayHold) {
  enum class Fill { Zero, DamagedCopy, TornCopy, Filler, OtherPage, OtherFile };
  struct Case {
    const char* what;
    int head;   // 1: the run is a head run (starts at page 0)
    int gap;    // pages missing after the run's first 100
    Fill fill;  // what the second gap page holds (the others are zero)
    bool bridged;
  } cases[] = {
      {"zero gap of 3", 0, 3, Fill::Zero, true},
      {"zero gap of 16", 0, 16, Fill::Zero, true},
      {"gap of 17", 0, 17, Fill::Zero, false},
      {"damaged copy of the page proving itself", 0, 3, Fill::DamagedCopy, true},
      {"copy of the page whose torn bits fail", 0, 3, Fill::TornCopy, false},
      {"filler text", 0, 3, Fill::Filler, false},
      {"a page of another number", 0, 3, Fill::OtherPage, false},
      {"the page of another file id", 0, 3, Fill::OtherFile, false},
      {"head run over a zero gap", 1, 2, Fill::Zero, true},
      {"head run over filler text", 1, 2, Fill::Filler, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanFixture fx(40000);
    const int f = c.head ? 0 : 10;
    Place(*fx.src, 3000, f, 100, 400);
    const int after = f + 100 + c.gap;
    const std::int64_t after_at = 3000 + 16 * (100 + c.gap);
    Place(*fx.src, after_at, after, 7, 400);
    // The pages in the gap carry a slot count out of range, so that no run starts
    // at them: they are only ever seen as the gap of the run around them.
    auto damaged = [&](int n, std::uint16_t id) {
      Bytes b = FilePage(n, 400, id);
      put16(b, header::kSlotCount, 9000);  // in sector 0: the torn bits still hold
      return b;
    };
    Bytes gap_page;
    switch (c.fill) {
      case Fill::Zero: break;
      case Fill::DamagedCopy: gap_page = damaged(f + 101, 1); break;
      case Fill::TornCopy:
        gap_page = damaged(f + 101, 1);
        gap_page[9 * 512 + 511] ^= 3;  // sector 9 from elsewhere
        break;
      case Fill::Filler: gap_page.assign(kPageSize, 'x'); break;
      case Fill::OtherPage: gap_page = damaged(300, 1); break;
      case Fill::OtherFile: gap_page = damaged(f + 101, 2); break;
    }
    if (!gap_page.empty()) fx.src->Put(3000 + 16 * 101, gap_page);
    fx.Run();
    auto frags = Fragments(fx.F("ctlinfo1"));
    if (c.head) {
      auto recs = Records(fx.F("hmdf3000"));
      ASSERT_EQ(recs.size(), c.bridged ? 109u : 100u);
      for (std::size_t i = 0; i < recs.size(); ++i) ASSERT_EQ(recs[i].second, 3000 + 16 * static_cast<int>(i)) << i;
      ASSERT_EQ(frags.size(), c.bridged ? 0u : 1u);
      if (!c.bridged) EXPECT_EQ(std::make_tuple(frags[0].pageid, frags[0].at, frags[0].length), std::make_tuple(after, after_at, 7));
      continue;
    }
    auto recs = Records(fx.F("allmdf"));
    if (c.bridged) {
      const int length = 100 + c.gap + 7;
      ASSERT_EQ(frags.size(), 1u);
      EXPECT_EQ(std::make_tuple(frags[0].filepos, frags[0].length, frags[0].pageid, frags[0].at),
                std::make_tuple(length, length, 10, 3000));
      ASSERT_EQ(recs.size(), static_cast<std::size_t>(length));
      EXPECT_EQ(recs[100].second, 3000 + 1600);  // first gap page, stored at its sector
      EXPECT_EQ(recs.back().first, after + 6);
      if (!gap_page.empty()) {
        Bytes all = ReadAll(fx.F("allmdf"));
        EXPECT_TRUE(std::equal(gap_page.begin(), gap_page.end(), all.begin() + 101 * kPageRecordSize));  // copied as it is
      }
    } else {
      ASSERT_EQ(frags.size(), 2u);
      EXPECT_EQ(std::make_tuple(frags[0].filepos, frags[0].length, frags[0].pageid, frags[0].at),
                std::make_tuple(100, 100, 10, 3000));
      EXPECT_EQ(std::make_tuple(frags[1].filepos, frags[1].length, frags[1].pageid, frags[1].at),
                std::make_tuple(107, 7, after, static_cast<std::int32_t>(after_at)));
      ASSERT_EQ(recs.size(), 107u);
      EXPECT_EQ(recs[100], std::make_pair(after, static_cast<int>(after_at)));
    }
  }
}

// Page numbers near the top of the 32-bit range (garbage that passes the header
// tests): a run, and its continuation over a gap, end at page 2^31 - 1 without the
// page number they look for next wrapping around.
TEST(PageScanner, RunsEndingAtTheLargestPageNumber) {
  ScanFixture fx;
  auto page = [](std::int64_t n) {
    Bytes b = FilePage(7, 100);
    put32(b, header::kPageNumber, static_cast<std::uint32_t>(n));
    return b;
  };
  const std::int64_t top = 2147483647;
  fx.src->Put(4000, page(top - 7));                                     // a run of one page
  for (int i = 0; i < 5; ++i) fx.src->Put(4048 + 16 * i, page(top - 4 + i));  // after a gap of 2
  ScanOutcome r = fx.Run();

  EXPECT_EQ(r.status, ScanStatus::Completed);
  auto frags = Fragments(fx.F("ctlinfo1"));
  ASSERT_EQ(frags.size(), 1u);
  EXPECT_EQ(std::make_tuple(frags[0].filepos, frags[0].length, frags[0].pageid, frags[0].at),
            std::make_tuple(8, 8, static_cast<std::int32_t>(top - 7), 4000));
  auto recs = Records(fx.F("allmdf"));
  ASSERT_EQ(recs.size(), 8u);
  EXPECT_EQ(recs.back().first, static_cast<int>(top));
}

TEST(PageScanner, FindRunSlot) {
  using Ends = std::array<std::int64_t, 5>;
  EXPECT_EQ(FindRunSlot(4984, Ends{5000, 0, 0, 0, 0}), -1);
  EXPECT_EQ(FindRunSlot(4990, Ends{5000, 0, 0, 0, 0}), 1);
  EXPECT_EQ(FindRunSlot(5000, Ends{5000, 0, 0, 0, 0}), 0);
  EXPECT_EQ(FindRunSlot(100, Ends{105, 107, 109, 111, 113}), -2);
  EXPECT_EQ(FindRunSlot(100, Ends{105, 107, 116, 111, 113}), -1);
  EXPECT_EQ(FindRunSlot(110, Ends{105, 107, 109, 111, 113}), 0);
  EXPECT_TRUE(ContinuesRun(3000 + 16 * 103, 113, 3000, 100, 10));
  EXPECT_FALSE(ContinuesRun(3000 + 16 * 117, 127, 3000, 100, 10));   // 272 sectors missing
  EXPECT_FALSE(ContinuesRun(3000 + 16 * 100, 110, 3000, 100, 10));   // nothing missing
  EXPECT_FALSE(ContinuesRun(3000 + 16 * 103 + 8, 113, 3000, 100, 10));  // off the page grid
  EXPECT_FALSE(ContinuesRun(3000 + 16 * 103, 114, 3000, 100, 10));   // wrong page number there
}

TEST(PageScanner, APageInsideTheLastPageOfARunIsStillFound) {
  ScanFixture fx;
  Place(*fx.src, 2000, 10, 10, 600);  // ends at 2160
  fx.src->Put(2152, FilePage(500, 600));
  fx.Run();
  auto frags = Fragments(fx.F("ctlinfo1"));
  ASSERT_EQ(frags.size(), 2u);
  EXPECT_EQ(frags[1].at, 2152);
  EXPECT_EQ(frags[1].pageid, 500);
  EXPECT_EQ(frags[0].length, 10);
}

TEST(PageScanner, ReadFailuresAreLoggedScanGoesOn) {
  ScanFixture fx(30000);
  Place(*fx.src, 1000, 20, 4, 100);
  Place(*fx.src, 3000, 40, 4, 100);
  Place(*fx.src, 5000, 60, 4, 100);
  Place(*fx.src, 7000, 0, 40, 40);
  fx.src->FailSector(1000 - 3, 3, 0, 15);        // lead-in of the first run
  fx.src->FailSector(3000 + 16 * 2, 3, 0, 16);   // third page of the second run
  fx.src->FailSector(12288 + 10, 3, 512);        // the header cache's reads there
  fx.src->FailSector(7000 + 16 * 38, 3, 0, 16);  // page 38 of the head run
  ScanOutcome r = fx.Run();
  EXPECT_EQ(r.status, ScanStatus::Completed);
  // A failed page ends its run; the next grid sector holding that page's header
  // tries it again as a new run, and the page after it continues the run over the
  // unreadable page, which is kept as an empty record at its place.
  EXPECT_EQ(fx.op.memo1, (std::vector<std::string>{
                             "正在扫描,请等候.....",
                             "512error3sec1000",
                             "8192error3sec3032",
                             "512error3sec3032",
                             "512error3sec3032",
                             "8192error3sec7608",
                             "找到MDF文件c:\\db\\shop.mdf,大小320KB",
                             "512error3sec7608",
                             "512error3sec7608",
                             "512error1sec12288",
                             "扫描完成",
                             "8次读取失败,在扇区1000至12288之间;那里的页面没有扫描",
                         }));
  EXPECT_EQ(r.read_errors, 8);
  auto frags = Fragments(fx.F("ctlinfo1"));
  ASSERT_EQ(frags.size(), 3u);
  EXPECT_EQ(std::make_tuple(frags[0].pageid, frags[0].length, frags[0].at), std::make_tuple(21, 3, 1016));
  EXPECT_EQ(std::make_tuple(frags[1].pageid, frags[1].length, frags[1].filepos), std::make_tuple(40, 4, 7));
  EXPECT_EQ(std::make_tuple(frags[2].pageid, frags[2].length), std::make_tuple(60, 4));
  auto pages = Records(fx.F("allmdf"));
  EXPECT_EQ(pages[5], (std::pair<int, int>{0, 3032}));  // the unreadable page: empty, at its sector
  auto head = Records(fx.F("hmdf7000"));
  ASSERT_EQ(head.size(), 40u);
  EXPECT_EQ(head[38], (std::pair<int, int>{0, 7608}));
  EXPECT_EQ(head[39], (std::pair<int, int>{39, 7624}));
}

TEST(PageScanner, StopsDuringPreparation) {
  struct Case {
    const char* what;
    std::function<void(ScanFixture&)> setup;
    std::vector<std::string> told;
    std::vector<std::string> memo;
    std::string error = "";  // the failure handed back for the caller to show
  } cases[] = {
      {"NDF with file id 1", [](ScanFixture& f) { f.o.ndf = true; }, {"NDF文件ID号必须大于1"}, {}},
      {"no source", [](ScanFixture& f) { f.o.source = ScanSource::Unchosen; }, {"请选择逻辑盘或IMG文件"}, {}},
      {"volume that cannot be opened", [](ScanFixture& f) { f.o.source = ScanSource::Volume; f.o.device_path = "/dev/x"; f.src->open_ok = false; },
       {}, {}, "打开失败"},
      {"unreadable boot sector", [](ScanFixture& f) { f.src->FailSector(0, 2); }, {}, {"512error2sec0"}},
      {"NTFS without a readable bitmap", [](ScanFixture& f) { f.o.file_system = FileSystemKind::Ntfs; }, {"取$bitmap文件失败"}, {}},
      {"FAT32 whose FAT cannot be read", [](ScanFixture& f) { f.o.file_system = FileSystemKind::Fat32; f.src->At(0)[14] = 32; f.src->FailSector(40); },
       {}, {"读fat表错误3sec32"}},
      {"first window unreadable", [](ScanFixture& f) { f.src->FailSector(5000); }, {}, {"512error3sec0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanFixture fx;
    c.setup(fx);
    ScanOutcome r = fx.Run();
    EXPECT_EQ(r.status, ScanStatus::Stopped);
    EXPECT_FALSE(r.open_set);
    EXPECT_EQ(fx.op.told, c.told);
    EXPECT_EQ(fx.op.memo1, c.memo);
    EXPECT_EQ(r.error ? r.error->message : "", c.error);
  }
  ScanFixture cancel;
  EXPECT_EQ(RunScan(cancel.o, cancel.state, cancel.op).status, ScanStatus::Stopped);
  EXPECT_FALSE(std::filesystem::exists(cancel.F("allmdf")));

  ScanFixture bad_id;
  bad_id.o.file_id_text = "abc";
  EXPECT_THROW(bad_id.Run(), ConvertError);

  ScanFixture no_dir;
  no_dir.op.save_paths.push_back(no_dir.F("missing/allmdf"));
  const ScanOutcome no_dir_scan = RunScan(no_dir.o, no_dir.state, no_dir.op);
  EXPECT_EQ(no_dir_scan.status, ScanStatus::Stopped);
  ASSERT_TRUE(no_dir_scan.error);
  EXPECT_EQ(ErrorText(*no_dir_scan.error), "error,无法创建文件");
  EXPECT_TRUE(no_dir.op.told.empty());

  // A page file chosen over the image about to be scanned: refused, the image intact.
  ScanFixture onto_image;
  const std::string image = onto_image.F("disk.img");
  const Bytes bytes(64 * 512, 0x5A);
  ASSERT_TRUE(BinaryFile::Create(image).Append(bytes));
  onto_image.state.SourceHandle = std::make_unique<SectorSource>();
  ASSERT_TRUE(onto_image.state.SourceHandle->Open(onto_image.tmp.dir() + "./disk.img"));
  onto_image.op.save_paths.push_back(image);
  const ScanOutcome onto_image_scan = RunScan(onto_image.o, onto_image.state, onto_image.op);
  EXPECT_EQ(onto_image_scan.status, ScanStatus::Stopped);
  ASSERT_TRUE(onto_image_scan.error);
  EXPECT_EQ(onto_image_scan.error->message, "无法创建文件");
  EXPECT_EQ(ReadAll(image), bytes);
}

TEST(PageScanner, EmptySourceAndNothingFound) {
  for (std::int64_t sectors : {0, 5000}) {
    ScanFixture fx(sectors);
    fx.o.source = ScanSource::WholeDiskImage;
    ScanOutcome r = fx.Run();
    EXPECT_EQ(r.status, ScanStatus::Completed);
    EXPECT_FALSE(r.open_set);
    EXPECT_EQ(fx.op.memo1, (std::vector<std::string>{"正在扫描,请等候.....", "扫描完成"}));
    EXPECT_EQ(fx.op.told, std::vector<std::string>{"未找到MDF文件"});
    // A whole disk is probed at every sector; sectors that start no page are
    // passed over a cached piece at a time, with a pump for each piece.
    EXPECT_GE(fx.op.pumps, sectors / kCachePieceSectors);
    EXPECT_LT(fx.op.pumps, sectors / 64 + 1);
    EXPECT_EQ(ReadAll(fx.F("sysinfo")), (Bytes{8, 0}));
    EXPECT_TRUE(std::filesystem::exists(fx.F("ctlinfo1")));
  }
}

// A whole disk holds partitions and file-system data areas at any sector: its
// pages are found wherever they start, among sectors that pass the cheap test of
// the first header bytes but not the whole header test.
TEST(PageScanner, WholeDiskFindsPagesAtAnySector) {
  struct Case {
    const char* what;
    std::int64_t head_at;  // pages 0..39
    std::int64_t run_at;   // pages 50..59
    int cluster;           // the cluster size the run starts agree with, at most the 8 guessed
  } cases[] = {
      {"partition at sector 63", 63 + 2048, 63 + 6000, 8},
      {"data area at an odd sector", 1001, 4093, 4},
      {"headers in the last sector of a cached piece", 511, 12287, 8},
      {"on the 8-sector grid", 2048, 8000, 8},
      {"runs a sector apart from the grid", 2048, 8001, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanFixture fx;
    fx.o.source = ScanSource::WholeDiskImage;
    fx.o.format_mode = true;
    fx.o.free_clusters_only = false;
    Place(*fx.src, c.head_at, 0, 40, 100);
    Place(*fx.src, c.run_at, 50, 10, 100);
    // Sectors that pass the cheap test (version 1, a page type, file id 1) but whose
    // reserved header bytes are not zero: no page starts there.
    for (std::int64_t decoy : {c.head_at - 3, c.run_at - 1, std::int64_t{19000}}) {
      Bytes b = FilePage(50, 100);
      b[80] = 0xEE;
      fx.src->Put(decoy, Bytes(b.begin(), b.begin() + 512));
    }
    ScanOutcome r = fx.Run();
    EXPECT_EQ(r.status, ScanStatus::Completed);
    EXPECT_EQ(r.head_files, std::vector<std::string>{fx.F("hmdf" + std::to_string(c.head_at))});
    EXPECT_EQ(Records(fx.F("hmdf" + std::to_string(c.head_at))).size(), 40u);
    auto frags = Fragments(fx.F("ctlinfo1"));
    ASSERT_EQ(frags.size(), 1u);
    EXPECT_EQ(std::make_tuple(frags[0].length, frags[0].pageid, static_cast<std::int64_t>(frags[0].at)),
              std::make_tuple(10, 50, c.run_at));
    EXPECT_EQ(ReadAll(fx.F("sysinfo")), (Bytes{static_cast<std::uint8_t>(c.cluster), 0}));
  }
}

TEST(PageScanner, SourcesBeyondTheSectorLimitAreScannedUpToIt) {
  ScanFixture fx;
  Place(*fx.src, 960, 7, 10, 100);  // its last pages lie beyond the limit: not read
  fx.o.sector_limit = 1000;
  fx.o.source = ScanSource::WholeDiskImage;
  ScanOutcome r = fx.Run();
  EXPECT_EQ(r.status, ScanStatus::Completed);
  EXPECT_EQ(fx.op.memo1, (std::vector<std::string>{"扇区总数20000超过1000,只扫描前1000个扇区", "正在扫描,请等候.....",
                                                   "8192error3sec1008", "扫描完成", NoStartLine(3)}));
  EXPECT_EQ(r.pages_found, 3);
  EXPECT_EQ(Fragments(fx.F("ctlinfo1")).at(0).length, 3);
}

TEST(PageScanner, NdfFileIdAndSecondDisk) {
  ScanFixture fx;
  Place(*fx.src, 800, 0, 40, 40, 3);
  Place(*fx.src, 3000, 0, 40, 40, 1);
  fx.o.ndf = true;
  fx.o.file_id_text = " 3 ";
  fx.o.source = ScanSource::SecondDisk;
  fx.o.second_disk_path = "/dev/second";
  ScanOutcome r = fx.Run();
  EXPECT_EQ(fx.src->opened, "/dev/second");
  EXPECT_EQ(r.head_files, std::vector<std::string>{fx.F("hmdf800")});
  EXPECT_TRUE(std::filesystem::exists(fx.F("ctlinfo3")));
  EXPECT_EQ(fx.op.pumps, 20000);  // the second disk is probed at every sector
}

TEST(PageScanner, FreeClustersOnlySkipsClustersInUse) {
  // FAT32: 32 reserved sectors, 16 sectors per FAT, 8 sectors per cluster: data at 64.
  for (bool in_use : {false, true}) {
    ScanFixture fx;
    std::memcpy(fx.src->At(0) + 82, "FAT32", 5);
    fx.src->At(0)[14] = 32;
    fx.src->At(0)[36] = 16;
    put32(MutableByteSpan(fx.src->At(0), 512), 32, 20000);
    const std::int64_t at = 64 + 8 * 100;  // cluster 102
    Place(*fx.src, at, 50, 3, 100);
    for (int c = 102; in_use && c < 108; ++c) put32(MutableByteSpan(fx.src->At(32), 512 * 16), 4 * c, c + 1);
    fx.o.file_system = FileSystemKind::Fat32;
    fx.Run();
    EXPECT_EQ(Fragments(fx.F("ctlinfo1")).size(), in_use ? 0u : 1u);
    EXPECT_EQ(fx.op.pumps, (20000 - 64) / 8);
  }
}

}  // namespace
}  // namespace mdfs
