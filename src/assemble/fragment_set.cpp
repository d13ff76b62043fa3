#include "assemble/fragment_set.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>

#include "assemble/set_page_map.h"
#include "core/convert.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

// ---- fragment tools state --------------------------------------------------

std::int32_t FragmentTools::InUse(std::int64_t fragment_index) const {
  if (fragment_index < 0 || fragment_index >= static_cast<std::int64_t>(in_use.size())) return 0;
  return in_use[static_cast<std::size_t>(fragment_index)];
}

bool FragmentTools::MarkInUse(std::int64_t fragment_index) {
  if (fragment_index < 0 || fragment_index >= static_cast<std::int64_t>(kFragmentFlagLimit)) return false;
  const auto i = static_cast<std::size_t>(fragment_index);
  if (in_use.size() <= i) in_use.resize(i + 1, 0);
  in_use[i] = 1;
  return true;
}

// ---- the set -----------------------------------------------------------------

std::string FragmentSet::FragmentTablePath() const {
  return mdfs::FragmentTablePath(set_directory, wanted_file_id);
}

int FragmentSet::LastFragmentRow() const {
  return std::min(fragment_count, fragments.LastRow());
}

std::vector<std::string> CollectHeadFiles(const std::string& pattern) {
  std::vector<std::string> names;
  const auto slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    if (names.size() >= kHeadFileLimit) break;
    if (::fnmatch(name_pattern.c_str(), e->d_name, 0) == 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

void LoadFragmentTable(FragmentSet& set, const std::string& path, Operator& op) {
  BinaryFile table = BinaryFile::OpenRead(path);
  if (!table.is_open()) {
    set.fragments.Assign(std::vector<std::optional<Fragment>>(1));
    op.tell(OpenFailedMessage("文件打开失败", path));
    return;
  }
  const std::int64_t size = std::max<std::int64_t>(table.Size(), 0);
  std::int64_t n = RecordCount(static_cast<std::uint64_t>(size), kFragmentRecordSize);
  // Rows are counted in an int; a table this large is far beyond any fragment set.
  n = std::min<std::int64_t>(n, std::numeric_limits<int>::max() - 1);
  std::vector<std::optional<Fragment>> rows(static_cast<std::size_t>(n));
  // Only the 16 bytes of numbers are needed; a record that is not whole in the
  // file leaves its row empty. Read in blocks of records to keep it quick.
  constexpr std::int64_t kBlock = 256;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kBlock) * kFragmentRecordSize);
  for (std::int64_t k0 = 0; k0 < n; k0 += kBlock) {
    const std::int64_t count = std::min(kBlock, n - k0);
    const std::size_t got = table.ReadAt(k0 * static_cast<std::int64_t>(kFragmentRecordSize),
                                         MutableByteSpan(buf).first(static_cast<std::size_t>(count) * kFragmentRecordSize));
    for (std::int64_t j = 0; j < count; ++j) {
      const std::size_t off = static_cast<std::size_t>(j) * kFragmentRecordSize;
      if (!InBounds(got, off, kFragmentRecordSize)) break;
      const ByteSpan rec = ByteSpan(buf).subspan(off, kFragmentRecordSize);
      rows[static_cast<std::size_t>(k0 + j)] = Fragment{les32(rec, 0), les32(rec, 4), les32(rec, 8), les32(rec, 12)};
    }
  }
  set.fragments.Assign(std::move(rows));
  set.fragment_count = set.fragments.LastRow();
}

namespace {

// The selection sort the fragment catalogue has always used: for each position i
// the first entry (in the current order) holding the smallest first page of
// positions i.. is swapped into place. A tournament tree over the positions finds
// that entry in O(log n), so large tables sort in O(n log n) with the very same
// result, ties included.
void SelectionSortByFirstPage(std::vector<SortedFragment>& a) {
  const std::size_t n = a.size();
  if (n < 2) return;
  std::size_t leaves = 1;
  while (leaves < n) leaves <<= 1;
  constexpr std::int64_t kDone = std::numeric_limits<std::int64_t>::max();
  // Each node holds (first page, position) of the winner below it; ties go to the lower position.
  std::vector<std::pair<std::int64_t, std::size_t>> tree(2 * leaves, {kDone, std::numeric_limits<std::size_t>::max()});
  auto set_leaf = [&](std::size_t pos, std::int64_t key) {
    std::size_t t = leaves + pos;
    tree[t] = {key, pos};
    for (t >>= 1; t >= 1; t >>= 1) tree[t] = std::min(tree[2 * t], tree[2 * t + 1]);
  };
  for (std::size_t i = 0; i < n; ++i) tree[leaves + i] = {a[i].first_page, i};
  for (std::size_t t = leaves - 1; t >= 1; --t) tree[t] = std::min(tree[2 * t], tree[2 * t + 1]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t m = tree[1].second;  // first position of the minimum among i..n-1
    if (m != i) {
      std::swap(a[i], a[m]);
      set_leaf(m, a[m].first_page);
    }
    set_leaf(i, kDone);
  }
}

}  // namespace

void BuildSortedFragmentTable(FragmentSet& set, Operator& op) {
  set.sorted_fragments.clear();
  const int last = set.LastFragmentRow();
  for (int r = 1; r <= last; ++r) {
    if (!set.fragments.Holds(r)) continue;
    if (set.sorted_fragments.size() >= kSortedFragmentLimit) {
      op.tell("碎片数量超过2000001个,只使用前2000001个碎片");
      break;
    }
    const Fragment& f = set.fragments.At(r);
    set.sorted_fragments.push_back({r - 1, f.first_page, f.EndPage()});
  }
  SelectionSortByFirstPage(set.sorted_fragments);
}

OpenSetOutcome OpenFragmentSet(FragmentSet& set, const std::string& page_file_path, std::string_view file_id_text,
                               Operator& op) {
  OpenSetOutcome out;
  const std::string path = Trim(page_file_path);
  set.page_file.Close();
  set.page_file = BinaryFile::OpenRead(path);
  if (!set.page_file.is_open()) {
    op.tell(OpenFailedMessage("碎片文件打开失败", path));
    return out;
  }
  set.set_directory = SetDirectoryOf(path);

  {
    BinaryFile info = BinaryFile::OpenRead(ClusterSizePath(set.set_directory));
    if (!info.is_open()) {
      op.tell(OpenFailedMessage("系统信息文件打开失败", ClusterSizePath(set.set_directory)));
      return out;
    }
    std::array<std::uint8_t, 2> b{};
    info.ReadAt(0, b);
    set.cluster_sectors = les16(b, 0);
  }

  // The head files of this set only: a list kept from another set would offer
  // heads whose pages belong to another database.
  set.head_file_names.clear();
  set.head_file_items.clear();
  set.head_file_path.clear();
  for (const std::string& name : CollectHeadFiles(set.set_directory + "hmdf*")) {
    std::string full = set.set_directory + Trim(name);
    set.head_file_names.push_back(full);
    set.head_file_items.push_back(Trim(full));
  }
  out.show_grid = true;

  set.wanted_file_id = static_cast<std::int16_t>(StrToInt(file_id_text));
  LoadFragmentTable(set, set.FragmentTablePath(), op);
  BuildSortedFragmentTable(set, op);
  // Pages without a head file: the database they belong to is offered all the same.
  set.headless = FindHeadlessHeads(set);
  for (const HeadlessHead& head : set.headless) {
    set.head_file_names.push_back(head.path);
    set.head_file_items.push_back(head.path);
  }
  out.opened = true;
  return out;
}

namespace {

std::int32_t RecordedPagesOf(std::vector<std::uint8_t>& page0, bool& found) {
  RestoreTornBits(page0);
  std::int32_t size = 0;
  found = FindFileSizeInPages(page0, size) == 0;
  return size;
}

}  // namespace

Status HeadOfAnotherSet(const FragmentSet& set, const std::string& head_file_path) {
  namespace fs = std::filesystem;
  if (set.set_directory.empty() || !set.page_file.is_open()) return Status::Ok();
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(head_file_path), ec).parent_path();
  if (!ec && fs::equivalent(folder, fs::path(set.set_directory), ec) && !ec) return Status::Ok();
  return Error{"头文件不属于打开的碎片集: " + head_file_path + " (碎片集: " + set.set_directory + ")"};
}

SelectOutcome ChooseHeadFile(FragmentSet& set, PageSource& source, const std::string& head_file_path,
                              std::string& proposed_name, bool& catalog_loading, Operator& op) {
  SelectOutcome out;
  out.enable_assembly_and_browse = true;
  if (const Status ours = HeadOfAnotherSet(set, head_file_path); !ours) {
    op.tell(ErrorText(ours.error()));
    return out;
  }
  if (IsHeadlessHeadPath(head_file_path)) return ChooseHeadlessHead(set, source, head_file_path, proposed_name, catalog_loading, op);
  source.record_size = static_cast<int>(kPageRecordSize);
  set.head_file_flag = true;
  if (const Status opened = OpenDataFile(source, head_file_path); !opened) {
    op.tell(opened.error().message);
    return out;
  }
  set.head_file_path = head_file_path;
  source.ClearExtraFiles();
  // A new head file: the ownership map is prepared again from its pages.
  set.tools.map_prepared = false;

  std::vector<std::uint8_t> page(kPageSize);
  if (!ReadRecordPage(source.main_file, 0, kPageRecordSize, page)) {
    op.tell(ErrorText({"读取文件失败page0"}));
    return out;
  }
  bool found = false;
  set.recorded_page_count = RecordedPagesOf(page, found);
  if (found) set.head_page_count = static_cast<std::int32_t>(source.MainRecordCount());

  // A head file is any run that starts with page 0: the boot page (9) and the page
  // naming the file (32) lie in the fragments when it is shorter, where the
  // assembly takes them from.
  std::unique_ptr<SetPageMap> assembled;
  auto read_page = [&](std::int64_t n) {
    if (ReadRecordPage(source.main_file, n, kPageRecordSize, page)) return true;
    if (!assembled && set.page_file.is_open()) {
      if (Result<std::unique_ptr<SetPageMap>> planned = SetPageMap::Plan(set)) assembled = std::move(*planned);
    }
    return assembled && assembled->Holds(n) && assembled->ReadPage(n, page);
  };
  std::string name;
  bool named = read_page(32);
  if (named) {
    RestoreTornBits(page);
    named = ExtractDataFileName(page, name) == 0;
  }
  if (!named) {
    // Neither a size on page 0 nor a name on page 32 (lost or unreadable): not the
    // head of a data file.
    if (!found) {
      op.tell("无效文件");
      return out;
    }
    // No name on page 32: the file is still recovered, under the boot page's name.
    if (!read_page(kBootPage)) page.assign(kPageSize, 0);
    RestoreTornBits(page);
    name = SubstituteDataFileName(page, HeadFileSector(head_file_path));
  }
  return HeadChosen(set, "", name, proposed_name, catalog_loading, op);
}

SelectOutcome HeadChosen(FragmentSet& set, const std::string& caption, const std::string& name, std::string& proposed_name,
                         bool& catalog_loading, Operator& op) {
  SelectOutcome out;
  out.enable_assembly_and_browse = true;
  const std::int64_t size_kb = static_cast<std::int64_t>(set.recorded_page_count) * 8;
  if (caption.empty()) {
    op.tell("对应数据文件名:" + name + ",大小" + std::to_string(size_kb) + "KB");
  } else {
    op.tell(caption + ",对应数据文件名:" + name + ",大小" + std::to_string(size_kb) + "KB");
  }
  proposed_name = name;
  catalog_loading = true;
  out.completed = true;
  out.focus_assembly = true;
  out.data_file_name = name;
  // The chosen-fragment list starts with the head item, so that the second search,
  // the page check and combining have a list to work on.
  FillChosenList(set);
  return out;
}

HeadFileFacts DescribeHeadFile(const std::string& path) {
  HeadFileFacts facts;
  if (IsHeadlessHeadPath(path)) return DescribeHeadlessHeadFile(path);
  BinaryFile f = BinaryFile::OpenRead(path);
  if (!f.is_open()) return facts;
  facts.readable = true;
  const std::int64_t size = std::max<std::int64_t>(f.Size(), 0);
  facts.head_pages = RecordCount(static_cast<std::uint64_t>(size), kPageRecordSize);
  std::vector<std::uint8_t> page(kPageSize);
  if (ReadRecordPage(f, 0, kPageRecordSize, page)) {
    bool found = false;
    facts.recorded_pages = RecordedPagesOf(page, found);
  }
  if (ReadRecordPage(f, 32, kPageRecordSize, page)) {
    RestoreTornBits(page);
    if (ExtractDataFileName(page, facts.data_file_name) != 0 && ReadRecordPage(f, kBootPage, kPageRecordSize, page)) {
      RestoreTornBits(page);
      facts.data_file_name = SubstituteDataFileName(page, HeadFileSector(path));
    }
  }
  return facts;
}

RunInputs InputsOfSet(const FragmentSet& set, const PageSource& source) {
  RunInputs in;
  in.files = {set.page_file.path(), source.main_file.path(), set.FragmentTablePath(), set.head_file_path};
  for (const BinaryFile& f : source.extra_files) in.files.push_back(f.path());
  in.folders.push_back(set.set_directory);
  return in;
}

void FillChosenList(FragmentSet& set) {
  ChosenList& list = set.tools.list;
  list.items.clear();
  list.current = -1;
  // A refilled list is in row order: combining, the second search and the page
  // check wait until the operator sorts it by first page again.
  list.tools_enabled = false;
  ChosenItem head;
  head.number = 1;
  head.size_kb = static_cast<std::int64_t>(set.head_page_count) * 8;
  head.end_page = set.head_page_count;
  list.items.push_back(std::move(head));
  const int last = set.LastFragmentRow();
  for (int r = 1; r <= last; ++r) {
    if (set.tools.InUse(r - 1) != 1 || !set.fragments.Holds(r)) continue;
    const Fragment& f = set.fragments.At(r);
    ChosenItem item;
    item.number = static_cast<std::int64_t>(list.items.size()) + 1;
    item.fragment_row = r;
    item.size_kb = static_cast<std::int64_t>(f.length) * 8;
    item.first_page = f.first_page;
    item.end_page = f.EndPage();
    list.items.push_back(std::move(item));
  }
}

}  // namespace mdfs
