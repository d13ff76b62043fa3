// mdfsalvage check FILE [--records]: walks every page of a data file (or every page
// record of a head file or page file) and counts what it finds.
#include <iostream>
#include <memory>
#include <vector>

#include "assemble/page_evidence.h"
#include "catalog/sql_version.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "core/binary_file.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"
#include "scan/page_recognition.h"
#include "core/result.h"

namespace mdfs::cli {
namespace {

bool AllZero(ByteSpan page) {
  for (auto b : page)
    if (b != 0) return false;
  return true;
}

// A page header of any file id: a page header, a file header page or a PFS page 1.
bool HasPageHeader(ByteSpan page) {
  const std::uint16_t id = le16(page, header::kFileId);
  return IsPageHeader(page, id) || IsFileHeaderPage(page, id) || IsFirstPfsPage(page, id);
}

int RunCheck(const std::string& path, bool records) {
  BinaryFile file = BinaryFile::OpenRead(path);
  if (!file.is_open()) {
    std::cerr << mdfs::cli::Localized(ErrorText({"无法打开文件" + path})) << '\n';
    return 2;
  }
  const std::int64_t size = file.Size();
  const std::size_t unit = records ? kPageRecordSize : kPageSize;
  const std::int64_t whole = size < 0 ? 0 : size / static_cast<std::int64_t>(unit);
  if (whole == 0) {
    const std::string bytes = std::to_string(size);
    std::cerr << Localized(records ? "error: " + path + "不含一个完整的页记录(" + bytes + "字节)"
                                   : "error: " + path + "不含一个完整的页(" + bytes + "字节)")
              << '\n';
    return 2;
  }
  if (size % static_cast<std::int64_t>(unit) != 0) {
    const std::string rest = std::to_string(size % static_cast<std::int64_t>(unit));
    std::cerr << Localized(records ? "warning: 最后一个完整的页记录之后有" + rest + "字节未检查"
                                   : "warning: 最后一个完整的页之后有" + rest + "字节未检查")
              << '\n';
  }

  // A file this program wrote has its evidence report beside it: what the bytes
  // cannot tell (zero pages written for gaps, ambiguous repairs, missing pages)
  // comes from there, so the counts match the report's.
  const std::vector<PageStatus> reported = records ? std::vector<PageStatus>{} : ReadEvidenceStatuses(EvidenceReportPath(path));
  PageCounts statuses;
  std::vector<std::uint8_t> buf(unit);
  std::int64_t zero = 0, valid = 0, no_header = 0, bad_torn = 0, bad_checksum = 0;
  int version = -1;
  std::int32_t recorded = -1;
  std::string name;
  bool name_read = false;
  std::vector<std::uint8_t> boot(kPageSize, 0);
  for (std::int64_t i = 0; i < whole; ++i) {
    if (file.ReadAt(i * static_cast<std::int64_t>(unit), buf) != unit) {
      std::cerr << Localized("error: 无法读取" + path + "的第" + std::to_string(i) + "页") << '\n';
      return 2;
    }
    MutableByteSpan page(buf.data(), kPageSize);
    if (i == 9) {
      version = le16(page, 100);
      boot.assign(page.begin(), page.end());
      RestoreTornBits(boot);
    }
    PageStatus st = ClassifyPage(page);
    if (static_cast<std::size_t>(i) < reported.size()) {
      const PageStatus r = reported[static_cast<std::size_t>(i)];
      if (ReportSaysLess(st, r)) st = r;
    }
    ++statuses[st];
    if (AllZero(page)) {
      ++zero;
      continue;
    }
    if (!HasPageHeader(page)) {
      ++no_header;
      continue;
    }
    if (!IsPageValid(page)) {
      // Only torn-page bits and checksums can fail the test.
      ++((page[header::kFlagsHigh] & 0x0F) == 1 ? bad_torn : bad_checksum);
      continue;
    }
    ++valid;
    if (i == 0 || i == 32) {
      std::vector<std::uint8_t> copy(page.begin(), page.end());
      RestoreTornBits(copy);
      if (i == 0 && FindFileSizeInPages(copy, recorded) != 0) recorded = -1;
      if (i == 32) name_read = ExtractDataFileName(copy, name) == 0;
    }
  }
  // A file table without a readable name still gets the name a recovery would use.
  if (!name_read && whole > 32) name = SubstituteDataFileName(boot, 1);
  std::cout << "file=" << path << '\n'
            << "version=" << version << '\n'
            << "version_text=" << (version < 0 ? std::string() : VersionDisplayText(version)) << '\n'
            << "pages=" << whole << '\n'
            << "recorded_pages=" << recorded << '\n'
            << "file_name=" << name << '\n'
            << "zero_pages=" << zero << '\n'
            << "valid_pages=" << valid << '\n'
            << "no_header_pages=" << no_header << '\n'
            << "invalid_torn_pages=" << bad_torn << '\n'
            << "invalid_checksum_pages=" << bad_checksum << '\n';
  if (!records) {
    for (std::size_t k = static_cast<std::size_t>(whole); k < reported.size(); ++k)
      if (reported[k] == PageStatus::Missing) ++statuses[PageStatus::Missing];
    std::cout << "evidence_report=" << (reported.empty() ? "none" : EvidenceReportPath(path)) << '\n'
              << FormatPageCounts(statuses);
  }
  // A page fails when its protection fails, when the report says the file lacks it,
  // or when the report does not prove what its bytes seem to (unproved, ambiguous);
  // a file without one valid page is no data file. (Pages without a header pass:
  // real files hold allocated pages that were never formatted.)
  const std::int64_t not_proved =
      records ? 0 : statuses[PageStatus::Missing] + statuses[PageStatus::Unproved] + statuses[PageStatus::Ambiguous];
  if (valid == 0) {
    std::cerr << Localized("error: " + path + "中没有一个有效的页") << '\n';
    return 1;
  }
  return bad_torn + bad_checksum + not_proved == 0 ? 0 : 1;
}

VerbRegistrar reg("check", [](CLI::App& app, int& exit_code) {
  auto* sub = app.add_subcommand("check", mdfs::cli::Localized("校验数据文件、头文件或碎片文件的每一页"));
  auto path = std::make_shared<std::string>();
  auto records = std::make_shared<bool>(false);
  sub->add_option("FILE", *path, mdfs::cli::Localized("数据文件(8192字节的页)或碎片集文件"))->required();
  sub->add_flag("--records", *records, mdfs::cli::Localized("FILE为8196字节的页记录(头文件、碎片文件)"));
  sub->callback([path, records, &exit_code] { exit_code = RunCheck(*path, *records); });
});

}  // namespace
}  // namespace mdfs::cli
