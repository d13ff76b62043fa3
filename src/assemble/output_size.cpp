/*
 * Bounds the size a written data file may take. SuppliedPageEnd walks the fragments in page order
 * from the head's pages, following each one that the pages below it reach. PlanOutputSize sets
 * that end against the recorded count. The remaining functions turn the plan into memo lines and
 * refusals, check free space, and count zero-filled pages that the output's PFS pages mark
 * allocated.
 */
#include "assemble/output_size.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/free_space.h"
#include "core/page.h"

namespace mdfs {

std::int64_t SuppliedPageEnd(const FragmentSet& set, std::vector<int>* unreached) {
  struct Range {
    std::int64_t first, end;
    int row;
  };
  std::vector<Range> ranges;
  for (int row = 1; row <= set.LastFragmentRow(); ++row) {
    if (!set.fragments.Holds(row)) continue;
    const std::int64_t first = set.fragments.At(row).first_page, length = set.fragments.At(row).length;
    // Rows with a negative first page, no length, or an end past the int64 range join no range and
    // so are never listed as unreached.
    if (first >= 0 && length > 0 && length <= std::numeric_limits<std::int64_t>::max() - first)
      ranges.push_back({first, first + length, row});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  // The PFS page of an interval is supplied when some range holds it: the last
  // range starting at or below it, or one before, must reach past it.
  std::vector<std::int64_t> reach(ranges.size());
  // reach[i] is the furthest end among ranges 0..i, so a page is held by some range exactly when
  // this prefix, up to the last range starting at or below it, reaches past it.
  for (std::size_t i = 0; i < ranges.size(); ++i) reach[i] = std::max(i ? reach[i - 1] : 0, ranges[i].end);
  auto supplies = [&](std::int64_t page) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), page,
                                        [](std::int64_t p, const Range& r) { return p < r.first; });
    return after != ranges.begin() && reach[static_cast<std::size_t>(after - ranges.begin() - 1)] > page;
  };
  std::int64_t end = std::max<std::int64_t>(set.head_page_count, 0);
  for (const Range& r : ranges) {
    // With a PFS interval of 8088 and 100 head pages, a fragment at 5000 is reached; one at 20000
    // is reached only when some range holds page 16176, its interval's PFS page. Each reached
    // range may extend end for the ranges after it.
    const bool reached = r.first <= end + kPfsInterval || supplies(r.first / kPfsInterval * kPfsInterval);
    if (reached) {
      end = std::max(end, r.end);
    } else if (unreached != nullptr) {
      unreached->push_back(r.row);
    }
  }
  return end;
}

OutputSizePlan PlanOutputSize(const FragmentSet& set) {
  OutputSizePlan plan;
  plan.recorded = std::max<std::int64_t>(set.recorded_page_count, 0);
  plan.supplied = SuppliedPageEnd(set, &plan.unreached_rows);
  std::sort(plan.unreached_rows.begin(), plan.unreached_rows.end());
  const std::int64_t last = std::max<std::int64_t>(plan.supplied - 1, 0);
  // This is the first page of the interval after the last supplied page. With supplied 9000, last
  // is 8999 and this is 16176, so a recorded 16000 is trusted while 17000 falls back to 9000.
  const std::int64_t interval_end = (last / kPfsInterval + 1) * kPfsInterval;
  plan.recorded_trusted = plan.recorded <= std::max(plan.supplied, interval_end);
  plan.pages = plan.recorded_trusted ? plan.recorded : plan.supplied;
  return plan;
}

std::string UntrustedSizeLine(const OutputSizePlan& plan) {
  if (plan.recorded_trusted) return {};
  return "记录的文件大小" + std::to_string(plan.recorded) + "页没有佐证(碎片最多提供到第" + std::to_string(plan.supplied) +
         "页),只补零到" + std::to_string(plan.supplied) + "页";
}

std::string UnreachedRowsLine(const OutputSizePlan& plan) {
  if (plan.unreached_rows.empty()) return {};
  std::string rows;
  const std::size_t shown = std::min<std::size_t>(plan.unreached_rows.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) rows += (i ? "," : "") + std::to_string(plan.unreached_rows[i]);
  if (shown < plan.unreached_rows.size()) rows += "...";
  return std::to_string(plan.unreached_rows.size()) + "个碎片(第" + rows + "行)的页号远在其他页之后(超过一个PFS区间" +
         std::to_string(kPfsInterval) + "页,且其区间的PFS页不在碎片集中),未跟随";
}

Error ZeroRunRefused(std::int64_t end, const OutputSizePlan& plan) {
  return {"补零到第" + std::to_string(end) + "页超出碎片集能提供的" + std::to_string(ZeroRunLimit(plan)) + "页,未写入", end};
}

Status EnsureRoomForOutput(const std::string& path, std::int64_t pages) {
  const std::optional<std::int64_t> room = RoomForOutput(path);
  const std::int64_t need = std::max<std::int64_t>(pages, 0) * static_cast<std::int64_t>(kPageSize);
  // An unknown room lets the write go ahead, and a negative page count needs no room.
  if (!room || need <= *room) return Status::Ok();
  std::error_code ec;
  const std::string folder = std::filesystem::absolute(path, ec).parent_path().string();
  return Error{"空间不足:输出文件需要" + std::to_string(need) + "字节(" + std::to_string(pages) + "页)," + folder +
               "所在文件系统只有" + std::to_string(*room) + "字节可用,未写入"};
}

std::int64_t ZeroPagesMarkedInUse(std::int64_t pages, const std::function<bool(std::int64_t, MutableByteSpan)>& read_page,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs) {
  // Pages at or past the file end read as unavailable, and a page whose PFS entry says nothing
  // counts as not in use.
  PfsAllocation pfs([&](std::int64_t p, MutableByteSpan into) { return p < pages && read_page(p, into); });
  std::int64_t in_use = 0;
  for (const auto& [first, end] : zero_runs)
    for (std::int64_t p = first; p < end; ++p) in_use += pfs.Allocated(p).value_or(false);
  return in_use;
}

std::int64_t ZeroPagesMarkedInUse(PageOutput& out, const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs) {
  return ZeroPagesMarkedInUse(
      out.pages(), [&](std::int64_t k, MutableByteSpan page) { return out.ReadPage(k, page) == kPageSize; }, zero_runs);
}

void AddZeroPagesInUseShortfall(Shortfall& shortfall, std::int64_t in_use) {
  if (in_use > 0) shortfall.Add(std::to_string(in_use) + "页补零,但文件的PFS页标记为已使用");
}

}  // namespace mdfs
