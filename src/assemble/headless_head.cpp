#include "assemble/headless_head.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "assemble/fragment_set.h"
#include "assemble/fragment_table.h"
#include "assemble/page_structure.h"
#include "core/binary_file.h"
#include "core/operator.h"
#include "core/result.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

constexpr std::int64_t kExtentPages = 8;
constexpr std::size_t kBootVersionOffset = 100;  // int16 database version on the boot page

// Counts page numbers that two fragments both hold with different pages. Copies of
// one page (found twice on the disk) are no clash.
std::int64_t CountClashes(const std::vector<Fragment>& by_first_page, const BinaryFile& page_file) {
  std::int64_t clashes = 0;
  std::vector<std::uint8_t> a(kPageSize), b(kPageSize);
  for (std::size_t i = 0; i < by_first_page.size(); ++i) {
    for (std::size_t j = i + 1; j < by_first_page.size(); ++j) {
      const Fragment& x = by_first_page[i];
      const Fragment& y = by_first_page[j];
      if (y.first_page >= x.EndPage()) break;
      const std::int64_t end = std::min(x.EndPage(), y.EndPage());
      for (std::int64_t p = y.first_page; p < end; ++p) {
        const bool read = ReadRecordPage(page_file, x.FirstRecord() + (p - x.first_page), kPageRecordSize, a) &&
                          ReadRecordPage(page_file, y.FirstRecord() + (p - y.first_page), kPageRecordSize, b);
        if (read && !SameUsedBytes(a, b)) ++clashes;
      }
    }
  }
  return clashes;
}

}  // namespace

std::string HeadlessHeadPath(std::string_view set_dir, int file_id) {
  return std::string(set_dir) + std::string(kHeadlessHeadPrefix) + std::to_string(file_id);
}

bool IsHeadlessHeadPath(std::string_view path) {
  const std::string name = std::filesystem::path(std::string(path)).filename().string();
  if (name.size() <= kHeadlessHeadPrefix.size() || name.rfind(kHeadlessHeadPrefix, 0) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kHeadlessHeadPrefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<HeadlessHead> DescribeHeadless(const FragmentTable& fragments, int last_row, const BinaryFile& page_file,
                                             std::string_view set_dir, int file_id) {
  std::vector<Fragment> found;
  for (int r = 1; r <= last_row; ++r) {
    if (!fragments.Holds(r)) continue;
    const Fragment& f = fragments.At(r);
    // A record whose numbers cannot describe a run of the page file says nothing.
    if (f.length <= 0 || f.first_page < 0 || f.FirstRecord() < 0) continue;
    found.push_back(f);
  }
  if (found.empty()) return std::nullopt;
  std::stable_sort(found.begin(), found.end(),
                   [](const Fragment& x, const Fragment& y) { return x.first_page < y.first_page; });
  HeadlessHead head;
  head.path = HeadlessHeadPath(set_dir, file_id);
  head.file_id = static_cast<std::uint16_t>(file_id);
  head.first_page = found.front().first_page;
  for (const Fragment& f : found) {
    head.pages_found += f.length;
    head.end_page = std::max(head.end_page, f.EndPage());
  }
  head.size_pages = (head.end_page + kExtentPages - 1) / kExtentPages * kExtentPages;
  head.clashing_pages = CountClashes(found, page_file);

  // The boot page names the database and its version, when a fragment holds it.
  std::vector<std::uint8_t> page(kPageSize);
  for (const Fragment& f : found) {
    if (kBootPage < f.first_page || kBootPage >= f.EndPage()) continue;
    if (!ReadRecordPage(page_file, f.FirstRecord() + (kBootPage - f.first_page), kPageRecordSize, page)) continue;
    RestoreTornBits(page);
    const PageHeader h = ReadPageHeader(page);
    if (h.type != page_type::kBoot || h.page_number != kBootPage) continue;
    head.boot_page_found = true;
    head.database_name = DatabaseNameOnBootPage(page);
    head.version_number = le16(page, kBootVersionOffset);
    break;
  }
  return head;
}

std::optional<HeadlessHead> FindHeadlessHead(const FragmentSet& set) {
  if (!set.head_file_names.empty() && !std::all_of(set.head_file_names.begin(), set.head_file_names.end(),
                                                   [](const std::string& h) { return IsHeadlessHeadPath(h); }))
    return std::nullopt;
  if (!set.page_file.is_open()) return std::nullopt;
  return DescribeHeadless(set.fragments, set.LastFragmentRow(), set.page_file, set.set_directory, set.wanted_file_id);
}

bool HeadlessChosen(const FragmentSet& set) {
  return set.headless.has_value() && !set.head_file_path.empty() && set.head_file_path == set.headless->path;
}

namespace {

// Opening a set to describe its head list says nothing to the operator.
class SilentOperator : public Operator {
 public:
  void tell(std::string_view, std::string_view) override {}
  void memo_line(MemoId, std::string_view) override {}
  void memo_clear(MemoId) override {}
  void show_number(FieldId, std::int64_t) override {}
  void gauge(int) override {}
  void pump() override {}
};

}  // namespace

SelectOutcome ChooseHeadlessHead(FragmentSet& set, PageSource& source, const std::string& path,
                                 std::string& proposed_name, bool& catalog_loading, Operator& op) {
  SelectOutcome out;
  out.enable_assembly_and_browse = true;
  if (!set.headless || std::filesystem::path(path).filename() != std::filesystem::path(set.headless->path).filename()) {
    op.tell(ErrorText({"碎片集中没有这个无文件头的数据库: " + path}));
    return out;
  }
  // No head file: the page source holds nothing until the file is written.
  source.main_file.Close();
  source.ClearExtraFiles();
  source.record_size = static_cast<int>(kPageRecordSize);
  set.head_file_flag = true;
  set.head_file_path = set.headless->path;
  set.tools.map_prepared = false;
  set.recorded_page_count = static_cast<std::int32_t>(set.headless->size_pages);
  set.head_page_count = 0;
  const std::string name = HeadlessDataFileName(*set.headless);
  op.tell(HeadlessCaption(*set.headless) + ",对应数据文件名:" + name + ",大小" +
          std::to_string(set.headless->size_pages * 8) + "KB");
  proposed_name = name;
  catalog_loading = true;
  out.completed = true;
  out.focus_assembly = true;
  out.data_file_name = name;
  FillChosenList(set);
  return out;
}

HeadFileFacts DescribeHeadlessHeadFile(const std::string& path) {
  HeadFileFacts facts;
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string dir = SetDirectoryOf(path);
  FragmentSet set;
  SilentOperator quiet;
  if (!OpenFragmentSet(set, dir + std::string(kDefaultPageFileName), name.substr(kHeadlessHeadPrefix.size()), quiet).opened ||
      !set.headless)
    return facts;
  facts.readable = true;
  facts.data_file_name = HeadlessCaption(*set.headless);
  facts.recorded_pages = static_cast<std::int32_t>(set.headless->size_pages);
  return facts;
}

std::string HeadlessCaption(const HeadlessHead& head) {
  return "没有文件头:由" + std::to_string(head.pages_found) + "页重建";
}

std::string ClashLine(const HeadlessHead& head) {
  return "页号冲突:" + std::to_string(head.clashing_pages) +
         "个页号在碎片中有两种不同的页,可能是两个数据库的页,无法区分,写出的文件可能混有另一个数据库的页";
}

std::string HeadlessDataFileName(const HeadlessHead& head) {
  // The boot page of some versions holds a path where the name is read: its last
  // part, without a data file extension, names the file.
  std::string name = head.database_name;
  if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".mdf" || ext == ".ndf") name.resize(name.size() - 4);
  }
  if (!name.empty()) return name + ".mdf";
  return "datafile" + std::to_string(head.file_id) + ".mdf";
}

std::vector<std::uint8_t> RebuildFileHeaderPage(std::uint16_t file_id, std::int32_t size_pages) {
  // The record: status bytes (a primary record, no null bitmap), the end of its
  // fixed part, then the size in pages and the maximum size (-1: unlimited growth).
  constexpr std::size_t kRecordSize = 12;
  std::vector<std::uint8_t> page(kPageSize, 0);
  MutableByteSpan p(page);
  p[header::kVersion] = 1;
  p[header::kType] = static_cast<std::uint8_t>(page_type::kFileHeader);
  put16(p, header::kSlotCount, 1);
  put32(p, header::kObjectId, 99);
  put16(p, header::kFreeCount, static_cast<std::uint16_t>(kPageSize - kPageHeaderSize - kRecordSize - 2));
  put16(p, header::kFreeData, static_cast<std::uint16_t>(kPageHeaderSize + kRecordSize));
  put32(p, header::kPageNumber, 0);
  put16(p, header::kFileId, file_id);
  put16(p, kPageHeaderSize + 2, static_cast<std::uint16_t>(kRecordSize));
  put32(p, kPageHeaderSize + 4, static_cast<std::uint32_t>(size_pages));
  put32(p, kPageHeaderSize + 8, 0xFFFFFFFFu);
  put16(p, kPageSize - 2, static_cast<std::uint16_t>(kPageHeaderSize));
  return page;
}

std::string PageRangesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  std::string text;
  std::size_t shown = 0;
  for (const auto& [first, end] : ranges) {
    if (end <= first) continue;
    if (shown == 8) return text + ", ...";
    text += (shown++ ? ", " : "") + std::to_string(first);
    if (end - 1 > first) text += "-" + std::to_string(end - 1);
  }
  return text;
}

}  // namespace mdfs
