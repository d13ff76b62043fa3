#include "scan/page_scanner.h"

#include <algorithm>
#include <numeric>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/convert.h"
#include "core/free_space.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/boot_sector.h"
#include "scan/fragment_set_files.h"
#include "scan/page_recognition.h"
#include "scan/volume_info.h"

namespace mdfs {

int FindRunSlot(std::int64_t s, const std::array<std::int64_t, 5>& run_ends) {
  int above = 0;
  for (std::int64_t e : run_ends) {
    if (e > s) {
      if ((e - s) % 16 == 0) return -1;
      ++above;
    }
  }
  if (above == 5) return -2;
  for (int i = 0; i < 5; ++i)
    if (run_ends[i] <= s) return i;
  return -2;
}

bool ContinuesRun(std::int64_t s, std::int32_t p, std::int64_t J, std::int64_t K, std::int64_t N) {
  if ((s - J) % 16 != 0) return false;
  const std::int64_t d = (s - J) / 16;
  if (static_cast<std::int64_t>(p) - N != d) return false;
  const std::int64_t gap = s - (J + 16 * K);
  return gap > 0 && gap <= 256;
}

bool ReportHeadFragment(const std::string& path, Operator& op) {
  BinaryFile f = BinaryFile::OpenRead(path);
  if (!f.is_open()) {
    op.tell("error3,无法打开文件" + path);
    return false;
  }
  const std::int64_t size = f.Size();
  if (size < 0 || RecordCount(static_cast<std::uint64_t>(size), kPageRecordSize) <= 32) return false;
  std::vector<std::uint8_t> page(kPageSize);
  if (!ReadRecordPage(f, 0, kPageRecordSize, page)) {
    op.memo_line(MemoId::ScanLog, ErrorText({"读取碎片头文件失败1", 0}));
    return false;
  }
  RestoreTornBits(page);
  std::int32_t pages = 0;
  if (FindFileSizeInPages(page, pages) != 0) return false;
  if (!ReadRecordPage(f, 32, kPageRecordSize, page)) {
    op.memo_line(MemoId::ScanLog, ErrorText({"读取碎片头文件失败2", 32}));
    return false;
  }
  RestoreTornBits(page);
  std::string name;
  if (ExtractDataFileName(page, name) != 0) {
    // No name on page 32: the file is still recovered, under the boot page's name.
    std::vector<std::uint8_t> boot(kPageSize);
    if (!ReadRecordPage(f, kBootPage, kPageRecordSize, boot)) boot.assign(kPageSize, 0);
    RestoreTornBits(boot);
    name = SubstituteDataFileName(boot, HeadFileSector(path));
  }
  op.memo_line(MemoId::ScanLog, "找到MDF文件" + name + ",大小" + std::to_string(8 * static_cast<std::int64_t>(pages)) + "KB");
  return true;
}

std::string NoStartLine(std::int64_t pages) {
  return "找到" + std::to_string(pages) + "个页面,但没有数据文件的开头(第0页和第1页):只能按页号组装为没有文件头的数据库";
}

namespace {

std::string Num(std::int64_t v) { return std::to_string(v); }

// One scan: the parameters fixed before the loop, the files of the set and the
// current run. Kept together so the loop's helpers share them.
class Scan {
 public:
  Scan(const ScanOptions& o, ScannerState& st, Operator& op) : o_(o), st_(st), op_(op), src_(*st.SourceHandle) {}

  ScanOutcome Run();

 private:
  enum class Step { Next, Stop };

  bool Prepare();
  bool ApplyBootSector();
  void Loop();
  Step HeadRun(std::int64_t s);
  Step OtherRun(std::int64_t s, ByteSpan header);
  bool ReadGap(std::int64_t first_sector, std::int64_t pages, std::int64_t first_page);
  Step ContinueRun(std::int64_t s, std::int32_t p, int w, const std::vector<std::uint8_t>& first);
  bool FollowRun(BinaryFile& target, std::int64_t& x, std::int64_t e, std::int64_t& pages);
  void Finish();

  // A 16-sector page read into page_ (zeroed first, so a read cut at the end of
  // the source never leaves bytes of the previous page behind).
  int ReadPage(std::int64_t sector) {
    std::memset(page_.data(), 0, kPageSize);
    return src_.ReadSectors(page_.data(), sector, 16);
  }
  bool Append(BinaryFile& f, std::int64_t sector) {
    if (!RoomLeft(sector)) return false;
    if (AppendPageRecord(f, ByteSpan(page_.data(), kPageSize), static_cast<std::int32_t>(sector))) return true;
    WriteFailed(f.path());
    return false;
  }
  // The set grows with what the source holds (on a source with a page header in
  // every sector, many times the source): every kRoomCheckBytes written, the room
  // left where it goes is asked, and the scan stops with both figures before the
  // file system is full, rather than fill the disk the operator works on.
  bool RoomLeft(std::int64_t sector) {
    written_ += static_cast<std::int64_t>(kPageRecordSize);
    if (written_ < next_room_check_) return true;
    next_room_check_ = written_ + kRoomCheckBytes;
    const std::optional<std::int64_t> room = RoomForOutput(set_dir_);
    if (!room || *room >= kRoomCheckBytes) return true;
    return Fail(Error{"空间不足: 碎片集已写入" + Num(written_) + "字节," + set_dir_ + "所在文件系统只剩" + Num(*room) +
                          "字节可用,扫描停止于扇区" + Num(sector),
                      sector});
  }
  static constexpr std::int64_t kRoomCheckBytes = std::int64_t{64} << 20;
  // The file a write failed on and the system's reason, for the operator.
  void WriteFailed(const std::string& path) {
    const int reason = errno;
    write_failed_ = path + ": " + (reason != 0 ? std::strerror(reason) : "short write");
  }
  // Keeps the failure that stops the scan for the caller to show; false, so that
  // the step that failed can return it.
  bool Fail(Error error) {
    out_.error = std::move(error);
    return false;
  }
  void Memo(const std::string& line) { op_.memo_line(MemoId::ScanLog, line); }
  // An unreadable sector: its line in the log for the first ones, then only
  // counted (a damaged or forged source must not print a line a sector), and all
  // of them in the outcome and in one line at the end. A read that runs past the
  // end of what is scanned (a run reaching the last sectors) is no failure of the
  // source: its line is kept, it is not counted.
  void ReadError(const std::string& line, std::int64_t sector, std::int64_t sectors = 16) {
    if (sector + sectors > count_) {
      Memo(line);
      return;
    }
    ++out_.read_errors;
    // The lines are counted over every window of one scan: a forged or cut
    // container fails in every window alike.
    if (++st_.read_error_lines <= kReadErrorLines) Memo(line);
    else if (st_.read_error_lines == kReadErrorLines + 1) Memo("读取失败太多,以下只计数");
    if (out_.first_unreadable < 0) out_.first_unreadable = sector;
    out_.last_unreadable = std::max(out_.last_unreadable, sector);
  }
  static constexpr std::int64_t kReadErrorLines = 50;

  const ScanOptions& o_;
  ScannerState& st_;
  Operator& op_;
  SectorSource& src_;
  ScanOutcome out_;

  std::string set_dir_;
  BinaryFile page_file_;
  std::int64_t written_ = 0;          // bytes of page records written by this scan
  std::int64_t next_room_check_ = 0;  // when to ask for the room left again
  BinaryFile table_;
  std::int64_t start_ = 0;
  std::int64_t step_ = 1;
  bool skim_ = false;  // every sector probed, those that start no page passed over in the cache
  // Where the source has no file system to ask (a whole disk, a re-formatted
  // volume) the cluster size is a guess of 8 sectors. The file's pages all start
  // on cluster boundaries, so the runs found tell how far the guess may go: the
  // set records the largest of 8, 4, 2, 1 sectors that every run start agrees with.
  bool cluster_guessed_ = false;
  std::int64_t first_run_start_ = -1;
  std::int64_t run_start_spread_ = 0;  // gcd of the distances between run starts
  void NoteRunStart(std::int64_t s) {
    if (first_run_start_ < 0) first_run_start_ = s;
    else run_start_spread_ = std::gcd(run_start_spread_, s > first_run_start_ ? s - first_run_start_ : first_run_start_ - s);
  }
  std::int64_t count_ = 0;
  std::int64_t records_ = 0;

  bool have_run_ = false;
  std::int64_t run_first_ = 0;   // J
  std::int64_t run_pages_ = 0;   // K
  std::int64_t run_page0_ = 0;   // N
  std::string head_path_;
  std::string last_reported_ = "noname";
  std::string write_failed_;

  std::vector<std::uint8_t> page_ = std::vector<std::uint8_t>(kPageSize, 0);
  std::vector<std::uint8_t> lead_in_ = std::vector<std::uint8_t>(kLeadInSize, 0);
  std::vector<std::uint8_t> gap_;  // the pages of a gap a run is about to bridge
};

bool Scan::ApplyBootSector() {
  const Result<BootGeometry> geometry = ReadBootGeometry(src_, op_, o_.file_system);
  if (!geometry) return false;
  const BootGeometry& g = *geometry;
  // A boot sector without a cluster size (another file system, or damaged) is
  // probed sector by sector: a step of 0 would never move.
  const std::int64_t cluster = g.ClusterSectors == 0 ? 1 : g.ClusterSectors;
  step_ = cluster;
  st_.ClusterSectors = static_cast<std::int16_t>(cluster);
  st_.map.ClusterSectors = cluster;
  if (o_.file_system == FileSystemKind::Ntfs) st_.MftCluster = g.MftCluster;
  if (o_.format_mode) step_ = 1;
  start_ = 0;
  if (o_.file_system == FileSystemKind::Ntfs && o_.free_clusters_only) {
    if (!BuildNtfsBitmapFile(src_, op_, st_.map, st_.MftCluster, count_, BitmapPath(set_dir_))) {
      op_.tell("取$bitmap文件失败");
      return false;
    }
  }
  if (o_.file_system == FileSystemKind::Fat32) {
    if (!SetUpFatWindow(src_, op_, st_.map.fat, g.ReservedSectors, g.SectorsPerFat)) return false;
    start_ = st_.map.fat.DataStartSector;
    count_ = g.FatTotalSectors;
  }
  return true;
}

bool Scan::Prepare() {
  if (o_.disable_options) o_.disable_options();
  const Result<std::uint16_t> wanted = WantedFileIdOf(o_);
  if (!wanted) {
    op_.tell(wanted.error().message);
    return false;
  }
  st_.WantedFileId = *wanted;
  if (o_.page_file_path.empty()) return false;
  const std::string& chosen = o_.page_file_path;
  out_.page_file_path = chosen;
  if (o_.page_file_chosen) o_.page_file_chosen(chosen);
  // The page file must not be the image about to be scanned: creating it would
  // truncate the very source the pages are to be recovered from.
  if (!src_.IsFile(chosen)) page_file_ = BinaryFile::Create(chosen);
  if (!page_file_.is_open()) return Fail(Error{"无法创建文件"});
  set_dir_ = SetDirectoryOf(chosen);
  if (o_.source == ScanSource::Unchosen) {
    op_.tell("请选择逻辑盘或IMG文件");
    return false;
  }

  // Reads before the new count is known are not cut at an earlier scan's count.
  src_.TotalSectors = 0;
  st_.map.kind = o_.file_system;
  if (o_.source == ScanSource::SecondDisk) {
    std::string disk = o_.second_disk_path.empty() ? SecondWholeDisk() : o_.second_disk_path;
    if (disk.empty() || !src_.Open(disk)) return Fail(Error{"打开失败"});
    count_ = std::max<std::int64_t>(src_.SizeInSectors(), 0);
    op_.show_number(FieldId::SourceSectors, count_);
    step_ = 1;
    st_.ClusterSectors = 8;
    st_.map.ClusterSectors = 8;
    cluster_guessed_ = true;
    st_.map.kind = FileSystemKind::Other;  // a whole disk has no free-cluster map
    start_ = 0;
  } else if (o_.source == ScanSource::Volume) {
    if (!src_.Open(o_.device_path)) return Fail(Error{"打开失败"});
    count_ = std::max<std::int64_t>(src_.SizeInSectors(), 0);
    if (!ApplyBootSector()) return false;
    op_.show_number(FieldId::SourceSectors, count_);
  } else if (o_.source == ScanSource::WholeDiskImage) {
    step_ = 1;
    skim_ = true;
    st_.ClusterSectors = 8;
    st_.map.ClusterSectors = 8;
    cluster_guessed_ = true;
    st_.map.kind = FileSystemKind::Other;
    start_ = 0;
    count_ = std::max<std::int64_t>(src_.SizeInSectors(), 0);
    op_.show_number(FieldId::SourceSectors, count_);
  } else {
    count_ = std::max<std::int64_t>(src_.SizeInSectors(), 0);
    if (!ApplyBootSector()) return false;
    count_ = std::max<std::int64_t>(src_.SizeInSectors(), 0);  // an image keeps its file size
    op_.show_number(FieldId::SourceSectors, count_);
  }

  st_.LastRunEnd = 0;
  st_.RunEnds.fill(0);
  if (o_.format_mode) cluster_guessed_ = true;
  if (!WriteClusterSizeFile(ClusterSizePath(set_dir_), o_.format_mode ? 8 : st_.ClusterSectors))
    return Fail(Error{"无法创建文件"});
  // Sector numbers of the set count from the first sector of the part of the source
  // scanned (a partition, a scan window); a set of a whole source has no base file,
  // and one left by an earlier scan into the same folder must not stay.
  const std::int64_t base = src_.ViewFirstSector();
  if (base != 0 ? !WriteSectorBaseFile(SectorBasePath(set_dir_), base)
                : (std::remove(SectorBasePath(set_dir_).c_str()) != 0 && errno != ENOENT)) {
    return Fail(Error{"无法创建文件"});
  }
  table_ = BinaryFile::Create(FragmentTablePath(set_dir_, st_.WantedFileId));
  if (!table_.is_open()) return Fail(Error{"无法创建文件"});
  last_reported_ = "noname";
  const std::int64_t limit = std::min<std::int64_t>(o_.sector_limit, 2147483647);
  if (count_ > limit) {
    Memo("扇区总数" + Num(count_) + "超过" + Num(limit) + ",只扫描前" + Num(limit) + "个扇区");
    count_ = limit;
  }
  src_.TotalSectors = count_;
  records_ = 0;
  if (o_.disable_scan_start) o_.disable_scan_start();
  st_.HeadFileNames.clear();

  if (count_ > start_) {
    int rc = LoadFirstWindow(src_, st_.cache, start_, kCacheWindowSectors);
    if (rc != 0) {
      Memo("512error" + Num(rc) + "sec" + "0");
      return false;
    }
  } else {
    // Nothing to scan (an empty source): no window to load.
    st_.cache.CacheStart = st_.cache.CacheEnd = st_.cache.PieceStart = st_.cache.PieceEnd = start_;
    st_.cache.loaded = false;
  }
  Memo("正在扫描,请等候.....");
  return true;
}

// A file header page starts a head file however short its run: on a small-cluster
// volume page 0 is often alone, the file's next clusters elsewhere, and the
// assembly takes every later page from the fragments.
Scan::Step Scan::HeadRun(std::int64_t s) {
  have_run_ = true;
  run_first_ = s;
  run_pages_ = 0;
  run_page0_ = 0;
  head_path_ = HeadFilePath(set_dir_, s);
  BinaryFile head = BinaryFile::Create(head_path_);
  if (!head.is_open()) {
    Fail(Error{"无法创建文件", s});
    return Step::Stop;
  }
  st_.HeadFileNames.push_back(head_path_);
  NoteRunStart(s);
  if (int rc = ReadPage(s); rc != 0) {
    ReadError("8192error" + Num(rc) + "sec" + Num(s), s);
    return Step::Next;
  }
  std::int64_t t = s;
  if (!FollowRun(head, t, 0, run_pages_)) return Step::Stop;
  st_.LastRunEnd = t;
  head.Close();
  if (ReportHeadFragment(head_path_, op_)) last_reported_ = head_path_;
  return Step::Next;
}

Scan::Step Scan::OtherRun(std::int64_t s, ByteSpan header) {
  const int w = FindRunSlot(s, st_.RunEnds);
  if (w == -2) {
    Memo("满5个重叠片sec" + Num(s));
    return Step::Next;
  }
  if (w == -1) return Step::Next;
  const std::int32_t p = les32(header, header::kPageNumber);

  if (o_.continuation && have_run_ && ContinuesRun(s, p, run_first_, run_pages_, run_page0_)) {
    const std::int64_t J = run_first_, K = run_pages_, N = run_page0_;
    const std::int64_t d = (s - J) / 16;
    // The page at s and the pages of the gap are read before anything is written:
    // when the page at s cannot be read, or a gap page is not one the run may hold
    // there, nothing is written and s starts a run of its own.
    std::vector<std::uint8_t> first(kPageSize, 0);
    if (int rc = src_.ReadSectors(first.data(), s, 16); rc != 0) {
      ReadError("512error" + Num(rc) + "sec" + Num(s), s);
      return Step::Next;
    }
    if (ReadGap(J + 16 * K, d - K, N + K)) return ContinueRun(s, p, w, first);
  }

  if (s >= 15) {
    if (int rc = src_.ReadSectors(lead_in_.data(), s - 15, 15); rc != 0) {
      ReadError("512error" + Num(rc) + "sec" + Num(s), s);
      return Step::Next;
    }
  } else {
    std::fill(lead_in_.begin(), lead_in_.end(), 0);
  }
  if (int rc = ReadPage(s); rc != 0) {
    ReadError("512error" + Num(rc) + "sec" + Num(s), s);
    return Step::Next;
  }
  std::int64_t x = s;
  const std::int32_t first_page = les32(page_, header::kPageNumber);
  std::int64_t a = 0;
  if (!FollowRun(page_file_, x, first_page, a)) return Step::Stop;
  st_.RunEnds[w] = x;
  st_.LastRunEnd = x;
  have_run_ = true;
  run_first_ = s;
  run_pages_ = a;
  run_page0_ = first_page;
  FragmentRecord rec;
  rec.filepos = static_cast<std::int32_t>(records_);
  rec.length = static_cast<std::int32_t>(a);
  rec.pageid = first_page;
  rec.at = static_cast<std::int32_t>(s);
  NoteRunStart(s);
  std::copy(lead_in_.begin(), lead_in_.end(), rec.lead_in.begin());
  if (!AppendFragmentRecord(table_, rec)) {
    WriteFailed(table_.path());
    return Step::Stop;
  }
  return Step::Next;
}

// Reads the pages of the gap a run would bridge (pages from first_sector on, the
// first of them page first_page) into gap_, an unreadable one as an all-zero page at
// its place. True when every one of them may be the run's page there.
bool Scan::ReadGap(std::int64_t first_sector, std::int64_t pages, std::int64_t first_page) {
  gap_.assign(static_cast<std::size_t>(pages) * kPageSize, 0);
  bool fits = true;
  for (std::int64_t u = 0; u < pages; ++u) {
    const std::int64_t g = first_sector + 16 * u;
    std::uint8_t* at = gap_.data() + static_cast<std::size_t>(u) * kPageSize;
    if (int rc = src_.ReadSectors(at, g, 16); rc != 0) {
      // Keep the record positions of the run: an unreadable gap page is stored
      // as an empty (all-zero) page at its place.
      ReadError("512error" + Num(rc) + "sec" + Num(g), g);
      std::memset(at, 0, kPageSize);
    }
    if (fits && !IsGapPageOfRun(st_.WantedFileId, first_page + u, ByteSpan(at, kPageSize))) fits = false;
  }
  return fits;
}

// Continues the current run (first sector J, K pages, first page N) from sector s,
// which holds page p (in first): the gap pages in gap_ at their places, then the
// pages from s on, into the head file (N = 0) or the page file.
Scan::Step Scan::ContinueRun(std::int64_t s, std::int32_t p, int w, const std::vector<std::uint8_t>& first) {
  const std::int64_t J = run_first_, K = run_pages_, N = run_page0_;
  const bool head = N == 0;
  BinaryFile headfile;
  if (head) {
    headfile = BinaryFile::OpenAppend(head_path_);
    if (!headfile.is_open()) {
      // The run goes unrecorded, the scan goes on: the operator is told now.
      op_.tell(ErrorText({"无法打开文件" + head_path_, s}));
      return Step::Next;
    }
  }
  BinaryFile& target = head ? headfile : page_file_;
  const std::int64_t pages = static_cast<std::int64_t>(gap_.size() / kPageSize);
  for (std::int64_t u = 0; u < pages; ++u) {
    std::memcpy(page_.data(), gap_.data() + static_cast<std::size_t>(u) * kPageSize, kPageSize);
    if (!Append(target, J + 16 * K + 16 * u)) return Step::Stop;
    if (!head) ++records_;
  }
  std::memcpy(page_.data(), first.data(), kPageSize);
  std::int64_t x = s;
  std::int64_t a = p - N;
  if (!FollowRun(target, x, p, a)) return Step::Stop;
  if (!head) st_.RunEnds[w] = x;
  st_.LastRunEnd = x;
  if (!head && !RewriteLastFragmentEnd(table_, static_cast<std::int32_t>(records_), static_cast<std::int32_t>(a))) {
    WriteFailed(table_.path());
    return Step::Stop;
  }
  run_pages_ = a;
  if (head) {
    headfile.Close();
    if (head_path_ != last_reported_ && ReportHeadFragment(head_path_, op_)) last_reported_ = head_path_;
  }
  return Step::Next;
}

// Appends the page in page_ (found at sector x, page number e) to target, then each
// following 16 sectors while they hold page e + 1, e + 2, ... of the wanted file.
// Leaves x just after the last page appended and adds the pages appended to pages;
// records appended to the page file are counted. False when a write failed.
bool Scan::FollowRun(BinaryFile& target, std::int64_t& x, std::int64_t e, std::int64_t& pages) {
  const bool page_file = &target == &page_file_;
  while (true) {
    if (!Append(target, x)) return false;
    if (page_file) ++records_;
    ++pages;
    x += 16;
    ++e;
    if (int rc = ReadPage(x); rc != 0) {
      ReadError("8192error" + Num(rc) + "sec" + Num(x), x);
      return true;
    }
    if (!IsExpectedPage(st_.WantedFileId, e, page_)) return true;
  }
}

ScanOutcome Scan::Run() {
  if (!Prepare()) return out_;
  const std::uint16_t id = st_.WantedFileId;
  std::array<std::uint8_t, kPageHeaderSize> header{};
  std::int64_t data_end = start_;  // the source said sectors below this may hold data
  for (std::int64_t s = start_; s < count_; s += step_) {
    if (s >= data_end) {
      // Holes of a sparse image hold no page: jump to the next grid sector that
      // may hold data instead of reading zeros.
      std::int64_t first = s;
      src_.NextDataRun(s, first, data_end);
      if (first > s) s += (first - s + step_ - 1) / step_ * step_;
      if (s >= count_) break;
      if (data_end <= s) data_end = s + 1;
    }
    op_.show_number(FieldId::ScanSector, s);
    op_.pump();
    if (skim_ && st_.cache.Holds(s)) {
      // A whole disk is probed at every sector, since its partitions and the
      // clusters of their volumes may start at any sector. Sectors of the cached
      // piece whose first bytes start no page of the file are passed over here, at
      // the speed of reading them, without the work below.
      const std::int64_t end = std::min({st_.cache.PieceEnd, count_, data_end});
      while (s < end && !MayStartPage(ByteSpan(st_.cache.SectorBytes(s), kSectorSize), id)) ++s;
      if (s >= end) {
        --s;  // the loop goes on at end
        continue;
      }
    }
    if (o_.free_clusters_only && IsClusterInUse(src_, op_, st_.map, s)) continue;
    std::int64_t r = st_.LastRunEnd;
    if (st_.LastRunEnd > 0 && step_ < 16) r = st_.LastRunEnd - 16 + step_;
    if (r > s) continue;
    // The header is tested where it lies in the window; a copy is made only when
    // the sector had to be read on its own.
    ByteSpan h;
    if (st_.cache.Holds(s)) {
      h = ByteSpan(st_.cache.SectorBytes(s), kPageHeaderSize);
    } else {
      if (!ReadHeaderCached(src_, st_.cache, header, true, count_, kCacheWindowSectors, s)) {
        ReadError("512error1sec" + Num(s), s, 1);
        continue;
      }
      h = st_.cache.Holds(s) ? ByteSpan(st_.cache.SectorBytes(s), kPageHeaderSize) : ByteSpan(header);
    }
    // Every header test asks for header version 1: most sectors end here.
    if (h[header::kVersion] != 1) continue;
    Step next = Step::Next;
    if (IsFileHeaderPage(h, id)) {
      next = HeadRun(s);
    } else if (IsPageHeader(h, id)) {
      std::array<std::uint8_t, kPageHeaderSize> copy;
      std::memcpy(copy.data(), h.data(), kPageHeaderSize);
      next = OtherRun(s, copy);
    }
    if (next == Step::Stop) {
      if (!out_.error && !write_failed_.empty()) Fail(Error{"写文件失败: " + write_failed_, s});
      page_file_.Close();
      table_.Close();
      return out_;
    }
  }
  // Every sector was visited or passed over (holes of a sparse image, clusters in
  // use): the count ends at the source's sectors.
  op_.show_number(FieldId::ScanSector, count_);
  Finish();
  return out_;
}

void Scan::Finish() {
  page_file_.Close();
  table_.Close();
  if (cluster_guessed_) {
    int cluster = 8;
    while (cluster > 1 && run_start_spread_ % cluster != 0) cluster /= 2;
    // The set is whole but for its cluster size: the scan completes, the operator is told.
    if (cluster != 8 && !WriteClusterSizeFile(ClusterSizePath(set_dir_), cluster)) op_.tell(ErrorText({"无法创建文件"}));
  }
  Memo("扫描完成");
  if (out_.read_errors > 0)
    Memo(Num(out_.read_errors) + "次读取失败,在扇区" + Num(out_.first_unreadable) + "至" + Num(out_.last_unreadable) +
         "之间;那里的页面没有扫描");
  out_.status = ScanStatus::Completed;
  out_.head_files = st_.HeadFileNames;
  out_.pages_found = records_;
  if (st_.HeadFileNames.empty()) {
    if (records_ == 0) {
      op_.tell("未找到MDF文件");
      return;
    }
    // Pages without the file's start: the set opens all the same and offers the
    // database they belong to without its file header.
    Memo(NoStartLine(records_));
    out_.open_set = true;
    return;
  }
  op_.tell("MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件");
  out_.open_set = true;
}

}  // namespace

Result<std::uint16_t> WantedFileIdOf(const ScanOptions& options) {
  const auto id = static_cast<std::uint16_t>(StrToInt(options.file_id_text));
  if (options.ndf && static_cast<std::int16_t>(id) <= 1) return Error{"NDF文件ID号必须大于1"};
  return id;
}

ScanOutcome RunScan(const ScanOptions& options, ScannerState& state, Operator& op) {
  Scan scan(options, state, op);
  return scan.Run();
}

}  // namespace mdfs
