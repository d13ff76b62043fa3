#include "assemble/page_evidence.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

// The sectors a report line names are read with the line, from the wording the
// report writes: deep repair finds them there, not in the text.
TEST(ReadEvidenceReport, ReadsTheSectorsALineNames) {
  struct Case {
    const char* source;
    const char* tail;
    std::int64_t sector;
    std::vector<SectorRange> source_sectors, lead_in_sectors;
  };
  const std::vector<Case> cases = {
      {"row 3 record 17 sector 90016", "", 90016, {}, {}},
      {"head record 2 sector 4", "row 5 lead-in sectors 700-703", 4, {}, {{700, 4}}},
      {"source sectors 10-12, 40-52", "", -1, {{10, 3}, {40, 13}}, {}},
      {"zero fill", "", -1, {}, {}},
      // Wording that does not hold a range ends the list there.
      {"source sectors 10-9", "", -1, {}, {}},
      {"source sectors 10-12, x", "", -1, {{10, 3}}, {}},
      {"source sectors 0-65", "", -1, {}, {}},  // more than a page's sectors
  };
  test::TempDir tmp;
  const std::string path = tmp.file("out.mdf.pages.tsv");
  {
    std::ofstream f(path, std::ios::binary);
    f << "page\tstatus\tsource\ttail\n";
    for (std::size_t k = 0; k < cases.size(); ++k)
      f << k << '\t' << PageStatusName(PageStatus::ChecksumOk) << '\t' << cases[k].source << '\t' << cases[k].tail << '\n';
  }
  const Result<std::vector<ReportLine>> report = ReadEvidenceReport(path);
  ASSERT_TRUE(report.has_value()) << report.error().message;
  ASSERT_EQ(report->size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const ReportLine& line = (*report)[k];
    EXPECT_EQ(line.source, cases[k].source);
    EXPECT_EQ(line.sector, cases[k].sector) << cases[k].source;
    EXPECT_EQ(line.source_sectors, cases[k].source_sectors) << cases[k].source;
    EXPECT_EQ(line.lead_in_sectors, cases[k].lead_in_sectors) << cases[k].tail;
  }
}

TEST(ReadEvidenceReport, RefusesWhatIsNotAReport) {
  test::TempDir tmp;
  const std::string path = tmp.file("x.pages.tsv");
  for (const char* text : {"", "page\tstatus\tsource\ttail\n1\tnot-a-status\t\t\n", "page\tstatus\tsource\ttail\n1\n"}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const Result<std::vector<ReportLine>> report = ReadEvidenceReport(path);
    ASSERT_FALSE(report.has_value()) << text;
    EXPECT_EQ(report.error().message, "无法读取页面证据文件" + path);
  }
  EXPECT_FALSE(ReadEvidenceReport(tmp.file("missing.pages.tsv")).has_value());
}

}  // namespace
}  // namespace mdfs
