// The line `scan` and `set` print for a headless head: its caption, the database
// the boot page names (or the version the catalogue pages imply when no boot page
// was found), the page range and any clash of page numbers.
#pragma once

#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/headless_head.h"
#include "catalog/page_summary.h"
#include "catalog/sql_version.h"
#include "catalog/version_inference.h"
#include "scan/fragment_set_files.h"

namespace mdfs::cli {

// The version the catalogue pages among the set's pages imply, as the catalogue
// loader infers it for a damaged boot page; "?" when they imply none.
inline std::string VersionInferredFromSetPages(const FragmentSet& set) {
  PageSummaryTable summary;
  std::vector<std::uint8_t> page(kPageSize);
  const std::int64_t records = set.page_file.Size() / static_cast<std::int64_t>(kPageRecordSize);
  for (std::int64_t k = 0; k < records && k < kPageSummaryCapacity; ++k)
    summary.entries.push_back(ReadRecordPage(set.page_file, k, kPageRecordSize, page) ? SummarisePage(page) : PageSummary{});
  const std::optional<VersionTag> tag = InferVersionFromCatalogPages(summary);
  return tag ? std::string(VersionTagText(*tag)) : std::string("?");
}

// One line per fact, each translated on its own.
inline std::vector<std::string> HeadlessHeadLines(const FragmentSet& set, const HeadlessHead& head) {
  std::vector<std::string> lines;
  const std::string caption = HeadlessCaption(head);
  const std::int64_t last = head.end_page - 1;
  lines.push_back("无文件头的数据库" + head.path + ":" + caption + ",文件ID" + std::to_string(head.file_id) + ",页" +
                  std::to_string(head.first_page) + "-" + std::to_string(last) + ",大小" +
                  std::to_string(head.size_pages) + "页");
  if (head.boot_page_found) {
    const std::string name = head.database_name.empty() ? std::string("?") : head.database_name;
    const std::string version = VersionDisplayText(head.version_number);
    lines.push_back("引导页:数据库" + name + "," + version);
  } else {
    const std::string inferred = VersionInferredFromSetPages(set);
    lines.push_back("没有找到引导页,由页面推断的版本:" + inferred);
  }
  if (head.clashing_pages > 0) lines.push_back(ClashLine(head));
  if (const std::string untold = UntoldLine(head); !untold.empty()) lines.push_back(untold);
  return lines;
}

}  // namespace mdfs::cli
