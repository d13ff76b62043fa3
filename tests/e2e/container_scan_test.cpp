// Disk containers, partition tables and disks beyond 32-bit sector numbers, end to
// end: images made by the real tools (make-test-image, ewfacquirestream, qemu-img,
// sfdisk), scanned and assembled with the command line, and compared with the scan of
// the plain raw image they were made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/corpus.h"
#include "support/differencing_vhd.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;

const std::string& DataPath() {
  static const std::string path = [] {
    for (const auto& f : test::CorpusFiles())
      if (f.name == "v611_pubs_anhnbt-it.mdf") return f.path;
    return test::CorpusFiles().front().path;
  }();
  return path;
}

// Runs a shell command of the test's own making (paths from the temp dir only).
int Sh(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

bool HaveTool(const char* name) { return Sh(std::string("command -v ") + name) == 0; }

// The files of a set folder, by name, with their bytes.
std::map<std::string, std::vector<std::uint8_t>> SetFiles(const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = test::ReadWholeFile(e.path());
  return out;
}

// Whether the set in dir, or the set of a later scan window beside it (dir.2, ...),
// holds a head file.
bool HoldsHeadFile(const std::string& dir) {
  for (int k = 1; k <= 9; ++k) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(k == 1 ? dir : dir + "." + std::to_string(k), ec))
      if (e.path().filename().string().rfind("hmdf", 0) == 0) return true;
  }
  return false;
}

// Scans source into dir (extra arguments after it); the scan's exit must be 0, or 3
// for a source holding pages of the file but not its start (no head file).
void Scan(const test::TempDir& tmp, const std::string& source, const std::string& dir,
          const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"scan", source, "--out", dir};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto r = test::RunMdfsalvage(args, tmp.dir());
  ASSERT_EQ(r.exit_code, HoldsHeadFile(dir) ? 0 : 3) << source << "\n" << r.out << r.err;
}

std::vector<std::uint8_t> Assemble(const test::TempDir& tmp, const std::string& dir, const std::string& out) {
  const auto r = test::RunMdfsalvage({"assemble", dir, "--head", test::HeadFileIn(dir), "--out", out}, tmp.dir());
  // The raw image's own assembly may be incomplete too (3): what matters here is that
  // the container gives the same file.
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.out << r.err;
  return test::ReadWholeFile(out);
}

std::int64_t SectorBase(const std::string& dir) {
  const auto b = test::ReadWholeFile(dir + "/sectorbase");
  if (b.size() != 8) return -1;
  std::int64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
  return v;
}

struct FsCase {
  const char* name;
  std::vector<std::string> image_args;
};

void PrintTo(const FsCase& c, std::ostream* os) { *os << c.name; }

class ContainerScan : public testing::TestWithParam<FsCase> {};

// Each container made from one raw image gives the raw image's fragment set, byte
// for byte, and the same assembled data file.
TEST_P(ContainerScan, GivesTheRawImagesFragmentSet) {
  if (!HaveTool("ewfacquirestream") || !HaveTool("qemu-img")) GTEST_SKIP() << "ewf-tools or qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "raw.img", DataPath(), GetParam().image_args);
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  Scan(tmp, img.image, tmp.file("raw-set"));
  const auto want = SetFiles(tmp.file("raw-set"));
  ASSERT_FALSE(test::HeadFileIn(tmp.file("raw-set")).empty());
  const auto want_file = Assemble(tmp, tmp.file("raw-set"), tmp.file("raw.mdf"));
  ASSERT_FALSE(want_file.empty());

  // E01 in 1 MiB segments (the smallest the tool writes), compressed.
  ASSERT_EQ(Sh("cd " + tmp.dir() + " && ewfacquirestream -q -c fast -S 1M -t ev < raw.img"), 0);
  ASSERT_TRUE(fs::exists(tmp.file("ev.E02"))) << "the E01 set should have several segments";
  std::vector<std::string> containers = {"ev.E01"};
  for (const char* format : {"vhdx", "vmdk", "qcow2"}) {
    ASSERT_EQ(Sh("cd " + tmp.dir() + " && qemu-img convert -O " + format + " raw.img disk." + format), 0);
    containers.push_back(std::string("disk.") + format);
  }
  // QCOW2 with compressed clusters (read through the library) among stored ones, and
  // with 512-byte clusters (many small L2 tables, reads spanning many clusters).
  ASSERT_EQ(Sh("cd " + tmp.dir() + " && qemu-img convert -c -O qcow2 raw.img packed.qcow2 && "
                   "qemu-img convert -O qcow2 -o cluster_size=512 raw.img small.qcow2"),
            0);
  containers.push_back("packed.qcow2");
  containers.push_back("small.qcow2");
  for (const std::string& c : containers) {
    SCOPED_TRACE(c);
    const std::string dir = tmp.file(c + "-set");
    Scan(tmp, tmp.file(c), dir);
    EXPECT_TRUE(SetFiles(dir) == want) << "the fragment set differs from the raw image's";
    EXPECT_TRUE(Assemble(tmp, dir, tmp.file(c + ".mdf")) == want_file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ContainerScan,
    testing::Values(FsCase{"fat32", {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"}},
                    FsCase{"ntfs", {"-t", "ntfs", "-s", "64M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted"}}),
    [](const testing::TestParamInfo<FsCase>& info) { return std::string(info.param.name); });

// A differencing VHD reads the sectors it holds from itself and every other one
// from its parent beside it: its scan is the scan of the disk it stands for. The
// parent alone lacks half of the data file's runs; without the parent nothing is
// scanned, and the message names the parent.
TEST(DifferencingVhd, ScansAsTheDiskItStandsFor) {
  if (!HaveTool("qemu-img")) GTEST_SKIP() << "qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "raw.img", DataPath(),
                                       {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  ASSERT_GE(img.runs.size(), 2u);
  const std::vector<std::uint8_t> disk = test::ReadWholeFile(img.image);
  std::vector<std::uint8_t> under = disk;
  for (std::size_t r = 0; r < img.runs.size(); r += 2) {
    const auto& run = img.runs[r];
    std::fill_n(under.begin() + run.sector * 512, run.sectors * 512, std::uint8_t{0});
  }
  {
    std::ofstream(tmp.file("under.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(under.data()), static_cast<std::streamsize>(under.size()));
  }
  ASSERT_EQ(Sh("cd " + tmp.dir() + " && qemu-img convert -f raw -O vpc -o force_size=on under.img parent.vhd"), 0);
  ASSERT_TRUE(test::WriteDifferencingVhd(tmp.file("child.vhd"), tmp.file("parent.vhd"), disk, under));

  Scan(tmp, img.image, tmp.file("raw-set"));
  Scan(tmp, tmp.file("child.vhd"), tmp.file("child-set"));
  Scan(tmp, tmp.file("parent.vhd"), tmp.file("parent-set"));
  const auto want = SetFiles(tmp.file("raw-set"));
  EXPECT_TRUE(SetFiles(tmp.file("child-set")) == want) << "the child's set differs from the raw image's";
  EXPECT_FALSE(SetFiles(tmp.file("parent-set")) == want) << "the parent alone should lack the child's sectors";
  EXPECT_TRUE(Assemble(tmp, tmp.file("child-set"), tmp.file("child.mdf")) ==
              Assemble(tmp, tmp.file("raw-set"), tmp.file("raw.mdf")));

  fs::rename(tmp.file("parent.vhd"), tmp.file("parent.moved"));
  const auto r = test::RunMdfsalvage({"scan", tmp.file("child.vhd"), "--out", tmp.file("alone-set")}, tmp.dir());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("child.vhd: the parent disk parent.vhd is missing"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp.file("alone-set/allmdf")));
}

// A QCOW2 cluster marked "reads as zeros" keeps its old bytes in the file; the disk
// it stands for holds zeros there, so its pages are not found.
TEST(QcowZeroClusters, ReadAsZeros) {
  if (!HaveTool("qemu-img") || !HaveTool("qemu-io")) GTEST_SKIP() << "qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "raw.img", DataPath(),
                                       {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  ASSERT_FALSE(img.runs.empty());
  // Two whole 64 KiB clusters from the start of the data file's first run.
  const std::int64_t at = img.runs.front().sector * 512 / 65536 * 65536;
  const std::string zero = std::to_string(at) + " 131072";
  ASSERT_EQ(Sh("cd " + tmp.dir() + " && qemu-img convert -O qcow2 raw.img disk.qcow2 && "
                   "qemu-io -c 'write -z " + zero + "' disk.qcow2 && cp raw.img zeroed.img && "
                   "dd if=/dev/zero of=zeroed.img bs=65536 seek=" + std::to_string(at / 65536) +
                   " count=2 conv=notrunc status=none && qemu-img compare zeroed.img disk.qcow2"),
            0);
  Scan(tmp, img.image, tmp.file("raw-set"));
  Scan(tmp, tmp.file("zeroed.img"), tmp.file("zeroed-set"));
  Scan(tmp, tmp.file("disk.qcow2"), tmp.file("qcow-set"));
  const auto want = SetFiles(tmp.file("zeroed-set"));
  ASSERT_FALSE(want == SetFiles(tmp.file("raw-set"))) << "the zeroed clusters should hold pages of the data file";
  EXPECT_TRUE(SetFiles(tmp.file("qcow-set")) == want) << "the zeroed clusters were read from the file";
}

struct LayoutCase {
  const char* name;
  const char* sfdisk_script;  // the table written over a blank disk; "" for make-test-image -d's MBR
  int partition;              // the partition holding the volume
  std::int64_t start;         // its first sector
  bool qcow2;                 // the disk is read through a QCOW2 container
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PartitionScan : public testing::TestWithParam<LayoutCase> {};

// probe lists the partition; scan --partition N gives the set of the partition
// scanned on its own, with the partition's start as the set's sector base.
TEST_P(PartitionScan, EqualsTheScanOfThePartitionAlone) {
  const LayoutCase& c = GetParam();
  if (c.qcow2 && !HaveTool("qemu-img")) GTEST_SKIP() << "qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "part.img", DataPath(),
                                       {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  const std::string disk = tmp.file("disk.img");
  if (std::string(c.sfdisk_script).empty()) {
    const auto d = test::MakeTestImage(tmp.dir(), "disk.img", DataPath(),
                                       {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted", "-d"});
    ASSERT_TRUE(d.ok()) << d.stderr_text;
    ASSERT_EQ(Sh("dd if=" + disk + " of=" + tmp.file("part.img") + " bs=512 skip=" + std::to_string(c.start) +
                 " count=131072 status=none"),
              0);
  } else {
    ASSERT_EQ(Sh("truncate -s 72M " + disk + " && printf '" + c.sfdisk_script + "' | sfdisk -q " + disk +
                 " && dd if=" + tmp.file("part.img") + " of=" + disk + " bs=512 seek=" + std::to_string(c.start) +
                 " conv=notrunc status=none"),
              0);
  }
  std::string source = disk;
  if (c.qcow2) {
    ASSERT_EQ(Sh("qemu-img convert -O qcow2 " + disk + " " + tmp.file("disk.qcow2")), 0);
    source = tmp.file("disk.qcow2");
  }
  const auto probe = test::RunMdfsalvage({"probe", source}, tmp.dir());
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  EXPECT_NE(probe.out.find("partition=" + std::to_string(c.partition) + " start=" + std::to_string(c.start) +
                           " sectors=131072 type="),
            std::string::npos)
      << probe.out;
  EXPECT_NE(probe.out.find(" fs=FAT32"), std::string::npos) << probe.out;

  Scan(tmp, tmp.file("part.img"), tmp.file("alone"));
  Scan(tmp, source, tmp.file("in-disk"), {"--partition", std::to_string(c.partition)});
  auto got = SetFiles(tmp.file("in-disk"));
  ASSERT_TRUE(got.count("sectorbase"));
  EXPECT_EQ(SectorBase(tmp.file("in-disk")), c.start);
  got.erase("sectorbase");
  EXPECT_TRUE(got == SetFiles(tmp.file("alone")));
  EXPECT_FALSE(test::HeadFileIn(tmp.file("alone")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PartitionScan,
    testing::Values(LayoutCase{"mbr", "", 1, 2048, false},
                    LayoutCase{"gpt", "label: gpt\\nstart=2048, size=131072, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n",
                               1, 2048, false},
                    // A logical partition in an extended one, read through a container.
                    LayoutCase{"mbr_logical_qcow2",
                               "label: dos\\nstart=2048, size=2048, type=83\\nstart=4096, type=5\\n"
                               "start=6144, size=131072, type=c\\n",
                               5, 6144, true}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A sparse 3 TiB disk with a volume written 2 TiB in: the whole-disk scan skips the
// holes, scans in windows of 32-bit sector numbers (one set each, DIR, DIR.3, ...;
// a window with no data in it has none) and finds the deleted file's pages in the
// third window, with the set that the volume gives on a small disk at the same place
// in its window.
TEST(LargeSparseDisk, FindsPagesBeyondTwoTebibytes) {
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "vol.img", DataPath(),
                                       {"-t", "ntfs", "-s", "64M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted"});
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  constexpr std::int64_t kWindow = 2147483632;
  const std::int64_t at = 2 * kWindow + 2048;  // 2 TiB + 1 MiB - 16 sectors into the disk
  ASSERT_EQ(Sh("truncate -s 70M " + tmp.file("small.img") + " && dd if=" + img.image + " of=" + tmp.file("small.img") +
               " bs=1M seek=1 conv=notrunc status=none"),
            0);
  if (Sh("truncate -s 3T " + tmp.file("big.img")) != 0) GTEST_SKIP() << "no sparse 3 TiB file here";
  ASSERT_EQ(Sh("dd if=" + img.image + " of=" + tmp.file("big.img") + " bs=512 seek=" + std::to_string(at) +
               " conv=notrunc,sparse status=none"),
            0);
  Scan(tmp, tmp.file("small.img"), tmp.file("small"), {"--whole-disk"});
  Scan(tmp, tmp.file("big.img"), tmp.file("big"), {"--whole-disk"});
  for (const char* d : {"big", "big.3"}) EXPECT_TRUE(fs::is_directory(tmp.file(d))) << d;
  for (const char* d : {"big.2", "big.4", "big.5"}) EXPECT_FALSE(fs::exists(tmp.file(d))) << d;  // air
  EXPECT_FALSE(fs::exists(tmp.file("big/sectorbase")));
  EXPECT_EQ(SectorBase(tmp.file("big.3")), 2 * kWindow);
  EXPECT_TRUE(test::HeadFileIn(tmp.file("big")).empty());
  auto got = SetFiles(tmp.file("big.3"));
  got.erase("sectorbase");
  EXPECT_TRUE(got == SetFiles(tmp.file("small")));
  const auto want = Assemble(tmp, tmp.file("small"), tmp.file("small.mdf"));
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(Assemble(tmp, tmp.file("big.3"), tmp.file("big.mdf")) == want);
  // set lists the windows together, each with its base.
  const auto listed = test::RunMdfsalvage({"set", tmp.file("big")}, tmp.dir());
  EXPECT_NE(listed.out.find("window 1 (1/2): " + tmp.file("big")), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("window 3 (2/2): " + tmp.file("big.3") + "\nsector base: 4294967264"), std::string::npos)
      << listed.out;
}

// Damaged or incomplete sources: a clear message naming the file and the reason,
// a failing exit, and no fragment set written.
TEST(DamagedSources, AreRefusedWithTheReason) {
  if (!HaveTool("ewfacquirestream") || !HaveTool("qemu-img")) GTEST_SKIP() << "ewf-tools or qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "raw.img", DataPath(), {"-t", "fat32", "-s", "64M", "-d"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  const std::string d = "cd " + tmp.dir() + " && ";
  ASSERT_EQ(Sh(d + "ewfacquirestream -q -S 8M -t ev < raw.img && rm ev.E03"), 0);
  ASSERT_EQ(Sh(d + "ewfacquirestream -q -S 8M -t cs < raw.img && truncate -s 4M cs.E02"), 0);
  ASSERT_EQ(Sh(d + "qemu-img convert -O qcow2 raw.img base.qcow2 && "
                   "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 child.qcow2 && mkdir alone && "
                   "cp child.qcow2 alone/ && cp base.qcow2 bad.qcow2 && "
                   "printf '\\000\\000\\000\\143' | dd of=bad.qcow2 bs=1 seek=4 conv=notrunc status=none"),
            0);
  // A copy that ends inside its last data cluster; a header whose disk size is 2^60 bytes.
  ASSERT_EQ(Sh(d + "cp base.qcow2 short.qcow2 && truncate -s -1000 short.qcow2 && cp base.qcow2 huge.qcow2 && "
                   "printf '\\020\\000\\000\\000\\000\\000\\000\\000' | "
                   "dd of=huge.qcow2 bs=1 seek=24 conv=notrunc status=none"),
            0);
  // An overlay grown past its backing file (qemu-img resize after it was made).
  ASSERT_EQ(Sh(d + "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 grown.qcow2 && "
                   "qemu-img resize -q grown.qcow2 +1M"),
            0);
  ASSERT_EQ(Sh(d + "qemu-img convert -O vmdk raw.img base.vmdk && "
                   "qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk && cp child.vmdk alone/"),
            0);
  ASSERT_EQ(Sh(d + "qemu-img convert -O vhdx raw.img bad.vhdx && "
                   "dd if=/dev/zero of=bad.vhdx bs=4096 seek=16 count=32 conv=notrunc status=none"),
            0);
  ASSERT_EQ(Sh(d + "cp raw.img cut.img && truncate -s 40M cut.img"), 0);
  // A GPT disk whose header and backup header both fail their checksums: one byte of
  // each checksum is inverted (a fixed byte written there would leave the header whole
  // whenever the random disk GUID gave the checksum that byte already).
  ASSERT_EQ(Sh(d + "truncate -s 70M gpt.img && printf 'label: gpt\\nstart=2048, size=131072\\n' | sfdisk -q gpt.img && "
                   "for at in 528 $((70 * 1048576 - 496)); do b=$(od -An -tu1 -j $at -N1 gpt.img) && "
                   "printf \"\\\\$(printf %03o $((b ^ 255)))\" | dd of=gpt.img bs=1 seek=$at conv=notrunc status=none; "
                   "done"),
            0);

  struct Case {
    std::string source;
    std::vector<std::string> extra;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ev.E01", {}, "ev.E01: the E01 set is incomplete or damaged: segment " + tmp.dir() + "ev.E03 is missing"},
      {"cs.E01", {}, "segment " + tmp.dir() + "cs.E02 is cut short (4194304 bytes; the segments before it hold "},
      {"alone/child.qcow2", {}, "alone/child.qcow2: the backing file base.qcow2 is missing"},
      {"alone/child.vmdk", {}, "alone/child.vmdk: the parent disk base.vmdk is missing"},
      {"bad.qcow2", {}, "bad.qcow2: corrupt or unsupported QCOW header"},
      {"grown.qcow2", {}, "grown.qcow2: the backing file " + tmp.dir() + "base.qcow2 is smaller than the image"},
      {"short.qcow2", {}, "short.qcow2: the QCOW file is cut short: a data cluster at byte "},
      {"huge.qcow2", {}, "huge.qcow2: corrupt QCOW header: media size 1152921504606846976 bytes is beyond any disk"},
      {"bad.vhdx", {}, "bad.vhdx: corrupt or unsupported VHD/VHDX header"},
      {"cut.img", {"--partition", "1"}, "cut.img: partition 1 (sectors 2048 + 131072) runs past the end of the disk"},
      {"raw.img", {"--partition", "2"}, "raw.img: the dos partition table has no partition 2"},
      {"gpt.img", {"--partition", "1"},
       "gpt.img: cannot read the partition table: the GPT header at sector 1 fails its checks, and so does its backup "
       "at sector 143359"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> args = {"scan", tmp.file(c.source), "--out", tmp.file(c.source + "-set")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = test::RunMdfsalvage(args, tmp.dir());
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp.file(c.source + "-set/allmdf")));
  }
  // probe names the partition that runs past the end too.
  const auto p = test::RunMdfsalvage({"probe", tmp.file("cut.img")}, tmp.dir());
  EXPECT_NE(p.out.find("partition=1 start=2048 sectors=131072 type=0x0c fs=other past_end=yes"), std::string::npos)
      << p.out;
}

// Sources that read in part: a chunk of an E01 whose checksum fails, a VHDX cut in
// half. What cannot be read is a failed read, never zeros taken for the disk; the
// scan says how many failed in one line, its log stays a few lines, and its status
// is 3 (or 1 when nothing could be scanned).
TEST(DamagedSources, UnreadablePartsAreCountedNotScannedAsZeros) {
  if (!HaveTool("ewfacquirestream") || !HaveTool("qemu-img")) GTEST_SKIP() << "ewf-tools or qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "raw.img", DataPath(), {"-t", "fat32", "-s", "64M", "-d"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  const std::string d = "cd " + tmp.dir() + " && ";
  ASSERT_EQ(Sh(d + "ewfacquirestream -q -c fast -S 1M -t ev < raw.img && "
                   "dd if=/dev/urandom of=ev.E02 bs=4096 seek=20 count=1 conv=notrunc status=none"),
            0);
  ASSERT_EQ(Sh(d + "qemu-img convert -O vhdx raw.img cut.vhdx && truncate -s $(( $(stat -c %s cut.vhdx) / 2 )) cut.vhdx"),
            0);
  for (const std::string source : {"ev.E01", "cut.vhdx"}) {
    SCOPED_TRACE(source);
    const auto r = test::RunMdfsalvage(
        {"scan", tmp.file(source), "--whole-disk", "--out", tmp.file(source + "-set")}, tmp.dir(), "C");
    EXPECT_TRUE(r.exit_code == 3 || r.exit_code == 1) << r.exit_code << "\n" << r.err;
    if (r.exit_code == 3) {
      EXPECT_NE(r.err.find("read(s) of the source failed"), std::string::npos) << r.err;
    }
    EXPECT_LT(r.out.size() + r.err.size(), 8192u) << r.out;
  }
}

// A QCOW2 image grown to 1 PiB around a 64 MiB disk: the scan reads what its tables
// hold and passes over the rest, with no set and no line for the windows of air,
// and finds the file as on the disk alone.
TEST(HugeSparseContainer, OnlyWhatItHoldsIsScanned) {
  if (!HaveTool("qemu-img")) GTEST_SKIP() << "qemu-utils missing";
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "raw.img", DataPath(), {"-t", "fat32", "-s", "64M", "-d"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  ASSERT_EQ(Sh("cd " + tmp.dir() + " && qemu-img convert -O qcow2 raw.img huge.qcow2 && qemu-img resize -q huge.qcow2 1P"),
            0);
  const auto r = test::RunMdfsalvage({"scan", tmp.file("huge.qcow2"), "--whole-disk", "--out", tmp.file("set")},
                                     tmp.dir(), "C");
  // The file lies in 512-byte clusters with no page 1 after its page 0: its pages
  // are found, its start is not.
  EXPECT_EQ(r.exit_code, HoldsHeadFile(tmp.file("set")) ? 0 : 3) << r.err;
  EXPECT_LT(r.out.size() + r.err.size(), 4096u) << r.out;
  EXPECT_NE(r.out.find("scan window(s) hold no data"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(tmp.file("set.2")));
  const auto alone = test::RunMdfsalvage({"scan", tmp.file("raw.img"), "--whole-disk", "--out", tmp.file("alone")},
                                         tmp.dir(), "C");
  EXPECT_TRUE(SetFiles(tmp.file("set")) == SetFiles(tmp.file("alone")));
}

}  // namespace
}  // namespace mdfs
