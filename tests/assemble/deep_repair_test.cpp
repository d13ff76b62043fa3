#include "assemble/deep_repair.h"

#include <gtest/gtest.h>

#include <fstream>

#include "assemble/page_evidence.h"
#include "core/page.h"
#include "support/page_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A data page of rows with a null bitmap, protected as asked.
Bytes RowsPage(bool checksum) {
  test::PageBuilder b;
  b.Type(1).PageNumber(0).ObjectId(1001);
  for (int i = 0; i < 40; ++i) {
    Bytes row = {0x10, 0, 100, 0};
    for (int k = 0; k < 96; ++k) row.push_back(static_cast<std::uint8_t>(i * 7 + k));
    row.insert(row.end(), {2, 0, 0});
    b.AddRecord(row);
  }
  return checksum ? b.BuildChecksummed() : b.BuildTorn(1);
}

// A source of 2048 sectors of noise holding the page's first 8 sectors at 100 and
// its last 8 at 500; a second copy of the tail with one row byte changed lies at
// 900. The data file holds the page as the scanner found it: head and the noise
// that followed it.
struct TwoTails {
  test::TempDir tmp;
  Bytes page;
  Bytes source = Bytes(2048 * kSectorSize);
  DeepRepairResult result;
  std::vector<ReportLine> lines;
  Bytes written;

  explicit TwoTails(bool checksum) : page(RowsPage(checksum)) {
    std::uint32_t x = 12345;
    for (auto& b : source) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 16);
    }
    std::copy(page.begin(), page.begin() + 4096, source.begin() + 100 * 512);
    std::copy(page.begin() + 4096, page.end(), source.begin() + 500 * 512);
    std::copy(page.begin() + 4096, page.end(), source.begin() + 900 * 512);
    source[900 * 512 + 60] ^= 0x01;  // inside a row's data, away from the slot array
    WriteFile(tmp.file("disk.img"), source);
    WriteFile(tmp.file("out.mdf"), Bytes(source.begin() + 100 * 512, source.begin() + 116 * 512));
    std::ofstream(tmp.file("out.mdf.pages.tsv")) << "page\tstatus\tsource\ttail\n0\tdamaged\trow 1 record 0 sector 100\t\n";
    DeepRepairInput in;
    in.data_path = tmp.file("out.mdf");
    in.source_path = tmp.file("disk.img");
    in.cluster_sectors = 1;
    test::ScriptedOperator op;
    result = DeepRepairDataFile(in, MemoId::ScanLog, op);
    if (Result<std::vector<ReportLine>> report = ReadEvidenceReport(tmp.file("out.mdf.pages.tsv"))) lines = *report;
    std::ifstream f(tmp.file("out.mdf"), std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(f), {});
  }
};

// No false proof: a checksummed page takes only the tail that verifies; a torn-bit
// page whose two tails both pass is taken but marked ambiguous, both places named.
TEST(DeepRepair, TakesOnlyWhatVerifiesAndNamesAmbiguity) {
  {
    TwoTails t(true);
    ASSERT_TRUE(t.result.ran) << t.result.error;
    EXPECT_EQ(t.result.repaired, 1);
    EXPECT_EQ(t.written, t.page);
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].status, PageStatus::ChecksumOk);
    EXPECT_EQ(t.lines[0].source, "source sectors 100-107, 500-507");
  }
  {
    TwoTails t(false);
    ASSERT_TRUE(t.result.ran) << t.result.error;
    EXPECT_EQ(t.result.ambiguous, 1);
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].status, PageStatus::Ambiguous);
    EXPECT_NE(t.lines[0].tail.find("[100-107, 500-507]"), std::string::npos) << t.lines[0].tail;
    EXPECT_NE(t.lines[0].tail.find("[100-107, 900-907]"), std::string::npos) << t.lines[0].tail;
    Shortfall s;
    t.result.UpdateShortfall(s);
    EXPECT_FALSE(s.empty());
  }
}

TEST(DeepRepair, RefusesWithoutReportOrSource) {
  test::TempDir tmp;
  WriteFile(tmp.file("out.mdf"), Bytes(kPageSize, 0));
  test::ScriptedOperator op;
  DeepRepairInput in;
  in.data_path = tmp.file("out.mdf");
  in.source_path = tmp.file("none.img");
  EXPECT_FALSE(DeepRepairDataFile(in, MemoId::ScanLog, op).ran);  // no report
  std::ofstream(tmp.file("out.mdf.pages.tsv")) << "page\tstatus\tsource\ttail\n0\tzero page\t\t\n";
  EXPECT_FALSE(DeepRepairDataFile(in, MemoId::ScanLog, op).ran);  // no source
  in.source_path = in.data_path;
  EXPECT_FALSE(DeepRepairDataFile(in, MemoId::ScanLog, op).ran);  // the file itself
}

}  // namespace
}  // namespace mdfs
