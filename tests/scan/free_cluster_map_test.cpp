#include "scan/free_cluster_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/binary_file.h"
#include "support/fake_sector_source.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An MFT record as it lies on disk: a standard-information attribute, then the
// data attribute whose run list starts at byte data_at + 64, and the update
// sequence protecting both sector ends (their real bytes kept in the array).
Bytes MftRecord(const Bytes& runs, std::size_t data_at = 0x98) {
  Bytes r(1024, 0);
  std::memcpy(r.data(), "FILE", 4);
  put16(r, 4, 0x30);  // update sequence array at 0x30, 3 entries
  put16(r, 6, 3);
  put16(r, 20, 0x38);
  put32(r, 0x38, 0x10);
  put32(r, 0x3C, static_cast<std::uint32_t>(data_at - 0x38));
  put32(r, data_at, 0x80);
  put32(r, data_at + 4, 0x200);
  r[data_at + 8] = 1;  // non-resident
  put16(r, data_at + 32, 64);
  std::copy(runs.begin(), runs.end(), r.begin() + data_at + 64);
  put32(r, data_at + 0x200, 0xFFFFFFFF);
  // Protect: save the real sector ends, put the sequence number there.
  const std::uint16_t usn = 0x0007;
  put16(r, 0x30, usn);
  for (int i = 1; i <= 2; ++i) {
    r[0x30 + 2 * i] = r[i * 512 - 2];
    r[0x30 + 2 * i + 1] = r[i * 512 - 1];
    put16(r, i * 512 - 2, usn);
  }
  return r;
}

// A volume of 8 sectors per cluster, MFT at cluster 10 ($Bitmap record at sector 92).
struct NtfsFixture {
  test::FakeSectorSource src{4096};
  test::ScriptedOperator op;
  test::TempDir tmp;
  FreeClusterMap map;
  NtfsFixture() {
    map.kind = FileSystemKind::Ntfs;
    map.ClusterSectors = 8;
    for (std::int64_t s = 0; s < 4096; ++s) std::memset(src.At(s), static_cast<int>(s & 0xFF), 512);
  }
  bool Build(const Bytes& record) {
    src.Put(92, record);
    return BuildNtfsBitmapFile(src, op, map, 10, 1 << 20, tmp.file("bitmap"));  // a 512 MB volume
  }
  Bytes Copy() {
    BinaryFile f = BinaryFile::OpenRead(tmp.file("bitmap"));
    Bytes b(static_cast<std::size_t>(std::max<std::int64_t>(f.Size(), 0)));
    f.ReadAt(0, b);
    return b;
  }
};

TEST(NtfsBitmap, RunsAreCopiedInOrderIncludingANegativeOffset) {
  NtfsFixture fx;
  // Run 1: 3 clusters at cluster 100; run 2: 1 cluster, offset byte 0xFE = 2 clusters back.
  ASSERT_TRUE(fx.Build(MftRecord({0x21, 3, 100, 0, 0x11, 1, 0xFE, 0})));
  Bytes copy = fx.Copy();
  ASSERT_EQ(copy.size(), 4u * 4096);
  for (int k = 0; k < 24; ++k) ASSERT_EQ(copy[k * 512], (800 + k) & 0xFF) << k;
  for (int k = 0; k < 8; ++k) ASSERT_EQ(copy[(24 + k) * 512], (784 + k) & 0xFF) << k;
  EXPECT_TRUE(fx.op.memo1.empty());
}

TEST(NtfsBitmap, FixupAcrossSectorEnd) {
  NtfsFixture fx;
  // The run list starts at byte 507: its 3-byte offset field covers bytes 510 and 511,
  // which on disk hold the update sequence number instead.
  Bytes runs = {0x31, 2, 0x2C, 0x01, 0x00, 0};  // 2 clusters at cluster 300 (0x00012C)
  Bytes rec = MftRecord(runs, 507 - 64);
  EXPECT_EQ(rec[510], 0x07);  // as on disk
  ASSERT_TRUE(fx.Build(rec));
  Bytes copy = fx.Copy();
  ASSERT_EQ(copy.size(), 2u * 4096);
  EXPECT_EQ(copy[0], 2400 & 0xFF);

  Bytes mended = rec;
  EXPECT_TRUE(ApplyUpdateSequence(mended));
  EXPECT_EQ(mended[510], 0x01);
  Bytes torn = rec;
  torn[1022] = 0x08;  // second sector's end does not carry the sequence number
  Bytes before = torn;
  EXPECT_FALSE(ApplyUpdateSequence(torn));
  EXPECT_EQ(torn, before);
}

TEST(NtfsBitmap, DamagedRecordsTakeTheFailurePath) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"no data attribute", [](Bytes& r) { put32(r, 0x98, 0x90); }},
      {"zero attribute length", [](Bytes& r) { put32(r, 0x3C, 0); }},
      {"first attribute outside", [](Bytes& r) { put16(r, 20, 1020); }},
      {"run list offset outside", [](Bytes& r) { put16(r, 0x98 + 32, 0xFFF0); }},
      {"run list without end", [](Bytes& r) { std::fill(r.begin() + 0xD8, r.begin() + 1020, 0x11); }},
      {"length field of 9 bytes", [](Bytes& r) { r[0xD8] = 0x19; }},
      {"run far past the volume", [](Bytes& r) { r[0xD8] = 0x24; r[0xD9] = 0; r[0xDA] = 0; r[0xDB] = 0; r[0xDC] = 0x10; }},
      // Start clusters whose sectors overflow 64 bits: the first run's own, and a
      // second run's distance added to the first run's start.
      {"start cluster 2^63 - 1",
       [](Bytes& r) { Bytes run = {0x81, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0};
                      std::copy(run.begin(), run.end(), r.begin() + 0xD8); }},
      {"second run's distance overflows",
       [](Bytes& r) { Bytes run = {0x81, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0};
                      std::copy(run.begin(), run.end(), r.begin() + 0xDC); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NtfsFixture fx;
    Bytes rec = MftRecord({0x21, 3, 100, 0, 0});
    ApplyUpdateSequence(rec);  // damage the plain record, then store it unprotected
    c.damage(rec);
    EXPECT_FALSE(fx.Build(rec));
  }
}

TEST(NtfsBitmap, ReadFailuresAreReported) {
  NtfsFixture fx;
  fx.src.FailSector(92);
  EXPECT_FALSE(fx.Build(MftRecord({0x21, 3, 100, 0, 0})));
  EXPECT_EQ(fx.op.memo1, std::vector<std::string>{"读bitmap错误3sec92"});

  NtfsFixture fy;
  fy.src.FailSector(805);
  EXPECT_FALSE(fy.Build(MftRecord({0x21, 3, 100, 0, 0})));
  EXPECT_EQ(fy.op.memo1, std::vector<std::string>{"512bitmaperror3sec800"});
  EXPECT_EQ(fy.op.told, std::vector<std::string>{"error,向bitmap文件写内容失败"});

  NtfsFixture fz;
  fz.src.Put(92, MftRecord({0x21, 3, 100, 0, 0}));
  EXPECT_FALSE(BuildNtfsBitmapFile(fz.src, fz.op, fz.map, 10, 4096, fz.tmp.file("no/such/dir/bitmap")));
  EXPECT_EQ(fz.op.told, std::vector<std::string>{"error,无法创建bitmap文件"});
}

TEST(NtfsBitmap, LookupsReadOneBitPerCluster) {
  NtfsFixture fx;
  // 1 cluster of bitmap at cluster 100 (sectors 800..807); set its bytes directly.
  for (int k = 0; k < 8; ++k) std::memset(fx.src.At(800 + k), 0, 512);
  fx.src.At(800)[0] = 0x01;  // cluster 0 in use
  fx.src.At(800)[1] = 0x02;  // cluster 9 in use
  fx.src.At(807)[511] = 0xFF;  // the last byte: clusters 32760..32767
  ASSERT_TRUE(fx.Build(MftRecord({0x11, 1, 100, 0})));
  struct Case {
    std::int64_t sector;
    bool in_use;
  } cases[] = {{0, true}, {7, true}, {8, false}, {64, false}, {72, true}, {79, true}, {80, false},
               {32766 * 8, false},  // described by the last byte: 2 bytes cannot be read there
               {99999999, false}};
  for (const auto& c : cases) EXPECT_EQ(IsClusterInUse(fx.src, fx.op, fx.map, c.sector), c.in_use) << c.sector;
}

TEST(FatWindow, EntriesAndTheMoveAtCluster2560) {
  test::FakeSectorSource src(2000);
  test::ScriptedOperator op;
  FreeClusterMap map;
  map.kind = FileSystemKind::Fat32;
  map.ClusterSectors = 8;
  // FAT at sector 32, 100 sectors per FAT: data (cluster 2) at sector 232.
  put32(MutableByteSpan(src.At(32), 512), 8, 0x0FFFFFFF);      // cluster 2: end of chain
  put32(MutableByteSpan(src.At(32), 512), 16, 0x10000000);     // cluster 4: only a top bit
  put32(MutableByteSpan(src.At(52), 512), 0, 0x00000005);      // cluster 2560: first of window 2
  ASSERT_TRUE(SetUpFatWindow(src, op, map.fat, 32, 100));
  EXPECT_EQ(map.fat.DataStartSector, 232);
  struct Case {
    std::int64_t sector;
    bool in_use;
  } cases[] = {{232, true}, {239, true}, {240, false}, {248, true}, {232 + 8 * 2557, false}};
  for (const auto& c : cases) EXPECT_EQ(IsClusterInUse(src, op, map, c.sector), c.in_use) << c.sector;
  src.reads.clear();
  EXPECT_TRUE(IsClusterInUse(src, op, map, 232 + 8 * 2558));  // cluster 2560
  EXPECT_EQ(src.reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{52, 20}}));
  EXPECT_EQ(map.fat.FatWindowOffset, 10240);
  EXPECT_TRUE(op.memo1.empty());
}

TEST(FatWindow, UnreadableWindowsAnswerFreeUntilTheNextMove) {
  test::FakeSectorSource src(2000);
  test::ScriptedOperator op;
  FreeClusterMap map;
  map.kind = FileSystemKind::Fat32;
  map.ClusterSectors = 1;
  for (int s = 32; s < 92; ++s) std::memset(src.At(s), 0xFF, 512);  // every cluster in use
  src.FailSector(55);
  ASSERT_TRUE(SetUpFatWindow(src, op, map.fat, 32, 100));
  EXPECT_TRUE(IsClusterInUse(src, op, map, 232));
  EXPECT_FALSE(IsClusterInUse(src, op, map, 232 + 2558));  // window 2 (FAT sectors 52..71) fails
  EXPECT_FALSE(IsClusterInUse(src, op, map, 232 + 2559));
  EXPECT_TRUE(IsClusterInUse(src, op, map, 232 + 2558 + 2560));  // window 3 loads
  EXPECT_EQ(op.memo1, std::vector<std::string>{"读fat表错误3sec52"});

  test::FakeSectorSource bad(10);
  FatWindowState fat;
  EXPECT_FALSE(SetUpFatWindow(bad, op, fat, 32, 100));
  EXPECT_EQ(op.memo1.back(), "读fat表错误3sec32");

  FreeClusterMap other;
  other.kind = FileSystemKind::Other;
  EXPECT_FALSE(IsClusterInUse(src, op, other, 300));
}

}  // namespace
}  // namespace mdfs
