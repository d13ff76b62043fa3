/*
 * Builds, without writing anything, a page-by-page plan of the file an assembly would produce,
 * then serves reads of any page from the source the plan names. Plan opens the head file (unless
 * the head is headless), the page file and the fragment table, then appends contiguous pieces: the
 * head records or a rebuilt header page, then each follow-on fragment, with zero runs for gaps and
 * padding. Pieces and tails are both appended in ascending page order, and PieceOf and TailOf
 * binary-search on that order. ReadPage redoes the tail repair on each read, so only the plan's
 * numbers are kept, never page bytes.
 */
#include "assemble/set_page_map.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "assemble/follow_on_step.h"
#include "assemble/fragment_index.h"
#include "assemble/headless_head.h"
#include "assemble/output_size.h"
#include "assemble/page_output.h"
#include "assemble/page_source.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

void SetPageMap::Add(From from, std::int64_t first_record, std::int64_t count) {
  // Empty or negative counts add nothing, so every stored piece covers at least one page and first
  // pages stay strictly ascending.
  if (count <= 0) return;
  pieces_.push_back({pages_, count, from, first_record});
  pages_ += count;
}

const SetPageMap::Piece* SetPageMap::PieceOf(std::int64_t page) const {
  if (page < 0 || page >= pages_) return nullptr;
  // Finds the first piece starting after the page, so the one before it holds the page: with
  // pieces starting at 0 (10 pages) and 10 (5 pages), page 12 stops at the end and takes the piece
  // at 10.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), page,
                             [](std::int64_t p, const Piece& piece) { return p < piece.first_page; });
  return it == pieces_.begin() ? nullptr : &*(it - 1);
}

bool SetPageMap::ReadRecord(From from, std::int64_t record, MutableByteSpan out) const {
  const BinaryFile& file = from == From::Head ? head_ : page_file_;
  // Only the first kPageSize bytes of a record are read, and a short read fails the whole page.
  return record >= 0 && out.size() >= kPageSize &&
         file.ReadAt(record * static_cast<std::int64_t>(kPageRecordSize), out.first(kPageSize)) == kPageSize;
}

bool SetPageMap::CompleteTail(MutableByteSpan page, int row, TailRepair& repair) const {
  std::vector<std::uint8_t> lead_in(kLeadInSize, 0);
  // Rows are 1-based, so row 1 reads the lead-in at kLeadInOffset of the first table record; a row
  // below 1 fails before any read.
  const std::int64_t at = static_cast<std::int64_t>(row - 1) * static_cast<std::int64_t>(kFragmentRecordSize) +
                          static_cast<std::int64_t>(kLeadInOffset);
  if (row < 1 || fragment_table_.ReadAt(at, lead_in) != kLeadInSize) return false;
  repair = RepairTornTail(page, lead_in, cluster_sectors_);
  // True means only that the lead-in was read; the repair's outcome is left in repair and does not
  // change the result.
  return true;
}

const SetPageMap::Tail* SetPageMap::TailOf(std::int64_t page) const {
  auto tail = std::lower_bound(tails_.begin(), tails_.end(), page, [](const Tail& t, std::int64_t p) { return t.page < p; });
  // Relies on tails_ being ascending by page, which holds because Plan only adds tails at the
  // current last page.
  return tail != tails_.end() && tail->page == page ? &*tail : nullptr;
}

bool SetPageMap::ReadPage(std::int64_t page, MutableByteSpan out) const {
  const Piece* piece = PieceOf(page);
  if (piece == nullptr || out.size() < kPageSize) return false;
  if (piece->from == From::Zero) {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kPageSize), 0);
    return true;
  }
  if (piece->from == From::Rebuilt) {
    std::copy(rebuilt_.begin(), rebuilt_.end(), out.begin());
    return true;
  }
  // The record is taken relative to the piece: a piece at page 10 starting at record 500 gives
  // record 502 for page 12.
  if (!ReadRecord(piece->from, piece->first_record + (page - piece->first_page), out)) return false;
  const Tail* tail = TailOf(page);
  TailRepair repair;
  return tail == nullptr || CompleteTail(out.first(kPageSize), tail->row, repair);
}

bool SetPageMap::Doubted(std::int64_t page) const {
  const Tail* tail = TailOf(page);
  return tail != nullptr && tail->doubted;
}

bool SetPageMap::Holds(std::int64_t page) const {
  const Piece* piece = PieceOf(page);
  // A rebuilt header page counts as held; only zero pieces do not.
  return piece != nullptr && piece->from != From::Zero;
}

Result<std::unique_ptr<SetPageMap>> SetPageMap::Plan(const FragmentSet& set) {
  std::unique_ptr<SetPageMap> map(new SetPageMap);
  std::string error;
  auto open = [&](BinaryFile& file, const std::string& path) {
    file = BinaryFile::OpenRead(path);
    // The message carries the path of whichever file failed; the first failure stops the later
    // opens.
    if (!file.is_open()) error = OpenFailedMessage("文件打开失败", path);
    return file.is_open();
  };
  const HeadlessHead* headless = ChosenHeadless(set);
  if ((headless == nullptr && !open(map->head_, set.head_file_path)) || !open(map->page_file_, set.page_file.path()) ||
      !open(map->fragment_table_, set.FragmentTablePath()))
    return Error{error};
  map->cluster_sectors_ = set.cluster_sectors;

  if (headless != nullptr) {
    // No head file: page 0 is the file header the assembly rebuilds.
    map->rebuilt_ = RebuildFileHeaderPage(
        headless->file_id, static_cast<std::int32_t>(std::min<std::int64_t>(headless->size_pages, INT32_MAX)));
    map->Add(From::Rebuilt, 0, 1);
  } else {
    // The head file's whole records, as the assembly copies them.
    const std::int64_t head_records =
        std::max<std::int64_t>(map->head_.Size(), 0) / static_cast<std::int64_t>(kPageRecordSize);
    map->Add(From::Head, 0, head_records);
  }

  const OutputSizePlan plan = PlanOutputSize(set);
  const FragmentIndex index(set.fragments);
  const std::function<bool(int)> belongs =
      RowsOfChosenHead(set, RowsOfFile(set, headless ? headless->file_id : FileIdOfPageZero(map->head_)));
  std::int64_t unverified = 0, ambiguous = 0;
  for (;;) {
    const FollowOnStep step = NextFollowOn(index, map->pages_, false, true, plan, belongs);
    if (step.action != FollowOnStep::Action::Follow) break;
    if (step.gap) {
      // The assembly refuses a zero run past what the set supplies, and stops there.
      if (step.sought > ZeroRunLimit(plan)) break;
      map->Add(From::Zero, 0, step.sought - map->pages_);
    } else if (map->cluster_sectors_ < 16 && map->pages_ > 0 && map->pieces_.back().from != From::Rebuilt) {
      // (The rebuilt file header was never on the disk: no lead-in completes it.)
      // The page in front is completed from this fragment's lead-in block; its
      // outcome is taken from the page as read, before the map completes it.
      std::vector<std::uint8_t> page(kPageSize);
      TailRepair repair;
      // The page is read before its tail entry exists, so ReadPage returns it unrepaired and the
      // repair here judges the raw page; any read failure counts as Failed.
      if (!map->ReadPage(map->pages_ - 1, page) || !map->CompleteTail(page, step.follow, repair))
        repair.outcome = TailRepair::Outcome::Failed;
      const bool ambiguous_tail = repair.outcome == TailRepair::Outcome::Ambiguous;
      map->tails_.push_back({map->pages_ - 1, step.follow, ambiguous_tail || repair.JoinedLoosely()});
      if (repair.outcome == TailRepair::Outcome::Failed) ++unverified;
      if (ambiguous_tail) ++ambiguous;
    }
    const std::int64_t end = set.fragments.At(step.follow).end_record;
    const std::int64_t length = set.fragments.At(step.follow).length;
    // The fragment's records end at end_record, so it begins at end_record - length in the page
    // file.
    map->Add(From::PageFile, end - length, length);
  }
  if (plan.pages > map->pages_) map->Add(From::Zero, 0, plan.pages - map->pages_);
  std::vector<std::pair<std::int64_t, std::int64_t>> zero_runs;
  for (const Piece& piece : map->pieces_)
    if (piece.from == From::Zero) zero_runs.emplace_back(piece.first_page, piece.first_page + piece.count);
  const SetPageMap& planned = *map;
  AddZeroPagesInUseShortfall(map->shortfall_,
                             ZeroPagesMarkedInUse(
                                 map->pages_, [&](std::int64_t k, MutableByteSpan page) { return planned.ReadPage(k, page); },
                                 zero_runs));
  AddTailRepairShortfall(map->shortfall_, unverified, ambiguous);
  if (headless != nullptr) AddHeadlessShortfall(map->shortfall_, *headless, zero_runs);
  return map;
}

}  // namespace mdfs
