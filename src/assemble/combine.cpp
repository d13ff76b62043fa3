/*
 * Writes a data file from an open fragment set in one of two ways. Combining follows the chosen
 * list: head records first, then each listed fragment's pages, with zero pages for gaps and the
 * tail. Where a fragment directly continues the page before it, that page's torn tail is repaired
 * from the fragment's lead-in block. Writing from all pages copies the head records, then the data
 * and text records of every held fragment in row order. Both paths accumulate a PageEvidence in
 * write order and hand it to Finish, which closes the output, writes the evidence report and only
 * then commits the file under its name.
 */
#include "assemble/combine.h"

#include <algorithm>
#include <string>
#include <vector>

#include "assemble/fragment_index.h"
#include "assemble/output_size.h"
#include "assemble/page_evidence.h"
#include "assemble/page_output.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

// Pages the chosen list writes before the tail: head pages, gaps and fragments.
std::int64_t ListEndPage(const FragmentSet& set, const std::vector<ChosenItem>& items) {
  // Overlapping items do not shrink the end. For example, with 10 head pages, an item at page 12
  // of 24 KB gives max(10,12)+3 = 15. A following item at page 14 of 16 KB then gives max(15,14)+2
  // = 17.
  std::int64_t end = set.head_page_count;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::int64_t first = items[i].first_page;
    const std::int64_t n = RoundHalfEven(static_cast<double>(items[i].size_kb) / 8.0);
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
  PageCounts local;
  // With no counts requested, the report still needs somewhere to put its counts.
  PageCounts& report_counts = counts ? *counts : local;
  if (out.failed()) {
    op.tell(ErrorText({"写入文件失败: " + out.written_path() + ": " + out.write_error()}));
  } else if (const Status report = WriteEvidenceReport(out.path(), out.written_path(), evidence, files, recorded, report_counts);
             !report) {
    op.tell(ErrorText({"无法写入页面证据文件" + EvidenceReportPath(out.path()) + ": " + report.error().message}));
  } else if (const Status committed = out.Commit(); !committed) {
    op.tell(ErrorText({"写入文件失败: " + committed.error().message}));
  } else {
    // The shortfall gains the report's page problems only after a successful commit.
    if (shortfall) AddPageShortfall(report_counts, *shortfall);
    return WriteStatus::Completed;
  }
  op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
  return WriteStatus::Failed;
}

}  // namespace

WriteStatus CombineChosenFragments(FragmentSet& set, const PageSource& source, std::string_view proposed_name, Operator& op,
                                   Shortfall* shortfall, PageCounts* counts) {
  op.memo_clear(MemoId::ToolsLog);
  // This works on a copy, so the list is read in its current order even if it is not sorted by
  // page.
  const std::vector<ChosenItem> items = set.tools.list.items;
  // The first item must be the head item (first page 0). Otherwise nothing is asked and nothing is
  // written.
  if (items.empty() || items[0].first_page != 0) return WriteStatus::Cancelled;
  auto path = op.choose_save_path("保存MDF文件,请注意别保存到原数据所在盘，防止覆盖", ProposedFileName(proposed_name));
  if (!path) return WriteStatus::Cancelled;
  const OutputSizePlan plan = PlanOutputSize(set);
  // A gap in front of an item is written as zero pages, never past what the set supplies.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::int64_t first = items[i].first_page;
    // A gap exists only where an item starts past the previous item's end. Such a gap is refused
    // before any output is created if it starts beyond what the set supports.
    if (first > items[i - 1].end_page && first > ZeroRunLimit(plan)) {
      op.tell(ErrorText(ZeroRunRefused(first, plan)));
      return WriteStatus::Failed;
    }
  }
  // Room is checked for the larger of the list's own end and the planned padded size.
  if (const Status room = EnsureRoomForOutput(*path, std::max(ListEndPage(set, items), plan.pages)); !room) {
    op.tell(ErrorText(room.error()));
    return WriteStatus::Failed;
  }
  PageOutput out;
  if (const Status created = CreateOutputBesideSet(out, *path, set, source); !created) {
    op.tell(ErrorText(created.error()));
    return WriteStatus::Failed;
  }
  auto fail = [&](const std::string& message) {
    out.Close();
    op.tell(message);
    op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
    return WriteStatus::Failed;
  };
  auto write_failed = [&] { return fail(ErrorText({"写入文件失败: " + out.written_path() + ": " + out.write_error()})); };
  // This holds the first 8192 bytes of the page written last, starting as zeros. The torn-tail
  // repair edits this copy and then overwrites the output's last page with it.
  std::vector<std::uint8_t> last(kPageSize, 0);
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> lead_in(kLeadInSize, 0);
  std::vector<std::pair<std::int64_t, std::int64_t>> zero_runs;
  std::int64_t unverified = 0;
  PageEvidence evidence;
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The count is checked above one so there is no division by zero. For example, with 5 items,
    // item 2 shows 2*100/4 = 50.
    if (count > 1) op.gauge(static_cast<int>(RoundHalfEven(static_cast<double>(i) * 100.0 / static_cast<double>(count - 1))));
    CopyResult c;
    if (i == 0) {
      // The head pages, each the first 8192 bytes of its record.
      c = CopyPageRecords(source.main_file, 0, set.head_page_count, source.record_size, out, record, {}, kPageSize);
      evidence.AddRecords(PageOrigin::Kind::Head, 0, 0, c.records_read);
      if (!c.ok) return c.write_failed ? write_failed() : fail("read headfile error");
    } else {
      const std::int64_t prev_end = items[i - 1].end_page;
      const std::int64_t first = items[i].first_page;
      if (prev_end < first) {
        // The run is stored in output positions so the end check can ask PFS about exactly these
        // zero pages. For example, prev_end 15 and first 18 give 3 zero pages.
        zero_runs.emplace_back(out.pages(), out.pages() + (first - prev_end));
        evidence.AddZeroFill(first - prev_end);
        if (!out.AppendZeros(first - prev_end)) return write_failed();
      }
      const int row = static_cast<int>(items[i].fragment_row);
      const Fragment& fragment = set.fragments.At(row);
      // A page can only be split across clusters when a cluster is smaller than 16 sectors. The
      // repair applies only when this fragment starts exactly where the previous item ended.
      if (set.cluster_sectors < 16 && prev_end == first) {
        if (const Status read = ReadLeadInBlock(set.FragmentTablePath(), row - 1, lead_in); !read) {
          op.tell(read.error().message);
          return fail("系统异常错误3");
        }
        // The repair is applied to the buffer in place. If it is not taken, the saved copy is
        // restored, so the page is rewritten unchanged and counted as unverified.
        const std::vector<std::uint8_t> kept = last;
        const TailRepair repair = RepairTornTail(last, lead_in, set.cluster_sectors);
        if (!repair.taken()) {
          last = kept;
          ++unverified;
        }
        evidence.TailOfLast(row, fragment.start_sector, repair);
        if (!out.OverwriteLast(last)) return write_failed();
      }
      // The page count comes from the size column, and the pages are the n records ending at the
      // fragment's end_record. For example, 24 KB gives 3 pages, and end_record 100 gives records
      // 97 to 99.
      const std::int64_t n = RoundHalfEven(static_cast<double>(items[i].size_kb) / 8.0);
      const std::int64_t end = fragment.end_record;
      c = CopyPageRecords(set.page_file, end - n, n, static_cast<int>(kPageRecordSize), out, record, {}, kPageSize);
      evidence.AddRecords(PageOrigin::Kind::Fragment, row, end - n, c.records_read);
      if (!c.ok) return c.write_failed ? write_failed() : fail("read file error");
    }
    // The copy leaves the last record read in record, which becomes the page a following fragment
    // may repair.
    if (c.records_read > 0) std::copy(record.begin(), record.begin() + kPageSize, last.begin());
  }
  if (const std::string line = UntrustedSizeLine(plan); !line.empty()) op.memo_line(MemoId::ToolsLog, line);
  if (const std::string line = UnreachedRowsLine(plan); !line.empty()) op.memo_line(MemoId::ToolsLog, line);
  // The output is padded up to the plan's page count. For example, a plan of 120 pages with a list
  // ending at 115 appends 5 zero pages. A negative difference appends nothing.
  const std::int64_t tail = plan.pages - items.back().end_page;
  if (tail > 0) {
    zero_runs.emplace_back(out.pages(), out.pages() + tail);
    evidence.AddZeroFill(tail);
    if (!out.AppendZeros(tail)) return write_failed();
  }
  if (shortfall) {
    // Records how many pages were written against the recorded size when the file falls short of
    // it.
    if (out.pages() < plan.recorded)
      shortfall->Add("写入" + std::to_string(out.pages()) + "/" + std::to_string(plan.recorded) + "页");
    // Zero pages that the file's own PFS pages mark in use are reported, as are repairs that were
    // not taken.
    AddZeroPagesInUseShortfall(*shortfall, ZeroPagesMarkedInUse(out, zero_runs));
    AddTailRepairShortfall(*shortfall, unverified, 0);
  }
  const WriteStatus done = Finish(out, evidence, {&source.main_file, source.record_size, &set.page_file},
                                  plan.recorded, counts, shortfall, op);
  if (done == WriteStatus::Completed) op.memo_line(MemoId::ToolsLog, "组合完毕");
  return done;
}

WriteStatus WriteDataFileFromAllPages(FragmentSet& set, const PageSource& source, std::string_view proposed_name, Operator& op,
                                      Shortfall* shortfall, PageCounts* counts) {
  const std::string name = ProposedFileName(proposed_name);
  const std::int64_t size = source.main_file.Size();
  // A missing or empty main file gives no head pages.
  const std::int64_t head = size > 0 ? RecordCount(static_cast<std::uint64_t>(size), kPageRecordSize) : 0;
  auto path = op.choose_save_path("保存MDF文件", name);
  if (!path) return WriteStatus::Cancelled;
  const FragmentTable& table = set.fragments;
  const int rows = table.LastRow();
  {
    // At most every head page and every page of the fragments that are copied.
    std::int64_t planned = head;
    // This uses the same filter as the copy loop below, so the check covers every page that could
    // be written. Only data and text records are actually kept, so the count is an upper bound.
    for (int q = 1; q <= rows; ++q) {
      if (!table.Holds(q)) continue;
      const Fragment& f = table.At(q);
      if (f.length > 0 && f.EndPage() <= kCreateDataFileLastPage) planned += f.length;
    }
    if (const Status room = EnsureRoomForOutput(*path, planned); !room) {
      op.tell(ErrorText(room.error()));
      return WriteStatus::Failed;
    }
  }
  PageOutput out;
  if (const Status created = CreateOutputBesideSet(out, *path, set, source); !created) {
    op.tell(ErrorText(created.error()));
    return WriteStatus::Failed;
  }
  std::int64_t unverified = 0;
  // A read failure names the failing record. A write failure names the output path and its error.
  auto copy_failed = [&](const CopyResult& c) {
    out.Close();
    op.tell(ErrorText(c.write_failed ? Error{"写入文件失败: " + out.written_path() + ": " + out.write_error()}
                                     : Error{"读取碎片文件失败page" + std::to_string(c.failed_record), c.failed_record}));
    op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
    return WriteStatus::Failed;
  };
  std::vector<std::uint8_t> last_record(kPageRecordSize, 0);  // P
  std::vector<std::uint8_t> record;
  PageEvidence evidence;
  CopyResult c = CopyPageRecords(source.main_file, 0, head, static_cast<int>(kPageRecordSize), out, record);
  evidence.AddRecords(PageOrigin::Kind::Head, 0, 0, c.records_read);
  // The buffer is only replaced when something was read, so a read of zero records leaves
  // last_record all zeros.
  if (c.records_read > 0) last_record = record;
  if (!c.ok) return copy_failed(c);

  const FragmentIndex index(table);
  std::vector<std::uint8_t> lead_in(kLeadInSize, 0);
  auto data_or_text = [](ByteSpan rec) {
    const std::uint8_t t = le8(rec, header::kType);
    return t == page_type::kData || t == page_type::kText;
  };
  // Each pass first repairs the page written by the previous pass, which is the head's last page
  // on the first pass. It then copies row q.
  for (int q = 1;; ++q) {
    // Repair the page written last when a fragment starts at its page number.
    if (data_or_text(last_record)) {
      // Several rows can start at the same page. They are tried in row-index order, and the first
      // repair that is taken wins.
      const std::vector<int> matches = index.RowsWithFirstPage(les32(last_record, header::kPageNumber));
      if (set.cluster_sectors < 16 && !matches.empty()) {
        bool repaired = false;
        for (int f : matches) {
          // Each attempt starts from a fresh copy of the last page, so a rejected repair leaves
          // nothing behind for the next attempt.
          std::vector<std::uint8_t> page(last_record.begin(), last_record.begin() + kPageSize);
          if (const Status read = ReadLeadInBlock(set.FragmentTablePath(), f - 1, lead_in); !read) {
            op.tell(read.error().message);
            out.Close();
            op.tell("系统异常错误3");
            op.memo_line(MemoId::ToolsLog, "未完成,已写入的页保存为" + out.written_path());
            return WriteStatus::Failed;
          }
          if (const TailRepair repair = RepairTornTail(page, lead_in, set.cluster_sectors); repair.taken()) {
            // The result passed here marks a write failure, so copy_failed reports the output's
            // error.
            if (!out.OverwriteLast(page)) return copy_failed({false, -1, true, 0});
            evidence.TailOfLast(f, table.At(f).start_sector, repair);
            repaired = true;
            break;
          }
        }
        if (!repaired) ++unverified;
      }
    }
    if (q <= rows && table.Holds(q)) {
      const Fragment& f = table.At(q);
      const std::int64_t length = f.length;
      // Fragments ending past kCreateDataFileLastPage are skipped entirely, matching the room
      // estimate.
      if (f.EndPage() <= kCreateDataFileLastPage) {
        const std::int64_t end = f.end_record;
        // The records kept are named in the evidence by their place in the page file.
        std::int64_t r = end - length;
        auto keep = [&](ByteSpan rec) {
          const bool kept = data_or_text(rec);
          if (kept) evidence.AddRecords(PageOrigin::Kind::Fragment, q, r, 1);
          ++r;
          return kept;
        };
        c = CopyPageRecords(set.page_file, end - length, length, static_cast<int>(kPageRecordSize), out, record, keep);
        // record holds the last record read, even a dropped one. A dropped record is not a data or
        // text page, so the next pass skips the repair.
        if (c.records_read > 0) last_record = record;
        if (!c.ok) return copy_failed(c);
      }
    }
    if (q >= rows) break;
  }
  // Only unverified tail repairs are added to the shortfall here, because this path writes no zero
  // pages.
  if (shortfall) AddTailRepairShortfall(*shortfall, unverified, 0);
  // The pages of this file are not in page order: its report numbers positions.
  const WriteStatus done = Finish(out, evidence, {&source.main_file, static_cast<int>(kPageRecordSize), &set.page_file},
                                  0, counts, shortfall, op);
  // The success message appears only when nothing went to the shortfall, or when no shortfall was
  // given.
  if (done == WriteStatus::Completed && (!shortfall || shortfall->empty()))
    op.tell("系统检查完毕,现在可以浏览表结构和数据。");
  return done;
}

}  // namespace mdfs
