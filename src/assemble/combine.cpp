#include "assemble/combine.h"

#include <algorithm>
#include <string>
#include <vector>

#include "assemble/fragment_index.h"
#include "assemble/output_size.h"
#include "assemble/page_evidence.h"
#include "assemble/page_output.h"
#include "core/convert.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

// Pages the chosen list writes before the tail: head pages, gaps and fragments.
std::int64_t ListEndPage(const FragmentSet& set, const std::vector<ChosenItem>& items) {
  std::int64_t end = set.head_page_count;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::int64_t first = items[i].Int(list_col::kFirstPage);
    const std::int64_t n = RoundHalfEven(static_cast<double>(items[i].Int(list_col::kSizeKb)) / 8.0);
    end = std::max(end, first) + std::max<std::int64_t>(n, 0);
  }
  return end;
}

// Closes a finished output, writes its evidence report and gives both their names
// (the report first: a data file under its name always has its evidence beside
// it). On any failure the pages stay as "<name>.incomplete" and the operator is
// told why and where they are.
// The pages the report finds damaged, implausible, ambiguous or unproved join the
// shortfall.
WriteStatus Finish(PageOutput& out, const PageEvidence& evidence, const EvidenceFiles& files, std::int64_t recorded,
                   PageCounts* counts, Shortfall* shortfall, Operator& op) {
  out.Close();
  std::string error;
  PageCounts local;
  PageCounts& report_counts = counts ? *counts : local;
  if (out.failed()) {
    op.tell("error,写入文件失败: " + out.written_path() + ": " + out.write_error());
  } else if (!WriteEvidenceReport(out.path(), out.written_path(), evidence, files, recorded, report_counts, error)) {
    op.tell("error,无法写入页面证据文件" + EvidenceReportPath(out.path()) + ": " + error);
  } else if (!out.Commit(error)) {
    op.tell("error,写入文件失败: " + error);
  } else {
    if (shortfall) AddPageShortfall(report_counts, *shortfall);
    return WriteStatus::Completed;
  }
  op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
  return WriteStatus::Failed;
}

}  // namespace

bool ChosenListStartsAtHead(const ChosenList& list) {
  return !list.items.empty() && list.items[0].Int(list_col::kFirstPage) == 0;
}

WriteStatus CombineChosenFragments(FragmentSet& set, const PageSource& source, const std::string& output_path, Operator& op,
                                   Shortfall* shortfall, PageCounts* counts) {
  const std::vector<ChosenItem> items = set.tools.list.items;
  if (!ChosenListStartsAtHead(set.tools.list) || output_path.empty()) return WriteStatus::Cancelled;
  const std::string* path = &output_path;
  const OutputSizePlan plan = PlanOutputSize(set);
  // A gap in front of an item is written as zero pages, never past what the set supplies.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::int64_t first = items[i].Int(list_col::kFirstPage);
    if (first > items[i - 1].Int(list_col::kEndPage) && first > ZeroRunLimit(plan)) {
      op.tell(ZeroRunRefused(first, plan));
      return WriteStatus::Failed;
    }
  }
  if (!EnsureRoomForOutput(*path, std::max(ListEndPage(set, items), plan.pages), op)) return WriteStatus::Failed;
  PageOutput out;
  if (const std::string refused = CreateOutputBesideSet(out, *path, set, source); !refused.empty()) {
    op.tell(refused);
    return WriteStatus::Failed;
  }
  auto fail = [&](const std::string& message) {
    out.Close();
    op.tell(message);
    op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
    return WriteStatus::Failed;
  };
  auto write_failed = [&] { return fail("error,写入文件失败: " + out.written_path() + ": " + out.write_error()); };
  std::vector<std::uint8_t> last(kPageSize, 0);
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> lead_in(kLeadInSize, 0);
  std::vector<std::pair<std::int64_t, std::int64_t>> zero_runs;
  std::int64_t unverified = 0;
  PageEvidence evidence;
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (count > 1) op.gauge(static_cast<int>(RoundHalfEven(static_cast<double>(i) * 100.0 / static_cast<double>(count - 1))));
    CopyResult c;
    if (i == 0) {
      // The head pages, each the first 8192 bytes of its record.
      c = CopyPageRecords(source.main_file, 0, set.head_page_count, source.record_size, out, record, {}, kPageSize);
      evidence.AddRecords(PageOrigin::Kind::Head, 0, 0, c.records_read);
      if (!c.ok) return c.write_failed ? write_failed() : fail("read headfile error");
    } else {
      const std::int64_t prev_end = items[i - 1].Int(list_col::kEndPage);
      const std::int64_t first = items[i].Int(list_col::kFirstPage);
      if (prev_end < first) {
        zero_runs.emplace_back(out.pages(), out.pages() + (first - prev_end));
        evidence.AddZeroFill(first - prev_end);
        if (!out.AppendZeros(first - prev_end)) return write_failed();
      }
      const int row = items[i].Int(list_col::kFragment);
      if (set.cluster_sectors < 16 && prev_end == first) {
        if (ReadLeadInBlock(set.FragmentTablePath(), row - 1, lead_in, op) != 0) return fail("系统异常错误3");
        const std::vector<std::uint8_t> kept = last;
        const TailRepair repair = RepairTornTail(last, lead_in, set.cluster_sectors);
        if (!repair.taken()) {
          last = kept;
          ++unverified;
        }
        evidence.TailOfLast(row, set.fragment_grid.CellInt64(grid_col::kAt, row), repair);
        if (!out.OverwriteLast(last)) return write_failed();
      }
      const std::int64_t n = RoundHalfEven(static_cast<double>(items[i].Int(list_col::kSizeKb)) / 8.0);
      const std::int64_t end = set.fragment_grid.CellInt(grid_col::kFilepos, row);
      c = CopyPageRecords(set.page_file, end - n, n, static_cast<int>(kPageRecordSize), out, record, {}, kPageSize);
      evidence.AddRecords(PageOrigin::Kind::Fragment, row, end - n, c.records_read);
      if (!c.ok) return c.write_failed ? write_failed() : fail("read file error");
    }
    if (c.records_read > 0) std::copy(record.begin(), record.begin() + kPageSize, last.begin());
  }
  if (const std::string line = UntrustedSizeLine(plan); !line.empty()) op.memo_line(MemoId::ToolsLog, line);
  if (const std::string line = UnreachedRowsLine(plan); !line.empty()) op.memo_line(MemoId::ToolsLog, line);
  const std::int64_t tail = plan.pages - items.back().Int(list_col::kEndPage);
  if (tail > 0) {
    zero_runs.emplace_back(out.pages(), out.pages() + tail);
    evidence.AddZeroFill(tail);
    if (!out.AppendZeros(tail)) return write_failed();
  }
  if (shortfall) {
    if (out.pages() < plan.recorded)
      shortfall->Add("写入" + std::to_string(out.pages()) + "/" + std::to_string(plan.recorded) + "页");
    AddZeroPagesInUseShortfall(*shortfall, ZeroPagesMarkedInUse(out, zero_runs));
    AddTailRepairShortfall(*shortfall, unverified, 0);
  }
  const WriteStatus done = Finish(out, evidence, {&source.main_file, source.record_size, &set.page_file},
                                  plan.recorded, counts, shortfall, op);
  if (done == WriteStatus::Completed) op.memo_line(MemoId::ToolsLog, "组合完毕");
  return done;
}

WriteStatus WriteDataFileFromAllPages(FragmentSet& set, const PageSource& source, const std::string& output_path,
                                      Operator& op, Shortfall* shortfall, PageCounts* counts) {
  const std::int64_t size = source.main_file.Size();
  const std::int64_t head = size > 0 ? RecordCount(static_cast<std::uint64_t>(size), kPageRecordSize) : 0;
  if (output_path.empty()) return WriteStatus::Cancelled;
  const std::string* path = &output_path;
  const TextGrid& grid = set.fragment_grid;
  const int rows = grid.RowCount() - 1;
  {
    // At most every head page and every page of the fragments that are copied.
    std::int64_t planned = head;
    for (int q = 1; q <= rows; ++q) {
      if (!RowHoldsFragment(grid, q)) continue;
      try {
        const std::int64_t first = grid.CellInt(grid_col::kPageid, q), length = grid.CellInt(grid_col::kLength, q);
        if (length > 0 && length + first <= kCreateDataFileLastPage) planned += length;
      } catch (const ConvertError&) {
      }
    }
    if (!EnsureRoomForOutput(*path, planned, op)) return WriteStatus::Failed;
  }
  PageOutput out;
  if (const std::string refused = CreateOutputBesideSet(out, *path, set, source); !refused.empty()) {
    op.tell(refused);
    return WriteStatus::Failed;
  }
  std::int64_t unverified = 0;
  auto copy_failed = [&](const CopyResult& c) {
    out.Close();
    op.tell(c.write_failed ? "error,写入文件失败: " + out.written_path() + ": " + out.write_error()
                           : "error,读取碎片文件失败page" + std::to_string(c.failed_record));
    op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
    return WriteStatus::Failed;
  };
  std::vector<std::uint8_t> last_record(kPageRecordSize, 0);  // P
  std::vector<std::uint8_t> record;
  PageEvidence evidence;
  CopyResult c = CopyPageRecords(source.main_file, 0, head, static_cast<int>(kPageRecordSize), out, record);
  evidence.AddRecords(PageOrigin::Kind::Head, 0, 0, c.records_read);
  if (c.records_read > 0) last_record = record;
  if (!c.ok) return copy_failed(c);

  const FragmentIndex index(grid);
  std::vector<std::uint8_t> lead_in(kLeadInSize, 0);
  auto data_or_text = [](ByteSpan rec) {
    const std::uint8_t t = le8(rec, header::kType);
    return t == page_type::kData || t == page_type::kText;
  };
  for (int q = 1;; ++q) {
    // Repair the page written last when a fragment starts at its page number.
    if (data_or_text(last_record)) {
      const std::vector<int> matches = index.RowsWithFirstPage(les32(last_record, header::kPageNumber));
      if (set.cluster_sectors < 16 && !matches.empty()) {
        bool repaired = false;
        for (int f : matches) {
          std::vector<std::uint8_t> page(last_record.begin(), last_record.begin() + kPageSize);
          if (ReadLeadInBlock(set.FragmentTablePath(), f - 1, lead_in, op) != 0) {
            out.Close();
            op.tell("系统异常错误3");
            op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
            return WriteStatus::Failed;
          }
          if (const TailRepair repair = RepairTornTail(page, lead_in, set.cluster_sectors); repair.taken()) {
            if (!out.OverwriteLast(page)) return copy_failed({false, -1, true, 0});
            evidence.TailOfLast(f, grid.CellInt64(grid_col::kAt, f), repair);
            repaired = true;
            break;
          }
        }
        if (!repaired) ++unverified;
      }
    }
    if (q <= rows && RowHoldsFragment(grid, q)) {
      const std::int64_t first = grid.CellInt(grid_col::kPageid, q);
      const std::int64_t length = grid.CellInt(grid_col::kLength, q);
      if (length + first <= kCreateDataFileLastPage) {
        const std::int64_t end = grid.CellInt(grid_col::kFilepos, q);
        // The records kept are named in the evidence by their place in the page file.
        std::int64_t r = end - length;
        auto keep = [&](ByteSpan rec) {
          const bool kept = data_or_text(rec);
          if (kept) evidence.AddRecords(PageOrigin::Kind::Fragment, q, r, 1);
          ++r;
          return kept;
        };
        c = CopyPageRecords(set.page_file, end - length, length, static_cast<int>(kPageRecordSize), out, record, keep);
        if (c.records_read > 0) last_record = record;
        if (!c.ok) return copy_failed(c);
      }
    }
    if (q >= rows) break;
  }
  if (shortfall) AddTailRepairShortfall(*shortfall, unverified, 0);
  // The pages of this file are not in page order: its report numbers positions.
  const WriteStatus done = Finish(out, evidence, {&source.main_file, static_cast<int>(kPageRecordSize), &set.page_file},
                                  0, counts, shortfall, op);
  if (done == WriteStatus::Completed && (!shortfall || shortfall->empty()))
    op.tell("系统检查完毕,现在可以浏览表结构和数据。");
  return done;
}

}  // namespace mdfs
