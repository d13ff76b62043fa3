#include "assemble/deep_repair.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "assemble/output_size.h"
#include "assemble/page_evidence.h"
#include "assemble/page_structure.h"
#include "assemble/pfs_allocation.h"
#include "core/binary_file.h"
#include "core/page.h"
#include "scan/boot_sector.h"
#include "scan/fragment_set_files.h"
#include "scan/sector_source.h"
#include "scan/set_source_view.h"

namespace mdfs {

namespace {

// Memory grows with the source (5 bytes a sector): sources above this are refused.
constexpr std::int64_t kMaxSourceSectors = std::int64_t{1} << 27;  // 64 GiB
constexpr std::int64_t kPassSectors = 2048;                         // 1 MiB a read
constexpr int kMaxCandidatesPerPage = 20000;  // byte-level checks of one page
constexpr int kMaxHeadsPerPage = 8;
constexpr int kAllocationSkips = 4;  // variants of the first jump in allocation order
constexpr std::size_t kSectorWords = kSectorSize / 4;

std::uint32_t Rotl(std::uint32_t v, int n) {
  n &= 31;
  return n == 0 ? v : (v << n) | (v >> (32 - n));
}

struct Piece {
  std::int64_t start = 0;
  int length = 0;
};

std::string DescribePieces(const std::vector<Piece>& pieces) {
  std::string s;
  for (const Piece& p : pieces) {
    if (!s.empty()) s += ", ";
    s += std::to_string(p.start) + "-" + std::to_string(p.start + p.length - 1);
  }
  return s;
}

class DeepSearch {
 public:
  DeepSearch(const DeepRepairInput& in, MemoId memo, Operator& op) : in_(in), memo_(memo), op_(op) {}
  DeepRepairResult Run();

 private:
  struct Target {
    std::size_t line = 0;               // index into lines_
    std::vector<std::int64_t> heads;    // sectors where the page's first sector may lie
    std::vector<bool> head_whole;       // the head's 16 sectors may all be the page's
  };
  struct Found {
    std::vector<Piece> pieces;
    std::vector<std::uint8_t> page;
    bool predicted = false;  // where the file system's allocation order puts the next clusters
  };

  bool Fail(const std::string& why) {
    result_.error = why;
    return false;
  }
  bool OpenInputs();
  void ReadGeometry();
  void MarkHeld();
  void FindTargets();
  bool Pass();
  void SearchPage(Target& t);
  bool IsClusterStart(std::int64_t s) const { return s >= base_ ? (s - base_) % cs_ == 0 : true; }
  bool Allowed(std::int64_t s) const { return s >= 0 && s < n_ && (flags_[static_cast<std::size_t>(s)] & kAllowed) != 0; }
  int Bits(std::int64_t s) const { return (flags_[static_cast<std::size_t>(s)] >> 1) & 3; }
  // Reads the pieces into a page and keeps it when it verifies; false once the
  // page's budget is spent or a checksummed page was proved.
  bool Consider(std::int64_t page_number, const std::vector<Piece>& pieces, int protection, std::vector<Found>& found,
                int& budget, bool predicted);
  bool PfsMarksInUse(std::int64_t page);

  static constexpr std::uint8_t kAllowed = 1;  // bits 1..2: the sector-end bits

  const DeepRepairInput& in_;
  MemoId memo_;
  Operator& op_;
  DeepRepairResult result_;
  SectorSource src_;
  BinaryFile data_;
  std::int64_t data_pages_ = 0;
  std::vector<ReportLine> lines_;
  std::int64_t n_ = 0;      // source sectors
  std::int64_t base_ = 0;   // first sector of cluster numbering
  std::int64_t cs_ = 1;     // sectors per cluster
  FileSystemKind fs_ = FileSystemKind::Other;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> xsum_;
  std::vector<Target> targets_;
  std::unordered_map<std::int64_t, std::size_t> headless_;  // page -> target needing heads
  PfsAllocation pfs_{[this](std::int64_t p, MutableByteSpan into) {
    return data_.ReadAt(p * static_cast<std::int64_t>(kPageSize), into) == kPageSize;
  }};
};

bool DeepSearch::OpenInputs() {
  Result<std::vector<ReportLine>> report = ReadEvidenceReport(EvidenceReportPath(in_.data_path));
  if (!report) return Fail(report.error().message);
  lines_ = std::move(*report);
  data_ = BinaryFile::OpenWrite(in_.data_path);
  if (!data_.is_open()) return Fail("无法打开文件" + in_.data_path);
  data_pages_ = data_.Size() / static_cast<std::int64_t>(kPageSize);
  if (!src_.Open(in_.source_path)) {
    return Fail("无法打开源" + in_.source_path + (src_.OpenError().empty() ? "" : ": " + src_.OpenError()));
  }
  std::int64_t base = 0;
  if (!in_.set_directory.empty() && !ReadSectorBaseFile(SectorBasePath(in_.set_directory), base))
    return Fail("扇区基准文件已损坏" + SectorBasePath(in_.set_directory));
  if (const mdfs::Status view = SelectSetSourceView(src_, base, in_.source_partition); !view) return Fail(view.error().message);
  if (src_.IsFile(in_.data_path)) return Fail("源与数据文件是同一个文件");
  n_ = src_.SizeInSectors();
  if (n_ <= 0) return Fail("源的大小未知");
  if (n_ > kMaxSourceSectors) return Fail("源超过64GiB,深度修复不支持");
  return true;
}

void DeepSearch::ReadGeometry() {
  cs_ = std::max(in_.cluster_sectors, 1);
  flags_.assign(static_cast<std::size_t>(n_), kAllowed);
  std::vector<std::uint8_t> s0(kSectorSize, 0);
  if (src_.ReadSectors(s0.data(), 0, 1) != kReadOk) return;
  fs_ = BootSignatureKind(s0);
  if (fs_ == FileSystemKind::Other) return;
  const BootGeometry g = ParseBootSector(s0, fs_);
  if (g.ClusterSectors == 0) {
    fs_ = FileSystemKind::Other;
    return;
  }
  cs_ = g.ClusterSectors;
  if (fs_ == FileSystemKind::Fat32) {
    base_ = g.DataStartSector;
    // Clusters whose FAT entry is not zero hold live files: never candidates.
    const std::int64_t clusters = (n_ - base_) / cs_ + 2;
    std::vector<std::uint8_t> fat(kPassSectors * kSectorSize);
    for (std::int64_t c0 = 0; c0 < clusters; c0 += static_cast<std::int64_t>(fat.size() / 4)) {
      const std::int64_t sector = g.FatStartSector + c0 * 4 / static_cast<std::int64_t>(kSectorSize);
      if (src_.ReadSectors(fat.data(), sector, kPassSectors) != kReadOk) break;
      for (std::int64_t c = c0; c < std::min(clusters, c0 + static_cast<std::int64_t>(fat.size() / 4)); ++c) {
        if (c < 2 || (le32(fat, static_cast<std::size_t>((c - c0) * 4)) & 0x0FFFFFFF) == 0) continue;
        const std::int64_t from = base_ + (c - 2) * cs_;
        for (std::int64_t s = from; s < std::min(n_, from + cs_); ++s) flags_[static_cast<std::size_t>(s)] = 0;
      }
    }
    // The reserved area and the FATs are no file's clusters.
    std::fill(flags_.begin(), flags_.begin() + std::min(base_, n_), 0);
  } else if (fs_ == FileSystemKind::Ntfs && !in_.set_directory.empty()) {
    const BinaryFile bitmap = BinaryFile::OpenRead(BitmapPath(in_.set_directory));
    if (!bitmap.is_open()) return;
    std::vector<std::uint8_t> block(1 << 16);
    const std::int64_t clusters = n_ / cs_;
    for (std::int64_t byte0 = 0; byte0 * 8 < clusters; byte0 += static_cast<std::int64_t>(block.size())) {
      const std::size_t got = bitmap.ReadAt(byte0, block);
      if (got == 0) break;
      for (std::size_t b = 0; b < got; ++b) {
        if (block[b] == 0) continue;
        for (int bit = 0; bit < 8; ++bit) {
          if ((block[b] >> bit & 1) == 0) continue;
          const std::int64_t from = ((byte0 + static_cast<std::int64_t>(b)) * 8 + bit) * cs_;
          for (std::int64_t s = from; s < std::min(n_, from + cs_); ++s) flags_[static_cast<std::size_t>(s)] = 0;
        }
      }
    }
  }
}

// Sectors of pages the file already has right are no other page's.
void DeepSearch::MarkHeld() {
  auto hold = [&](std::int64_t from, std::int64_t count) {
    for (std::int64_t s = std::max<std::int64_t>(from, 0); s < std::min(n_, from + count); ++s)
      flags_[static_cast<std::size_t>(s)] &= static_cast<std::uint8_t>(~kAllowed);
  };
  for (const ReportLine& l : lines_) {
    if (l.status == PageStatus::Damaged || l.status == PageStatus::Implausible || l.status == PageStatus::Missing ||
        l.status == PageStatus::ZeroGap || l.status == PageStatus::Ambiguous)
      continue;
    for (const SectorRange& r : l.source_sectors) hold(r.first, r.count);
    const std::int64_t s = l.sector;
    if (s < 0) continue;
    const std::vector<SectorRange>& tail = l.lead_in_sectors;
    const int tail_len = tail.empty() ? 0 : tail.front().count;
    hold(s, 16 - tail_len);
    if (!tail.empty()) hold(tail.front().first, tail_len);
  }
}

bool DeepSearch::PfsMarksInUse(std::int64_t page) { return pfs_.Allocated(page).value_or(false); }

void DeepSearch::FindTargets() {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const ReportLine& l = lines_[i];
    if (l.page >= data_pages_) continue;  // not in the file: nothing to put it in
    Target t;
    t.line = i;
    // An ambiguous page is searched again: the allocation order of the file
    // system ranks its candidates, the lead-in block alone does not.
    if (l.status == PageStatus::Damaged || l.status == PageStatus::Implausible || l.status == PageStatus::Ambiguous) {
      const std::int64_t s = l.sector;
      if (s >= 0 && s < n_) {
        t.heads.push_back(s);
        t.head_whole.push_back(false);
      }
    } else if ((l.status == PageStatus::ZeroGap || l.status == PageStatus::ZeroPage) && PfsMarksInUse(l.page)) {
      headless_[l.page] = targets_.size();
    } else {
      continue;
    }
    targets_.push_back(std::move(t));
  }
}

// One pass over the source: every sector's xor sum and sector-end bits, and the
// sectors that start a page the file lacks entirely.
bool DeepSearch::Pass() {
  xsum_.assign(static_cast<std::size_t>(n_), 0);
  std::vector<std::uint8_t> buf(kPassSectors * kSectorSize);
  for (std::int64_t s0 = 0; s0 < n_; s0 += kPassSectors) {
    const std::int64_t count = std::min(kPassSectors, n_ - s0);
    if (src_.ReadSectors(buf.data(), s0, count) != kReadOk) return Fail("读取源失败,扇区" + std::to_string(s0));
    for (std::int64_t j = 0; j < count; ++j) {
      const std::uint8_t* p = buf.data() + j * static_cast<std::int64_t>(kSectorSize);
      std::uint32_t x = 0;
      for (std::size_t w = 0; w < kSectorWords; ++w)
        x ^= static_cast<std::uint32_t>(p[4 * w]) | static_cast<std::uint32_t>(p[4 * w + 1]) << 8 |
             static_cast<std::uint32_t>(p[4 * w + 2]) << 16 | static_cast<std::uint32_t>(p[4 * w + 3]) << 24;
      const auto s = static_cast<std::size_t>(s0 + j);
      xsum_[s] = x;
      flags_[s] = static_cast<std::uint8_t>((flags_[s] & kAllowed) | ((p[kSectorSize - 1] & 3) << 1));
      if (!headless_.empty() && p[0] == 1) {
        const ByteSpan sec(p, kSectorSize);
        const auto it = headless_.find(les32(sec, header::kPageNumber));
        if (it != headless_.end() && le16(sec, header::kFileId) == in_.file_id && p[1] >= 1 && p[1] <= 19) {
          Target& t = targets_[it->second];
          if (t.heads.size() < kMaxHeadsPerPage) {
            t.heads.push_back(s0 + j);
            t.head_whole.push_back(true);
          }
        }
      }
    }
    op_.gauge(static_cast<int>((s0 + count) * 100 / n_));
    op_.pump();
  }
  return true;
}

bool DeepSearch::Consider(std::int64_t page_number, const std::vector<Piece>& pieces, int protection,
                          std::vector<Found>& found, int& budget, bool predicted) {
  if (--budget < 0) return false;
  std::vector<std::uint8_t> page(kPageSize, 0);
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    if (p.length <= 0 || at + static_cast<std::size_t>(p.length) * kSectorSize > kPageSize) return true;
    if (src_.ReadSectors(page.data() + at, p.start, p.length) != kReadOk) return true;
    at += static_cast<std::size_t>(p.length) * kSectorSize;
  }
  if (at != kPageSize) return true;
  // Only the page itself completes it: a zeroed or foreign block whose layout
  // happens to hold would replace what the file had with something else.
  const PageHeader h = ReadPageHeader(page);
  if (h.page_number != page_number || h.file_id != in_.file_id || h.type == 0) return true;
  // Without a checksum, a sector inside the page that starts another page of this
  // file marks a block of the wrong page: its layout may still hold by chance.
  if (protection != 2) {
    for (std::size_t at_sector = kSectorSize; at_sector < kPageSize; at_sector += kSectorSize) {
      const ByteSpan sec(page.data() + at_sector, kSectorSize);
      const std::int32_t other = les32(sec, header::kPageNumber);
      if (sec[0] == 1 && sec[1] >= 1 && sec[1] <= 19 && le16(sec, header::kFileId) == in_.file_id && other >= 0 &&
          other < data_pages_ && other != page_number)
        return true;
    }
  }
  const bool proved = protection == 2 ? IsPageValid(page)
                      : protection == 1 ? IsPageValid(page) && PageStructureHoldsAsStored(page)
                                        : PageStructureHoldsAsStored(page);
  if (!proved) return true;
  // The same page from another place, or one that differs only in free space,
  // is no second candidate.
  for (const Found& f : found)
    if (SameUsedBytes(f.page, page)) return true;
  found.push_back({pieces, std::move(page), predicted});
  // A checksum proves the page; with weaker proof every candidate is looked for.
  return protection != 2 && found.size() < 4;
}

void DeepSearch::SearchPage(Target& t) {
  ReportLine& line = lines_[t.line];
  std::vector<Found> found;
  int budget = kMaxCandidatesPerPage;
  std::vector<std::uint8_t> head(kSectorSize);
  bool more = true;
  for (std::size_t h = 0; h < t.heads.size() && more; ++h) {
    const std::int64_t H = t.heads[h];
    if (src_.ReadSectors(head.data(), H, 1) != kReadOk) continue;
    const int protection = head[header::kFlagsHigh] & 0x0F;
    const std::uint32_t stored = le32(head, header::kTornOrChecksum);
    const int pattern = head[header::kTornOrChecksum] & 3;
    if (t.head_whole[h] && H + 16 <= n_) more = Consider(line.page, {{H, 16}}, protection, found, budget, true);
    for (int a = 1; a < 16 && more; ++a) {
      if (H + a >= n_ || !IsClusterStart(H + a)) continue;
      // The head piece's share of the checksum; sector 0 without the stored value.
      std::uint32_t acc = 0;
      bool torn_ok = true;
      for (int i = 0; i < a; ++i) {
        std::uint32_t x = xsum_[static_cast<std::size_t>(H + i)];
        if (i == 0) x ^= stored;
        acc ^= Rotl(x, 15 - i);
        if (i > 0 && protection == 1 && Bits(H + i) != pattern) torn_ok = false;
      }
      if (!torn_ok) continue;
      const int r = 16 - a;
      auto sector_fits = [&](std::int64_t s) { return Allowed(s) && (protection != 1 || Bits(s) == pattern); };
      // Three or more pieces first in allocation order: the next free clusters
      // after the head piece, the first jump possibly over a few of them.
      for (int skip = 0; skip < kAllocationSkips && more; ++skip) {
        std::vector<Piece> pieces{{H, a}};
        std::int64_t s = H + a;
        int placed = 0, skipped = 0;
        bool ok = true;
        while (placed < r && s < n_ && ok) {
          if (!IsClusterStart(s) || !Allowed(s)) {
            ++s;
            continue;
          }
          if (skipped < skip) {
            ++skipped;
            s += cs_;
            continue;
          }
          for (std::int64_t k = 0; k < cs_ && placed < r && s < n_; ++k, ++s) {
            if (!sector_fits(s)) {
              ok = false;
              break;
            }
            if (pieces.back().start + pieces.back().length == s) ++pieces.back().length;
            else pieces.push_back({s, 1});
            ++placed;
          }
        }
        if (!ok || placed < r) continue;
        if (protection == 2) {
          std::uint32_t sum = 0;
          int pos = 0;
          for (const Piece& p : pieces) {
            for (int k = 0; k < p.length; ++k, ++pos) {
              std::uint32_t x = xsum_[static_cast<std::size_t>(p.start + k)];
              if (pos == 0) x ^= stored;
              sum ^= Rotl(x, 15 - pos);
            }
          }
          if (sum != stored) continue;
        }
        more = Consider(line.page, pieces, protection, found, budget, skip == 0);
      }
      if (!more || protection == 0) continue;  // without protection nothing narrows a wide search
      // Two pieces: one contiguous tail of r sectors at any cluster of the source.
      // The tail's checksum share slides along the source one sector at a time.
      std::uint32_t win = 0;
      int bad = 0;  // sectors of the window that cannot be part of the tail
      for (int k = 0; k < r && k < n_; ++k) {
        win ^= Rotl(xsum_[static_cast<std::size_t>(k)], 15 - (a + k));
        if (!sector_fits(k)) ++bad;
      }
      for (std::int64_t c = 0; c + r <= n_ && more; ++c) {
        if (c > 0) {
          // Slide: drop sector c - 1, add sector c + r - 1; every position moves by one.
          win ^= Rotl(xsum_[static_cast<std::size_t>(c - 1)], 15 - a);
          win = Rotl(win, 1);
          win ^= Rotl(xsum_[static_cast<std::size_t>(c + r - 1)], 15 - (a + r - 1));
          if (!sector_fits(c - 1)) --bad;
          if (!sector_fits(c + r - 1)) ++bad;
        }
        if (bad != 0 || !IsClusterStart(c) || c == H + a) continue;
        if (protection == 2 && (acc ^ win) != stored) continue;
        more = Consider(line.page, {{H, a}, {c, r}}, protection, found, budget, false);
      }
    }
  }
  if (found.empty()) {
    const bool page_was_there = line.status == PageStatus::Damaged || line.status == PageStatus::Implausible ||
                                line.status == PageStatus::Ambiguous;
    if (!page_was_there) ++result_.unresolved_zero;
    return;
  }
  // Of several candidates, the one the file system's allocation order puts there
  // is taken (the page stays ambiguous, every candidate named).
  const auto predicted = std::find_if(found.begin(), found.end(), [](const Found& f) { return f.predicted; });
  const Found& take = predicted != found.end() ? *predicted : found.front();
  if (!data_.WriteAt(line.page * static_cast<std::int64_t>(kPageSize), take.page)) {
    result_.error = "写入失败page" + std::to_string(line.page);
    return;
  }
  // One sector, one page: what this page took is no later page's.
  for (const Piece& p : take.pieces)
    for (std::int64_t sct = std::max<std::int64_t>(p.start, 0); sct < std::min(n_, p.start + p.length); ++sct)
      flags_[static_cast<std::size_t>(sct)] &= static_cast<std::uint8_t>(~kAllowed);
  const bool loose = std::any_of(take.pieces.begin(), take.pieces.end(), [&](const Piece& p) { return p.length > cs_; });
  line.status = ClassifyJoinedPage(take.page, {loose, !take.predicted});
  if (line.status == PageStatus::ChecksumOk || line.status == PageStatus::TornBitsOk ||
      line.status == PageStatus::Unverified)
    ++result_.repaired;
  line.source = "source sectors " + DescribePieces(take.pieces);
  line.tail.clear();
  ReadLineSectors(line);
  if (found.size() > 1) {
    ++result_.ambiguous;
    line.status = PageStatus::Ambiguous;
    line.tail = "candidates:";
    for (const Found& f : found) line.tail += " [" + DescribePieces(f.pieces) + "]";
    if (predicted != found.end()) line.tail += "; allocation order chose [" + DescribePieces(take.pieces) + "]";
    ReadLineSectors(line);
  }
}

DeepRepairResult DeepSearch::Run() {
  if (!OpenInputs()) return result_;
  ReadGeometry();
  MarkHeld();
  FindTargets();
  result_.ran = true;
  result_.targets = static_cast<std::int64_t>(targets_.size());
  op_.memo_line(memo_, "深度修复: 需要修复" + std::to_string(targets_.size()) + "页, 文件系统 " +
                           (fs_ == FileSystemKind::Other ? std::string("未知") : std::string(FileSystemName(fs_))) + ", 簇" + std::to_string(cs_) + "扇区");
  if (targets_.empty()) return result_;
  if (!Pass()) {
    result_.ran = false;
    return result_;
  }
  for (Target& t : targets_) {
    SearchPage(t);
    op_.pump();
  }
  PageCounts& counts = result_.counts;
  std::vector<std::uint8_t> page(kPageSize);
  auto in_use = [&](std::int64_t p) {
    const bool read = data_.ReadAt(p * static_cast<std::int64_t>(kPageSize), page) == kPageSize;
    return !read || PageInUse(page, p, pfs_);
  };
  if (const Status rewritten = WriteEvidenceLines(EvidenceReportPath(in_.data_path), lines_, counts, in_use); !rewritten) {
    result_.error = "无法写入页面证据文件" + EvidenceReportPath(in_.data_path) + ": " + rewritten.error().message;
  }
  op_.memo_line(memo_, "深度修复: 修复" + std::to_string(result_.repaired) + "/" + std::to_string(result_.targets) +
                           "页; " + SummarizePageCounts(counts));
  return result_;
}

}  // namespace

void DeepRepairResult::UpdateShortfall(Shortfall& shortfall) const {
  if (!ran) return;
  std::erase_if(shortfall.items, [](const std::string& item) {
    return item.find("尾部修复未通过校验") != std::string::npos || item.find("PFS页标记为已使用") != std::string::npos ||
           IsPageShortfall(item);
  });
  AddPageShortfall(counts, shortfall);
  AddZeroPagesInUseShortfall(shortfall, unresolved_zero);
}

DeepRepairResult DeepRepairDataFile(const DeepRepairInput& input, MemoId memo, Operator& op) {
  DeepSearch search(input, memo, op);
  return search.Run();
}

}  // namespace mdfs
