// The probe and check verbs on real file-system images and real data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scan/volume_info.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

// Finds the line that starts with "key=" and returns the text after the "=" up to the next
// newline, or "<absent>" when no line starts with that key. For out
// "kind=FAT32\nsectors_per_cluster=1\n" and key "sectors_per_cluster", the search finds the
// newline at 10, the key starts at 11 and the value is "1".
std::string Line(const std::string& out, const std::string& key) {
  auto at = out.find("\n" + key + "=");
  // Searching with a leading newline misses a key on the very first line, so a prefix match at
  // position 0 is tried as well.
  if (at == std::string::npos) at = out.rfind(key + "=", 0) == 0 ? 0 : std::string::npos;
  else ++at;
  if (at == std::string::npos) return "<absent>";
  auto end = out.find('\n', at);
  // When no newline follows the value, end is npos and the count wraps to a huge number, which
  // substr clamps to the rest of the string.
  return out.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// Checks probe's geometry against the figures make-test-image recorded for the same image, for one
// FAT32 and one NTFS volume.
TEST(ProbeCli, ReportsFat32AndNtfsGeometryOfRealImages) {
  test::TempDir tmp;
  const std::string data = test::CorpusFiles().front().path;
  struct Case {
    std::vector<std::string> args;
    const char* kind;
  } cases[] = {{{"-t", "fat32", "-s", "64M", "-c", "1"}, "FAT32"}, {{"-t", "ntfs", "-s", "64M", "-c", "8"}, "NTFS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto img = test::MakeTestImage(tmp.dir(), std::string(c.kind) + ".img", data, c.args);
    // A skipped image skips the whole test, including any case that already passed.
    if (img.skipped) GTEST_SKIP() << img.skip_reason;
    ASSERT_TRUE(img.ok()) << img.stderr_text;
    auto r = test::RunMdfsalvage({"probe", img.image}, tmp.dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Line(r.out, "kind"), c.kind);
    EXPECT_EQ(Line(r.out, "sectors_per_cluster"), img.Text("sectors_per_cluster"));
    EXPECT_EQ(Line(r.out, "total_sectors"), img.Text("partition_sectors"));
    EXPECT_EQ(VolumeFileSystemName(img.image), c.kind);  // what the drive box shows for such a volume
    // Only FAT32 has a data start to compare; for NTFS it is enough that an mft_cluster line is
    // present.
    if (std::string(c.kind) == "FAT32") EXPECT_EQ(Line(r.out, "data_start_sector"), img.Text("cluster_base_sector"));
    else EXPECT_NE(Line(r.out, "mft_cluster"), "<absent>");
  }
}

// Tries a zero-length file, a path that does not exist and 4096 copies of one byte.
TEST(ProbeCli, DamagedOrForeignSourcesGiveClearErrors) {
  test::TempDir tmp;
  std::ofstream(tmp.file("empty.img")).close();
  std::ofstream(tmp.file("random.img")) << std::string(4096, '\x5A');
  auto empty = test::RunMdfsalvage({"probe", tmp.file("empty.img")}, tmp.dir());
  EXPECT_NE(empty.exit_code, 0);
  EXPECT_NE(empty.out.find("512error3sec0"), std::string::npos);
  auto missing = test::RunMdfsalvage({"probe", tmp.file("missing.img")}, tmp.dir());
  EXPECT_NE(missing.exit_code, 0);
  // Runs without a locale argument expect the Chinese texts.
  EXPECT_NE(missing.err.find("error,打开失败"), std::string::npos);
  auto random = test::RunMdfsalvage({"probe", tmp.file("random.img")}, tmp.dir());
  // Bytes that match no known file system are not an error: probe succeeds and reports kind=other.
  EXPECT_EQ(random.exit_code, 0);
  EXPECT_EQ(Line(random.out, "kind"), "other");
}

TEST(CheckCli, CorpusPassesFlippedByteFails) {
  test::TempDir tmp;
  for (const auto& f : test::CorpusFiles()) {
    SCOPED_TRACE(f.name);
    auto r = test::RunMdfsalvage({"check", f.path}, tmp.dir());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Line(r.out, "version"), std::to_string(f.version));
    // recorded_pages must equal the size in 8192-byte pages: a 1,048,576-byte file gives 128.
    EXPECT_EQ(Line(r.out, "recorded_pages"), std::to_string(f.size / 8192));
    EXPECT_NE(Line(r.out, "file_name").find(".mdf"), std::string::npos);
  }
  // One flipped byte in a checksummed page of a 2005+ file.
  bool flipped = false;
  for (const auto& f : test::CorpusFiles()) {
    if (f.version < 611) continue;
    auto bytes = test::ReadWholeFile(f.path);
    std::size_t page = 0;
    // Starts at page 1 and takes the first page whose header byte 5 has a low nibble of 2 as
    // checksummed.
    for (std::size_t p = 1; p * 8192 < bytes.size(); ++p)
      if ((bytes[p * 8192 + 5] & 0x0F) == 2) { page = p; break; }
    if (page == 0) continue;  // torn-page protected file
    // Flipping one bit inside that page's body should break exactly one checksum, so the count is
    // 1 and the exit status 1.
    bytes[page * 8192 + 4000] ^= 0x01;
    std::ofstream(tmp.file("flipped.mdf"), std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), bytes.size());
    auto r = test::RunMdfsalvage({"check", tmp.file("flipped.mdf")}, tmp.dir());
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(Line(r.out, "invalid_checksum_pages"), "1");
    flipped = true;
    break;
  }
  EXPECT_TRUE(flipped) << "no checksummed page in the corpus";
}

// An empty file ends with exit status 2, while bytes that hold no valid page end with 1.
TEST(CheckCli, TruncatedEmptyAndRandomFilesDoNotCrash) {
  test::TempDir tmp;
  std::ofstream(tmp.file("empty.mdf")).close();
  std::string noise(3 * 8192 + 100, '\0');
  // A fixed multiplicative hash keeps the noise the same on every run.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(tmp.file("noise.mdf"), std::ios::binary) << noise;
  auto empty = test::RunMdfsalvage({"check", tmp.file("empty.mdf")}, tmp.dir(), "C");
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_NE(empty.err.find("holds no whole page"), std::string::npos);
  EXPECT_NE(test::RunMdfsalvage({"check", tmp.file("empty.mdf")}, tmp.dir()).err.find("不含一个完整的页(0字节)"),
            std::string::npos);
  // Bytes without one valid page are no data file: the check fails and says so.
  auto r = test::RunMdfsalvage({"check", tmp.file("noise.mdf")}, tmp.dir(), "C");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("holds no valid page"), std::string::npos) << r.err;
  // Only whole pages count: 3 × 8192 + 100 bytes gives 3 pages, and the last 100 bytes are
  // reported on stderr.
  EXPECT_EQ(Line(r.out, "pages"), "3");
  EXPECT_EQ(Line(r.out, "no_header_pages"), "3");
  EXPECT_NE(r.err.find("100 bytes after the last whole page"), std::string::npos);
  auto rec = test::RunMdfsalvage({"check", "--records", tmp.file("noise.mdf")}, tmp.dir());
  EXPECT_EQ(rec.exit_code, 1);
  EXPECT_EQ(Line(rec.out, "pages"), "3");
  auto missing = test::RunMdfsalvage({"check", tmp.file("none.mdf")}, tmp.dir());
  EXPECT_EQ(missing.exit_code, 2);
}

}  // namespace
}  // namespace mdfs
